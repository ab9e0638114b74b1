// Owning string holders of the settings controller: they record an allocation
// failure as an error code instead of throwing at construction.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class ICMSTR_CLASS;

namespace rbn {

class CWSTR_ALLOC {
 public:
  CWSTR_ALLOC() = default;
  explicit CWSTR_ALLOC(uint32_t maxLength);
  // Copies only the maximum length, not the text.
  CWSTR_ALLOC(const CWSTR_ALLOC& other);
  // Copies the text, maximum length and error code; throws 0xE9801 on failure.
  CWSTR_ALLOC& operator=(const CWSTR_ALLOC& other);
  CWSTR_ALLOC(CWSTR_ALLOC&&) noexcept = default;
  CWSTR_ALLOC& operator=(CWSTR_ALLOC&&) noexcept = default;
  ~CWSTR_ALLOC() = default;

  bool Allocate(uint32_t maxLength);
  uint32_t GetLength() const { return text_ ? static_cast<uint32_t>(text_->size()) : 0; }
  uint32_t GetMaxLength() const { return maxLength_; }
  uint32_t GetErrorCode() const { return errorCode_; }
  bool IsNull() const { return !text_; }
  QString* get() const { return text_.get(); }
  operator QString*() const { return text_.get(); }

 private:
  std::unique_ptr<QString> text_;
  uint32_t errorCode_ = 0;
  uint32_t maxLength_ = 0;
};

class ICMSTR_CLASS_ALLOC {
 public:
  ICMSTR_CLASS_ALLOC();
  explicit ICMSTR_CLASS_ALLOC(uint32_t maxLength);
  ICMSTR_CLASS_ALLOC(const char* utf8, uint32_t maxLength);
  ICMSTR_CLASS_ALLOC(const QString& text, uint32_t maxLength);
  ~ICMSTR_CLASS_ALLOC();
  ICMSTR_CLASS_ALLOC(const ICMSTR_CLASS_ALLOC&) = delete;
  ICMSTR_CLASS_ALLOC& operator=(const ICMSTR_CLASS_ALLOC&) = delete;

  bool IsNull() const { return obj_ == nullptr; }
  uint32_t GetErrorCode() const { return errorCode_; }
  ICMSTR_CLASS* get() const { return obj_; }
  ICMSTR_CLASS* operator->() const { return obj_; }

 private:
  ICMSTR_CLASS* obj_ = nullptr;
  uint32_t errorCode_ = 0;
};

}  // namespace rbn
