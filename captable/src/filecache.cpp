// The reader's kept table files.
#include "filecache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

namespace olvex {

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The query scope the calling thread is in (0: none), numbered anew each time a thread enters
// its outermost scope, so that a look made in one scope is never taken for another's.
std::atomic<uint64_t> g_lastScope{0};
thread_local uint64_t t_scope = 0;
thread_local int t_scopeDepth = 0;

// Reads the whole file; false on a read error. A file that shrinks meanwhile gives what it held.
bool readAll(int fd, std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += size_t(n);
    }
    bytes.resize(done);
    return true;
}

}  // namespace

FileIdentity FileIdentity::of(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    id.changed = st.st_ctim;
    return id;
}

bool FileIdentity::operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && sameTime(modified, o.modified) &&
           sameTime(changed, o.changed);
}

TableFileCache& TableFileCache::instance() {
    static TableFileCache cache;
    return cache;
}

void TableFileCache::beginScope() {
    if (t_scopeDepth++ == 0) t_scope = ++g_lastScope;
}

void TableFileCache::endScope() {
    if (t_scopeDepth > 0 && --t_scopeDepth == 0) t_scope = 0;
}

bool TableFileCache::open(const char* path, std::shared_ptr<TableImage>* image, int* fd) {
    image->reset();
    *fd = -1;
    const uint64_t scope = t_scope;
    // A file already looked up in this scope is taken as it was then: the many queries of one
    // caller's answer see one version of each file, at the cost of one look.
    if (scope != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->path != path || it->checkedInScope != scope) continue;
            entries_.splice(entries_.begin(), entries_, it);
            *image = it->image;
            return true;
        }
    }
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_) kept = kept || e.path == path;
    }
    // The one system call of a query whose file is kept: the file on disk must still be the one
    // read. A file not kept is looked at once it is open.
    if (kept) {
        struct stat st;
        if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
            forget(path);
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->path != path) continue;
            if (it->image->identity == FileIdentity::of(st)) {
                it->checkedInScope = scope;
                entries_.splice(entries_.begin(), entries_, it);
                *image = it->image;
                return true;
            }
            bytes_ -= it->image->heldBytes();
            entries_.erase(it);
            break;
        }
    }

    // Non-blocking, so that a path that is (or became) a pipe or a device cannot hold the query;
    // only a regular file is read.
    const int f = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) return false;
    struct stat opened;
    if (::fstat(f, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(f);
        return false;
    }
    auto read = std::make_shared<TableImage>();
    if (opened.st_size < 0 || uint64_t(opened.st_size) > kMaxFileBytes) {
        *fd = f;
        return true;
    }
    try {
        read->bytes.resize(size_t(opened.st_size));
    } catch (const std::bad_alloc&) {
        *fd = f;
        return true;
    }
    if (!readAll(f, read->bytes)) {  // read piecewise instead, so that the query reports the failure
        *fd = f;
        return true;
    }
    ::close(f);
    read->identity = FileIdentity::of(opened);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = read->bytes.size() == size_t(opened.st_size) &&
                         nanoseconds(now) - nanoseconds(opened.st_ctim) > settle_.load();
    *image = read;
    std::lock_guard<std::mutex> lock(mutex_);
    ++reads_;
    if (settled) {
        read->kept = true;
        keep(path, read, scope);
    }
    return true;
}

void TableFileCache::keep(const char* path, std::shared_ptr<TableImage> image, uint64_t scope) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->path != path) continue;  // another query read the same file meanwhile
        bytes_ -= it->image->heldBytes();
        entries_.erase(it);
        break;
    }
    bytes_ += image->heldBytes();
    entries_.push_front({path, std::move(image), scope});
    while (entries_.size() > 1 && (entries_.size() > kMaxFiles || bytes_ > kMaxBytes)) {
        bytes_ -= entries_.back().image->heldBytes();
        entries_.pop_back();  // a query still holding it keeps it alive until it ends
    }
}

void TableFileCache::forget(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->path != path) continue;
        bytes_ -= it->image->heldBytes();
        entries_.erase(it);
        return;
    }
}

void TableFileCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    bytes_ = 0;
}

size_t TableFileCache::fileCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

uint64_t TableFileCache::readCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

void TableFileCache::setSettleNanosecondsForTest(int64_t ns) { settle_.store(ns); }

}  // namespace olvex
