// The portability layer's string, file, memory, host and thread functions.
#include "wxvs.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <new>
#include <random>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace olvex {

// Wraps the C library, POSIX and pthreads for the table reader, reporting a null or out-of-range
// argument as kErrBadArgument or a null pointer instead of passing it on. Functions that take a
// folder and a name first build the path in a stack buffer through WXVSMakeFullPath. Table loaders
// copy the body that WXVSLoadTablePTR reads into heap memory, which the caller releases with the
// matching free function. Nothing here keeps state of its own between calls.
int32_t WXVSCompString(const char* a, const char* b) {
    if (!a || !b) return kErrBadArgument;
    const int c = std::strcmp(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t WXVSGetLenOfString(const char* s) { return s ? int32_t(std::strlen(s)) : kErrBadArgument; }

// dst needs strlen(src) + 1 bytes, since no size is passed: "abc" writes 4 bytes and returns 3.
// memmove lets the two overlap.
int32_t WXVSCopyString(char* dst, const char* src) {
    if (!dst || !src) return kErrBadArgument;
    const size_t n = std::strlen(src);
    std::memmove(dst, src, n + 1);
    return int32_t(n);
}

// Both lengths are taken before anything moves, so src may even be dst: "ab" becomes "abab" and 4
// is returned. dst needs room for d + n + 1 bytes.
int32_t WXVSCatString(char* dst, const char* src) {
    if (!dst || !src) return kErrBadArgument;
    const size_t d = std::strlen(dst), n = std::strlen(src);
    std::memmove(dst + d, src, n + 1);
    return int32_t(d + n);
}

std::FILE* WXVSOpenFile(const char* folder, const char* name, int mode) {
    char path[kMaxPath];
    if (mode < 0 || mode > 3 || WXVSMakeFullPath(folder, name, path, sizeof path) != 0) return nullptr;
    switch (mode) {
    case 0: return std::fopen(path, "rb");
    case 1: return std::fopen(path, "r+b");
    case 2: return std::fopen(path, "w+b");
    default: {
        // "r+b" comes first because "w+b" would empty an existing file. Unlike a stream opened
        // with "a", this one lets the caller seek back and overwrite.
        std::FILE* f = std::fopen(path, "r+b");
        if (!f) f = std::fopen(path, "w+b");
        if (f && std::fseek(f, 0, SEEK_END) != 0) {
            std::fclose(f);
            return nullptr;
        }
        return f;
    }
    }
}

int16_t WXVSCloseFile(std::FILE* f) {
    if (!f) return kErrBadArgument;
    return std::fclose(f) == 0 ? 0 : kErrReadFailure;
}

// End of file shows only as a result below count, so callers compare the two. A null buffer is
// accepted when count is 0.
int64_t WXVSReadFile(std::FILE* f, void* buffer, int64_t count) {
    if (!f || (!buffer && count > 0)) return kErrBadArgument;
    if (count < 0) return kErrReadFailure;
    return int64_t(std::fread(buffer, 1, size_t(count), f));
}

int64_t WXVSWriteFile(std::FILE* f, const void* buffer, int64_t count) {
    if (!f || (!buffer && count > 0)) return kErrBadArgument;
    if (count < 0) return kErrReadFailure;
    return int64_t(std::fwrite(buffer, 1, size_t(count), f));
}

int16_t WXVSSeekFile(std::FILE* f, int64_t offset, int origin) {
    if (!f || origin < 0 || origin > 2) return kErrBadArgument;
    // Indexed by origin, which the check above keeps within 0 to 2.
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    return std::fseek(f, long(offset), whence[origin]) == 0 ? 0 : kErrReadFailure;
}

int64_t WXVSGetPosOfFile(std::FILE* f) { return f ? int64_t(std::ftell(f)) : kErrBadArgument; }

int64_t WXVSGetSizeOfFile(std::FILE* f) {
    if (!f) return kErrBadArgument;
    // The position is remembered so that measuring leaves the stream where the caller had it.
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return kErrReadFailure;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end;
}

int32_t WXVSGetPathDescSize(const char* folder, const char* name) {
    char path[kMaxPath];
    if (WXVSMakeFullPath(folder, name, path, sizeof path) != 0) return kErrBadArgument;
    return int32_t(std::strlen(path) + 1);
}

int16_t WXVSDeleteFile(const char* folder, const char* name) {
    char path[kMaxPath];
    if (WXVSMakeFullPath(folder, name, path, sizeof path) != 0) return kErrBadArgument;
    // errno is looked at only after remove has failed; before that it could hold an older error.
    if (std::remove(path) == 0 || errno == ENOENT) return 0;
    return kErrReadFailure;
}

int32_t WXVSWriteFileAsString(std::FILE* f, const char* format, ...) {
    if (!f || !format) return kErrBadArgument;
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(f, format, args);
    va_end(args);
    return n < 0 ? kErrReadFailure : n;
}

std::FILE* WXVSOpenTempFile(const char* folder, const char* prefix, char* nameOut) {
    // The longest prefix is 23 characters: 23 + 8 + the terminator fill the 32 bytes of name and
    // nameOut exactly.
    if (!folder || !prefix || !nameOut || std::strlen(prefix) + 8 >= 32) return nullptr;
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        const size_t p = std::strlen(prefix);
        std::memcpy(name, prefix, p);
        // sizeof counts the terminator of kChars, so 1 is taken off to leave 62 characters to draw
        // from.
        for (size_t i = 0; i < 8; ++i) name[p + i] = kChars[rng() % (sizeof kChars - 1)];
        name[p + 8] = '\0';
        char path[kMaxPath];
        if (WXVSMakeFullPath(folder, name, path, sizeof path) != 0) return nullptr;
        // Exclusive creation: a name that already exists is never reused.
        const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a taken name is worth another draw; other errors, such as a missing folder,
            // would come back for each name.
            if (errno == EEXIST) continue;
            return nullptr;
        }
        // From here the stream owns fd, and fclose closes both. If fdopen fails, fd is still ours
        // to close.
        std::FILE* f = ::fdopen(fd, "w+b");
        if (!f) {
            ::close(fd);
            return nullptr;
        }
        // p + 9 bytes are the prefix, the eight characters and the terminator. nameOut is written
        // only on success.
        std::memcpy(nameOut, name, p + 9);
        return f;
    }
    return nullptr;
}

