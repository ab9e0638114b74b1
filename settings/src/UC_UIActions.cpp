// The user's actions on controls: the buttons with an action of the model's own, a
// changed value reaching the pages that share it, and its dependents decided again.
#include "UC_UIController.h"

#include <algorithm>

#include "UC_Utility.h"

namespace rbn {

void UC_UIController::SetUIAction(int32_t source, int32_t ctrlID, int32_t value)
{
    switch (ctrlID) {
    case CTRL_HELP_MAIN:
        if (qlt_)
            qlt_->IncrementHelpMain();
        break;
    case CTRL_HELP_SCAN:
        if (qlt_)
            qlt_->IncrementHelpScan();
        break;
    case CTRL_HELP_SPECIAL:
        if (qlt_)
            qlt_->IncrementHelpSpecial();
        break;
    case CTRL_HELP_STITCH:
        if (qlt_)
            qlt_->IncrementHelpStitch();
        break;
    case CTRL_RESTORE_DEFAULTS:
        RestoreUserSettings(currentPage_);
        break;
    case CTRL_APPLY_TO_ALL:
        applyToAllPages();
        break;
    case CTRL_ROTATE_LEFT:
    case CTRL_ROTATE_RIGHT:
        if (qlt_)
            qlt_->SetRotateImage(1);
        break;
    default:
        if (currentControls_)
            currentControls_->SetCtrlValue(ctrlID, value);
    }
    if (currentControls_)
        shareChangedValue(ctrlID, value);
    std::vector<int32_t> ids;
    ui_->GetListDependOnSearchID(ids, TABLE_SLOT_CONTROL, ctrlID);
    Collected collected;
    collectDependents(collected, ids);
    if (currentControls_) {
        const int32_t type = currentControls_->GetCtrlType(ctrlID);
        DecideCtrlValue(collected, CALLED_FROM_ACTION, type);
    }
    // A large-size scan needs an after-scan choice: without one it opens the files.
    if (ctrlID == CTRL_LARGE_SIZE_SCAN && currentControls_) {
        bool allOff = true;
        for (int32_t c = CM_AFTER_OPEN_APPLICATION; c <= static_cast<int32_t>(CM_AFTER_NOTHING); ++c)
            allOff = allOff && currentControls_->GetCtrlValue(c) == CM_RADIO_OFF;
        if (allOff)
            SetUIAction(source, CM_AFTER_OPEN_APPLICATION, CM_RADIO_ON);
    }
}

// Applies the file names to every page (each page's chosen prefix moves to the front of
// its history) and saves the settings; the older tables' format page is opened again.
void UC_UIController::applyToAllPages()
{
    const int32_t before = currentPage_;
    for (int32_t page : builtPages()) {
        SetPageID(page);
        UC_Control* set = controlsOf(page);
        const int32_t v = set->GetCtrlValue(CTRL_FILE_NAME);
        const int32_t u = set->GetCtrlUiidDefStart(CTRL_FILE_NAME);
        if (v != -1 && hasList(u)) {
            if (currentStore_ && v >= u)
                currentStore_->SwapString(UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(u)),
                                          static_cast<uint32_t>(v - u));
            set->SetCtrlValue(CTRL_FILE_NAME, u);
        }
        uint16_t number = 7;
        (void)GetUITorvexNum(&number);
        if (page == CM_PAGE_FORMAT && number < UI_TABLE_FORMATS_PER_PAGE) {
            UpdateControlForOpen();
            MergeUIIDInfo();
        }
    }
    SetPageID(before);
    SaveSetting();
}

// A changed value reaches the pages that share it: an application or folder list that
// lost the chosen entry, a control shared by every page, and the value kept for the
// page's document type.
void UC_UIController::shareChangedValue(int32_t ctrlID, int32_t value)
{
    static constexpr int32_t kLists[] = {
        CTRL_OPEN_APPLICATIONS, CTRL_MAIL_APPLICATIONS, CTRL_SEND_APPLICATIONS,       CTRL_COPY_FOLDERS,
        CTRL_OCR_APPLICATIONS,  CTRL_SAVE_FOLDER,       CTRL_SEND_DEVICE_APPLICATIONS};
    if (std::find(std::begin(kLists), std::end(kLists), ctrlID) != std::end(kLists))
        CheckDeletedDropDownItem(ctrlID, value);
    if (currentControls_->GetCtrlAsync(ctrlID) == ASYNC_ALL_PAGES)
        SynchronizeControl(ctrlID, value);
    const int32_t docType = currentControls_->GetCtrlValue(CTRL_DOCUMENT_TYPE);
    if (docType != -1 && ctrlID != CTRL_DOCUMENT_TYPE)
        currentControls_->SetCtrlValueInSavedEveryDocs(docType, ctrlID, value);
}

void UC_UIController::CheckDeletedDropDownItem(int32_t ctrlID, int32_t value)
{
    const int32_t n =
        std::max(0, routedGetStringNum(UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(value))));
    for (auto& [page, set] : model_.controls) {
        if (!set || !set->GetCtrlIDExist(ctrlID))
            continue;
        if (set->GetCtrlValue(ctrlID) - set->GetCtrlUiidDefStart(ctrlID) >= n)
            set->SetCtrlValue(ctrlID, value);
    }
}

void UC_UIController::SynchronizeControl(int32_t ctrlID, int32_t value)
{
    for (auto& [page, set] : model_.controls)
        if (set && set->GetCtrlIDExist(ctrlID))
            set->SetCtrlValue(ctrlID, value);
}

}  // namespace rbn
