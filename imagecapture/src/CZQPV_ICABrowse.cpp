// The device browser: the process-wide object, its list of the supported scanners connected now,
// the recording of what the driver answers, and the devices' session and status callbacks. Its
// other roles are in the files named after them: the scan sequence of a request
// (CZQPV_ICABrowseScanSequence.cpp), the page intake and finalize queue
// (CZQPV_ICABrowsePageIntake.cpp), the panel-button query (CZQPV_ICABrowseButtonQuery.cpp) and the
// driver dialog (CZQPV_ICABrowseDriverDialog.cpp).
#include "CZQPV_ICABrowseShared.h"
#include "CZQPV_ICAFinalizeQueue.h"

#include <VORDAK/CZQPV_ICABonjour.h>
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUIOn.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <Brask/CMThread.h>
#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

#include <ostrel/platform/fixedpath.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace icl = ostrel::icl;
using namespace pvica_browse;

namespace {

// Limits for waitDeviceDetect, applied both to the time spent polling and to the time since
// launch.
constexpr double kUSBDetectSeconds = 10.0;
constexpr double kNetworkDetectSeconds = 30.0;

// The maker's driver bundle with an entry for this system (a model with its driver year).
bool isSupportICADriver(const QString& modulePath)
{
    // The path is compared first, ignoring case, so the bundles of other makers are never opened.
    const QString prefix = ostrel::platform::resolveFixedPath(
        QStringLiteral("/Library/Image Capture/Devices/") + QLatin1String(CZQPV_ICASupport::kBundlePrefix));
    if (!modulePath.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    return !CZQPV_ICASupport::readBundleModels(modulePath).empty();
}

}  // namespace

// ---- the device lists' view of the browser ----

struct CZQPV_ICABrowse::Access final : CZQPV_ICABrowseAccess {
    // Keeps a plain reference, which stays valid because the shared browser is never destroyed.
    explicit Access(CZQPV_ICABrowse& b) : browse(b) {}
    std::vector<CZQPV_ICDeviceInfo> devices() const override
    {
        std::vector<CZQPV_ICDeviceInfo> list;
        std::lock_guard<std::recursive_mutex> lock(browse._scannersLock);
        // A device can be marked removed before its removal notice has taken it off the list, so
        // such entries are passed over.
        for (const auto& d : browse._scanners)
            if (d && !d->isRemoved())
                list.push_back(CZQPV_ICDeviceInfo::fromDevice(*d));
        return list;
    }
    std::optional<CZQPV_BonjourMatch> bonjourDeviceMatching(const CZQPV_ICDeviceInfo& device) const override
    {
        // The matcher is copied under the lock and called outside it, so setBonjourMatcher can
        // replace it while this call is still running.
        BonjourMatcher matcher;
        {
            std::lock_guard<std::recursive_mutex> lock(browse._scannersLock);
            matcher = browse._bonjourMatcher;
        }
        return matcher ? matcher(device) : std::nullopt;
    }
    double timeSinceAppLaunch() const override { return browse.timeSinceAppLaunch(); }
    int32_t targetUsbLocationID() const override { return browse._deviceCommon.targetUsbLocationID(); }
    void setAlreadyGetDSNames() override { browse._deviceCommon.setIsAlreadyGetDSNames(true); }
    void waitMainThread(double seconds) override { CZQPV_ICABrowse::waitMainThread(seconds); }