// Swapping with an empty temporary releases the storage, which clear() would keep as capacity.
void WXVSFreeTagList(std::vector<TagEntry>& list) { std::vector<TagEntry>().swap(list); }
void WXVSFreeTablePTR(std::vector<uint8_t>& body) { std::vector<uint8_t>().swap(body); }

// Makes two allocations, the handle and its data, and undoes the first when the second fails. Each
// failure code of the load becomes null.
WXVSTableHandle* WXVSLoadTable(WXVSFile& file, int32_t tagPosition, int32_t tableId) {
    std::vector<uint8_t> body;
    if (WXVSLoadTablePTR(file, tagPosition, tableId, body) != 0) return nullptr;
    auto* h = static_cast<WXVSTableHandle*>(WXVSNewPTR(sizeof(WXVSTableHandle)));
    if (!h) return nullptr;
    h->data = WXVSNewPTR(body.size());
    if (!h->data) {
        WXVSDisposePTR(h);
        return nullptr;
    }
    std::memcpy(h->data, body.data(), body.size());
    h->size = int32_t(body.size());
    h->locked = nullptr;
    h->state = kHandleUnlocked;
    return h;
}

// Also ends the pointer given out by WXVSLockTable, which is the same memory; the state is not
// consulted.
void WXVSFreeTable(WXVSTableHandle* h) {
    if (!h) return;
    WXVSDisposePTR(h->data);
    WXVSDisposePTR(h);
}

// Hands out the data itself, without copying or counting: after two locks a single unlock marks
// the handle unlocked.
void* WXVSLockTable(WXVSTableHandle* h) {
    if (!h) return nullptr;
    h->locked = h->data;
    h->state = kHandleLocked;
    return h->locked;
}

int16_t WXVSUnlockTable(WXVSTableHandle* h) {
    if (!h) return kErrBadArgument;
    h->locked = nullptr;
    h->state = kHandleUnlocked;
    return 0;
}

int32_t WXVSGetSizeOfTable(const WXVSTableHandle* h) { return h ? h->size : kErrBadArgument; }

// Returns the bare body with no record around it, so it goes to WXVSFreeTableHNDL, never to
// WXVSFreeTable, which would read it as a handle. size may be null and is set only on success.
void* WXVSLoadTableHNDL(WXVSFile& file, int32_t tagPosition, int32_t tableId, int32_t* size) {
    std::vector<uint8_t> body;
    if (WXVSLoadTablePTR(file, tagPosition, tableId, body) != 0) return nullptr;
    void* h = WXVSNewHNDL(body.size());
    if (!h) return nullptr;
    std::memcpy(h, body.data(), body.size());
    if (size) *size = int32_t(body.size());
    return h;
}

