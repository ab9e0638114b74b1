// The scan operations of the device layer and their workers.
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Guard.h>

#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

namespace {

using Records = std::optional<std::vector<CZQPV_ICAIMAGEPROPERTYPtr>>;

}  // namespace

// Runs scan, property, event and status requests by passing a worker to pvica_guard::run together
// with an error slot. The workers hand the request to the shared CZQPV_ICABrowse instance, which
// also holds the list of page files and the image records. Both scan operations empty the file
// list before the sequence starts and afterwards settle which files may stay. The order matters:
// files go first, then the records that named them, and only then is the result decided.
bool CZQPV_ICAScanner::PVICA_RequestScan(const CZQPV_ICADevicePtr& device, const ISM_SCAN_PARAM* scanParam,
                                         const QSizeF* scanSize, const QString& savePath, PVICA_ErrorPtr* error)
{
    CZQPV_ICABrowse& browse = CZQPV_ICABrowse::sharedInstance();
    browse.fileURLs().removeAllFiles();
    // Decides whether pages already saved can turn a failed request into a success. A null request
    // can qualify only through isPushMultiPagePDF.
    const bool keepSaved = CZQPV_ICAUtility::isPushMultiPagePDF(scanParam) ||
                           (scanParam && scanParam->GetUIMode() != CM_OFF);
    PVICA_ErrorPtr e;
    const Records records = pvica_guard::run(&e, Records(), [&](PVICA_ErrorPtr* out) {
        return CZQPV_ICAScannerMain::RequestScanMain(device, scanParam, scanSize, savePath, false, out);
    });
    bool result = !e;
    // This runs after a success as well as after an error, so a page not marked as saved does not
    // outlive the call.
    browse.fileURLs().removeNotSaveFiles();
    // A page whose file was just removed is not handed over: its record would name no file.
    browse.deviceCommon().removeImagePropertiesWithoutFile();
    // With keepSaved, one saved file or one remaining record is enough for true even though the
    // scan reported an error. The error is still handed out below, so a caller can receive true
    // together with an error.
    if (keepSaved && (browse.fileURLs().hasSaveFile() || (records && !records->empty())))
        result = true;
    if (error)
        *error = e;
    return result;
}

// Asks for all pages in one sequence, by passing true for isAllPage. An error here deletes the
// saved files too, whereas PVICA_RequestScan keeps them.
Records CZQPV_ICAScanner::PVICA_RequestScanUntilDone(const CZQPV_ICADevicePtr& device, const ISM_SCAN_PARAM* scanParam,
                                                     const QSizeF* scanSize, const QString& savePath,
                                                     PVICA_ErrorPtr* error)
{
    CZQPV_ICABrowse& browse = CZQPV_ICABrowse::sharedInstance();
    browse.fileURLs().removeAllFiles();
    PVICA_ErrorPtr e;
    Records records = pvica_guard::run(&e, Records(), [&](PVICA_ErrorPtr* out) {
        return CZQPV_ICAScannerMain::RequestScanMain(device, scanParam, scanSize, savePath, true, out);
    });
    if (e)
        browse.fileURLs().removeAllFiles();
    if (error)
        *error = e;
    return records;
}

CZQPV_ICAIMAGEPROPERTYPtr CZQPV_ICAScanner::PVICA_GetImageProperty(const CZQPV_ICADevicePtr& device,
                                                                   const ISM_SCAN_PARAM* scanParam,
                                                                   PVICA_ErrorPtr* error)
{
    return pvica_guard::run(error, CZQPV_ICAIMAGEPROPERTYPtr(), [&](PVICA_ErrorPtr* out) {
        return CZQPV_ICAScannerMain::GetImageProperty(device, scanParam, out);
    });
}

bool CZQPV_ICAScanner::PVICA_SetEvent(const CZQPV_ICADevicePtr& device, PVICA_SETEVENT_TYPE eventType,
                                      PVICA_ErrorPtr* error)
{
    return pvica_guard::run(error, true, [&](PVICA_ErrorPtr* out) {
        return CZQPV_ICAScannerMain::SetEventMain(device, eventType, out);
    });
}

CZQPV_ICAStatusPtr CZQPV_ICAScanner::PVICA_GetStatus(const CZQPV_ICADevicePtr& device, PVICA_ErrorPtr* error)
{
    return pvica_guard::run(error, CZQPV_ICAStatusPtr(), [&](PVICA_ErrorPtr* out) {
        return CZQPV_ICAScannerMain::GetStatusMain(device, out);
    });
}

// ---- workers ----

Records CZQPV_ICAScannerMain::RequestScanMain(const CZQPV_ICADevicePtr& device, const ISM_SCAN_PARAM* scanParam,
                                              const QSizeF* scanSize, const QString& savePath, bool isAllPage,
                                              PVICA_ErrorPtr* error)
{
    if (!device) {   // reported, so that a request without a device never reads as success
        *error = CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::MissingArgument);
        return std::nullopt;
    }
    CZQPV_ICABrowse& browse = CZQPV_ICABrowse::sharedInstance();
    // The error goes out through the slot alone, and the records gathered so far are returned in
    // both cases. PVICA_RequestScan counts on this when it looks for pages after a failed scan.
    if (PVICA_ErrorPtr e = browse.RequestScanSequence(device.get(), scanParam, scanSize, savePath, isAllPage))
        *error = e;
    return browse.arrayImageProperties();
}

CZQPV_ICAIMAGEPROPERTYPtr CZQPV_ICAScannerMain::GetImageProperty(const CZQPV_ICADevicePtr& device,
                                                                 const ISM_SCAN_PARAM* scanParam, PVICA_ErrorPtr* error)
{
    auto record = CZQPV_ICABrowse::sharedInstance().extractImageProperty(device.get(), scanParam, error);
    // A record in hand outweighs an error noted while it was extracted, so the slot is cleared and
    // the caller sees a plain success.
    if (record)
        error->reset();
    return record;
}

bool CZQPV_ICAScannerMain::SetEventMain(const CZQPV_ICADevicePtr& device, PVICA_SETEVENT_TYPE eventType,
                                        PVICA_ErrorPtr* error)
{
    CZQPV_ICABrowse::sharedInstance().SetEvent(device.get(), eventType);
    return !*error;
}

CZQPV_ICAStatusPtr CZQPV_ICAScannerMain::GetStatusMain(const CZQPV_ICADevicePtr&, PVICA_ErrorPtr*)
{
    // The status is that of the shared browser, whichever device is passed.
    return CZQPV_ICABrowse::sharedInstance().GetStatus();
}
