// The operation's private working folder in the caller's base folder, and the sweep of stale ones.
#include "TempFolders.h"

#include "ICAHandler.h"

#include <TAV/TAV.h>

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace tav {

const char* const kOwnerMarkName = ".ZQ_PICTAVO.owner";

namespace {

constexpr uint32_t kMaxPath = 1024;

ICMSTR_CLASS* g_wszTempFolderPath = nullptr;
// The working folders this process made and has not removed yet.
// Never destroyed: a scan still running when the library goes removes its folders through it.
QStringList& createdFolders()
{
    static auto* folders = new QStringList;
    return *folders;
}
// Whether the operation's working folder is one of them (a shared fallback folder is not).
bool g_operationFolderOwned = false;

QByteArray native(const QString& p) { return QFile::encodeName(p); }

// A process cut short (quick_exit: no destructors, no waiting for the scan's threads) leaves no
// working folder behind.
void removeCreatedFoldersAtQuickExit()
{
    for (const QString& folder : std::as_const(createdFolders()))
        ComDeleteFolder(&folder);
}

QString withSlash(const QString& p) { return p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/'); }

QString candidate(const QString& base, int i)
{
    return withSlash(base) + QStringLiteral("ZQ_PICTAVO") + QString::asprintf("%02d", i);
}

// Start time of a process in clock ticks since boot (0 when unknown), so that a reused process
// number is not taken for the process that made a folder.
unsigned long long processStartTime(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the line; fields[0] is field 3.
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

// Makes the missing folders of `path`, each private to the user.
bool makePrivatePath(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    QString sofar = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        sofar += part;
        if (::mkdir(native(sofar).constData(), 0700) != 0 && errno != EEXIST)
            return false;
        sofar += QLatin1Char('/');
    }
    return true;
}

// The base folder must be a folder of this user that nobody else can write.
StatusCode checkBase(const QString& base)
{
    struct stat st {};
    if (::stat(native(base).constData(), &st) != 0) {
        if (errno != ENOENT || !makePrivatePath(base) || ::stat(native(base).constData(), &st) != 0)
            return TAV_ERR_NOT_WRITABLE;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return TAV_ERR_NOT_WRITABLE;
    char writable = 0;
    if (ComFileAttribute(&base, &writable) != 0 || writable != 1)
        return TAV_ERR_NOT_WRITABLE;
    return 0;
}

void writeOwnerMark(const QString& folder)
{
    QSaveFile f(withSlash(folder) + QLatin1String(kOwnerMarkName));
    if (!f.open(QIODevice::WriteOnly))
        return;
    const pid_t pid = ::getpid();
    f.write(QByteArray::number(pid) + ' ' + QByteArray::number(processStartTime(pid)) + '\n');
    f.commit();
}

enum class Owner { Self, Gone, Other };

Owner folderOwner(const QString& folder)
{
    QFile f(withSlash(folder) + QLatin1String(kOwnerMarkName));
    if (!f.open(QIODevice::ReadOnly))
        return Owner::Other;  // unmarked: perhaps being made by another process right now
    const QList<QByteArray> words = f.readAll().trimmed().split(' ');
    bool ok = false;
    const long long pid = words.value(0).toLongLong(&ok);
    if (!ok || pid <= 0)
        return Owner::Other;
    const unsigned long long start = words.value(1).toULongLong();
    if (pid == ::getpid())
        return (start == 0 || processStartTime(static_cast<pid_t>(pid)) == start) ? Owner::Self : Owner::Gone;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return Owner::Gone;
    const unsigned long long now = processStartTime(static_cast<pid_t>(pid));
    if (start != 0 && now != 0 && now != start)
        return Owner::Gone;  // the number was reused by a later process
    return Owner::Other;
}

// Removes the working folders of the base that this process made or whose maker is gone.
StatusCode sweepBase(const QString& base)
{
    StatusCode first = 0;
    for (int i = 0; i < 100; ++i) {
        const QString folder = candidate(base, i);
        char exists = 0;
        if (ComFileExist(&folder, &exists) != 0 || !exists)
            continue;
        if (!createdFolders().contains(folder) && folderOwner(folder) == Owner::Other)
            continue;
        StatusCode c = ComDeleteFolder(&folder);
        if (c && first == 0)
            first = c;
        if (c == 0)
            createdFolders().removeAll(folder);
    }
    return first;
}

}  // namespace

void ForgetBaseFolder()
{
    if (g_wszTempFolderPath)
        DELETE_CMSTR_CLASS(&g_wszTempFolderPath);
}

StatusCode SetTempFolder(const ICMSTR_CLASS* baseObject)
{
    if (!baseObject || !baseObject->ComGetWString())
        return CM_ERR_INVALID_ARG;
    const QString base = *baseObject->ComGetWString();
    if (static_cast<uint32_t>(base.size()) + 20 >= kMaxPath)
        return TAV_ERR_PATH_TOO_LONG;
    if (base.isEmpty())
        return TAV_ERR_NOT_WRITABLE;
    if (StatusCode c = checkBase(base))
        return c;
    if (!g_wszTempFolderPath) {
        if (StatusCode c = NEW_CMSTR_CLASS_WSTR_LEN(&g_wszTempFolderPath, &base, kMaxPath))
            return c;
    }

    // The first free number; mkdir makes the pick atomic between processes.
    QString chosen;
    bool owned = false;
    for (int attempt = 0; attempt < 2 && chosen.isEmpty(); ++attempt) {
        for (int i = 0; i < 100; ++i) {
            const QString folder = candidate(base, i);
            if (::mkdir(native(folder).constData(), 0700) == 0) {
                chosen = folder;
                owned = true;
                break;
            }
            if (errno != EEXIST)
                return CM_ERR_SYSTEM_CALL;
        }
        if (chosen.isEmpty() && attempt == 0)
            sweepBase(base);  // all taken: free those of gone processes, then try once more
    }
    if (chosen.isEmpty())
        chosen = candidate(base, 99);  // every number is in use by a live process: share the last
    if (owned) {
        [[maybe_unused]] static const bool removedAtQuickExit =
            std::at_quick_exit(&removeCreatedFoldersAtQuickExit) == 0;
        createdFolders().append(chosen);
        writeOwnerMark(chosen);
    }
    g_operationFolderOwned = owned;

    ICMSTR_CLASS* folder = nullptr;
    StatusCode c = NEW_CMSTR_CLASS_WSTR_LEN(&folder, &chosen, kMaxPath);
    if (c == 0)
        c = SVMHandler().CallSetTempFolderPath(folder);
    if (c == 0)
        c = Handler().SetTempFolderPath(chosen);
    if (folder)
        DELETE_CMSTR_CLASS(&folder);
    return c;
}

StatusCode RemoveTempFolders()
{
    StatusCode first = 0;
    QString* op = Handler().GetTempFolderPath();
    QString operation = op ? *op : QString();
    if (operation.endsWith(QLatin1Char('/')))
        operation.chop(1);
    Handler().ClearTempFolderPath();
    if (!operation.isEmpty() && (g_operationFolderOwned || createdFolders().contains(operation))) {
        first = ComDeleteFolder(&operation);
        if (first == 0)
            createdFolders().removeAll(operation);
    }
    g_operationFolderOwned = false;
    if (g_wszTempFolderPath && g_wszTempFolderPath->ComGetWString()) {
        const StatusCode c = sweepBase(*g_wszTempFolderPath->ComGetWString());
        if (first == 0)
            first = c;
    }
    ForgetBaseFolder();
    return first;
}

}  // namespace tav
