// Building the pages: a control set per page from the UI table, the information
// controls of the common page from the device table, the values kept per document
// type, the OCR language preset, and a page rebuilt from the table's defaults.
#include "UC_UIController.h"

#include <algorithm>

#include "UC_Utility.h"

namespace rbn {

// Creates the control sets that the pages work with and fills them in stages. MakePage copies each
// control's properties from the UI table and collects, per page, the controls whose state or value
// a table still has to decide; DecideCtrlValue then settles them. The common page's information
// controls carry the device and OCR facts those decisions read. Values per document type and the
// OCR language preset come last, once the defaults are in place. RestoreUserSettings runs the same
// stages for a single page after dropping its old set.
void UC_UIController::MakePage(Collected& collected, const std::vector<int32_t>& pushPages, int32_t page)
{
    std::vector<int32_t> pages;
    // -1 stands for the whole initial list plus the push pages; with a single page, pushPages is
    // ignored.
    if (page == -1) {
        ui_->GetInitializeList(pages);
        pages.insert(pages.end(), pushPages.begin(), pushPages.end());
    } else {
        pages.push_back(page);
    }
    for (int32_t p : pages) {
        // A page that already has a set is left alone, so a number listed twice is built once and
        // existing values survive. To rebuild a page, its set must be erased first, as
        // RestoreUserSettings does.
        if (controlsOf(p))
            continue;
        model_.controls[p] = std::make_unique<UC_Control>();
        UC_Control* set = controlsOf(p);
        if (!set)
            throw kTableQueryFailed;
        const int32_t table = ui_->GetInitializeTable(p);
        std::vector<int32_t> ids;
        ui_->GetControlIDList(ids, table);
        std::vector<int64_t> entries;
        for (int32_t id : ids) {
            auto prop = std::make_unique<PVUC_CtrlProperty_struct>();
            PVUC_CtrlProperty_struct* raw = prop.get();
            // The set takes ownership before the fields are filled; raw stays usable because
            // moving a unique_ptr does not move the object it owns.
            set->AddControlProperty(std::move(prop));
            ui_->GetControlProperty(*raw, id);
            // TABLE_PER_PAGE is a placeholder, replaced by the number for this page before the
            // TABLE_NONE test, so a lookup that gives TABLE_NONE queues no state entry.
            if (raw->stateTableCategory == TABLE_PER_PAGE)
                raw->stateTableCategory = ui_->GetTableNoFromOtherList(id, p);
            if (raw->stateTableCategory != TABLE_NONE)
                entries.push_back(makeEntry(id, ENTRY_STATE));
            if (raw->listTableCategory == TABLE_PER_PAGE) {
                raw->listTableCategory = ui_->GetTableNoFromOtherList(id, p);
                entries.push_back(makeEntry(id, ENTRY_VALUE));
            } else if (!(raw->listTableCategory == TABLE_NONE && raw->stringTableCategory == TABLE_NONE)) {
                // A value entry is needed if either the list or the string comes from a table;
                // only a control with neither is left out.
                entries.push_back(makeEntry(id, ENTRY_VALUE));
            }
            // A provisional value, the start of the default range, which stands if no later
            // decision changes it. The cast makes CM_NO_ITEM comparable with the signed field.
            if (raw->uiidDefStart != static_cast<int32_t>(CM_NO_ITEM))
                raw->value = raw->uiidDefStart;
        }
        if (!entries.empty())
            collected[p] = std::move(entries);
    }
}

// Resets the controls marked SAVE_CODE_RELOAD to the table's properties, in the sets that exist,
// and queues them for DecideCtrlValue. Other controls keep their current values.
void UC_UIController::GetUndecidedCtrls(Collected& collected)
{
    for (auto& [page, set] : model_.controls) {
        if (!set)
            continue;
        std::vector<int64_t> entries;
        std::vector<int32_t> ids;
        // The ids are gathered first because the next loop replaces properties in the same set,
        // which must not happen while iterating over them.
        for (const auto& prop : set->properties())
            if (prop->save == SAVE_CODE_RELOAD)
                ids.push_back(prop->ctrlID);
        for (int32_t id : ids) {
            auto prop = std::make_unique<PVUC_CtrlProperty_struct>();
            // The id is the one field filled in before the call, so the set can tell which control
            // is meant; the rest is read from the table once the replacement is accepted.
            prop->ctrlID = id;
            PVUC_CtrlProperty_struct* raw = prop.get();
            if (!set->ModControlProperty(prop))
                continue;
            ui_->GetControlProperty(*raw, id);
            if (raw->stateTableCategory != TABLE_NONE)
                entries.push_back(makeEntry(id, ENTRY_STATE));
            if (!(raw->listTableCategory == TABLE_NONE && raw->stringTableCategory == TABLE_NONE))
                entries.push_back(makeEntry(id, ENTRY_VALUE));
            if (raw->uiidDefStart != static_cast<int32_t>(CM_NO_ITEM))
                raw->value = raw->uiidDefStart;
        }
        // Assigns instead of appending: entries the caller already had for this page are replaced.
        // A page with nothing to decide gets no key.
        if (!entries.empty())
            collected[page] = std::move(entries);
    }
}

// Brings the settings page into line with its table while keeping the values it holds: missing
// controls are inserted at their place in the table, and controls the table no longer lists are
// switched off but not removed.
void UC_UIController::AdjustSettingPageCtrls()
{
    UC_Control* set = controlsOf(CM_FUNCTION_SETTINGS);
    if (!set)
        throw kTableQueryFailed;
    std::vector<int32_t> ids;
    ui_->GetControlIDList(ids, ui_->GetInitializeTable(CM_FUNCTION_SETTINGS));
    for (size_t k = 0; k < ids.size(); ++k) {
        // An empty set stays empty, since there is no existing page to complete.
        if (set->GetCtrlItemNum() == 0 || set->GetCtrlIDExist(ids[k]))
            continue;
        auto prop = std::make_unique<PVUC_CtrlProperty_struct>();
        PVUC_CtrlProperty_struct* raw = prop.get();
        // Table order is kept by using k as the position. With A, B, C in the table and A, C in
        // the set, B goes in at 1. The limit puts a control at the end when the set is shorter: k
        // = 5 with two controls gives 2.
        const int32_t at =
            std::min<int32_t>(static_cast<int32_t>(k), static_cast<int32_t>(set->GetCtrlItemNum()));
        set->InsertControlProperty(at, std::move(prop));
        ui_->GetControlProperty(*raw, ids[k]);
    }
    for (const auto& prop : set->properties()) {
        if (std::find(ids.begin(), ids.end(), prop->ctrlID) != ids.end())
            continue;
        prop->enable = CM_DISABLED;
        prop->visible = CM_HIDDEN;
    }
}

// A common page that was never made throws, while an entry that holds no set returns quietly and
// leaves the device items unwritten too.
void UC_UIController::GetDeviceAndDicInfo(uint32_t deviceIndex)
{
    auto it = model_.controls.find(CM_PAGE_COMMON);
    if (it == model_.controls.end())
        throw kTableQueryFailed;
    UC_Control* c = it->second.get();
    if (!c)
        return;
    putInformationControls(*c, deviceIndex);
    putDeviceItems(deviceIndex);
}

// The information controls of the common page, which the tables' decisions read, each
// with its slot (-1 keeps the table's).
void UC_UIController::putInformationControls(UC_Control& c, uint32_t deviceIndex)
{
    auto put = [&](int32_t id, int32_t value, int32_t slot) {
        c.SetCtrlValue(id, value);
        if (slot >= 0)
            c.SetCtrlValueObject(id, slot);
    };
    put(CTRL_INFO_DEVICE_TYPE, lld_->GetDeviceType(), -1);
    put(CTRL_INFO_SCAN_METHOD, lld_->GetScanMethod(), -1);
    put(CTRL_INFO_INTERFACE, lld_->GetInterface(), 75);
    put(CTRL_INFO_JPEG_TRANSFER, lld_->GetJpegTrans(), 87);
    put(CTRL_INFO_SOHO, lld_->GetSOHO(), 111);

    struct Component {
        uint32_t uiid;
        int32_t ctrl, installed, missing, slot;
    };
    // Each language has its own pair of codes for installed and missing, so the row carries both
    // along with the slot.
    static constexpr Component kComponents[] = {
        {::UIID::JapanesePresent, CTRL_INFO_OCR_JAPANESE, OCR_JAPANESE_INSTALLED, OCR_JAPANESE_MISSING, 82},
        {::UIID::EuropeanPresent, CTRL_INFO_OCR_EUROPEAN, OCR_EUROPEAN_INSTALLED, OCR_EUROPEAN_MISSING, 83},
        {::UIID::ChineseSimplifiedPresent, CTRL_INFO_OCR_CHINESE_SIMPLIFIED, OCR_CHINESE_SIMPLIFIED_INSTALLED,
         OCR_CHINESE_SIMPLIFIED_MISSING, 84},
        {::UIID::ChineseTraditionalPresent, CTRL_INFO_OCR_CHINESE_TRADITIONAL,
         OCR_CHINESE_TRADITIONAL_INSTALLED, OCR_CHINESE_TRADITIONAL_MISSING, 85},
        {::UIID::KoreanPresent, CTRL_INFO_OCR_KOREAN, OCR_KOREAN_INSTALLED, OCR_KOREAN_MISSING, 86}};
    bool anyOCR = false;
    for (const Component& k : kComponents) {
        // Any other value, such as one that was never set, counts as missing.
        const bool installed = routedGetValue(k.uiid, 0) == CM_OCR_INSTALLED;
        put(k.ctrl, installed ? k.installed : k.missing, k.slot);
        anyOCR = anyOCR || installed;
    }
    // One installed language is enough. CheckOCRInstall later compares this value with the
    // components present at that time.
    put(CTRL_INFO_OCR, anyOCR ? CM_OCR_INSTALLED : CM_OCR_MISSING, 81);

    put(CTRL_INFO_PAPER_STANDARD, routedGetValue(::UIID::PaperStandard, 0), 70);
    // The list is indexed by device, so the index has to be below its size: index 2 in a list of
    // two gives -1 instead of a read past the end.
    put(CTRL_INFO_HELP_BOOK,
        routedGetValueNum(::UIID::HelpBookList) > static_cast<int32_t>(deviceIndex)
            ? routedGetValue(::UIID::HelpBookList, deviceIndex)
            : -1,
        76);
    put(CTRL_INFO_WEB_MANUAL, lld_->GetWebManual(), 105);
    int32_t launcher = LAUNCHER_MAIN;
    if (const QString* app = launchingApp()) {
        // The narrower pattern is tested first, because every name it matches also matches FHW*
        // and would otherwise end up as LAUNCHER_FHW. With no application name, LAUNCHER_MAIN
        // stays.
        if (UC_Utility::MatchesPattern(*app, QStringLiteral("FHW_Benchloom*")))
            launcher = LAUNCHER_BENCHLOOM;
        else if (UC_Utility::MatchesPattern(*app, QStringLiteral("FHW*")))
            launcher = LAUNCHER_FHW;
    }
    put(CTRL_INFO_LAUNCHER, launcher, 90);
    put(CTRL_INFO_PLATFORM, PLATFORM_OWN, TABLE_SLOT_PLATFORM);
    // Looks at the sets already built, so the push pages have to be made before this runs or the
    // page is reported absent.
    put(CTRL_INFO_SEND_PAGE, controlsOf(CM_PUSH_SCANNER_SEND) ? SEND_PAGE_PRESENT : SEND_PAGE_ABSENT, 114);
    // Reduces the device's value to two codes: whatever is not FOUR_BUTTON_PDF becomes
    // NO_FOUR_BUTTON_PDF.
    put(CTRL_INFO_FOUR_BUTTON_PDF,
        lld_->GetSFS4BTNPDF() == FOUR_BUTTON_PDF ? FOUR_BUTTON_PDF : NO_FOUR_BUTTON_PDF, 122);
    put(CTRL_INFO_FEEDER_SIZES, lld_->GetADFDocSizeSupportOneside(), 153);
    put(CTRL_INFO_FEEDER_SIZES_DUPLEX, lld_->GetADFDocSizeSupportDuplex(), 154);
}

// The device's values and web-manual words for the application, the messages shown by
// default, and the push support of the registered devices.
void UC_UIController::putDeviceItems(uint32_t deviceIndex)
{
    routedSetValue(::UIID::ReadBasePosition, lld_->GetReadBasePos(), UIID_TYPE_NUMBER);
    routedSetValue(UIID_TABLE_YEAR, lld_->GetLLDYear(), UIID_TYPE_NUMBER);
    routedSetValue(::UIID::ManualKind, lld_->GetWebManual(), UIID_TYPE_NUMBER);

    auto putString = [&](uint32_t uiid, const QString& text) {
        // The length is in UTF-16 units, as QString counts it, not in bytes.
        routedSetString(uiid, text, static_cast<uint32_t>(text.size()), 0, UIID_TYPE_STRING, -1);
    };
    putString(UIID_WEB_MANUAL_FNC, lld_->GetWebManual_FNC());
    // A name the web-manual rule cannot split gives no device text; the device still loads.
    QString deviceText;
    if (static_cast<int32_t>(deviceIndex) < deviceNameCount()) {
        if (const QString* name = routedGetString(::UIID::CurrentDevice, deviceIndex))
            deviceText = GetDeviceForWebManual(*name).value_or(QString());
    }
    putString(::UIID::WebManualDevice, deviceText);
    putString(::UIID::WebManualType, lld_->GetWebManual_TYP());
    putString(UIID_WEB_MANUAL_CTV, lld_->GetWebManual_CTV());
    putString(UIID_WEB_MANUAL_CTN1, lld_->GetWebManual_CTN1());
    putString(UIID_WEB_MANUAL_CTN2, lld_->GetWebManual_CTN2());
    putString(UIID_WEB_MANUAL_CTN3, lld_->GetWebManual_CTN3());
    putString(UIID_WEB_MANUAL_CTN4, lld_->GetWebManual_CTN4());

    // -1 is treated as not set yet, so a choice already stored is kept.
    if (routedGetValue(::UIID::AutoScanMessage, 0) == -1)
        routedSetValue(::UIID::AutoScanMessage, CM_AUTO_MESSAGE_ON, UIID_TYPE_NUMBER);
    // Filled only while the list is empty, one element per call; without this test a second device
    // load would write the elements again.
    if (routedGetValueNum(UIID_USB_PUSH) <= 0)
        for (int32_t v : usbPush_)
            routedSetValue(UIID_USB_PUSH, v, UIID_TYPE_NUMBER_ELEMENT);
    if (routedGetValueNum(::UIID::PushSupportList) <= 0)
        for (int32_t v : networkPush_)
            routedSetValue(::UIID::PushSupportList, v, UIID_TYPE_NUMBER_ELEMENT);
    if (lld_->GetDeviceType() == CM_DEVICE_SCANNER) {
        if (routedGetValue(::UIID::ButtonInformation, 0) == -1)
            routedSetValue(::UIID::ButtonInformation, CM_BUTTON_INFO_ON, UIID_TYPE_NUMBER);
        routedSetValue(::UIID::ScannerButtons, lld_->GetSFSButtonNum(), UIID_TYPE_NUMBER);
    }
}

// Prepares a slot for each document type and each control whose value is kept per type, starting
// at 0. Three document types and two such controls on a page give six slots. A page of -1 covers
// all pages.
void UC_UIController::GetSavedEveryDocs(int32_t page)
{
    for (auto& [p, set] : model_.controls) {
        if (!set || (page != -1 && p != page))
            continue;
        const int32_t n = set->GetCtrlListSize(CTRL_DOCUMENT_TYPE);
        // A page that offers no document types has nothing to keep apart.
        if (n <= 0)
            continue;
        std::vector<int32_t> ids;
        ui_->GetCtrlsSavedEveryDocs(ids);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t docType = set->GetCtrlList(CTRL_DOCUMENT_TYPE, static_cast<uint32_t>(j));
            for (int32_t id : ids)
                if (set->GetCtrlIDExist(id))
                    set->AddCtrlToSavedEveryDocs(docType, {id, 0});
        }
    }
}

