// The button record of a panel-button press, as the application receives it in 'prdt'.
#pragma once

#include <ostrel/events/descriptor.h>

#include <QByteArray>
#include <QString>
#include <QVariantMap>

inline constexpr char NIMBREL_QNRT_KEY_APP_NAME[] = "AppName";
inline constexpr char NIMBREL_QNRT_VAL_APP_NAME[] = "Ostrel ZQ Pictavo";
inline constexpr char NIMBREL_QNRT_KEY_CONNECTION[] = "Connection";
inline constexpr char NIMBREL_QNRT_VAL_CONNECTION_USB[] = "USB";
inline constexpr char NIMBREL_QNRT_VAL_CONNECTION_LAN[] = "Network";
inline constexpr char NIMBREL_QNRT_KEY_DEVICE_NAME[] = "DeviceName";
inline constexpr char NIMBREL_QNRT_KEY_EVENTDATA[] = "EventData";
inline constexpr char NIMBREL_QNRT_KEY_FILEID[] = "FileID";
inline constexpr char NIMBREL_QNRT_VAL_FILEID[] = "OstrelWX_PushScan";
inline constexpr char NIMBREL_QNRT_KEY_VERSION[] = "Version";
inline constexpr char NIMBREL_QNRT_KEY_BONJOUR_NAME[] = "BonjourName";
inline constexpr char NIMBREL_QNRT_KEY_EVENTTIME[] = "EventTime";

// The descriptor type of the EventData item.
inline constexpr ostrel::events::FourCC kNimbrelEventDataType = ostrel::events::fourCC("CAgt");

// A null text is a value that is not set (a value the maker had none for, or the record made by
// the descriptor reader when an item is missing); `init` gives empty texts.
class CZQAGENT_ButtonInfo {
public:
    static CZQAGENT_ButtonInfo init();
    static CZQAGENT_ButtonInfo initWithAppName(const QString& appName, const QString& connection,
                                               const QString& deviceName, const QByteArray& eventData,
                                               const QString& fileID, const QString& version,
                                               const QString& bonjourName, const QString& eventTime);
    // Item 1 of the list and its eight items; when anything is missing no field is set.
    static CZQAGENT_ButtonInfo initWithAppleEventDescriptor(const ostrel::events::Descriptor& list);

    // list[ list[ eight items ] ]; the inner list is empty unless items 1 to 6 and 8 are set.
    ostrel::events::Descriptor appleEventDescriptorRepresentation() const;
    // The values under their keys; a value that is not set is left out.
    QVariantMap dictionaryRepresentation() const;

    const QString& appName() const { return m_appName; }
    void setAppName(const QString& v) { m_appName = v; }
    const QString& connection() const { return m_connection; }
    void setConnection(const QString& v) { m_connection = v; }
    const QString& deviceName() const { return m_deviceName; }
    void setDeviceName(const QString& v) { m_deviceName = v; }
    const QByteArray& eventData() const { return m_eventData; }
    void setEventData(const QByteArray& v) { m_eventData = v; }
    bool hasEventData() const { return m_hasEventData; }
    const QString& fileID() const { return m_fileID; }
    void setFileID(const QString& v) { m_fileID = v; }
    const QString& version() const { return m_version; }
    void setVersion(const QString& v) { m_version = v; }
    const QString& bonjourName() const { return m_bonjourName; }
    void setBonjourName(const QString& v) { m_bonjourName = v; }
    const QString& eventTime() const { return m_eventTime; }
    void setEventTime(const QString& v) { m_eventTime = v; }

private:
    QString m_appName;
    QString m_connection;
    QString m_deviceName;
    QByteArray m_eventData;
    bool m_hasEventData = false;
    QString m_fileID;
    QString m_version;
    QString m_bonjourName;
    QString m_eventTime;
};
