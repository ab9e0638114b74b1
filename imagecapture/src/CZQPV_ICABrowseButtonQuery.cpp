// Panel-button queries of the USB scanners: the launch-time query (1.0 s after launch, or when a
// scanner comes later), the query of one device when the platform asks to select it, the session
// that a fresh event keeps open for the push scan, and the exclusion of a query and the start of
// a request. The 'mged' message itself is CZQPV_ICAUtilityButton.cpp.
#include "CZQPV_ICABrowseShared.h"

#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <QCoreApplication>
#include <QTimer>

namespace icl = ostrel::icl;
using namespace pvica_browse;

// ---- the launch-time query ----

void CZQPV_ICABrowse::scheduleLaunchQuery()
{
    // The launch-time query of the USB scanners' panel buttons, 1.0 s from now on the main thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const uint64_t launch = ++_launchCount;
    auto schedule = [this, launch] {
        QTimer::singleShot(1000, QCoreApplication::instance(), [this, launch] {
            if (launch == _launchCount)
                GetButtonEventForAllUSB();
        });
    };
    if (onMainThread())
        schedule();
    else
        QMetaObject::invokeMethod(app, schedule, Qt::QueuedConnection);
}

void CZQPV_ICABrowse::relaunchForTesting()
{
    _startTime = now();
    _deviceCommon.setIsAlreadyGetDSNames(false);
    _deviceCommon.setIsMissLaunchPushEventSequence(false);
    scheduleLaunchQuery();
}

// ---- the session a query keeps for the push scan ----

QString CZQPV_ICABrowse::deviceKey(const CZQPV_ICADevice& device)
{
    return device.isUSB() ? QStringLiteral("usb:") + device.modelName()
                          : QStringLiteral("lan:") + device.bonjourName();
}

void CZQPV_ICABrowse::setNotOpenScanSequence(const CZQPV_ICADevice& device, bool notOpen)
{
    std::shared_ptr<icl::ScannerDevice> listed;
    if (notOpen) {
        std::lock_guard<std::recursive_mutex> lock(_scannersLock);
        listed = findListed(_scanners, device, _bonjourMatcher);
    }
    std::lock_guard<std::mutex> lock(_paramLock);
    if (notOpen)
        _notOpenScanSequence[deviceKey(device)] = KeptSession{listed, bool(listed)};
    else
        _notOpenScanSequence.erase(deviceKey(device));
}

bool CZQPV_ICABrowse::notOpenScanSequence(const CZQPV_ICADevice& device) const
{
    std::shared_ptr<icl::ScannerDevice> listed;
    {
        std::lock_guard<std::recursive_mutex> lock(_scannersLock);
        listed = findListed(_scanners, device, _bonjourMatcher);
    }
    std::lock_guard<std::mutex> lock(_paramLock);
    const auto it = _notOpenScanSequence.find(deviceKey(device));
    if (it == _notOpenScanSequence.end())
        return false;
    // A session kept by another device object (one since unplugged) is not this device's.
    return !it->second.bound || (listed && it->second.device.lock() == listed);
}

// ---- a query and the start of a request never overlap ----

bool CZQPV_ICABrowse::beginButtonQuery()
{
    std::lock_guard<std::mutex> lock(_queryLock);
    if (_buttonQueryRunning || _requestsStarting > 0)
        return false;
    _buttonQueryRunning = true;
    return true;
}

void CZQPV_ICABrowse::endButtonQuery()
{
    std::lock_guard<std::mutex> lock(_queryLock);
    _buttonQueryRunning = false;
}

void CZQPV_ICABrowse::beginRequest()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(_queryLock);
            // On the main thread a running query is the one that this call is nested in: waiting
            // for it would never end.
            if (!_buttonQueryRunning || onMainThread()) {
                ++_requestsStarting;
                return;
            }
        }
        waitMainThread(kPollSeconds);
    }
}

void CZQPV_ICABrowse::endRequest()
{
    std::lock_guard<std::mutex> lock(_queryLock);
    --_requestsStarting;
}

// ---- the queries ----

bool CZQPV_ICABrowse::sendButtonInfo(const QVariantMap& info)
{
    CZQPV_ICABrowseDelegate* d = delegate();
    if (!d)
        return false;
    // A USB location is an unsigned 32-bit number (the bus in its high byte): read as a signed
    // one, every location from 0x80000000 on would become 0 and the push scan would find no device.
    const uint32_t location = info.value(QLatin1String(PVICA_QNRT_KEY_PORTNAME)).toString().toUInt();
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
    if (info && !CZQPV_ICAUtility::isOldEvnetData(info) &&
        CZQPV_ICAUtility::hasPushSettingForButtonInfo(info)) {
        if (const auto record = CZQPV_ICAUtility::createPVDevice(CZQPV_ICDeviceInfo::fromDevice(*device)))
            setNotOpenScanSequence(*record, true);  // bound to this device object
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
