// The scan request built from the scan page's settings for the scan engine and the
// device layer, once per scanned page.
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include <algorithm>

#include "UC_Utility.h"

namespace rbn {

namespace {

// Keys into the UIID stores. The scan page and the three custom values are read as single values
// at index 0, the page list and allowed formats are searched as lists, and the Bonjour names are
// strings.
constexpr uint32_t kScanPageValue = 0x10007;
constexpr uint32_t kPageListKey = 0x1020000;
constexpr uint32_t kAllowedFormatsKey = 0x1000000;
constexpr uint32_t kBonjourNames = 0x2040000;
constexpr uint32_t kCustomWidth = 0x50003;
constexpr uint32_t kCustomHeight = 0x50004;
constexpr uint32_t kCustomScaling = 0x50005;

// The check-box codes double as the request's own on and off values, so a control value can be
// stored unconverted. Radio buttons have a separate on code, so comparing one with kOn never
// matches.
constexpr int32_t kOn = 4080;
constexpr int32_t kOff = 4081;
constexpr int32_t kRadioOn = 4100;
constexpr int32_t kVisible = 4000;
constexpr int32_t kHidden = 4001;
constexpr int32_t kEnabled = 4020;

constexpr int32_t kTIFF = 4322;
constexpr int32_t kLargeTIFF = 4330;
constexpr int32_t kPDFPerPage = 4325;
constexpr int32_t kMultiPagePDF = 4326;
constexpr int32_t kAutomaticFormat = 4331;
constexpr int32_t kFormatOnDevice = 4332;
constexpr int32_t kPhotoScan = 4160;
constexpr int32_t kManualDuplex = 4168;
constexpr int32_t kBlackAndWhite = 4222;
constexpr int32_t kNoResize = 4553;
constexpr int32_t kDefaultOCRLanguage = 4423;
constexpr int32_t kDefaultQuality = 4461;
constexpr int32_t kStandardPDF = 4480;
constexpr int32_t kHighCompressionPDF = 4481;
constexpr int32_t kUncompressedTransfer = 5150;

constexpr int32_t kDriverDialogPage = 3305;
constexpr int32_t kStitchPage = 3306;
constexpr int32_t kFormatPage = 3326;
constexpr int32_t kFeederPage = 3325;
constexpr int32_t kDuplexOutputPage = 3333;

constexpr StatusCode kScanPageNotListed = 0xEEA00;
constexpr StatusCode kUnknownUITable = 0xDCA00;

// Limits for an image that is neither a large-size scan nor a PDF bound by the device's own
// limits. The first also replaces the length for a PDF from the stitch page under a special
// launcher.
constexpr uint32_t kMaxImageSide = 10208;
constexpr uint32_t kMaxImageLength = 14032;

// The automatic format (4331) does not count as PDF, so such a scan gets neither the PDF size
// limits nor rotation by tag.
bool isPDF(int32_t format) { return format == kPDFPerPage || format == kMultiPagePDF; }

// On these pages resizeCode goes on to the settings page's choice even when radio button 3620 is
// not on.
bool resizesOnPush(int32_t page) {
  switch (page) {
    case 3313: case 3314: case 3315: case 3318: case 3337: case 3339: case 3340: return true;
    default: return false;
  }
}

void check(StatusCode rc) { UC_Utility::IsError(rc); }

// Narrows a code for a 16-bit request field. 4326 passes unchanged, but -1 would turn into 65535,
// which is why the colour mode is compared with -1 before it is narrowed.
uint16_t low16(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF); }

// UTF-8 of `text` cut to at most `max` bytes without splitting a character.
QByteArray utf8Bounded(const QString& text, int max) {
  QByteArray bytes = text.toUtf8();
  if (bytes.size() <= max) return bytes;
  // Steps back while the first byte to be dropped is a continuation byte. With max 4, "abcé" has 5
  // bytes and byte 4 is the second half of "é", so cut moves to 3 and "abc" remains.
  int cut = max;
  while (cut > 0 && (static_cast<uint8_t>(bytes[cut]) & 0xC0) == 0x80) --cut;
  bytes.truncate(cut);
  return bytes;
}

// False for a missing page as well as for a control that answers -1. The setters guarded by it are
// then skipped, and the request field keeps what it had.
bool hasValue(const UC_Control* set, int32_t ctrl) { return set && set->GetCtrlValue(ctrl) != -1; }

}  // namespace

