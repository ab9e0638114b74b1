// The records around a scan: the save record built with every scan request, what the
// application reports after the scan, the transform settings for saving and
// converting, whether another page follows, and the save dialog page that mirrors the
// scan page's save settings while it is open.
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include <algorithm>
#include <cstring>

#include "UC_Utility.h"

namespace rbn {

namespace {

constexpr uint32_t kScanPageValue = 0x10007;
constexpr uint32_t kFallbackApp = 0x2000A;
constexpr uint32_t kPhotoApp = 0x2000B;
constexpr uint32_t kNoApp = 0x2000C;
constexpr uint32_t kPrinterApp = 0x2000D;
constexpr size_t kMaxApplications = 16;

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
constexpr int32_t kFormatOnDevice = 4332;
constexpr int32_t kManualDuplex = 4168;
constexpr int32_t kBlackAndWhite = 4222;
constexpr int32_t kDefaultQuality = 4461;
constexpr int32_t kStandardPDF = 4480;
constexpr int32_t kHighCompressionPDF = 4481;

constexpr int32_t kDriverDialogPage = 3305;
constexpr int32_t kStitchPage = 3306;
constexpr int32_t kFeederPage = 3325;
constexpr int32_t kFormatPage = 3326;
constexpr int32_t kPDFPushPage = 3318;

constexpr StatusCode kNoDuplexCombination = 0xECA00;
constexpr StatusCode kUnknownUITable = 0xDCA00;

void check(StatusCode rc) { UC_Utility::IsError(rc); }
uint16_t low16(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int32_t offWhenNone(int32_t v) { return v == -1 ? kOff : v; }

bool hasList(int32_t start) { return start != -1 && start != static_cast<int32_t>(kNoUIID); }

}  // namespace

void UC_UIController::SetPushScan(const uint8_t* data, uint32_t length) {
  if (!data) throw kInvalidArgument;
  scan_->SavePushEvent(data, length);
  currentDevice_ = kFirstDevice;
}

void UC_UIController::GetSaveParam(UTLP_SaveParam* out) const {
  if (!out || !saveParam_) throw kInvalidArgument;
  // The size word is the caller's; the rest is the record the last request built,
  // its count never beyond the identifiers the record has room for.
  out->saveMode = saveParam_->saveMode;
  std::memcpy(out->applications, saveParam_->applications, sizeof(out->applications));
  out->count = std::min<uint16_t>(saveParam_->count, kMaxApplications);
  out->fallback = saveParam_->fallback;
}

void UC_UIController::CreateSaveParam() {
  const int32_t scanPage = routedGetValue(kScanPageValue, 0);
  UC_Control* sc = controlsOf(scanPage);
  if (sc) currentControls_ = sc;
  UTLP_SaveParam& rec = *saveParam_;

  rec.saveMode = sc && sc->GetCtrlValue(3609) == kOn ? 1 : 0;
  if (scan_) {
    if (scan_->GetLXHPDF()) rec.saveMode = sc && sc->GetCtrlValue(3576) == kMultiPagePDF ? 4 : 3;
    if (sc && rec.saveMode != 1) {
      const int32_t f = scan_->ExchangeSMCodeOutFormat(sc->GetCtrlValue(3576));
      if (f == kPDFPerPage) rec.saveMode = 3;
      else if (f == kMultiPagePDF) rec.saveMode = 4;
    }
  }

  auto on = [&](int32_t id) { return sc && sc->GetCtrlValue(id) == kRadioOn; };
  std::memset(rec.applications, 0, sizeof(rec.applications));
  rec.count = 0;
  rec.fallback = 0;

  auto setText = [&](uint32_t uiid, const QString& text) {
    routedSetString(uiid, text, static_cast<uint32_t>(text.size()), 0, UIID_TYPE_STRING, -1);
  };

  const UC_Control* common = controlsOf(kCommonPage);
  if (!common || common->GetCtrlValue(3681) != 4882) {
    // Started by the photo application: the scan goes back to it.
    rec.applications[0] = kPhotoApp;
    rec.count = 1;
    QString text;
    ui_->GetAppFhw(text);
    setText(kPhotoApp, text);
    return;
  }

  int32_t list = 0, fallbackKey = 0, choice = 0;
  bool printer = false;
  if (on(3619)) {
    list = sc->GetCtrlValue(3612) == kOn ? 3578 : 3577;
    fallbackKey = choice = 3619;
  } else if (on(3621)) {
    list = 3580;
    fallbackKey = choice = 3621;
  } else if (on(3622)) {
    list = 3581;
    fallbackKey = choice = 3622;
  } else if (on(3623)) {
    list = 3582;
    fallbackKey = choice = 3623;
  } else if (scanPage == 3336) {
    list = 3582;
    fallbackKey = choice = 3623;
  } else if (on(3620) || scanPage == 3313 || scanPage == 3314 || scanPage == 3315 ||
             scanPage == 3318 || scanPage == 3337 || scanPage == 3340) {
    list = 3579;
    fallbackKey = choice = 3620;
  } else if (scanPage == 3339) {
    list = 3705;
    fallbackKey = 3621;
    choice = 3620;
  } else if (scanPage == 3317) {
    printer = true;
    choice = 0;
  } else {
    choice = 3624;
  }

  if (printer || list == 0) {
    const uint32_t id = printer ? kPrinterApp : kNoApp;
    rec.applications[0] = id;
    rec.fallback = id;
    rec.count = 1;
    QString text;
    if (printer) ui_->GetAppPrinter(text);
    else ui_->GetAppNone(text);
    setText(id, text);
  } else {
    // The application list of the chosen target: its stored strings but the last,
    // the selected one first. A target whose list control is not on the scan page
    // cannot be resolved.
    const int32_t start = sc ? sc->GetCtrlUiidDefStart(list) : -1;
    if (!hasList(start)) throw kTableQueryFailed;
    const uint32_t s = static_cast<uint32_t>(start);
    const int32_t n = routedGetStringNum(UC_UIIDInfo::GetKeyInUIID(s));
    const int32_t applications = std::max(0, n - 1);
    size_t written = 0;
    if (applications > 0) {
      const uint32_t selected = static_cast<uint32_t>(sc->GetCtrlValue(list));
      rec.applications[written++] = selected;
      if (applications >= 2) {
        for (int32_t k = 0; k < applications && written < kMaxApplications; ++k) {
          const uint32_t id = s + static_cast<uint32_t>(k);
          if (id != selected) rec.applications[written++] = id;
        }
      }
    }
    rec.count = static_cast<uint16_t>(written);
    rec.fallback = kFallbackApp;
    // A target without a fallback row keeps the fallback text it had.
    const QString* before = routedGetStringNum(kFallbackApp) > 0 ? routedGetString(kFallbackApp, 0) : nullptr;
    QString text = before ? *before : QString();
    ui_->GetInsuranceApplication(fallbackKey, text);
    setText(kFallbackApp, text);
  }
  if (qlt_) qlt_->SetSelectOpenApp(static_cast<uint32_t>(choice));
}

void UC_UIController::SetScanningParam(const UTLP_ScannedParam* scanned) {
  if (!scanned) throw kInvalidArgument;
  if (qlt_) {
    qlt_->SetScannedPage(scanned->scannedPages);
    qlt_->SetImageType(scanned->imageType);
    qlt_->SetOpenAppName(saveRecordApplication());
    const ISM_SCAN_PARAM* request = scan_->GetSMScanParamRef();
    if (request && request->GetShowSaveDialog() != kOn) qlt_->CountUpScanData(request, nullptr);
  }
  scan_->SetAutoFilmDetect(scanned->filmAutoDetect);
}

void UC_UIController::GetXFormInfo(ISM_XFORM_INFO* info, uint32_t mode) {
  if (!info) throw kInvalidArgument;
  const int32_t scanPage = routedGetValue(kScanPageValue, 0);
  if (mode == 0) {
    const int32_t before = currentPage_;
    SetPageID(kSaveDialogPage);
    MergeSaveDlgInfo(0);
    SetPageID(before);
  }

  const UC_Control* settings = controlsOf(kSettingsPage);
  const UC_Control* sc = controlsOf(scanPage);
  const UC_Control* dialog = controlsOf(kSaveDialogPage);
  uint16_t number = 7;
  if (GetUITorvexNum(&number) != kOK) throw kUnknownUITable;
  const UC_Control* formatSet = number < 5 ? controlsOf(kFormatPage) : (mode != 0 ? sc : dialog);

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
  const int32_t input = huge ? kLargeTIFF : kTIFF;
  const int32_t saveDialog = sc ? sc->GetCtrlValue(3609) : 0;
  auto formatOf = [&](const UC_Control* set) {
    return set ? scan_->ExchangeSMCodeOutFormat(set->GetCtrlValue(3576)) : kTIFF;
  };
  int32_t output;
  if (mode == 0) {
    output = formatOf(dialog);
  } else if (scanPage == kStitchPage) {
    output = kTIFF;
    if (saveDialog != kOn && sc) {
      output = formatOf(sc);
      if (output == kMultiPagePDF && mode == 1) output = kTIFF;
    }
  } else if (saveDialog != -1 && saveDialog != kOff) {
    output = formatOf(dialog);
  } else {
    output = formatOf(sc);
  }
  if (output == kTIFF && huge) output = kLargeTIFF;
  check(info->SetXformType(static_cast<uint32_t>(input), static_cast<uint32_t>(output)));

  int32_t direction = 0;
  if (dialog) {
    check(info->SetAdjustSkew(low16(GetCheckBoxParam(dialog, 3607))));
    direction = GetCheckBoxParam(dialog, 3608);
  }
  if (sc && sc->GetCtrlVisible(3608) != kVisible) direction = kOff;
  check(info->SetAdjustDocumentDirection(low16(mode == 0 ? kOff : direction)));

  if (sc) check(info->SetResizeImage(static_cast<int16_t>(resizeCode(sc, scanPage))));
  if (settings) check(info->SetOCRLanguage(static_cast<uint32_t>(ocrLanguageCode())));

  if (formatSet) {
    const int32_t q = formatSet->GetCtrlValue(3587);
    check(info->SetImageCompression(static_cast<int16_t>(
        formatSet->GetCtrlVisible(3587) != kHidden && q != -1 ? q : kDefaultQuality)));
    if (sc) {
      int32_t compression = kStandardPDF;
      if (sc->GetCtrlValue(3576) == kFormatOnDevice) {
        if (scan_->GetHCPDF()) compression = kHighCompressionPDF;
      } else {
        const int32_t c = formatSet->GetCtrlValue(3588);
        if (sc->GetCtrlValue(3573) != kBlackAndWhite && formatSet->GetCtrlVisible(3588) != kHidden &&
            c != -1)
          compression = c;
      }
      check(info->SetPDFCompression(static_cast<int16_t>(compression)));
    }
    const int32_t s = formatSet->GetCtrlValue(3610);
    check(info->SetSearchablePDF(
        static_cast<int16_t>(formatSet->GetCtrlEnable(3610) == kEnabled && s != -1 ? s : kOff)));
  }
  if (sc) {
    const int32_t f = formatOf(sc);
    check(info->SetImageRotationByPDFTag(f == kPDFPerPage || f == kMultiPagePDF ? kOn : kOff));
  }
  check(info->SetMinPDFPrintWidth(static_cast<uint32_t>(lld_->GetMinPDFWidth())));
  check(info->SetMinPDFPrintLength(static_cast<uint32_t>(lld_->GetMinPDFLength())));
  check(info->SetMaxPDFPrintWidth(static_cast<uint32_t>(lld_->GetMaxPDFWidth())));
  check(info->SetMaxPDFPrintLength(static_cast<uint32_t>(lld_->GetMaxPDFLength())));

  if (mode == 0 && qlt_) qlt_->CountUpScanData(scan_->GetSMScanParamRef(), info);
}

void UC_UIController::GetRequireNextParam(UTLP_RequireNextParam* out, uint32_t situation) {
  if (!out) throw kInvalidArgument;
  out->size = sizeof(UTLP_RequireNextParam);
  out->nextMode = 0;
  const int32_t scanPage = routedGetValue(kScanPageValue, 0);
  UC_Control* sc = controlsOf(scanPage);
  if (sc) currentControls_ = sc;
  if (situation == 4 || !sc) return;

  const bool manualDuplex = sc->GetCtrlValue(3572) == kManualDuplex;
  if (sc->GetCtrlValue(3576) == kMultiPagePDF && situation != 1 &&
      !(situation != 3 && manualDuplex)) {
    const bool another = scan_->GetPushScanning()
                             ? scan_->GetPushScanPageID(lld_->GetDeviceType()) == kPDFPushPage
                             : scanPage != kDriverDialogPage;
    if (another) {
      out->nextMode = 1;
      return;
    }
  }
  if (!manualDuplex || situation == 3) return;
  const UC_Control* feeder = controlsOf(kFeederPage);
  if (!feeder) {
    out->nextMode = 2;
    return;
  }
  auto on = [&](int32_t id) { return feeder->GetCtrlValue(id) == kRadioOn; };
  if (on(3613) && on(3615)) out->nextMode = 2;
  else if (on(3613) && on(3616)) out->nextMode = 3;
  else if (on(3614) && on(3615)) out->nextMode = 4;
  else if (on(3614) && on(3616)) out->nextMode = 5;
  else throw kNoDuplexCombination;
}

void UC_UIController::MergeSaveDlgInfo(int32_t state) {
  const int32_t scanPage = scan_->GetScanPageID();
  UC_Control* scanSet = controlsOf(scanPage);
  UC_UIIDInfo* scanStore = storeOf(scanPage);
  UC_Control* cur = controlsOf(kSaveDialogPage);
  UC_UIIDInfo* dialogStore = storeOf(kSaveDialogPage);
  if (!scanSet || !cur || scanPage == kSaveDialogPage) return;

  uint16_t number = 7;
  (void)GetUITorvexNum(&number);
  const int32_t start = cur->GetCtrlUiidDefStart(3594);

  // The file-name history: the strings of 3594's key, element by element.
  auto copyStrings = [&](UC_UIIDInfo* from, UC_UIIDInfo* to) {
    if (!hasList(start) || !from || !to || from == to) return;
    const uint32_t u = static_cast<uint32_t>(start);
    const uint32_t key = UC_UIIDInfo::GetKeyInUIID(u);
    const UIID_TYPE type = UC_UIIDInfo::GetTypeInUIID(u);
    to->DelStringAll(key);
    const int32_t n = std::max(0, from->GetStringNum(key));
    for (int32_t i = 0; i < n; ++i) {
      ICMSTR_CLASS* s = from->GetStringCls(key, static_cast<uint32_t>(i));
      const QString* t = s ? s->ComGetWString() : nullptr;
      const QString text = t ? *t : QString();
      to->SetString(key, text, std::max(s ? s->ComGetMaxLength() : 0u, static_cast<uint32_t>(text.size())),
                    static_cast<uint32_t>(i), type, -1);
    }
  };
  auto copyFull = [](const UC_Control* from, UC_Control* to, int32_t id, bool offWhenMissing) {
    to->SetCtrlVisible(id, from->GetCtrlVisible(id));
    to->SetCtrlEnable(id, from->GetCtrlEnable(id));
    const int32_t v = from->GetCtrlValue(id);
    to->SetCtrlValue(id, offWhenMissing ? offWhenNone(v) : v);
  };
  auto copyFormatOptions = [&](const UC_Control* from, UC_Control* to) {
    if (number < 5) return;
    for (int32_t id : {3556, 3587, 3557, 3588}) copyFull(from, to, id, false);
    copyFull(from, to, 3610, true);
    to->SetCtrlValue(3703, offWhenNone(from->GetCtrlValue(3703)));
  };

  if (state == 0) {
    cur->DelCtrlList(3576);
    for (int32_t j = 0; j < std::max(0, scanSet->GetCtrlListSize(3576)); ++j)
      cur->SetCtrlList(3576, scanSet->GetCtrlList(3576, static_cast<uint32_t>(j)));
    cur->SetCtrlValue(3576, scanSet->GetCtrlValue(3576));
    copyStrings(scanStore, dialogStore);
    for (int32_t id : {3594, 3593}) cur->SetCtrlValue(id, scanSet->GetCtrlValue(id));
    for (int32_t id : {3611, 3612}) cur->SetCtrlValue(id, offWhenNone(scanSet->GetCtrlValue(id)));
    copyFormatOptions(scanSet, cur);
  } else {
    scanSet->SetCtrlValue(3576, cur->GetCtrlValue(3576));
    copyStrings(dialogStore, scanStore);
    for (int32_t id : {3594, 3593}) scanSet->SetCtrlValue(id, cur->GetCtrlValue(id));
    copyFormatOptions(cur, scanSet);
  }
}

}  // namespace rbn
