#include <VORDAK/CZQPV_ICABonjour.h>
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUIOn.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <Brask/CMThread.h>
#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

#include <ostrel/imagecapture/clock.h>
#include <ostrel/platform/fixedpath.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <thread>

namespace icl = ostrel::icl;

namespace {

constexpr double kPollSeconds = 0.05;
constexpr double kUSBDetectSeconds = 10.0;
constexpr double kNetworkDetectSeconds = 30.0;
constexpr double kCloseWaitSeconds = 30.0;
constexpr double kOpenSeconds = 30.0;
constexpr int kOpenRetryPauses = 100;     // 0.05 s each
constexpr double kOpenRetrySeconds = 5.0;
constexpr double kCallbackSeconds = 10.0;

double now() { return icl::clockSeconds(); }

bool onMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

PVICA_Error fromDriver(const icl::Error& e)
{
    PVICA_Error out;
    out.domain = e.domain;
    out.code = e.code;
    out.userInfo = e.userInfo;
    out.localizedDescription = e.description;
    return out;
}

// The maker's driver bundle with an entry for this system (a model with its driver year).
bool isSupportICADriver(const QString& modulePath)
{
    const QString prefix = ostrel::platform::resolveFixedPath(
        QStringLiteral("/Library/Image Capture/Devices/") + QLatin1String(CZQPV_ICASupport::kBundlePrefix));
    if (!modulePath.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    return !CZQPV_ICASupport::readBundleModels(modulePath).empty();
}

bool isRetryError(const PVICA_ErrorPtr& e)
{
    return e && e->domain == QLatin1String(PVICA_ERROR_DOMAIN_ICADRIVER) &&
           (e->code == PVICA_DriverCode::BusyOnOpen1 || e->code == PVICA_DriverCode::BusyOnOpen2);
}

bool isCallbackTimeout(const PVICA_ErrorPtr& e)
{
    return e && (e->isPVICA(PVICA_Code::USBCallbackTimeout) || e->isPVICA(PVICA_Code::NetworkCallbackTimeout));
}

std::shared_ptr<icl::ScannerDevice> findListed(const std::vector<std::shared_ptr<icl::ScannerDevice>>& scanners,
                                               const CZQPV_ICADevice& record,
                                               const CZQPV_ICABrowse::BonjourMatcher& matcher);

}  // namespace

// The serial queue that writes complete band pages, one at a time, off the main thread.
class CZQPV_ICAFinalizeQueue {
public:
    explicit CZQPV_ICAFinalizeQueue(const char* label) : m_label(label)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~CZQPV_ICAFinalizeQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    void enqueue(std::function<void()> block)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_blocks.push_back(std::move(block));
        }
        m_cv.notify_one();
    }
    const QString& label() const { return m_label; }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "pvica.finalize");
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stop || !m_blocks.empty(); });
                if (m_blocks.empty())
                    return;
                block = std::move(m_blocks.front());
                m_blocks.pop_front();
            }
            block();
        }
    }

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_blocks;
    bool m_stop = false;
    std::thread m_thread;
};

// ---- page files ----

CZQPV_ICAFiles::~CZQPV_ICAFiles() { removeAllFiles(); }

void CZQPV_ICAFiles::addFile(const QString& path, bool saved, const QString& downloadsFolder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.push_back(Entry{path, saved, downloadsFolder});
}

void CZQPV_ICAFiles::removeAllFiles()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& f : m_files)
        CZQPV_ICAUtility::deleteFileWithURL(f.path, f.folder);
    m_files.clear();
}

void CZQPV_ICAFiles::resetParameters()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.clear();
}

void CZQPV_ICAFiles::removeNotSaveFiles()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->saved) {
            ++it;
            continue;
        }
        CZQPV_ICAUtility::deleteFileWithURL(it->path, it->folder);
        it = m_files.erase(it);
    }
}

bool CZQPV_ICAFiles::hasSaveFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_files.begin(), m_files.end(), [](const Entry& f) { return f.saved; });
}

std::vector<std::pair<QString, bool>> CZQPV_ICAFiles::files() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::pair<QString, bool>> list;
    for (const Entry& f : m_files)
        list.emplace_back(f.path, f.saved);
    return list;
}

// ---- the device lists' view of the browser ----