// Returns the ID of the button that is on, not its state. The first match in list order wins, and
// the first ID is the default when the page is missing or no button is on, so the list must not be
// empty.
int32_t UC_UIController::GetRadioButtonParam(const UC_Control* set,
                                             std::initializer_list<int32_t> ids) {
  if (set) {
    for (int32_t id : ids)
      if (set->GetCtrlValue(id) == kRadioOn) return id;
  }
  return *ids.begin();
}

// A missing page or a value of -1 reads as off. Any other value passes through as it is, so
// callers compare with kOn or kOff.
int32_t UC_UIController::GetCheckBoxParam(const UC_Control* set, int32_t ctrlID) {
  const int32_t v = set ? set->GetCtrlValue(ctrlID) : -1;
  return v == -1 ? kOff : v;
}

// Keeps the control's value when there is no list of allowed formats or the list contains it.
// Otherwise it looks for a substitute that is both allowed and offered by the control; -1 tells
// the caller to leave the request field alone.
int32_t UC_UIController::GetAutoDocPhotoFormat(const UC_Control* set, int32_t ctrlID) const {
  if (!set) return -1;
  const int32_t value = set->GetCtrlValue(ctrlID);
  UC_UIIDInfo* store = route(kAllowedFormatsKey);
  const int32_t n = store ? store->GetValueNum(kAllowedFormatsKey) : -1;
  if (n <= 0) return value;
  if (value != -1 && store->IsValue(kAllowedFormatsKey, value)) return value;
  const int32_t items = std::max(0, set->GetCtrlListSize(ctrlID));
  // The allowed list is the outer loop, so its order decides: with A, B allowed and B, A offered,
  // the result is A.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t allowed = store->GetValue(kAllowedFormatsKey, static_cast<uint32_t>(i));
    for (int32_t j = 0; j < items; ++j)
      if (set->GetCtrlList(ctrlID, static_cast<uint32_t>(j)) == allowed) return allowed;
  }
  return -1;
}

// Counterpart of GetAutoDocPhotoFormat for UI tables that have no control for this choice: the
// caller passes a preferred format, and the first usable allowed one replaces it if it is not
// allowed.
int32_t UC_UIController::GetAutoDocPhotoFormat_14A(int32_t format) const {
  UC_UIIDInfo* store = route(kAllowedFormatsKey);
  const int32_t n = store ? store->GetValueNum(kAllowedFormatsKey) : -1;
  if (n <= 0) return format;
  if (format != -1 && store->IsValue(kAllowedFormatsKey, format)) return format;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t allowed = store->GetValue(kAllowedFormatsKey, static_cast<uint32_t>(i));
    // The result says what the automatic format turns into, so the automatic format itself cannot
    // be the substitute.
    if (allowed != kAutomaticFormat) return allowed;
  }
  return -1;
}

// The resize step: none unless the scan goes to e-mail (3620) or comes from a push
// page that sends; then the settings page's choice (3708 for a send device).
int32_t UC_UIController::resizeCode(const UC_Control* scanSet, int32_t scanPage) const {
  if (!(scanSet && scanSet->GetCtrlValue(3620) == kRadioOn) && !resizesOnPush(scanPage))
    return kNoResize;
  const UC_Control* settings = controlsOf(kSettingsPage);
  if (!settings) return kNoResize;
  const int32_t v = settings->GetCtrlValue(lld_->IsSendDevice() ? 3708 : 3583);
  // The range test also catches -1 from a missing control: 4552 is kept, while -1 and 4556 both
  // give kNoResize.
  return v >= 4550 && v <= 4555 ? v : kNoResize;
}

int32_t UC_UIController::ocrLanguageCode() const {
  const UC_Control* settings = controlsOf(kSettingsPage);
  if (!settings) return kDefaultOCRLanguage;
  const int32_t v = settings->GetCtrlValue(3589);
  // A language left in a control that is not shown has no effect; the default is used instead.
  return v != -1 && settings->GetCtrlVisible(3589) == kVisible ? v : kDefaultOCRLanguage;
}

