// Whether another page follows a scanned page: the next page of a multi-page PDF or
// the back pass of a manual two-sided scan.
#include "UC_UIController.h"

namespace rbn {

// Tells the caller, through out->nextMode, whether to ask for another page after a scan. A further
// page of a multi-page PDF is considered first, then the back pass of a manual two-sided scan,
// whose mode comes from the feeder page's radio buttons. A null out throws.
void UC_UIController::GetRequireNextParam(UTLP_RequireNextParam* out, uint32_t situation)
{
    if (!out)
        throw kInvalidArgument;
    // Filled in before any return, so an early exit still reports NEXT_NONE.
    out->size = sizeof(UTLP_RequireNextParam);
    out->nextMode = NEXT_NONE;
    const int32_t scanPage = routedGetValue(::UIID::ScanPage, 0);
    UC_Control* sc = controlsOf(scanPage);
    // Happens even for SITUATION_STOP; a missing page keeps the previous set.
    if (sc)
        currentControls_ = sc;
    if (situation == SITUATION_STOP || !sc)
        return;

    const bool manualDuplex = sc->GetCtrlValue(CTRL_DOCUMENT_TYPE) == CM_SCAN_TYPE_ADF_MANUAL_DUPLEX;
    // With manual duplex the PDF question waits for the back pass: the front pass skips this block
    // and asks for the back, and only SITUATION_BACK_PASS can give NEXT_PDF_PAGE.
    if (sc->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_PDF_MULTI && situation != SITUATION_STITCH_PIECE &&
        !(situation != SITUATION_BACK_PASS && manualDuplex)) {
        const bool another = scan_->GetPushScanning()
                                 ? scan_->GetPushScanPageID(lld_->GetDeviceType()) == CM_PUSH_SCANNER_MAIL
                                 : scanPage != CM_FUNCTION_DRIVER_DIALOG;
        if (another) {
            out->nextMode = NEXT_PDF_PAGE;
            return;
        }
    }
    if (!manualDuplex || situation == SITUATION_BACK_PASS)
        return;
    const UC_Control* feeder = controlsOf(CM_PAGE_FEEDER);
    if (!feeder) {
        out->nextMode = NEXT_BACK_UPRIGHT_BINDING_1;
        return;
    }
    // If no orientation and binding pair is on, the chain below throws.
    auto on = [&](int32_t id) { return feeder->GetCtrlValue(id) == CM_RADIO_ON; };
    if (on(CM_FEEDER_UPRIGHT) && on(CM_BINDING_1))
        out->nextMode = NEXT_BACK_UPRIGHT_BINDING_1;
    else if (on(CM_FEEDER_UPRIGHT) && on(CM_BINDING_2))
        out->nextMode = NEXT_BACK_UPRIGHT_BINDING_2;
    else if (on(CM_FEEDER_TURNED) && on(CM_BINDING_1))
        out->nextMode = NEXT_BACK_TURNED_BINDING_1;
    else if (on(CM_FEEDER_TURNED) && on(CM_BINDING_2))
        out->nextMode = NEXT_BACK_TURNED_BINDING_2;
    else
        throw kNoDuplexCombination;
}

}  // namespace rbn
