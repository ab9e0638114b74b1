// The file object, the file and folder functions, and the library-loading stubs.
#pragma once

#include <Brask/BraskExport.h>
#include <Brask/StatusCode.h>

#include <QString>

#include <cstdint>

// Open modes of ComFOpen.
constexpr int32_t CMFILE_MODE_WRITE = 0;   // created when missing, never truncated
constexpr int32_t CMFILE_MODE_READ = 1;
constexpr int32_t CMFILE_MODE_UPDATE = 2;
// Origins of ComSetFilePointer.
constexpr int32_t CMFILE_SEEK_SET = 0;
constexpr int32_t CMFILE_SEEK_CUR = 1;
constexpr int32_t CMFILE_SEEK_END = 2;

class BRASK_CLASS ICMFILE_CLASS {
public:
    virtual ~ICMFILE_CLASS();

    virtual StatusCode ComFOpen(const QString* path, int32_t mode) = 0;
    virtual StatusCode ComFClose() = 0;
    // Formats into a buffer of `size` bytes (at most size - 1 bytes of text) and writes the text.
    virtual StatusCode ComFPrintf(uint32_t size, const char* fmt, ...) = 0;
    virtual StatusCode ComGetFilePointer(uint64_t* pos) = 0;
    virtual StatusCode ComSetFilePointer(uint64_t offset, int32_t origin) = 0;
    virtual StatusCode ComFWrite(const void* data, uint32_t n) = 0;
    // Reads at the current offset. Without `bytesRead` the caller asks for exactly `n` bytes:
    // fewer gives CM_ERR_END_OF_DATA (the bytes that were there are copied all the same).
    // With `bytesRead` a short read is fine and *bytesRead tells how many arrived; nothing
    // left to read gives CM_ERR_END_OF_DATA either way.
    virtual StatusCode ComFRead(void* dst, uint32_t n, uint32_t* bytesRead = nullptr) = 0;
    virtual StatusCode ComFGetSize(uint64_t* size) = 0;
};

BRASK_API StatusCode NEW_CMFILE_CLASS(ICMFILE_CLASS** out);
BRASK_API StatusCode DELETE_CMFILE_CLASS(ICMFILE_CLASS** p);

// File-system functions.
BRASK_API StatusCode ComFileExist(const QString* path, char* exists);
BRASK_API StatusCode ComFileAttribute(const QString* path, char* writable);
BRASK_API StatusCode ComCreateFolder(const QString* path);
BRASK_API StatusCode ComDeleteFolder(const QString* path);
BRASK_API StatusCode ComDeleteFile(const QString* path);
BRASK_API StatusCode ComDeleteFiles(const QString* folder, const QString* pattern);
BRASK_API StatusCode ComCopyFile(const QString* src, const QString* dst, uint32_t overwrite);
BRASK_API StatusCode ComMoveFile(const QString* src, const QString* dst, uint32_t overwrite);
BRASK_API StatusCode ComMemcpy(void* dst, uint64_t dstSize, const void* src, uint64_t n);

// Library loading: the libraries the callers name are linked when the programs are built,
// so ComLoadLibrary loads nothing and returns a null handle.
BRASK_API void* ComLoadLibrary(const QString* path);
BRASK_API StatusCode ComUnloadLibrary(void* handle);
BRASK_API void* ComGetProcAddress(void* handle, const char* name);
