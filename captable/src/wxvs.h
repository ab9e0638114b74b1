// Portability layer of the table reader: every file and memory access of the reader goes
// through these functions. Numbers in table files are little-endian whatever the host.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "filecache.h"

namespace olvex {

// Lower-layer codes; they surface to callers only as a failed read.
constexpr int16_t kErrNoMemory = -108;
constexpr int16_t kErrBadArgument = -128;
constexpr int16_t kErrReadFailure = -138;
constexpr int16_t kErrSizeNotPositive = -148;
constexpr int16_t kErrNotFound = -1;

constexpr size_t kMaxPath = 288;

inline uint32_t bswap32(uint32_t v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}
inline uint16_t bswap16(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }

inline int32_t loadLE32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}
inline int16_t loadLE16(const uint8_t* p) {
    return static_cast<int16_t>(uint16_t(p[0]) | (uint16_t(p[1]) << 8));
}
inline void storeLE32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}
// Host-order access, for blocks that are brought into host order while they are processed.
inline uint32_t loadHost32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeHost32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t loadHost16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void storeHost16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// 1 when the byte order `order` (1 big, 2 little, 0 this host) differs from the host's.
int WXVSCheckEndian(int order);
// Swaps `count` elements of `elementSize` (2 or 4) bytes in place; kErrBadArgument otherwise.
int16_t WXVSSwapData(void* data, size_t count, int elementSize);

// folder + "/" (when missing) + name into `out`; the total must stay below `bufferSize`.
int16_t WXVSMakeFullPath(const char* folder, const char* name, char* out, size_t bufferSize);

// An open table file. Reads are bounded by the file's size. A file that stays the same on disk
// is read once and kept (filecache.h): its next queries read the kept bytes and tag indexes.
class WXVSFile {
public:
    WXVSFile() = default;
    WXVSFile(const WXVSFile&) = delete;
    WXVSFile& operator=(const WXVSFile&) = delete;
    ~WXVSFile() { close(); }

    // Opens folder + name for reading; false for a missing name, a path of 288 bytes or more,
    // or a path that is no regular file that can be opened.
    bool open(const char* folder, const char* name);
    void close();
    bool isOpen() const { return file_ != nullptr || image_ != nullptr; }
    int64_t size() const { return size_; }
    // Reads exactly n bytes at offset; kErrReadFailure when the range is not inside the file.
    int16_t readAt(int64_t offset, void* out, size_t n);

    // Record offset of (tag position, table id): the first tag-list entry that names it with an
    // offset of 0 or more. The tag list is read once per file, so that a long redirect chain
    // costs one lookup per table rather than one pass over the list.
    int16_t findRecord(int32_t tagPosition, int32_t tableId, int32_t* offset);

    // The kept image behind this open file, or null for a file read piecewise.
    TableImage* image() const { return image_.get(); }

private:
    std::shared_ptr<TableImage> image_;  // the file's bytes, or
    std::FILE* file_ = nullptr;          // a file too large to keep, read as needed
    int64_t size_ = 0;
    TagIndexes tagIndexes_;  // of file_
};

struct TagEntry {
    int32_t tag;
    int32_t tableId;
    int32_t offset;
};

// Reads the tag list whose offset is stored at file position `tagPosition`. The list counts as
// this file's only when its first entry's tag equals `tagPosition`.
int16_t WXVSLoadTagListOfTable(WXVSFile& file, int32_t tagPosition, std::vector<TagEntry>& out);

// Loads the record body of (tag position, table id): kErrNotFound, kErrReadFailure,
// kErrSizeNotPositive or kErrNoMemory on failure.
int16_t WXVSLoadTablePTR(WXVSFile& file, int32_t tagPosition, int32_t tableId, std::vector<uint8_t>& body);
// Loads the record body stored at a file offset.
int16_t WXVSLoadTablePTRByIndex(WXVSFile& file, int64_t recordOffset, std::vector<uint8_t>& body);

// ---- The rest of the layer: present for the reader's own use, most of it called by nothing yet.

int32_t WXVSCompString(const char* a, const char* b);  // -1, 0 or 1
int32_t WXVSGetLenOfString(const char* s);
int32_t WXVSCopyString(char* dst, const char* src);   // the length copied
int32_t WXVSCatString(char* dst, const char* src);    // the new length