struct CZQPV_ICABrowse::Access final : CZQPV_ICABrowseAccess {
    explicit Access(CZQPV_ICABrowse& b) : browse(b) {}
    std::vector<CZQPV_ICDeviceInfo> devices() const override
    {
        std::vector<CZQPV_ICDeviceInfo> list;
        std::lock_guard<std::recursive_mutex> lock(browse._scannersLock);
        for (const auto& d : browse._scanners)
            if (d && !d->isRemoved())
                list.push_back(CZQPV_ICDeviceInfo::fromDevice(*d));
        return list;
    }
    std::optional<CZQPV_BonjourMatch> bonjourDeviceMatching(const CZQPV_ICDeviceInfo& device) const override
    {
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
    static CZQPV_ICABrowse* instance = new CZQPV_ICABrowse();   // lives until the process ends
    return *instance;
}

CZQPV_ICABrowse::CZQPV_ICABrowse()
{
    _deviceBrowser = std::make_shared<icl::DeviceBrowser>();
    _deviceBrowser->setDelegate(this);
    _deviceBrowser->setBrowsedDeviceTypeMask(_deviceBrowser->browsedDeviceTypeMask() |
                                             icl::kBrowseScannersLocalAndBonjour);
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

CZQPV_ICABrowse::~CZQPV_ICABrowse() = default;

void CZQPV_ICABrowse::startBrowse() { _deviceBrowser->start(); }
void CZQPV_ICABrowse::stopBrowse() { _deviceBrowser->stop(); }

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

double CZQPV_ICABrowse::timeSinceAppLaunch() const { return now() - _startTime; }

std::shared_ptr<const CZQPV_ICAScanParam> CZQPV_ICABrowse::scanParam() const
{
    std::lock_guard<std::mutex> lock(_paramLock);
    return _scanParam;
}

std::shared_ptr<icl::ScannerDevice> CZQPV_ICABrowse::targetScannerDevice() const
{
    std::lock_guard<std::mutex> lock(_paramLock);
    return _targetScannerDevice.lock();
}

void CZQPV_ICABrowse::takeTarget(icl::Device& device)
{
    auto scanner = std::dynamic_pointer_cast<icl::ScannerDevice>(device.shared_from_this());
    std::lock_guard<std::mutex> lock(_paramLock);
    _targetScannerDevice = scanner;
}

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

void CZQPV_ICABrowse::setBonjourMatcher(BonjourMatcher matcher)
{
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    _bonjourMatcher = std::move(matcher);
}

void CZQPV_ICABrowse::setDriverDialogRunner(DriverDialogRunner runner)
{
    std::lock_guard<std::mutex> lock(_paramLock);
    _dialogRunner = std::move(runner);
}

// ---- the list of scanners ----

std::vector<std::shared_ptr<icl::ScannerDevice>> CZQPV_ICABrowse::scanners() const
{
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    return _scanners;
}

bool CZQPV_ICABrowse::isListed(const icl::Device& device) const
{
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    return std::any_of(_scanners.begin(), _scanners.end(), [&](const auto& d) { return d.get() == &device; });
}

void CZQPV_ICABrowse::didAddDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device> device, bool)
{
    auto scanner = std::dynamic_pointer_cast<icl::ScannerDevice>(device);
    if (!scanner || !CZQPV_ICAUtility::isSuppotDevice(CZQPV_ICDeviceInfo::fromDevice(*scanner)))
        return;
    CZQPV_ICABrowseDelegate* d = nullptr;
    bool startNetwork = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_scannersLock);
        if (!(scanner->type() & icl::kTypeScanner) || !isSupportICADriver(scanner->modulePath()))
            return;
        if (!isListed(*scanner))
            _scanners.push_back(scanner);
        if (scanner->transport() != icl::Transport::TCPIP)
            CZQPV_ICAUtility::updateConnectDevicePlist(scanner->name(), 0);
        else
            startNetwork = true;
        scanner->setDelegate(this);
        d = _delegate;
    }
    if (startNetwork) {
        CZQPV_ICABonjour::sharedInstance().startBonjour();
        CZQPV_ICABonjour::sharedInstance().updateBonjour(0);
    }
    if (d && d->respondsToDeviceChanges())
        d->addDevice();
    // A USB scanner that came too late for the launch-time button query gets it now.
    if (scanner->transport() == icl::Transport::USB && _deviceCommon.isMissLaunchPushEventSequence() &&
        timeSinceAppLaunch() < 10.0) {
        _deviceCommon.setIsMissLaunchPushEventSequence(false);
        QTimer::singleShot(0, QCoreApplication::instance(), [this] { GetButtonEventForAllUSB(); });
    }
}

void CZQPV_ICABrowse::didRemoveDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device> device, bool)
{
    CZQPV_ICABrowseDelegate* d = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(_scannersLock);
        auto it = std::find_if(_scanners.begin(), _scanners.end(), [&](const auto& s) { return s == device; });
        if (it == _scanners.end())
            return;
        _scanners.erase(it);
        if (device->delegate() == this)
            device->setDelegate(nullptr);
        // A device unplugged with its session open never reports the close: without this no
        // further button query would run.
        const bool anyOpen = std::any_of(_scanners.begin(), _scanners.end(),
                                         [](const auto& s) { return s && !s->isRemoved() && s->hasOpenSession(); });
        if (!anyOpen)
            _deviceCommon.setIsOpenAnyDevice(false);
        {
            std::lock_guard<std::mutex> plock(_paramLock);
            if (_targetScannerDevice.lock() == device)
                _targetScannerDevice.reset();
            // Its kept session went with it.
            for (auto it = _notOpenScanSequence.begin(); it != _notOpenScanSequence.end();)
                it = it->second.bound && it->second.device.lock() == device ? _notOpenScanSequence.erase(it)
                                                                             : std::next(it);
        }
        d = _delegate;
    }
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
        auto record = CZQPV_ICAUtility::createPVDevice(CZQPV_ICDeviceInfo::fromDevice(*d));
        if (!record)
            continue;
        if (record->isLAN())
            record->setInterfaceWithICDevice(*d);
        const bool repeat = std::any_of(records.begin(), records.end(), [&](const auto& r) { return *r == *record; });
        if (!repeat)
            records.push_back(record);
    }
    return records;
}

bool CZQPV_ICABrowse::waitDeviceDetect(const CZQPV_ICADevice& device)
{
    const double limit = device.isUSB() ? kUSBDetectSeconds : kNetworkDetectSeconds;
    double polls = 0;
    for (;;) {
        if (CZQPV_ICAUtility::isConnectDevice(device))
            return true;
        waitMainThread(kPollSeconds);
        polls += kPollSeconds;
        if (polls > limit || timeSinceAppLaunch() > limit)
            return false;
    }
}

