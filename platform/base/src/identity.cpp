// The bundle identifier kept in the environment, and the registry of running programs under /proc.
#include "ostrel/platform/identity.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

// The identifier lives in the environment as "<pid>:<identifier>", so that every shared
// library of the process (each with its own copy of this code) reads the same value, and a
// child process, whose pid differs, does not take over its parent's identity.
constexpr const char* kIdentityVariable = "OSTREL_BUNDLE_IDENTITY";

// Guards g_registry, both when it is first created and when it is replaced.
std::mutex g_registryMutex;
std::shared_ptr<RunningApplications> g_registry;

QByteArray readProcFile(int64_t pid, const char* name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Fields of /proc/<pid>/stat after the command name (which may hold spaces and ')').
QList<QByteArray> statFieldsAfterName(int64_t pid)
{
    // Taking the last ')' keeps a name such as "a) b" whole: "12 (a) b) S 1" gives the fields "S"
    // and "1".
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 1).simplified().split(' ');
}

QString registrationPath(int64_t pid)
{
    return runningApplicationsFolder() + QLatin1Char('/') + QString::number(pid) + QStringLiteral(".app");
}

// Creates the folder for this user alone, trying mkpath when the plain mkdir fails, for instance
// for a missing parent. What is found there afterwards decides the result, whichever way it came
// to exist.
bool ensurePrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        if (!QDir().mkpath(folder))
            return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder is refused, as is a folder of
    // another user.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return true;
}

}  // namespace

RunningApplications::~RunningApplications() = default;

// The base class knows of no programs; RegisteredApplications gives the answer from the
// registration files.
std::vector<int64_t> RunningApplications::processesWithIdentifier(const QString&) const
{
    return {};
}

QString runningApplicationsFolder()
{
    const QString explicitFolder = qEnvironmentVariable("OSTREL_RUNTIME_DIR");
    if (!explicitFolder.isEmpty())
        return explicitFolder;
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo::exists(xdg))
        return xdg + QStringLiteral("/ostrel-apps");
    return QStringLiteral("/tmp/ostrel-%1").arg(::getuid());
}

// Sets the identity in the environment first, then registers it in the folder for other processes.
// The registration is best effort: when it fails, bundleIdentifier still answers within this
// process.
void setBundleIdentifier(const QString& identifier)
{
    const QByteArray value = QByteArray::number(static_cast<qint64>(::getpid())) + ':' + identifier.toUtf8();
    ::setenv(kIdentityVariable, value.constData(), 1);

    const QString folder = runningApplicationsFolder();
    if (!ensurePrivateFolder(folder))
        return;
    // Drop registrations of processes that are gone, then write ours.
    const QStringList entries = QDir(folder).entryList({QStringLiteral("*.app")}, QDir::Files);
    for (const QString& entry : entries) {
        bool ok = false;
        // Cutting the four characters of ".app" leaves the process id, so "1234.app" gives 1234. A
        // name that is no number is left alone.
        const int64_t pid = entry.chopped(4).toLongLong(&ok);
        if (ok && pid != ::getpid() && !isLiveProcessOfThisUser(pid))
            QFile::remove(folder + QLatin1Char('/') + entry);
    }
    // The start time on the second line lets a reader tell this process from a later one that was
    // given the same id.
    const QByteArray content = identifier.toUtf8() + '\n' + QByteArray::number(processStartTime(::getpid())) + '\n';
    const QString path = registrationPath(::getpid());
    const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp"));
    // The name ends in ".app.tmp", which the "*.app" filter does not match, so a half-written
    // registration is never listed. O_NOFOLLOW refuses to write through a symbolic link.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool written = ::write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
    ::close(fd);
    if (!written || ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0)
        ::unlink(tmp.constData());
}

QString bundleIdentifier()
{
    const char* value = std::getenv(kIdentityVariable);
    if (!value)
        return {};
    const QByteArray v(value);
    const qsizetype colon = v.indexOf(':');
    // A child inherits the variable but has another pid: "100:org.example.a" read in process 101
    // gives an empty identifier. A missing colon or an empty pid is refused too.
    if (colon <= 0 || v.left(colon).toLongLong() != ::getpid())
        return {};
    return QString::fromUtf8(v.mid(colon + 1));
}

bool isLiveProcessOfThisUser(int64_t pid)
{
    if (pid <= 0)
        return false;
    const QList<QByteArray> fields = statFieldsAfterName(pid);
    // Z is a zombie and X or x a dead process; both may still have a stat file though the program
    // has ended.
    if (fields.isEmpty() || fields[0] == "Z" || fields[0] == "X" || fields[0] == "x")
        return false;
    // Real user id from the status file.
    const QList<QByteArray> lines = readProcFile(pid, "status").split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            // The line lists the real, effective, saved and file system ids in this order; the
            // first one counts.
            return !ids.isEmpty() && ids[0].toULongLong() == ::getuid();
        }
    }
    return false;
}

uint64_t processStartTime(int64_t pid)
{
    // Field 22 of the stat file; 20 places after the state field.
    const QList<QByteArray> fields = statFieldsAfterName(pid);
    // The first entry is field 3, the state, so field 22 has index 19 and at least 20 entries are
    // needed. An unreadable or short file gives 0.
    if (fields.size() < 20)
        return 0;
    return fields[19].toULongLong();
}

// A registration counts only while its process is alive, belongs to this user and has the start
// time noted in the file; otherwise the answer is empty.
QString RegisteredApplications::bundleIdentifierOf(int64_t pid) const
{
    if (!isLiveProcessOfThisUser(pid))
        return {};
    const QString path = registrationPath(pid);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = f.read(4096).split('\n');
    if (lines.size() < 2 || lines[0].isEmpty())
        return {};
    // If process 1234 registered with start time 5000 and ended, a new process 1234 started at
    // 9000 does not inherit the old identifier.
    if (lines[1].toULongLong() != processStartTime(pid))
        return {};
    return QString::fromUtf8(lines[0]);
}

std::vector<int64_t> RegisteredApplications::processesWithIdentifier(const QString& identifier) const
{
    std::vector<int64_t> pids;
    // bundleIdentifierOf answers a stale registration with an empty string, which an empty
    // identifier would match.
    if (identifier.isEmpty())
        return pids;
    const QStringList entries =
        QDir(runningApplicationsFolder()).entryList({QStringLiteral("*.app")}, QDir::Files);
    for (const QString& entry : entries) {
        bool ok = false;
        const int64_t pid = entry.chopped(4).toLongLong(&ok);
        if (ok && bundleIdentifierOf(pid) == identifier)
            pids.push_back(pid);
    }
    // The folder lists by name, where "1000.app" comes before "999.app"; this puts the ids in
    // numeric order.
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::shared_ptr<RunningApplications> runningApplications()
{
    std::lock_guard<std::mutex> guard(g_registryMutex);
    // The default registry is made on first use, and again after setRunningApplications was given
    // null.
    if (!g_registry)
        g_registry = std::make_shared<RegisteredApplications>();
    return g_registry;
}

void setRunningApplications(std::shared_ptr<RunningApplications> registry)
{
    std::lock_guard<std::mutex> guard(g_registryMutex);
    g_registry = std::move(registry);
}

}  // namespace ostrel::platform