    CZQPV_ICABrowse& browse;
};

// ---- creation ----

CZQPV_ICABrowse& CZQPV_ICABrowse::sharedInstance()
{
    static CZQPV_ICABrowse* instance = new CZQPV_ICABrowse();  // lives until the process ends
    return *instance;
}

// Sets up everything the callbacks use but does not browse yet; that waits for startBrowse. The
// matcher is in place before the Access object is published, so device lists asking through it can
// already pair network devices.
CZQPV_ICABrowse::CZQPV_ICABrowse()
{
    _deviceBrowser = std::make_shared<icl::DeviceBrowser>();
    _deviceBrowser->setDelegate(this);
    // The scanner bits are added to the mask, which keeps whatever types the browser had set
    // already.
    _deviceBrowser->setBrowsedDeviceTypeMask(_deviceBrowser->browsedDeviceTypeMask() |
                                             icl::kBrowseScannersLocalAndBonjour);
    // Time since launch counts from here, the first use of the shared object, and not from the
    // start of the process.
    _startTime = now();
    _finalizeQueue = std::make_unique<CZQPV_ICAFinalizeQueue>(PVICA_STR_FINALIZE_QUEUE_PVICA);
    _dialogRunner = &CZQPV_ICAUIOn::displayofICADriver;
    // Network devices are paired with the scanners found by Bonjour browsing.
    _bonjourMatcher = [](const CZQPV_ICDeviceInfo& info) -> std::optional<CZQPV_BonjourMatch> {
        const auto record = CZQPV_ICAMatching::bonjourDeviceMatching(info);
        if (!record)
            return std::nullopt;
        return CZQPV_BonjourMatch{record->model, record->bonjourName};
    };
    CZQPV_ICABrowseAccess::setCurrent(std::make_shared<Access>(*this));
    scheduleLaunchQuery();
}

// Defined in this file because deleting the finalize queue through its unique_ptr needs the full
// type.
CZQPV_ICABrowse::~CZQPV_ICABrowse() = default;

void CZQPV_ICABrowse::startBrowse()
{
    _deviceBrowser->start();
}
void CZQPV_ICABrowse::stopBrowse()
{
    _deviceBrowser->stop();
}

CZQPV_ICABrowseDelegate* CZQPV_ICABrowse::delegate() const
{
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    return _delegate;
}

void CZQPV_ICABrowse::setDelegate(CZQPV_ICABrowseDelegate* delegate)
{
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    _delegate = delegate;
}

double CZQPV_ICABrowse::timeSinceAppLaunch() const
{
    return now() - _startTime;
}

std::shared_ptr<const CZQPV_ICAScanParam> CZQPV_ICABrowse::scanParam() const
{
    // The caller gets its own reference, so the settings it reads stay alive even if another
    // request replaces them meanwhile.
    std::lock_guard<std::mutex> lock(_paramLock);
    return _scanParam;
}

std::shared_ptr<icl::ScannerDevice> CZQPV_ICABrowse::targetScannerDevice() const
{
    std::lock_guard<std::mutex> lock(_paramLock);
    // The device is held weakly: the result is null once nobody else owns it, so callers have to
    // test it.
    return _targetScannerDevice.lock();
}

void CZQPV_ICABrowse::takeTarget(icl::Device& device)
{
    // The device must already be owned by a shared_ptr for shared_from_this to work. The callbacks
    // below call this first, so the target is the device that reported last; one that is not a
    // scanner clears it.
    auto scanner = std::dynamic_pointer_cast<icl::ScannerDevice>(device.shared_from_this());
    std::lock_guard<std::mutex> lock(_paramLock);
    _targetScannerDevice = scanner;
}

void CZQPV_ICABrowse::setBonjourMatcher(BonjourMatcher matcher)
{
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    _bonjourMatcher = std::move(matcher);
}

// ---- the list of scanners ----

std::vector<std::shared_ptr<icl::ScannerDevice>> CZQPV_ICABrowse::scanners() const
{
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    // A copy that also keeps the devices alive, so the caller can walk it while devices come and
    // go.
    return _scanners;
}

bool CZQPV_ICABrowse::isListed(const icl::Device& device) const
{
    // didAddDevice calls this with the lock already held, which works only because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    return std::any_of(_scanners.begin(), _scanners.end(), [&](const auto& d) { return d.get() == &device; });
}

void CZQPV_ICABrowse::didAddDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device> device, bool)
{
    auto scanner = std::dynamic_pointer_cast<icl::ScannerDevice>(device);
    if (!scanner || !CZQPV_ICAUtility::isSuppotDevice(CZQPV_ICDeviceInfo::fromDevice(*scanner)))
        return;
    // The delegate is read under the lock but called after its release, so its code never runs
    // while the list is locked.
    CZQPV_ICABrowseDelegate* d = nullptr;
    bool startNetwork = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_scannersLock);
        if (!(scanner->type() & icl::kTypeScanner) || !isSupportICADriver(scanner->modulePath()))
            return;
        // A repeated notice for the same device adds no second entry, though the steps after this
        // still run.
        if (!isListed(*scanner))
            _scanners.push_back(scanner);
        // Scanners on any other transport are recorded here by name. A network scanner is recorded
        // once Bonjour has resolved it and its model is known.
        if (scanner->transport() != icl::Transport::TCPIP)
            CZQPV_ICAUtility::updateConnectDevicePlist(scanner->name(), 0);
        else
            startNetwork = true;
        scanner->setDelegate(this);
        d = _delegate;
    }
    // Starting is harmless when the search already runs. Kind 0 is sent in any case, so the
    // Bonjour delegate updates for this scanner even if no new record is added.
    if (startNetwork) {
        CZQPV_ICABonjour::sharedInstance().startBonjour();
        CZQPV_ICABonjour::sharedInstance().updateBonjour(0);
    }
    if (d && d->respondsToDeviceChanges())
        d->addDevice();
    // A USB scanner that came too late for the launch-time button query gets it now.
    if (scanner->transport() == icl::Transport::USB && _deviceCommon.isMissLaunchPushEventSequence() &&
        timeSinceAppLaunch() < 10.0) {
        // Cleared before the query is queued, so a second scanner arriving at the same moment does
        // not queue another.
        _deviceCommon.setIsMissLaunchPushEventSequence(false);
        // The zero timer runs the query from the application thread's event loop, after this
        // callback has returned, and not inside the driver's notice.
        QTimer::singleShot(0, QCoreApplication::instance(), [this] { GetButtonEventForAllUSB(); });
    }
}

