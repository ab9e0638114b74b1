// One open settings file of tagged records: a 32-bit tag, a 32-bit length, then the
// data; little-endian, no header, records to the end of the file.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class ICMFILE_CLASS;
class ICMSTR_CLASS;

namespace rbn {

enum FILE_MODE : uint32_t {
  FILE_MODE_READ = 0,
  FILE_MODE_WRITE = 1,
};

class UC_Dat {
 public:
  // Longest string record accepted when reading; longer ones mark a damaged file.
  static constexpr uint32_t kMaxStringRecord = 1u << 20;

  UC_Dat();  // throws the factory's code when the file object cannot be made
  ~UC_Dat();
  UC_Dat(const UC_Dat&) = delete;
  UC_Dat& operator=(const UC_Dat&) = delete;

  // Write mode collects the records in memory; Close() puts them in place at once
  // (temporary file, then rename), so an interrupted write never damages the old
  // file. A write that is not closed (an error passed through) leaves the old file.
  void Open(const QString& path, FILE_MODE mode);
  void Close();
  FILE_MODE GetFileMode() const { return mode_; }
  bool IsOpen() const { return open_; }

  void IntAccess(uint32_t tag, int32_t& number);
  void IntAccess(uint32_t tag, uint32_t& number);
  void IntWrite(uint32_t tag, uint32_t number);
  void IntRead(uint32_t tag, uint32_t& number);

  void StrAccess(uint32_t tag, QString& text, uint32_t& length);
  void StrWrite(uint32_t tag, const QString& text, uint32_t length);
  // A record of length 0 leaves `text` as it was.
  void StrRead(uint32_t tag, QString& text, uint32_t& length);

 private:
  void readBytes(void* dst, uint32_t n);
  void appendU32(uint32_t v);

  ICMFILE_CLASS* file_ = nullptr;
  FILE_MODE mode_ = FILE_MODE_READ;
  bool open_ = false;
  QString path_;
  QByteArray pending_;      // write mode: the records so far
  uint64_t readSize_ = 0;   // read mode: size of the file
  uint64_t readPos_ = 0;    // read mode: bytes consumed
};

// Character length of a text, as the model passes it on (0 for none).
uint32_t GetLengthWinEndPlus(const QString* text, uint32_t max = 0);
uint32_t GetLengthWinEndPlus(const ICMSTR_CLASS* text);

}  // namespace rbn
