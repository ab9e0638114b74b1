// The scan sequence of one request: find the device, open its session (trying again while the
// driver is busy), select the unit, check and send the settings, scan and close; the waits for
// the driver's callbacks; the cancel and the status snapshot of the running scan.
#include "CZQPV_ICABrowseShared.h"

#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <limits>

namespace icl = ostrel::icl;
using namespace pvica_browse;

namespace {

constexpr double kCloseWaitSeconds = 30.0;
constexpr double kOpenSeconds = 30.0;
constexpr int kOpenRetryPauses = 100;  // 0.05 s each
constexpr double kOpenRetrySeconds = 5.0;
constexpr double kCallbackSeconds = 10.0;

bool isRetryError(const PVICA_ErrorPtr& e)
{
    return e && e->domain == QLatin1String(PVICA_ERROR_DOMAIN_ICADRIVER) &&
           (e->code == PVICA_DriverCode::BusyOnOpen1 || e->code == PVICA_DriverCode::BusyOnOpen2);
}

bool isCallbackTimeout(const PVICA_ErrorPtr& e)
{
    return e &&
           (e->isPVICA(PVICA_Code::USBCallbackTimeout) || e->isPVICA(PVICA_Code::NetworkCallbackTimeout));
}

}  // namespace

// ---- waits ----

void CZQPV_ICABrowse::waitICADelegate(const std::shared_ptr<icl::ScannerDevice>& device,
                                      const ISM_SCAN_PARAM* scanParam, uint32_t detailStatus, WaitKind kind,
                                      double timeout)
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
            waitMainThread(kPollSeconds);  // let the removal errors arrive first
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
    case CM_SCAN_TYPE_ADF_DUPLEX:
        type = icl::kUnitDocumentFeeder;
        break;
    case CM_SCAN_TYPE_FILM_NEGATIVE:
    case CM_SCAN_TYPE_FILM_AUTO:
        type = icl::kUnitNegativeTransparency;
        break;
    case CM_SCAN_TYPE_FILM_POSITIVE:
        type = icl::kUnitPositiveTransparency;
        break;
    default:
        type = icl::kUnitFlatbed;
        break;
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

PVICA_ErrorPtr CZQPV_ICABrowse::sendSettings(const std::shared_ptr<icl::ScannerDevice>& device,
                                             const ISM_SCAN_PARAM* p,
                                             const std::shared_ptr<CZQPV_ICAScanParam>& param)
{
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
    } catch (const PVICA_Error& e) {  // a vendor feature without the value to be set
        closeSessionAfterFailure(device);
        return std::make_shared<PVICA_Error>(e);
    } catch (...) {
        closeSessionAfterFailure(device);
        throw;
    }
    return nullptr;
}

PVICA_ErrorPtr CZQPV_ICABrowse::RequestScanSequence(const CZQPV_ICADevice* record, const ISM_SCAN_PARAM* p,
                                                    const QSizeF* scanSize, const QString& savePath,
                                                    bool isAllPage)
{
    PVICA_ErrorPtr error = runScanSequence(record, p, scanSize, savePath, isAllPage);
    // The error that ends a request is the scan's error, also for the status and page calls
    // that may follow (else a page call after a failed request would wait for pages forever).
    if (error && !_deviceCommon.error())
        setError(error);
    return error;
}

PVICA_ErrorPtr CZQPV_ICABrowse::runScanSequence(const CZQPV_ICADevice* record, const ISM_SCAN_PARAM* p,
                                                const QSizeF* scanSize, const QString& savePath,
                                                bool isAllPage)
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

    if (p->GetUIMode() != CM_OFF)
        return runDriverDialog(savePath, device);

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
        return nullptr;  // kept for the status and page calls, which close the session
    if (const PVICA_ErrorPtr error = sendSettings(device, p, param))
        return error;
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
