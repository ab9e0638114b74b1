// Which store answers an item identifier: page-class identifiers go to the current
// page's store, all others to the common page's; and the model's lookups of stores,
// control sets and the strings with a fixed role.
#include "UC_UIController.h"

#include <algorithm>

namespace rbn {

// The common page's store is looked up first even for page-class identifiers, so until it exists
// every identifier gets null. After that the result can still be null while no current store is
// set, which is why the routed methods below test it before use.
UC_UIIDInfo* UC_UIController::route(uint32_t uiid) const
{
    if (model_.stores.empty())
        return nullptr;
    auto it = model_.stores.find(CM_PAGE_COMMON);
    if (it == model_.stores.end() || !it->second)
        return nullptr;
    if (UC_UIIDInfo::GetSaveFile(uiid) == SAVE_CLASS_PAGE)
        return currentStore_;
    return it->second.get();
}

int32_t UC_UIController::routedGetValue(uint32_t key, uint32_t index) const
{
    UC_UIIDInfo* s = route(key);
    return s ? s->GetValue(key, index) : -1;
}

// Without a store the count is -1, not 0, so a caller tests for <= 0 or clamps it before using it
// as a size.
int32_t UC_UIController::routedGetValueNum(uint32_t key) const
{
    UC_UIIDInfo* s = route(key);
    return s ? s->GetValueNum(key) : -1;
}

// Without a store the write is dropped silently and the caller gets no sign of it.
void UC_UIController::routedSetValue(uint32_t key, int32_t value, UIID_TYPE type)
{
    if (UC_UIIDInfo* s = route(key))
        s->SetValue(key, value, type);
}

void UC_UIController::routedDelValueAll(uint32_t key)
{
    if (UC_UIIDInfo* s = route(key))
        s->DelValueAll(key);
}

const QString* UC_UIController::routedGetString(uint32_t key, uint32_t index) const
{
    UC_UIIDInfo* s = route(key);
    return s ? s->GetString(key, index) : nullptr;
}

ICMSTR_CLASS* UC_UIController::routedGetStringCls(uint32_t key, uint32_t index) const
{
    UC_UIIDInfo* s = route(key);
    return s ? s->GetStringCls(key, index) : nullptr;
}

int32_t UC_UIController::routedGetStringNum(uint32_t key) const
{
    UC_UIIDInfo* s = route(key);
    return s ? s->GetStringNum(key) : -1;
}

void UC_UIController::routedSetString(uint32_t key, const QString& text, uint32_t length, uint32_t index,
                                      UIID_TYPE type, int32_t ctrlID)
{
    if (UC_UIIDInfo* s = route(key))
        s->SetString(key, text, length, index, type, ctrlID);
}

void UC_UIController::routedDelStringAll(uint32_t key)
{
    if (UC_UIIDInfo* s = route(key))
        s->DelStringAll(key);
}

// The count is tested first, so a missing store (-1) and an empty list (0) both end in null, and
// element 0 is asked for only when the list holds something.
const QString* UC_UIController::stringElement0(uint32_t key) const
{
    if (routedGetStringNum(key) <= 0)
        return nullptr;
    return routedGetString(key, 0);
}

const QString* UC_UIController::settingsFolder() const
{
    return stringElement0(::UIID::SettingsFolder);
}

const QString* UC_UIController::launchingApp() const
{
    return stringElement0(::UIID::CallerName);
}

// Null covers both a page without an entry and an entry whose set is empty. The model keeps
// ownership, and find() adds no entry for an unknown page.
UC_Control* UC_UIController::controlsOf(int32_t page) const
{
    auto it = model_.controls.find(page);
    return it == model_.controls.end() ? nullptr : it->second.get();
}

UC_UIIDInfo* UC_UIController::storeOf(int32_t page) const
{
    auto it = model_.stores.find(page);
    return it == model_.stores.end() ? nullptr : it->second.get();
}

// Entries without a control set are left out, so controlsOf() gives a set for each page listed
// here.
std::vector<int32_t> UC_UIController::builtPages() const
{
    std::vector<int32_t> pages;
    for (const auto& [page, set] : model_.controls)
        if (set)
            pages.push_back(page);
    return pages;
}

// Turns the -1 of a missing store into 0 devices.
int32_t UC_UIController::deviceNameCount() const
{
    return std::max<int32_t>(0, routedGetStringNum(::UIID::CurrentDevice));
}

}  // namespace rbn
