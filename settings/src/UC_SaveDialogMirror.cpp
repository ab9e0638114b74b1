// The save dialog page, which mirrors the scan page's save settings while it is open
// and hands them back when it closes.
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include <algorithm>

#include "UC_Utility.h"

namespace rbn {

namespace {

// Copies save settings between the scan page's controls and string store and those of the save
// dialog page. State 0 fills the dialog from the scan page, and any other state writes the
// dialog's choices back. Both directions share the same copying helpers with source and target
// swapped, so what they cover stays symmetrical; the format list and two switches travel only
// towards the dialog.
int32_t offWhenNone(int32_t v)
{
    return v == -1 ? CM_OFF : v;
}

}  // namespace

void UC_UIController::MergeSaveDlgInfo(int32_t state)
{
    const int32_t scanPage = scan_->GetScanPageID();
    UC_Control* scanSet = controlsOf(scanPage);
    UC_UIIDInfo* scanStore = storeOf(scanPage);
    UC_Control* cur = controlsOf(CM_PAGE_SAVE_DIALOG);
    UC_UIIDInfo* dialogStore = storeOf(CM_PAGE_SAVE_DIALOG);
    // With the dialog as its own scan page, source and target would be one set, and clearing the
    // format list below would destroy the entries about to be read.
    if (!scanSet || !cur || scanPage == CM_PAGE_SAVE_DIALOG)
        return;

    uint16_t number = 7;
    (void)GetUITorvexNum(&number);
    const int32_t start = cur->GetCtrlUiidDefStart(CTRL_FILE_NAME);

    // The file-name history: the strings of 3594's key, element by element.
    auto copyStrings = [&](UC_UIIDInfo* from, UC_UIIDInfo* to) {
        // Copying a store onto itself would delete the strings before they are read.
        if (!hasList(start) || !from || !to || from == to)
            return;
        const uint32_t u = static_cast<uint32_t>(start);
        const uint32_t key = UC_UIIDInfo::GetKeyInUIID(u);
        const UIID_TYPE type = UC_UIIDInfo::GetTypeInUIID(u);
        to->DelStringAll(key);
        const int32_t n = std::max(0, from->GetStringNum(key));
        for (int32_t i = 0; i < n; ++i) {
            ICMSTR_CLASS* s = from->GetStringCls(key, static_cast<uint32_t>(i));
            // A missing string is stored as an empty one to hold its place, because the file-name
            // value is start plus index: start + 2 must still pick the third string.
            const QString* t = s ? s->ComGetWString() : nullptr;
            const QString text = t ? *t : QString();
            to->SetString(key, text,
                          std::max(s ? s->ComGetMaxLength() : 0u, static_cast<uint32_t>(text.size())),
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
        // Older tables have their format options on the separate format page, so there is nothing
        // to mirror.
        if (number < UI_TABLE_FORMATS_PER_PAGE)
            return;
        for (int32_t id :
             {CTRL_JPEG_QUALITY_LABEL, CTRL_JPEG_QUALITY, CTRL_PDF_COMPRESSION_LABEL, CTRL_PDF_COMPRESSION})
            copyFull(from, to, id, false);
        copyFull(from, to, CTRL_SEARCHABLE_PDF, true);
        to->SetCtrlValue(CTRL_DATE_SUBFOLDER, offWhenNone(from->GetCtrlValue(CTRL_DATE_SUBFOLDER)));
    };

    if (state == 0) {
        cur->DelCtrlList(CTRL_FORMAT);
        for (int32_t j = 0; j < std::max(0, scanSet->GetCtrlListSize(CTRL_FORMAT)); ++j)
            cur->SetCtrlList(CTRL_FORMAT, scanSet->GetCtrlList(CTRL_FORMAT, static_cast<uint32_t>(j)));
        cur->SetCtrlValue(CTRL_FORMAT, scanSet->GetCtrlValue(CTRL_FORMAT));
        copyStrings(scanStore, dialogStore);
        for (int32_t id : {CTRL_FILE_NAME, CTRL_SAVE_FOLDER})
            cur->SetCtrlValue(id, scanSet->GetCtrlValue(id));
        // These two are not handed back on closing; a missing value (-1) shows as off.
        for (int32_t id : {CTRL_DEVICE_COMPRESSION, CTRL_LARGE_SIZE_SCAN})
            cur->SetCtrlValue(id, offWhenNone(scanSet->GetCtrlValue(id)));
        copyFormatOptions(scanSet, cur);
    } else {
        scanSet->SetCtrlValue(CTRL_FORMAT, cur->GetCtrlValue(CTRL_FORMAT));
        copyStrings(dialogStore, scanStore);
        for (int32_t id : {CTRL_FILE_NAME, CTRL_SAVE_FOLDER})
            scanSet->SetCtrlValue(id, cur->GetCtrlValue(id));
        copyFormatOptions(cur, scanSet);
    }
}

}  // namespace rbn