namespace {

std::shared_ptr<icl::ScannerDevice> findListed(const std::vector<std::shared_ptr<icl::ScannerDevice>>& scanners,
                                               const CZQPV_ICADevice& record,
                                               const CZQPV_ICABrowse::BonjourMatcher& matcher)
{
    for (const auto& d : scanners) {
        if (!d || d->isRemoved())
            continue;
        if (record.isUSB()) {
            if (d->transport() == icl::Transport::USB && d->name() == record.modelName())
                return d;
        } else if (d->transport() == icl::Transport::TCPIP && matcher) {
            const auto match = matcher(CZQPV_ICDeviceInfo::fromDevice(*d));
            if (match && match->serviceName == record.bonjourName())
                return d;
        }
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<icl::ScannerDevice> CZQPV_ICABrowse::GetICDevice(const CZQPV_ICADevice* device)
{
    if (!device || !waitDeviceDetect(*device))
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(_scannersLock);
    return findListed(_scanners, *device, _bonjourMatcher);
}

// ---- recording ----

void CZQPV_ICABrowse::setError(const icl::ErrorPtr& driverError)
{
    if (!driverError)
        return;
    const PVICA_Error e = fromDriver(*driverError);
    if (!CZQPV_ICAUtility::isRealError(&e))
        return;
    setError(CZQPV_ICAUtility::errorWithDriverError(e));
}

void CZQPV_ICABrowse::setError(const PVICA_ErrorPtr& error)
{
    if (!error)
        return;
    _deviceCommon.setError(error);
    _deviceCommon.setProgress(0);
}

void CZQPV_ICABrowse::setDetailStatus(uint32_t status, const QString& pagePath)
{
    setDetailStatus(status, pagePath, !_deviceCommon.error());
}

void CZQPV_ICABrowse::setDetailStatus(uint32_t status, const QString& pagePath, bool saved)
{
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
    const int ms = std::max(1, int(std::lround(seconds * 1000.0)));
    if (onMainThread()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    ComSleep(uint32_t(ms));
}

void CZQPV_ICABrowse::waitICADelegate(const std::shared_ptr<icl::ScannerDevice>& device, const ISM_SCAN_PARAM* scanParam,
                                      uint32_t detailStatus, WaitKind kind, double timeout)
{
    if (!device) {
        setError(CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::MissingArgument));
        return;
    }
    const double deadline = timeout >= 0 ? now() + timeout : std::numeric_limits<double>::infinity();
    for (;;) {
        if (now() > deadline) {
            setError(CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(scanParam, true));
            return;
        }
        if (_deviceCommon.error())
            return;
        if (kind == WaitKind::FunctionalUnit ? _deviceCommon.isCommingFU()
                                             : _deviceCommon.detailStatus() >= detailStatus)
            return;
        // A device that went away answers nothing more: end the wait instead of hanging.
        if (device->isRemoved()) {
            waitMainThread(kPollSeconds);   // let the removal errors arrive first
            if (!_deviceCommon.error())
                setError(CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(scanParam, false));
            return;
        }
        waitMainThread(kPollSeconds);
    }
}

bool CZQPV_ICABrowse::waitDeviceClose(const std::shared_ptr<icl::ScannerDevice>& device)
{
    double paused = 0;
    while (device->hasOpenSession()) {
        waitMainThread(kPollSeconds);
        paused += kPollSeconds;
        if (paused > kCloseWaitSeconds)
            return false;
    }
    return true;
}

// ---- the steps of a request ----

void CZQPV_ICABrowse::requestOpenSessionUntilDone(const std::shared_ptr<icl::ScannerDevice>& device,
                                                  const ISM_SCAN_PARAM* scanParam, bool isRetryMode)
{
    _deviceCommon.resetParameter();
    int pauses = 0;
    const double retryUntil = now() + kOpenRetrySeconds;
    for (;;) {
        device->requestOpenSession();
        waitICADelegate(device, scanParam, PVICA_Detail::SessionOpen, WaitKind::Status, kOpenSeconds);
        const PVICA_ErrorPtr error = _deviceCommon.error();
        if (!error)
            return;
        if (_deviceCommon.detailStatus() >= PVICA_Detail::Ready) {
            _deviceCommon.setError(nullptr);
            return;
        }
        if (!isRetryMode || !isRetryError(error))
            return;
        waitMainThread(kPollSeconds);
        // 5 s of retries in all: the pauses, and the time the refused attempts took.
        if (++pauses > kOpenRetryPauses || now() > retryUntil)
            return;
        // Each attempt is judged by its own answer: without this the next wait would end at once
        // on the previous refusal.
        _deviceCommon.setError(nullptr);
    }
}

void CZQPV_ICABrowse::retryFunctionalUnit(const std::shared_ptr<icl::ScannerDevice>& device,
                                          const ISM_SCAN_PARAM* scanParam, int type)
{
    _deviceCommon.setIsCommingFU(false);
    device->requestSelectFunctionalUnit(type);
    waitICADelegate(device, scanParam, 0, WaitKind::FunctionalUnit, kCallbackSeconds);
}

void CZQPV_ICABrowse::requestFunctionalUnitUntilDone(const std::shared_ptr<icl::ScannerDevice>& device,
                                                     const ISM_SCAN_PARAM* p)
{
    const uint32_t scanType = p->GetScanType();
    int type;
    switch (scanType) {
    case CM_SCAN_TYPE_DOCUMENT_AUTO:
    case CM_SCAN_TYPE_ADF_SIMPLEX:
    case CM_SCAN_TYPE_ADF_MANUAL_DUPLEX:
    case CM_SCAN_TYPE_ADF_AUTO_DUPLEX:
    case CM_SCAN_TYPE_ADF_DUPLEX: type = icl::kUnitDocumentFeeder; break;
    case CM_SCAN_TYPE_FILM_NEGATIVE: case CM_SCAN_TYPE_FILM_AUTO: type = icl::kUnitNegativeTransparency; break;
    case CM_SCAN_TYPE_FILM_POSITIVE: type = icl::kUnitPositiveTransparency; break;
    default: type = icl::kUnitFlatbed; break;
    }
    bool autoFeederCheck = false;
    if (scanType == CM_SCAN_TYPE_AUTO && p->GetPVTorvexNumber() >= 5 &&
        CZQPV_ICAUtility::isADFSupport(device->availableFunctionalUnitTypes())) {
        type = icl::kUnitDocumentFeeder;
        autoFeederCheck = true;
    }
    waitICADelegate(device, p, PVICA_Detail::Ready, WaitKind::Status, kCallbackSeconds);
    if (_deviceCommon.error())
        return;
    retryFunctionalUnit(device, p, type);
    if (_deviceCommon.error())
        return;
    if (scanType == CM_SCAN_TYPE_DOCUMENT_AUTO || autoFeederCheck) {
        const auto unit = device->selectedFunctionalUnit();
        const bool loaded = unit && unit->documentLoaded();
        _deviceCommon.setDocAutoDetect(loaded ? CM_SOURCE_FEEDER : CM_SOURCE_PLATEN);
        if (autoFeederCheck || !loaded)
            retryFunctionalUnit(device, p, icl::kUnitFlatbed);
    }
}

PVICA_ErrorPtr CZQPV_ICABrowse::sendMessageOfCapability(const std::shared_ptr<icl::ScannerDevice>& device,
                                                        const CZQPV_ICAScanParam& param)
{
    const auto caps = param.dictionaryOfCustomCapability(*device, _deviceCommon.docAutoDetect());
    if (!caps)
        return nullptr;
    const QByteArray archive = icl::archiveDictionary(*caps);
    auto done = std::make_shared<std::atomic<bool>>(false);
    device->requestSendMessage(icl::kMessageCustomCapabilities, archive, uint32_t(archive.size()),
                               [done](uint32_t, QByteArray, icl::ErrorPtr) { *done = true; });
    const double deadline = now() + kCallbackSeconds;
    while (!*done) {
        if (now() > deadline)
            return CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(param.scanParam(), true);
        waitMainThread(kPollSeconds);
    }
    return nullptr;
}

void CZQPV_ICABrowse::setProgress(double percent)
{
    if (percent == _progress)
        return;
    _progress = percent;
    _deviceCommon.setProgress(uint32_t(std::max(0.0, percent)));
    if (percent > 0.0001)
        _deviceCommon.countPage(true);
}

void CZQPV_ICABrowse::requestScanUntilDone(const std::shared_ptr<icl::ScannerDevice>& device, bool isAllPage)
{
    const auto unit = device->selectedFunctionalUnit();
    if (!unit || !unit->scanInProgress()) {
        _progress = -1;
        device->setProgressObserver([this](double percent) { setProgress(percent); });
        device->requestScan();
    }
    const auto param = scanParam();
    waitICADelegate(device, param ? param->scanParam() : nullptr,
                    isAllPage ? PVICA_Detail::ScanComplete : PVICA_Detail::WarmedUp, WaitKind::Status, -1);
    if (isAllPage)
        device->setProgressObserver(nullptr);
}

void CZQPV_ICABrowse::requestCloseSessionUntilDone(const std::shared_ptr<icl::ScannerDevice>& device,
                                                   const ISM_SCAN_PARAM* scanParam)
{
    device->requestCloseSession();
    waitICADelegate(device, scanParam, PVICA_Detail::SessionClosed, WaitKind::Status, kCallbackSeconds);
}

void CZQPV_ICABrowse::closeSessionAfterFailure(const std::shared_ptr<icl::ScannerDevice>& device)
{
    if (!device || device->isRemoved() || !device->hasOpenSession())
        return;
    device->requestCloseSession();
    const double deadline = now() + kCallbackSeconds;
    while (device->hasOpenSession() && !device->isRemoved() && now() <= deadline)
        waitMainThread(kPollSeconds);
}

PVICA_ErrorPtr CZQPV_ICABrowse::RequestScanSequence(const CZQPV_ICADevice* record, const ISM_SCAN_PARAM* p,
                                                    const QSizeF* scanSize, const QString& savePath, bool isAllPage)
{
    PVICA_ErrorPtr error = runScanSequence(record, p, scanSize, savePath, isAllPage);
    // The error that ends a request is the scan's error, also for the status and page calls
    // that may follow (else a page call after a failed request would wait for pages forever).
    if (error && !_deviceCommon.error())
        setError(error);
    return error;
}

PVICA_ErrorPtr CZQPV_ICABrowse::runScanSequence(const CZQPV_ICADevice* record, const ISM_SCAN_PARAM* p,
                                                const QSizeF* scanSize, const QString& savePath, bool isAllPage)
{
    // A button query running now is waited for: it either leaves its session to this request or
    // has closed it, and its open and close no longer reset the record under this request.
    beginRequest();
    struct End {
        CZQPV_ICABrowse* browse;
        ~End() { browse->endRequest(); }
    } end{this};
    bool sessionOpen = record && notOpenScanSequence(*record);
    if (record)
        setNotOpenScanSequence(*record, false);
    if (!record || !p || savePath.isEmpty())
        return CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::MissingArgument);
    // Band pages of an earlier scan are finished before this one starts from clear counts.
    drainFinalizeQueue();

    auto param = std::make_shared<CZQPV_ICAScanParam>();
    if (!param->setParameter(p, scanSize, savePath))
        return CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::ScanParameterObject);
    {
        std::lock_guard<std::mutex> lock(_paramLock);
        _scanParam = param;
    }
    if (!sessionOpen)
        _deviceCommon.setDetailStatus(PVICA_Detail::Accepted);

    const auto device = GetICDevice(record);
    if (!device)
        return CZQPV_ICAUtility::errorWithNotConnectErrorWithPVDevice(record, false);
    if (sessionOpen && !device->hasOpenSession()) {
        // The kept session was closed meanwhile: this request opens its own.
        sessionOpen = false;
        _deviceCommon.setDetailStatus(PVICA_Detail::Accepted);
    }
    if (!sessionOpen && !waitDeviceClose(device))
        return CZQPV_ICAUtility::errorWithNotConnectErrorWithPVDevice(record, false);

    if (p->GetUIMode() != CM_OFF) {
        _deviceCommon.resetParameter();
        _deviceCommon.setDetailStatus(PVICA_Detail::DriverDialog);
        _uionFlg = false;
        DriverDialogRunner runner;
        {
            std::lock_guard<std::mutex> lock(_paramLock);
            runner = _dialogRunner;
        }
        bool shown = false;
        auto show = [&] {
            shown = runner(savePath, device);
            // A page cut short by the closing of the dialog is dropped with its spill file.
            if (_bandCollector)
                _bandCollector->deleteData();
        };
        if (runner) {
            if (onMainThread())
                show();
            else if (QCoreApplication::instance())
                QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::BlockingQueuedConnection);
        }
        _uionFlg = shown;
        // Told apart from a user who closed the dialog without scanning (no error, no page).
        if (!shown)
            return CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::DriverDialogUnavailable);
        // The pages of the dialog's scans that are still being written are part of this request:
        // the page calls return at once as soon as the queue of records is empty.
        drainFinalizeQueue();
        const PVICA_ErrorPtr error = _deviceCommon.error();
        return error && error->domain == QLatin1String(PVICA_ERROR_DOMAIN_PVICA) ? error : nullptr;
    }

    if (!sessionOpen) {
        requestOpenSessionUntilDone(device, p, true);
        if (const PVICA_ErrorPtr error = _deviceCommon.error()) {
            // A time-out may leave a session that the driver opened late.
            if (isCallbackTimeout(error))
                closeSessionAfterFailure(device);
            return error;
        }
    }
    requestFunctionalUnitUntilDone(device, p);
    if (_deviceCommon.error())
        return nullptr;   // kept for the status and page calls, which close the session
    // A resolution or an area that the unit does not offer never reaches the driver.
    if (const auto unit = device->selectedFunctionalUnit()) {
        if (const PVICA_ErrorPtr error = param->checkUnitOffers(*unit)) {
            closeSessionAfterFailure(device);
            return error;
        }
    }
    if (const PVICA_ErrorPtr error = sendMessageOfCapability(device, *param)) {
        // Closed now, so that the next request does not wait for this session.
        closeSessionAfterFailure(device);
        return error;
    }
    try {
        if (const auto unit = device->selectedFunctionalUnit())
            param->setFunctionUtnit(*unit, p);
        param->setICScannerDevice(*device);
    } catch (const PVICA_Error& e) {   // a vendor feature without the value to be set
        closeSessionAfterFailure(device);
        return std::make_shared<PVICA_Error>(e);
    } catch (...) {
        closeSessionAfterFailure(device);
        throw;
    }
    const bool pushMultiPagePDF = CZQPV_ICAUtility::isPushMultiPagePDF(p);
    requestScanUntilDone(device, isAllPage);
    if (const PVICA_ErrorPtr error = _deviceCommon.error()) {
        closeSessionAfterFailure(device);
        return error;
    }
    if (isAllPage && !pushMultiPagePDF)
        requestCloseSessionUntilDone(device, p);
    return _deviceCommon.error();
}

