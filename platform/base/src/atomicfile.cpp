// The atomic file replacement: a flushed temporary file renamed over the target.
#include "ostrel/platform/atomicfile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

// Returning false in every case lets a caller report and leave in one return statement.
bool fail(QString* error, const QString& what, int err)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return false;
}

}  // namespace

// The data goes to a temporary file beside the target, which takes the target's name only once it
// is complete, flushed and closed. A failed step, the rename included, leaves the target's content
// as it was.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return fail(error, QStringLiteral("invalid file path"), EINVAL);

    const QByteArray target = QFile::encodeName(path);
    QString folder = QFileInfo(path).path();
    const QByteArray folderBytes = QFile::encodeName(folder);

    // The rename puts a new file in place of the old one, so an existing target's permission bits
    // have to be carried over by hand.
    mode_t mode = 0;
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, hence the second call that puts it back. A mask
        // of 022 gives a new file 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    QByteArray tmpl = target + ".tmpXXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return fail(error, QStringLiteral("cannot create a temporary file in ") + folder, errno);

    auto abandon = [&](const QString& what) {
        // Saved first, because close and unlink may overwrite errno.
        const int err = errno;
        ::close(fd);
        ::unlink(tmpl.constData());
        return fail(error, what, err);
    };

    const char* p = data.constData();
    qsizetype left = data.size();
    // write may take fewer bytes than asked for, so the loop goes on with the rest.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon(QStringLiteral("cannot write ") + path);
        }
        p += n;
        left -= n;
    }
    if (::fchmod(fd, mode) != 0)
        return abandon(QStringLiteral("cannot set the mode of ") + path);
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("cannot flush ") + path);
    // The descriptor must not be closed twice, so a failure here does not go through abandon.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return fail(error, QStringLiteral("cannot close ") + path, err);
    }
    if (::rename(tmpl.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return fail(error, QStringLiteral("cannot replace ") + path, err);
    }
    // Make the rename itself durable.
    const int dfd = ::open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace ostrel::platform
