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
const QString* UC_UIController::saveRecordApplication() const
{
    if (!saveParam_ || saveParam_->count == 0)
        return nullptr;
    const uint32_t id = saveParam_->applications[0];
    const uint32_t key = UC_UIIDInfo::GetKeyInUIID(id);
    const uint32_t index = id == key ? 0 : id - key - 1;
    if (static_cast<int32_t>(index) >= routedGetStringNum(key))
        return nullptr;
    return routedGetString(key, index);
}

// Started by another application than the main one: the photo application, or a
// save record that hands the scan to a new application.
bool UC_UIController::specialLauncher() const
{
    const UC_Control* common = controlsOf(CM_PAGE_COMMON);
    if (!common || common->GetCtrlValue(CTRL_INFO_LAUNCHER) != LAUNCHER_MAIN)
        return true;
    const QString* app = saveRecordApplication();
    return app && app->startsWith(QLatin1String("@NewApp"));
}

void UC_UIController::GetSaveParam(UTLP_SaveParam* out) const
{
    if (!out || !saveParam_)
        throw kInvalidArgument;
    // The size word is the caller's; the rest is the record the last request built,
    // its count never beyond the identifiers the record has room for.
    out->saveMode = saveParam_->saveMode;
    std::memcpy(out->applications, saveParam_->applications, sizeof(out->applications));
    out->count = std::min<uint16_t>(saveParam_->count, kMaxApplications);
    out->fallback = saveParam_->fallback;
}

// The steps of one save record: the save mode, then the application that takes the scan
// (back to the photo application that started it, the printer, none, or the after-scan
// choice's application list with its fallback).
class UC_SaveRecordBuilder {
public:
    explicit UC_SaveRecordBuilder(UC_UIController& uc)
        : uc_(uc), ui_(uc.ui_.get()), scan_(uc.scan_.get()), rec_(*uc.saveParam_)
    {
    }

    void Build()
    {
        scanPage_ = uc_.routedGetValue(::UIID::ScanPage, 0);
        sc_ = uc_.controlsOf(scanPage_);
        if (sc_)
            uc_.currentControls_ = sc_;
        setSaveMode();
        std::memset(rec_.applications, 0, sizeof(rec_.applications));
        rec_.count = 0;
        rec_.fallback = 0;
        if (backToPhotoApplication())
            return;
        const Target target = chooseTarget();
        if (target.printer || target.list == 0)
            setFixedApplication(target.printer);
        else
            setApplicationList(target);
        if (uc_.qlt_)
            uc_.qlt_->SetSelectOpenApp(static_cast<uint32_t>(target.choice));
    }

private:
    // The after-scan target: the list control of its applications (0 for none), the
    // choice whose fallback row applies, the choice the usage counters see, and whether
    // the scan goes to the printer.
    struct Target {
        int32_t list = 0, fallbackKey = 0, choice = 0;
        bool printer = false;
    };

    // The save dialog, or saving at once; a PDF saved as such (or one the driver's own
    // dialog leaves to be made) is one file per page or one for all pages.
    void setSaveMode()
    {
        rec_.saveMode =
            sc_ && sc_->GetCtrlValue(CTRL_SAVE_DIALOG) == CM_ON ? CM_SAVE_DIALOG : CM_SAVE_AT_ONCE;
        if (scan_) {
            if (scan_->GetLXHPDF())
                rec_.saveMode = sc_ && sc_->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_PDF_MULTI
                                    ? CM_SAVE_PDF_MULTI
                                    : CM_SAVE_PDF_PER_PAGE;
            if (sc_ && rec_.saveMode != CM_SAVE_DIALOG) {
                const int32_t f = scan_->ExchangeSMCodeOutFormat(sc_->GetCtrlValue(CTRL_FORMAT));
                if (f == CM_FORMAT_PDF_PAGE)
                    rec_.saveMode = CM_SAVE_PDF_PER_PAGE;
                else if (f == CM_FORMAT_PDF_MULTI)
                    rec_.saveMode = CM_SAVE_PDF_MULTI;
            }
        }
    }

    void setText(uint32_t uiid, const QString& text)
    {
        uc_.routedSetString(uiid, text, static_cast<uint32_t>(text.size()), 0, UIID_TYPE_STRING, -1);
    }

    // Started by the photo application: the scan goes back to it.
    bool backToPhotoApplication()
    {
        const UC_Control* common = uc_.controlsOf(CM_PAGE_COMMON);
        if (common && common->GetCtrlValue(CTRL_INFO_LAUNCHER) == LAUNCHER_MAIN)
            return false;
        rec_.applications[0] = UIID_PHOTO_APP;
        rec_.count = 1;
        QString text;
        ui_->GetAppFhw(text);
        setText(UIID_PHOTO_APP, text);
        return true;
    }

