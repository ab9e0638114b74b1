// Hand-off of a counter file's text to the survey program's plug-in.

#include "QltStore.h"

#include <Tesmer/QuorrinPlugin.h>

#include <ostrel/platform/fixedpath.h>

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesmer {

namespace {

const QStringList kLogFolders = {QStringLiteral("Ostrel"), QStringLiteral("Ostrel Inkjet Kelmoor"),
                                 QStringLiteral("Logs")};

bool ownedByRootOrUs(const struct stat& st)
{
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// Nobody but its owner may change what the path leads to: a folder writable by others is
// acceptable only with the sticky bit (like /tmp), where nobody may rename another's entries.
bool safeFromOthers(const struct stat& st)
{
    if (!ownedByRootOrUs(st))
        return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

// Checks every folder of the absolute path `real` (which holds no symbolic links) from the root
// down to the folder that holds the file.
bool foldersSafe(const QByteArray& real)
{
    qsizetype slash = 0;
    while (slash >= 0) {
        const QByteArray folder = slash == 0 ? QByteArray("/") : real.left(slash);
        struct stat st {};
        if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !safeFromOthers(st))
            return false;
        slash = real.indexOf('/', slash + 1);
    }
    return true;
}

class LoadedPlugin {
public:
    LoadedPlugin() = default;
    ~LoadedPlugin()
    {
        if (m_library)
            ::dlclose(m_library);
    }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // Loads the plug-in's library when it is there and can be trusted.
    bool load()
    {
        const QString bundle =
            ostrel::platform::resolveFixedPath(QString::fromUtf8(QUORRIN_BUNDLE_PATH));
        const QByteArray path =
            QFile::encodeName(bundle + u'/' + QString::fromUtf8(QUORRIN_LIBRARY_IN_BUNDLE));
        char resolved[PATH_MAX];
        if (!::realpath(path.constData(), resolved))
            return false;
        const QByteArray real(resolved);
        if (!foldersSafe(real))
            return false;
        // The checked file is loaded through its descriptor, so it cannot be swapped in between.
        UniqueFd fd(::open(resolved, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid())
            return false;
        struct stat opened {};
        struct stat atPath {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || !safeFromOthers(opened)
            || ::lstat(resolved, &atPath) != 0 || atPath.st_dev != opened.st_dev
            || atPath.st_ino != opened.st_ino)
            return false;
        const QByteArray byDescriptor = "/proc/self/fd/" + QByteArray::number(fd.get());
        m_library = ::dlopen(byDescriptor.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_library)
            return false;
        m_write = reinterpret_cast<QuorrinWriteAppInfoFunc>(
            ::dlsym(m_library, QUORRIN_WRITE_APP_INFO_SYMBOL));
        return m_write != nullptr;
    }

    QuorrinWriteAppInfoFunc write() const { return m_write; }

private:
    void* m_library = nullptr;
    QuorrinWriteAppInfoFunc m_write = nullptr;
};

}  // namespace

bool handOffToSurvey(const QByteArray& text, const QString& deviceId)
{
    UniqueFd logs = QLTFileMgrBase::createDirectories(
        ostrel::platform::resolveFixedPath(QStringLiteral("/Library/Caches")), kLogFolders,
        QLTFileMgrBase::kSharedFolder);
    if (!logs.valid())
        return false;
    LoadedPlugin plugin;
    if (!plugin.load())
        return false;
    const QByteArray name = (QStringLiteral("Pictavo") + deviceId).toUtf8();
    return plugin.write()(text.constData(), size_t(text.size()), name.constData(), 0) != 0;
}

}  // namespace tesmer
