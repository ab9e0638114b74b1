// The dependency decisions: the values, lists, strings and states of controls decided
// from the UI table by the controls they depend on, and the controls decided again when
// a page opens.
#include "UC_UIController.h"

#include <algorithm>

namespace rbn {

int32_t UC_UIController::typeDefault(int32_t type) const
{
    switch (type) {
    case CM_CONTROL_DISCLOSURE:
        return CM_DISCLOSURE_OPEN;
    case CM_CONTROL_RADIO:
        return CM_RADIO_OFF;
    case CM_CONTROL_CHECK_BOX:
        return CM_OFF;
    default:
        return -1;
    }
}

int32_t UC_UIController::resolveItemPage(int32_t page, int32_t decidingPage) const
{
    if (page == PAGE_DECIDING)
        return decidingPage;
    if (page == PAGE_OPENER) {
        UC_Control* c = controlsOf(CM_PAGE_COMMON);
        if (!c)
            return 0;
        const int32_t opener = c->GetCtrlValue(CTRL_INFO_OPENER);
        return opener == OPENER_DEFAULT ? CM_FUNCTION_AUTO : opener;
    }
    return page;
}

// One decision run over the collected entries, pass by pass: an entry waits while a
// control that its search items read is itself still to be decided, and a pass that
// decides nothing means a loop the table cannot resolve.
class UC_DependencyDecider {
public:
    using Collected = UC_UIController::Collected;

    UC_DependencyDecider(UC_UIController& uc, Collected& collected, int32_t from, int32_t changedType)
        : uc_(uc), ui_(uc.ui_.get()), collected_(collected), from_(from), changedType_(changedType)
    {
        UC_Control* common = uc_.controlsOf(CM_PAGE_COMMON);
        if (!common)
            throw kTableQueryFailed;
        platform_ = common->GetCtrlValue(CTRL_INFO_PLATFORM);
    }

    void Run()
    {
        size_t remaining = 0;
        for (const auto& [page, entries] : collected_)
            for (int64_t e : entries)
                if (e != UC_UIController::kDecided)
                    ++remaining;

        while (remaining > 0) {
            size_t decidedThisPass = 0;
            for (auto& [page, entries] : collected_) {
                uc_.SetPageID(page);
                for (int64_t& entry : entries) {
                    if (entry == UC_UIController::kDecided)
                        continue;
                    if (!decide(page, entry))
                        continue;
                    entry = UC_UIController::kDecided;
                    --remaining;
                    ++decidedThisPass;
                }
            }
            if (decidedThisPass == 0)
                throw kTableQueryFailed;
        }
    }

private:
    bool undecided(int32_t page, int32_t ctrl) const
    {
        auto it = collected_.find(page);
        if (it == collected_.end())
            return false;
        for (int64_t e : it->second)
            if (e != UC_UIController::kDecided && UC_UIController::entryCtrl(e) == ctrl)
                return true;
        return false;
    }

    // Decides one entry of `page`; false while it has to wait. A control that the page
    // does not hold counts as decided.
    bool decide(int32_t page, int64_t entry)
    {
        const int32_t ctrl = UC_UIController::entryCtrl(entry);
        const int32_t kind = UC_UIController::entryKind(entry);
        if (uc_.currentControls_ && !uc_.currentControls_->GetCtrlIDExist(ctrl))
            return true;
        std::vector<PVUC_SearchItem_struct> items;
        ui_->GetSearchItemList(items, ctrl, kind == UC_UIController::ENTRY_VALUE ? 1 : 0);
        if (!readSearchItems(page, items))
            return false;
        UC_Control* set = uc_.controlsOf(page);
        if (!set)
            throw kTableQueryFailed;
        PVUC_CtrlProperty_struct prop = set->GetCtrlProperty(ctrl);
        int32_t update = UPDATE_VALUE_DEFAULT;
        int32_t saved = 0;
        updateMode(*set, ctrl, update, saved);
        if (kind == UC_UIController::ENTRY_VALUE) {
            decideValue(*set, prop, ctrl, items, update, saved);
        } else {
            ui_->DecideValueFromStateTable(prop, items, update, saved, changedType_);
            set->SetCtrlProperty(prop);
        }
        return true;
    }

    // The current value and slot of each search item's control (a control without either
    // gives its kind's default and its table slot); false when one of them is still to be
    // decided.
    bool readSearchItems(int32_t page, std::vector<PVUC_SearchItem_struct>& items) const
    {
        for (auto& item : items) {
            const int32_t itemPage = uc_.resolveItemPage(item.page, page);
            if (undecided(itemPage, item.ctrlID))
                return false;
            UC_Control* src = uc_.controlsOf(itemPage);
            if (!src)
                throw kTableQueryFailed;
            item.value = src->GetCtrlValue(item.ctrlID);
            item.slot = src->GetCtrlValueObject(item.ctrlID);
            if (item.value == -1 && item.slot == 0) {
                PVUC_CtrlProperty_struct p;
                ui_->GetControlProperty(p, item.ctrlID);
                item.slot = p.valueObject;
                item.value = uc_.typeDefault(p.type);
            }
        }
        return true;
    }

    // A build takes the table's defaults; an action gives a control its value saved for
    // the page's document type, else keeps its value while the table still allows it.
    void updateMode(const UC_Control& set, int32_t ctrl, int32_t& update, int32_t& saved) const
    {
        if (from_ == CALLED_FROM_BUILD)
            return;
        const int32_t docType = set.GetCtrlValue(CTRL_DOCUMENT_TYPE);
        if (docType != -1 && set.GetIsCtrlIDExistInSavedEveryDocs(docType, ctrl)) {
            update = UPDATE_VALUE_GIVEN;
            saved = set.GetCtrlValueInSavedEveryDocs(docType, ctrl);
        } else {
            update = UPDATE_VALUE_KEEP;
        }
    }

