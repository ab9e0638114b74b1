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

// Must not exceed the room in UTLP_SaveParam::applications: CreateSaveParam stops writing
// identifiers at this number and GetSaveParam caps the reported count with it.
constexpr size_t kMaxApplications = 16;

// Stores a missing setting, which reads as -1, as CM_OFF; other values pass through unchanged.
int32_t offWhenNone(int32_t v) { return v == -1 ? CM_OFF : v; }

}  // namespace

// Null data is refused even with length 0, although SavePushEvent itself accepts an empty event.
// The device selection changes only after the event was taken.
void UC_UIController::SetPushScan(const uint8_t* data, uint32_t length) {
  if (!data) throw kInvalidArgument;
  scan_->SavePushEvent(data, length);
  currentDevice_ = UIID_FIRST_DEVICE;
}

void UC_UIController::GetSaveParam(UTLP_SaveParam* out) const {
  if (!out || !saveParam_) throw kInvalidArgument;
  // The size word is the caller's; the rest is the record the last request built,
  // its count never beyond the identifiers the record has room for.
  out->saveMode = saveParam_->saveMode;
  // Copies the whole array rather than count entries. CreateSaveParam zeroes it before filling, so
  // the tail beyond count reads as 0.
  std::memcpy(out->applications, saveParam_->applications, sizeof(out->applications));
  out->count = std::min<uint16_t>(saveParam_->count, kMaxApplications);
  out->fallback = saveParam_->fallback;
}