void CZQPV_ICABrowse::SetEvent(const CZQPV_ICADevice* record, PVICA_SETEVENT_TYPE eventType)
{
    const auto device = GetICDevice(record);
    if (eventType != PVICA_SETEVENT_CANCEL)
        return;
    if (device)
        device->cancelScan();
    _deviceCommon.setIsCanceled(true);
}

CZQPV_ICAStatusPtr CZQPV_ICABrowse::GetStatus()
{
    auto status = std::make_shared<CZQPV_ICAStatus>();
    status->error = _deviceCommon.error();
    const uint32_t detail = _deviceCommon.detailStatus();
    status->setDetailStatus(detail);
    const auto param = scanParam();
    status->SetScanStatus(detail, param.get(), _deviceCommon.progress(), _deviceCommon.scanPage());
    return status;
}

std::optional<std::vector<CZQPV_ICAIMAGEPROPERTYPtr>> CZQPV_ICABrowse::arrayImageProperties() const
{
    return _deviceCommon.imageProperties();
}

CZQPV_ICAIMAGEPROPERTYPtr CZQPV_ICABrowse::extractImageProperty(const CZQPV_ICADevice* record, const ISM_SCAN_PARAM* p,
                                                                PVICA_ErrorPtr* error)
{
    const auto param = scanParam();
    if (!param)   // no scan was requested: there is nothing to wait for
        return nullptr;
    const bool dialog = p && p->GetUIMode() != CM_OFF;
    std::shared_ptr<icl::ScannerDevice> device;
    if (record) {
        std::lock_guard<std::recursive_mutex> lock(_scannersLock);
        device = findListed(_scanners, *record, _bonjourMatcher);
    }
    if (!device)
        device = targetScannerDevice();
    const bool automatic = p && p->GetScanType() == CM_SCAN_TYPE_AUTO;
    double sourceDeadline = -1;
    for (;;) {
        if (dialog && !_deviceCommon.hasImageProperties())
            return nullptr;
        if (const auto first = _deviceCommon.firstImageProperty()) {
            // An automatic scan's page leaves only with its own source results.
            const bool waitForSource =
                CZQPV_ICAUtility::isCommingSourceType(param.get()) &&
                (automatic ? !first->hasSourceTypeResult : !CZQPV_ICAUtility::isAlreadyComeSourceType(*first));
            if (!waitForSource)
                return _deviceCommon.takeFirstImageProperty();
            if (sourceDeadline < 0) {
                sourceDeadline = now() + kSourceNoticeLimit;
            } else if (now() > sourceDeadline || (device && device->isRemoved())) {
                const auto e = CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(p, true);
                setError(e);
                if (error)
                    *error = e;
                closeSessionAfterFailure(device);
                return nullptr;
            }
            waitMainThread(kPollSeconds);
            continue;
        }
        sourceDeadline = -1;
        const PVICA_ErrorPtr recorded = _deviceCommon.error();
        if (!dialog && recorded) {
            if (error)
                *error = recorded;
            break;
        }
        if (_deviceCommon.detailStatus() >= PVICA_Detail::ScanComplete)
            break;
        if (device && device->isRemoved()) {
            waitMainThread(kPollSeconds);   // the removal errors come first
            if (!_deviceCommon.error())
                setError(CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(p, false));
            continue;
        }
        waitMainThread(kPollSeconds);
    }
    if (!dialog && device) {
        if (_deviceCommon.error())
            closeSessionAfterFailure(device);
        else if (device->hasOpenSession())
            requestCloseSessionUntilDone(device, p);
    }
    return nullptr;
}

