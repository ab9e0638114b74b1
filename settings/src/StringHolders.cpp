// The string holders that keep an allocation failure as an error code.
#include "StringHolders.h"

#include <Brask/Brask.h>

#include <new>

#include "RBNStatus.h"

namespace rbn {

// One holder owns a QString through a unique_ptr, the other an object that the NEW_CMSTR_CLASS
// functions create and DELETE_CMSTR_CLASS releases. Construction itself reports nothing, so IsNull
// and GetErrorCode tell whether get has anything to give.
CWSTR_ALLOC::CWSTR_ALLOC(uint32_t maxLength) { Allocate(maxLength); }

// The new holder is null with error code 0, whatever the source's state, until Allocate runs.
CWSTR_ALLOC::CWSTR_ALLOC(const CWSTR_ALLOC& other) : maxLength_(other.maxLength_) {}

CWSTR_ALLOC& CWSTR_ALLOC::operator=(const CWSTR_ALLOC& other) {
  if (this == &other) return *this;
  // Built aside first, so a throw leaves this holder's old text, length and code untouched; a null
  // source makes this one null.
  std::unique_ptr<QString> copy;
  if (other.text_) {
    copy.reset(new (std::nothrow) QString(*other.text_));
    if (!copy) throw kOutOfMemory;
  }
  text_ = std::move(copy);
  maxLength_ = other.maxLength_;
  errorCode_ = other.errorCode_;
  return *this;
}

// Replaces any earlier text with an empty one. The maximum is only recorded: nothing is reserved
// or cut to it.
bool CWSTR_ALLOC::Allocate(uint32_t maxLength) {
  text_.reset(new (std::nothrow) QString());
  if (!text_) {
    errorCode_ = kOutOfMemory;
    return false;
  }
  maxLength_ = maxLength;
  return true;
}

ICMSTR_CLASS_ALLOC::ICMSTR_CLASS_ALLOC() { errorCode_ = NEW_CMSTR_CLASS(&obj_); }

ICMSTR_CLASS_ALLOC::ICMSTR_CLASS_ALLOC(uint32_t maxLength) {
  errorCode_ = NEW_CMSTR_CLASS_LEN(&obj_, maxLength);
}

ICMSTR_CLASS_ALLOC::ICMSTR_CLASS_ALLOC(const char* utf8, uint32_t maxLength) {
  errorCode_ = NEW_CMSTR_CLASS_STR_LEN(&obj_, utf8, maxLength);
}

ICMSTR_CLASS_ALLOC::ICMSTR_CLASS_ALLOC(const QString& text, uint32_t maxLength) {
  errorCode_ = NEW_CMSTR_CLASS_WSTR_LEN(&obj_, &text, maxLength);
}

ICMSTR_CLASS_ALLOC::~ICMSTR_CLASS_ALLOC() {
  if (obj_) DELETE_CMSTR_CLASS(&obj_);
}

}  // namespace rbn
