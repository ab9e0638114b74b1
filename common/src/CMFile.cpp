// The file object and the file and folder functions.
#include <Brask/CMFile.h>
#include <Brask/CMThread.h>

#include "Internal.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace brask;

namespace {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Follows links, so a dangling link counts as not there. So does a path that can't be reached for
// lack of permission.
bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

// The text less its last path component (empty when it holds no "/").
QString parentOf(const QString& path)
{
    // "/a/b.txt" gives "/a", "/b.txt" gives "/", and "b.txt" gives the empty string, which
    // ComFOpen refuses.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Holds at most one open regular file. m_fd is the whole state: below 0 means closed, and every
// operation but ComFOpen then returns CM_ERR_NOT_READY. Reads, writes and seeks share the
// descriptor's one file position. The object has no lock of its own, so threads that share it must
// take turns.
class CMFILE_CLASS final : public ICMFILE_CLASS {
public:
    CMFILE_CLASS() : m_pAutoPool(ComCreateAutoPool())
    {
        // A constructor can't return a status, so it throws the code itself; a handler has to
        // catch StatusCode, not std::exception. The destructor doesn't run in that case, and there
        // is nothing yet to release.
        if (!m_pAutoPool)
            throw CM_ERR_NO_MEMORY;
    }
    ~CMFILE_CLASS() override
    {
        closeFile();
        ComDeleteAutoPool(m_pAutoPool);
    }

    StatusCode ComFOpen(const QString* path, int32_t mode) override
    {
        // The former file is closed before the arguments are checked, so after a failed open the
        // object is closed and doesn't fall back to the old file.
        closeFile();
        if (path == nullptr)
            return CM_ERR_INVALID_ARG;
        if (mode != CMFILE_MODE_WRITE && mode != CMFILE_MODE_READ && mode != CMFILE_MODE_UPDATE)
            return CM_ERR_INVALID_ARG;
        // The path must contain a slash. A bare name such as "a.txt" has an empty parent and is
        // refused, although the system would look for it in the working directory.
        const QString parent = parentOf(*path);
        if (parent.isEmpty())
            return CM_ERR_SYSTEM_CALL;
        const QByteArray file = nativePath(*path);
        const QByteArray folder = nativePath(parent);
        int flags = O_CLOEXEC;
        // An existing file is not emptied: writing starts at offset 0 over the old bytes. Writing
        // 3 bytes into a 10-byte file leaves the last 7 as they were.
        if (mode == CMFILE_MODE_WRITE) {
            if (::access(folder.constData(), W_OK) != 0)
                return CM_ERR_NO_PERMISSION;
            if (!exists(file)) {
                // Created only where nothing is, so that a dangling link cannot make its target.
                const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                // EEXIST is let through: another process may have made the file since the look
                // above. With a dangling link the open also ends here, and the access check below
                // then refuses it.
                if (fd < 0 && errno != EEXIST)
                    return CM_ERR_SYSTEM_CALL;
                if (fd >= 0)
                    ::close(fd);
            }
            if (::access(file.constData(), W_OK) != 0)
                return CM_ERR_NO_PERMISSION;
            flags |= O_WRONLY;
        } else {
            // Reading asks for read permission on the folder too, which is more than the system
            // needs to open a file. A folder that may be entered but not listed is therefore
            // refused.
            const int folderAccess = mode == CMFILE_MODE_READ ? R_OK : W_OK;
            if (::access(folder.constData(), folderAccess) != 0)
                return CM_ERR_NO_PERMISSION;
            // One look answers for a file that is there and may be used; only a refused one is
            // looked at again, to tell a missing file from one that may not be used.
            const int fileAccess = mode == CMFILE_MODE_READ ? R_OK : (R_OK | W_OK);
            if (::access(file.constData(), fileAccess) != 0)
                return exists(file) ? CM_ERR_NO_PERMISSION : CM_ERR_FILE_NOT_FOUND;
            flags |= mode == CMFILE_MODE_READ ? O_RDONLY : O_RDWR;
        }
        // The checks above only choose a fitting error code. The file can change after them, so
        // this open has the last word.
        return openRegularFile(file, flags, *path);
    }

    StatusCode ComFClose() override
    {
        if (m_fd < 0)
            return CM_ERR_NOT_READY;
        closeFile();
        return CM_OK;
    }

    // `size` is the size of the text buffer, terminator included, not the length to write. Size 5
    // with the text "abcdefg" writes "abcd", and the cut text still counts as success.
    StatusCode ComFPrintf(uint32_t size, const char* fmt, ...) override
    {
        if (m_fd < 0)
            return CM_ERR_NOT_READY;
        if (fmt == nullptr || size == 0)
            return CM_ERR_INVALID_ARG;
        std::vector<char> buf;
        // The buffer size comes from the caller, so running out of memory is turned into a status
        // here and no exception leaves the method.
        try {
            buf.assign(size, '\0');
        } catch (const std::bad_alloc&) {
            return CM_ERR_NO_MEMORY;
        }
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf.data(), buf.size(), fmt, ap);
        va_end(ap);
        if (n < 0)
            return CM_ERR_SYSTEM_CALL;
        // Uses the stored length, not n: when the text was cut, n is the length it would have had
        // (7 in the example above) and would run past the buffer.
        return writeAll(buf.data(), std::strlen(buf.data()));
    }

    StatusCode ComGetFilePointer(uint64_t* pos) override
    {
        if (m_fd < 0)
            return CM_ERR_NOT_READY;
        if (pos == nullptr)
            return CM_ERR_INVALID_ARG;
        *pos = 0;
        // Moving by 0 from the current position changes nothing and returns the offset.
        const off_t cur = ::lseek(m_fd, 0, SEEK_CUR);
        if (cur < 0)
            return CM_ERR_SYSTEM_CALL;
        *pos = static_cast<uint64_t>(cur);
        return CM_OK;
    }

    // Offsets are unsigned, so CMFILE_SEEK_CUR moves forward only; to go back, pass an absolute
    // offset with CMFILE_SEEK_SET. Moving past the end is allowed and doesn't by itself make the
    // file longer.
    StatusCode ComSetFilePointer(uint64_t offset, int32_t origin) override
    {
        if (m_fd < 0)
            return CM_ERR_NOT_READY;
        constexpr uint64_t maxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
        off_t result = -1;
        switch (origin) {
        case CMFILE_SEEK_SET:
            if (offset > maxOffset)
                return CM_ERR_INVALID_ARG;
            result = ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET);
            break;
        case CMFILE_SEEK_CUR: {
            const off_t cur = ::lseek(m_fd, 0, SEEK_CUR);
            if (cur < 0)
                return CM_ERR_SYSTEM_CALL;
            // Compares with the room that is left instead of adding first, because the sum could
            // overflow off_t.
            if (offset > maxOffset - static_cast<uint64_t>(cur))
                return CM_ERR_INVALID_ARG;
            result = ::lseek(m_fd, cur + static_cast<off_t>(offset), SEEK_SET);
            break;
        }
        case CMFILE_SEEK_END:
            // From the end only offset 0 is accepted, which is what a caller needs to append.
            if (offset != 0)
                return CM_ERR_INVALID_ARG;
            result = ::lseek(m_fd, 0, SEEK_END);
            break;
        default:
            return CM_ERR_INVALID_ARG;
        }
        return result < 0 ? CM_ERR_SYSTEM_CALL : CM_OK;
    }

