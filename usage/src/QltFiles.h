// File-system work of the counter store. The counter folders are shared by every user of the
// computer, so everything below the system cache folder is reached through folder descriptors
// without following symbolic links, and file modes are set on open descriptors.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tesmer {

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The file manager of the counters.
class QLTFileMgrBase {
public:
    // Folder kinds: kind 1 is a folder shared by all users (made like /tmp: mode 1777); any other
    // kind is a private folder (0755).
    static constexpr int kSharedFolder = 1;

    // Opens `base` (an existing folder, symbolic links followed) and then each of `names` below
    // it in turn, creating the missing ones with the mode of `kind`. A name that exists as
    // anything but a real folder (a symbolic link among them) fails. Returns the descriptor of
    // the last folder, or an invalid one.
    static UniqueFd createDirectories(const QString& base, const QStringList& names, int kind);
};

// The counter file of one device, open and locked (flock, exclusive) for a read-modify-write.
struct LockedFile {
    UniqueFd dir;      // the folder that holds the file
    UniqueFd file;     // the locked file; the lock goes with this descriptor
    QByteArray name;   // the file's name in `dir`
    bool writable = false;
};

// Opens the file `name` in the folder `dirFd` (creating it empty, mode 0666, when missing) and
// locks it. Waits for another process that holds the lock and makes sure that the locked file is
// still the one at the name (a writer replaces the file by renaming). A symbolic link or anything
// but a regular file at the name fails. `dirFd` is duplicated into `out->dir`.
bool openLocked(int dirFd, const QByteArray& name, LockedFile* out);

// Reads the whole file from its start; fails for a file larger than `limit` bytes.
bool readWholeFile(int fd, qint64 limit, QByteArray* out);

// Replaces the content of the locked file with `data`: a new file, mode 0666, is written beside it
// and renamed over it. Where the shared folder refuses the rename (the file belongs to another
// user), the content is rewritten in place through the locked descriptor instead.
bool replaceLockedFile(LockedFile& file, const QByteArray& data);

}  // namespace tesmer
