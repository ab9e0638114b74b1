// What happens to a driver's page: a page file or page data becomes a described page record
// (JPEG of a large-size scan re-encoded, data written as TIFF); a page in bands is collected and
// written as TIFF, on the finalize queue when it is streamed or corrected; the records wait in
// their queue for the page calls, which end with the scan.
#include "CZQPV_ICABrowseShared.h"
#include "CZQPV_ICAFinalizeQueue.h"

#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

#include <QFileInfo>

#include <algorithm>

namespace icl = ostrel::icl;
using namespace pvica_browse;

// ---- pages from the driver ----

void CZQPV_ICABrowse::didScanToURL(icl::ScannerDevice& device, const QString& path)
{
    didScanMain(device, &path, nullptr, nullptr);
}

void CZQPV_ICABrowse::didScanToURLWithData(icl::ScannerDevice& device, const QString& path,
                                           const QByteArray& data)
{
    didScanMain(device, &path, &data, nullptr);
}

void CZQPV_ICABrowse::didScanToBandData(icl::ScannerDevice& device, const icl::BandData& band)
{
    didScanMain(device, nullptr, nullptr, &band);
}

void CZQPV_ICABrowse::didScanMain(icl::ScannerDevice& device, const QString* path, const QByteArray* data,
                                  const icl::BandData* band, const QVariantMap& scanInfo,
                                  const icl::ErrorPtr& error)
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
    if (const auto recorded = _deviceCommon.error();
        recorded && recorded->isPVICA(PVICA_Code::NetworkPushScan))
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
    const QString file =
        CZQPV_ICAUtility::convertImageToTiff(hasPath ? *path : QString(), data, param.get(), &e);
    if (e) {
        setError(e);
        return;
    }
    if (file.isEmpty())
        return;
    finishPage(device, file, *param);
}

void CZQPV_ICABrowse::finishPage(icl::ScannerDevice& device, const QString& file,
                                 const CZQPV_ICAScanParam& param, std::optional<bool> saved)
{
    if (const auto e = addImageProperty(device, file, param)) {
        setError(e);
        closeDriverDialog(e);
        saved = false;
    }
    setDetailStatus(PVICA_Detail::PageSaved, file, saved.value_or(!_deviceCommon.error()));
}

PVICA_ErrorPtr CZQPV_ICABrowse::addImageProperty(icl::ScannerDevice& device, const QString& path,
                                                 const CZQPV_ICAScanParam& param)
{
    const auto unit = device.selectedFunctionalUnit();
    if (!unit)  // the page cannot be described: an error rather than a page lost without a word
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

// ---- pages in bands and the finalize queue ----

void CZQPV_ICABrowse::didScanBand(icl::ScannerDevice& device, const icl::BandData& band,
                                  const QVariantMap& scanInfo,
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
    const PVICA_ErrorPtr e =
        _bandCollector->saveBandDataToTiff(shape, resolution, file, scanInfo, param.get());
    _bandCollector->deleteData();
    if (e) {
        fail(e);
        return;
    }
    if (QFileInfo::exists(file))
        finishPage(device, file, *param);
}

void CZQPV_ICABrowse::finalizeBandPage(const std::shared_ptr<CZQPV_ICABand>& page, const icl::BandData& band,
                                       const std::shared_ptr<icl::ScannerDevice>& device,
                                       const QVariantMap& scanInfo,
                                       const std::shared_ptr<const CZQPV_ICAScanParam>& param,
                                       uint32_t resolution, bool saved)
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
                                    const std::shared_ptr<icl::ScannerDevice>& device,
                                    const QVariantMap& scanInfo,
                                    const std::shared_ptr<const CZQPV_ICAScanParam>& param,
                                    uint32_t resolution, bool saved)
{
    try {
        {
            std::lock_guard<std::mutex> lock(_finalizeLock);
            if (_internalFlg)  // an earlier page of this scan failed: the rest are dropped
                return false;
        }
        const QString file =
            CZQPV_ICAUtility::fileNameWithNumber(param->savePath() + QStringLiteral(".tiff"));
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
    } catch (...) {  // nothing may leave the finalize queue's thread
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

// ---- the end of the scan and the hand-over of the pages ----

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

std::optional<std::vector<CZQPV_ICAIMAGEPROPERTYPtr>> CZQPV_ICABrowse::arrayImageProperties() const
{
    return _deviceCommon.imageProperties();
}

CZQPV_ICAIMAGEPROPERTYPtr CZQPV_ICABrowse::extractImageProperty(const CZQPV_ICADevice* record,
                                                                const ISM_SCAN_PARAM* p,
                                                                PVICA_ErrorPtr* error)
{
    const auto param = scanParam();
    if (!param)  // no scan was requested: there is nothing to wait for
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
            const bool waitForSource = CZQPV_ICAUtility::isCommingSourceType(param.get()) &&
                                       (automatic ? !first->hasSourceTypeResult
                                                  : !CZQPV_ICAUtility::isAlreadyComeSourceType(*first));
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
            waitMainThread(kPollSeconds);  // the removal errors come first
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