    // The chosen after-scan radio button, else what the scan page itself implies (OCR,
    // e-mail, the send page's list, the printer of a copy), else no application.
    Target chooseTarget() const
    {
        auto on = [&](int32_t id) { return sc_ && sc_->GetCtrlValue(id) == CM_RADIO_ON; };
        Target t;
        if (on(CM_AFTER_OPEN_APPLICATION)) {
            t.list = sc_->GetCtrlValue(CTRL_LARGE_SIZE_SCAN) == CM_ON ? CTRL_OPEN_APPLICATIONS_LARGE
                                                                      : CTRL_OPEN_APPLICATIONS;
            t.fallbackKey = t.choice = CM_AFTER_OPEN_APPLICATION;
        } else if (on(CM_AFTER_SEND_TO_APPLICATION)) {
            t.list = CTRL_SEND_APPLICATIONS;
            t.fallbackKey = t.choice = CM_AFTER_SEND_TO_APPLICATION;
        } else if (on(CM_AFTER_COPY_TO_FOLDER)) {
            t.list = CTRL_COPY_FOLDERS;
            t.fallbackKey = t.choice = CM_AFTER_COPY_TO_FOLDER;
        } else if (on(CM_AFTER_OCR)) {
            t.list = CTRL_OCR_APPLICATIONS;
            t.fallbackKey = t.choice = CM_AFTER_OCR;
        } else if (scanPage_ == CM_FUNCTION_OCR) {
            t.list = CTRL_OCR_APPLICATIONS;
            t.fallbackKey = t.choice = CM_AFTER_OCR;
        } else if (on(CM_AFTER_MAIL) || IsMailPage(scanPage_)) {
            t.list = CTRL_MAIL_APPLICATIONS;
            t.fallbackKey = t.choice = CM_AFTER_MAIL;
        } else if (scanPage_ == CM_PUSH_SCANNER_SEND) {
            t.list = CTRL_SEND_DEVICE_APPLICATIONS;
            t.fallbackKey = CM_AFTER_SEND_TO_APPLICATION;
            t.choice = CM_AFTER_MAIL;
        } else if (scanPage_ == CM_PUSH_SCANNER_COPY) {
            t.printer = true;
            t.choice = 0;
        } else {
            t.choice = CM_AFTER_NOTHING;
        }
        return t;
    }

    // The printer, or no application: one identifier that is also the fallback.
    void setFixedApplication(bool printer)
    {
        const uint32_t id = printer ? UIID_PRINTER_APP : UIID_NO_APP;
        rec_.applications[0] = id;
        rec_.fallback = id;
        rec_.count = 1;
        QString text;
        if (printer)
            ui_->GetAppPrinter(text);
        else
            ui_->GetAppNone(text);
        setText(id, text);
    }

    // The application list of the chosen target: its stored strings but the last, the
    // selected one first. A target whose list control is not on the scan page cannot be
    // resolved.
    void setApplicationList(const Target& target)
    {
        const int32_t start = sc_ ? sc_->GetCtrlUiidDefStart(target.list) : -1;
        if (!hasList(start))
            throw kTableQueryFailed;
        const uint32_t s = static_cast<uint32_t>(start);
        const int32_t n = uc_.routedGetStringNum(UC_UIIDInfo::GetKeyInUIID(s));
        const int32_t applications = std::max(0, n - 1);
        size_t written = 0;
        if (applications > 0) {
            const uint32_t selected = static_cast<uint32_t>(sc_->GetCtrlValue(target.list));
            rec_.applications[written++] = selected;
            if (applications >= 2) {
                for (int32_t k = 0; k < applications && written < kMaxApplications; ++k) {
                    const uint32_t id = s + static_cast<uint32_t>(k);
                    if (id != selected)
                        rec_.applications[written++] = id;
                }
            }
        }
        rec_.count = static_cast<uint16_t>(written);
        rec_.fallback = UIID_FALLBACK_APP;
        // A target without a fallback row keeps the fallback text it had.
        const QString* before = uc_.routedGetStringNum(UIID_FALLBACK_APP) > 0
                                    ? uc_.routedGetString(UIID_FALLBACK_APP, 0)
                                    : nullptr;
        QString text = before ? *before : QString();
        ui_->GetInsuranceApplication(target.fallbackKey, text);
        setText(UIID_FALLBACK_APP, text);
    }

    UC_UIController& uc_;
    UC_UITorvex* ui_;
    UC_Scan* scan_;
    UTLP_SaveParam& rec_;
    int32_t scanPage_ = 0;
    UC_Control* sc_ = nullptr;  // the scan page's control set
};

void UC_UIController::CreateSaveParam()
{
    UC_SaveRecordBuilder(*this).Build();
}

}  // namespace rbn
