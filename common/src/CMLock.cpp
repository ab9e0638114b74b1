// The named lock: a lock directory with its owner file, taken over when stale.
#include <Brask/CMLock.h>

#include <Brask/CMFile.h>
#include <Brask/CMThread.h>

#include "Internal.h"

#include <ostrel/platform/identity.h>

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brask;

namespace {

constexpr uint32_t kPollMs = 100;
// A lock directory whose owner file is missing, or older than the directory (left by an
// earlier holder), belongs to a process that has not written its owner file yet, or that
// died between the two steps. After this long it is stale.
constexpr int64_t kOwnerlessGraceMs = 5000;
// Family prefix of the product's bundle identifiers.
constexpr const char* kFamilyPrefix = "ostrelhq.zq.pictavo";

int64_t nowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t mtimeMs(const struct stat& st)
{
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool mtimeBefore(const struct stat& a, const struct stat& b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
        return a.st_mtim.tv_sec < b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

bool sameFamily(const QString& a, const QString& b)
{
    const QString opener = QStringLiteral(".opener");
    if (a == b || a == b + opener || a + opener == b)
        return true;
    return a.startsWith(QLatin1String(kFamilyPrefix)) && b.startsWith(QLatin1String(kFamilyPrefix));
}

// Holds an advisory lock on the lock folder for one short step (a try with its break and
// renewed try, or a release). Looking at the lock directory and removing or re-taking it are
// separate calls; without this, another process could break and re-take the lock between
// them, and then two processes would both count as holders. The system drops the guard with
// its process, so a crash never leaves it behind. Where the folder cannot be locked the
// steps run without it.
class FolderGuard {
public:
    explicit FolderGuard(const QByteArray& folder)
        : m_fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    int m_fd;
};

class CMLOCK_CLASS final : public ICMLOCK_CLASS {
public:
    CMLOCK_CLASS(const QString& folder, const QString& name)
        : m_folder(folder), m_name(name)
    {
        const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        m_folderPath = QFile::encodeName(base);
        m_lockPath = QFile::encodeName(base + QStringLiteral(".LOCK_") + name);
        m_ownerPath = base + QStringLiteral(".PID_") + name;
    }

    void SetBreakInterval(int32_t ms) override { m_breakInterval = ms; }
    int32_t GetBreakInterval() const override { return m_breakInterval; }

    StatusCode ComLock(uint32_t ms) override
    {
        if (m_lockPath.isEmpty())
            return CM_ERR_FAILURE;
        if (ms < kPollMs)
            return CM_ERR_TIMEOUT;
        void* pool = ComCreateAutoPool();
        if (!pool)
            return CM_ERR_FAILURE;
        const StatusCode result = lockLoop(ms);
        ComDeleteAutoPool(pool);
        return result;
    }

    StatusCode ComUnLock() override
    {
        if (!m_held)
            return CM_OK;
        m_held = false;
        // Remove only what this process still holds: the directory must be the one we made
        // (same inode and modification time; a lock broken by age and taken by another
        // process is theirs now) and the owner file must name us. The owner file goes
        // first, so that it can never be the next holder's.
        const FolderGuard guard(m_folderPath);
        struct stat st {};
        if (::lstat(m_lockPath.constData(), &st) != 0 || st.st_ino != m_heldIno || st.st_dev != m_heldDev ||
            st.st_mtim.tv_sec != m_heldMtime.tv_sec || st.st_mtim.tv_nsec != m_heldMtime.tv_nsec)
            return CM_OK;
        int32_t owner = 0;
        if (!readOwner(&owner) || owner != static_cast<int32_t>(::getpid()))
            return CM_OK;
        ComDeleteFile(&m_ownerPath);
        ::rmdir(m_lockPath.constData());
        return CM_OK;
    }

private:
    enum class Try { Taken, Busy, Unusable };

    Try tryLock()
    {
        if (::mkdir(m_lockPath.constData(), 0700) == 0) {
            struct stat st {};
            if (::lstat(m_lockPath.constData(), &st) == 0) {
                m_heldIno = st.st_ino;
                m_heldDev = st.st_dev;
                m_heldMtime = st.st_mtim;
            }
            return Try::Taken;
        }
        return errno == EEXIST ? Try::Busy : Try::Unusable;
    }

    // Removes the stale lock directory described by `seen`, and only that one: it is first
    // renamed aside, and when what was renamed turns out to be a newer lock (another
    // process broke and re-took it in the meantime) it is put back.
    void breakLock(const struct stat& seen)
    {
        const QByteArray aside = m_lockPath + ".broken." + QByteArray::number(static_cast<qint64>(::getpid())) + '.' +
                                 QByteArray::number(static_cast<qint64>(nowMs()));
        if (::rename(m_lockPath.constData(), aside.constData()) != 0)
            return;
        struct stat st {};
        if (::lstat(aside.constData(), &st) == 0 && (st.st_ino != seen.st_ino || st.st_dev != seen.st_dev)) {
            // Put the newer lock back unless yet another one has been made meanwhile.
            if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, m_lockPath.constData(), RENAME_NOREPLACE) != 0)
                ::rmdir(aside.constData());
            return;
        }
        ::rmdir(aside.constData());
    }

    bool ownerAlive(int32_t owner) const
    {
        if (owner == static_cast<int32_t>(::getpid()))
            return true;
        const QString mine = ostrel::platform::bundleIdentifier();
        if (mine.isEmpty())
            return false;
        const QString theirs = ostrel::platform::runningApplications()->bundleIdentifierOf(owner);
        return !theirs.isNull() && sameFamily(theirs, mine);
    }

    StatusCode lockLoop(uint32_t ms)
    {
        uint32_t tries = 0;
        for (;;) {
            if (const StatusCode code = tryOnce(); code != CM_ERR_TIMEOUT)
                return code;

            ComSleep(kPollMs);
            if (ms == CM_WAIT_FOREVER)
                tries = 1;
            else
                ++tries;
            if (tries >= ms / kPollMs)
                return CM_ERR_TIMEOUT;
        }
    }

    // One try with its age and owner tests, under the folder guard: 0 taken, CM_ERR_FAILURE
    // unusable, CM_ERR_TIMEOUT busy (wait and try again).
    StatusCode tryOnce()
    {
        const FolderGuard guard(m_folderPath);
        const Try first = tryLock();
        if (first == Try::Taken)
            return taken();
        if (first == Try::Unusable)
            return CM_ERR_FAILURE;

        struct stat lockStat {};
        if (::lstat(m_lockPath.constData(), &lockStat) == 0) {
            const int64_t age = nowMs() - mtimeMs(lockStat);
            bool stale = age > static_cast<int64_t>(m_breakInterval);
            if (!stale) {
                int32_t owner = 0;
                struct stat ownerStat {};
                const bool ownerValid = readOwner(&owner) &&
                                        ::stat(QFile::encodeName(m_ownerPath).constData(), &ownerStat) == 0 &&
                                        !mtimeBefore(ownerStat, lockStat);
                if (ownerValid)
                    stale = !ownerAlive(owner);
                else
                    stale = age > kOwnerlessGraceMs;
            }
            // A broken lock counts as taken only when the renewed try succeeds;
            // otherwise somebody else was quicker and we keep waiting.
            if (stale) {
                breakLock(lockStat);
                if (tryLock() == Try::Taken)
                    return taken();
            }
        }
        return CM_ERR_TIMEOUT;
    }

    StatusCode taken()
    {
        m_held = true;
        writeOwner(static_cast<int32_t>(::getpid()));  // a failure here is not reported
        return CM_OK;
    }

    // The owner's process id from the owner file: its 4 bytes, read with plain calls (the file
    // object's checks would cost this short step more than the read). Whatever is at the name and
    // does not give 4 bytes (nothing, a folder, a FIFO) names no owner, as an unreadable folder.
    bool readOwner(int32_t* owner) const
    {
        if (::access(m_folderPath.constData(), R_OK) != 0)
            return false;
        int fd = -1;
        do {
            fd = ::open(QFile::encodeName(m_ownerPath).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return false;
        unsigned char bytes[4] = {};
        size_t got = 0;
        while (got < sizeof bytes) {
            const ssize_t r = ::read(fd, bytes + got, sizeof bytes - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        ::close(fd);
        if (got != sizeof bytes)
            return false;
        *owner = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                                      (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
        return true;
    }

    // The owner file is made afresh and never through a link: whatever is at its name (the
    // last holder's file, or a link or FIFO somebody put there) is removed first and the new
    // file is created exclusively, so a link can neither redirect the write nor create its
    // target. The folder guard is held, so no other process of the product looks meanwhile.
    bool writeOwner(int32_t pid) const
    {
        const QByteArray path = QFile::encodeName(m_ownerPath);
        const auto u = static_cast<uint32_t>(pid);
        const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (::unlink(path.constData()) != 0 && errno != ENOENT)
                return false;
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST || errno == EINTR)
                    continue;
                return false;
            }
            ssize_t written = -1;
            do {
                written = ::write(fd, bytes, sizeof bytes);
            } while (written < 0 && errno == EINTR);
            const bool closed = ::close(fd) == 0;
            return written == static_cast<ssize_t>(sizeof bytes) && closed;
        }
        return false;
    }

    QString m_folder;
    QString m_name;
    QByteArray m_folderPath;
    QByteArray m_lockPath;
    QString m_ownerPath;
    int32_t m_breakInterval = CMLOCK_DEFAULT_BREAK_INTERVAL;
    bool m_held = false;
    ino_t m_heldIno = 0;
    dev_t m_heldDev = 0;
    timespec m_heldMtime {};
};

}  // namespace

StatusCode NEW_CMLOCK_CLASS(ICMLOCK_CLASS** out, const QString* folder, const QString* name)
{
    if (folder == nullptr || name == nullptr) {
        if (out)
            *out = nullptr;
        return CM_ERR_INVALID_ARG;
    }
    return MakeObject<ICMLOCK_CLASS, CMLOCK_CLASS>(out, *folder, *name);
}

StatusCode DELETE_CMLOCK_CLASS(ICMLOCK_CLASS** p)
{
    return DeleteObject(p);
}
