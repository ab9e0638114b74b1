// A device entry of the posted list.
#include "CZQAGENT_DeviceInfo.h"

#include "CZQAGENT_Utility.h"

#include <QDateTime>

namespace {

// Builds, compares and labels the entries of the device list. The other makers go through
// initDeviceName(), which fills the texts and two flags and leaves the other four flags false; the
// dummy and dictionary makers then mark their entry as connected. Null texts survive both building
// and comparison, so a missing value never equals an empty one.
const QString kDummyText = QStringLiteral("Dummy");

QString textOf(const QVariant& value)
{
    // No conversion is made: a number 5 counts as missing and gives a null text, not "5".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

CZQAGENT_DeviceInfo CZQAGENT_DeviceInfo::initDeviceName(const QString& deviceName, const QString& name,
                                                        const QString& mac, const QString& ip, bool isDummy,
                                                        bool isBonjour, const QString& latest)
{
    CZQAGENT_DeviceInfo info;
    info.mDeviceName = deviceName;
    info.mName = name;
    info.mMACAdress = mac;
    info.mIPAdress = ip;
    info.mLatest = latest;
    info.mDummy = isDummy;
    info.mBonjour = isBonjour;
    return info;
}

CZQAGENT_DeviceInfo CZQAGENT_DeviceInfo::initWithDeviceName(const QString& deviceName, const QString& name,
                                                            const QString& mac, const QString& ip, bool isBonjour,
                                                            const QString& latest)
{
    return initDeviceName(deviceName, name, mac, ip, false, isBonjour, latest);
}

CZQAGENT_DeviceInfo CZQAGENT_DeviceInfo::initDummyWithDeviceName(const QString& deviceName)
{
    // The name stays null, so isEqualName() matches a dummy only against a null text.
    CZQAGENT_DeviceInfo info = initDeviceName(deviceName, QString(), kDummyText, kDummyText, true, false, QString());
    info.mConnect = true;
    return info;
}

CZQAGENT_DeviceInfo CZQAGENT_DeviceInfo::initWithDictionary(const QVariantMap& dictionary)
{
    const QString bonjourName = textOf(dictionary.value(QStringLiteral("BonjourName")));
    // The IP starts null until setIPAdress() supplies one. A BonjourName that is missing or not a
    // text also counts as empty, which makes a non-Bonjour entry.
    CZQAGENT_DeviceInfo info = initDeviceName(textOf(dictionary.value(QStringLiteral("DeviceName"))), bonjourName,
                                              textOf(dictionary.value(QStringLiteral("MACAdress"))), QString(), false,
                                              !bonjourName.isEmpty(),
                                              textOf(dictionary.value(QStringLiteral("LatestAccess"))));
    info.mConnect = true;
    // A missing key yields an invalid QVariant, whose toBool() is false.
    info.mPC = dictionary.value(QStringLiteral("PC")).toBool();
    info.mPanel = dictionary.value(QStringLiteral("Panel")).toBool();
    return info;
}

bool CZQAGENT_DeviceInfo::sameText(const QString& a, const QString& b)
{
    // Qt's == treats null and empty strings as equal, so nulls are settled first.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

bool CZQAGENT_DeviceInfo::isEqualMACAdress(const QString& mac, bool isBonjour, const QString& bonjourName) const
{
    if (isBonjour)
        return mBonjour && isEqualMACAdress(mac) && isEqualName(bonjourName);
    return !mBonjour && isEqualMACAdress(mac);
}

QString CZQAGENT_DeviceInfo::displayName() const
{
    // Tested first, because a dummy has no name and would otherwise show its MAC text, "Dummy".
    if (mDummy)
        return CZQAGENT_Utility::localizedString(QStringLiteral("UI_RADIO_SELECT_NONE"));
    if (!mName.isEmpty())
        return mName;
    return mMACAdress;
}

void CZQAGENT_DeviceInfo::setIPAdress(const QString& ip)
{
    if (!ip.isNull())
        mIPAdress = ip;
}

void CZQAGENT_DeviceInfo::setNewLatest()
{
    // Date and time come from one reading, so midnight cannot fall between them.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // Zero padding makes month 3 into 03 and hour 7 into 07. With a four-digit year the text is 17
    // characters long, and its last three are always 000.
    mLatest = QString::asprintf("%d%02d%02d%02d%02d%02d000", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                t.second());
}