// ---- callbacks ----

void CZQPV_ICABrowse::didOpenSession(icl::Device& device, icl::ErrorPtr error)
{
    takeTarget(device);
    const bool real = error && CZQPV_ICAUtility::isRealError(std::make_shared<PVICA_Error>(fromDriver(*error)).get());
    if (!real) {
        _deviceCommon.setIsOpenAnyDevice(true);
        setDetailStatus(PVICA_Detail::SessionOpen);
    } else {
        setError(error);
    }
}

void CZQPV_ICABrowse::didCloseSession(icl::Device& device, icl::ErrorPtr error)
{
    takeTarget(device);
    const bool real = error && CZQPV_ICAUtility::isRealError(std::make_shared<PVICA_Error>(fromDriver(*error)).get());
    if (!real) {
        _deviceCommon.setIsOpenAnyDevice(false);
        setDetailStatus(PVICA_Detail::SessionClosed);
    } else {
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
        if (!_deviceCommon.isPageCountDone() && _deviceCommon.scanPage() != 0)
            _deviceCommon.countPage(false);
    } else if (info.kind == icl::StatusInfo::WarmUpDone) {
        setDetailStatus(PVICA_Detail::WarmedUp);
    }
}

void CZQPV_ICABrowse::didEncounterError(icl::Device& device, icl::ErrorPtr error)
{
    takeTarget(device);
    if (!error)
        return;
    const auto param = scanParam();
    const ISM_SCAN_PARAM* p = param ? param->scanParam() : nullptr;
    const bool isAuto = p && p->GetScanType() == CM_SCAN_TYPE_AUTO;
    const PVICA_Error e = fromDriver(*error);
    CZQPV_ICASourceResult result;
    bool sourceType = false, nwPush = false;
    int mpdf = 0, value = 0;
    if (CZQPV_ICAUtility::isRealError(&e, &result, &sourceType, &nwPush, &mpdf, &value, isAuto)) {
        setError(error);
        return;
    }
    // Only a source-type notice carries source results; the other notices leave them alone.
    if (sourceType)
        _deviceCommon.applySourceResult(result, CZQPV_ICAUtility::isCommingSourceType(param.get()));
    if (nwPush) {
        setError(CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::NetworkPushScan));
    } else if (mpdf == 1) {
        setDetailStatus(PVICA_Detail::MultiPageStarted);
    } else if (mpdf == 2 && value != 4) {
        setDetailStatus(PVICA_Detail::WarmedUp);
        _deviceCommon.countPage(false);
    }
}