    // Either all n bytes are written or an error comes back, but after an error part of the data
    // may already be in the file. With n of 0 nothing is written and the result is CM_OK.
    StatusCode ComFWrite(const void* data, uint32_t n) override
    {
        if (m_fd < 0)
            return CM_ERR_NOT_READY;
        if (data == nullptr)
            return CM_ERR_INVALID_ARG;
        return writeAll(static_cast<const char*>(data), n);
    }

    StatusCode ComFRead(void* dst, uint32_t n, uint32_t* bytesRead) override
    {
        if (m_fd < 0)
            return CM_ERR_NOT_READY;
        // Cleared before the other checks, so the count is 0 after a refused call and also when a
        // read fails partway.
        if (bytesRead)
            *bytesRead = 0;
        if (dst == nullptr)
            return CM_ERR_INVALID_ARG;
        if (n == 0)
            return CM_OK;
        auto* out = static_cast<char*>(dst);
        uint32_t got = 0;
        // One read may deliver less than asked for, so the loop goes on until n bytes are there or
        // the file ends.
        while (got < n) {
            const ssize_t r = ::read(m_fd, out + got, n - got);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return CM_ERR_SYSTEM_CALL;
            }
            if (r == 0)
                break;
            got += static_cast<uint32_t>(r);
        }
        if (bytesRead)
            *bytesRead = got;
        // Nothing read means the end. If 4 bytes remain and 10 are asked for, a caller with
        // `bytesRead` gets CM_OK and 4. Without it the call below returns CM_ERR_END_OF_DATA,
        // though the 4 bytes are in `dst` and the position has moved.
        if (got == 0)
            return CM_ERR_END_OF_DATA;
        if (got < n && bytesRead == nullptr)
            return CM_ERR_END_OF_DATA;  // the caller asked for exactly n bytes
        return CM_OK;
    }

    StatusCode ComFGetSize(uint64_t* size) override
    {
        if (m_fd < 0)
            return CM_ERR_NOT_READY;
        if (size == nullptr)
            return CM_ERR_INVALID_ARG;
        *size = 0;
        struct stat st {};
        // Asks the descriptor for the size, so the file position stays where it is; seeking to the
        // end would move it.
        if (::fstat(m_fd, &st) != 0)
            return CM_ERR_SYSTEM_CALL;
        *size = static_cast<uint64_t>(st.st_size);
        return CM_OK;
    }