// Presets the OCR language from the Windows language, but only if the component it needs is
// installed. For 1041 with the Japanese component present the value becomes 4413; without it, or
// for a language not in the table, the existing value stays.
void UC_UIController::SetOSLanguage()
{
    UC_Control* set = controlsOf(CM_FUNCTION_SETTINGS);
    if (!set)
        return;
    struct Row {
        int32_t language;
        uint32_t component;
        int32_t code;
    };
    static constexpr Row kRows[] = {
        // Windows language id, the OCR component it needs, the OCR language code (4401 to 4427).
        {1028, ::UIID::ChineseTraditionalPresent, 4402},
        {1041, ::UIID::JapanesePresent, 4413},
        {1042, ::UIID::KoreanPresent, 4414},
        {2052, ::UIID::ChineseSimplifiedPresent, 4401},
        {1029, ::UIID::EuropeanPresent, 4403},
        {1030, ::UIID::EuropeanPresent, 4405},
        {1031, ::UIID::EuropeanPresent, 4404},
        {1033, ::UIID::EuropeanPresent, 4423},
        {1034, ::UIID::EuropeanPresent, 4406},
        {1035, ::UIID::EuropeanPresent, 4407},
        {1036, ::UIID::EuropeanPresent, 4408},
        {1038, ::UIID::EuropeanPresent, 4410},
        {1040, ::UIID::EuropeanPresent, 4412},
        {1043, ::UIID::EuropeanPresent, 4415},
        {1044, ::UIID::EuropeanPresent, 4416},
        {1045, ::UIID::EuropeanPresent, 4417},
        {1046, ::UIID::EuropeanPresent, 4418},
        {1049, ::UIID::EuropeanPresent, 4419},
        {1053, ::UIID::EuropeanPresent, 4420},
        {1055, ::UIID::EuropeanPresent, 4422}};
    const int32_t language = routedGetValue(::UIID::LanguageNumber, 0);
    for (const Row& r : kRows) {
        if (r.language != language)
            continue;
        if (routedGetValue(r.component, 0) == CM_OCR_INSTALLED)
            set->SetCtrlValue(CTRL_OCR_LANGUAGE, r.code);
        // Stops at the matching row whether or not the component was there; no other language is
        // tried instead.
        return;
    }
}