// The device chosen on the settings page (control 3592 names one of the registered
// device names); null when the page or the control's list is missing.
const QString* UC_UIController::selectedDeviceName(int32_t* index) const {
  const UC_Control* settings = controlsOf(kSettingsPage);
  if (!settings) return nullptr;
  const int32_t start = settings->GetCtrlUiidDefStart(3592);
  if (start == -1 || start == static_cast<int32_t>(kNoUIID)) return nullptr;
  // The control holds the UIID of the chosen entry, so subtracting the list's first UIID gives the
  // position: start + 2 is index 2. The caller's index is written before the range test and stays
  // untouched on the null returns above.
  const int32_t i = settings->GetCtrlValue(3592) - start;
  if (index) *index = i;
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(start));
  // A selection outside the registered names is the store's element error.
  if (i < 0) throw kIndexBeyondEnd;
  return routedGetString(key, static_cast<uint32_t>(i));
}

// The text of the save record's first application identifier, null without one.
const QString* UC_UIController::saveRecordApplication() const {
  if (!saveParam_ || saveParam_->count == 0) return nullptr;
  const uint32_t id = saveParam_->applications[0];
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(id);
  // The bare key and key + 1 both mean the first entry, and later entries count on from there: key
  // + 3 gives index 2.
  const uint32_t index = id == key ? 0 : id - key - 1;
  // An identifier past the end of its list counts as no application instead of reaching the string
  // lookup.
  if (static_cast<int32_t>(index) >= routedGetStringNum(key)) return nullptr;
  return routedGetString(key, index);
}

// Started by another application than the main one: the photo application, or a
// save record that hands the scan to a new application.
bool UC_UIController::specialLauncher() const {
  // A missing common page, or any value but 4882 in control 3681, already counts as a special
  // launcher; the save record is looked at only after that.
  const UC_Control* common = controlsOf(kCommonPage);
  if (!common || common->GetCtrlValue(3681) != 4882) return true;
  const QString* app = saveRecordApplication();
  return app && app->startsWith(QLatin1String("@NewApp"));
}

