// The device browser of the device layer, the one object that talks to the image-capture layer.
#pragma once

#include <VORDAK/CZQPV_ICABand.h>
#include <VORDAK/CZQPV_ICABrowseAccess.h>
#include <VORDAK/CZQPV_ICADevice.h>
#include <VORDAK/CZQPV_ICADeviceCommon.h>
#include <VORDAK/CZQPV_ICAFiles.h>
#include <VORDAK/CZQPV_ICAScanParam.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/PVICA_Error.h>
#include <VORDAK/VORDAKExport.h>

#include <Brask/DelegateProtocols.h>

#include <ostrel/imagecapture/browser.h>
#include <ostrel/imagecapture/device.h>

#include <QSizeF>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <vector>

class ISM_SCAN_PARAM;
class CZQPV_ICAFinalizeQueue;

// The one object of the device layer that talks to the image-capture layer: it owns the device
// browser and the list of supported scanners connected now, and runs one scan request at a time
// (find the device, open the session, select the unit, send the capabilities and settings, scan,
// hand over the pages, close). Its callbacks arrive on the main thread; a request runs on its
// caller's thread and polls the recorded state every 0.05 s (running the event loop meanwhile
// when it is the main thread). Time limits are counted with the image-capture layer's clock.
// Each role is in the file of its name: the browser and the devices' callbacks in
// CZQPV_ICABrowse.cpp, the request in CZQPV_ICABrowseScanSequence.cpp, what happens to a page in
// CZQPV_ICABrowsePageIntake.cpp, the panel-button query in CZQPV_ICABrowseButtonQuery.cpp and the
// driver dialog in CZQPV_ICABrowseDriverDialog.cpp.
class VORDAK_CLASS CZQPV_ICABrowse final : public ostrel::icl::DeviceBrowserDelegate,
                                           public ostrel::icl::DeviceDelegate {
public:
    // The process-wide object, made on first use; it lives until the process ends. The
    // application makes it on the main thread at launch (it owns the device browser).
    static CZQPV_ICABrowse& sharedInstance();

    void startBrowse();
    void stopBrowse();
    CZQPV_ICABrowseDelegate* delegate() const;
    void setDelegate(CZQPV_ICABrowseDelegate* delegate);  // not owned

    // One record per supported scanner connected now, without repeats.
    CZQPV_ICADeviceArray GetICDevices();
    // The image-capture device for a record, after waiting for it to appear (10 s for USB, 30 s
    // for network, counted also from launch); null when it is not there.
    std::shared_ptr<ostrel::icl::ScannerDevice> GetICDevice(const CZQPV_ICADevice* device);

    // Runs one request; nothing or the error that ends it. A one-page request (isAllPage NO)
    // returns after warm-up with the session open; the pages follow through extractImageProperty.
    PVICA_ErrorPtr RequestScanSequence(const CZQPV_ICADevice* device, const ISM_SCAN_PARAM* scanParam,
                                       const QSizeF* scanSize, const QString& savePath, bool isAllPage);
    // Cancel on type 0; the other types do nothing.
    void SetEvent(const CZQPV_ICADevice* device, PVICA_SETEVENT_TYPE eventType);
    CZQPV_ICAStatusPtr GetStatus();
    std::optional<std::vector<CZQPV_ICAIMAGEPROPERTYPtr>> arrayImageProperties() const;
    // The next page record, waiting for it; null at the end of the scan (the session is then
    // closed), null with an error when the scan failed.
    CZQPV_ICAIMAGEPROPERTYPtr extractImageProperty(const CZQPV_ICADevice* device,
                                                   const ISM_SCAN_PARAM* scanParam, PVICA_ErrorPtr* error);

    // The supported scanners listed now (a device leaves the list when its removal is delivered).
    std::vector<std::shared_ptr<ostrel::icl::ScannerDevice>> scanners() const;
    CZQPV_ICADeviceCommon& deviceCommon() { return _deviceCommon; }
    CZQPV_ICAFiles& fileURLs() { return _fileURLs; }
    std::shared_ptr<const CZQPV_ICAScanParam> scanParam() const;
    double timeSinceAppLaunch() const;
    // Starts the launch clock anew, as if the application had just made this object: the marks of
    // the launch-time button query are cleared and the query runs again 1.0 s from now. Tests
    // call it so that none depends on what ran before it in the same process.
    void relaunchForTesting();
    std::shared_ptr<ostrel::icl::ScannerDevice> targetScannerDevice() const;

    // A push-button query left this device's session open for its next request. The mark belongs
    // to the device object listed when it is set: it is dropped when that device is removed and
    // does not hold for a device that takes its place.
    void setNotOpenScanSequence(const CZQPV_ICADevice& device, bool notOpen);
    bool notOpenScanSequence(const CZQPV_ICADevice& device) const;

    // Matches a network device to its Bonjour record (the Bonjour browser sets it).
    using BonjourMatcher = std::function<std::optional<CZQPV_BonjourMatch>(const CZQPV_ICDeviceInfo&)>;
    void setBonjourMatcher(BonjourMatcher matcher);
    // Runs the driver dialog for a request that asks for it; YES when it was shown.
    using DriverDialogRunner =
        std::function<bool(const QString& savePath, std::shared_ptr<ostrel::icl::ScannerDevice>)>;
    void setDriverDialogRunner(DriverDialogRunner runner);

    // Closes the driver dialog for an error of the layer's own domain (set by the dialog while it
    // is shown; called on the main thread).
    using DialogCloser = std::function<void(const PVICA_ErrorPtr&)>;
    void setDriverDialogCloser(DialogCloser closer);
    void closeDriverDialog(const PVICA_ErrorPtr& error);

    // The scanner view's callbacks while the driver dialog runs (main thread).
    void scannerViewDidScanToURL(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                                 const QString& path, const QByteArray* data,
                                 const ostrel::icl::ErrorPtr& error);
    void scannerViewDidScanToBandData(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                                      const ostrel::icl::BandData& band, const QVariantMap& scanInfo,
                                      const ostrel::icl::ErrorPtr& error);
    void scannerViewDidEncounterError(const ostrel::icl::ErrorPtr& error);

    // Waits until every band page handed to the finalize queue is written (running the event
    // loop meanwhile on the main thread), then clears the counts and the failed-page mark.
    void drainFinalizeQueue();
    uint32_t finalizeStartCount() const;
    uint32_t finalizeEndCount() const;

    // Panel-button events of USB scanners: the launch-time query of every USB scanner (run 1.0 s
    // after this object is made), and the query of one device, which leaves the session open
    // for the next request when the event is fresh and the model may push.
    void GetButtonEventForAllUSB();  // records what fails; throws nothing
    PVICA_ErrorPtr GetButtonEventSequence(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                                          std::optional<QVariantMap>* buttonInfo);

    // Recording of the driver's callbacks (also used by the dialog and band-page roads).
    void setError(const ostrel::icl::ErrorPtr& driverError);
    void setError(const PVICA_ErrorPtr& error);
    void setDetailStatus(uint32_t status, const QString& pagePath = QString());
    // The same with the page's saved state decided by the caller (a queued page counts as saved
    // when no error was recorded at its arrival, not at the end of its writing).
    void setDetailStatus(uint32_t status, const QString& pagePath, bool saved);

    // One pause: 0.05 s of event loop on the main thread, else sleep.
    static void waitMainThread(double seconds);
    // How long the page hand-over waits for a page's source-type notice (seconds).
    static constexpr double kSourceNoticeLimit = 10.0;

    // ostrel::icl::DeviceBrowserDelegate
    void didAddDevice(ostrel::icl::DeviceBrowser&, std::shared_ptr<ostrel::icl::Device>,
                      bool moreComing) override;
    void didRemoveDevice(ostrel::icl::DeviceBrowser&, std::shared_ptr<ostrel::icl::Device>,
                         bool moreGoing) override;
    void requestsSelectDevice(ostrel::icl::DeviceBrowser&, std::shared_ptr<ostrel::icl::Device>) override;
    // ostrel::icl::DeviceDelegate
    void didOpenSession(ostrel::icl::Device&, ostrel::icl::ErrorPtr) override;
    void didCloseSession(ostrel::icl::Device&, ostrel::icl::ErrorPtr) override;
    void didBecomeReady(ostrel::icl::Device&) override;
    void didReceiveStatusInformation(ostrel::icl::Device&, const ostrel::icl::StatusInfo&) override;
    void didEncounterError(ostrel::icl::Device&, ostrel::icl::ErrorPtr) override;
    void didReceiveButtonPress(ostrel::icl::Device&, const QString& button) override;
    void didSelectFunctionalUnit(ostrel::icl::ScannerDevice&, std::shared_ptr<ostrel::icl::FunctionalUnit>,
                                 ostrel::icl::ErrorPtr) override;
    void didScanToURL(ostrel::icl::ScannerDevice&, const QString& path) override;
    void didScanToURLWithData(ostrel::icl::ScannerDevice&, const QString& path,
                              const QByteArray& data) override;
    void didScanToBandData(ostrel::icl::ScannerDevice&, const ostrel::icl::BandData&) override;
    void didCompleteScan(ostrel::icl::ScannerDevice&, ostrel::icl::ErrorPtr) override;

    CZQPV_ICABrowse(const CZQPV_ICABrowse&) = delete;
    CZQPV_ICABrowse& operator=(const CZQPV_ICABrowse&) = delete;

private:
    // ---- The browser (CZQPV_ICABrowse.cpp) ----
    CZQPV_ICABrowse();
    ~CZQPV_ICABrowse() override;
    bool waitDeviceDetect(const CZQPV_ICADevice& device);
    void takeTarget(ostrel::icl::Device& device);
    bool isListed(const ostrel::icl::Device& device) const;

    // ---- The scan sequence of a request (CZQPV_ICABrowseScanSequence.cpp) ----
    PVICA_ErrorPtr runScanSequence(const CZQPV_ICADevice* device, const ISM_SCAN_PARAM* scanParam,
                                   const QSizeF* scanSize, const QString& savePath, bool isAllPage);
    enum class WaitKind { Status, FunctionalUnit };
    // Polls until the target (or the unit callback) is reached, an error is recorded, the device
    // goes away or the limit (seconds; < 0 none) passes, which records the callback time-out.
    void waitICADelegate(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                         const ISM_SCAN_PARAM* scanParam, uint32_t detailStatus, WaitKind kind,
                         double timeout);
    bool waitDeviceClose(const std::shared_ptr<ostrel::icl::ScannerDevice>& device);
    void requestOpenSessionUntilDone(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                                     const ISM_SCAN_PARAM* scanParam, bool isRetryMode);
    void requestFunctionalUnitUntilDone(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                                        const ISM_SCAN_PARAM* scanParam);
    void retryFunctionalUnit(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                             const ISM_SCAN_PARAM* scanParam, int type);
    PVICA_ErrorPtr sendMessageOfCapability(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                                           const CZQPV_ICAScanParam& scanParam);
    // Checks the request's settings against the selected unit, then sends the capabilities and sets
    // the unit and the device; on an error the session is closed and the error returned.
    VORDAK_LOCAL PVICA_ErrorPtr sendSettings(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                                             const ISM_SCAN_PARAM* scanParam,
                                             const std::shared_ptr<CZQPV_ICAScanParam>& param);
    void requestScanUntilDone(const std::shared_ptr<ostrel::icl::ScannerDevice>& device, bool isAllPage);
    void requestCloseSessionUntilDone(const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                                      const ISM_SCAN_PARAM* scanParam);
    // Closes a session that a failed request leaves open and waits (10 s at most) until it is
    // closed, keeping the recorded error.
    void closeSessionAfterFailure(const std::shared_ptr<ostrel::icl::ScannerDevice>& device);
    void setProgress(double percent);

    // ---- The page intake and the finalize queue (CZQPV_ICABrowsePageIntake.cpp) ----
    void didScanMain(ostrel::icl::ScannerDevice& device, const QString* path, const QByteArray* data,
                     const ostrel::icl::BandData* band, const QVariantMap& scanInfo = {},
                     const ostrel::icl::ErrorPtr& error = nullptr);
    // The band road of one page (main thread); a queued page is finished by finalizeBandPage.
    void didScanBand(ostrel::icl::ScannerDevice& device, const ostrel::icl::BandData& band,
                     const QVariantMap& scanInfo, const std::shared_ptr<const CZQPV_ICAScanParam>& param);
    void finalizeBandPage(const std::shared_ptr<CZQPV_ICABand>& page, const ostrel::icl::BandData& band,
                          const std::shared_ptr<ostrel::icl::ScannerDevice>& device,
                          const QVariantMap& scanInfo, const std::shared_ptr<const CZQPV_ICAScanParam>& param,
                          uint32_t resolution, bool saved);
    // Writes and queues the page; true when it failed (the error is recorded).
    bool writeBandPage(const std::shared_ptr<CZQPV_ICABand>& page, const ostrel::icl::BandData& band,
                       const std::shared_ptr<ostrel::icl::ScannerDevice>& device, const QVariantMap& scanInfo,
                       const std::shared_ptr<const CZQPV_ICAScanParam>& param, uint32_t resolution,
                       bool saved);
    void finishPage(ostrel::icl::ScannerDevice& device, const QString& file, const CZQPV_ICAScanParam& param,
                    std::optional<bool> saved = std::nullopt);
    // Describes and queues one page file; an error when it cannot be described or is too large.
    PVICA_ErrorPtr addImageProperty(ostrel::icl::ScannerDevice& device, const QString& path,
                                    const CZQPV_ICAScanParam& scanParam);

    // ---- The driver dialog (CZQPV_ICABrowseDriverDialog.cpp) ----
    // The request of a scan through the driver dialog, once the device is found: the dialog is
    // shown on the main thread and its pages are written before it returns; the error of the
    // layer's own domain that ended it, else nothing.
    VORDAK_LOCAL PVICA_ErrorPtr runDriverDialog(const QString& savePath,
                                                const std::shared_ptr<ostrel::icl::ScannerDevice>& device);

    // ---- The panel-button query (CZQPV_ICABrowseButtonQuery.cpp) ----
    // Hands a button event to the delegate, noting the device's USB location; false without a
    // delegate.
    bool sendButtonInfo(const QVariantMap& buttonInfo);
    void buttonEventForAllUSB();
    void scheduleLaunchQuery();
    static QString deviceKey(const CZQPV_ICADevice& device);
    // Claims the device for a button query; false while a scan request is starting.
    bool beginButtonQuery();
    void endButtonQuery();
    // Waits (off the main thread) for a running button query to end, then claims the device for
    // the start of a request.
    void beginRequest();
    void endRequest();

    // The device lists' view of the browser (CZQPV_ICABrowse.cpp).
    struct Access;
    friend struct Access;

    // The browser: the device browser, the scanners listed now, the delegate, the Bonjour
    // matcher, the launch clock and the device of the latest callback.
    std::shared_ptr<ostrel::icl::DeviceBrowser> _deviceBrowser;
    mutable std::recursive_mutex _scannersLock;
    std::vector<std::shared_ptr<ostrel::icl::ScannerDevice>> _scanners;
    CZQPV_ICABrowseDelegate* _delegate = nullptr;
    BonjourMatcher _bonjourMatcher;
    std::atomic<double> _startTime{0};
    std::weak_ptr<ostrel::icl::ScannerDevice> _targetScannerDevice;
    // The request of every role: its settings, the recorded state and its page files.
    mutable std::mutex _paramLock;
    std::shared_ptr<CZQPV_ICAScanParam> _scanParam;
    CZQPV_ICADeviceCommon _deviceCommon;
    CZQPV_ICAFiles _fileURLs;
    // The scan sequence: the driver's last progress.
    std::atomic<double> _progress{-1};
    // The panel-button query.
    std::atomic<uint64_t> _launchCount{0};  // only the latest scheduled launch query runs
    struct KeptSession {
        std::weak_ptr<ostrel::icl::ScannerDevice> device;
        bool bound = false;  // false: set while no such device was listed, held for whichever comes
    };
    std::map<QString, KeptSession> _notOpenScanSequence;  // by device
    // A button query and the start of a scan request never overlap: both use the one device
    // record and the device's session.
    std::mutex _queryLock;
    bool _buttonQueryRunning = false;
    int _requestsStarting = 0;
    // The driver dialog.
    DriverDialogRunner _dialogRunner;
    bool _uionFlg = false;
    DialogCloser _dialogCloser;
    // The page intake. Band pages: the collector of the page arriving now (main thread), the
    // serial queue that writes complete pages, its counts and the mark of a failed queued page.
    std::unique_ptr<CZQPV_ICABand> _bandCollector;
    std::unique_ptr<CZQPV_ICAFinalizeQueue> _finalizeQueue;
    mutable std::mutex _finalizeLock;
    std::condition_variable _openWait;
    uint32_t _finalizeStartCount = 0;
    uint32_t _finalizeEndCount = 0;
    bool _internalFlg = false;
};