private:
    // Opens without blocking and keeps the descriptor only for a regular file: a FIFO would
    // otherwise hang the open (and the caller's lock with it) until somebody opens its other
    // end, and a device or folder is no file to read or write. The flag is cleared again once
    // the file is known to be a plain one.
    StatusCode openRegularFile(const QByteArray& file, int flags, const QString& path)
    {
        int fd = -1;
        do {
            fd = ::open(file.constData(), flags | O_NONBLOCK | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            // EISDIR comes from opening a folder for writing, ENXIO from a FIFO without a reader.
            // Both get the same code as the regular-file check below, so the caller sees one
            // answer for things that are no plain file.
            if (errno == EACCES || errno == EPERM || errno == EISDIR || errno == ENXIO)
                return CM_ERR_NO_PERMISSION;
            return CM_ERR_NO_MEMORY;
        }
        struct stat st {};
        // The present flags are read first so that F_SETFL can clear O_NONBLOCK alone and keep the
        // others.
        const int status = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
            ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return CM_ERR_NO_PERMISSION;
        }
        // Set only after every check has passed; on the failure paths the object stays closed.
        m_fd = fd;
        m_path = path;
        return CM_OK;
    }

    // Repeats until everything is out, since write may take only part. A used-up quota is reported
    // like a full disk.
    StatusCode writeAll(const char* p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(m_fd, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno == ENOSPC || errno == EDQUOT ? CM_ERR_DISK_FULL : CM_ERR_SYSTEM_CALL;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
        return CM_OK;
    }

    // Harmless when nothing is open, which lets ComFOpen and the destructor call it without a
    // check.
    void closeFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_path.clear();
    }

    // -1 and not 0 for closed, because 0 is a valid descriptor.
    int m_fd = -1;
    QString m_path;
    void* m_pAutoPool = nullptr;
};

// Removes the item at `path` with everything below it; symbolic links are removed, never
// followed. True when nothing is left there.
bool removeTree(const QByteArray& path)
{
    struct stat st {};
    // An item that is already gone counts as removed; any other failure to look at it does not.
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0 || errno == ENOENT;
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return false;
    bool ok = true;
    // The names are collected and the folder closed before anything is removed. Deleting while
    // readdir runs could upset the listing, and a deep tree would keep one folder open per level.
    std::vector<QByteArray> children;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        children.push_back(path + '/' + e->d_name);
    }
    ::closedir(dir);
    for (const QByteArray& child : children)
        ok = removeTree(child) && ok;
    return ::rmdir(path.constData()) == 0 && ok;
}

// Every path below `folder` at any depth, relative to it, parents before their contents,
// names in byte order. Symbolic links to folders are listed, not entered.
bool listTree(const QByteArray& folder, const QByteArray& prefix, std::vector<QByteArray>* out)
{
    // `prefix` is the part below `folder` reached so far: folder "/t" with prefix "a/b" opens
    // "/t/a/b". It is empty only for the top call.
    DIR* dir = ::opendir((prefix.isEmpty() ? folder : folder + '/' + prefix).constData());
    if (!dir)
        return false;
    std::vector<QByteArray> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        const QByteArray rel = prefix.isEmpty() ? name : prefix + '/' + name;
        // The parent is stored before the descent, so its contents follow it directly;
        // ComDeleteFiles relies on that. A subfolder that can't be read is still listed, without
        // its contents, and only a failure at the top is reported to the first caller.
        out->push_back(rel);
        struct stat st {};
        if (::lstat((folder + '/' + rel).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            listTree(folder, rel, out);
    }
    return true;
}

// Takes errno as a value, because a close or unlink made before the call could have changed it.
StatusCode copyErrorCode(int err)
{
    switch (err) {
    case ENOENT:
        return CM_ERR_NO_SUCH_PATH;
    case EACCES:
    case EPERM:
    case EROFS:
        return CM_ERR_NO_PERMISSION;
    case ENOSPC:
    case EDQUOT:
        return CM_ERR_DISK_FULL;
    default:
        return CM_ERR_SYSTEM_CALL;
    }
}

}  // namespace

