// Panel-button events of the maker's scanners, asked of the driver with the 'mged' message.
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

constexpr double kMessageSeconds = 10.0;
constexpr double kPollSeconds = 0.05;
constexpr int kOldEventSeconds = 60;

QString key(const char* k) { return QLatin1String(k); }

}  // namespace

QByteArray CZQPV_ICAUtility::idleEventData()
{
    QByteArray idle(32, '\0');
    idle[0] = 0x10;
    return idle;
}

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

PVICA_ErrorPtr CZQPV_ICAUtility::dictionaryOfButtonInfo(icl::Device& device, std::optional<QVariantMap>* buttonInfo)
{
    struct Context {
        std::mutex mutex;
        std::atomic<bool> done{false};
        std::optional<QVariantMap> reply;
    };
    auto context = std::make_shared<Context>();
    const QByteArray archive = icl::archiveDictionary(dictionaryQNRTInfo());
    device.requestSendMessage(icl::kMessageButtonEvent, archive, uint32_t(archive.size()),
                              [context](uint32_t, QByteArray reply, icl::ErrorPtr) {
                                  if (auto dict = icl::unarchiveDictionary(reply)) {
                                      std::lock_guard<std::mutex> lock(context->mutex);
                                      context->reply = std::move(dict);
                                  }
                                  context->done = true;
                              });
    const double deadline = icl::clockSeconds() + kMessageSeconds;
    while (!context->done) {
        if (icl::clockSeconds() > deadline) {
            *buttonInfo = std::nullopt;
            return errorWithNotConnectErrorWithScanParam(nullptr, true);
        }
        CZQPV_ICABrowse::waitMainThread(kPollSeconds);
    }
    std::lock_guard<std::mutex> lock(context->mutex);
    *buttonInfo = dictionaryRealButtonInfo(context->reply);
    return nullptr;
}

bool CZQPV_ICAUtility::isOldEvnetData(const std::optional<QVariantMap>& info)
{
    if (!info)
        return false;
    const QVariant time = info->value(key(PVICA_QNRT_KEY_EVENTTIME));
    if (time.isValid()) {
        const QString limit =
            QDateTime::currentDateTime().addSecs(-kOldEventSeconds).toString(QStringLiteral("yyyyMMddHHmmss"));
        return limit > time.toString();
    }
    const QVariant data = info->value(key(PVICA_QNRT_KEY_EVENTDATA));
    // Compared over the data's own length: a short or long event is never read past its end.
    return data.isValid() && data.typeId() == QMetaType::QByteArray && data.toByteArray() == idleEventData();
}

bool CZQPV_ICAUtility::hasPushSettingForButtonInfo(const std::optional<QVariantMap>& info)
{
    if (!info || !info->contains(key(PVICA_QNRT_KEY_DEVICE_NAME)))
        return true;
    const QString name = info->value(key(PVICA_QNRT_KEY_DEVICE_NAME)).toString();
    const bool maker = name.startsWith(QLatin1String("Ostrel"));
    const bool series = name.endsWith(QLatin1String("series"));
    QString model;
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

// ---- the browser's queries ----

bool CZQPV_ICABrowse::sendButtonInfo(const QVariantMap& info)
{
    CZQPV_ICABrowseDelegate* d = delegate();
    if (!d)
        return false;
    // A USB location is an unsigned 32-bit number (the bus in its high byte): read as a signed
    // one, every location from 0x80000000 on would become 0 and the push scan would find no device.
    const uint32_t location = info.value(key(PVICA_QNRT_KEY_PORTNAME)).toString().toUInt();
    _deviceCommon.setTargetUsbLocationID(int32_t(location));
    d->recieveButtonInfo(info);
    return true;
}

namespace {

// Runs a button query that was started by the platform or a timer: nothing it throws may reach
// the event loop, so every failure is recorded as the operations' guard would report it.
template <class Query>
void atCallbackBorder(CZQPV_ICABrowse& browse, Query&& query)
{
    try {
        query();
    } catch (const PVICA_Error& e) {
        browse.setError(std::make_shared<PVICA_Error>(e));
    } catch (const PVICA_Exception& e) {
        browse.setError(CZQPV_ICAUtility::errorWithException(e));
    } catch (const std::exception& e) {
        browse.setError(CZQPV_ICAUtility::errorWithStdException(e));
    } catch (...) {
        browse.setError(CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::ExceptionOther));
    }
}

}  // namespace

void CZQPV_ICABrowse::GetButtonEventForAllUSB()
{
    atCallbackBorder(*this, [this] { buttonEventForAllUSB(); });
}

void CZQPV_ICABrowse::buttonEventForAllUSB()
{
    if (_deviceCommon.isAlreadyGetDSNames())
        return;
    std::vector<std::shared_ptr<icl::ScannerDevice>> scanners;
    {
        std::lock_guard<std::recursive_mutex> lock(_scannersLock);
        scanners = _scanners;
    }
    bool anyUSB = false;
    for (const auto& device : scanners) {
        if (!device || device->isRemoved() || device->transport() != icl::Transport::USB)
            continue;
        anyUSB = true;
        std::optional<QVariantMap> info;
        if (GetButtonEventSequence(device, &info) || !info)
            continue;
        if (delegate())
            sendButtonInfo(*info);
        return;
    }
    if (!anyUSB)
        _deviceCommon.setIsMissLaunchPushEventSequence(true);
}

PVICA_ErrorPtr CZQPV_ICABrowse::GetButtonEventSequence(const std::shared_ptr<icl::ScannerDevice>& device,
                                                      std::optional<QVariantMap>* buttonInfo)
{
    *buttonInfo = std::nullopt;
    if (!device || !waitDeviceClose(device))
        return nullptr;
    // A scan request that is starting has the device (and the record that an open resets).
    if (!beginButtonQuery())
        return nullptr;
    struct End {
        CZQPV_ICABrowse* browse;
        ~End() { browse->endButtonQuery(); }
    } end{this};
    if (_deviceCommon.isOpenAnyDevice() || device->hasOpenSession())
        return nullptr;
    requestOpenSessionUntilDone(device, nullptr, false);
    if (const PVICA_ErrorPtr e = _deviceCommon.error()) {
        closeSessionAfterFailure(device);
        return e;
    }
    std::optional<QVariantMap> info;
    if (const PVICA_ErrorPtr e = CZQPV_ICAUtility::dictionaryOfButtonInfo(*device, &info)) {
        // A driver that does not answer leaves no session behind for the next request to wait on.
        closeSessionAfterFailure(device);
        return e;
    }
    if (info && !CZQPV_ICAUtility::isOldEvnetData(info) && CZQPV_ICAUtility::hasPushSettingForButtonInfo(info)) {
        if (const auto record = CZQPV_ICAUtility::createPVDevice(CZQPV_ICDeviceInfo::fromDevice(*device)))
            setNotOpenScanSequence(*record, true);   // bound to this device object
        *buttonInfo = info;
        return nullptr;
    }
    requestCloseSessionUntilDone(device, nullptr);
    return _deviceCommon.error();
}

void CZQPV_ICABrowse::requestsSelectDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device> device)
{
    auto scanner = std::dynamic_pointer_cast<icl::ScannerDevice>(device);
    if (!scanner || !isListed(*scanner))
        return;
    takeTarget(*scanner);
    atCallbackBorder(*this, [&] {
        std::optional<QVariantMap> info;
        if (!GetButtonEventSequence(scanner, &info) && info)
            sendButtonInfo(*info);
    });
}
