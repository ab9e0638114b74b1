// Portability layer of the table reader: every file and memory access of the reader goes
// through these functions. Numbers in table files are little-endian whatever the host.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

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

// An open table file. Reads are bounded by the file's size.
class WXVSFile {
public:
    WXVSFile() = default;
    WXVSFile(const WXVSFile&) = delete;
    WXVSFile& operator=(const WXVSFile&) = delete;
    ~WXVSFile() { close(); }

    // Opens folder + name for reading; false for a missing name, a path of 288 bytes or more,
    // or a file that cannot be opened.
    bool open(const char* folder, const char* name);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    int64_t size() const { return size_; }
    // Reads exactly n bytes at offset; kErrReadFailure when the range is not inside the file.
    int16_t readAt(int64_t offset, void* out, size_t n);

    // Record offset of (tag position, table id): the first tag-list entry that names it with an
    // offset of 0 or more. The tag list is read once per open file, so that a long redirect chain
    // costs one lookup per table rather than one pass over the list.
    int16_t findRecord(int32_t tagPosition, int32_t tableId, int32_t* offset);

private:
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
    struct TagIndex {
        int16_t loadCode = 0;
        std::unordered_map<int32_t, int32_t> offsets;
    };
    std::map<int32_t, TagIndex> tagIndexes_;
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

}  // namespace olvex
