// Readers of the settings that go into a scan's records, shared by the scan request and
// the transform settings: check boxes and radio groups, the automatic formats, the
// resize step, the OCR language and the chosen device.
#include "UC_UIController.h"

#include <algorithm>

namespace rbn {

namespace {

// The pages whose scans are resized without an e-mail choice: those that send.
bool resizesOnPush(int32_t page)
{
    return IsMailPage(page) || page == CM_PUSH_SCANNER_SEND;
}

}  // namespace

int32_t UC_UIController::GetRadioButtonParam(const UC_Control* set, std::initializer_list<int32_t> ids)
{
    if (set) {
        for (int32_t id : ids)
            if (set->GetCtrlValue(id) == CM_RADIO_ON)
                return id;
    }
    return *ids.begin();
}

int32_t UC_UIController::GetCheckBoxParam(const UC_Control* set, int32_t ctrlID)
{
    const int32_t v = set ? set->GetCtrlValue(ctrlID) : -1;
    return v == -1 ? CM_OFF : v;
}

int32_t UC_UIController::GetAutoDocPhotoFormat(const UC_Control* set, int32_t ctrlID) const
{
    if (!set)
        return -1;
    const int32_t value = set->GetCtrlValue(ctrlID);
    UC_UIIDInfo* store = route(::UIID::AllowedFormats);
    const int32_t n = store ? store->GetValueNum(::UIID::AllowedFormats) : -1;
    if (n <= 0)
        return value;
    if (value != -1 && store->IsValue(::UIID::AllowedFormats, value))
        return value;
    const int32_t items = std::max(0, set->GetCtrlListSize(ctrlID));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t allowed = store->GetValue(::UIID::AllowedFormats, static_cast<uint32_t>(i));
        for (int32_t j = 0; j < items; ++j)
            if (set->GetCtrlList(ctrlID, static_cast<uint32_t>(j)) == allowed)
                return allowed;
    }
    return -1;
}

int32_t UC_UIController::GetAutoDocPhotoFormat_14A(int32_t format) const
{
    UC_UIIDInfo* store = route(::UIID::AllowedFormats);
    const int32_t n = store ? store->GetValueNum(::UIID::AllowedFormats) : -1;
    if (n <= 0)
        return format;
    if (format != -1 && store->IsValue(::UIID::AllowedFormats, format))
        return format;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t allowed = store->GetValue(::UIID::AllowedFormats, static_cast<uint32_t>(i));
        if (allowed != CM_FORMAT_AUTO)
            return allowed;
    }
    return -1;
}

// The resize step: none unless the scan goes to e-mail (CM_AFTER_MAIL) or comes from a
// push page that sends; then the settings page's choice (CTRL_SEND_RESIZE for a send
// device).
int32_t UC_UIController::resizeCode(const UC_Control* scanSet, int32_t scanPage) const
{
    if (!(scanSet && scanSet->GetCtrlValue(CM_AFTER_MAIL) == CM_RADIO_ON) && !resizesOnPush(scanPage))
        return CM_RESIZE_NONE;
    const UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS);
    if (!settings)
        return CM_RESIZE_NONE;
    const int32_t v = settings->GetCtrlValue(lld_->IsSendDevice() ? CTRL_SEND_RESIZE : CTRL_RESIZE);
    return v >= CM_RESIZE_640 && v <= CM_RESIZE_106 ? v : CM_RESIZE_NONE;
}

int32_t UC_UIController::ocrLanguageCode() const
{
    const UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS);
    if (!settings)
        return CM_OCR_LANGUAGE_DEFAULT;
    const int32_t v = settings->GetCtrlValue(CTRL_OCR_LANGUAGE);
    return v != -1 && settings->GetCtrlVisible(CTRL_OCR_LANGUAGE) == CM_SHOWN ? v : CM_OCR_LANGUAGE_DEFAULT;
}

// The device chosen on the settings page (CTRL_DEVICE names one of the registered
// device names); null when the page or the control's list is missing.
const QString* UC_UIController::selectedDeviceName(int32_t* index) const
{
    const UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS);
    if (!settings)
        return nullptr;
    const int32_t start = settings->GetCtrlUiidDefStart(CTRL_DEVICE);
    if (start == -1 || start == static_cast<int32_t>(CM_NO_ITEM))
        return nullptr;
    const int32_t i = settings->GetCtrlValue(CTRL_DEVICE) - start;
    if (index)
        *index = i;
    const uint32_t key = UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(start));
    // A selection outside the registered names is the store's element error.
    if (i < 0)
        throw kIndexBeyondEnd;
    return routedGetString(key, static_cast<uint32_t>(i));
}

// The JPEG quality of the format controls while it is shown, else the standard one.
int32_t UC_UIController::jpegQualityCode(const UC_Control* formatSet)
{
    const int32_t q = formatSet->GetCtrlValue(CTRL_JPEG_QUALITY);
    return formatSet->GetCtrlVisible(CTRL_JPEG_QUALITY) != CM_HIDDEN && q != -1 ? q
                                                                                : CM_JPEG_QUALITY_STANDARD;
}

// The searchable-PDF choice while it is enabled (only PDF formats enable it), else off.
int32_t UC_UIController::searchablePDFCode(const UC_Control* formatSet)
{
    const int32_t s = formatSet->GetCtrlValue(CTRL_SEARCHABLE_PDF);
    return formatSet->GetCtrlEnable(CTRL_SEARCHABLE_PDF) == CM_ENABLED && s != -1 ? s : CM_OFF;
}

// The PDF compression: for a format set on the device the event's choice; otherwise the
// format controls' choice while it is shown, except for a black-and-white scan, which
// keeps the standard compression.
int32_t UC_UIController::pdfCompressionCode(const UC_Control* formatSet, const UC_Control* scanSet) const
{
    int32_t compression = CM_PDF_STANDARD;
    if (scanSet->GetCtrlValue(CTRL_FORMAT) == CM_FORMAT_ON_DEVICE) {
        if (scan_->GetHCPDF())
            compression = CM_PDF_HIGH_COMPRESSION;
    } else {
        const int32_t c = formatSet->GetCtrlValue(CTRL_PDF_COMPRESSION);
        if (scanSet->GetCtrlValue(CTRL_COLOR) != CM_BLACK_AND_WHITE &&
            formatSet->GetCtrlVisible(CTRL_PDF_COMPRESSION) != CM_HIDDEN && c != -1)
            compression = c;
    }
    return compression;
}

}  // namespace rbn
