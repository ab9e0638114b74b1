// The save-record builder: where and how a scan is saved and which application takes
// it afterwards, built with every scan request.
#include "UC_UIController.h"

#include <algorithm>
#include <cstring>

#include "UC_Utility.h"

namespace rbn {

namespace {

constexpr size_t kMaxApplications = 16;

}  // namespace

// The text of the save record's first application identifier, null without one.
const QString* UC_UIController::saveRecordApplication() const {
  if (!saveParam_ || saveParam_->count == 0) return nullptr;
  const uint32_t id = saveParam_->applications[0];
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(id);
  const uint32_t index = id == key ? 0 : id - key - 1;
  if (static_cast<int32_t>(index) >= routedGetStringNum(key)) return nullptr;
  return routedGetString(key, index);
}

// Started by another application than the main one: the photo application, or a
// save record that hands the scan to a new application.
bool UC_UIController::specialLauncher() const {
  const UC_Control* common = controlsOf(CM_PAGE_COMMON);
  if (!common || common->GetCtrlValue(CTRL_INFO_LAUNCHER) != LAUNCHER_MAIN) return true;
  const QString* app = saveRecordApplication();
  return app && app->startsWith(QLatin1String("@NewApp"));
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
  const int32_t scanPage = routedGetValue(UIID_SCAN_PAGE, 0);
  UC_Control* sc = controlsOf(scanPage);
  if (sc) currentControls_ = sc;
  UTLP_SaveParam& rec = *saveParam_;

  rec.saveMode = sc && sc->GetCtrlValue(CTRL_SAVE_DIALOG) == CM_ON ? CM_SAVE_DIALOG : CM_SAVE_AT_ONCE;
  if (scan_) {
    if (scan_->GetLXHPDF())
      rec.saveMode = sc && sc->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_PDF_MULTI ? CM_SAVE_PDF_MULTI
                                                                                : CM_SAVE_PDF_PER_PAGE;
    if (sc && rec.saveMode != CM_SAVE_DIALOG) {
      const int32_t f = scan_->ExchangeSMCodeOutFormat(sc->GetCtrlValue(CTRL_FORMAT));
      if (f == CM_FORMAT_PDF_PAGE) rec.saveMode = CM_SAVE_PDF_PER_PAGE;
      else if (f == CM_FORMAT_PDF_MULTI) rec.saveMode = CM_SAVE_PDF_MULTI;
    }
  }

  auto on = [&](int32_t id) { return sc && sc->GetCtrlValue(id) == CM_RADIO_ON; };
  std::memset(rec.applications, 0, sizeof(rec.applications));
  rec.count = 0;
  rec.fallback = 0;

  auto setText = [&](uint32_t uiid, const QString& text) {
    routedSetString(uiid, text, static_cast<uint32_t>(text.size()), 0, UIID_TYPE_STRING, -1);
  };

  const UC_Control* common = controlsOf(CM_PAGE_COMMON);
  if (!common || common->GetCtrlValue(CTRL_INFO_LAUNCHER) != LAUNCHER_MAIN) {
    // Started by the photo application: the scan goes back to it.
    rec.applications[0] = UIID_PHOTO_APP;
    rec.count = 1;
    QString text;
    ui_->GetAppFhw(text);
    setText(UIID_PHOTO_APP, text);
    return;
  }

  int32_t list = 0, fallbackKey = 0, choice = 0;
  bool printer = false;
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
    rec.fallback = UIID_FALLBACK_APP;
    // A target without a fallback row keeps the fallback text it had.
    const QString* before = routedGetStringNum(UIID_FALLBACK_APP) > 0 ? routedGetString(UIID_FALLBACK_APP, 0) : nullptr;
    QString text = before ? *before : QString();
    ui_->GetInsuranceApplication(fallbackKey, text);
    setText(UIID_FALLBACK_APP, text);
  }
  if (qlt_) qlt_->SetSelectOpenApp(static_cast<uint32_t>(choice));
}

}  // namespace rbn