StatusCode NEW_CMFILE_CLASS(ICMFILE_CLASS** out)
{
    // The object belongs to the caller, who returns it through DELETE_CMFILE_CLASS; that closes a
    // file still open.
    return MakeObject<ICMFILE_CLASS, CMFILE_CLASS>(out);
}

StatusCode DELETE_CMFILE_CLASS(ICMFILE_CLASS** p)
{
    return DeleteObject(p);
}

// The answer is in `exists`; the status only reports null arguments. Folders count as well, and a
// dangling link does not. The parameter hides the helper of the same name, hence the direct stat.
StatusCode ComFileExist(const QString* path, char* exists)
{
    if (exists == nullptr)
        return CM_ERR_INVALID_ARG;
    *exists = 0;
    if (path == nullptr)
        return CM_ERR_INVALID_ARG;
    struct stat st {};
    *exists = (!path->isEmpty() && ::stat(nativePath(*path).constData(), &st) == 0) ? 1 : 0;
    return CM_OK;
}

// A missing file gives 0 with CM_OK, the same answer as a file that may not be written.
StatusCode ComFileAttribute(const QString* path, char* writable)
{
    if (writable == nullptr)
        return CM_ERR_INVALID_ARG;
    *writable = 0;
    if (path == nullptr)
        return CM_ERR_INVALID_ARG;
    *writable = (!path->isEmpty() && ::access(nativePath(*path).constData(), W_OK) == 0) ? 1 : 0;
    return CM_OK;
}

StatusCode ComCreateFolder(const QString* path)
{
    if (path == nullptr)
        return CM_ERR_INVALID_ARG;
    if (path->isEmpty())
        return CM_ERR_SYSTEM_CALL;
    struct stat st {};
    if (::stat(nativePath(*path).constData(), &st) == 0)
        return CM_OK;  // anything already there counts
    // Creates missing parent folders too.
    return QDir().mkpath(*path) ? CM_OK : CM_ERR_SYSTEM_CALL;
}

// A path that names a plain file is removed as well, and a symbolic link goes without its target.
// After a failure part of the tree may already be gone.
StatusCode ComDeleteFolder(const QString* path)
{
    if (path == nullptr)
        return CM_ERR_INVALID_ARG;
    if (path->isEmpty())
        return CM_OK;
    return removeTree(nativePath(*path)) ? CM_OK : CM_ERR_NO_PERMISSION;
}

StatusCode ComDeleteFile(const QString* path)
{
    if (path == nullptr)
        return CM_ERR_INVALID_ARG;
    if (path->isEmpty())
        return CM_OK;
    const QByteArray p = nativePath(*path);
    if (::unlink(p.constData()) == 0 || errno == ENOENT)
        return CM_OK;
    // Only a refused removal is looked at: nothing there, or a folder (which unlink never
    // removes), is nothing to remove.
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return CM_OK;
    return CM_ERR_SYSTEM_CALL;
}

