// What the application hands in around a scan: the panel's push event before the first
// update, and what was scanned once a scan is over.
#include "UC_UIController.h"

#include <Brask/Brask.h>

namespace rbn {

void UC_UIController::SetPushScan(const uint8_t* data, uint32_t length)
{
    if (!data)
        throw kInvalidArgument;
    scan_->SavePushEvent(data, length);
    currentDevice_ = ::UIID::DeviceName;
}

void UC_UIController::SetScanningParam(const UTLP_ScannedParam* scanned)
{
    if (!scanned)
        throw kInvalidArgument;
    if (qlt_) {
        qlt_->SetScannedPage(scanned->scannedPages);
        qlt_->SetImageType(scanned->imageType);
        qlt_->SetOpenAppName(saveRecordApplication());
        const ISM_SCAN_PARAM* request = scan_->GetSMScanParamRef();
        if (request && request->GetShowSaveDialog() != CM_ON)
            qlt_->CountUpScanData(request, nullptr);
    }
    scan_->SetAutoFilmDetect(scanned->filmAutoDetect);
}

}  // namespace rbn
