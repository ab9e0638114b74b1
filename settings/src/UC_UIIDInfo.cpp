// Item identifiers and the number and string stores behind them, with their file blocks.
#include "UC_UIIDInfo.h"

#include <Brask/Brask.h>

#include "RBNStatus.h"
#include "UC_Codes.h"
#include "UC_Dat.h"
#include "UC_Utility.h"

namespace rbn {

// Keeps lists of numbers and of strings under integer keys, and moves them to and from a settings
// file. Static helpers read an identifier's bits to give its key, the kind of access it asks for
// and the save class that decides which file block it goes into. The setters take that kind to
// choose between replacing and extending a list. Each stored string is an ICMSTR_CLASS object
// owned by its list, so erasing or replacing an entry frees it. One access routine per map handles
// both directions, chosen by the file's mode, so the order of fields must stay the same in its two
// halves.
void CmStrDeleter::operator()(ICMSTR_CLASS* p) const {
  if (p) DELETE_CMSTR_CLASS(&p);
}

CmStrPtr MakeCmString(const QString& text, uint32_t maxLength) {
  ICMSTR_CLASS* obj = nullptr;
  StatusCode rc = NEW_CMSTR_CLASS_WSTR_LEN(&obj, &text, maxLength);
  if (rc != 0) {
    // A failed call may still have handed back an object, which no smart pointer owns yet.
    if (obj) DELETE_CMSTR_CLASS(&obj);
    throw rc;
  }
  if (!obj) throw kOutOfMemory;
  return CmStrPtr(obj);
}

namespace {

constexpr size_t kFileNameHistory = 10;  // the strings of CTRL_FILE_NAME

uint32_t saveClassFromBits(uint32_t bits) {
  switch (bits & 3u) {
    case 3: return SAVE_CLASS_PAGE;
    case 2: return SAVE_CLASS_COMMON;
    case 1: return SAVE_CLASS_DEVICE;
    default: return SAVE_CLASS_NONE;
  }
}

}  // namespace

UC_UIIDInfo::~UC_UIIDInfo() { DeAllocateMemory(); }

// Identifiers up to 0xFFFFFF are their own key. In larger ones the low 16 bits select an element,
// so clearing them makes the whole list share one key: 0x05000003 gives 0x05000000.
uint32_t UC_UIIDInfo::GetKeyInUIID(UIID uiid) {
  return uiid <= 0xFFFFFF ? uiid : (uiid & 0xFFFF0000u);
}

// In small identifiers bit 16 marks a number; in large ones bit 24 does, and the low half picks
// the list (0), its count (0xFFFF) or one element. So 0x05000003 is a number element.
UIID_TYPE UC_UIIDInfo::GetTypeInUIID(UIID uiid) {
  if (uiid <= 0xFFFFFF) return (uiid & 0x10000u) ? UIID_TYPE_NUMBER : UIID_TYPE_STRING;
  const bool numbers = (uiid & 0x1000000u) != 0;
  const uint32_t low = uiid & 0xFFFFu;
  if (low == 0) return numbers ? UIID_TYPE_NUMBER_LIST : UIID_TYPE_STRING_LIST;
  if (low == 0xFFFF) return numbers ? UIID_TYPE_NUMBER_COUNT : UIID_TYPE_STRING_COUNT;
  return numbers ? UIID_TYPE_NUMBER_ELEMENT : UIID_TYPE_STRING_ELEMENT;
}

// The class sits in bits 18-19 of a small identifier and bits 26-27 of a large one, so 0x05000003
// yields 1, the device class. Both pairs survive GetKeyInUIID, which lets the file code below
// classify by key alone.
uint32_t UC_UIIDInfo::GetSaveFile(UIID uiid) {
  if (uiid == CM_NO_ITEM) return SAVE_CLASS_NONE;
  if (uiid <= 0xFFFFFF) return saveClassFromBits(uiid >> 18);
  return saveClassFromBits(uiid >> 26);
}

void UC_UIIDInfo::DeAllocateMemory() {
  numbers_.clear();
  strings_.clear();
}

// An absent key gives -1, the same as a stored -1, while a present key with too high an index
// throws. That includes index 0 of an empty list.
int32_t UC_UIIDInfo::GetValue(uint32_t key, uint32_t index) const {
  auto it = numbers_.find(key);
  if (it == numbers_.end()) return -1;
  if (index >= it->second.size()) throw kIndexBeyondEnd;
  return it->second[index];
}

int32_t UC_UIIDInfo::GetValueNum(uint32_t key) const {
  auto it = numbers_.find(key);
  return it == numbers_.end() ? -1 : static_cast<int32_t>(it->second.size());
}

// Unlike GetValueNum, an absent list counts as 0 here, not -1. A page listed twice counts twice.
uint32_t UC_UIIDInfo::GetPushValueNum() const {
  auto it = numbers_.find(::UIID::PageList);
  if (it == numbers_.end()) return 0;
  uint32_t n = 0;
  for (int32_t page : it->second)
    if (IsPushPage(page)) ++n;
  return n;
}

// There is no index: every type but UIID_TYPE_NUMBER appends to an existing list. With {3} stored,
// setting 7 gives {7} as a plain number and {3, 7} as an element.
void UC_UIIDInfo::SetValue(uint32_t key, int32_t value, UIID_TYPE type) {
  auto it = numbers_.find(key);
  if (it == numbers_.end()) {
    numbers_[key] = {value};
  } else if (type == UIID_TYPE_NUMBER) {
    it->second.assign(1, value);
  } else {
    it->second.push_back(value);
  }
}

// Leaves the key present with an empty list, so GetValueNum returns 0 rather than -1 until
// SetValue appends.
void UC_UIIDInfo::SetValueNum(uint32_t key, uint32_t n) {
  auto& list = numbers_[key];
  list.clear();
  // Room is a hint only; a count from outside never forces a large allocation.
  list.reserve(std::min<uint32_t>(n, 4096));
}

void UC_UIIDInfo::DelValueAll(uint32_t key) { numbers_.erase(key); }

bool UC_UIIDInfo::IsValue(uint32_t key, int32_t value) const {
  auto it = numbers_.find(key);
  if (it == numbers_.end()) return false;
  for (int32_t v : it->second)
    if (v == value) return true;
  return false;
}

const QString* UC_UIIDInfo::GetString(uint32_t key, uint32_t index) const {
  ICMSTR_CLASS* s = GetStringCls(key, index);
  return s ? s->ComGetWString() : nullptr;
}

// The store keeps ownership; the pointer dies when its entry is replaced, dropped or deleted.
ICMSTR_CLASS* UC_UIIDInfo::GetStringCls(uint32_t key, uint32_t index) const {
  auto it = strings_.find(key);
  if (it == strings_.end()) return nullptr;
  if (index >= it->second.size()) throw kIndexBeyondEnd;
  return it->second[index].get();
}

int32_t UC_UIIDInfo::GetStringNum(uint32_t key) const {
  auto it = strings_.find(key);
  return it == strings_.end() ? -1 : static_cast<int32_t>(it->second.size());
}

void UC_UIIDInfo::SetString(uint32_t key, const QString& text, uint32_t length, uint32_t index,
                            UIID_TYPE type, int32_t ctrlID) {
  auto it = strings_.find(key);
  if (it == strings_.end()) {
    // Built before the key is added, so a failure here leaves no empty list behind.
    CmStrPtr obj = MakeCmString(text, length);
    std::vector<CmStrPtr> list;
    list.push_back(std::move(obj));
    strings_.emplace(key, std::move(list));
    return;
  }
  auto& list = it->second;
  if (type == UIID_TYPE_STRING) list.clear();
  CmStrPtr obj = MakeCmString(text, length);
  if (ctrlID == CTRL_FILE_NAME) {
    // The newest name goes first, so the last one makes room: an eleventh name keeps the list at
    // ten.
    if (list.size() >= kFileNameHistory) list.pop_back();
    list.insert(list.begin(), std::move(obj));
  } else if (index < list.size()) {
    list[index] = std::move(obj);
  } else {
    // An index past the end leaves no gap: index 5 on a list of two lands at position 2.
    list.push_back(std::move(obj));
  }
}

void UC_UIIDInfo::SetStringNum(uint32_t key, uint32_t n) {
  auto& list = strings_[key];
  list.clear();
  list.reserve(std::min<uint32_t>(n, 4096));
}

void UC_UIIDInfo::DelStringAll(uint32_t key) { strings_.erase(key); }

// Moves one entry to the front and shifts the earlier ones back, rather than exchanging two: index
// 2 of A, B, C gives C, A, B. Index 0, an unknown key or an index past the end changes nothing.
void UC_UIIDInfo::SwapString(uint32_t key, uint32_t index) {
  auto it = strings_.find(key);
  if (index == 0 || it == strings_.end() || index >= it->second.size()) return;
  auto& list = it->second;
  CmStrPtr moved = std::move(list[index]);
  list.erase(list.begin() + index);
  list.insert(list.begin(), std::move(moved));
}

std::map<uint32_t, std::vector<QString>> UC_UIIDInfo::stringTexts() const {
  std::map<uint32_t, std::vector<QString>> out;
  for (const auto& [key, list] : strings_) {
    // Creating the entry before the loop keeps keys whose list is empty.
    auto& texts = out[key];
    for (const auto& s : list) {
      const QString* t = s->ComGetWString();
      texts.push_back(t ? *t : QString());
    }
  }
  return out;
}

namespace {

bool savedWithDeviceFile(uint32_t key) {
  const uint32_t c = UC_UIIDInfo::GetSaveFile(key);
  return c == SAVE_CLASS_DEVICE || c == SAVE_CLASS_PAGE;
}

}  // namespace

// Number block: 0x20000 key count; per key 0x20001 key, 0x20002 length, elements 0x2003.
// Numbers of the common class are kept in no file, so saveClass 1 has no block at all.
void UC_UIIDInfo::AccessMapValue(UC_Dat* dat, uint32_t saveClass) {
  if (!dat) throw kInvalidArgument;
  if (saveClass == 1) return;
  if (dat->GetFileMode() == FILE_MODE_WRITE) {
    uint32_t k = 0;
    // The count must use the same test as the writing loop, because the reader takes exactly this
    // many keys.
    for (const auto& [key, list] : numbers_)
      if (savedWithDeviceFile(key)) ++k;
    dat->IntAccess(0x20000, k);
    for (auto& [key, list] : numbers_) {
      if (!savedWithDeviceFile(key)) continue;
      // IntAccess also fills its argument when reading, so it needs a variable it can change; map
      // keys are const.
      uint32_t keyCopy = key;
      dat->IntAccess(0x20001, keyCopy);
      uint32_t m = static_cast<uint32_t>(list.size());
      dat->IntAccess(0x20002, m);
      for (int32_t& v : list) dat->IntAccess(0x2003, v);
    }
    return;
  }
  uint32_t k = 0;
  dat->IntAccess(0x20000, k);
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t key = 0, m = 0;
    dat->IntAccess(0x20001, key);
    dat->IntAccess(0x20002, m);
    std::vector<int32_t> list;
    for (uint32_t j = 0; j < m; ++j) {
      int32_t v = 0;
      dat->IntAccess(0x2003, v);
      list.push_back(v);
    }
    // A key the store already holds keeps its own list.
    numbers_.emplace(key, std::move(list));
  }
}

