// One entry of the device list that the discovery posts to its observers: names, addresses,
// the latest access and six flags. A null text stands for "none".
#pragma once

#include <QString>
#include <QVariantMap>

class CZQAGENT_DeviceInfo {
public:
    CZQAGENT_DeviceInfo() = default;
    // Every text from the arguments (a null one stays null), the dummy and Bonjour flags; connect,
    // PC, panel and no-push cleared.
    static CZQAGENT_DeviceInfo initDeviceName(const QString& deviceName, const QString& name, const QString& mac,
                                              const QString& ip, bool isDummy, bool isBonjour, const QString& latest);
    static CZQAGENT_DeviceInfo initWithDeviceName(const QString& deviceName, const QString& name, const QString& mac,
                                                  const QString& ip, bool isBonjour, const QString& latest);
    // Device name as given, MAC and IP "Dummy", dummy and connect set.
    static CZQAGENT_DeviceInfo initDummyWithDeviceName(const QString& deviceName);
    // "DeviceName", "BonjourName", "MACAdress", "LatestAccess", "PC" and "Panel"; a Bonjour
    // entry when "BonjourName" is a non-empty text; connect set.
    static CZQAGENT_DeviceInfo initWithDictionary(const QVariantMap& dictionary);

    const QString& deviceName() const { return mDeviceName; }
    const QString& name() const { return mName; }
    const QString& MACAdress() const { return mMACAdress; }
    const QString& IPAdress() const { return mIPAdress; }
    const QString& isLatest() const { return mLatest; }

    // Equal texts; a null text equals only a null text.
    bool isEqualDeviceName(const QString& text) const { return sameText(mDeviceName, text); }
    bool isEqualName(const QString& text) const { return sameText(mName, text); }
    bool isEqualMACAdress(const QString& text) const { return sameText(mMACAdress, text); }
    bool isEqualIPAdress(const QString& text) const { return sameText(mIPAdress, text); }
    // Bonjour YES: a Bonjour entry with that MAC and that name; NO: a non-Bonjour entry with
    // that MAC.
    bool isEqualMACAdress(const QString& mac, bool isBonjour, const QString& bonjourName) const;

    // A dummy entry: the agent's localized text of "UI_RADIO_SELECT_NONE" (the key itself when
    // its bundle has none); else the name when not empty; else the MAC text.
    QString displayName() const;

    void setIPAdress(const QString& ip);   // a null text is ignored
    void setLatest(const QString& latest) { mLatest = latest; }
    void setNewLatest();                   // the local time as "%d%02d%02d%02d%02d%02d000"
    void setPanel(bool panel) { mPanel = panel && !mNoPushScan; }

    bool isBonjour() const { return mBonjour; }
    bool isConnect() const { return mConnect; }
    void setConnect(bool connect) { mConnect = connect; }
    bool PC() const { return mPC; }
    void setPC(bool pc) { mPC = pc; }
    bool Panel() const { return mPanel; }
    bool NoPushScan() const { return mNoPushScan; }
    void setNoPushScan(bool noPush) { mNoPushScan = noPush; }
    bool isDummy() const { return mDummy; }

private:
    static bool sameText(const QString& a, const QString& b);

    QString mDeviceName;
    QString mName;
    QString mMACAdress;
    QString mIPAdress;
    QString mLatest;
    bool mConnect = false;
    bool mPC = false;
    bool mPanel = false;
    bool mDummy = false;
    bool mBonjour = false;
    bool mNoPushScan = false;
};
