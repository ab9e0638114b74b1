// A folder the running user cannot write to, for the tests of the folder checks: its mode for a
// user, a read-only file system mounted on it for root (whom modes do not stop), in a mount
// namespace of the calling thread, so that nothing outside the test sees the mount.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace apptest {

class ReadOnlyFolder {
public:
    // Makes `folder` (and the folders above it) and takes the right to write in it away.
    explicit ReadOnlyFolder(const QString& folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        if (::geteuid() != 0) {
            m_made = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        m_mounted = m_made = ::mount("none", QFile::encodeName(folder).constData(), "tmpfs", MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount(QFile::encodeName(m_folder).constData());
        else if (m_made)
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when neither can be had here (root without the right to mount).
    bool made() const { return m_made; }
    const QString& path() const { return m_folder; }

private:
    QString m_folder;
    bool m_made = false;
    bool m_mounted = false;
};

}  // namespace apptest