// Opens folder + name: mode 0 read, 1 update, 2 create, 3 append (update, created when missing,
// positioned at the end). Null for a path of 288 bytes or more or a mode above 3.
std::FILE* WXVSOpenFile(const char* folder, const char* name, int mode);
int16_t WXVSCloseFile(std::FILE* f);
int64_t WXVSReadFile(std::FILE* f, void* buffer, int64_t count);        // bytes read, or -138
int64_t WXVSWriteFile(std::FILE* f, const void* buffer, int64_t count); // bytes written, or -138
int16_t WXVSSeekFile(std::FILE* f, int64_t offset, int origin);         // origin 0, 1, 2
int64_t WXVSGetPosOfFile(std::FILE* f);
int64_t WXVSGetSizeOfFile(std::FILE* f);
int32_t WXVSGetPathDescSize(const char* folder, const char* name);      // path length + 1
int16_t WXVSDeleteFile(const char* folder, const char* name);           // a missing file counts as done
int32_t WXVSWriteFileAsString(std::FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Creates a new file named prefix + eight generated characters in `folder` (prefix length + 8
// below 32), opened "w+b"; the name goes to nameOut (32 bytes).
std::FILE* WXVSOpenTempFile(const char* folder, const char* prefix, char* nameOut);

void WXVSFreeTagList(std::vector<TagEntry>& list);
void WXVSFreeTablePTR(std::vector<uint8_t>& body);

// A table copy held through a handle record.
constexpr uint32_t kHandleUnlocked = 0x882DBCCAu;
constexpr uint32_t kHandleLocked = 0x7E29BB8Cu;
struct WXVSTableHandle {
    int32_t size;
    void* data;
    void* locked;
    uint32_t state;
};
WXVSTableHandle* WXVSLoadTable(WXVSFile& file, int32_t tagPosition, int32_t tableId);
void WXVSFreeTable(WXVSTableHandle* h);
void* WXVSLockTable(WXVSTableHandle* h);
int16_t WXVSUnlockTable(WXVSTableHandle* h);
int32_t WXVSGetSizeOfTable(const WXVSTableHandle* h);
void* WXVSLoadTableHNDL(WXVSFile& file, int32_t tagPosition, int32_t tableId, int32_t* size);
void WXVSFreeTableHNDL(void* h);

void* WXVSNewPTR(size_t size);  // zero-filled
void WXVSDisposePTR(void* p);
void* WXVSNewHNDL(size_t size);  // handles are plain pointers
void WXVSDisposeHNDL(void* h);
void* WXVSLockHNDL(void* h);     // locking does nothing
void WXVSUnlockHNDL(void* h);

int16_t WXVSCopyData(void* dst, const void* src, size_t n);  // overlap allowed
int16_t WXVSSetData(void* dst, int value, size_t n);
int32_t WXVSCompData(const void* a, const void* b, size_t n);  // 1 equal, 0 different

uint64_t WXVSGetTime();           // clock ticks
uint64_t WXVSGetSamplePerSec();   // ticks per second: 1,000,000
int32_t WXVSGetSystemInfo(int32_t query);  // 3 for query 1
int32_t IsG5();                   // 1 only on a PowerPC 970 host

struct WXVSThread;
struct WXVSMutex;
struct WXVSCond;
WXVSThread* WXVSNewThread(void* (*entry)(void*), void* argument);
int16_t WXVSJoinThread(WXVSThread* t);
void WXVSDisposeThread(WXVSThread* t);
WXVSMutex* WXVSNewMutex();
void WXVSDisposeMutex(WXVSMutex* m);
int16_t WXVSLockMutex(WXVSMutex* m);
int16_t WXVSTryLockMutex(WXVSMutex* m);  // 1 when busy
int16_t WXVSUnlockMutex(WXVSMutex* m);
WXVSCond* WXVSNewCond();
void WXVSDisposeCond(WXVSCond* c);
int16_t WXVSWaitCond(WXVSCond* c, WXVSMutex* m);
int16_t WXVSSignalCond(WXVSCond* c);  // wakes every waiter

}  // namespace olvex
