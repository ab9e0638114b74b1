// Reading and writing the tagged records of one settings file.
#include "UC_Dat.h"

#include <Brask/Brask.h>
#include <ostrel/platform/atomicfile.h>

#include <QStringDecoder>

#include <cstring>

#include "UC_Utility.h"

namespace rbn {

uint32_t GetLengthWinEndPlus(const QString* text, uint32_t /*max*/) {
  return text ? static_cast<uint32_t>(text->size()) : 0;
}

uint32_t GetLengthWinEndPlus(const ICMSTR_CLASS* text) {
  if (!text) return 0;
  uint32_t len = 0;
  if (text->ComWStrlen(&len) != 0) return 0;
  return len;
}

UC_Dat::UC_Dat() {
  const StatusCode rc = NEW_CMFILE_CLASS(&file_);
  if (rc != 0) {
    file_ = nullptr;
    throw rc;
  }
}

UC_Dat::~UC_Dat() {
  // An unclosed write is dropped on purpose: the old file stays as it was.
  if (open_ && mode_ == FILE_MODE_READ) (void)file_->ComFClose();
  open_ = false;
  if (file_) DELETE_CMFILE_CLASS(&file_);
}

void UC_Dat::Open(const QString& path, FILE_MODE mode) {
  if (open_) Close();
  mode_ = mode;
  path_ = path;
  if (mode == FILE_MODE_WRITE) {
    pending_.clear();
    open_ = true;
    return;
  }
  if (mode != FILE_MODE_READ) throw kInvalidArgument;
  UC_Utility::IsError(file_->ComFOpen(&path_, CMFILE_MODE_READ));
  open_ = true;
  uint64_t size = 0;
  const StatusCode rc = file_->ComFGetSize(&size);
  if (rc != 0) {
    (void)file_->ComFClose();
    open_ = false;
    throw rc;
  }
  readSize_ = size;
  readPos_ = 0;
}

void UC_Dat::Close() {
  if (!open_) return;
  open_ = false;
  if (mode_ == FILE_MODE_READ) {
    UC_Utility::IsError(file_->ComFClose());
    return;
  }
  QByteArray data;
  data.swap(pending_);
  if (!ostrel::platform::writeFileAtomically(path_, data)) throw CM_ERR_SYSTEM_CALL;
}

void UC_Dat::appendU32(uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  pending_.append(b, 4);
}

void UC_Dat::readBytes(void* dst, uint32_t n) {
  if (!open_) throw CM_ERR_NOT_READY;
  if (n == 0) return;
  // A record that runs past the end of the file is a damaged file.
  if (readSize_ - readPos_ < n) throw CM_ERR_END_OF_DATA;
  UC_Utility::IsError(file_->ComFRead(dst, n));
  readPos_ += n;
}

namespace {

uint32_t le32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

void UC_Dat::IntAccess(uint32_t tag, int32_t& number) {
  uint32_t u = static_cast<uint32_t>(number);
  IntAccess(tag, u);
  number = static_cast<int32_t>(u);
}

void UC_Dat::IntAccess(uint32_t tag, uint32_t& number) {
  if (mode_ == FILE_MODE_WRITE) IntWrite(tag, number);
  else IntRead(tag, number);
}

void UC_Dat::IntWrite(uint32_t tag, uint32_t number) {
  if (!open_ || mode_ != FILE_MODE_WRITE) throw kInvalidArgument;
  appendU32(tag);
  appendU32(4);
  appendU32(number);
}

void UC_Dat::IntRead(uint32_t tag, uint32_t& number) {
  if (!open_ || mode_ != FILE_MODE_READ) throw kInvalidArgument;
  unsigned char b[4];
  readBytes(b, 4);
  if (le32(b) != tag) throw kWrongRecordTag;
  readBytes(b, 4);  // the length of a number record is not used
  readBytes(b, 4);
  number = le32(b);
}

void UC_Dat::StrAccess(uint32_t tag, QString& text, uint32_t& length) {
  if (mode_ == FILE_MODE_WRITE) StrWrite(tag, text, length);
  else StrRead(tag, text, length);
}

void UC_Dat::StrWrite(uint32_t tag, const QString& text, uint32_t /*length*/) {
  if (!open_ || mode_ != FILE_MODE_WRITE) throw kInvalidArgument;
  const QByteArray utf8 = text.toUtf8();
  appendU32(tag);
  appendU32(static_cast<uint32_t>(utf8.size()) + 1);
  pending_.append(utf8);
  pending_.append('\0');
}

void UC_Dat::StrRead(uint32_t tag, QString& text, uint32_t& length) {
  if (!open_ || mode_ != FILE_MODE_READ) throw kInvalidArgument;
  unsigned char b[4];
  readBytes(b, 4);
  if (le32(b) != tag) throw kWrongRecordTag;
  readBytes(b, 4);
  const uint32_t len = le32(b);
  // A length beyond the file's remaining bytes or beyond any text the model keeps
  // marks a damaged file; it is refused before anything is allocated.
  if (len > kMaxStringRecord || len > readSize_ - readPos_) throw CM_ERR_END_OF_DATA;
  length = len;
  if (len == 0) return;
  QByteArray bytes(static_cast<qsizetype>(len), Qt::Uninitialized);
  readBytes(bytes.data(), len);
  const qsizetype nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) throw CM_ERR_NO_MEMORY;  // not a text the string object can hold
  text = std::move(decoded);
}

}  // namespace rbn
