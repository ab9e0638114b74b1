// The environment probes and the debug log.
#include <Brask/CMEnvironment.h>

#include <Brask/CMThread.h>

#include "Internal.h"

#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

using ostrel::platform::resolveFixedPath;

namespace {

// Follows symbolic links, so a link to a folder counts as one. Any failure of stat, a refused
// access included, reads as "no folder".
bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Debug log state: the path and the log mutex, both process-wide.
std::mutex g_logStateMutex;
// Guarded by g_logStateMutex. Empty until the first successful DebugLogInitialize, and
// DebugLogMessageOut takes empty to mean that no log is set up.
QString g_logPath;
void* g_logMutex = nullptr;

constexpr size_t kLogLineBuffer = 1024;  // a line holds at most 1023 bytes

}  // namespace

uint8_t ComTWAINExist(void)
{
    return isFolder(resolveFixedPath(QStringLiteral("/System/Library/Frameworks/TWAIN.framework"))) ? 1 : 0;
}

uint8_t ComPictavo1Exist(void)
{
    // Walks the property list down through AppInfo and Pictavo to AppPath. A missing key gives an
    // invalid QVariant, which fails the next type check, so absent and wrongly typed entries both
    // end in 0.
    QVariant root;
    if (!ostrel::platform::readPlistFile(
            resolveFixedPath(QStringLiteral("/Library/Application Support/Ostrel/ZQ Pictavo/CZQUtilitySetting.plist")), &root))
        return 0;
    if (root.typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariant appInfo = root.toMap().value(QStringLiteral("AppInfo"));
    if (appInfo.typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariant product = appInfo.toMap().value(QStringLiteral("Pictavo"));
    if (product.typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariant appPath = product.toMap().value(QStringLiteral("AppPath"));
    if (appPath.typeId() != QMetaType::QString)
        return 0;
    const QString path = appPath.toString();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Only the folder of AppPath is used; the bundle name is appended below. "/Apps/X/Y.app" gives
    // "/Apps/X", and "/Y.app" gives "/", which then gets no second slash.
    const QString folder = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : path.left(slash));
    QString app = folder;
    if (!app.endsWith(QLatin1Char('/')))
        app += QLatin1Char('/');
    app += QStringLiteral("Ostrel ZQ Pictavo.app");
    return isFolder(resolveFixedPath(app)) ? 1 : 0;
}

StatusCode ComGetTorvexLibraryPath(uint32_t, QString* out)
{
    // The path is only handed out: nothing here checks that the framework is installed.
    if (out == nullptr)
        return CM_ERR_INVALID_ARG;
    *out = resolveFixedPath(QStringLiteral("/Library/Printers/Ostrel/ZQScanner/Frameworks/CZQSDC.framework"));
    return CM_OK;
}

StatusCode ComGetTempPath(uint32_t, QString* out)
{
    if (out == nullptr)
        return CM_ERR_INVALID_ARG;
    *out = resolveFixedPath(QStringLiteral("~/Library/Preferences/Ostrel/Lumidex/"));
    return CM_OK;
}

uint8_t ComWinOrNot(void)
{
    return 0;
}

uint8_t ComMacOrNot(void)
{
    return 1;
}

uint32_t ComGetBytesPerLineForBW(uint32_t width)
{
    // Rounds up to whole bytes: 8 pixels take 1 byte, 9 take 2. The sum is made in 64 bits because
    // adding 7 to a width near the 32-bit limit would wrap round to a tiny number.
    return static_cast<uint32_t>((static_cast<uint64_t>(width) + 7) / 8);
}

uint32_t ComGetBytesPerLineForGray8(uint32_t width)
{
    return width;
}

uint32_t ComGetBytesPerLineForGray16(uint32_t width)
{
    return 2 * width;
}

uint32_t ComGetBytesPerLineForColor24(uint32_t width)
{
    return 3 * width;
}

uint32_t ComGetBytesPerLineForColor48(uint32_t width)
{
    // Three channels of two bytes each and no padding at the end of the row: 100 pixels take 600
    // bytes. The product fits 32 bits up to a width of 715827882.
    return 6 * width;
}

// Returns 0 for a refused name and leaves the current log settings untouched; otherwise 1. A null
// name selects the default file, and `append` then has no effect.
int32_t DebugLogInitialize(const QString* name, int32_t append)
{
    QString fileName = QStringLiteral("Pictavo.txt");
    if (name != nullptr) {
        // The log stays in the shared folder: a name is one plain file name.
        if (name->isEmpty() || name->contains(QLatin1Char('/')) || *name == QLatin1String(".") ||
            *name == QLatin1String("..") || name->contains(QChar(0)))
            return 0;
        fileName = *name;
    }
    const QString path = resolveFixedPath(QStringLiteral("/Users/Shared/") + fileName);
    std::lock_guard<std::mutex> guard(g_logStateMutex);
    g_logPath = path;
    if (name != nullptr && append == 0) {
        const QByteArray p = QFile::encodeName(path);
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link is removed and its target stays. A
        // folder of that name is left alone.
        if (::lstat(p.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(p.constData());
    }
    // A repeated call changes the path but keeps the mutex that is already there.
    if (g_logMutex == nullptr)
        ComPthreadMutexInit(&g_logMutex);
    return 1;
}

int32_t DebugLogTerminate(void)
{
    std::lock_guard<std::mutex> guard(g_logStateMutex);
    if (g_logMutex)
        ComPthreadMutexDestroy(&g_logMutex);
    return 1;
}

int32_t DebugLogMessageOut(const QString* fmt, ...)
{
    if (fmt == nullptr)
        return 0;
    va_list ap;
    va_start(ap, fmt);
    QString text;
    // The text is formatted before the log is looked up, so a format that fails returns 0 even
    // when no log is set up.
    const bool ok = brask::FormatW(*fmt, ap, &text);
    va_end(ap);
    if (!ok)
        return 0;

    QString path;
    void* logMutex = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_logStateMutex);
        path = g_logPath;
        logMutex = g_logMutex;
    }
    if (path.isEmpty() || logMutex == nullptr)
        return 1;  // no log set up: nothing is written

    QByteArray line = text.toUtf8() + '\n';
    if (static_cast<size_t>(line.size()) > kLogLineBuffer - 1)
        line.truncate(kLogLineBuffer - 1);

    ComPthreadMutexLock(&logMutex);
    // Never follow a symbolic link planted at the log path, and never write into anything
    // but a plain file.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st {};
        // Checks the opened descriptor, not the path, so the file tested is the very one written
        // to. O_NONBLOCK in the open keeps a FIFO at that path from stalling the caller before
        // this test.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const char* p = line.constData();
            size_t left = static_cast<size_t>(line.size());
            while (left > 0) {
                // write may take only part of the line: if 60 of 100 bytes go out, the next round
                // starts at byte 60 with 40 left.
                const ssize_t w = ::write(fd, p, left);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                p += w;
                left -= static_cast<size_t>(w);
            }
        }
        ::close(fd);
    }
    ComPthreadMutexUnlock(&logMutex);
    // Also 1 when the file could not be opened or written; 0 stands only for a null or failed
    // format.
    return 1;
}

int32_t DebugLogStringOut(const QString* fmt, ...)
{
    if (fmt == nullptr)
        return 0;
    va_list ap;
    va_start(ap, fmt);
    QString text;
    const bool ok = brask::FormatW(*fmt, ap, &text);
    va_end(ap);
    if (!ok)
        return 0;
    // The finished text goes in as an argument, never as the format, so a percent sign in it is
    // not interpreted a second time.
    syslog(LOG_NOTICE, "%s", text.toUtf8().constData());
    return 1;
}
