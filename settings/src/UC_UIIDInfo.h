// Item identifiers (UIID) and the value store behind them.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ICMSTR_CLASS;

namespace rbn {

class UC_Dat;

using UIID = uint32_t;  // CM_NO_ITEM for none

enum UIID_TYPE : uint32_t {
  UIID_TYPE_NUMBER = 0,
  UIID_TYPE_STRING = 1,
  UIID_TYPE_NUMBER_ELEMENT = 2,
  UIID_TYPE_STRING_ELEMENT = 3,
  UIID_TYPE_STRING_COUNT = 4,
  UIID_TYPE_NUMBER_COUNT = 5,
  UIID_TYPE_NUMBER_LIST = 6,
  UIID_TYPE_STRING_LIST = 7,
};

// Save classes as GetSaveFile reports them.
enum : uint32_t {
  SAVE_CLASS_NONE = 0,
  SAVE_CLASS_COMMON = 1,
  SAVE_CLASS_DEVICE = 2,
  SAVE_CLASS_PAGE = 3,
};

// Deletes a string object through the common library's destroyer.
struct CmStrDeleter {
  void operator()(ICMSTR_CLASS* p) const;
};
using CmStrPtr = std::unique_ptr<ICMSTR_CLASS, CmStrDeleter>;

// Makes a string object holding `text` with the given maximum length; throws the
// factory's code on failure.
CmStrPtr MakeCmString(const QString& text, uint32_t maxLength);

class UC_UIIDInfo {
 public:
  UC_UIIDInfo() = default;
  ~UC_UIIDInfo();
  UC_UIIDInfo(const UC_UIIDInfo&) = delete;
  UC_UIIDInfo& operator=(const UC_UIIDInfo&) = delete;

  static uint32_t GetKeyInUIID(UIID uiid);
  static UIID_TYPE GetTypeInUIID(UIID uiid);
  static uint32_t GetSaveFile(UIID uiid);

  void Initialize() {}
  void Terminate() {}
  void DeAllocateMemory();

  // Numbers.
  int32_t GetValue(uint32_t key, uint32_t index) const;
  int32_t GetValueNum(uint32_t key) const;
  uint32_t GetPushValueNum() const;
  void SetValue(uint32_t key, int32_t value, UIID_TYPE type);
  void SetValueNum(uint32_t key, uint32_t n);
  void DelValueAll(uint32_t key);
  bool IsValue(uint32_t key, int32_t value) const;

  // Strings. A returned text stays valid until that element changes.
  const QString* GetString(uint32_t key, uint32_t index) const;
  ICMSTR_CLASS* GetStringCls(uint32_t key, uint32_t index) const;
  int32_t GetStringNum(uint32_t key) const;
  void SetString(uint32_t key, const QString& text, uint32_t length, uint32_t index,
                 UIID_TYPE type, int32_t ctrlID);
  void SetStringNum(uint32_t key, uint32_t n);
  void DelStringAll(uint32_t key);
  void SwapString(uint32_t key, uint32_t index);

  // Settings-file blocks; saveClass 1 selects the common items, 0 the device and page items.
  void AccessMapValue(UC_Dat* dat, uint32_t saveClass);
  void AccessMapString(UC_Dat* dat, uint32_t saveClass);
  void AccessUCUIIDInfo(UC_Dat* dat, uint32_t saveClass);
  // Takes over the keys of `read` (a store read from a settings file) that this store
  // does not hold yet, as reading them here would have; `read` is left empty.
  void AdoptAbsentKeys(UC_UIIDInfo& read);

  // Read access for the model and for tests.
  const std::map<uint32_t, std::vector<int32_t>>& numbers() const { return numbers_; }
  std::map<uint32_t, std::vector<QString>> stringTexts() const;

 private:
  std::map<uint32_t, std::vector<int32_t>> numbers_;
  std::map<uint32_t, std::vector<CmStrPtr>> strings_;
};

}  // namespace rbn
