// The transform settings for saving and converting the scanned pages (ISM_XFORM_INFO).
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include "UC_Utility.h"

namespace rbn {

void UC_UIController::GetXFormInfo(ISM_XFORM_INFO* info, uint32_t mode) {
  if (!info) throw kInvalidArgument;
  const int32_t scanPage = routedGetValue(UIID_SCAN_PAGE, 0);
  if (mode == 0) {
    const int32_t before = currentPage_;
    SetPageID(CM_PAGE_SAVE_DIALOG);
    MergeSaveDlgInfo(0);
    SetPageID(before);
  }

  const UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS);
  const UC_Control* sc = controlsOf(scanPage);
  const UC_Control* dialog = controlsOf(CM_PAGE_SAVE_DIALOG);
  uint16_t number = 7;
  if (GetUITorvexNum(&number) != kOK) throw kUnknownUITable;
  const UC_Control* formatSet = number < 5 ? controlsOf(CM_PAGE_FORMAT) : (mode != 0 ? sc : dialog);

  if (settings) {
    if (const QString* name = selectedDeviceName(nullptr)) check(info->SetDeviceName(name));
  }
  const QString software = QString::fromLatin1(PVUC_SOFTWARE_NAME);
  const QString creator;
  const QString producer = lld_->GetProducer();
  check(info->SetSoftwareName(&software));
  check(info->SetCreator(&creator));
  check(info->SetProducer(&producer));

  const bool huge = scan_->GetHugeImage();
  const int32_t input = huge ? CM_FORMAT_LARGE_TIFF : CM_FORMAT_TIFF;
  const int32_t saveDialog = sc ? sc->GetCtrlValue(CTRL_SAVE_DIALOG) : 0;
  auto formatOf = [&](const UC_Control* set) {
    return set ? scan_->ExchangeSMCodeOutFormat(set->GetCtrlValue(CTRL_FORMAT)) : CM_FORMAT_TIFF;
  };
  int32_t output;
  if (mode == 0) {
    output = formatOf(dialog);
  } else if (scanPage == CM_FUNCTION_STITCH) {
    output = CM_FORMAT_TIFF;
    if (saveDialog != CM_ON && sc) {
      output = formatOf(sc);
      if (output == CM_FORMAT_PDF_MULTI && mode == 1) output = CM_FORMAT_TIFF;
    }
  } else if (saveDialog != -1 && saveDialog != CM_OFF) {
    output = formatOf(dialog);
  } else {
    output = formatOf(sc);
  }
  if (output == CM_FORMAT_TIFF && huge) output = CM_FORMAT_LARGE_TIFF;
  check(info->SetXformType(static_cast<uint32_t>(input), static_cast<uint32_t>(output)));

  int32_t direction = 0;
  if (dialog) {
    check(info->SetAdjustSkew(low16(GetCheckBoxParam(dialog, CTRL_ADJUST_SKEW))));
    direction = GetCheckBoxParam(dialog, CTRL_ADJUST_DIRECTION);
  }
  if (sc && sc->GetCtrlVisible(CTRL_ADJUST_DIRECTION) != CM_SHOWN) direction = CM_OFF;
  check(info->SetAdjustDocumentDirection(low16(mode == 0 ? CM_OFF : direction)));

  if (sc) check(info->SetResizeImage(static_cast<int16_t>(resizeCode(sc, scanPage))));
  if (settings) check(info->SetOCRLanguage(static_cast<uint32_t>(ocrLanguageCode())));

  if (formatSet) {
    const int32_t q = formatSet->GetCtrlValue(CTRL_JPEG_QUALITY);
    check(info->SetImageCompression(static_cast<int16_t>(
        formatSet->GetCtrlVisible(CTRL_JPEG_QUALITY) != CM_HIDDEN && q != -1 ? q : CM_JPEG_QUALITY_STANDARD)));
    if (sc) {
      int32_t compression = CM_PDF_STANDARD;
      if (sc->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_ON_DEVICE) {
        if (scan_->GetHCPDF()) compression = CM_PDF_HIGH_COMPRESSION;
      } else {
        const int32_t c = formatSet->GetCtrlValue(CTRL_PDF_COMPRESSION);
        if (sc->GetCtrlValue(CTRL_COLOR) != CM_BLACK_AND_WHITE && formatSet->GetCtrlVisible(CTRL_PDF_COMPRESSION) != CM_HIDDEN &&
            c != -1)
          compression = c;
      }
      check(info->SetPDFCompression(static_cast<int16_t>(compression)));
    }
    const int32_t s = formatSet->GetCtrlValue(CTRL_SEARCHABLE_PDF);
    check(info->SetSearchablePDF(
        static_cast<int16_t>(formatSet->GetCtrlEnable(CTRL_SEARCHABLE_PDF) == CM_ENABLED && s != -1 ? s : CM_OFF)));
  }
  if (sc) {
    const int32_t f = formatOf(sc);
    check(info->SetImageRotationByPDFTag(CMIsPDFFormat(f) ? CM_ON : CM_OFF));
  }
  check(info->SetMinPDFPrintWidth(static_cast<uint32_t>(lld_->GetMinPDFWidth())));
  check(info->SetMinPDFPrintLength(static_cast<uint32_t>(lld_->GetMinPDFLength())));
  check(info->SetMaxPDFPrintWidth(static_cast<uint32_t>(lld_->GetMaxPDFWidth())));
  check(info->SetMaxPDFPrintLength(static_cast<uint32_t>(lld_->GetMaxPDFLength())));

  if (mode == 0 && qlt_) qlt_->CountUpScanData(scan_->GetSMScanParamRef(), info);
}

}  // namespace rbn
