// Moves and copies of saved files, and their failure codes.
#include "afterscan/FileTransfer.h"

#include "base/AppCodes.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kCopyBlock = 1 << 20;

// rename() that leaves an existing file at the target alone.
int renameNoReplace(const char* from, const char* to)
{
    // The kernel tests for the target and renames in one step, so no other process can slip a file
    // in between.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two codes mean that the flag is unsupported. Others go back as they are, among
    // them EEXIST for a taken name and EXDEV, which MoveSavedFile answers with a copy.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link does not replace either.
    if (::link(from, to) != 0)
        return errno;
    if (::unlink(from) != 0) {
        // The errno is saved before the clean-up call can overwrite it. Dropping the new link
        // leaves the file under its old name alone.
        const int e = errno;
        ::unlink(to);
        return e;
    }
    return 0;
}

int copyFile(const char* from, const char* to)
{
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer, and O_NOFOLLOW refuses a
    // link as the last component.
    const int in = ::open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(in);
        return e;
    }
    // O_EXCL fails with EEXIST on a taken name. From here on the target is this call's own file,
    // so the unlink after an error cannot remove someone else's.
    const int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int error = 0;
    off_t copied = 0;
    std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), kCopyBlock);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            // write() may accept fewer bytes than offered, so the inner loop goes on from where it
            // stopped.
            const ssize_t w = ::write(out, buffer.get() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            done += w;
        }
        if (error)
            break;
        copied += n;
    }
    // The copy counts only when all of it is on the disk.
    if (!error && ::fsync(out) != 0)
        error = errno;
    // Some file systems report a delayed write error only on close. An earlier error is kept,
    // since it is the cause.
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    // The size was taken before reading, so a source that grew or shrank during the copy is
    // reported as EIO.
    if (!error && copied != st.st_size)
        error = EIO;
    if (error)
        ::unlink(to);
    return error;
}

}  // namespace

int MoveSavedFile(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    const int error = renameNoReplace(f.constData(), t.constData());
    // Only a target on another file system leads to the copy; a taken name, for example, is
    // returned at once.
    if (error != EXDEV)
        return error;
    if (const int e = copyFile(f.constData(), t.constData()))
        return e;
    // A source that cannot be removed stays beside its complete copy: nothing is lost.
    ::unlink(f.constData());
    return 0;
}

int CopySavedFile(const QString& from, const QString& to)
{
    return copyFile(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
}

int MoveOrCopySavedFile(const QString& from, const QString& to)
{
    // A copy can succeed where a move fails, for instance when the source's folder forbids
    // removing the file; the source then stays. A taken target fails both ways.
    if (MoveSavedFile(from, to) == 0)
        return 0;
    return CopySavedFile(from, to);
}

StatusCode TransferFailureCode(int error, TransferKind kind)
{
    const bool direct = kind == TransferKind::Direct;
    switch (error) {
    // Success maps to 0, so callers can pass the transfer's result straight through.
    case 0: return 0;
    case ENOSPC:
    case EDQUOT: return direct ? AppStatus::DiskFullOnMove : AppStatus::DiskFullOnCopy;
    case ENOENT: return direct ? AppStatus::FileMissingOnMove : AppStatus::FileMissingOnCopy;
    case EACCES:
    case EPERM:
    case EROFS: return direct ? AppStatus::NoPermissionOnMove : AppStatus::NoPermissionOnCopy;
    default: return direct ? AppStatus::MoveFailed : AppStatus::CopyFailed;
    }
}