void CZQPV_ICABrowse::didReceiveButtonPress(icl::Device& device, const QString&)
{
    takeTarget(device);
}

void CZQPV_ICABrowse::didSelectFunctionalUnit(icl::ScannerDevice& device, std::shared_ptr<icl::FunctionalUnit>,
                                              icl::ErrorPtr error)
{
    takeTarget(device);
    setError(error);
    _deviceCommon.setIsCommingFU(true);
}

void CZQPV_ICABrowse::didScanToURL(icl::ScannerDevice& device, const QString& path)
{
    didScanMain(device, &path, nullptr, nullptr);
}

void CZQPV_ICABrowse::didScanToURLWithData(icl::ScannerDevice& device, const QString& path, const QByteArray& data)
{
    didScanMain(device, &path, &data, nullptr);
}

void CZQPV_ICABrowse::didScanToBandData(icl::ScannerDevice& device, const icl::BandData& band)
{
    didScanMain(device, nullptr, nullptr, &band);
}

void CZQPV_ICABrowse::didScanMain(icl::ScannerDevice& device, const QString* path, const QByteArray* data,
                                  const icl::BandData* band, const QVariantMap& scanInfo, const icl::ErrorPtr& error)
{
    takeTarget(device);
    if (_deviceCommon.isCanceled())
        return;
    const bool hasPath = path && !path->isEmpty();
    if (!hasPath && !data && !band)
        return;
    _deviceCommon.setIsPageCountDone(false);
    if (error && CZQPV_ICAUtility::isRealError(std::make_shared<PVICA_Error>(fromDriver(*error)).get())) {
        setError(error);
        return;
    }
    // A new page ends the quiet end of a network push scan only; real errors stay.
    if (const auto recorded = _deviceCommon.error(); recorded && recorded->isPVICA(PVICA_Code::NetworkPushScan))
        _deviceCommon.setError(nullptr);
    const auto param = scanParam();
    if (!param) {
        setError(CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::MissingArgument));
        return;
    }
    if (band) {
        didScanBand(device, *band, scanInfo, param);
        return;
    }
    PVICA_ErrorPtr e;
    const QString file = CZQPV_ICAUtility::convertImageToTiff(hasPath ? *path : QString(), data, param.get(), &e);
    if (e) {
        setError(e);
        return;
    }
    if (file.isEmpty())
        return;
    finishPage(device, file, *param);
}