// Rebuilds the existing saveParam_ in place: first the save mode, then the application that takes
// the scan, whose display text is stored under its identifier. The scan page comes from
// UIID_SCAN_PAGE; most settings are read from that page's control set, which may be missing.
void UC_UIController::CreateSaveParam() {
  const int32_t scanPage = routedGetValue(UIID_SCAN_PAGE, 0);
  UC_Control* sc = controlsOf(scanPage);
  // A page without a control set leaves the previous current controls in place.
  if (sc) currentControls_ = sc;
  UTLP_SaveParam& rec = *saveParam_;

  rec.saveMode = sc && sc->GetCtrlValue(CTRL_SAVE_DIALOG) == CM_ON ? CM_SAVE_DIALOG : CM_SAVE_AT_ONCE;
  if (scan_) {
    // This overrides the mode set above, even CM_SAVE_DIALOG, so the format check below runs as
    // well.
    if (scan_->GetLXHPDF())
      rec.saveMode = sc && sc->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_PDF_MULTI ? CM_SAVE_PDF_MULTI
                                                                                : CM_SAVE_PDF_PER_PAGE;
    if (sc && rec.saveMode != CM_SAVE_DIALOG) {
      // Resolves a format left to the device before comparing. For example, CM_FORMAT_ON_DEVICE
      // with a format byte of 4 becomes CM_FORMAT_PDF_MULTI and so CM_SAVE_PDF_MULTI. Formats
      // other than the two PDF ones keep the mode chosen so far.
      const int32_t f = scan_->ExchangeSMCodeOutFormat(sc->GetCtrlValue(CTRL_FORMAT));
      if (f == CM_FORMAT_PDF_PAGE) rec.saveMode = CM_SAVE_PDF_PER_PAGE;
      else if (f == CM_FORMAT_PDF_MULTI) rec.saveMode = CM_SAVE_PDF_MULTI;
    }
  }

  // False without a control set, so a branch entered through this test alone may use sc directly.
  // Branches entered by page number may not.
  auto on = [&](int32_t id) { return sc && sc->GetCtrlValue(id) == CM_RADIO_ON; };
  // The record is reused between requests; without clearing, identifiers of a longer earlier list
  // would remain behind the new ones.
  std::memset(rec.applications, 0, sizeof(rec.applications));
  rec.count = 0;
  rec.fallback = 0;

  auto setText = [&](uint32_t uiid, const QString& text) {
    routedSetString(uiid, text, static_cast<uint32_t>(text.size()), 0, UIID_TYPE_STRING, -1);
  };

  const UC_Control* common = controlsOf(CM_PAGE_COMMON);
  // A missing common page counts like a launcher other than LAUNCHER_MAIN. This path returns
  // early, so the fallback stays 0 and no choice is passed to qlt_.
  if (!common || common->GetCtrlValue(CTRL_INFO_LAUNCHER) != LAUNCHER_MAIN) {
    // Started by the photo application: the scan goes back to it.
    rec.applications[0] = UIID_PHOTO_APP;
    rec.count = 1;
    QString text;
    ui_->GetAppFhw(text);
    setText(UIID_PHOTO_APP, text);
    return;
  }

  // A list of 0 means the target has no application list. fallbackKey selects the fallback text
  // and choice is what qlt_ is told; they differ only where a branch sets them apart.
  int32_t list = 0, fallbackKey = 0, choice = 0;
  bool printer = false;
  // The order decides when several conditions hold. The first four radio buttons win over the
  // page, but the OCR page is tested before the mail button, so that button has no effect there.
  if (on(CM_AFTER_OPEN_APPLICATION)) {
    list = sc->GetCtrlValue(CTRL_LARGE_SIZE_SCAN) == CM_ON ? CTRL_OPEN_APPLICATIONS_LARGE : CTRL_OPEN_APPLICATIONS;
    fallbackKey = choice = CM_AFTER_OPEN_APPLICATION;
  } else if (on(CM_AFTER_SEND_TO_APPLICATION)) {
    list = CTRL_SEND_APPLICATIONS;
    fallbackKey = choice = CM_AFTER_SEND_TO_APPLICATION;
  } else if (on(CM_AFTER_COPY_TO_FOLDER)) {
    list = CTRL_COPY_FOLDERS;
    fallbackKey = choice = CM_AFTER_COPY_TO_FOLDER;
  } else if (on(CM_AFTER_OCR)) {
    list = CTRL_OCR_APPLICATIONS;
    fallbackKey = choice = CM_AFTER_OCR;
  } else if (scanPage == CM_FUNCTION_OCR) {
    list = CTRL_OCR_APPLICATIONS;
    fallbackKey = choice = CM_AFTER_OCR;
  } else if (on(CM_AFTER_MAIL) || scanPage == CM_PUSH_MFP_MAIL_2 || scanPage == CM_PUSH_MFP_MAIL_1 || scanPage == CM_PUSH_MFP_MAIL_4 ||
             scanPage == CM_PUSH_SCANNER_MAIL || scanPage == CM_FUNCTION_MAIL || scanPage == CM_PUSH_MFP_MAIL_3) {
    list = CTRL_MAIL_APPLICATIONS;
    fallbackKey = choice = CM_AFTER_MAIL;
  } else if (scanPage == CM_PUSH_SCANNER_SEND) {
    list = CTRL_SEND_DEVICE_APPLICATIONS;
    // The one target whose two keys differ: its fallback text is that of sending to an
    // application, while qlt_ is told mail.
    fallbackKey = CM_AFTER_SEND_TO_APPLICATION;
    choice = CM_AFTER_MAIL;
  } else if (scanPage == CM_PUSH_SCANNER_COPY) {
    printer = true;
    choice = 0;
  } else {
    choice = CM_AFTER_NOTHING;
  }

  if (printer || list == 0) {
    const uint32_t id = printer ? UIID_PRINTER_APP : UIID_NO_APP;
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
    // Reached with the new save mode already set and the application fields cleared, so a throw
    // here leaves a record with count 0, not the previous request's list.
    if (!hasList(start)) throw kTableQueryFailed;
    const uint32_t s = static_cast<uint32_t>(start);
    const int32_t n = routedGetStringNum(UC_UIIDInfo::GetKeyInUIID(s));
    // The clamp covers an empty key. As an example, four strings starting at s with s+2 selected
    // give three applications, recorded as s+2, s, s+1 with a count of 3.
    const int32_t applications = std::max(0, n - 1);
    size_t written = 0;
    if (applications > 0) {
      const uint32_t selected = static_cast<uint32_t>(sc->GetCtrlValue(list));
      rec.applications[written++] = selected;
      if (applications >= 2) {
        // The selected identifier is already in place, so the limit can only cut off others.
        // Skipping it in the loop keeps it from appearing twice.
        for (int32_t k = 0; k < applications && written < kMaxApplications; ++k) {
          const uint32_t id = s + static_cast<uint32_t>(k);
          if (id != selected) rec.applications[written++] = id;
        }
      }
    }
    rec.count = static_cast<uint16_t>(written);
    rec.fallback = UIID_FALLBACK_APP;
    // A target without a fallback row keeps the fallback text it had.
    const QString* before = routedGetStringNum(UIID_FALLBACK_APP) > 0 ? routedGetString(UIID_FALLBACK_APP, 0) : nullptr;
    // Works on a copy, because setText below writes to the same identifier this text was read
    // from.
    QString text = before ? *before : QString();
    ui_->GetInsuranceApplication(fallbackKey, text);
    setText(UIID_FALLBACK_APP, text);
  }
  if (qlt_) qlt_->SetSelectOpenApp(static_cast<uint32_t>(choice));
}

