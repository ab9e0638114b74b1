// The counter store's file work: shared folders by descriptor, locked files, safe replacement.
#include "QltFiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesmer {

// Works on a shared file below a chain of folders, taking each step under the base folder relative
// to an open folder descriptor, so a path renamed meanwhile cannot redirect it. createDirectories
// yields the folder, openLocked turns it into a LockedFile, readWholeFile reads through that
// file's descriptor, and replaceLockedFile writes back through the same LockedFile. The lock lasts
// only as long as the open file, so the LockedFile must stay alive from the read to the write.
// UniqueFd closes the descriptors on every early return.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // release() empties `other` before the old descriptor is closed, so a descriptor never has two
    // owners.
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

namespace {

// O_NOFOLLOW guards only the last part of a path, so `name` must be a single component; callers
// refuse names with a slash. errno is left for the caller to tell a missing folder from a refused
// one.
int openFolderAt(int dirFd, const QByteArray& name)
{
    return ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Loops because one call may take only part of the data. `offset` counts only when `positioned` is
// set; otherwise writing goes on from the descriptor's own position.
bool writeAll(int fd, const QByteArray& data, off_t offset, bool positioned)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = positioned
            ? ::pwrite(fd, data.constData() + done, size_t(data.size() - done), offset + done)
            : ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

bool lockExclusive(int fd)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace

UniqueFd QLTFileMgrBase::createDirectories(const QString& base, const QStringList& names, int kind)
{
    const mode_t mode = kind == kSharedFolder ? 01777 : 0755;
    UniqueFd current(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid())
        return {};
    for (const QString& name : names) {
        const QByteArray encoded = QFile::encodeName(name);
        if (encoded.isEmpty() || encoded.contains('/'))
            return {};
        UniqueFd next;
        // Retried because a folder that mkdirat reports as existing may be gone again before the
        // next open.
        for (int attempt = 0; attempt < 8 && !next.valid(); ++attempt) {
            next.reset(openFolderAt(current.get(), encoded));
            if (next.valid())
                break;
            if (errno != ENOENT)
                return {};
            // Made private first and opened it before it is opened up, so that nobody can slip
            // something else in between.
            if (::mkdirat(current.get(), encoded.constData(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;  // made by someone else meanwhile: open theirs
                return {};
            }
            next.reset(openFolderAt(current.get(), encoded));
            if (!next.valid())
                return {};
            struct stat st {};
            // Only a folder made here gets its mode changed, and only if it is ours; one that was
            // already there keeps its mode. fchmod is needed because the umask trims the mode
            // given to mkdirat.
            if (::fstat(next.get(), &st) != 0 || st.st_uid != ::geteuid()
                || ::fchmod(next.get(), mode) != 0)
                return {};
        }
        if (!next.valid())
            return {};
        current = std::move(next);
    }
    return current;
}

bool openLocked(int dirFd, const QByteArray& name, LockedFile* out)
{
    if (!out || name.isEmpty() || name.contains('/'))
        return false;
    UniqueFd dir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!dir.valid())
        return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO at the name; it is cleared again once the
    // file proves to be a regular one.
    const int openFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        bool writable = true;
        UniqueFd fd(::openat(dir.get(), name.constData(), O_RDWR | openFlags));
        // flock also works on a read-only descriptor, so the file can still be locked and read;
        // `writable` then rules out the rewrite in place.
        if (!fd.valid() && errno == EACCES) {
            writable = false;
            fd.reset(::openat(dir.get(), name.constData(), O_RDONLY | openFlags));
        }
        if (!fd.valid() && errno == ENOENT) {
            fd.reset(::openat(dir.get(), name.constData(), O_RDWR | O_CREAT | O_EXCL | openFlags, 0600));
            if (!fd.valid() && errno == EEXIST)
                continue;
            if (fd.valid() && ::fchmod(fd.get(), 0666) != 0)
                return false;
            writable = true;
        }
        if (!fd.valid())
            return false;  // a symbolic link (ELOOP) or an inaccessible file
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return false;
        if (!lockExclusive(fd.get()))
            return false;
        // The previous holder may have replaced the file by renaming while we waited.
        struct stat now {};
        // Example: we wait on inode 10 while its holder renames inode 11 over the name. We then
        // get the lock on 10, but the name shows 11, so `fd` closes, which drops the useless lock,
        // and the next attempt opens 11.
        if (::fstatat(dir.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            out->dir = std::move(dir);
            out->file = std::move(fd);
            out->name = name;
            out->writable = writable;
            return true;
        }
    }
    return false;
}

bool readWholeFile(int fd, qint64 limit, QByteArray* out)
{
    QByteArray data;
    char buffer[16384];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        offset += n;
        // A file of exactly `limit` bytes passes, one byte more fails, and `out` is untouched on
        // failure.
        if (offset > limit)
            return false;
        data.append(buffer, qsizetype(n));
    }
    *out = data;
    return true;
}

bool replaceLockedFile(LockedFile& file, const QByteArray& data)
{
    if (!file.dir.valid() || !file.file.valid())
        return false;
    QByteArray tempName;
    UniqueFd temp;
    for (int attempt = 0; attempt < 16 && !temp.valid(); ++attempt) {
        // The temporary file lies in the same folder because a rename cannot cross file systems.
        tempName = "." + file.name + "."
            + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        temp.reset(::openat(file.dir.get(), tempName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!temp.valid() && errno != EEXIST)
            return false;
    }
    if (!temp.valid())
        return false;
    // The data is synced before the rename, so that after a crash the name does not lead to a file
    // whose content never reached the disk.
    const bool written = writeAll(temp.get(), data, 0, false) && ::fchmod(temp.get(), 0666) == 0
        && ::fsync(temp.get()) == 0;
    temp.reset();
    if (written && ::renameat(file.dir.get(), tempName.constData(), file.dir.get(), file.name.constData()) == 0) {
        ::fsync(file.dir.get());
        return true;
    }
    // Saved at once, since unlinkat may overwrite errno.
    const int renameError = errno;
    ::unlinkat(file.dir.get(), tempName.constData(), 0);
    if (!written)
        return false;
    // In a shared sticky folder only the owner of a file may replace it; everybody else
    // rewrites the (shared, mode 0666) file in place while holding its lock.
    if ((renameError == EPERM || renameError == EACCES) && file.writable) {
        // ftruncate does not move the file position, so the data is written explicitly at offset
        // 0. The inode stays the same, so a process waiting for the lock finds it still matches
        // the name.
        return ::ftruncate(file.file.get(), 0) == 0 && writeAll(file.file.get(), data, 0, true)
            && ::fsync(file.file.get()) == 0;
    }
    return false;
}

}  // namespace tesmer
