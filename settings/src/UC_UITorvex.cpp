/*
 * Turns queries of the UI table into page lists, control properties, dependents, strings and
 * decided values. The methods build conditions, run GetCategoryInfoV or GetCategoryInfoS with a
 * fixed row capacity, and read the rows found by position or by flag. To decide a value,
 * GetControlProperty first supplies the category numbers and GetSearchItemList the controls that
 * matter. The caller then fills in each item's value and slot, which the DecideValue methods turn
 * into conditions. The methods are const, so results travel only through return values and
 * reference parameters.
 */
#include "UC_UITorvex.h"

#include <algorithm>

#include "RBNStatus.h"
#include "UC_Utility.h"

namespace rbn {

namespace {

// The default entry is also an ordinary entry of its list, so both flags count. Testing for
// TABLE_ENTRY alone would drop the default from the choices.
bool flagged(int32_t flag) { return flag == TABLE_ENTRY || flag == TABLE_DEFAULT_ENTRY; }

// Only slot and value reach the query; page and ctrlID just tell the caller whose value to look
// up. An item with value 2 and slot 51 becomes TXCond(51, 2, TABLE_ENTRY).
std::vector<tagTXCommonV> conditionsOf(const std::vector<PVUC_SearchItem_struct>& items) {
  std::vector<tagTXCommonV> conds;
  conds.reserve(items.size());
  for (const auto& it : items) conds.push_back(TXCond(it.slot, it.value, TABLE_ENTRY));
  return conds;
}

bool contains(const std::vector<int32_t>& list, int32_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

// Keeps member b of the first n rows, where n is the number the query reports, so unused buffer
// rows never enter the result. No row found gives an empty list.
std::vector<int32_t> UC_UITorvex::secondValues(int32_t category,
                                               const std::vector<tagTXCommonV>& conds,
                                               int32_t capacity) const {
  int32_t n = 0;
  const auto rows = GetCategoryInfoV(category, conds, capacity, n);
  std::vector<int32_t> out;
  out.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) out.push_back(rows[static_cast<size_t>(i)].b);
  return out;
}

void UC_UITorvex::GetInitializeList(std::vector<int32_t>& pages) const {
  pages = secondValues(TABLE_INITIALIZE_LIST, {}, kListRows);
}

int32_t UC_UITorvex::GetInitializeTable(int32_t page) const {
  int32_t n = 0;
  const auto rows = GetCategoryInfoV(TABLE_PAGE_CONTROLS,
                                     {TXCond(TABLE_SLOT_PAGE, page, TABLE_ENTRY)}, kSingleRow, n);
  // With no row found, rows[0] would hold no answer, so a count other than 1 raises an error
  // instead of returning a page table number.
  if (n != 1) throw kTableQueryFailed;
  return rows[0].b;
}

void UC_UITorvex::GetControlIDList(std::vector<int32_t>& ids, int32_t category) const {
  ids = secondValues(category, {}, kListRows);
}

void UC_UITorvex::GetControlProperty(PVUC_CtrlProperty_struct& prop, int32_t ctrlID) const {
  int32_t n = 0;
  const auto r = GetCategoryInfoV(TABLE_CONTROL_PROPERTIES,
                                  {TXCond(TABLE_SLOT_CONTROL, ctrlID, TABLE_ENTRY)}, kPropertyRows,
                                  n);
  // The rows carry no names and are told apart by position alone, so a missing one would shift the
  // meaning of those after it. The check comes before the first assignment, which leaves prop
  // unchanged on failure.
  if (n != kPropertyRows) throw kTableQueryFailed;
  prop.ctrlID = ctrlID;
  prop.type = r[0].b;
  prop.stringID = r[1].b;
  prop.visible = r[2].b;
  prop.enable = r[3].b;
  prop.value = r[4].b;
  // Row r[4] serves twice: b is the control's value, and a is the slot under which that value
  // appears in other controls' conditions.
  prop.valueObject = r[4].a;
  // Rows 6 and 7 hold the state category first, then the list category.
  prop.stateTableCategory = r[5].b;
  prop.listTableCategory = r[6].b;
  prop.stringTableCategory = r[7].b;
  prop.uiidDefStart = r[8].b;
  prop.uiidDefEnd = r[9].b;
  prop.specialRun = r[10].b;
  prop.save = r[11].b;
  prop.async = r[12].b;
}

// The same control can have a different table on each page, so both control and page go into the
// conditions.
int32_t UC_UITorvex::GetTableNoFromOtherList(int32_t ctrlID, int32_t page) const {
  int32_t n = 0;
  const auto rows = GetCategoryInfoV(TABLE_PER_PAGE_TABLES,
                                     {TXCond(TABLE_SLOT_CONTROL, ctrlID, TABLE_ENTRY),
                                      TXCond(TABLE_SLOT_PAGE, page, TABLE_ENTRY)},
                                     kSingleRow, n);
  if (n != 1) throw kTableQueryFailed;
  return rows[0].b;
}

void UC_UITorvex::GetSearchItemList(std::vector<PVUC_SearchItem_struct>& items, int32_t ctrlID,
                                    int32_t searchType) const {
  int32_t n = 0;
  const auto rows = GetCategoryInfoV(searchType != 0 ? TABLE_VALUE_SEARCH : TABLE_STATE_SEARCH,
                                     {TXCond(TABLE_SLOT_CONTROL, ctrlID, TABLE_ENTRY)}, kSearchRows,
                                     n);
  // Collected aside, so that an unexpected row, which throws, leaves the caller's items as they
  // were.
  std::vector<PVUC_SearchItem_struct> out;
  bool havePage = false, haveCtrl = false;
  PVUC_SearchItem_struct item;
  for (int32_t i = 0; i < n; ++i) {
    const tagTXCommonV& row = rows[static_cast<size_t>(i)];
    // The end markers are tested before the slot, so an end row may carry anything in a.
    if (row.b == TABLE_SEARCH_END || row.b == TABLE_LIST_END) break;
    if (row.a == TABLE_SLOT_PAGE) {
      item.page = row.b;
      havePage = true;
    } else if (row.a == TABLE_SLOT_CONTROL) {
      item.ctrlID = row.b;
      haveCtrl = true;
    } else {
      throw kTableQueryFailed;
    }
    // An item is complete once both halves have come, in either order. Rows (page 3), (control
    // 40), (page 4), (control 41) give the items 3/40 and 4/41. A half left over at the end is
    // dropped.
    if (havePage && haveCtrl) {
      // Value and slot stay 0 here because the table knows only which control to ask, not its
      // current value.
      out.push_back({item.page, item.ctrlID, 0, 0});
      item = {};
      havePage = haveCtrl = false;
    }
  }
  items.insert(items.end(), out.begin(), out.end());
}

// Appends values until the end marker. With skipHeld the test looks at the growing list, so a
// value that occurs twice in one query is also appended once. `added` receives just the values
// appended by this call.
void UC_UITorvex::appendUpToEnd(std::vector<int32_t>& list, std::vector<int32_t>* added,
                                int32_t category, const std::vector<tagTXCommonV>& conds,
                                bool skipHeld) const {
  for (int32_t v : secondValues(category, conds, kListRows)) {
    if (v == TABLE_LIST_END) break;
    if (skipHeld && contains(list, v)) continue;
    list.push_back(v);
    if (added) added->push_back(v);
  }
}

void UC_UITorvex::GetListDependOnSearchID(std::vector<int32_t>& list, int32_t slot,
                                          int32_t value) const {
  int32_t category;
  if (slot == TABLE_SLOT_PAGE) category = TABLE_PAGE_DEPENDENTS;
  else if (slot == TABLE_SLOT_CONTROL) category = TABLE_CONTROL_DEPENDENTS;
  else throw kInvalidArgument;

  std::vector<int32_t> added;
  // This pass makes no duplicate check, so a direct dependent that the caller already had in the
  // list is appended again and its own dependents are still followed.
  appendUpToEnd(list, &added, category, {TXCond(slot, value, TABLE_ENTRY)}, false);
  // Further dependents, pass by pass, each once; a loop in the table ends because
  // only controls not yet listed are followed.
  while (!added.empty()) {
    // A separate list is needed because the loop below is walking `added`. Example with an empty
    // list: control 5 has dependent 6, and 6 has dependent 5. The first pass adds 6, the next adds
    // 5, and the one after finds 6 held and ends.
    std::vector<int32_t> next;
    for (int32_t c : added)
      appendUpToEnd(list, &next, TABLE_CONTROL_DEPENDENTS,
                    {TXCond(TABLE_SLOT_CONTROL, c, TABLE_ENTRY)}, true);
    added = std::move(next);
  }
}

void UC_UITorvex::GetCtrlsSavedEveryDocs(std::vector<int32_t>& ids) const {
  ids = secondValues(TABLE_SAVED_EVERY_DOCS, {}, kListRows);
}

void UC_UITorvex::stringDecision(int32_t category, const std::vector<tagTXCommonV>& conds,
                                 std::vector<CWSTR_ALLOC>& strings, int32_t mode) const {
  int32_t n = 0;
  auto rows = GetCategoryInfoS(category, conds, kStringRows, n);
  // Only the default mode moves the default entry to the front; the other modes keep the table's
  // order.
  if (mode == UPDATE_VALUE_DEFAULT) {
    for (int32_t i = 0; i < n; ++i) {
      if (rows[static_cast<size_t>(i)].flag == TABLE_DEFAULT_ENTRY) {
        // Rotating the range up to and including i shifts the earlier rows back by one and keeps
        // their order: A, B, C, D with default C becomes C, A, B, D. A plain swap would give C, B,
        // A, D.
        std::rotate(rows.begin(), rows.begin() + i, rows.begin() + i + 1);
        break;
      }
    }
  }
  // Built aside and moved over at the end, so a failed allocation leaves the caller's strings
  // unchanged.
  std::vector<CWSTR_ALLOC> out;
  for (int32_t i = 0; i < n; ++i) {
    const tagResultS& row = rows[static_cast<size_t>(i)];
    if (!flagged(row.flag)) continue;
    CWSTR_ALLOC s(kStringMax);
    // Must come before the text is stored, since the next statement dereferences the pointer.
    if (s.IsNull()) throw s.GetErrorCode();
    *s.get() = TextOfRow(row);
    out.push_back(std::move(s));
  }
  strings = std::move(out);
}

void UC_UITorvex::GetSavePathString(int32_t value, std::vector<CWSTR_ALLOC>& strings,
                                    int32_t mode) const {
  stringDecision(TABLE_SAVE_PATHS, {TXCond(TABLE_SLOT_PLATFORM, value, TABLE_ENTRY)}, strings,
                 mode);
}

// Takes the first flagged row. When there is none, text keeps what the caller passed in, so a
// fallback can be set beforehand.
void UC_UITorvex::GetInsuranceApplication(int32_t ctrlID, QString& text) const {
  int32_t n = 0;
  const auto rows = GetCategoryInfoS(TABLE_FALLBACK_APPS,
                                     {TXCond(TABLE_SLOT_CONTROL, ctrlID, TABLE_ENTRY)}, kStringRows,
                                     n);
  for (int32_t i = 0; i < n; ++i) {
    if (flagged(rows[static_cast<size_t>(i)].flag)) {
      text = TextOfRow(rows[static_cast<size_t>(i)]);
      return;
    }
  }
}

void UC_UITorvex::firstRowText(int32_t category, QString& text) const {
  int32_t n = 0;
  const auto rows = GetCategoryInfoS(category, {}, kStringRows, n);
  // The buffer starts zeroed, so no row gives the empty text.
  text = TextOfRow(rows[0]);
}

void UC_UITorvex::GetAppFhw(QString& text) const { firstRowText(TABLE_APP_PHOTO, text); }
void UC_UITorvex::GetAppNone(QString& text) const { firstRowText(TABLE_APP_NONE, text); }
void UC_UITorvex::GetAppPrinter(QString& text) const { firstRowText(TABLE_APP_PRINTER, text); }

void UC_UITorvex::GetXferTypeFromListTable(int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                                           int32_t a5, int32_t a6, int32_t a7, int32_t a8,
                                           int32_t a9, int32_t a10, int32_t a11, int32_t a12,
                                           int32_t& o1, int32_t& o2, int32_t& o3,
                                           int32_t& o4) const {
  // The argument's position selects its slot and the slots are not in ascending order, so callers
  // must keep the order of the arguments exactly.
  const std::vector<tagTXCommonV> conds = {
      TXCond(46, a1, TABLE_ENTRY),  TXCond(121, a2, TABLE_ENTRY), TXCond(115, a3, TABLE_ENTRY),
      TXCond(116, a4, TABLE_ENTRY), TXCond(117, a5, TABLE_ENTRY), TXCond(75, a6, TABLE_ENTRY),
      TXCond(51, a7, TABLE_ENTRY),  TXCond(15, a8, TABLE_ENTRY),  TXCond(16, a9, TABLE_ENTRY),
      TXCond(152, a10, TABLE_ENTRY), TXCond(10, a11, TABLE_ENTRY), TXCond(11, a12, TABLE_ENTRY)};
  int32_t n = 0;
  const auto rows = GetCategoryInfoV(TABLE_TRANSFER_TYPES, conds, kListRows, n);
  // Indexed by the distance from XFER_OUTPUT_DEVICE, so the output codes up to
  // XFER_OUTPUT_AUTO_FAU must stay consecutive and number no more than four.
  int32_t* outs[4] = {&o1, &o2, &o3, &o4};
  for (int32_t i = 0; i < n; ++i) {
    const tagTXCommonV& row = rows[static_cast<size_t>(i)];
    // Rows outside the range are ignored. An output that no row names keeps the caller's value,
    // and when two rows name the same output the later one wins.
    if (row.b >= XFER_OUTPUT_DEVICE && row.b <= XFER_OUTPUT_AUTO_FAU)
      *outs[row.b - XFER_OUTPUT_DEVICE] = flagged(row.c) ? CM_XFER_JPEG : CM_XFER_UNCOMPRESSED;
  }
}

void UC_UITorvex::DecideValueFromListTable(PVUC_CtrlProperty_struct& prop,
                                           const std::vector<PVUC_SearchItem_struct>& items,
                                           int32_t mode, int32_t value) const {
  int32_t n = 0;
  const auto rows = GetCategoryInfoV(prop.listTableCategory, conditionsOf(items), kListRows, n);
  // Taken from the first row even if that row is not flagged, and set before the early return
  // below.
  prop.valueObject = n > 0 ? rows[0].a : 0;
  prop.list.clear();
  int32_t def = 0;
  for (int32_t i = 0; i < n; ++i) {
    const tagTXCommonV& row = rows[static_cast<size_t>(i)];
    if (!flagged(row.c)) continue;
    prop.list.push_back(row.b);
    // With several default rows the last one counts; with none, def stays 0.
    if (row.c == TABLE_DEFAULT_ENTRY) def = row.b;
  }
  // Such a control keeps its value, but its list and valueObject have already been refreshed.
  if (prop.value == CM_ACTS_FOR_ITSELF) return;
  // A slider's value need not be one of the entries, and an empty list offers nothing to compare
  // with or fall back to.
  const bool offList = !prop.list.empty() && prop.type != CONTROL_SLIDER;
  switch (mode) {
    case UPDATE_VALUE_GIVEN:
      // A given 0 means no value. With list 1, 2, 4 and default 2, a given 4 stays 4, a given 3
      // becomes 1 (the first entry, not the default), and a given 0 becomes 2.
      if (value != 0) {
        prop.value = value;
        if (offList && !contains(prop.list, value)) prop.value = prop.list.front();
      } else {
        prop.value = def;
      }
      break;
    case UPDATE_VALUE_KEEP:
      // A current value still in the list is kept. Otherwise the first entry replaces it, except
      // for CTRL_SEND_RESIZE, which goes to the default.
      if (offList && !contains(prop.list, prop.value))
        prop.value = prop.ctrlID == CTRL_SEND_RESIZE ? def : prop.list.front();
      break;
    case UPDATE_VALUE_DEFAULT:
      // Without a default the current value stays.
      if (def != 0) prop.value = def;
      break;
    default:
      break;
  }
}

void UC_UITorvex::DecideValueFromStateTable(PVUC_CtrlProperty_struct& prop,
                                            const std::vector<PVUC_SearchItem_struct>& items,
                                            int32_t mode, int32_t value, int32_t kind) const {
  int32_t n = 0;
  auto rows = GetCategoryInfoV(prop.stateTableCategory, conditionsOf(items), kStateRows, n);
  prop.visible = rows[0].b;
  prop.enable = rows[1].b;
  // A control with a list or string category gets its value from there, so the state table settles
  // only its visibility and enabling.
  if (prop.listTableCategory != TABLE_NONE || prop.stringTableCategory != TABLE_NONE) return;
  const int32_t tableValue = rows[2].b;
  switch (mode) {
    case UPDATE_VALUE_GIVEN:
      // A given value counts only for a control that is shown and enabled. Otherwise the table's
      // value applies, except that a disclosure control keeps its current one.
      if (prop.visible == CM_SHOWN && prop.enable == CM_ENABLED && value != 0) prop.value = value;
      else if (kind != CM_CONTROL_DISCLOSURE) prop.value = tableValue;
      break;
    case UPDATE_VALUE_DEFAULT:
      prop.value = tableValue;
      break;
    case UPDATE_VALUE_KEEP:
      // A control the user can't reach falls back to the table's value: a hidden one with value 3
      // and table value 1 becomes 1, while a shown and enabled one stays 3. The kinds and controls
      // listed here keep their value even then.
      if ((prop.visible == CM_HIDDEN || prop.enable == CM_DISABLED) &&
          kind != CM_CONTROL_DISCLOSURE && prop.ctrlID != CTRL_SEARCHABLE_PDF &&
          prop.ctrlID != CM_BINDING_1 && prop.ctrlID != CM_BINDING_2)
        prop.value = tableValue;
      break;
    default:
      break;
  }
}

void UC_UITorvex::DecideValueFromStringTable(const PVUC_CtrlProperty_struct& prop,
                                             std::vector<CWSTR_ALLOC>& strings,
                                             const std::vector<PVUC_SearchItem_struct>& items,
                                             int32_t mode) const {
  stringDecision(prop.stringTableCategory, conditionsOf(items), strings, mode);
}

}  // namespace rbn