// Passes the application's report on to the usage counters and keeps the film detection result in
// scan_, which happens even when there are no counters.
void UC_UIController::SetScanningParam(const UTLP_ScannedParam* scanned) {
  if (!scanned) throw kInvalidArgument;
  if (qlt_) {
    qlt_->SetScannedPage(scanned->scannedPages);
    qlt_->SetImageType(scanned->imageType);
    // The name comes from the record of the last CreateSaveParam, and is null when that record has
    // no application.
    qlt_->SetOpenAppName(saveRecordApplication());
    const ISM_SCAN_PARAM* request = scan_->GetSMScanParamRef();
    // With the save dialog on, the scan is not counted here; GetXFormInfo counts in mode 0, when
    // the transform settings are known too.
    if (request && request->GetShowSaveDialog() != CM_ON) qlt_->CountUpScanData(request, nullptr);
  }
  scan_->SetAutoFilmDetect(scanned->filmAutoDetect);
}

// Collects the transform settings from several pages. Mode 0 takes format and options from the
// save dialog page; other modes take the options from the scan page and the format from the scan
// or dialog page, depending on the save dialog setting. Missing pages cause their settings to be
// skipped or defaulted.
void UC_UIController::GetXFormInfo(ISM_XFORM_INFO* info, uint32_t mode) {
  if (!info) throw kInvalidArgument;
  const int32_t scanPage = routedGetValue(UIID_SCAN_PAGE, 0);
  if (mode == 0) {
    // The dialog page is refilled from the scan page before its values are read below, then the
    // page that was current is selected again.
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
  // Below table number 5 the format options are read from a page of their own; from 5 on they are
  // read from the scan or dialog page itself. MergeSaveDlgInfo draws the same line.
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
  // Gives the real output format of a page, resolving a choice left to the device; without a
  // control set it is TIFF.
  auto formatOf = [&](const UC_Control* set) {
    return set ? scan_->ExchangeSMCodeOutFormat(set->GetCtrlValue(CTRL_FORMAT)) : CM_FORMAT_TIFF;
  };
  int32_t output;
  if (mode == 0) {
    output = formatOf(dialog);
  } else if (scanPage == CM_FUNCTION_STITCH) {
    output = CM_FORMAT_TIFF;
    // A stitched image stays TIFF while the save dialog is on; otherwise the scan page's format
    // applies.
    if (saveDialog != CM_ON && sc) {
      output = formatOf(sc);
      // In mode 1 a stitch set to multi-page PDF is produced as TIFF; the other modes that get
      // here keep the PDF.
      if (output == CM_FORMAT_PDF_MULTI && mode == 1) output = CM_FORMAT_TIFF;
    }
  } else if (saveDialog != -1 && saveDialog != CM_OFF) {
    output = formatOf(dialog);
  } else {
    output = formatOf(sc);
  }
  // Has to follow the whole choice above, since any branch may yield TIFF. Only TIFF has a large
  // variant here, so a huge image going to another format keeps that format.
  if (output == CM_FORMAT_TIFF && huge) output = CM_FORMAT_LARGE_TIFF;
  check(info->SetXformType(static_cast<uint32_t>(input), static_cast<uint32_t>(output)));

  int32_t direction = 0;
  if (dialog) {
    check(info->SetAdjustSkew(low16(GetCheckBoxParam(dialog, CTRL_ADJUST_SKEW))));
    direction = GetCheckBoxParam(dialog, CTRL_ADJUST_DIRECTION);
  }
  // The value comes from the dialog page, but the scan page decides whether it counts: if the
  // control is not shown there, the correction is off. Mode 0 turns it off in any case.
  if (sc && sc->GetCtrlVisible(CTRL_ADJUST_DIRECTION) != CM_SHOWN) direction = CM_OFF;
  check(info->SetAdjustDocumentDirection(low16(mode == 0 ? CM_OFF : direction)));

  if (sc) check(info->SetResizeImage(static_cast<int16_t>(resizeCode(sc, scanPage))));
  if (settings) check(info->SetOCRLanguage(static_cast<uint32_t>(ocrLanguageCode())));

  if (formatSet) {
    // A hidden control may still hold a value, so quality is used only when the control is not
    // hidden and has one; otherwise the standard quality applies.
    const int32_t q = formatSet->GetCtrlValue(CTRL_JPEG_QUALITY);
    check(info->SetImageCompression(static_cast<int16_t>(
        formatSet->GetCtrlVisible(CTRL_JPEG_QUALITY) != CM_HIDDEN && q != -1 ? q : CM_JPEG_QUALITY_STANDARD)));
    if (sc) {
      // Standard compression is the default. With the format left to the device, only the event's
      // high-compression PDF changes it; otherwise the page's own setting does, unless the scan is
      // black and white, the control is hidden or it has no value.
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
    // Unlike the two options above, this one depends on the control being enabled, not on its
    // visibility.
    const int32_t s = formatSet->GetCtrlValue(CTRL_SEARCHABLE_PDF);
    check(info->SetSearchablePDF(
        static_cast<int16_t>(formatSet->GetCtrlEnable(CTRL_SEARCHABLE_PDF) == CM_ENABLED && s != -1 ? s : CM_OFF)));
  }
  if (sc) {
    // Uses the scan page's format, not the output chosen above, so the two can differ when the
    // dialog page decides the output.
    const int32_t f = formatOf(sc);
    check(info->SetImageRotationByPDFTag(CMIsPDFFormat(f) ? CM_ON : CM_OFF));
  }
  check(info->SetMinPDFPrintWidth(static_cast<uint32_t>(lld_->GetMinPDFWidth())));
  check(info->SetMinPDFPrintLength(static_cast<uint32_t>(lld_->GetMinPDFLength())));
  check(info->SetMaxPDFPrintWidth(static_cast<uint32_t>(lld_->GetMaxPDFWidth())));
  check(info->SetMaxPDFPrintLength(static_cast<uint32_t>(lld_->GetMaxPDFLength())));

  // Comes last so that the counters receive a completely filled info.
  if (mode == 0 && qlt_) qlt_->CountUpScanData(scan_->GetSMScanParamRef(), info);
}

// Tells the application whether another pass follows: a further page of the same PDF, or the back
// sides of a manual duplex scan. NEXT_NONE is set first, so each early return without another
// value means the scan is finished.
void UC_UIController::GetRequireNextParam(UTLP_RequireNextParam* out, uint32_t situation) {
  if (!out) throw kInvalidArgument;
  out->size = sizeof(UTLP_RequireNextParam);
  out->nextMode = NEXT_NONE;
  const int32_t scanPage = routedGetValue(UIID_SCAN_PAGE, 0);
  UC_Control* sc = controlsOf(scanPage);
  if (sc) currentControls_ = sc;
  if (situation == SITUATION_STOP || !sc) return;

  const bool manualDuplex = sc->GetCtrlValue(CTRL_DOCUMENT_TYPE) == CM_SCAN_TYPE_ADF_MANUAL_DUPLEX;
  // A manual duplex scan must have its back sides before further pages are asked for. It therefore
  // gets past this test only after the back pass, while other multi-page PDF scans pass at once,
  // stitch pieces excepted.
  if (sc->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_PDF_MULTI && situation != SITUATION_STITCH_PIECE &&
      !(situation != SITUATION_BACK_PASS && manualDuplex)) {
    // In a push scan only the scanner's mail button asks for more pages; in other scans every page
    // does except the driver dialog.
    const bool another = scan_->GetPushScanning()
                             ? scan_->GetPushScanPageID(lld_->GetDeviceType()) == CM_PUSH_SCANNER_MAIL
                             : scanPage != CM_FUNCTION_DRIVER_DIALOG;
    if (another) {
      out->nextMode = NEXT_PDF_PAGE;
      return;
    }
  }
  // Only a manual duplex scan whose back sides are still to come continues from here.
  if (!manualDuplex || situation == SITUATION_BACK_PASS) return;
  const UC_Control* feeder = controlsOf(CM_PAGE_FEEDER);
  // Without the feeder page there is no layout to read, so the upright layout with the first
  // binding is assumed.
  if (!feeder) {
    out->nextMode = NEXT_BACK_UPRIGHT_BINDING_1;
    return;
  }
  auto on = [&](int32_t id) { return feeder->GetCtrlValue(id) == CM_RADIO_ON; };
  if (on(CM_FEEDER_UPRIGHT) && on(CM_BINDING_1)) out->nextMode = NEXT_BACK_UPRIGHT_BINDING_1;
  else if (on(CM_FEEDER_UPRIGHT) && on(CM_BINDING_2)) out->nextMode = NEXT_BACK_UPRIGHT_BINDING_2;
  else if (on(CM_FEEDER_TURNED) && on(CM_BINDING_1)) out->nextMode = NEXT_BACK_TURNED_BINDING_1;
  else if (on(CM_FEEDER_TURNED) && on(CM_BINDING_2)) out->nextMode = NEXT_BACK_TURNED_BINDING_2;
  else throw kNoDuplexCombination;
}

// State 0 copies the scan page's save settings to the dialog page; any other state writes them
// back. Nothing happens if either page lacks controls or the scan page is the dialog page itself.
void UC_UIController::MergeSaveDlgInfo(int32_t state) {
  const int32_t scanPage = scan_->GetScanPageID();
  UC_Control* scanSet = controlsOf(scanPage);
  UC_UIIDInfo* scanStore = storeOf(scanPage);
  UC_Control* cur = controlsOf(CM_PAGE_SAVE_DIALOG);
  UC_UIIDInfo* dialogStore = storeOf(CM_PAGE_SAVE_DIALOG);
  if (!scanSet || !cur || scanPage == CM_PAGE_SAVE_DIALOG) return;

  uint16_t number = 7;
  (void)GetUITorvexNum(&number);
  const int32_t start = cur->GetCtrlUiidDefStart(CTRL_FILE_NAME);

  // The file-name history: the strings of 3594's key, element by element.
  auto copyStrings = [&](UC_UIIDInfo* from, UC_UIIDInfo* to) {
    // When both pages share one store, the deletion below would wipe the strings about to be
    // copied.
    if (!hasList(start) || !from || !to || from == to) return;
    const uint32_t u = static_cast<uint32_t>(start);
    const uint32_t key = UC_UIIDInfo::GetKeyInUIID(u);
    const UIID_TYPE type = UC_UIIDInfo::GetTypeInUIID(u);
    // Clearing first keeps old entries from surviving a shorter history: three strings copied over
    // five would otherwise leave the last two.
    to->DelStringAll(key);
    const int32_t n = std::max(0, from->GetStringNum(key));
    for (int32_t i = 0; i < n; ++i) {
      ICMSTR_CLASS* s = from->GetStringCls(key, static_cast<uint32_t>(i));
      const QString* t = s ? s->ComGetWString() : nullptr;
      // A missing element becomes an empty text, so that later strings keep their index.
      const QString text = t ? *t : QString();
      // The length limit is raised to the text's own size where needed: a limit of 0 with a text
      // of 12 characters is stored as 12.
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
    // Below 5 these options live on CM_PAGE_FORMAT, which GetXFormInfo reads directly, so there is
    // nothing to mirror.
    if (number < 5) return;
    for (int32_t id : {CTRL_JPEG_QUALITY_LABEL, CTRL_JPEG_QUALITY, CTRL_PDF_COMPRESSION_LABEL, CTRL_PDF_COMPRESSION}) copyFull(from, to, id, false);
    copyFull(from, to, CTRL_SEARCHABLE_PDF, true);
    to->SetCtrlValue(CTRL_DATE_SUBFOLDER, offWhenNone(from->GetCtrlValue(CTRL_DATE_SUBFOLDER)));
  };

  if (state == 0) {
    // The dialog offers exactly the scan page's formats, so entries from an earlier opening are
    // dropped first.
    cur->DelCtrlList(CTRL_FORMAT);
    for (int32_t j = 0; j < std::max(0, scanSet->GetCtrlListSize(CTRL_FORMAT)); ++j)
      cur->SetCtrlList(CTRL_FORMAT, scanSet->GetCtrlList(CTRL_FORMAT, static_cast<uint32_t>(j)));
    cur->SetCtrlValue(CTRL_FORMAT, scanSet->GetCtrlValue(CTRL_FORMAT));
    copyStrings(scanStore, dialogStore);
    for (int32_t id : {CTRL_FILE_NAME, CTRL_SAVE_FOLDER}) cur->SetCtrlValue(id, scanSet->GetCtrlValue(id));
    // These two only travel towards the dialog; the write-back below leaves the scan page's values
    // alone.
    for (int32_t id : {CTRL_DEVICE_COMPRESSION, CTRL_LARGE_SIZE_SCAN}) cur->SetCtrlValue(id, offWhenNone(scanSet->GetCtrlValue(id)));
    copyFormatOptions(scanSet, cur);
  } else {
    // Only the selected format returns, as the list itself came from the scan page.
    scanSet->SetCtrlValue(CTRL_FORMAT, cur->GetCtrlValue(CTRL_FORMAT));
    copyStrings(dialogStore, scanStore);
    for (int32_t id : {CTRL_FILE_NAME, CTRL_SAVE_FOLDER}) scanSet->SetCtrlValue(id, cur->GetCtrlValue(id));
    copyFormatOptions(cur, scanSet);
  }
}

}  // namespace rbn
