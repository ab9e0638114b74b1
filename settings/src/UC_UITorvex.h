// Queries of the UI table: pages, controls, dependencies, application strings and
// the decided value of a control.
#pragma once

#include <vector>

#include "StringHolders.h"
#include "UC_Codes.h"
#include "UC_Control.h"
#include "UC_Torvex.h"

namespace rbn {

// A control whose current value decides about another control. GetSearchItemList fills page and
// ctrlID; value and slot must be set before the item goes to a DecideValue method.
struct PVUC_SearchItem_struct {
  int32_t page = 0;
  int32_t ctrlID = 0;
  int32_t value = 0;  // the control's current value
  int32_t slot = 0;   // the control's valueObject

  // Compares the value and slot as well, so two items for the same control differ once its value
  // has changed.
  bool operator==(const PVUC_SearchItem_struct&) const = default;
};

// For list and state tables, a given value of 0 counts as none. For strings, only
// UPDATE_VALUE_DEFAULT has an effect: it puts the default text first.
enum UPDATE_VALUE : int32_t {
  UPDATE_VALUE_DEFAULT = 0,  // take the table's default
  UPDATE_VALUE_GIVEN = 1,    // take the given value
  UPDATE_VALUE_KEEP = 2,     // keep the current value while it is valid
};

class UC_UITorvex : public UC_Torvex {
 public:
  // Buffer sizes of the queries, in rows.
  static constexpr int32_t kListRows = 1024;
  // GetControlProperty reads this many rows by fixed index and rejects another count, so both must
  // change together.
  static constexpr int32_t kPropertyRows = 13;
  // An item takes two rows, one for the page and one for the control, so 20 rows hold at most 10
  // items.
  static constexpr int32_t kSearchRows = 20;
  // Visibility, enabling and value, in that order.
  static constexpr int32_t kStateRows = 3;
  static constexpr int32_t kSingleRow = 1;
  static constexpr int32_t kStringRows = 32;
  static constexpr uint32_t kStringMax = 256;

  void GetInitializeList(std::vector<int32_t>& pages) const;
  int32_t GetInitializeTable(int32_t page) const;
  void GetControlIDList(std::vector<int32_t>& ids, int32_t category) const;
  void GetControlProperty(PVUC_CtrlProperty_struct& prop, int32_t ctrlID) const;
  int32_t GetTableNoFromOtherList(int32_t ctrlID, int32_t page) const;
  // Appends to items, unlike the list getters above, which replace their output.
  void GetSearchItemList(std::vector<PVUC_SearchItem_struct>& items, int32_t ctrlID,
                         int32_t searchType) const;
  // Appends the dependents, direct and indirect. Slot must be the page or the control slot;
  // another one throws kInvalidArgument.
  void GetListDependOnSearchID(std::vector<int32_t>& list, int32_t slot, int32_t value) const;
  void GetCtrlsSavedEveryDocs(std::vector<int32_t>& ids) const;
  void GetSavePathString(int32_t value, std::vector<CWSTR_ALLOC>& strings, int32_t mode) const;
  void GetInsuranceApplication(int32_t ctrlID, QString& text) const;
  void GetAppFhw(QString& text) const;
  void GetAppNone(QString& text) const;
  void GetAppPrinter(QString& text) const;
  void GetXferTypeFromListTable(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5,
                                int32_t a6, int32_t a7, int32_t a8, int32_t a9, int32_t a10,
                                int32_t a11, int32_t a12, int32_t& o1, int32_t& o2,
                                int32_t& o3, int32_t& o4) const;
  // Needs prop.listTableCategory, type, ctrlID and the current value filled in first, and rewrites
  // prop.list and prop.valueObject in every mode.
  void DecideValueFromListTable(PVUC_CtrlProperty_struct& prop,
                                const std::vector<PVUC_SearchItem_struct>& items, int32_t mode,
                                int32_t value) const;
  void DecideValueFromStateTable(PVUC_CtrlProperty_struct& prop,
                                 const std::vector<PVUC_SearchItem_struct>& items, int32_t mode,
                                 int32_t value, int32_t kind) const;
  // Leaves prop alone; the texts go to strings, replacing what it held.
  void DecideValueFromStringTable(const PVUC_CtrlProperty_struct& prop,
                                  std::vector<CWSTR_ALLOC>& strings,
                                  const std::vector<PVUC_SearchItem_struct>& items,
                                  int32_t mode) const;

 private:
  std::vector<int32_t> secondValues(int32_t category, const std::vector<tagTXCommonV>& conds,
                                    int32_t capacity) const;
  void appendUpToEnd(std::vector<int32_t>& list, std::vector<int32_t>* added, int32_t category,
                     const std::vector<tagTXCommonV>& conds, bool skipHeld) const;
  void firstRowText(int32_t category, QString& text) const;
  // Shared by GetSavePathString and DecideValueFromStringTable; unflagged rows are left out.
  void stringDecision(int32_t category, const std::vector<tagTXCommonV>& conds,
                      std::vector<CWSTR_ALLOC>& strings, int32_t mode) const;
};

}  // namespace rbn