void CZQPV_ICABrowse::finishPage(icl::ScannerDevice& device, const QString& file, const CZQPV_ICAScanParam& param,
                                 std::optional<bool> saved)
{
    if (const auto e = addImageProperty(device, file, param)) {
        setError(e);
        closeDriverDialog(e);
        saved = false;
    }
    setDetailStatus(PVICA_Detail::PageSaved, file, saved.value_or(!_deviceCommon.error()));
}

void CZQPV_ICABrowse::didScanBand(icl::ScannerDevice& device, const icl::BandData& band, const QVariantMap& scanInfo,
                                  const std::shared_ptr<const CZQPV_ICAScanParam>& param)
{
    auto fail = [&](const PVICA_ErrorPtr& e) {
        setError(e);
        closeDriverDialog(e);
        if (_bandCollector)
            _bandCollector->deleteData();
    };
    if (const auto e = CZQPV_ICAUtility::sizeErrorWithICAParameter(param.get(), band.fullImageWidth,
                                                                   band.fullImageHeight)) {
        fail(e);
        return;
    }
    if (!_bandCollector)
        _bandCollector = std::make_unique<CZQPV_ICABand>();
    if (const auto e = _bandCollector->appendBandData(band, param->savePath())) {
        fail(e);
        return;
    }
    if (!_bandCollector->isAllData(band))
        return;
    const auto unit = device.selectedFunctionalUnit();
    const uint32_t resolution = unit ? unit->resolution() : 0;
    icl::BandData shape = band;
    shape.dataBuffer.reset();
    // Streamed pages, and every page with the view's corrections or rotation, are written on the
    // finalize queue: the main thread only collects bands.
    const bool corrects = scanInfo.contains(QStringLiteral("imageCorrection")) ||
                          scanInfo.value(QStringLiteral("rotationAngle")).toDouble() != 0;
    if (_bandCollector->getWriteFileModeToBandData() == 1 || corrects) {
        {
            std::lock_guard<std::mutex> lock(_finalizeLock);
            ++_finalizeStartCount;
        }
        std::shared_ptr<CZQPV_ICABand> copy = CZQPV_ICABand::copyICABandInfo(*_bandCollector);
        _bandCollector->deleteData(false);
        auto scanner = std::dynamic_pointer_cast<icl::ScannerDevice>(device.shared_from_this());
        const bool saved = !_deviceCommon.error();
        _finalizeQueue->enqueue([this, copy, shape, scanner, scanInfo, param, resolution, saved] {
            finalizeBandPage(copy, shape, scanner, scanInfo, param, resolution, saved);
        });
        return;
    }
    const QString file = CZQPV_ICAUtility::fileNameWithNumber(param->savePath() + QStringLiteral(".tiff"));
    const PVICA_ErrorPtr e = _bandCollector->saveBandDataToTiff(shape, resolution, file, scanInfo, param.get());
    _bandCollector->deleteData();
    if (e) {
        fail(e);
        return;
    }
    if (QFileInfo::exists(file))
        finishPage(device, file, *param);
}

void CZQPV_ICABrowse::finalizeBandPage(const std::shared_ptr<CZQPV_ICABand>& page, const icl::BandData& band,
                                       const std::shared_ptr<icl::ScannerDevice>& device, const QVariantMap& scanInfo,
                                       const std::shared_ptr<const CZQPV_ICAScanParam>& param, uint32_t resolution,
                                       bool saved)
{
    const bool failed = writeBandPage(page, band, device, scanInfo, param, resolution, saved);
    // Written, dropped or failed: the page's temporary file is gone before the page counts as done.
    page->deleteData();
    {
        std::lock_guard<std::mutex> lock(_finalizeLock);
        ++_finalizeEndCount;
        if (failed)
            _internalFlg = true;
    }
    _openWait.notify_all();
}