    // A value entry: the list (stored under the control's list identifier) and the value,
    // then the strings, which are decided only while the store holds none (a save folder
    // also by the platform).
    void decideValue(UC_Control& set, PVUC_CtrlProperty_struct& prop, int32_t ctrl,
                     std::vector<PVUC_SearchItem_struct>& items, int32_t update, int32_t saved)
    {
        if (prop.listTableCategory != TABLE_NONE) {
            ui_->DecideValueFromListTable(prop, items, update, saved);
            if (prop.uiidDefStart != static_cast<int32_t>(CM_NO_ITEM)) {
                const uint32_t u = static_cast<uint32_t>(prop.uiidDefStart);
                const uint32_t key = UC_UIIDInfo::GetKeyInUIID(u);
                for (int32_t v : prop.list)
                    uc_.routedSetValue(key, v, UC_UIIDInfo::GetTypeInUIID(u));
            }
            set.SetCtrlProperty(prop);
        }
        if (prop.stringTableCategory != TABLE_NONE) {
            const uint32_t u = static_cast<uint32_t>(prop.uiidDefStart);
            const uint32_t key = UC_UIIDInfo::GetKeyInUIID(u);
            if (uc_.routedGetStringNum(key) <= 0) {
                if (ctrl == CTRL_SAVE_FOLDER)
                    items.push_back({0, 0, platform_, TABLE_SLOT_PLATFORM});
                std::vector<CWSTR_ALLOC> strings;
                ui_->DecideValueFromStringTable(prop, strings, items, update);
                for (size_t i = 0; i < strings.size(); ++i) {
                    const QString* t = strings[i].get();
                    const QString text = t ? *t : QString();
                    uc_.routedSetString(
                        key, text,
                        std::max<uint32_t>(strings[i].GetMaxLength(), static_cast<uint32_t>(text.size())),
                        static_cast<uint32_t>(i), UC_UIIDInfo::GetTypeInUIID(u), -1);
                }
            }
        }
    }

    UC_UIController& uc_;
    UC_UITorvex* ui_;
    Collected& collected_;
    int32_t from_;
    int32_t changedType_;
    int32_t platform_ = 0;
};

void UC_UIController::DecideCtrlValue(Collected& collected, int32_t from, int32_t changedType)
{
    UC_DependencyDecider(*this, collected, from, changedType).Run();
}

void UC_UIController::collectDependents(Collected& collected, const std::vector<int32_t>& ids) const
{
    auto& entries = collected[currentPage_];
    for (int32_t id : ids) {
        PVUC_CtrlProperty_struct p;
        ui_->GetControlProperty(p, id);
        if (p.stateTableCategory != TABLE_NONE)
            entries.push_back(makeEntry(id, ENTRY_STATE));
        if (!(p.listTableCategory == TABLE_NONE && p.stringTableCategory == TABLE_NONE))
            entries.push_back(makeEntry(id, ENTRY_VALUE));
    }
    if (entries.empty())
        collected.erase(currentPage_);
}

void UC_UIController::UpdateControlForOpen()
{
    std::vector<int32_t> ids;
    if (currentPage_ == CM_FUNCTION_SETTINGS)
        AddSearchIDForSettingPage(ids);
    ui_->GetListDependOnSearchID(ids, TABLE_SLOT_PAGE, currentPage_);
    Collected collected;
    collectDependents(collected, ids);
    DecideCtrlValue(collected, CALLED_FROM_ACTION, -1);
    if (!currentControls_)
        return;
    const int32_t v = currentControls_->GetCtrlValue(CTRL_CORRECTIONS_DISCLOSURE);
    if (v == -1)
        return;
    if (v == CM_DISCLOSURE_CLOSED)
        SetUIAction(0, CTRL_CORRECTIONS_DISCLOSURE, CM_DISCLOSURE_OPEN);
    bool anyShown = false;
    for (int32_t c : {CTRL_AUTO_FIX, CTRL_AUTO_FIX_2, CTRL_UNSHARP_MASK, CTRL_SHOW_THROUGH, CTRL_DESCREEN,
                      CTRL_CUBS, CTRL_CUBS_2, CTRL_ADJUST_SKEW, CTRL_ADJUST_DIRECTION})
        anyShown = anyShown || currentControls_->GetCtrlVisible(c) == CM_SHOWN;
    currentControls_->SetCtrlVisible(CTRL_CORRECTIONS_LABEL, anyShown ? CM_SHOWN : CM_HIDDEN);
    currentControls_->SetCtrlVisible(CTRL_CORRECTIONS_DISCLOSURE, anyShown ? CM_SHOWN : CM_HIDDEN);
    if (v == CM_DISCLOSURE_CLOSED)
        SetUIAction(0, CTRL_CORRECTIONS_DISCLOSURE, CM_DISCLOSURE_CLOSED);
}

void UC_UIController::AddSearchIDForSettingPage(std::vector<int32_t>& ids)
{
    if (currentPage_ != CM_FUNCTION_SETTINGS)
        return;
    UC_Control* set = controlsOf(CM_FUNCTION_SETTINGS);
    if (!set)
        throw kTableQueryFailed;
    if (set->GetCtrlIDExist(CTRL_SEND_RESIZE) &&
        std::find(ids.begin(), ids.end(), CTRL_RESIZE) == ids.end()) {
        ids.push_back(CTRL_RESIZE_LABEL);
        ids.push_back(CTRL_RESIZE);
    }
}

}  // namespace rbn