// Compares the components present now with the CTRL_INFO_OCR value stored earlier. If it was
// CM_OCR_MISSING and one language is now installed, the answer is OCR_ADDED. The stored value is
// not updated here, so the answer repeats until putInformationControls runs again.
int32_t UC_UIController::CheckOCRInstall()
{
    UC_Control* c = controlsOf(CM_PAGE_COMMON);
    if (!c)
        throw kTableQueryFailed;
    bool any = false;
    // Walks the ids as one unbroken range, so the language components must stay numbered together
    // between these two ends.
    for (uint32_t u = ::UIID::JapanesePresent; u <= ::UIID::KoreanPresent; ++u)
        any = any || routedGetValue(u, 0) == CM_OCR_INSTALLED;
    const int32_t saved = c->GetCtrlValue(CTRL_INFO_OCR);
    if (any && saved == CM_OCR_MISSING)
        return OCR_ADDED;
    if (!any && saved == CM_OCR_INSTALLED)
        return OCR_REMOVED;
    return OCR_UNCHANGED;
}

// Refreshes the lists of the current page whose items are strings kept under a UIID, so that their
// length follows the number of strings there now. Does nothing without a current page.
void UC_UIController::MergeUIIDInfo()
{
    if (!currentControls_)
        return;
    std::vector<int32_t> ids;
    for (const auto& p : currentControls_->properties())
        ids.push_back(p->ctrlID);
    for (int32_t id : ids) {
        const int32_t start = currentControls_->GetCtrlUiidDefStart(id);
        const int32_t end = currentControls_->GetCtrlUiidDefEnd(id);
        // Both ends of the default range must be present for the control to take part.
        if (start == static_cast<int32_t>(CM_NO_ITEM) || end == static_cast<int32_t>(CM_NO_ITEM))
            continue;
        const uint32_t u = static_cast<uint32_t>(start);
        if (UC_UIIDInfo::GetTypeInUIID(u) != UIID_TYPE_STRING_ELEMENT)
            continue;
        // A negative count is treated as an empty list. With three strings stored, the list gets a
        // run of three items beginning at start.
        const int32_t count = std::max(0, routedGetStringNum(UC_UIIDInfo::GetKeyInUIID(u)));
        currentControls_->SetCtrlList(id, start, count);
        const int32_t special = currentControls_->GetCtrlSpecialRun(id);
        // The control's special item, where it has one, is passed on after the run;
        // CM_ACTS_FOR_ITSELF means there is none to add.
        if (special != CM_ACTS_FOR_ITSELF)
            currentControls_->SetCtrlList(id, special);
    }
}