bool CZQPV_ICABrowse::writeBandPage(const std::shared_ptr<CZQPV_ICABand>& page, const icl::BandData& band,
                                    const std::shared_ptr<icl::ScannerDevice>& device, const QVariantMap& scanInfo,
                                    const std::shared_ptr<const CZQPV_ICAScanParam>& param, uint32_t resolution,
                                    bool saved)
{
    try {
        {
            std::lock_guard<std::mutex> lock(_finalizeLock);
            if (_internalFlg)   // an earlier page of this scan failed: the rest are dropped
                return false;
        }
        const QString file = CZQPV_ICAUtility::fileNameWithNumber(param->savePath() + QStringLiteral(".tiff"));
        const PVICA_ErrorPtr e = page->saveBandDataToTiff(band, resolution, file, scanInfo, param.get());
        page->deleteData();
        if (e) {
            setError(e);
            closeDriverDialog(e);
            return true;
        }
        if (QFileInfo::exists(file) && device)
            finishPage(*device, file, *param, saved);
        return false;
    } catch (const PVICA_Exception& x) {
        setError(CZQPV_ICAUtility::errorWithException(x));
    } catch (const PVICA_Error& x) {
        setError(std::make_shared<PVICA_Error>(x));
    } catch (const std::exception& x) {
        setError(CZQPV_ICAUtility::errorWithStdException(x));
    } catch (...) {   // nothing may leave the finalize queue's thread
        setError(CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::BandPageWrite));
    }
    return true;
}

uint32_t CZQPV_ICABrowse::finalizeStartCount() const
{
    std::lock_guard<std::mutex> lock(_finalizeLock);
    return _finalizeStartCount;
}

uint32_t CZQPV_ICABrowse::finalizeEndCount() const
{
    std::lock_guard<std::mutex> lock(_finalizeLock);
    return _finalizeEndCount;
}

void CZQPV_ICABrowse::drainFinalizeQueue()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(_finalizeLock);
            if (_finalizeEndCount >= _finalizeStartCount) {
                _finalizeStartCount = _finalizeEndCount = 0;
                _internalFlg = false;
                return;
            }
            if (!onMainThread()) {
                _openWait.wait_for(lock, std::chrono::seconds(1));
                continue;
            }
        }
        // On the main thread the wait turns the event loop: a queued page may need it.
        waitMainThread(kPollSeconds);
    }
}

void CZQPV_ICABrowse::setDriverDialogCloser(DialogCloser closer)
{
    std::lock_guard<std::mutex> lock(_paramLock);
    _dialogCloser = std::move(closer);
}

void CZQPV_ICABrowse::closeDriverDialog(const PVICA_ErrorPtr& error)
{
    if (!error || error->domain != QLatin1String(PVICA_ERROR_DOMAIN_PVICA))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Always later on the main thread: never inside the view's own callback, and never waited
    // for from the finalize queue.
    QMetaObject::invokeMethod(app, [this, error] {
        DialogCloser closer;
        {
            std::lock_guard<std::mutex> lock(_paramLock);
            closer = _dialogCloser;
        }
        if (closer)
            closer(error);
    }, Qt::QueuedConnection);
}

void CZQPV_ICABrowse::scannerViewDidScanToURL(const std::shared_ptr<icl::ScannerDevice>& device, const QString& path,
                                              const QByteArray* data, const icl::ErrorPtr& error)
{
    if (device)
        didScanMain(*device, &path, data, nullptr, {}, error);
}

void CZQPV_ICABrowse::scannerViewDidScanToBandData(const std::shared_ptr<icl::ScannerDevice>& device,
                                                   const icl::BandData& band, const QVariantMap& scanInfo,
                                                   const icl::ErrorPtr& error)
{
    if (device)
        didScanMain(*device, nullptr, nullptr, &band, scanInfo, error);
}

void CZQPV_ICABrowse::scannerViewDidEncounterError(const icl::ErrorPtr& error)
{
    if (_bandCollector) {
        _bandCollector->closeToTmpFile();
        _bandCollector->deleteData();
    }
    setError(error);
}

PVICA_ErrorPtr CZQPV_ICABrowse::addImageProperty(icl::ScannerDevice& device, const QString& path,
                                                 const CZQPV_ICAScanParam& param)
{
    const auto unit = device.selectedFunctionalUnit();
    if (!unit)   // the page cannot be described: an error rather than a page lost without a word
        return CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::MissingArgument);
    SM_ImageProperty_Struct prop{};
    prop.bitsPerSample = unit->bitDepth();
    prop.samplesPerPixel = unit->pixelDataType() <= icl::kPixelDataTypeGray ? 1 : 3;
    uint32_t width = 0, height = 0;
    if (!CZQPV_ICAUtility::GetImageSizeWithURL(path, &width, &height)) {
        const QRectF area = unit->scanArea();
        width = uint32_t(std::max(0.0, area.width()));
        height = uint32_t(std::max(0.0, area.height()));
    }
    if (const auto e = CZQPV_ICAUtility::sizeErrorWithICAParameter(&param, width, height))
        return e;
    prop.width = width;
    prop.height = height;
    prop.xResolution = unit->resolution();
    prop.yResolution = unit->resolution();
    auto record = std::make_shared<CZQPV_ICAIMAGEPROPERTY>();
    record->imageProperty = prop;
    record->imageURL = path;
    _deviceCommon.addImageProperty(record);
    return nullptr;
}

void CZQPV_ICABrowse::didCompleteScan(icl::ScannerDevice& device, icl::ErrorPtr error)
{
    // The pages still being written on the finalize queue come first, so that the end of the
    // scan is not seen before its last page is queued.
    if (!_deviceCommon.error() && !error)
        drainFinalizeQueue();
    takeTarget(device);
    if (_bandCollector)
        _bandCollector->deleteData();
    device.setProgressObserver(nullptr);
    if (const auto recorded = _deviceCommon.error())
        setError(recorded);
    else if (error && CZQPV_ICAUtility::isRealError(std::make_shared<PVICA_Error>(fromDriver(*error)).get()))
        setError(error);
    else
        setDetailStatus(PVICA_Detail::ScanComplete);
    _deviceCommon.setScanPage(0);
}