void CZQPV_ICABrowse::didRemoveDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device> device, bool)
{
    CZQPV_ICABrowseDelegate* d = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(_scannersLock);
        auto it =
            std::find_if(_scanners.begin(), _scanners.end(), [&](const auto& s) { return s == device; });
        // A device that was never listed, such as an unsupported one, changes nothing and is not
        // reported.
        if (it == _scanners.end())
            return;
        _scanners.erase(it);
        // Only this object's own registration is taken back; a delegate set by someone else stays.
        if (device->delegate() == this)
            device->setDelegate(nullptr);
        // A device unplugged with its session open never reports the close: without this no
        // further button query would run.
        const bool anyOpen = std::any_of(_scanners.begin(), _scanners.end(), [](const auto& s) {
            return s && !s->isRemoved() && s->hasOpenSession();
        });
        // The flag covers all scanners together: if two had sessions and one is unplugged, it
        // stays set for the other.
        if (!anyOpen)
            _deviceCommon.setIsOpenAnyDevice(false);
        {
            // The list lock comes first and the parameter lock inside it. Code that needs both
            // must keep this order, or two threads could block each other.
            std::lock_guard<std::mutex> plock(_paramLock);
            // The weak pointer still yields the device although it has left the list, because the
            // argument holds a reference.
            if (_targetScannerDevice.lock() == device)
                _targetScannerDevice.reset();
            // Its kept session went with it.
            for (auto it = _notOpenScanSequence.begin(); it != _notOpenScanSequence.end();)
                it = it->second.bound && it->second.device.lock() == device ? _notOpenScanSequence.erase(it)
                                                                            : std::next(it);
        }
        d = _delegate;
    }
    // Called with both locks released and the scanner already off the list, so a delegate that
    // reads the list sees the new state.
    if (d && d->respondsToDeviceChanges())
        d->removeDevice();
}

CZQPV_ICADeviceArray CZQPV_ICABrowse::GetICDevices()
{
    CZQPV_ICADeviceArray records;
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    for (const auto& d : _scanners) {
        if (!d || d->isRemoved())
            continue;
        // Devices for which no record can be made are left out.
        auto record = CZQPV_ICAUtility::createPVDevice(CZQPV_ICDeviceInfo::fromDevice(*d));
        if (!record)
            continue;
        // The interface is filled in before the comparison below, so a LAN record is compared in
        // its finished form.
        if (record->isLAN())
            record->setInterfaceWithICDevice(*d);
        // Compares the records' contents, not their addresses. Devices that give equal records
        // appear once, and the first one stays.
        const bool repeat =
            std::any_of(records.begin(), records.end(), [&](const auto& r) { return *r == *record; });
        if (!repeat)
            records.push_back(record);
    }
    return records;
}

// Polls until the device is connected or the time is up. A connected device returns at once,
// because the check comes before the first wait.
bool CZQPV_ICABrowse::waitDeviceDetect(const CZQPV_ICADevice& device)
{
    const double limit = device.isUSB() ? kUSBDetectSeconds : kNetworkDetectSeconds;
    double polls = 0;
    for (;;) {
        if (CZQPV_ICAUtility::isConnectDevice(device))
            return true;
        waitMainThread(kPollSeconds);
        polls += kPollSeconds;
        // Either limit ends the wait. A USB scanner asked for 12 seconds after launch gets one
        // check and one pause, then false, since 12 is over 10; a network scanner still has until
        // 30. The polling sum adds the nominal pauses, not measured time.
        if (polls > limit || timeSinceAppLaunch() > limit)
            return false;
    }
}

