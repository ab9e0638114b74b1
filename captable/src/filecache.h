// The table files the reader has read, kept while they stay the same on disk: the bytes of a few
// recently used files and the tag indexes built over them, shared by every query of that file.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace olvex {

// Offsets of the records of one tag list, by table id, and the code of reading the list.
struct TagIndex {
    int16_t loadCode = 0;
    std::unordered_map<int32_t, int32_t> offsets;
};
using TagIndexes = std::map<int32_t, TagIndex>;

// What identifies a file's contents on disk without reading it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    static FileIdentity of(const struct stat& st);
    bool operator==(const FileIdentity& o) const;
};

struct DecodedRecord;  // reader.h

// One table file as it was read. The bytes never change; the tag indexes and the decoded records
// grow as queries ask for them, each under its mutex.
struct TableImage {
    std::vector<uint8_t> bytes;
    FileIdentity identity;
    bool kept = false;  // kept for later queries (else read for one query only)
    std::mutex indexMutex;
    TagIndexes tagIndexes;
    std::mutex recordMutex;
    std::map<std::pair<int32_t, int32_t>, std::shared_ptr<const DecodedRecord>> records;  // by (tag, id)
    // Bytes held by `records`. Records may overlap in a damaged file, so what is kept is bounded
    // by a multiple of the file's size; records beyond it are decoded for each read.
    size_t recordBytes = 0;
    size_t recordBudget() const { return 4 * bytes.size(); }
    size_t heldBytes() const { return bytes.size() + recordBudget(); }
};

class TableFileCache {
public:
    // Files larger than this are read piecewise from the open file, as they are needed.
    static constexpr size_t kMaxFileBytes = size_t(4) << 20;
    // The kept files together, each counted with the most its decoded records may take.
    static constexpr size_t kMaxBytes = size_t(64) << 20;
    static constexpr size_t kMaxFiles = 8;
    // A file is kept only once its last change lies this long before the moment it was read: a
    // change within the same step of the file system's clock would leave its times as they were
    // (and so look like the same file), and two seconds is the coarsest step of the file systems
    // in use. A file that was changed just now is read anew by each query until it settles.
    static constexpr int64_t kSettleNanoseconds = 2'000'000'000;

    static TableFileCache& instance();

    // Opens `path` for one query. Gives the file's image (kept from an earlier query while the file
    // is the same, else read now), or, for a file too large to keep, a descriptor open for reading
    // (`*fd`, the caller closes it). False when the path is no regular file that can be read.
    bool open(const char* path, std::shared_ptr<TableImage>* image, int* fd);

    // A query scope of the calling thread (nested scopes count as one): inside it, a kept file
    // whose identity was looked up once in the scope is taken as it was, without another look.
    static void beginScope();
    static void endScope();

    // For tests: forget every file; how many files are kept; how many times a file was read whole.
    void clear();
    size_t fileCount();
    uint64_t readCount();
    void setSettleNanosecondsForTest(int64_t ns);

private:
    struct Entry {
        std::string path;
        std::shared_ptr<TableImage> image;
        uint64_t checkedInScope = 0;  // the scope in which its identity was last looked up (0: none)
    };
    void keep(const char* path, std::shared_ptr<TableImage> image, uint64_t scope);
    void forget(const char* path);

    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    size_t bytes_ = 0;
    uint64_t reads_ = 0;
    std::atomic<int64_t> settle_{kSettleNanoseconds};
};

}  // namespace olvex
