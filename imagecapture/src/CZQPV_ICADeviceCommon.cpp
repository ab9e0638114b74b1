// The running scan's state and the status snapshots for the progress dialog.
#include <VORDAK/CZQPV_ICADeviceCommon.h>
#include <VORDAK/CZQPV_ICAScanParam.h>
#include <VORDAK/CZQPV_ICAUtility.h>

#include <Brask/SMScanParam.h>

#include <QFileInfo>

#include <algorithm>
#include <atomic>

using Lock = std::lock_guard<std::recursive_mutex>;

// Clears what belongs to one scan. The DS-names, open-any-device and missed-push-event flags are
// not touched and so outlast it. requestOpenSessionUntilDone calls this before its first open
// attempt, so a request that goes on with a kept session does not get this reset from it.
void CZQPV_ICADeviceCommon::resetParameter()
{
    Lock lock(m_mutex);
    _progress = 0;
    _result = {};
    _pendingSourceResult = false;
    _docAutoDetect = 0;
    _isPageCountDone = false;
    _scanPage = 0;
    _isCanceled = false;
    _detailStatus = 1;
    _isCommingFU = false;
    // Drops the queue itself, so imageProperties() returns nullopt until addImageProperty creates
    // a new one.
    _imageProperties.reset();
    _targetUsbLocationID = 0;
    _error.reset();
}

// Each accessor takes the lock for itself alone, so a get followed by a set is not atomic. Changes
// that must stay together, as in countPage, hold the lock across the whole step.
#define DC_FIELD(type, getter, setter, field) \
    type CZQPV_ICADeviceCommon::getter() const { Lock lock(m_mutex); return field; } \
    void CZQPV_ICADeviceCommon::setter(type v) { Lock lock(m_mutex); field = v; }

DC_FIELD(uint32_t, progress, setProgress, _progress)
DC_FIELD(uint32_t, docAutoDetect, setDocAutoDetect, _docAutoDetect)
DC_FIELD(bool, isPageCountDone, setIsPageCountDone, _isPageCountDone)
DC_FIELD(uint32_t, scanPage, setScanPage, _scanPage)
DC_FIELD(bool, isCanceled, setIsCanceled, _isCanceled)
DC_FIELD(uint32_t, detailStatus, setDetailStatus, _detailStatus)
DC_FIELD(bool, isCommingFU, setIsCommingFU, _isCommingFU)
DC_FIELD(bool, isAlreadyGetDSNames, setIsAlreadyGetDSNames, _isAlreadyGetDSNames)
DC_FIELD(int32_t, targetUsbLocationID, setTargetUsbLocationID, _targetUsbLocationID)
DC_FIELD(bool, isOpenAnyDevice, setIsOpenAnyDevice, _isOpenAnyDevice)
DC_FIELD(bool, isMissLaunchPushEventSequence, setIsMissLaunchPushEventSequence, _isMissLaunchPushEventSequence)
DC_FIELD(PVICA_ErrorPtr, error, setError, _error)
#undef DC_FIELD

bool CZQPV_ICADeviceCommon::isAlreadyAutoImageProcess() const { Lock lock(m_mutex); return _result.isAlreadyAutoImageProcess; }
// These getters read the latest notice, not the record of a queued page.
uint32_t CZQPV_ICADeviceCommon::imageType() const { Lock lock(m_mutex); return _result.photoOrDoc; }
uint32_t CZQPV_ICADeviceCommon::autoFilmDetect() const { Lock lock(m_mutex); return _result.bookOrFilm; }
uint32_t CZQPV_ICADeviceCommon::autoDetect() const { Lock lock(m_mutex); return _result.bookOrADF; }

void CZQPV_ICADeviceCommon::countPage(bool onlyWhileZero)
{
    Lock lock(m_mutex);
    // A page counts once until setIsPageCountDone(false) is called. With onlyWhileZero, repeated
    // progress reports can only raise the count from 0 to 1; once it is 1 they change nothing,
    // even after the flag is cleared.
    if (_isPageCountDone || (onlyWhileZero && _scanPage != 0))
        return;
    ++_scanPage;
    _isPageCountDone = true;
}

namespace {

// Leaves hasSourceTypeResult to the callers, since only they know whether the values come from the
// page's own notice.
void applyTo(CZQPV_ICAIMAGEPROPERTY& record, const CZQPV_ICASourceResult& r, uint32_t docAutoDetect)
{
    record.isAlreadyAutoImageProcess = r.isAlreadyAutoImageProcess;
    record.imageType = r.photoOrDoc;
    record.autoFilmDetect = r.bookOrFilm;
    record.autoDetect = r.bookOrADF;
    record.docAutoDetect = docAutoDetect;
}

}  // namespace

void CZQPV_ICADeviceCommon::applySourceResult(const CZQPV_ICASourceResult& result, bool copyToQueued)
{
    Lock lock(m_mutex);
    _result = result;
    // Each notice belongs to one page: the oldest queued page still without its own, else the
    // page that comes next. (Copying it into every queued page would give earlier pages the
    // results of later ones.)
    if (copyToQueued && _imageProperties) {
        for (auto& record : *_imageProperties) {
            if (record->hasSourceTypeResult)
                continue;
            applyTo(*record, result, _docAutoDetect);
            record->hasSourceTypeResult = true;
            // The notice is used up here; a flag left set would mark the next added page as
            // already served.
            _pendingSourceResult = false;
            return;
        }
    }
    // No queued page took the notice, so it waits in _result for the next addImageProperty. A
    // second notice before then replaces it.
    _pendingSourceResult = true;
}

