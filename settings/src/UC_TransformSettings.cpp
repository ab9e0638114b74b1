// The transform settings for saving and converting the scanned pages (ISM_XFORM_INFO).
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include "UC_Utility.h"

namespace rbn {

namespace {

// The format that the transform writes: the save dialog's when the scan's pages are
// saved through it, and when the save dialog follows the scan; for a stitch piece TIFF,
// or the scan page's format when the piece is saved at once (its multi-page PDF stays
// TIFF for the stitch merge); otherwise the scan page's. A large-size scan's TIFF is the
// large TIFF.
int32_t outputFormat(const UC_Scan& scan, uint32_t mode, int32_t scanPage, const UC_Control* sc,
                     const UC_Control* dialog)
{
    const int32_t saveDialog = sc ? sc->GetCtrlValue(CTRL_SAVE_DIALOG) : 0;
    auto formatOf = [&](const UC_Control* set) {
        return set ? scan.ExchangeSMCodeOutFormat(set->GetCtrlValue(CTRL_FORMAT)) : CM_FORMAT_TIFF;
    };
    int32_t output;
    if (mode == XFORM_SAVE_DIALOG) {
        output = formatOf(dialog);
    } else if (scanPage == CM_FUNCTION_STITCH) {
        output = CM_FORMAT_TIFF;
        if (saveDialog != CM_ON && sc) {
            output = formatOf(sc);
            if (output == CM_FORMAT_PDF_MULTI && mode == XFORM_STITCH_MERGE)
                output = CM_FORMAT_TIFF;
        }
    } else if (saveDialog != -1 && saveDialog != CM_OFF) {
        output = formatOf(dialog);
    } else {
        output = formatOf(sc);
    }
    return LargeWhenHuge(output, scan.GetHugeImage());
}

}  // namespace

void UC_UIController::GetXFormInfo(ISM_XFORM_INFO* info, uint32_t mode)
{
    if (!info)
        throw kInvalidArgument;
    const int32_t scanPage = routedGetValue(::UIID::ScanPage, 0);
    if (mode == XFORM_SAVE_DIALOG) {
        const int32_t before = currentPage_;
        SetPageID(CM_PAGE_SAVE_DIALOG);
        MergeSaveDlgInfo(0);
        SetPageID(before);
    }

    const UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS);
    const UC_Control* sc = controlsOf(scanPage);
    const UC_Control* dialog = controlsOf(CM_PAGE_SAVE_DIALOG);
    uint16_t number = 7;
    if (GetUITorvexNum(&number) != kOK)
        throw kUnknownUITable;
    const UC_Control* formatSet = number < UI_TABLE_FORMATS_PER_PAGE ? controlsOf(CM_PAGE_FORMAT)
                                  : mode != XFORM_SAVE_DIALOG        ? sc
                                                                     : dialog;

    // The names written into the files.
    if (settings) {
        if (const QString* name = selectedDeviceName(nullptr))
            check(info->SetDeviceName(name));
    }
    const QString software = QString::fromLatin1(PVUC_SOFTWARE_NAME);
    const QString creator;
    const QString producer = lld_->GetProducer();
    check(info->SetSoftwareName(&software));
    check(info->SetCreator(&creator));
    check(info->SetProducer(&producer));

    // From the device's pages (TIFF, large TIFF for a large-size scan) to the output.
    const int32_t input = scan_->GetHugeImage() ? CM_FORMAT_LARGE_TIFF : CM_FORMAT_TIFF;
    check(info->SetXformType(static_cast<uint32_t>(input),
                             static_cast<uint32_t>(outputFormat(*scan_, mode, scanPage, sc, dialog))));

    // The save dialog's corrections; no direction correction where the scan page hides
    // it, nor when the pages are saved through the dialog.
    int32_t direction = 0;
    if (dialog) {
        check(info->SetAdjustSkew(low16(GetCheckBoxParam(dialog, CTRL_ADJUST_SKEW))));
        direction = GetCheckBoxParam(dialog, CTRL_ADJUST_DIRECTION);
    }
    if (sc && sc->GetCtrlVisible(CTRL_ADJUST_DIRECTION) != CM_SHOWN)
        direction = CM_OFF;
    check(info->SetAdjustDocumentDirection(low16(mode == XFORM_SAVE_DIALOG ? CM_OFF : direction)));

    if (sc)
        check(info->SetResizeImage(static_cast<int16_t>(resizeCode(sc, scanPage))));
    if (settings)
        check(info->SetOCRLanguage(static_cast<uint32_t>(ocrLanguageCode())));

    if (formatSet) {
        check(info->SetImageCompression(static_cast<int16_t>(jpegQualityCode(formatSet))));
        if (sc)
            check(info->SetPDFCompression(static_cast<int16_t>(pdfCompressionCode(formatSet, sc))));
        check(info->SetSearchablePDF(static_cast<int16_t>(searchablePDFCode(formatSet))));
    }
    if (sc) {
        const int32_t f = scan_->ExchangeSMCodeOutFormat(sc->GetCtrlValue(CTRL_FORMAT));
        check(info->SetImageRotationByPDFTag(CMIsPDFFormat(f) ? CM_ON : CM_OFF));
    }
    check(info->SetMinPDFPrintWidth(static_cast<uint32_t>(lld_->GetMinPDFWidth())));
    check(info->SetMinPDFPrintLength(static_cast<uint32_t>(lld_->GetMinPDFLength())));
    check(info->SetMaxPDFPrintWidth(static_cast<uint32_t>(lld_->GetMaxPDFWidth())));
    check(info->SetMaxPDFPrintLength(static_cast<uint32_t>(lld_->GetMaxPDFLength())));

    if (mode == XFORM_SAVE_DIALOG && qlt_)
        qlt_->CountUpScanData(scan_->GetSMScanParamRef(), info);
}

}  // namespace rbn