// Discards a page's set and store and builds it again from the table. The two custom dialogs have
// no set of their own, so only their controls on the common page are decided again.
void UC_UIController::RestoreUserSettings(int32_t page)
{
    if (UC_Control* set = controlsOf(page)) {
        // These pointers do not own the set, so they are cleared before the erase destroys it;
        // otherwise they would dangle.
        if (set == currentControls_)
            currentControls_ = nullptr;
        if (set == scanControls_)
            scanControls_ = nullptr;
        model_.controls.erase(page);
        // The store has to be compared before it is erased, for the same reason as the sets above.
        if (storeOf(page) == currentStore_)
            currentStore_ = nullptr;
        model_.stores.erase(page);
        Collected collected;
        MakePage(collected, {}, page);
        DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
        GetSavedEveryDocs(page);
        if (page == CM_FUNCTION_SETTINGS) {
            // The rebuild put the table's default here, so the device in use is written back. This
            // and the language preset follow DecideCtrlValue so that its decisions cannot
            // overwrite them.
            controlsOf(CM_FUNCTION_SETTINGS)->SetCtrlValue(CTRL_DEVICE, static_cast<int32_t>(currentDevice_));
            SetOSLanguage();
        }
    } else if (page == PAGE_CUSTOM_SIZE || page == PAGE_CUSTOM_SCALING) {
        // The custom size and scaling dialogs: their defaults live on the common page.
        Collected collected;
        if (page == PAGE_CUSTOM_SIZE) {
            collected[CM_PAGE_COMMON] = {makeEntry(CTRL_CUSTOM_SIZE_WIDTH, ENTRY_VALUE),
                                         makeEntry(CTRL_CUSTOM_SIZE_HEIGHT, ENTRY_VALUE)};
        } else {
            collected[CM_PAGE_COMMON] = {makeEntry(CTRL_CUSTOM_SCALING, ENTRY_VALUE)};
        }
        DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
        if (page == PAGE_CUSTOM_SIZE) {
            const int32_t unit = routedGetValue(::UIID::LengthUnit, 0);
            // An unset unit falls back to millimetres, so the dialog has a display unit in either
            // case.
            routedSetValue(::UIID::DisplayUnit, unit == -1 ? CM_UNIT_MM : unit, UIID_TYPE_NUMBER);
        }
    }
    // Reached for every page number, even one that matched neither branch, and after the rebuild,
    // so the new set is the one found.
    SetPageID(page);
}

}  // namespace rbn