namespace pvica_browse {

// Walks the list by reference, so the caller has to hold the lock that guards it. The first match
// in list order is returned.
std::shared_ptr<icl::ScannerDevice>
findListed(const std::vector<std::shared_ptr<icl::ScannerDevice>>& scanners, const CZQPV_ICADevice& record,
           const CZQPV_ICABrowse::BonjourMatcher& matcher)
{
    for (const auto& d : scanners) {
        if (!d || d->isRemoved())
            continue;
        if (record.isUSB()) {
            // USB scanners are told apart by model name alone: with two of the same model
            // connected, the one listed first is returned.
            if (d->transport() == icl::Transport::USB && d->name() == record.modelName())
                return d;
        } else if (d->transport() == icl::Transport::TCPIP && matcher) {
            // A network scanner is paired through the matcher and compared by service name. With
            // no matcher set, none is found.
            const auto match = matcher(CZQPV_ICDeviceInfo::fromDevice(*d));
            if (match && match->serviceName == record.bonjourName())
                return d;
        }
    }
    return nullptr;
}

}  // namespace pvica_browse

std::shared_ptr<icl::ScannerDevice> CZQPV_ICABrowse::GetICDevice(const CZQPV_ICADevice* device)
{
    // The wait ends before the lock is taken. Held across it, the lock would keep other threads
    // from adding the very device being waited for.
    if (!device || !waitDeviceDetect(*device))
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    // Can still be null after a successful wait, when the scanner has left the list in between or
    // nothing pairs with it.
    return findListed(_scanners, *device, _bonjourMatcher);
}

// ---- recording ----

void CZQPV_ICABrowse::setError(const icl::ErrorPtr& driverError)
{
    if (!driverError)
        return;
    const PVICA_Error e = fromDriver(*driverError);
    // The driver also reports plain notices through its error objects. They are dropped here, so
    // they do not mark the request as failed.
    if (!CZQPV_ICAUtility::isRealError(&e))
        return;
    setError(CZQPV_ICAUtility::errorWithDriverError(e));
}

void CZQPV_ICABrowse::setError(const PVICA_ErrorPtr& error)
{
    if (!error)
        return;
    _deviceCommon.setError(error);
    // A failed request makes no further progress, so the value goes back to 0 together with the
    // error.
    _deviceCommon.setProgress(0);
}

void CZQPV_ICABrowse::setDetailStatus(uint32_t status, const QString& pagePath)
{
    // A page counts as saved when no error has been recorded up to now. Callers that know better
    // use the overload with the explicit flag.
    setDetailStatus(status, pagePath, !_deviceCommon.error());
}

void CZQPV_ICABrowse::setDetailStatus(uint32_t status, const QString& pagePath, bool saved)
{
    // Progress is reset before the new status is set, so code that waits for PageSaved does not go
    // on to read the finished page's progress.
    if (status == PVICA_Detail::PageSaved)
        _deviceCommon.setProgress(0);
    _deviceCommon.setDetailStatus(status);
    if (!pagePath.isEmpty()) {
        // Only files inside the request's own downloads folder are ever deleted again.
        const auto param = scanParam();
        _fileURLs.addFile(pagePath, saved, param ? param->downloadsDirectory() : QString());
    }
}

// ---- waits ----

