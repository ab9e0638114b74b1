// The reader's file and memory access: byte order, full paths, the table file, its tag list and records.
#include "wxvs.h"

#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace olvex {

// Opens a table file through the cache and finds and loads its records, with small helpers for
// byte order and paths alongside. An open file is either a shared memory image or a stream of its
// own, and readAt hides the difference while checking each range against the size. To load a
// record, findRecord looks up its offset in an index built from the tag list on first use, and the
// size word at that offset then gives the length of the body.
int WXVSCheckEndian(int order) {
    const bool hostBig = std::endian::native == std::endian::big;
    // Order 1 means big-endian and 2 little-endian; the result is 1 when data in that order must
    // be swapped. On a little-endian host, order 1 gives 1 and order 2 gives 0.
    switch (order) {
    case 0: return 0;
    case 1: return hostBig ? 0 : 1;
    case 2: return hostBig ? 1 : 0;
    default: return kErrBadArgument;
    }
}

// Reverses each element in place, so bytes 12 34 56 78 become 78 56 34 12 with element size 4. The
// count is in elements, not bytes.
int16_t WXVSSwapData(void* data, size_t count, int elementSize) {
    if (!data && count > 0) return kErrBadArgument;
    auto* p = static_cast<uint8_t*>(data);
    if (elementSize == 2) {
        for (size_t i = 0; i < count; ++i) storeHost16(p + 2 * i, bswap16(loadHost16(p + 2 * i)));
    } else if (elementSize == 4) {
        for (size_t i = 0; i < count; ++i) storeHost32(p + 4 * i, bswap32(loadHost32(p + 4 * i)));
    } else {
        return kErrBadArgument;
    }
    return 0;
}

int16_t WXVSMakeFullPath(const char* folder, const char* name, char* out, size_t bufferSize) {
    if (!folder || !name || !out || !*folder || !*name) return kErrBadArgument;
    const size_t folderLen = std::strlen(folder);
    const size_t nameLen = std::strlen(name);
    const bool needSlash = folder[folderLen - 1] != '/';
    const size_t total = folderLen + (needSlash ? 1 : 0) + nameLen;
    // The total leaves out the terminating zero, so an equal size is already too small: "/data"
    // and "a.bin" make 11 characters and need a buffer of 12.
    if (total >= bufferSize) return kErrBadArgument;
    std::memcpy(out, folder, folderLen);
    size_t pos = folderLen;
    if (needSlash) out[pos++] = '/';
    std::memcpy(out + pos, name, nameLen);
    out[total] = '\0';
    return 0;
}

bool WXVSFile::open(const char* folder, const char* name) {
    // Lets an object be opened again, and leaves it closed when a later step fails.
    close();
    char path[kMaxPath];
    if (WXVSMakeFullPath(folder, name, path, sizeof path) != 0) return false;
    int fd = -1;
    // On success there is either an image or a descriptor, and the descriptor then belongs to this
    // function.
    if (!TableFileCache::instance().open(path, &image_, &fd)) return false;
    if (image_) {
        size_ = int64_t(image_->bytes.size());
        return true;
    }
    struct stat st;
    // Once fdopen succeeds the stream owns the descriptor and fclose closes it; until then it has
    // to be closed by hand.
    std::FILE* f = fstat(fd, &st) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        ::close(fd);
        return false;
    }
    file_ = f;
    size_ = st.st_size;
    return true;
}

void WXVSFile::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    image_.reset();
    size_ = 0;
    // The offsets belong to the file being closed and would point to wrong places in the next one.
    tagIndexes_.clear();
}

