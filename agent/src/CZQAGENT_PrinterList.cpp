// The list of discovered devices.
#include "CZQAGENT_PrinterList.h"

#include <cstring>

// Keeps the devices in a chain where each item owns the next one, Top owns the first and Current
// is a plain pointer serving as cursor. A walk is GoTop, then GoNext until NoData; adding and
// deleting move the cursor too. The destructor takes no lock, so nobody else may be using the list
// by then.
CZQAGENT_PrinterList::~CZQAGENT_PrinterList()
{
    Clear();
}

void CZQAGENT_PrinterList::Lock()
{
    pList_mutex.lock();
    m_mutexStatus = 1;
}

void CZQAGENT_PrinterList::UnLock()
{
    // Reset while the mutex is still held; after the release it could overwrite the 1 of the next
    // holder.
    m_mutexStatus = 0;
    pList_mutex.unlock();
}

void CZQAGENT_PrinterList::GoTop()
{
    Current = Top.get();
}

void CZQAGENT_PrinterList::GoNext()
{
    if (Current)
        Current = Current->next.get();
}

size_t CZQAGENT_PrinterList::Count() const
{
    size_t count = 0;
    for (const CZQAGENT_PrinterItem* item = Top.get(); item; item = item->next.get())
        ++count;
    return count;
}

void CZQAGENT_PrinterList::Clear()
{
    // One item at a time, so that a long list is not released by a deep recursion.
    while (Top)
        Top = std::move(Top->next);
    Current = nullptr;
}

CZQAGENT_PrinterItem* CZQAGENT_PrinterList::Add()
{
    // Pointing at the owning pointer lets an empty list and the end of a chain be handled alike.
    std::unique_ptr<CZQAGENT_PrinterItem>* slot = &Top;
    while (*slot)
        slot = &(*slot)->next;
    *slot = std::make_unique<CZQAGENT_PrinterItem>();
    Current = slot->get();
    return Current;
}

void CZQAGENT_PrinterList::Delete()
{
    if (!Current)
        return;
    if (Current == Top.get()) {
        Top = std::move(Top->next);
        Current = Top.get();
        return;
    }
    CZQAGENT_PrinterItem* before = Top.get();
    while (before && before->next.get() != Current)
        before = before->next.get();
    if (!before)
        return;   // the cursor is not one of ours
    before->next = std::move(before->next->next);
    // GoNext now leads to the item after the removed one. When the first item was removed the
    // cursor already stands on that item, so a walk must not advance again.
    Current = before;
}

bool CZQAGENT_PrinterList::MoveTo(const CZQAGENT_PrinterItem* item)
{
    for (CZQAGENT_PrinterItem* at = Top.get(); at; at = at->next.get()) {
        if (at == item) {
            Current = at;
            return true;
        }
    }
    return false;
}

CZQAGENT_PrinterItem* CZQAGENT_PrinterList::Find(const char* key) const
{
    if (!key)
        return nullptr;
    for (CZQAGENT_PrinterItem* item = Top.get(); item; item = item->next.get())
        if (std::strcmp(item->WXNP, key) == 0)
            return item;
    return nullptr;
}

CZQAGENT_PrinterItem* CZQAGENT_PrinterList::FindMAC(const char* mac) const
{
    if (!mac)
        return nullptr;
    // Exact text comparison: "0a" and "0A" differ.
    for (CZQAGENT_PrinterItem* item = Top.get(); item; item = item->next.get())
        if (std::strcmp(item->MAC_Addr, mac) == 0)
            return item;
    return nullptr;
}