void CZQPV_ICABrowse::waitMainThread(double seconds)
{
    // Rounded to whole milliseconds and at least one: 0.25 gives 250, 0.0004 would round to 0 and
    // becomes 1.
    const int ms = std::max(1, int(std::lround(seconds * 1000.0)));
    // On the main thread a nested event loop keeps timers and queued notices running. Callbacks
    // can therefore change the browser's state during the wait, and callers must read it again
    // afterwards.
    if (onMainThread()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    // Other threads just sleep; the main thread's event loop is not their concern.
    ComSleep(uint32_t(ms));
}

// ---- callbacks ----

void CZQPV_ICABrowse::didOpenSession(icl::Device& device, icl::ErrorPtr error)
{
    takeTarget(device);
    // The temporary error object lives until the end of the whole expression, so the pointer from
    // get() is valid during the call. An error that is only a notice counts as success.
    const bool real =
        error && CZQPV_ICAUtility::isRealError(std::make_shared<PVICA_Error>(fromDriver(*error)).get());
    if (!real) {
        // The flag is set before the status, so code that waits for SessionOpen finds it already
        // set.
        _deviceCommon.setIsOpenAnyDevice(true);
        setDetailStatus(PVICA_Detail::SessionOpen);
    } else {
        setError(error);
    }
}

void CZQPV_ICABrowse::didCloseSession(icl::Device& device, icl::ErrorPtr error)
{
    takeTarget(device);
    const bool real =
        error && CZQPV_ICAUtility::isRealError(std::make_shared<PVICA_Error>(fromDriver(*error)).get());
    if (!real) {
        _deviceCommon.setIsOpenAnyDevice(false);
        setDetailStatus(PVICA_Detail::SessionClosed);
    } else {
        // When closing fails the open flag is left as it was, since the session may still be
        // there.
        setError(error);
    }
}

void CZQPV_ICABrowse::didBecomeReady(icl::Device& device)
{
    takeTarget(device);
    setDetailStatus(PVICA_Detail::Ready);
}

void CZQPV_ICABrowse::didReceiveStatusInformation(icl::Device& device, const icl::StatusInfo& info)
{
    takeTarget(device);
    if (info.kind == icl::StatusInfo::WarmingUp) {
        setDetailStatus(PVICA_Detail::WarmingUp);
        // A warm-up can also come between pages. The page is counted here only if its count is
        // still outstanding and scanPage is not 0, so a warm-up before the first page counts
        // nothing.
        if (!_deviceCommon.isPageCountDone() && _deviceCommon.scanPage() != 0)
            _deviceCommon.countPage(false);
    } else if (info.kind == icl::StatusInfo::WarmUpDone) {
        setDetailStatus(PVICA_Detail::WarmedUp);
    }
}

// Sorts what the driver sends as an error: real errors are recorded and end the call, while the
// rest are notices about the paper source, a network push scan or multi-page progress.
void CZQPV_ICABrowse::didEncounterError(icl::Device& device, icl::ErrorPtr error)
{
    takeTarget(device);
    if (!error)
        return;
    // This reference keeps the settings alive while the plain pointer p is in use below.
    const auto param = scanParam();
    const ISM_SCAN_PARAM* p = param ? param->scanParam() : nullptr;
    const bool isAuto = p && p->GetScanType() == CM_SCAN_TYPE_AUTO;
    const PVICA_Error e = fromDriver(*error);
    CZQPV_ICASourceResult result;
    bool sourceType = false, nwPush = false;
    int mpdf = 0, value = 0;
    // Fills the notice fields in the same call. Whether the scan type is automatic goes into the
    // verdict, so the same driver code can be an error in one request and a notice in another.
    if (CZQPV_ICAUtility::isRealError(&e, &result, &sourceType, &nwPush, &mpdf, &value, isAuto)) {
        setError(error);
        return;
    }
    // Only a source-type notice carries source results; the other notices leave them alone.
    if (sourceType)
        _deviceCommon.applySourceResult(result, CZQPV_ICAUtility::isCommingSourceType(param.get()));
    // One outcome per notice, with the network push first. It is recorded as an error of its own
    // although the driver's code was not a real one.
    if (nwPush) {
        setError(CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::NetworkPushScan));
    } else if (mpdf == 1) {
        setDetailStatus(PVICA_Detail::MultiPageStarted);
    } else if (mpdf == 2 && value != 4) {
        // The end of a multi-page step sets the same status as a finished warm-up and counts the
        // page; with value 4 neither happens.
        setDetailStatus(PVICA_Detail::WarmedUp);
        _deviceCommon.countPage(false);
    }
}

void CZQPV_ICABrowse::didReceiveButtonPress(icl::Device& device, const QString&)
{
    // The button's name is not used; the press only makes this device the target.
    takeTarget(device);
}

void CZQPV_ICABrowse::didSelectFunctionalUnit(icl::ScannerDevice& device,
                                              std::shared_ptr<icl::FunctionalUnit>, icl::ErrorPtr error)
{
    takeTarget(device);
    // A null error or a mere notice records nothing here.
    setError(error);
    // Set after a failure as well, so a waiter is released either way. The error is recorded
    // first, so whoever sees the flag can tell from it whether the selection worked.
    _deviceCommon.setIsCommingFU(true);
}
