// The notify client's button record and the launch of the application (and of the maker's older
// scanning application for a model).
#include "CZQAGENT_WXNP_Polling.h"

#include "AgentLog.h"
#include "TrustedBundle.h"

#include <ostrel/events/launch.h>
#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <cstring>

namespace {

// Turns a button press into a record and starts an application with it, or starts an older
// application found through a per-model settings file. The record is built from the interrupt
// data, device name and bundle version the client already holds, and is kept in mButtonInfo until
// a launch attempt consumes it. Both launch paths read the application's path from a property
// list, run their checks on the file and the bundle, and then hand over to
// ostrel::events::launchApplication. setButtonInfo has to run first, because
// launchPushScanApplication launches nothing without a record.
constexpr char kUtilitySettingPath[] = "/Library/Application Support/Ostrel/ZQ Pictavo2/CZQUtilitySetting.plist";
constexpr char kTidewellPrefix[] = "/Library/Preferences/ostrelhq.tdw.net_device.";
constexpr char kTidewellSuffix[] = ".plist";
constexpr size_t kFieldLimit = 255;       // each part of the Tidewell settings path
constexpr size_t kAppPathSize = 1024;     // the out buffer of getTidewellBoxPath
constexpr std::chrono::milliseconds kLaunchTimeout {10000};

QString eventTimeNow()
{
    // The stamp takes 14 digits and a NUL, so 32 bytes are enough; the zeroed buffer reads as an
    // empty text if nothing gets written.
    char text[32] = {};
    CZQAGENT_WXNP_Polling::getCurDateTimeString2(text, sizeof(text));
    return QString::fromLatin1(text);
}

QString utilitySettingPath()
{
    return ostrel::platform::resolveFixedPath(QString::fromLatin1(kUtilitySettingPath));
}

// The settings file of the older application for a model; empty for a model that could lead
// the path elsewhere or overflow its parts.
QString tidewellSettingPath(const char* model)
{
    if (!model)
        return QString();
    const size_t length = std::strlen(model);
    // The length is counted in bytes and checked before the copy below: 255 bytes at most, which
    // leaves the last zero of the 256-byte buffer as the terminator.
    if (length == 0 || length > kFieldLimit || std::strchr(model, '/') || std::strstr(model, ".."))
        return QString();
    char lower[kFieldLimit + 1] = {};
    std::memcpy(lower, model, length);
    CZQAGENT_WXNP_Polling::largeToSmallStr(lower);
    // For example, the model "ZQ 100" gives "ostrelhq.tdw.net_device.zq_100.plist": lower case
    // first, then underscores for spaces. The replacement runs over the whole path, so the prefix
    // and suffix must stay free of spaces.
    QString path = QString::fromLatin1(kTidewellPrefix) + QString::fromUtf8(lower) + QString::fromLatin1(kTidewellSuffix);
    path.replace(QLatin1Char(' '), QLatin1Char('_'));
    return ostrel::platform::resolveFixedPath(path);
}

}  // namespace

// Drops everything up to and including the maker's name and its space, so "Ostrel ZQ100" becomes
// "ZQ100". A model without that text is returned unchanged, and a null model becomes an empty text
// that is not null.
QString CZQAGENT_WXNP_Polling::deviceName() const
{
    static const QString maker = QStringLiteral("Ostrel ");
    const qsizetype at = mMDL.indexOf(maker);
    if (at < 0)
        return mMDL.isNull() ? QStringLiteral("") : QString(mMDL);
    return mMDL.mid(at + maker.size());
}

bool CZQAGENT_WXNP_Polling::setButtonInfo()
{
    // EventData: the kept interrupt data from byte 4 up to the length that the acknowledgement's
    // reply reported (at most the bytes kept).
    const uint32_t kept = std::min<uint32_t>(mEventSize + 4, kIntDataCapacity);
    // With an event size of 16, kept is 20; a reported length of 12 then gives end 12 and 8 bytes
    // of event data. A reported length of 4 or less gives empty data instead of a negative size.
    const uint32_t end = std::min(mIntDataSize, kept);
    const QByteArray eventData =
        end > 4 ? QByteArray(reinterpret_cast<const char*>(mIntData) + 4, int(end - 4)) : QByteArray("");
    // Replaces any record still waiting, so only the latest press can be launched.
    mButtonInfo = CZQAGENT_ButtonInfo::initWithAppName(
        QString::fromLatin1(NIMBREL_QNRT_VAL_APP_NAME), QString::fromLatin1(NIMBREL_QNRT_VAL_CONNECTION_LAN),
        deviceName(), eventData, QString::fromLatin1(NIMBREL_QNRT_VAL_FILEID), mBundleVersion, mBonjourName,
        eventTimeNow());
    return true;
}

QString CZQAGENT_WXNP_Polling::getZQPictavoAppPath()
{
    QVariant setting;
    if (!ostrel::platform::readPlistFile(utilitySettingPath(), &setting))
        return QString();
    // A missing level yields an empty map and finally an invalid variant, so one type check at the
    // end covers every absent key as well as a value that is not text.
    const QVariant path = setting.toMap()
                              .value(QStringLiteral("AppInfo"))
                              .toMap()
                              .value(QStringLiteral("Pictavo"))
                              .toMap()
                              .value(QStringLiteral("AppPath"));
    if (path.typeId() != QMetaType::QString)
        return QString();
    return path.toString();
}

