// The request builder: the scan request built from the scan page's settings for the
// scan engine and the device layer, once per scanned page.
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include "UC_Utility.h"

namespace rbn {

namespace {

constexpr uint32_t kMaxImageSide = 10208;
constexpr uint32_t kMaxImageLength = 14032;

// UTF-8 of `text` cut to at most `max` bytes without splitting a character.
QByteArray utf8Bounded(const QString& text, int max) {
  QByteArray bytes = text.toUtf8();
  if (bytes.size() <= max) return bytes;
  int cut = max;
  while (cut > 0 && (static_cast<uint8_t>(bytes[cut]) & 0xC0) == 0x80) --cut;
  bytes.truncate(cut);
  return bytes;
}

bool hasValue(const UC_Control* set, int32_t ctrl) { return set && set->GetCtrlValue(ctrl) != -1; }

}  // namespace

void UC_UIController::GetScanningParam(ISM_SCAN_PARAM* p) {
  if (!p) throw kInvalidArgument;
  if (qlt_) qlt_->InitParameter();
  scan_->InitParameter();

  const int32_t scanPage = routedGetValue(UIID_SCAN_PAGE, 0);
  if (UC_UIIDInfo* common = storeOf(CM_PAGE_COMMON)) {
    if (scanPage != CM_PUSH_SCANNER_NO_SCAN && !common->IsValue(UIID_PAGE_LIST, scanPage)) throw kScanPageNotListed;
  }

  UC_Control* sc = controlsOf(scanPage);
  if (sc) currentControls_ = sc;
  scanControls_ = sc;
  currentStore_ = &model_.storeOf(scanPage);
  const UC_Control* feeder = controlsOf(CM_PAGE_FEEDER);
  const UC_Control* duplexOutput = controlsOf(CM_PAGE_DUPLEX_OUTPUT);

  uint16_t number = 7;
  if (GetUITorvexNum(&number) != kOK) throw kUnknownUITable;
  const UC_Control* formatSet = number >= 5 ? sc : controlsOf(CM_PAGE_FORMAT);
  if (number >= 5) {
    check(p->SetOutFormatAutoDoc(
        static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(GetAutoDocPhotoFormat_14A(CM_FORMAT_PDF_MULTI)))));
    check(p->SetOutFormatAutoPic(
        static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(GetAutoDocPhotoFormat_14A(CM_FORMAT_JPEG_EXIF)))));
  } else {
    const UC_Control* page3326 = controlsOf(CM_PAGE_FORMAT);
    int32_t d = GetAutoDocPhotoFormat(page3326, CTRL_AUTO_DOCUMENT_FORMAT);
    if (d != -1) {
      if (d == CM_FORMAT_PDF_PAGE) d = CM_FORMAT_PDF_MULTI;
      check(p->SetOutFormatAutoDoc(static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(d))));
    }
    const int32_t ph = GetAutoDocPhotoFormat(page3326, CTRL_AUTO_PHOTO_FORMAT);
    if (ph != -1)
      check(p->SetOutFormatAutoPic(static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(ph))));
  }

  int32_t fmt = 0, scanType = 0, colour = 0, saveDialog = 0;
  if (sc) {
    fmt = scan_->ExchangeSMCodeOutFormat(sc->GetCtrlValue(CTRL_FORMAT));
    scanType = scan_->ExchangeSMCodeScanType(sc->GetCtrlValue(CTRL_DOCUMENT_TYPE), scanPage);
    colour = scan_->ExchangeSMCodeColorMode(sc->GetCtrlValue(CTRL_COLOR));
    saveDialog = GetCheckBoxParam(sc, CTRL_SAVE_DIALOG);
  }
  const bool push = scan_->GetPushScanning();

  check(p->SetInterface(low16(lld_->GetInterface())));
  check(p->SetDeviceType(low16(lld_->GetDeviceType())));
  int32_t deviceIndex = -1;
  const QString* deviceName = selectedDeviceName(&deviceIndex);
  if (deviceName) {
    check(p->SetProductName(utf8Bounded(*deviceName, SM_SCAN_PARAM_NAME_SIZE - 1).constData()));
    if (deviceIndex < routedGetStringNum(UIID_BONJOUR_NAMES)) {
      if (const QString* bonjour = routedGetString(UIID_BONJOUR_NAMES, static_cast<uint32_t>(deviceIndex)))
        check(p->SetBonjourName(utf8Bounded(*bonjour, SM_SCAN_PARAM_NAME_SIZE - 1).constData()));
    }
  }
  if (sc) check(p->SetResizeImage(low16(resizeCode(sc, scanPage))));
  check(p->SetOCRLanguage(low16(ocrLanguageCode())));
  if (scanType != -1) check(p->SetScanType(static_cast<uint32_t>(scanType)));
  if (colour != -1) check(p->SetColorMode(low16(colour)));
  if (hasValue(sc, CTRL_RESOLUTION))
    check(p->SetResolution(low16(scan_->ExchangeSMCodeResolution(sc->GetCtrlValue(CTRL_RESOLUTION)))));
  // -1 is "no custom size given"; the request keeps its reset value then.
  const int32_t width = routedGetValue(UIID_CUSTOM_WIDTH, 0);
  const int32_t height = routedGetValue(UIID_CUSTOM_HEIGHT, 0);
  if (width != -1) check(p->SetCustomWidth(static_cast<uint32_t>(width)));
  if (height != -1) check(p->SetCustomHeight(static_cast<uint32_t>(height)));

  if (sc) {
    auto eitherOn = [&](int32_t a, int32_t b) {
      return sc->GetCtrlValue(a) == CM_ON || sc->GetCtrlValue(b) == CM_ON ? CM_ON : CM_OFF;
    };
    check(p->SetDeviceCompression(low16(GetCheckBoxParam(sc, CTRL_DEVICE_COMPRESSION))));
    check(p->SetAutoImageProcess(low16(eitherOn(CTRL_AUTO_FIX, CTRL_AUTO_FIX_2))));
    check(p->SetUSM(low16(scan_->ExchangeSMCodeUsm(GetCheckBoxParam(sc, CTRL_UNSHARP_MASK),
                                                   lld_->GetPushSupportUnsharp()))));
    check(p->SetDescreen(low16(scan_->ExchangeSMCodeDescreen(GetCheckBoxParam(sc, CTRL_DESCREEN),
                                                             lld_->GetPushSupportDescreen()))));
    check(p->SetReduceShowThrough(low16(scan_->ExchangeSMCodeShowThrough(
        GetCheckBoxParam(sc, CTRL_SHOW_THROUGH), lld_->GetPushSupportShowThrough()))));
    check(p->SetCuBS(low16(eitherOn(CTRL_CUBS, CTRL_CUBS_2))));
    check(p->SetAdjustSkew(low16(GetCheckBoxParam(sc, CTRL_ADJUST_SKEW))));
    check(p->SetAdjustDirection(low16(GetCheckBoxParam(sc, CTRL_ADJUST_DIRECTION))));
    check(p->SetADFDuplexForAutoScan(low16(scan_->ExchangeSMCodeScanSide(
        GetCheckBoxParam(sc, CTRL_DUPLEX_AUTO_SCAN), lld_->GetPushSupportDuplexScan()))));
    const bool withFeeder = sc->GetCtrlIDExist(CM_PAGE_FEEDER) && feeder;
    const int32_t direction = withFeeder ? GetRadioButtonParam(feeder, {CM_FEEDER_UPRIGHT, CM_FEEDER_TURNED}) : CM_FEEDER_UPRIGHT;
    check(p->SetADFOrientation(
        low16(scan_->ExchangeSMCodeDocDirect(direction, lld_->GetPushSupportDocDirect()))));
    const int32_t binding = withFeeder ? GetRadioButtonParam(feeder, {CM_BINDING_1, CM_BINDING_2}) : CM_BINDING_1;
    check(p->SetADFRotateRearImage(
        low16(scan_->ExchangeSMCodeDuplexBind(binding, lld_->GetPushSupportDuplexBind()))));
    const int32_t output = sc->GetCtrlIDExist(CM_PAGE_DUPLEX_OUTPUT) && duplexOutput
                               ? GetRadioButtonParam(duplexOutput, {CM_DUPLEX_OUTPUT_1, CM_DUPLEX_OUTPUT_2})
                               : CM_DUPLEX_OUTPUT_1;
    check(p->SetADFRejection(
        low16(scan_->ExchangeSMCodeDuplexOutPut(output, lld_->GetPushSupportDuplexOutput()))));
  }
  check(p->SetADFAsynchronousRead(CM_ON));

  if (sc) {
    const int32_t start = sc->GetCtrlUiidDefStart(CTRL_FILE_NAME);
    const int32_t v = sc->GetCtrlValue(CTRL_FILE_NAME);
    if (start != -1 && start != static_cast<int32_t>(CM_NO_ITEM) && v != -1) {
      const uint32_t key = UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(start));
      if (v < start) throw kIndexBeyondEnd;
      if (const QString* prefix = routedGetString(key, static_cast<uint32_t>(v - start)))
        check(p->SetOutFileName(prefix));
    }
  }

  scan_->SetHugeImage(sc && sc->GetCtrlValue(CTRL_LARGE_SIZE_SCAN) == CM_ON);
  const bool huge = scan_->GetHugeImage();
  check(p->SetLargeSizeScan(low16(GetCheckBoxParam(sc, CTRL_LARGE_SIZE_SCAN))));

  int32_t out = fmt;
  if (CMIsPDFFormat(fmt) && saveDialog != CM_ON && scanPage == CM_FUNCTION_DRIVER_DIALOG) {
    out = CM_FORMAT_TIFF;
    scan_->SetLXHPDF(true);
  }
  if (fmt == CM_FORMAT_PDF_MULTI) {
    out = CM_FORMAT_TIFF;
    scan_->SetPVAskNextPage(true);
  }
  if (saveDialog == CM_ON || scanPage == CM_FUNCTION_STITCH || out == -1) out = CM_FORMAT_TIFF;
  if (out == CM_FORMAT_TIFF && huge) out = CM_FORMAT_LARGE_TIFF;
  int32_t original = saveDialog != CM_ON ? fmt : CM_FORMAT_TIFF;
  if (original == CM_FORMAT_TIFF && huge) original = CM_FORMAT_LARGE_TIFF;
  check(p->SetOutFormat(static_cast<uint32_t>(out)));
  check(p->SetOriginalFormat(static_cast<uint32_t>(original)));

  check(p->SetShowSaveDialog(low16(saveDialog)));
  check(p->SetIndex(0));
  check(p->SetUIMode(scanPage == CM_FUNCTION_DRIVER_DIALOG ? CM_ON : CM_OFF));
  check(p->SetPullPushScan(push ? CM_PUSH : CM_PULL));
  check(p->SetPullPushButtonType(low16(scanPage)));
  if (sc) {
    const bool ask = sc->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_PDF_MULTI && scanPage != CM_FUNCTION_STITCH &&
                     scanType != CM_SCAN_TYPE_ADF_MANUAL_DUPLEX && !push;
    check(p->SetAskNextPage(ask ? CM_ON : CM_OFF));
  }
  check(p->SetThreshold(183));
  if (hasValue(sc, CTRL_SCALING)) scan_->SetCopyScaling(sc->GetCtrlValue(CTRL_SCALING), routedGetValue(UIID_CUSTOM_SCALING, 0));
  if (hasValue(sc, CTRL_BRIGHTNESS))
    check(p->SetBrightness(static_cast<int16_t>(UC_Scan::ExchangeSMCodeBrightness(sc->GetCtrlValue(CTRL_BRIGHTNESS)))));
  check(p->SetShowThumbnailWizard(CM_OFF));
  check(p->SetPDFRotationByTag(CMIsPDFFormat(fmt) ? CM_ON : CM_OFF));
  const QString software = QString::fromLatin1(PVUC_SOFTWARE_NAME);
  check(p->SetSoftwareName(&software));
  if (deviceName) check(p->SetDeviceName(deviceName));
  const QString producer = lld_->GetProducer();
  check(p->SetProducer(&producer));
  check(p->SetMinPDFPrintWidth(static_cast<uint32_t>(lld_->GetMinPDFWidth())));
  check(p->SetMinPDFPrintLength(static_cast<uint32_t>(lld_->GetMinPDFLength())));
  check(p->SetMaxPDFPrintWidth(static_cast<uint32_t>(lld_->GetMaxPDFWidth())));
  check(p->SetMaxPDFPrintLength(static_cast<uint32_t>(lld_->GetMaxPDFLength())));

  if (formatSet) {
    const int32_t q = formatSet->GetCtrlValue(CTRL_JPEG_QUALITY);
    check(p->SetCompressionQuality(
        low16(formatSet->GetCtrlVisible(CTRL_JPEG_QUALITY) != CM_HIDDEN && q != -1 ? q : CM_JPEG_QUALITY_STANDARD)));
    const int32_t s = formatSet->GetCtrlValue(CTRL_SEARCHABLE_PDF);
    check(p->SetSearchablePDF(low16(formatSet->GetCtrlEnable(CTRL_SEARCHABLE_PDF) == CM_ENABLED && s != -1 ? s : CM_OFF)));
    if (sc) {
      int32_t compression = CM_PDF_STANDARD;
      if (sc->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_ON_DEVICE) {
        if (scan_->GetHCPDF()) compression = CM_PDF_HIGH_COMPRESSION;
      } else {
        const int32_t c = formatSet->GetCtrlValue(CTRL_PDF_COMPRESSION);
        if (formatSet->GetCtrlVisible(CTRL_PDF_COMPRESSION) != CM_HIDDEN && c != -1 && colour != CM_BLACK_AND_WHITE)
          compression = c;
      }
      check(p->SetPDFCompression(low16(compression)));
    }
  }

  CreateSaveParam();

  uint32_t maxWidth = kMaxImageSide, maxLength = kMaxImageLength;
  if (p->GetLargeSizeScan() == CM_ON) {
    maxWidth = maxLength = 0xFFFFFFFFu;
  } else if (CMIsPDFFormat(fmt) && scanPage != CM_FUNCTION_STITCH) {
    maxWidth = p->GetMaxPDFPrintWidth();
    maxLength = p->GetMaxPDFPrintLength();
  } else if (CMIsPDFFormat(fmt) && specialLauncher()) {
    maxLength = kMaxImageSide;
  }
  check(p->SetMaxImageWidth(maxWidth));
  check(p->SetMaxImageLength(maxLength));
  check(p->SetPVTorvexNumber(number));

  if (sc) {
    int32_t device = CM_XFER_UNCOMPRESSED, book = CM_XFER_UNCOMPRESSED,
            adf = CM_XFER_UNCOMPRESSED, fau = CM_XFER_UNCOMPRESSED;
    if (number >= 5) {
      ui_->GetXferTypeFromListTable(
          sc->GetCtrlValue(CTRL_DOCUMENT_TYPE), lld_->GetDeviceAutoSupport14A(), lld_->GetTransSupportBook(),
          lld_->GetTransSupportADF(), lld_->GetTransSupportFAU(), lld_->GetInterface(), fmt,
          GetCheckBoxParam(sc, CTRL_CUBS), GetCheckBoxParam(sc, CTRL_CUBS_2), lld_->GetJpegXferDeviceCorrect(),
          GetCheckBoxParam(sc, CTRL_AUTO_FIX), GetCheckBoxParam(sc, CTRL_AUTO_FIX_2), device, book, adf, fau);
    }
    check(p->SetDeviceXferType(static_cast<uint32_t>(device)));
    check(p->SetXferTypeAutoBook(static_cast<uint32_t>(book)));
    check(p->SetXferTypeAutoADF(static_cast<uint32_t>(adf)));
    check(p->SetXferTypeAutoFAU(static_cast<uint32_t>(fau)));
    check(p->SetJPEGXferQuality(CM_XFER_QUALITY_LOW));
  }
  check(p->SetSOHO(static_cast<uint32_t>(lld_->GetSOHO())));

  if (scanPage == CM_FUNCTION_STITCH) {
    check(p->SetPaperSize(CM_PAPER_PLATEN));
  } else if (hasValue(sc, CTRL_PAPER_SIZE)) {
    int32_t ps = sc->GetCtrlValue(CTRL_PAPER_SIZE);
    if (ps == CM_PAPER_MULTI_CROP_PHOTO) {
      bool whole = scanType == CM_SCAN_TYPE_PHOTO;
      if (number < 5)
        whole = whole || sc->GetCtrlValue(CTRL_DEVICE_COMPRESSION) == CM_OFF || sc->GetCtrlVisible(CTRL_DEVICE_COMPRESSION) == CM_HIDDEN;
      ps = whole ? CM_PAPER_MULTI_CROP_PHOTO : CM_PAPER_MULTI_CROP;
    }
    check(p->SetPaperSize(low16(scan_->ExchangeSMCodePaperSize(ps))));
  }

  scan_->SetScanningParam(p);
}

}  // namespace rbn
