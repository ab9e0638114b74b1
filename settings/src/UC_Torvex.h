// Base of the capability-table queries: one table file's name and folder, and the
// reader calls, each inside its own autorelease pool and always within the room of
// the caller's result buffer.
#pragma once

#include <Olvex/Olvex.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "StringHolders.h"

namespace rbn {

// Fills a condition row when the pointer is not null.
void SetTXCommonValue(tagTXCommonV* row, int32_t slot, int32_t value, int32_t third);
inline tagTXCommonV TXCond(int32_t slot, int32_t value, int32_t third) { return {slot, value, third}; }

int16_t Wrap_Call_TXGetTableFormatType(const char* file, const QString& folder);
int16_t Wrap_Call_TXGetMainInfo(const char* file, const QString& folder, tagResultS* strings,
                                int32_t stringCapacity, tagTXCommonV* values,
                                int32_t valueCapacity, int16_t* nStrings, int16_t* nValues);
int16_t Wrap_Call_TXGetCategoryInfoV(const char* file, const QString& folder, int32_t mainKey,
                                     const tagTXCommonV* conds, int16_t nConds,
                                     tagTXCommonV* out, int32_t capacity);
int16_t Wrap_Call_TXGetCategoryInfoS(const char* file, const QString& folder, int32_t mainKey,
                                     const tagTXCommonV* conds, int16_t nConds, tagResultS* out,
                                     int32_t capacity);
void* Wrap_Call_TXGetTable(const char* file, const QString& folder, int32_t mainKey,
                           const tagTXCommonV* conds, int16_t nConds);
void* Wrap_Call_TXFreeTable(void* block);

// Text of a string row (at most its 256 bytes, up to the first NUL); text that is not
// valid UTF-8 throws the conversion's code.
QString TextOfRow(const tagResultS& row);

class UC_Torvex {
 public:
  static constexpr size_t kFileBufferSize = 1024;

  UC_Torvex() = default;
  virtual ~UC_Torvex();
  UC_Torvex(const UC_Torvex&) = delete;
  UC_Torvex& operator=(const UC_Torvex&) = delete;

  void Initialize();
  void SetTorvexTablePath(const QString& path, uint32_t maxLength);
  void SetTorvexTablePath(const QString& folder, const QString& fileName);

  int16_t GetTableFormatType() const;
  // Main information into buffers of the given sizes; the vectors end up holding the
  // rows read. A non-zero reader result throws 0xECA03.
  void GetMainInfo(std::vector<tagResultS>& strings, std::vector<tagTXCommonV>& values,
                   int32_t stringCapacity, int32_t valueCapacity) const;
  // Category queries into a zeroed buffer of `capacity` rows; returns the buffer (its
  // size stays `capacity`) and the row count in `count`. A negative count (also a table
  // with more matching rows than the buffer holds) throws 0xECA03.
  std::vector<tagTXCommonV> GetCategoryInfoV(int32_t category,
                                             const std::vector<tagTXCommonV>& conds,
                                             int32_t capacity, int32_t& count) const;
  std::vector<tagResultS> GetCategoryInfoS(int32_t category,
                                           const std::vector<tagTXCommonV>& conds,
                                           int32_t capacity, int32_t& count) const;

  // The reader is linked directly; these only run the common library's binding steps
  // and keep nothing.
  static void LoadTorvexModule();
  static void UnLoadTorvexModule();

  const char* fileName() const { return file_.get(); }
  const QString& folder() const;

 protected:
  void requireInitialized() const;

  std::unique_ptr<char[]> file_;
  std::unique_ptr<QString> folder_;
};

}  // namespace rbn
