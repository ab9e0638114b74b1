// Values and strings by item identifier, with the queries and commands behind the
// reserved identifiers (the open page's controls, the page list, the scan page).
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include <algorithm>

namespace rbn {

int32_t UC_UIController::GetValue(uint32_t uiid)
{
    if (uiid == ::UIID::PageEntryCount)
        return openCurrentPage();
    if (uiid >= ::UIID::EntryList && uiid <= UIID_CONTROL_QUERY_LAST)
        return controlQuery(uiid);
    if (uiid == ::UIID::Function || uiid == ::UIID::ScanPage)
        return currentPage_;
    if (uiid == ::UIID::PrintOption) {
        if (!currentControls_)
            return -1;
        const int32_t v = currentControls_->GetCtrlValue(CTRL_SCALING);
        return (v == CM_SCALE_FIT && scan_ && scan_->GetAutoFilmDetect() == 2) ? CM_SCALE_FIT_TURNED : v;
    }
    if (uiid == ::UIID::PrintScale)
        return scan_ ? scan_->GetCopyScaling() : 100;
    if (uiid == UIID_SETTINGS_CHECK) {
        UC_Control* s = controlsOf(CM_FUNCTION_SETTINGS);
        return s ? s->GetCtrlValue(CTRL_SETTINGS_CHECK) : -1;
    }
    if (uiid == ::UIID::FurtherFunctionCount)
        return pageCount();
    if (uiid > ::UIID::PageList && uiid <= UIID_PAGE_LIST_LAST)
        return pageListValue(uiid - ::UIID::PageList - 1);
    if (uiid == ::UIID::DateFolderMode)
        return dateSubfolderValue();
    if (uiid == ::UIID::OCRLanguage) {
        UC_Control* s = controlsOf(CM_FUNCTION_SETTINGS);
        if (!s)
            return -1;
        if (s->GetCtrlVisible(CTRL_OCR_LANGUAGE) != CM_SHOWN)
            return CM_OCR_LANGUAGE_DEFAULT;
        const int32_t v = s->GetCtrlValue(CTRL_OCR_LANGUAGE);
        return v == -1 ? CM_OCR_LANGUAGE_DEFAULT : v;
    }
    const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
    switch (UC_UIIDInfo::GetTypeInUIID(uiid)) {
    case UIID_TYPE_NUMBER_COUNT:
        return routedGetValueNum(key);
    case UIID_TYPE_STRING_COUNT:
        return routedGetStringNum(key);
    case UIID_TYPE_NUMBER_LIST:
    case UIID_TYPE_STRING_LIST:
        return listChoice(uiid);
    case UIID_TYPE_NUMBER:
    case UIID_TYPE_STRING:
        return routedGetValue(key, 0);
    default:
        return routedGetValue(key, (uiid & 0xFFFF) - 1);
    }
}

// Opens the current page for display: its dependents decided and its string lists
// merged in; the number of its controls, -1 without its control set.
int32_t UC_UIController::openCurrentPage()
{
    UC_Control* set = controlsOf(currentPage_);
    if (!set)
        return -1;
    SetPageID(currentPage_);
    const int32_t n = currentControls_ ? static_cast<int32_t>(currentControls_->GetCtrlItemNum()) : -1;
    UpdateControlForOpen();
    MergeUIIDInfo();
    return n;
}

// A property of a control of the open page, or an element of its list; a format list
// answers -1 for a format the launch does not allow.
int32_t UC_UIController::controlQuery(uint32_t uiid) const
{
    const uint32_t upper = uiid >> 16;
    const uint32_t index = (uiid & 0xFFFF) - 1;
    const int32_t id = currentControls_ ? currentControls_->GetCtrlID(index) : 0;
    UC_Control* c = currentControls_;
    switch (upper) {
    case QUERY_CONTROL_ID:
        return id;
    case QUERY_TYPE:
        return c ? c->GetCtrlType(id) : -1;
    case QUERY_STRING_ID:
        return c ? c->GetCtrlStringID(id) : -1;
    case QUERY_ENABLE:
        return c ? c->GetCtrlEnable(id) : -1;
    case QUERY_VISIBLE:
        return c ? c->GetCtrlVisible(id) : -1;
    case QUERY_VALUE:
        return c ? c->GetCtrlValue(id) : -1;
    case QUERY_LIST_SIZE:
        return c ? c->GetCtrlListSize(id) : -1;
    default:
        break;
    }
    const uint32_t j = (uiid - UIID_LIST_ITEMS) >> 20;
    if (!c)
        return -1;
    const int32_t item = c->GetCtrlList(id, j);
    if (id == CTRL_FORMAT || id == CTRL_AUTO_DOCUMENT_FORMAT || id == CTRL_AUTO_PHOTO_FORMAT) {
        UC_UIIDInfo* s = route(::UIID::AllowedFormats);
        if (s && s->GetValueNum(::UIID::AllowedFormats) > 0 && !s->IsValue(::UIID::AllowedFormats, item))
            return -1;
    }
    return item;
}

// With the older product and its TWAIN driver installed, a device table of driver year
// 8 or earlier leaves the device's push pages to the older product.
bool UC_UIController::pushPagesLeftToOlderProduct() const
{
    return ComPictavo1Exist() && ComTWAINExist() && lld_ && lld_->GetLLDYear() <= 8;
}

// The number of pages in the page list, without the push pages left to the older product.
int32_t UC_UIController::pageCount() const
{
    int32_t n = routedGetValueNum(::UIID::PageList);
    if (n < 0)
        n = 0;
    if (pushPagesLeftToOlderProduct()) {
        UC_UIIDInfo* s = route(::UIID::PageList);
        n -= s ? static_cast<int32_t>(s->GetPushValueNum()) : 0;
    }
    return n;
}

// Page-list element i; the push pages left to the older product are skipped.
int32_t UC_UIController::pageListValue(uint32_t i) const
{
    int32_t v = routedGetValue(::UIID::PageList, i);
    if (IsPushPage(v) && pushPagesLeftToOlderProduct()) {
        UC_UIIDInfo* s = route(::UIID::PageList);
        v = routedGetValue(::UIID::PageList, i + (s ? s->GetPushValueNum() : 0));
    }
    return v;
}

// The date choice of the save: the scan page's, or the save dialog's while it is open
// when the save dialog follows the scan.
int32_t UC_UIController::dateSubfolderValue() const
{
    if (!scanControls_)
        return -1;
    int32_t v;
    if (scanControls_->GetCtrlValue(CTRL_SAVE_DIALOG) != CM_ON) {
        v = scanControls_->GetCtrlValue(CTRL_DATE_SUBFOLDER);
    } else if (currentPage_ == CM_PAGE_SAVE_DIALOG && currentControls_) {
        v = currentControls_->GetCtrlValue(CTRL_DATE_SUBFOLDER);
    } else {
        v = scanControls_->GetCtrlValue(CTRL_DATE_SUBFOLDER);
    }
    return v == -1 ? CM_OFF : v;
}

// A whole list's identifier answers the chosen element: the current device, the
// temporary folder as the save folder of a copy, else the value of the control whose
// list it is, from the scan page (from the open page while the save dialog follows).
int32_t UC_UIController::listChoice(uint32_t uiid) const
{
    if (uiid == ::UIID::CurrentDevice)
        return static_cast<int32_t>(currentDevice_);
    if (!scan_)
        return -1;
    if (uiid == ::UIID::SaveFolderStringID && scan_->GetScanPageID() == CM_PUSH_SCANNER_COPY)
        return ::UIID::TemporaryFolder;
    auto valueOf = [&](UC_Control* c) {
        if (!c)
            return -1;
        const int32_t id = c->GetCtrlIDFromUIID(static_cast<int32_t>(uiid + 1));
        return id == -1 ? -1 : c->GetCtrlValue(id);
    };
    const bool dialog = scanControls_ && scanControls_->GetCtrlValue(CTRL_SAVE_DIALOG) == CM_ON;
    if (scanControls_ && !dialog) {
        const int32_t v = valueOf(scanControls_);
        if (v != -1)
            return v;
    }
    if (dialog) {
        const int32_t v = valueOf(currentControls_);
        if (v != -1)
            return v;
    }
    return valueOf(currentControls_);
}

void UC_UIController::SetValue(uint32_t uiid, int32_t value)
{
    if (uiid == UIID_SETTINGS_CHECK) {
        if (UC_Control* s = controlsOf(CM_FUNCTION_SETTINGS))
            s->SetCtrlValue(CTRL_SETTINGS_CHECK, value);
        return;
    }
    if (uiid == ::UIID::Function) {
        switchPage(value);
        return;
    }
    if (uiid == ::UIID::ScanPage) {
        nameScanPage(value);
        return;
    }
    const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
    const UIID_TYPE type = UC_UIIDInfo::GetTypeInUIID(uiid);
    switch (type) {
    case UIID_TYPE_NUMBER_COUNT:
        if (UC_UIIDInfo* s = route(key))
            s->SetValueNum(key, static_cast<uint32_t>(value));
        return;
    case UIID_TYPE_STRING_COUNT:
        if (UC_UIIDInfo* s = route(key))
            s->SetStringNum(key, static_cast<uint32_t>(value));
        return;
    case UIID_TYPE_NUMBER_LIST:
    case UIID_TYPE_STRING_LIST:
        if (uiid == ::UIID::CurrentDevice) {
            currentDevice_ = static_cast<uint32_t>(value);
        } else if (currentControls_) {
            const int32_t id = currentControls_->GetCtrlIDFromUIID(static_cast<int32_t>(uiid + 1));
            if (id != -1)
                currentControls_->SetCtrlValue(id, value);
        }
        return;
    default:
        routedSetValue(key, value, type);
    }
}

// Switches the current page: a feeder or format sub-page notes the page that opened it,
// and the save dialog page takes the scan page's save settings while it is open.
void UC_UIController::switchPage(int32_t page)
{
    UC_Control* common = controlsOf(CM_PAGE_COMMON);
    if ((page == CM_PAGE_FEEDER || page == CM_PAGE_FORMAT || page == CM_PAGE_DUPLEX_OUTPUT) && common) {
        common->SetCtrlValue(CTRL_INFO_OPENER, currentPage_);
        common->SetCtrlValueObject(CTRL_INFO_OPENER, TABLE_SLOT_PAGE);
    }
    if (currentPage_ == CM_PAGE_SAVE_DIALOG && page != CM_PAGE_SAVE_DIALOG)
        MergeSaveDlgInfo(1);
    SetPageID(page);
    if (currentPage_ == CM_PAGE_SAVE_DIALOG)
        MergeSaveDlgInfo(0);
}

// Names the scan page: its control set becomes the scan controls, and the converter
// and the common page's scan-page control take it.
void UC_UIController::nameScanPage(int32_t page)
{
    if (UC_Control* set = controlsOf(page))
        scanControls_ = set;
    routedSetValue(::UIID::ScanPage, page, UIID_TYPE_NUMBER);
    scan_->SetScanPageID(page);
    if (UC_Control* common = controlsOf(CM_PAGE_COMMON)) {
        common->SetCtrlValue(CTRL_INFO_SCAN_PAGE, scan_->GetScanPageID());
        common->SetCtrlValueObject(CTRL_INFO_SCAN_PAGE, TABLE_SLOT_PAGE);
    }
}

const QString* UC_UIController::GetString(uint32_t uiid)
{
    const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
    const uint32_t index = UC_UIIDInfo::GetTypeInUIID(uiid) == UIID_TYPE_STRING_ELEMENT ? uiid - 1 - key : 0;
    if (routedGetStringNum(key) <= 0)
        return nullptr;
    return routedGetString(key, index);
}

void UC_UIController::SetString(uint32_t uiid, const QString& text, uint32_t length)
{
    const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
    const UIID_TYPE type = UC_UIIDInfo::GetTypeInUIID(uiid);
    const uint32_t index = type == UIID_TYPE_STRING_ELEMENT ? uiid - 1 - key : 0;
    const int32_t ctrl =
        currentControls_ ? currentControls_->GetCtrlIDFromUIID(static_cast<int32_t>(key + 1)) : -1;
    routedSetString(key, text, length, index, type, ctrl);
}

}  // namespace rbn