void CZQPV_ICADeviceCommon::addImageProperty(const CZQPV_ICAIMAGEPROPERTYPtr& record)
{
    if (!record)
        return;
    Lock lock(m_mutex);
    // Without a pending notice the page still gets the last known values, but hasSourceTypeResult
    // stays false, so a later notice can overwrite them.
    applyTo(*record, _result, _docAutoDetect);
    record->hasSourceTypeResult = _pendingSourceResult;
    _pendingSourceResult = false;
    if (!_imageProperties)
        _imageProperties.emplace();
    _imageProperties->push_back(record);
}

CZQPV_ICAIMAGEPROPERTYPtr CZQPV_ICADeviceCommon::firstImageProperty() const
{
    Lock lock(m_mutex);
    if (!_imageProperties || _imageProperties->empty())
        return nullptr;
    return _imageProperties->front();
}

// Looks and removes under one lock, so two callers cannot take the same record. Taking the last
// one leaves an empty queue, not an absent one.
CZQPV_ICAIMAGEPROPERTYPtr CZQPV_ICADeviceCommon::takeFirstImageProperty()
{
    Lock lock(m_mutex);
    if (!_imageProperties || _imageProperties->empty())
        return nullptr;
    auto first = _imageProperties->front();
    _imageProperties->pop_front();
    return first;
}

bool CZQPV_ICADeviceCommon::hasImageProperties() const
{
    Lock lock(m_mutex);
    return _imageProperties && !_imageProperties->empty();
}

// Copies each record, so changes to the result do not reach the queue, unlike the shared record
// that firstImageProperty returns.
std::optional<std::vector<CZQPV_ICAIMAGEPROPERTYPtr>> CZQPV_ICADeviceCommon::imageProperties() const
{
    Lock lock(m_mutex);
    if (!_imageProperties)
        return std::nullopt;
    std::vector<CZQPV_ICAIMAGEPROPERTYPtr> copy;
    for (const auto& r : *_imageProperties)
        copy.push_back(std::make_shared<CZQPV_ICAIMAGEPROPERTY>(*r));
    return copy;
}

// ---- status snapshots ----

namespace {
// Shared by all status objects, because GetStatus builds a new one for each call and the last
// message has to outlive it.
std::atomic<int32_t> g_scanStatusMsg{0};
}

void CZQPV_ICAStatus::setDetailStatus(uint32_t v)
{
    _detailStatus = v;
    switch (v) {
    case 0: scanStatus = 0; break;
    case 5: scanStatus = 2; break;
    case 6: scanStatus = 8; break;
    case 9: scanStatus = 0; break;
    // Other values leave scanStatus as it was.
    default: break;
    }
}

void CZQPV_ICAStatus::SetScanStatus(uint32_t detail, const CZQPV_ICAScanParam* scanParam, uint32_t prog,
                                    uint32_t scanPageCounter)
{
    progress = prog;
    int32_t msg = 0;
    const bool uion = scanParam && scanParam->isUION();
    if (!uion) {
        switch (detail) {
        case 0: msg = 0; break;
        case 1: msg = 1; break;
        case 3: case 4: case 5: msg = 2; break;
        case 6: case 7: msg = 8; break;
        case 8: msg = 12; break;
        case 9: case 10: msg = 11; break;
        // Repeats the last message: after detail 5 gave 2, a following detail 2 gives 2 again.
        default: msg = g_scanStatusMsg.load(); break;   // 2 and anything above 10
        }
    } else {
        msg = detail == 1 ? 1 : 0;
    }
    // A counted page overrides the warm-up message: detail 5 with one page gives 8, not 2.
    if (msg == 2 && scanPageCounter != 0)
        msg = 8;
    if (msg == 8) {
        const bool mpdf = scanParam && CZQPV_ICAUtility::isPushMultiPagePDF(scanParam->scanParam());
        scanStatusProgressInfo = 2;
        scanStatusCancelButton = mpdf ? 0 : 1;
    } else {
        scanStatusProgressInfo = 0;
        scanStatusCancelButton = 0;
    }
    const bool pageDisplay = scanParam && scanParam->isPageDisplay();
    // A count still at 0 is shown as page 1 while the message is 8.
    scanPage = (pageDisplay && msg == 8) ? (scanPageCounter == 0 ? 1 : scanPageCounter) : 0;
    scanStatusMsg = msg;
    // Stored after the change from 2 to 8, so a repeated message is the one last reported.
    g_scanStatusMsg = msg;
}

int32_t CZQPV_ICAStatus::lastScanStatusMsg() { return g_scanStatusMsg.load(); }
void CZQPV_ICAStatus::resetLastScanStatusMsgForTesting() { g_scanStatusMsg = 0; }

void CZQPV_ICADeviceCommon::removeImagePropertiesWithoutFile()
{
    Lock lock(m_mutex);
    if (!_imageProperties)
        return;
    auto& q = *_imageProperties;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [](const CZQPV_ICAIMAGEPROPERTYPtr& r) {
                               // Records with an empty imageURL stay, as no file can be looked
                               // for; the remaining pages keep their order.
                               return r && !r->imageURL.isEmpty() && !QFileInfo::exists(r->imageURL);
                           }),
            q.end());
}
