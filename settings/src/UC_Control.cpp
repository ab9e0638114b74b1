/*
 * Keeps control records in an ordered vector, next to a map from a key to id/value pairs, and
 * answers queries and changes by control id. The per-id getters and setters go through find(),
 * which scans the vector. The Access methods run one code path in both directions: the mode of the
 * UC_Dat passed in decides whether the records are written out or appended to this set. A freshly
 * read set can then be merged into another with AppendRead, and SetIsPageValue switches the
 * indicator controls to match the current page.
 */
#include "UC_Control.h"

#include <algorithm>

#include "RBNStatus.h"
#include "UC_Codes.h"
#include "UC_Dat.h"

namespace rbn {

namespace {

// One indicator control per function page; the model marks the current page in
// the common page's set so that tables can depend on it. Control ids and their slots
// run in step with the pages.
struct Indicator {
  int32_t ctrlID;
  int32_t valueObject;
  int32_t page;
};

constexpr int32_t kSlotOffset = 3589;  // an indicator's slot is its id minus this

// Each loop walks ids and pages together, so it relies on the page constants of its run being
// consecutive. Id 3738, for example, gets slot 3738 - 3589 = 149 and page CM_FUNCTION_OCR + 2.
std::vector<Indicator> indicatorTable() {
  std::vector<Indicator> t;
  for (int32_t c = CTRL_INDICATOR_FIRST; c <= 3724; ++c)
    t.push_back({c, c - kSlotOffset, CM_FUNCTION_MAIN + (c - CTRL_INDICATOR_FIRST)});
  t.push_back({3743, 155, CM_PUSH_MFP_MAIL_3});
  for (int32_t c = 3725; c <= 3734; ++c)
    t.push_back({c, c - kSlotOffset, CM_PUSH_MFP_MAIL_2 + (c - 3725)});
  t.push_back({3735, 146, CM_PUSH_SCANNER_NO_SCAN});
  for (int32_t c = 3736; c <= 3739; ++c)
    t.push_back({c, c - kSlotOffset, CM_FUNCTION_OCR + (c - 3736)});
  t.push_back({3740, 151, CM_PAGE_SAVE_DIALOG});
  return t;
}

}  // namespace

UC_Control::~UC_Control() { DeAllocateMemory(); }

void UC_Control::DeAllocateMemory() {
  properties_.clear();
  savedEveryDocs_.clear();
}

// Returns the first match in page order. Adding does not check for duplicates, so a later record
// with the same id stays hidden from every lookup by id. The pointer survives growth of the
// vector, because the records live on the heap, but not the replacement or clearing of its record.
UC_Control::Property* UC_Control::find(int32_t ctrlID) {
  for (auto& p : properties_)
    if (p->ctrlID == ctrlID) return p.get();
  return nullptr;
}

const UC_Control::Property* UC_Control::find(int32_t ctrlID) const {
  for (const auto& p : properties_)
    if (p->ctrlID == ctrlID) return p.get();
  return nullptr;
}

void UC_Control::AddControlProperty(std::unique_ptr<Property> prop) {
  if (!prop) throw kInvalidArgument;
  properties_.push_back(std::move(prop));
}

void UC_Control::InsertControlProperty(int32_t position, std::unique_ptr<Property> prop) {
  if (!prop) throw kInvalidArgument;
  // The position may equal the size, which appends: with three controls, 3 is accepted and 4
  // throws. The sign is tested first because a negative value would turn into a huge size_t in the
  // cast.
  if (position < 0 || static_cast<size_t>(position) > properties_.size()) throw kIndexBeyondEnd;
  properties_.insert(properties_.begin() + position, std::move(prop));
}

bool UC_Control::ModControlProperty(std::unique_ptr<Property>& prop) {
  if (!prop) return false;
  for (auto& p : properties_) {
    if (p->ctrlID == prop->ctrlID) {
      // The old record is destroyed here and the new one takes over its place, so page order is
      // kept.
      p = std::move(prop);
      return true;
    }
  }
  return false;
}

int32_t UC_Control::GetCtrlID(uint32_t index) const {
  if (index >= properties_.size()) throw kIndexBeyondEnd;
  return properties_[index]->ctrlID;
}

// Only the start of a control's uiid range is compared, and the first control that matches wins.
int32_t UC_Control::GetCtrlIDFromUIID(int32_t uiid) const {
  for (const auto& p : properties_)
    if (p->uiidDefStart == uiid) return p->ctrlID;
  return -1;
}

// A stored -1 looks the same as an absent control; GetCtrlIDExist tells them apart.
#define RBN_FIELD_GETTER(Name, field)                  \
  int32_t UC_Control::Name(int32_t ctrlID) const {     \
    const Property* p = find(ctrlID);                  \
    return p ? p->field : -1;                          \
  }
RBN_FIELD_GETTER(GetCtrlType, type)
RBN_FIELD_GETTER(GetCtrlStringID, stringID)
RBN_FIELD_GETTER(GetCtrlVisible, visible)
RBN_FIELD_GETTER(GetCtrlEnable, enable)
RBN_FIELD_GETTER(GetCtrlValue, value)
RBN_FIELD_GETTER(GetCtrlUiidDefStart, uiidDefStart)
RBN_FIELD_GETTER(GetCtrlUiidDefEnd, uiidDefEnd)
RBN_FIELD_GETTER(GetCtrlSpecialRun, specialRun)
RBN_FIELD_GETTER(GetCtrlSave, save)
RBN_FIELD_GETTER(GetCtrlAsync, async)
#undef RBN_FIELD_GETTER

int32_t UC_Control::GetCtrlValueObject(int32_t ctrlID) const {
  const Property* p = find(ctrlID);
  return p ? p->valueObject : 0;
}

// An empty list gives 0, an absent control -1.
int32_t UC_Control::GetCtrlListSize(int32_t ctrlID) const {
  const Property* p = find(ctrlID);
  return p ? static_cast<int32_t>(p->list.size()) : -1;
}

// An absent control yields -1, but a bad index on an existing control throws.
int32_t UC_Control::GetCtrlList(int32_t ctrlID, uint32_t j) const {
  const Property* p = find(ctrlID);
  if (!p) return -1;
  if (j >= p->list.size()) throw kIndexBeyondEnd;
  return p->list[j];
}

UC_Control::Property UC_Control::GetCtrlProperty(int32_t ctrlID) const {
  const Property* p = find(ctrlID);
  if (!p) throw kInvalidArgument;
  return *p;
}

// Setting a value on an absent control does nothing, so callers need not check which controls the
// page has.
#define RBN_FIELD_SETTER(Name, field)                   \
  void UC_Control::Name(int32_t ctrlID, int32_t v) {    \
    if (Property* p = find(ctrlID)) p->field = v;       \
  }
RBN_FIELD_SETTER(SetCtrlValue, value)
RBN_FIELD_SETTER(SetCtrlValueObject, valueObject)
RBN_FIELD_SETTER(SetCtrlVisible, visible)
RBN_FIELD_SETTER(SetCtrlEnable, enable)
#undef RBN_FIELD_SETTER

void UC_Control::SetCtrlList(int32_t ctrlID, int32_t v) {
  if (Property* p = find(ctrlID)) p->list.push_back(v);
}

// Replaces the list with n consecutive numbers: first 5 and n 3 give 5, 6, 7. When n is zero or
// negative the list ends up empty.
void UC_Control::SetCtrlList(int32_t ctrlID, int32_t first, int32_t n) {
  Property* p = find(ctrlID);
  if (!p) return;
  p->list.clear();
  for (int32_t i = 0; i < n; ++i) p->list.push_back(first + i);
}

void UC_Control::DelCtrlList(int32_t ctrlID) {
  if (Property* p = find(ctrlID)) p->list.clear();
}

// Overwrites all fields and the list of an existing record; an unknown id is ignored, not added.
void UC_Control::SetCtrlProperty(const Property& prop) {
  Property* p = find(prop.ctrlID);
  if (!p || p == &prop) return;
  *p = prop;
}

void UC_Control::SetIsPageValue(int32_t page) {
  static const std::vector<Indicator> table = indicatorTable();
  if (!properties_.empty()) {
    const Property* first = find(CTRL_INDICATOR_FIRST);
    // The first indicator stands for the whole group: if it already has its slot, the others are
    // taken as set. If it is absent or differs, all slots are written again.
    if (!(first && first->valueObject == CTRL_INDICATOR_FIRST - kSlotOffset)) {
      for (const Indicator& ind : table) SetCtrlValueObject(ind.ctrlID, ind.valueObject);
    }
    // Everything goes off first, so the indicator of the previous page cannot stay on. A page
    // outside the range below leaves them all off.
    for (const Indicator& ind : table) SetCtrlValue(ind.ctrlID, INDICATOR_OFF);
  }
  if (page >= CM_FUNCTION_MAIN && page <= CM_PUSH_MFP_MAIL_3) {
    for (const Indicator& ind : table) {
      if (ind.page == page) {
        SetCtrlValue(ind.ctrlID, INDICATOR_ON);
        break;
      }
    }
  }
}

// Creates the key on first use and does not look for an existing pair; with duplicates, the
// earliest pair is the one read and updated.
void UC_Control::AddCtrlToSavedEveryDocs(int32_t key, const PVUC_SavedEveryDocs_struct& rec) {
  savedEveryDocs_[key].push_back(rec);
}

int32_t UC_Control::GetIsCtrlIDExistInSavedEveryDocs(int32_t key, int32_t ctrlID) const {
  // A set without controls answers 0 even if the pair is stored.
  if (properties_.empty()) return 0;
  auto it = savedEveryDocs_.find(key);
  if (it == savedEveryDocs_.end()) return 0;
  for (const auto& r : it->second)
    if (r.ctrlID == ctrlID) return 1;
  return 0;
}

int32_t UC_Control::GetCtrlValueInSavedEveryDocs(int32_t key, int32_t ctrlID) const {
  auto it = savedEveryDocs_.find(key);
  if (it == savedEveryDocs_.end()) return -1;
  for (const auto& r : it->second)
    if (r.ctrlID == ctrlID) return r.value;
  return -1;
}

void UC_Control::SetCtrlValueInSavedEveryDocs(int32_t key, int32_t ctrlID, int32_t v) {
  auto it = savedEveryDocs_.find(key);
  if (it == savedEveryDocs_.end()) return;
  for (auto& r : it->second) {
    if (r.ctrlID == ctrlID) {
      r.value = v;
      return;
    }
  }
}

// Control block: 0x50000 count, then per control the fifteen number fields
// (0x50001..0x5000F), the list length (0x50010) and its entries (0x50011).
void UC_Control::AccessMCtrlPrpty(UC_Dat* dat) {
  if (!dat) throw kInvalidArgument;
  const bool writing = dat->GetFileMode() == FILE_MODE_WRITE;
  // When reading, the count starts at 0 and IntAccess fills it in. A control with two list entries
  // takes 15 + 1 + 2 = 18 number records.
  uint32_t n = writing ? static_cast<uint32_t>(properties_.size()) : 0;
  dat->IntAccess(0x50000, n);
  for (uint32_t i = 0; i < n; ++i) {
    Property* p;
    if (writing) {
      p = properties_[i].get();
    } else {
      // Records are added as they are read, so controls already in the set stay, and those read
      // before an exception remain.
      properties_.push_back(std::make_unique<Property>());
      p = properties_.back().get();
    }
    // The order here fixes the tag of each field. Reordering it would load old files into the
    // wrong fields without an error, since the tags would still match.
    int32_t* fields[15] = {&p->type,         &p->ctrlID,
                           &p->stringID,     &p->visible,
                           &p->enable,       &p->value,
                           &p->valueObject,  &p->listTableCategory,
                           &p->stateTableCategory, &p->stringTableCategory,
                           &p->uiidDefStart, &p->uiidDefEnd,
                           &p->specialRun,   &p->save,
                           &p->async};
    for (uint32_t f = 0; f < 15; ++f) dat->IntAccess(0x50001 + f, *fields[f]);
    uint32_t m = writing ? static_cast<uint32_t>(p->list.size()) : 0;
    dat->IntAccess(0x50010, m);
    for (uint32_t j = 0; j < m; ++j) {
      if (writing) {
        dat->IntAccess(0x50011, p->list[j]);
      } else {
        int32_t v = 0;
        dat->IntAccess(0x50011, v);
        p->list.push_back(v);
      }
    }
  }
}

// Saved-every-docs block: 0x60000 key count, then per key (ascending) 0x60001 the
// key, 0x60002 the count and pairs 0x60003 ctrlID / 0x60004 value.
void UC_Control::AccessMSavedEveryDocs(UC_Dat* dat) {
  if (!dat) throw kInvalidArgument;
  const bool writing = dat->GetFileMode() == FILE_MODE_WRITE;
  uint32_t k = writing ? static_cast<uint32_t>(savedEveryDocs_.size()) : 0;
  dat->IntAccess(0x60000, k);
  if (writing) {
    for (auto& [key, list] : savedEveryDocs_) {
      // Map keys are const, while IntAccess takes a reference it may write to.
      int32_t keyCopy = key;
      dat->IntAccess(0x60001, keyCopy);
      uint32_t m = static_cast<uint32_t>(list.size());
      dat->IntAccess(0x60002, m);
      for (auto& r : list) {
        dat->IntAccess(0x60003, r.ctrlID);
        dat->IntAccess(0x60004, r.value);
      }
    }
    return;
  }
  for (uint32_t i = 0; i < k; ++i) {
    int32_t key = 0;
    dat->IntAccess(0x60001, key);
    uint32_t m = 0;
    dat->IntAccess(0x60002, m);
    // Pairs for a key already present are added after the existing ones.
    auto& list = savedEveryDocs_[key];
    for (uint32_t j = 0; j < m; ++j) {
      PVUC_SavedEveryDocs_struct r;
      dat->IntAccess(0x60003, r.ctrlID);
      dat->IntAccess(0x60004, r.value);
      list.push_back(r);
    }
  }
}

void UC_Control::AppendRead(UC_Control& read) {
  // Moving leaves null pointers in `read`, which the final DeAllocateMemory clears away. `read`
  // must be another set, as the loop grows this one's vector.
  for (auto& p : read.properties_) properties_.push_back(std::move(p));
  for (auto& [key, list] : read.savedEveryDocs_) {
    auto& mine = savedEveryDocs_[key];
    mine.insert(mine.end(), list.begin(), list.end());
  }
  read.DeAllocateMemory();
}

// The order is part of the file format: reading checks each tag in sequence and throws on a
// mismatch.
void UC_Control::AccessUCControl(UC_Dat* dat) {
  AccessMCtrlPrpty(dat);
  AccessMSavedEveryDocs(dat);
}

}  // namespace rbn