int16_t WXVSFile::findRecord(int32_t tagPosition, int32_t tableId, int32_t* offset) {
    // A kept file's indexes are shared with the queries of other threads.
    std::unique_lock<std::mutex> lock;
    // Held while the tag list loads as well, so two threads do not build the same index. Loading
    // goes through readAt, which does not take this mutex.
    if (image_) lock = std::unique_lock<std::mutex>(image_->indexMutex);
    TagIndexes& indexes = image_ ? image_->tagIndexes : tagIndexes_;
    auto it = indexes.find(tagPosition);
    if (it == indexes.end()) {
        TagIndex index;
        std::vector<TagEntry> tags;
        // A failed load is stored with its code too, so later lookups at this position get the
        // same answer without reading again.
        index.loadCode = WXVSLoadTagListOfTable(*this, tagPosition, tags);
        try {
            for (const TagEntry& e : tags)
                if (e.tag == tagPosition && e.offset >= 0) index.offsets.emplace(e.tableId, e.offset);
        } catch (const std::bad_alloc&) {
            // The index may be half filled here; the code keeps a missing entry from passing as a
            // table that is not there.
            index.loadCode = kErrNoMemory;
        }
        it = indexes.emplace(tagPosition, std::move(index)).first;
    }
    if (it->second.loadCode != 0) return it->second.loadCode;
    const auto found = it->second.offsets.find(tableId);
    if (found == it->second.offsets.end()) return kErrNotFound;
    *offset = found->second;
    return 0;
}

int16_t WXVSFile::readAt(int64_t offset, void* out, size_t n) {
    if (!isOpen() || (n > 0 && !out)) return kErrBadArgument;
    // Comparing with the remaining size avoids an overflowing sum. In a file of 100 bytes, offset
    // 96 allows 4 bytes but not 5.
    if (offset < 0 || offset > size_ || static_cast<int64_t>(n) > size_ - offset) return kErrReadFailure;
    if (n == 0) return 0;
    if (image_) {
        std::memcpy(out, image_->bytes.data() + offset, n);
        return 0;
    }
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return kErrReadFailure;
    if (std::fread(out, 1, n, file_) != n) return kErrReadFailure;
    return 0;
}

int16_t WXVSLoadTagListOfTable(WXVSFile& file, int32_t tagPosition, std::vector<TagEntry>& out) {
    out.clear();
    // The position serves twice: the word there holds the offset of the tag list, and the first
    // entry of that list must carry the position as its tag.
    if (tagPosition < 0) return kErrBadArgument;
    uint8_t word[4];
    if (int16_t rc = file.readAt(tagPosition, word, 4)) return rc;
    const int32_t listOffset = loadLE32(word);
    if (listOffset < 0) return kErrNotFound;
    if (int16_t rc = file.readAt(listOffset, word, 4)) return rc;
    const int32_t count = loadLE32(word);
    if (count <= 0) return kErrNotFound;
    // The count comes from the file: it must describe entries that are really there.
    const int64_t bytes = int64_t(count) * 12;
    // Bounds the allocation by the file size. A list at offset 100 with 3 entries needs 36 bytes
    // from 104, so the file must have at least 140.
    if (bytes > file.size() - (int64_t(listOffset) + 4)) return kErrReadFailure;
    std::vector<uint8_t> raw;
    try {
        raw.resize(static_cast<size_t>(bytes));
        // Reserved inside the try block so that the push_back calls below need no memory.
        out.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    if (int16_t rc = file.readAt(int64_t(listOffset) + 4, raw.data(), raw.size())) return rc;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* e = raw.data() + 12 * size_t(i);
        out.push_back({loadLE32(e), loadLE32(e + 4), loadLE32(e + 8)});
    }
    // Only the first entry is checked; findRecord skips later ones with another tag.
    if (out.front().tag != tagPosition) {
        out.clear();
        return kErrNotFound;
    }
    return 0;
}

int16_t WXVSLoadTablePTRByIndex(WXVSFile& file, int64_t recordOffset, std::vector<uint8_t>& body) {
    body.clear();
    uint8_t word[4];
    if (int16_t rc = file.readAt(recordOffset, word, 4)) return rc;
    const int32_t size = loadLE32(word);
    if (size <= 0) return kErrSizeNotPositive;
    // The size word was just read, so recordOffset + 4 lies within the file and the difference is
    // not negative.
    if (int64_t(size) > file.size() - (recordOffset + 4)) return kErrReadFailure;
    try {
        body.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    return file.readAt(recordOffset + 4, body.data(), body.size());
}

int16_t WXVSLoadTablePTR(WXVSFile& file, int32_t tagPosition, int32_t tableId, std::vector<uint8_t>& body) {
    body.clear();
    int32_t offset = 0;
    // The index lock is released when findRecord returns, so the body is read without holding it.
    if (int16_t rc = file.findRecord(tagPosition, tableId, &offset)) return rc;
    return WXVSLoadTablePTRByIndex(file, offset, body);
}

}  // namespace olvex