bool CZQAGENT_WXNP_Polling::launchPushScanApplication()
{
    const QString appPath = getZQPictavoAppPath();
    // A null path means the setting could not be read; this return leaves the record in place,
    // unlike the later failures.
    if (appPath.isNull()) {
        nimbrelLog() << "button event of" << mBonjourName << "dropped: no application path in" << utilitySettingPath();
        return false;
    }
    // Without a record there is nothing to deliver, which counts as success although no
    // application is started.
    if (!mButtonInfo)
        return true;
    // The program is named by a system-wide file and runs as this user: only when nobody else
    // could have chosen it.
    QString why;
    QString bundle;
    // The settings file is checked before the bundle it names, and the first failure leaves its
    // reason in why. The launch below uses the bundle filled in here, not the raw appPath.
    if (!nimbrel::isTrustedFile(utilitySettingPath(), &why) || !nimbrel::isTrustedBundle(appPath, &bundle, &why)) {
        nimbrelLog() << "button event of" << mBonjourName << "dropped:" << why;
        mButtonInfo.reset();
        return false;
    }
    const ostrel::events::Descriptor prdt = mButtonInfo->appleEventDescriptorRepresentation();
    // The descriptor is taken before the record is cleared. Clearing it ahead of the launch means
    // that a failed launch does not leave the event behind for a second delivery.
    mButtonInfo.reset();
    const ostrel::events::LaunchResult result = ostrel::events::launchApplication(bundle, prdt, kLaunchTimeout);
    if (!result.ok())
        nimbrelLog() << "button event of" << mBonjourName << "not delivered:" << result.message;
    return result.ok();
}

char CZQAGENT_WXNP_Polling::largeToSmall(char c)
{
    // Only ASCII letters change, whatever the locale: 'Q' is 16 past 'A' and becomes 'q', 16 past
    // 'a'. Bytes of multi-byte UTF-8 characters pass through untouched.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

void CZQAGENT_WXNP_Polling::largeToSmallStr(char* text)
{
    for (; text && *text; ++text)
        *text = largeToSmall(*text);
}

bool CZQAGENT_WXNP_Polling::IsExistApp(const char* path)
{
    return path && QFileInfo::exists(QString::fromUtf8(path));
}

bool CZQAGENT_WXNP_Polling::LaunchApp(const char* path)
{
    if (!path)
        return false;
    QString why;
    QString bundle;
    if (!nimbrel::isTrustedBundle(QString::fromUtf8(path), &bundle, &why)) {
        nimbrelLog() << "not launched:" << why;
        return false;
    }
    const ostrel::events::LaunchResult result =
        ostrel::events::launchApplication(bundle, ostrel::events::Descriptor(), kLaunchTimeout);
    if (!result.ok())
        nimbrelLog() << "not launched:" << result.message;
    return result.ok();
}

// Fills out only on success; on every false return the buffer is left as it was. The caller must
// supply 1024 bytes, since the size is not passed in.
bool CZQAGENT_WXNP_Polling::getTidewellBoxPath(char* out, const char* model)
{
    const QString path = tidewellSettingPath(model);
    if (!out || path.isEmpty())
        return false;
    QVariant settings;
    if (!ostrel::platform::readPlistFile(path, &settings))
        return false;
    // The file name uses the lowered model, but the key inside the file is looked up with the
    // model exactly as the caller spelled it.
    const QVariant entry = settings.toMap().value(QString::fromUtf8(model));
    const QVariant appPath = entry.toMap().value(QStringLiteral("AppPath"));
    if (appPath.typeId() != QMetaType::QString)
        return false;
    // A path that does not fit is refused, not cut into another path.
    const QByteArray utf8 = appPath.toString().toUtf8();
    // At most 1023 bytes are accepted, which leaves room for the NUL written below.
    if (utf8.isEmpty() || size_t(utf8.size()) >= kAppPathSize)
        return false;
    std::memcpy(out, utf8.constData(), size_t(utf8.size()));
    out[utf8.size()] = '\0';
    return true;
}

bool CZQAGENT_WXNP_Polling::launchTidewellBox(const char* model)
{
    char path[kAppPathSize] = {};
    if (!getTidewellBoxPath(path, model))
        return false;
    QString why;
    // The settings file is checked here because it names the program; LaunchApp then checks the
    // bundle itself.
    if (!nimbrel::isTrustedFile(tidewellSettingPath(model), &why)) {
        nimbrelLog() << "not launched:" << why;
        return false;
    }
    return LaunchApp(path);
}

// True means that the settings name a path and something exists there; the checks made before a
// launch are not run here.
bool CZQAGENT_WXNP_Polling::isTidewellBoxInstalled(const char* model)
{
    char path[kAppPathSize] = {};
    return getTidewellBoxPath(path, model) && IsExistApp(path);
}
