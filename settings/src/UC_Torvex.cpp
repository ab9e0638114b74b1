// The capability-table reader calls, each in its own pool and within the caller's buffer.
#include "UC_Torvex.h"

#include <Brask/Brask.h>

#include <cstring>
#include <new>

#include "RBNStatus.h"
#include "UC_Utility.h"

namespace rbn {

namespace {

// Deletes the autorelease pool of one reader call also when the call fails.
class AutoPool {
 public:
  // The constructor creates the pool and the destructor deletes it, so a wrapper only has to
  // declare an AutoPool first. Locals declared after it are destroyed before the pool goes.
  AutoPool() : pool_(ComCreateAutoPool()) {}
  ~AutoPool() { ComDeleteAutoPool(pool_); }
  // Copying is deleted because two objects holding the same handle would delete one pool twice.
  AutoPool(const AutoPool&) = delete;
  AutoPool& operator=(const AutoPool&) = delete;

 private:
  void* pool_;
};

}  // namespace

void SetTXCommonValue(tagTXCommonV* row, int32_t slot, int32_t value, int32_t third) {
  if (!row) return;
  row->a = slot;
  row->b = value;
  row->c = third;
}

int16_t Wrap_Call_TXGetTableFormatType(const char* file, const QString& folder) {
  AutoPool pool;
  // The UTF-8 bytes stay in a named local because constData() points into them and must remain
  // valid until the reader returns.
  const QByteArray f = folder.toUtf8();
  return TXGetTableFormatType(file, f.constData());
}

int16_t Wrap_Call_TXGetMainInfo(const char* file, const QString& folder, tagResultS* strings,
                                int32_t stringCapacity, tagTXCommonV* values,
                                int32_t valueCapacity, int16_t* nStrings, int16_t* nValues) {
  AutoPool pool;
  const QByteArray f = folder.toUtf8();
  return TXGetMainInfoBounded(file, f.constData(), strings, stringCapacity, values, valueCapacity,
                              nStrings, nValues);
}

int16_t Wrap_Call_TXGetCategoryInfoV(const char* file, const QString& folder, int32_t mainKey,
                                     const tagTXCommonV* conds, int16_t nConds,
                                     tagTXCommonV* out, int32_t capacity) {
  AutoPool pool;
  const QByteArray f = folder.toUtf8();
  return TXGetCategoryInfoVBounded(file, f.constData(), mainKey, conds, nConds, out, capacity);
}

int16_t Wrap_Call_TXGetCategoryInfoS(const char* file, const QString& folder, int32_t mainKey,
                                     const tagTXCommonV* conds, int16_t nConds, tagResultS* out,
                                     int32_t capacity) {
  AutoPool pool;
  const QByteArray f = folder.toUtf8();
  return TXGetCategoryInfoSBounded(file, f.constData(), mainKey, conds, nConds, out, capacity);
}

void* Wrap_Call_TXGetTable(const char* file, const QString& folder, int32_t mainKey,
                           const tagTXCommonV* conds, int16_t nConds) {
  AutoPool pool;
  const QByteArray f = folder.toUtf8();
  return TXGetTable(file, f.constData(), mainKey, conds, nConds);
}

void* Wrap_Call_TXFreeTable(void* block) { return TXFreeTable(block); }

QString TextOfRow(const tagResultS& row) {
  // strnlen stops at the end of the field, so a row that fills it without a NUL is not read past.
  // The buffer has one byte more for the terminator: 256 text bytes need 257.
  const size_t n = strnlen(row.text, sizeof(row.text));
  char buf[sizeof(row.text) + 1];
  std::memcpy(buf, row.text, n);
  buf[n] = '\0';
  QString out;
  UC_Utility::IsError(ComMcharToWchar(&out, 256, buf));
  return out;
}

UC_Torvex::~UC_Torvex() = default;

void UC_Torvex::Initialize() {
  // The trailing parentheses zero the buffer, so fileName() is an empty string until a path is
  // set. The nothrow form gives null on failure, which the check below turns into kOutOfMemory.
  file_.reset(new (std::nothrow) char[kFileBufferSize]());
  folder_.reset(new (std::nothrow) QString());
  if (!file_ || !folder_) throw kOutOfMemory;
}

// Guards the members that dereference file_ or folder_. Both are null until Initialize() has run,
// and a call before that throws kInvalidArgument.
void UC_Torvex::requireInitialized() const {
  if (!file_ || !folder_) throw kInvalidArgument;
}

// The reference is to the object's own string, so a later SetTorvexTablePath changes what the
// caller sees and another Initialize() leaves it dangling.
const QString& UC_Torvex::folder() const {
  requireInitialized();
  return *folder_;
}

// Splits a full path into file name and folder. Both parts are taken into locals first, so a path
// that cannot be split leaves the earlier table selected.
void UC_Torvex::SetTorvexTablePath(const QString& path, uint32_t maxLength) {
  requireInitialized();
  ICMSTR_CLASS_ALLOC whole(path, maxLength);
  UC_Utility::IsError(whole.GetErrorCode());
  QString name, dir;
  UC_Utility::IsError(whole->ComWGetFileName(&name, maxLength));
  UC_Utility::IsError(whole->ComWGetDirectoryName(&dir, maxLength));
  // Clearing the whole buffer keeps the tail of a longer earlier name from remaining behind a
  // shorter one.
  std::memset(file_.get(), 0, kFileBufferSize);
  UC_Utility::IsError(ComWcharToMchar(file_.get(), kFileBufferSize, &name));
  *folder_ = dir;
}

void UC_Torvex::SetTorvexTablePath(const QString& folder, const QString& fileName) {
  requireInitialized();
  std::memset(file_.get(), 0, kFileBufferSize);
  UC_Utility::IsError(ComWcharToMchar(file_.get(), kFileBufferSize, &fileName));
  *folder_ = folder;
}

// Hands back the reader's number as it is; unlike the queries below, a negative result does not
// throw here.
int16_t UC_Torvex::GetTableFormatType() const {
  requireInitialized();
  return Wrap_Call_TXGetTableFormatType(file_.get(), *folder_);
}

void UC_Torvex::GetMainInfo(std::vector<tagResultS>& strings, std::vector<tagTXCommonV>& values,
                            int32_t stringCapacity, int32_t valueCapacity) const {
  requireInitialized();
  // Earlier contents are replaced by zeroed rows, so data() has room for the full capacity passed
  // to the reader. Capacities must not be negative, since the cast to size_t would make them huge.
  strings.assign(static_cast<size_t>(stringCapacity), tagResultS{});
  values.assign(static_cast<size_t>(valueCapacity), tagTXCommonV{});
  int16_t nStrings = 0, nValues = 0;
  const int16_t rc = Wrap_Call_TXGetMainInfo(file_.get(), *folder_, strings.data(), stringCapacity,
                                             values.data(), valueCapacity, &nStrings, &nValues);
  // The counts are checked before the resizes, where a negative one would become a huge size and
  // one above the capacity would add rows that were never read.
  if (rc != 0 || nStrings < 0 || nValues < 0 || nStrings > stringCapacity ||
      nValues > valueCapacity)
    throw kTableQueryFailed;
  strings.resize(static_cast<size_t>(nStrings));
  values.resize(static_cast<size_t>(nValues));
}

std::vector<tagTXCommonV> UC_Torvex::GetCategoryInfoV(int32_t category,
                                                      const std::vector<tagTXCommonV>& conds,
                                                      int32_t capacity, int32_t& count) const {
  requireInitialized();
  // The count travels as int16_t, whose largest value is 32767 (0x7FFF); 32768 conditions would
  // arrive as -32768.
  if (conds.size() > 0x7FFF) throw kInvalidArgument;
  std::vector<tagTXCommonV> rows(static_cast<size_t>(capacity), tagTXCommonV{});
  const int16_t n = Wrap_Call_TXGetCategoryInfoV(
      file_.get(), *folder_, category, conds.empty() ? nullptr : conds.data(),
      static_cast<int16_t>(conds.size()), rows.data(), capacity);
  // The reader returns the row count and failure in one number. The caller's count is written only
  // after this check, so it keeps its old value when the call throws.
  if (n < 0 || n > capacity) throw kTableQueryFailed;
  count = n;
  return rows;
}

// Works as GetCategoryInfoV does, but for string rows; TextOfRow turns such a row into a QString.
std::vector<tagResultS> UC_Torvex::GetCategoryInfoS(int32_t category,
                                                    const std::vector<tagTXCommonV>& conds,
                                                    int32_t capacity, int32_t& count) const {
  requireInitialized();
  if (conds.size() > 0x7FFF) throw kInvalidArgument;
  std::vector<tagResultS> rows(static_cast<size_t>(capacity), tagResultS{});
  const int16_t n = Wrap_Call_TXGetCategoryInfoS(
      file_.get(), *folder_, category, conds.empty() ? nullptr : conds.data(),
      static_cast<int16_t>(conds.size()), rows.data(), capacity);
  if (n < 0 || n > capacity) throw kTableQueryFailed;
  count = n;
  return rows;
}

void UC_Torvex::LoadTorvexModule() {
  QString folder;
  UC_Utility::IsError(ComGetTorvexLibraryPath(1024, &folder));
  // The common library loads nothing (the reader is linked in), so the handle it
  // gives is not kept.
  (void)ComLoadLibrary(&folder);
}

// Null is passed because LoadTorvexModule keeps no handle.
void UC_Torvex::UnLoadTorvexModule() { (void)ComUnloadLibrary(nullptr); }

}  // namespace rbn