// Works through the whole tree but compares the pattern with the last path component only:
// "a/b.txt" is tested as "b.txt". Folders that match are removed with all they hold.
StatusCode ComDeleteFiles(const QString* folder, const QString* pattern)
{
    if (folder == nullptr || pattern == nullptr)
        return CM_ERR_INVALID_ARG;
    const QByteArray root = nativePath(*folder);
    struct stat st {};
    if (folder->isEmpty() || ::stat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return CM_ERR_SYSTEM_CALL;
    std::vector<QByteArray> listed;
    if (!listTree(root, QByteArray(), &listed))
        return CM_ERR_SYSTEM_CALL;
    // Matches are removed by their full paths, in listing order. What lies inside a folder
    // that was removed as a match is gone with it and is not tried again.
    QByteArray removedFolder;
    for (const QByteArray& rel : listed) {
        // The added slash keeps siblings apart: after folder "a" is removed, "a/x" is skipped but
        // "ab" is still tested. One name is enough to remember, because a folder's contents come
        // right after it.
        if (!removedFolder.isEmpty() && rel.startsWith(removedFolder + '/'))
            continue;
        const qsizetype slash = rel.lastIndexOf('/');
        const QString name = QFile::decodeName(slash < 0 ? rel : rel.mid(slash + 1));
        if (!LikeMatch(name, *pattern))
            continue;
        const QByteArray full = root + '/' + rel;
        struct stat est {};
        // Has to be asked before the removal, when the item can still be looked at.
        const bool isDir = ::lstat(full.constData(), &est) == 0 && S_ISDIR(est.st_mode);
        // Stops at the first failure; matches removed before it stay removed.
        if (!removeTree(full))
            return CM_ERR_SYSTEM_CALL;
        if (isDir)
            removedFolder = rel;
    }
    return CM_OK;
}

StatusCode ComCopyFile(const QString* src, const QString* dst, uint32_t overwrite)
{
    if (overwrite >= 2 || src == nullptr || dst == nullptr)
        return CM_ERR_INVALID_ARG;
    const QByteArray from = nativePath(*src);
    const QByteArray to = nativePath(*dst);
    struct stat sst {};
    if (src->isEmpty() || ::stat(from.constData(), &sst) != 0)
        return CM_ERR_INVALID_ARG;
    if (S_ISDIR(sst.st_mode))
        return CM_ERR_INVALID_ARG;  // files only
    struct stat dstat {};
    // lstat, so that a dangling link at the target counts as present; the exclusive create below
    // would fail on it.
    if (::lstat(to.constData(), &dstat) == 0) {
        if (overwrite == 0)
            return CM_OK;
        // ComDeleteFile reports success for a folder without removing it. The exclusive create
        // then fails with EEXIST, and the copy ends in CM_ERR_SYSTEM_CALL.
        const StatusCode removed = ComDeleteFile(dst);
        if (removed != CM_OK)
            return removed;
    }
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return copyErrorCode(errno);
    // The copy takes over only the nine permission bits, further limited by the process's umask.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, sst.st_mode & 0777);
    if (out < 0) {
        // Saved at once, because the close that follows may overwrite errno.
        const int err = errno;
        ::close(in);
        return copyErrorCode(err);
    }
    std::vector<char> buf(1 << 16);
    int err = 0;
    for (;;) {
        const ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (r == 0)
            break;
        const char* p = buf.data();
        size_t left = static_cast<size_t>(r);
        while (left > 0) {
            const ssize_t w = ::write(out, p, left);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            p += w;
            left -= static_cast<size_t>(w);
        }
        // The break in the write loop leaves only that loop; this one ends the copy.
        if (err)
            break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts too, but it
    // doesn't replace an earlier error.
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err) {
        ::unlink(to.constData());  // no half-copied file is left behind
        return copyErrorCode(err);
    }
    return CM_OK;
}

StatusCode ComMoveFile(const QString* src, const QString* dst, uint32_t overwrite)
{
    // Equal paths are refused because the last step deletes the source, which would then be the
    // target as well.
    if (overwrite >= 2 || src == nullptr || dst == nullptr || *src == *dst)
        return CM_ERR_INVALID_ARG;
    // Copies and then deletes instead of renaming, so source and target may lie on different
    // volumes. The source is touched only after a complete copy; if its removal fails, both files
    // exist and the error is returned.
    const StatusCode copied = ComCopyFile(src, dst, overwrite);
    if (copied != CM_OK)
        return copied;
    // Without overwrite a present target was kept and the source must stay too.
    if (overwrite == 1)
        return ComDeleteFile(src);
    return CM_OK;
}

StatusCode ComMemcpy(void* dst, uint64_t dstSize, const void* src, uint64_t n)
{
    if (dst == nullptr || src == nullptr)
        return CM_ERR_INVALID_ARG;
    (void)dstSize;
    // memmove, unlike memcpy, allows the two ranges to overlap.
    std::memmove(dst, src, n);
    return CM_OK;
}

void* ComLoadLibrary(const QString*)
{
    return nullptr;
}

StatusCode ComUnloadLibrary(void* handle)
{
    if (handle == nullptr)
        return CM_ERR_INVALID_ARG;
    return ::dlclose(handle) == 0 ? CM_OK : CM_ERR_SYSTEM_CALL;
}

// Null stands for a missing argument as well as for a name that the library doesn't export.
void* ComGetProcAddress(void* handle, const char* name)
{
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return ::dlsym(handle, name);
}
