// The control set of one page: its controls in page order and the values kept per
// document kind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace rbn {

class UC_Dat;

struct PVUC_CtrlProperty_struct {
  int32_t type = 0;
  int32_t ctrlID = 0;
  int32_t stringID = 0;
  int32_t visible = 0;
  int32_t enable = 0;
  int32_t value = 0;
  int32_t valueObject = 0;
  int32_t listTableCategory = 0;
  int32_t stateTableCategory = 0;
  int32_t stringTableCategory = 0;
  int32_t uiidDefStart = 0;
  int32_t uiidDefEnd = 0;
  int32_t specialRun = 0;
  int32_t save = 0;
  int32_t async = 0;
  std::vector<int32_t> list;

  bool operator==(const PVUC_CtrlProperty_struct&) const = default;
};

struct PVUC_SavedEveryDocs_struct {
  int32_t ctrlID = 0;
  int32_t value = 0;

  bool operator==(const PVUC_SavedEveryDocs_struct&) const = default;
};

class UC_Control {
 public:
  using Property = PVUC_CtrlProperty_struct;
  using SavedMap = std::map<int32_t, std::vector<PVUC_SavedEveryDocs_struct>>;

  UC_Control() = default;
  ~UC_Control();
  UC_Control(const UC_Control&) = delete;
  UC_Control& operator=(const UC_Control&) = delete;

  void Initialize() {}
  void Terminate() {}
  void DeAllocateMemory();

  // The set takes the record.
  void AddControlProperty(std::unique_ptr<Property> prop);
  void InsertControlProperty(int32_t position, std::unique_ptr<Property> prop);
  // Takes prop (and returns true) only when a record with prop's ctrlID exists;
  // otherwise prop stays the caller's.
  bool ModControlProperty(std::unique_ptr<Property>& prop);

  uint32_t GetCtrlItemNum() const { return static_cast<uint32_t>(properties_.size()); }
  int32_t GetCtrlID(uint32_t index) const;
  int32_t GetCtrlIDExist(int32_t ctrlID) const { return find(ctrlID) ? 1 : 0; }
  int32_t GetCtrlIDFromUIID(int32_t uiid) const;

  int32_t GetCtrlType(int32_t ctrlID) const;
  int32_t GetCtrlStringID(int32_t ctrlID) const;
  int32_t GetCtrlVisible(int32_t ctrlID) const;
  int32_t GetCtrlEnable(int32_t ctrlID) const;
  int32_t GetCtrlValue(int32_t ctrlID) const;
  int32_t GetCtrlValueObject(int32_t ctrlID) const;
  int32_t GetCtrlUiidDefStart(int32_t ctrlID) const;
  int32_t GetCtrlUiidDefEnd(int32_t ctrlID) const;
  int32_t GetCtrlSpecialRun(int32_t ctrlID) const;
  int32_t GetCtrlSave(int32_t ctrlID) const;
  int32_t GetCtrlAsync(int32_t ctrlID) const;
  int32_t GetCtrlListSize(int32_t ctrlID) const;
  int32_t GetCtrlList(int32_t ctrlID, uint32_t j) const;
  // A copy of the whole record; 0xECA01 when absent.
  Property GetCtrlProperty(int32_t ctrlID) const;

  void SetCtrlValue(int32_t ctrlID, int32_t v);
  void SetCtrlValueObject(int32_t ctrlID, int32_t v);
  void SetCtrlVisible(int32_t ctrlID, int32_t v);
  void SetCtrlEnable(int32_t ctrlID, int32_t v);
  void SetCtrlList(int32_t ctrlID, int32_t v);
  void SetCtrlList(int32_t ctrlID, int32_t first, int32_t n);
  void DelCtrlList(int32_t ctrlID);
  void SetCtrlProperty(const Property& prop);

  void SetIsPageValue(int32_t page);

  void AddCtrlToSavedEveryDocs(int32_t key, const PVUC_SavedEveryDocs_struct& rec);
  int32_t GetIsCtrlIDExistInSavedEveryDocs(int32_t key, int32_t ctrlID) const;
  int32_t GetCtrlValueInSavedEveryDocs(int32_t key, int32_t ctrlID) const;
  void SetCtrlValueInSavedEveryDocs(int32_t key, int32_t ctrlID, int32_t v);

  // Settings-file blocks (write in write mode, read in read mode).
  void AccessMCtrlPrpty(UC_Dat* dat);
  void AccessMSavedEveryDocs(UC_Dat* dat);
  void AccessUCControl(UC_Dat* dat);
  // Appends the controls and saved values of `read` (a set read from a settings file),
  // as reading them into this set would have; `read` is left empty.
  void AppendRead(UC_Control& read);

  // Read access for the model and for tests.
  const std::vector<std::unique_ptr<Property>>& properties() const { return properties_; }
  const SavedMap& savedEveryDocs() const { return savedEveryDocs_; }

 private:
  Property* find(int32_t ctrlID);
  const Property* find(int32_t ctrlID) const;

  std::vector<std::unique_ptr<Property>> properties_;
  SavedMap savedEveryDocs_;
};

}  // namespace rbn