// String block: 0x30000 key count; per key 0x30001 key, 0x30002 length, elements 0x3003.
void UC_UIIDInfo::AccessMapString(UC_Dat* dat, uint32_t saveClass) {
  if (!dat) throw kInvalidArgument;
  auto selected = [saveClass](uint32_t key) {
    // Class 1 selects the common strings; any other value selects device and page strings
    // together.
    return saveClass == 1 ? GetSaveFile(key) == SAVE_CLASS_COMMON : savedWithDeviceFile(key);
  };
  if (dat->GetFileMode() == FILE_MODE_WRITE) {
    uint32_t k = 0;
    for (const auto& [key, list] : strings_)
      if (selected(key)) ++k;
    dat->IntAccess(0x30000, k);
    for (auto& [key, list] : strings_) {
      if (!selected(key)) continue;
      uint32_t keyCopy = key;
      dat->IntAccess(0x30001, keyCopy);
      uint32_t m = static_cast<uint32_t>(list.size());
      dat->IntAccess(0x30002, m);
      for (auto& s : list) {
        const QString* t = s->ComGetWString();
        QString copy = t ? *t : QString();
        uint32_t len = GetLengthWinEndPlus(&copy);
        dat->StrAccess(0x3003, copy, len);
      }
    }
    return;
  }
  uint32_t k = 0;
  dat->IntAccess(0x30000, k);
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t key = 0, m = 0;
    dat->IntAccess(0x30001, key);
    dat->IntAccess(0x30002, m);
    std::vector<CmStrPtr> list;
    for (uint32_t j = 0; j < m; ++j) {
      QString text;
      uint32_t len = 0;
      dat->StrAccess(0x3003, text, len);
      // Entries of zero length are dropped, so the list can end up shorter than m and later
      // strings move down.
      if (len == 0) continue;
      list.push_back(MakeCmString(text, len));
    }
    strings_.emplace(key, std::move(list));
  }
}

// Keys already here win over those in read. The final clearing drops the lists that were not
// taken, so read always ends empty.
void UC_UIIDInfo::AdoptAbsentKeys(UC_UIIDInfo& read) {
  for (auto& [key, list] : read.numbers_) numbers_.emplace(key, std::move(list));
  for (auto& [key, list] : read.strings_) strings_.emplace(key, std::move(list));
  read.DeAllocateMemory();
}

// Numbers come before strings in both directions; with saveClass 1 only the string block is
// present.
void UC_UIIDInfo::AccessUCUIIDInfo(UC_Dat* dat, uint32_t saveClass) {
  AccessMapValue(dat, saveClass);
  AccessMapString(dat, saveClass);
}

}  // namespace rbn