void WXVSFreeTableHNDL(void* h) { WXVSDisposeHNDL(h); }

// A size of 0 still allocates one byte, so null means only that memory ran out.
void* WXVSNewPTR(size_t size) { return std::calloc(size ? size : 1, 1); }
void WXVSDisposePTR(void* p) { std::free(p); }
void* WXVSNewHNDL(size_t size) { return WXVSNewPTR(size); }
void WXVSDisposeHNDL(void* h) { WXVSDisposePTR(h); }
void* WXVSLockHNDL(void* h) { return h; }
void WXVSUnlockHNDL(void*) {}

int16_t WXVSCopyData(void* dst, const void* src, size_t n) {
    if (n && (!dst || !src)) return kErrBadArgument;
    if (n) std::memmove(dst, src, n);
    return 0;
}

int16_t WXVSSetData(void* dst, int value, size_t n) {
    if (n && !dst) return kErrBadArgument;
    if (n) std::memset(dst, value, n);
    return 0;
}

// n == 0 is tested before memcmp, so null pointers never reach it. The result is the reverse of
// memcmp's: equal gives 1.
int32_t WXVSCompData(const void* a, const void* b, size_t n) {
    if (n && (!a || !b)) return kErrBadArgument;
    return n == 0 || std::memcmp(a, b, n) == 0 ? 1 : 0;
}

uint64_t WXVSGetTime() {
    using namespace std::chrono;
    // The steady clock does not go back when the system time is set, but only differences have
    // meaning: 2,500,000 ticks are 2.5 seconds.
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Must match the microseconds WXVSGetTime counts in.
uint64_t WXVSGetSamplePerSec() { return 1000000; }

int32_t WXVSGetSystemInfo(int32_t query) { return query == 1 ? 3 : kErrBadArgument; }

int32_t IsG5() { return 0; }  // this host is never a PowerPC 970

struct WXVSThread {
    pthread_t id;
};
struct WXVSMutex {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
};
struct WXVSCond {
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
};

WXVSThread* WXVSNewThread(void* (*entry)(void*), void* argument) {
    if (!entry) return nullptr;
    auto* t = new (std::nothrow) WXVSThread;
    // entry may be running before this returns, so whatever argument points to must be ready
    // before the call.
    if (t && pthread_create(&t->id, nullptr, entry, argument) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

// Waits for the thread to end and drops its return value. The record stays and still needs
// WXVSDisposeThread.
int16_t WXVSJoinThread(WXVSThread* t) {
    if (!t) return kErrBadArgument;
    return pthread_join(t->id, nullptr) == 0 ? 0 : kErrBadArgument;
}

// Frees the record only; it neither joins nor stops the thread.
void WXVSDisposeThread(WXVSThread* t) { delete t; }

WXVSMutex* WXVSNewMutex() { return new (std::nothrow) WXVSMutex; }
// The mutex must be unlocked and no longer in use by then.
void WXVSDisposeMutex(WXVSMutex* m) {
    if (m) pthread_mutex_destroy(&m->m);
    delete m;
}
int16_t WXVSLockMutex(WXVSMutex* m) { return m && pthread_mutex_lock(&m->m) == 0 ? 0 : kErrBadArgument; }
int16_t WXVSTryLockMutex(WXVSMutex* m) {
    if (!m) return kErrBadArgument;
    const int rc = pthread_mutex_trylock(&m->m);
    // Busy is positive, so a caller can tell it from the negative error code.
    return rc == 0 ? 0 : rc == EBUSY ? 1 : kErrBadArgument;
}
int16_t WXVSUnlockMutex(WXVSMutex* m) { return m && pthread_mutex_unlock(&m->m) == 0 ? 0 : kErrBadArgument; }

WXVSCond* WXVSNewCond() { return new (std::nothrow) WXVSCond; }
void WXVSDisposeCond(WXVSCond* c) {
    if (c) pthread_cond_destroy(&c->c);
    delete c;
}
// The caller must hold m; it is released during the wait and held again on return. Wakeups can be
// spurious, so the awaited condition is tested in a loop.
int16_t WXVSWaitCond(WXVSCond* c, WXVSMutex* m) {
    return c && m && pthread_cond_wait(&c->c, &m->m) == 0 ? 0 : kErrBadArgument;
}
int16_t WXVSSignalCond(WXVSCond* c) { return c && pthread_cond_broadcast(&c->c) == 0 ? 0 : kErrBadArgument; }

}  // namespace olvex