// Fills the caller's request in place: resets, finds the scan page, decodes the settings, writes
// the fields and finally has scan_ keep a clone. A throw on the way leaves p partly filled and
// skips that clone. If the scan page has no controls, only the fields that do not depend on them
// are written.
void UC_UIController::GetScanningParam(ISM_SCAN_PARAM* p) {
  if (!p) throw kInvalidArgument;
  // Resets come first because the format step below only ever turns the LXHPDF and next-page flags
  // on; without them a flag from the previous page would carry over.
  if (qlt_) qlt_->InitParameter();
  scan_->InitParameter();

  const int32_t scanPage = routedGetValue(kScanPageValue, 0);
  if (UC_UIIDInfo* common = storeOf(kCommonPage)) {
    // The hidden push page is accepted although it need not be in the common page's list. Without
    // a common store the page is not checked.
    if (scanPage != kHiddenPushPage && !common->IsValue(kPageListKey, scanPage)) throw kScanPageNotListed;
  }

  UC_Control* sc = controlsOf(scanPage);
  // With no controls for this page, currentControls_ keeps its earlier page while scanControls_
  // becomes null.
  if (sc) currentControls_ = sc;
  scanControls_ = sc;
  currentStore_ = &model_.storeOf(scanPage);
  const UC_Control* feeder = controlsOf(kFeederPage);
  const UC_Control* duplexOutput = controlsOf(kDuplexOutputPage);

  uint16_t number = 7;
  if (GetUITorvexNum(&number) != kOK) throw kUnknownUITable;
  // From 5 on the format controls sit on the scan page itself; below 5 they have a page of their
  // own. Either page may be missing, so formatSet can be null.
  const UC_Control* formatSet = number >= 5 ? sc : controlsOf(kFormatPage);
  if (number >= 5) {
    check(p->SetOutFormatAutoDoc(
        static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(GetAutoDocPhotoFormat_14A(kMultiPagePDF)))));
    check(p->SetOutFormatAutoPic(
        static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(GetAutoDocPhotoFormat_14A(4321)))));
  } else {
    const UC_Control* page3326 = controlsOf(kFormatPage);
    int32_t d = GetAutoDocPhotoFormat(page3326, 3590);
    if (d != -1) {
      // For automatic documents, one file per page is replaced by the multi-page PDF: a choice of
      // 4325 is sent as 4326.
      if (d == kPDFPerPage) d = kMultiPagePDF;
      check(p->SetOutFormatAutoDoc(static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(d))));
    }
    const int32_t ph = GetAutoDocPhotoFormat(page3326, 3591);
    if (ph != -1)
      check(p->SetOutFormatAutoPic(static_cast<uint32_t>(scan_->ExchangeSMCodeOutFormat(ph))));
  }

  // Without controls these stay 0. That differs from -1, so scan type and colour mode are then
  // still written, as 0.
  int32_t fmt = 0, scanType = 0, colour = 0, saveDialog = 0;
  if (sc) {
    fmt = scan_->ExchangeSMCodeOutFormat(sc->GetCtrlValue(3576));
    scanType = scan_->ExchangeSMCodeScanType(sc->GetCtrlValue(3572), scanPage);
    colour = scan_->ExchangeSMCodeColorMode(sc->GetCtrlValue(3573));
    saveDialog = GetCheckBoxParam(sc, 3609);
  }
  const bool push = scan_->GetPushScanning();

  check(p->SetInterface(low16(lld_->GetInterface())));
  check(p->SetDeviceType(low16(lld_->GetDeviceType())));
  int32_t deviceIndex = -1;
  const QString* deviceName = selectedDeviceName(&deviceIndex);
  if (deviceName) {
    check(p->SetProductName(utf8Bounded(*deviceName, SM_SCAN_PARAM_NAME_SIZE - 1).constData()));
    // The Bonjour names are looked up by the device's position but may be fewer than the devices.
    // The index cannot be negative here, as selectedDeviceName has thrown in that case.
    if (deviceIndex < routedGetStringNum(kBonjourNames)) {
      if (const QString* bonjour = routedGetString(kBonjourNames, static_cast<uint32_t>(deviceIndex)))
        check(p->SetBonjourName(utf8Bounded(*bonjour, SM_SCAN_PARAM_NAME_SIZE - 1).constData()));
    }
  }
  if (sc) check(p->SetResizeImage(low16(resizeCode(sc, scanPage))));
  check(p->SetOCRLanguage(low16(ocrLanguageCode())));
  if (scanType != -1) check(p->SetScanType(static_cast<uint32_t>(scanType)));
  if (colour != -1) check(p->SetColorMode(low16(colour)));
  if (hasValue(sc, 3575))
    check(p->SetResolution(low16(scan_->ExchangeSMCodeResolution(sc->GetCtrlValue(3575)))));
  // -1 is "no custom size given"; the request keeps its reset value then.
  const int32_t width = routedGetValue(kCustomWidth, 0);
  const int32_t height = routedGetValue(kCustomHeight, 0);
  if (width != -1) check(p->SetCustomWidth(static_cast<uint32_t>(width)));
  if (height != -1) check(p->SetCustomHeight(static_cast<uint32_t>(height)));

  if (sc) {
    // Folds two check boxes into one request field. The transfer table further down still receives
    // the boxes of each pair separately.
    auto eitherOn = [&](int32_t a, int32_t b) {
      return sc->GetCtrlValue(a) == kOn || sc->GetCtrlValue(b) == kOn ? kOn : kOff;
    };
    check(p->SetDeviceCompression(low16(GetCheckBoxParam(sc, 3611))));
    check(p->SetAutoImageProcess(low16(eitherOn(3599, 3600))));
    check(p->SetUSM(low16(scan_->ExchangeSMCodeUsm(GetCheckBoxParam(sc, 3602),
                                                   lld_->GetPushSupportUnsharp()))));
    check(p->SetDescreen(low16(scan_->ExchangeSMCodeDescreen(GetCheckBoxParam(sc, 3604),
                                                             lld_->GetPushSupportDescreen()))));
    check(p->SetReduceShowThrough(low16(scan_->ExchangeSMCodeShowThrough(
        GetCheckBoxParam(sc, 3603), lld_->GetPushSupportShowThrough()))));
    check(p->SetCuBS(low16(eitherOn(3605, 3606))));
    check(p->SetAdjustSkew(low16(GetCheckBoxParam(sc, 3607))));
    check(p->SetAdjustDirection(low16(GetCheckBoxParam(sc, 3608))));
    check(p->SetADFDuplexForAutoScan(low16(scan_->ExchangeSMCodeScanSide(
        GetCheckBoxParam(sc, 3601), lld_->GetPushSupportDuplexScan()))));
    // The feeder's radio groups count only if the scan page includes the feeder page and that page
    // exists; otherwise the first option of each group applies.
    const bool withFeeder = sc->GetCtrlIDExist(kFeederPage) && feeder;
    const int32_t direction = withFeeder ? GetRadioButtonParam(feeder, {3613, 3614}) : 3613;
    check(p->SetADFOrientation(
        low16(scan_->ExchangeSMCodeDocDirect(direction, lld_->GetPushSupportDocDirect()))));
    const int32_t binding = withFeeder ? GetRadioButtonParam(feeder, {3615, 3616}) : 3615;
    check(p->SetADFRotateRearImage(
        low16(scan_->ExchangeSMCodeDuplexBind(binding, lld_->GetPushSupportDuplexBind()))));
    const int32_t output = sc->GetCtrlIDExist(kDuplexOutputPage) && duplexOutput
                               ? GetRadioButtonParam(duplexOutput, {3617, 3618})
                               : 3617;
    check(p->SetADFRejection(
        low16(scan_->ExchangeSMCodeDuplexOutPut(output, lld_->GetPushSupportDuplexOutput()))));
  }
  check(p->SetADFAsynchronousRead(kOn));

  if (sc) {
    const int32_t start = sc->GetCtrlUiidDefStart(3594);
    const int32_t v = sc->GetCtrlValue(3594);
    if (start != -1 && start != static_cast<int32_t>(kNoUIID) && v != -1) {
      const uint32_t key = UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(start));
      // Tested before the subtraction is cast to unsigned, where a value below start would wrap to
      // a huge index.
      if (v < start) throw kIndexBeyondEnd;
      if (const QString* prefix = routedGetString(key, static_cast<uint32_t>(v - start)))
        check(p->SetOutFileName(prefix));
    }
  }

  // Set before the output format is worked out, since a huge image changes the kind of TIFF chosen
  // there.
  scan_->SetHugeImage(sc && sc->GetCtrlValue(3612) == kOn);
  const bool huge = scan_->GetHugeImage();
  check(p->SetLargeSizeScan(low16(GetCheckBoxParam(sc, 3612))));

  // Two formats are sent: out, which may become a TIFF, and original, which keeps the chosen
  // format unless the save dialog is on. A multi-page PDF without the dialog gives out 4322 and
  // original 4326; a huge image makes out 4330; with the dialog both are TIFF.
  int32_t out = fmt;
  // A PDF per page becomes a TIFF only on the driver dialog page; elsewhere, without the dialog,
  // 4325 stays as it is.
  if (isPDF(fmt) && saveDialog != kOn && scanPage == kDriverDialogPage) {
    out = kTIFF;
    scan_->SetLXHPDF(true);
  }
  if (fmt == kMultiPagePDF) {
    out = kTIFF;
    scan_->SetPVAskNextPage(true);
  }
  if (saveDialog == kOn || scanPage == kStitchPage || out == -1) out = kTIFF;
  // Must follow the steps above, because they may turn out into the plain TIFF that is widened
  // here.
  if (out == kTIFF && huge) out = kLargeTIFF;
  int32_t original = saveDialog != kOn ? fmt : kTIFF;
  if (original == kTIFF && huge) original = kLargeTIFF;
  check(p->SetOutFormat(static_cast<uint32_t>(out)));
  check(p->SetOriginalFormat(static_cast<uint32_t>(original)));

  check(p->SetShowSaveDialog(low16(saveDialog)));
  check(p->SetIndex(0));
  check(p->SetUIMode(scanPage == kDriverDialogPage ? kOn : kOff));
  check(p->SetPullPushScan(push ? 4771 : 4770));
  check(p->SetPullPushButtonType(low16(scanPage)));
  if (sc) {
    // Tests the control's own value, not the decoded fmt, and excludes push scans. A push scan
    // whose event decodes to 4326 therefore sets the next-page flag in scan_ but sends kOff here.
    const bool ask = sc->GetCtrlValue(3576) == kMultiPagePDF && scanPage != kStitchPage &&
                     scanType != kManualDuplex && !push;
    check(p->SetAskNextPage(ask ? kOn : kOff));
  }
  check(p->SetThreshold(183));
  // The scaling is kept in scan_ and not in the request; without a value in the control the
  // earlier scaling stays.
  if (hasValue(sc, 3584)) scan_->SetCopyScaling(sc->GetCtrlValue(3584), routedGetValue(kCustomScaling, 0));
  if (hasValue(sc, 3645))
    check(p->SetBrightness(static_cast<int16_t>(UC_Scan::ExchangeSMCodeBrightness(sc->GetCtrlValue(3645)))));
  check(p->SetShowThumbnailWizard(kOff));
  check(p->SetPDFRotationByTag(isPDF(fmt) ? kOn : kOff));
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
    const int32_t q = formatSet->GetCtrlValue(3587);
    check(p->SetCompressionQuality(
        low16(formatSet->GetCtrlVisible(3587) != kHidden && q != -1 ? q : kDefaultQuality)));
    const int32_t s = formatSet->GetCtrlValue(3610);
    check(p->SetSearchablePDF(low16(formatSet->GetCtrlEnable(3610) == kEnabled && s != -1 ? s : kOff)));
    if (sc) {
      int32_t compression = kStandardPDF;
      // The raw control value is needed here, since fmt has already been decoded and no longer
      // shows that the format was left to the device.
      if (sc->GetCtrlValue(3576) == kFormatOnDevice) {
        if (scan_->GetHCPDF()) compression = kHighCompressionPDF;
      } else {
        const int32_t c = formatSet->GetCtrlValue(3588);
        // Uses the decoded colour, so black and white chosen on the device panel also keeps the
        // standard compression.
        if (formatSet->GetCtrlVisible(3588) != kHidden && c != -1 && colour != kBlackAndWhite)
          compression = c;
      }
      check(p->SetPDFCompression(low16(compression)));
    }
  }

  // Placed after the flags that the save parameters share with the request, and before the size
  // limits, where specialLauncher reads saveParam_.
  CreateSaveParam();

  uint32_t maxWidth = kMaxImageSide, maxLength = kMaxImageLength;
  if (p->GetLargeSizeScan() == kOn) {
    // The largest 32-bit value stands for no limit in either direction.
    maxWidth = maxLength = 0xFFFFFFFFu;
  } else if (isPDF(fmt) && scanPage != kStitchPage) {
    // Reads back the device limits written to the request above, so this must come after those
    // setters.
    maxWidth = p->GetMaxPDFPrintWidth();
    maxLength = p->GetMaxPDFPrintLength();
  } else if (isPDF(fmt) && specialLauncher()) {
    maxLength = kMaxImageSide;
  }
  check(p->SetMaxImageWidth(maxWidth));
  check(p->SetMaxImageLength(maxLength));
  check(p->SetPVTorvexNumber(number));

  if (sc) {
    int32_t device = kUncompressedTransfer, book = kUncompressedTransfer,
            adf = kUncompressedTransfer, fau = kUncompressedTransfer;
    // Below 5 the table is not consulted, and all four transfer types stay uncompressed.
    if (number >= 5) {
      ui_->GetXferTypeFromListTable(
          sc->GetCtrlValue(3572), lld_->GetDeviceAutoSupport14A(), lld_->GetTransSupportBook(),
          lld_->GetTransSupportADF(), lld_->GetTransSupportFAU(), lld_->GetInterface(), fmt,
          GetCheckBoxParam(sc, 3605), GetCheckBoxParam(sc, 3606), lld_->GetJpegXferDeviceCorrect(),
          GetCheckBoxParam(sc, 3599), GetCheckBoxParam(sc, 3600), device, book, adf, fau);
    }
    check(p->SetDeviceXferType(static_cast<uint32_t>(device)));
    check(p->SetXferTypeAutoBook(static_cast<uint32_t>(book)));
    check(p->SetXferTypeAutoADF(static_cast<uint32_t>(adf)));
    check(p->SetXferTypeAutoFAU(static_cast<uint32_t>(fau)));
    check(p->SetJPEGXferQuality(5160));
  }
  check(p->SetSOHO(static_cast<uint32_t>(lld_->GetSOHO())));

  if (scanPage == kStitchPage) {
    check(p->SetPaperSize(4261));
  } else if (hasValue(sc, 3574)) {
    int32_t ps = sc->GetCtrlValue(3574);
    // 4241 survives only for a photo scan or, below 5, when device compression is off or hidden;
    // otherwise it becomes 4240. With number 7 and a scan type other than 4160 the result is 4240,
    // whatever control 3611 says.
    if (ps == 4241) {
      bool whole = scanType == kPhotoScan;
      if (number < 5)
        whole = whole || sc->GetCtrlValue(3611) == kOff || sc->GetCtrlVisible(3611) == kHidden;
      ps = whole ? 4241 : 4240;
    }
    check(p->SetPaperSize(low16(scan_->ExchangeSMCodePaperSize(ps))));
  }

  // Comes last so that the clone holds every field set above. After the scan, SetScanningParam
  // reads that clone to decide whether to count the scan.
  scan_->SetScanningParam(p);
}

}  // namespace rbn
