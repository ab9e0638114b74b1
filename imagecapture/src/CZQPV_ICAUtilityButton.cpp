// Panel-button events of the maker's scanners, asked of the driver with the 'mged' message: the
// request, the reply and the age of the event. The browser's queries that send it are in
// CZQPV_ICABrowseButtonQuery.cpp.
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <ostrel/imagecapture/clock.h>
#include <ostrel/imagecapture/device.h>

#include <QDateTime>

#include <atomic>
#include <mutex>

namespace icl = ostrel::icl;

namespace {

// A button query sends the driver an archived dictionary, waits for the reply while the main
// thread is served, and passes on only replies with a known connection type. The other helpers
// judge such a reply: whether its event is too old to act on, and whether the scanner it names may
// push scans. An absent dictionary is a normal value throughout and means there is no usable
// button information.
constexpr double kMessageSeconds = 10.0;
constexpr double kPollSeconds = 0.05;
constexpr int kOldEventSeconds = 60;

QString key(const char* k) { return QLatin1String(k); }

}  // namespace

// The block is 32 bytes long with 0x10 first and zeros after it. isOldEvnetData compares whole
// arrays, so the length matters as much as the content.
QByteArray CZQPV_ICAUtility::idleEventData()
{
    QByteArray idle(32, '\0');
    idle[0] = 0x10;
    return idle;
}

// The request carries each reply key with a blank value of the fitting type: the event data is a
// byte array, the others are strings. Only the first entry has real content.
QVariantMap CZQPV_ICAUtility::dictionaryQNRTInfo()
{
    return QVariantMap{{key(PVICA_MESSAGE_PV_KEY), QLatin1String(PVICA_MESSAGE_PV_OBJ)},
                       {key(PVICA_QNRT_KEY_CONNECTION), QString()},
                       {key(PVICA_QNRT_KEY_DEVICE_NAME), QString()},
                       {key(PVICA_QNRT_KEY_EVENTDATA), QByteArray()},
                       {key(PVICA_QNRT_KEY_FILEID), QString()},
                       {key(PVICA_QNRT_KEY_PORTNAME), QString()},
                       {key(PVICA_QNRT_KEY_VERSION), QString()},
                       {key(PVICA_QNRT_KEY_EVENTTIME), QString()}};
}

// A reply counts only if its connection is exactly the USB or the LAN value; otherwise the whole
// dictionary is dropped.
std::optional<QVariantMap> CZQPV_ICAUtility::dictionaryRealButtonInfo(const std::optional<QVariantMap>& reply)
{
    if (!reply)
        return std::nullopt;
    const QString connection = reply->value(key(PVICA_QNRT_KEY_CONNECTION)).toString();
    if (connection != QLatin1String(PVICA_QNRT_VAL_CONNECTION_USB) &&
        connection != QLatin1String(PVICA_QNRT_VAL_CONNECTION_LAN))
        return std::nullopt;
    return reply;
}

// Null means an answer came in time, not that there was an event: buttonInfo can still be empty if
// the reply could not be unpacked or was filtered out. Both outputs have to be checked.
PVICA_ErrorPtr CZQPV_ICAUtility::dictionaryOfButtonInfo(icl::Device& device, std::optional<QVariantMap>* buttonInfo)
{
    struct Context {
        std::mutex mutex;
        std::atomic<bool> done{false};
        std::optional<QVariantMap> reply;
    };
    // Shared with the callback, which may run after this method has timed out and returned. Locals
    // captured by reference would be gone by then.
    auto context = std::make_shared<Context>();
    const QByteArray archive = icl::archiveDictionary(dictionaryQNRTInfo());
    device.requestSendMessage(icl::kMessageButtonEvent, archive, uint32_t(archive.size()),
                              [context](uint32_t, QByteArray reply, icl::ErrorPtr) {
                                  if (auto dict = icl::unarchiveDictionary(reply)) {
                                      std::lock_guard<std::mutex> lock(context->mutex);
                                      context->reply = std::move(dict);
                                  }
                                  // Set last, after the reply is stored, and also when unpacking
                                  // fails; otherwise a bad reply would keep the caller waiting for
                                  // the full ten seconds.
                                  context->done = true;
                              });
    const double deadline = icl::clockSeconds() + kMessageSeconds;
    while (!context->done) {
        // The deadline is tested between waits of 0.05 seconds, so the method can overrun the ten
        // seconds by about one wait.
        if (icl::clockSeconds() > deadline) {
            *buttonInfo = std::nullopt;
            // With no scan parameters this gives the USB not-found code plus one, the timeout
            // variant.
            return errorWithNotConnectErrorWithScanParam(nullptr, true);
        }
        CZQPV_ICABrowse::waitMainThread(kPollSeconds);
    }
    std::lock_guard<std::mutex> lock(context->mutex);
    *buttonInfo = dictionaryRealButtonInfo(context->reply);
    return nullptr;
}

// An event time, when present, decides alone; the event data is looked at only without one. No
// information at all is not old.
bool CZQPV_ICAUtility::isOldEvnetData(const std::optional<QVariantMap>& info)
{
    if (!info)
        return false;
    const QVariant time = info->value(key(PVICA_QNRT_KEY_EVENTTIME));
    if (time.isValid()) {
        const QString limit =
            QDateTime::currentDateTime().addSecs(-kOldEventSeconds).toString(QStringLiteral("yyyyMMddHHmmss"));
        // Both sides are digits from year down to second, so text order equals time order. At
        // 12:00:30 the limit ends in 115930: an event ending in 115929 is old, one ending in
        // 115930 is not. The limit is in local time.
        return limit > time.toString();
    }
    const QVariant data = info->value(key(PVICA_QNRT_KEY_EVENTDATA));
    // Compared over the data's own length: a short or long event is never read past its end.
    return data.isValid() && data.typeId() == QMetaType::QByteArray && data.toByteArray() == idleEventData();
}

// Without a device name there is nothing to look up, and push is allowed.
bool CZQPV_ICAUtility::hasPushSettingForButtonInfo(const std::optional<QVariantMap>& info)
{
    if (!info || !info->contains(key(PVICA_QNRT_KEY_DEVICE_NAME)))
        return true;
    const QString name = info->value(key(PVICA_QNRT_KEY_DEVICE_NAME)).toString();
    const bool maker = name.startsWith(QLatin1String("Ostrel"));
    const bool series = name.endsWith(QLatin1String("series"));
    QString model;
    // isEnablePushScan compares names exactly, so the missing parts are added first: "X1", "Ostrel
    // X1" and "X1 series" all become "Ostrel X1 series". Names starting with "Vexmar" are used as
    // they are.
    if (name.startsWith(QLatin1String("Vexmar")) || (maker && series))
        model = name;
    else if (maker)
        model = QStringLiteral("%1 series").arg(name);
    else if (series)
        model = QStringLiteral("Ostrel %1").arg(name);
    else
        model = QStringLiteral("Ostrel %1 series").arg(name);
    return CZQPV_ICASupport::sharedInstance().isEnablePushScan(model);
}
