// Desktop applications through xdg-mime and the XDG desktop entries; documents and URLs through
// xdg-open, reveals through the file manager's D-Bus interface, mail through xdg-email.
#include "desktop/DesktopServices.h"

#include "desktop/ApplicationCommand.h"
#include "windowing/WindowFunctions.h"

#include <ostrel/platform/fixedpath.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace {

// Looks up installed applications and hands files, URLs and new mails to desktop programs. Callers
// share one services object from desktopServices(), which is created on first use unless another
// was installed before. Lookups by MIME type and by name both search the folders of
// applicationFolders() and end in readDesktopEntry(), which turns a desktop file into a
// DesktopApplication. Opening, mailing and launching start detached processes, so true means that
// the process started, not that the document was shown. A reveal asks over D-Bus first and falls
// back to openURL().
constexpr int kQueryTimeoutMs = 5000;
// An entry of exactly 262144 bytes is still read; a larger one is refused before it is opened.
constexpr qint64 kMaxDesktopEntrySize = 256 * 1024;
// The file manager answers a reveal at once; a quit may follow right after it.
constexpr int kRevealTimeoutMs = 3000;

QMutex g_mutex;
std::shared_ptr<DesktopServices> g_services;

// "Evernote.app" gives "Evernote", in any letter case of the ending; ".app" alone gives an empty
// name, which findApplication() rejects.
QString applicationName(const QString& name)
{
    QString n = name;
    if (n.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
        n.chop(4);
    return n;
}

// A desktop file id ("org.example.App.desktop", or "kde-app.desktop" for "kde/app.desktop").
QString findDesktopFile(const QString& id)
{
    // An id with a slash could lead out of the application folders. The empty id, left when
    // xdg-mime names no default, also ends here.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop")))
        return QString();
    // The first hit wins, so an entry in the user's data folder hides one with the same id in the
    // system folders.
    for (const QString& folder : XdgDesktopServices::applicationFolders()) {
        const QString direct = folder + QLatin1Char('/') + id;
        if (QFileInfo(direct).isFile())
            return direct;
        // Only the first dash becomes a folder: "a-b-c.desktop" is tried as "a/b-c.desktop". An id
        // that starts with a dash has no folder part and is skipped.
        const qsizetype dash = id.indexOf(QLatin1Char('-'));
        if (dash > 0) {
            const QString nested = folder + QLatin1Char('/') + id.left(dash) + QLatin1Char('/') + id.mid(dash + 1);
            if (QFileInfo(nested).isFile())
                return nested;
        }
    }
    return QString();
}

}  // namespace

QIcon DesktopApplication::icon() const
{
    if (iconName.isEmpty())
        return QIcon();
    if (QDir::isAbsolutePath(iconName))
        return QIcon(iconName);
    return QIcon::fromTheme(iconName);
}

DesktopServices::~DesktopServices() = default;

DesktopServices& desktopServices()
{
    // The lock keeps two threads from both creating the object on first use; it is released on
    // return and does not guard calls made through the reference.
    QMutexLocker lock(&g_mutex);
    if (!g_services)
        g_services = std::make_shared<XdgDesktopServices>();
    return *g_services;
}

void setDesktopServices(std::shared_ptr<DesktopServices> services)
{
    // References handed out earlier stay valid only while someone still owns the previous object,
    // so install services before others use them.
    QMutexLocker lock(&g_mutex);
    g_services = std::move(services);
}

QStringList XdgDesktopServices::applicationFolders()
{
    QStringList folders;
    // The user's folder must stay first, because both lookups take the earliest match.
    folders << ostrel::platform::dataHome() + QStringLiteral("/applications");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

std::optional<DesktopApplication> XdgDesktopServices::readDesktopEntry(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > kMaxDesktopEntrySize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString language = QLocale().name();   // "de_DE"
    const QString shortLanguage = language.section(QLatin1Char('_'), 0, 0);
    QString name, localName, shortName, icon, type, exec;
    // Keys count only inside the "[Desktop Entry]" group; otherwise the Name or Exec of an action
    // group further down would overwrite the application's own.
    bool inEntry = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines whose key is empty.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name"))
            name = value;
        else if (key == QStringLiteral("Name[%1]").arg(language))
            localName = value;
        else if (key == QStringLiteral("Name[%1]").arg(shortLanguage))
            shortName = value;
        else if (key == QLatin1String("Icon"))
            icon = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Exec"))
            exec = value;
    }
    // The plain Name is required even when a translated one exists; links and folders, which have
    // another Type, are no applications.
    if (type != QLatin1String("Application") || name.isEmpty())
        return std::nullopt;
    DesktopApplication app;
    // The closest translation wins: for "de_DE", Name[de_DE] comes before Name[de], and that
    // before Name.
    app.name = !localName.isEmpty() ? localName : (!shortName.isEmpty() ? shortName : name);
    app.path = QFileInfo(path).absoluteFilePath();
    app.iconName = icon;
    app.exec = exec;
    return app;
}

std::optional<DesktopApplication> XdgDesktopServices::defaultApplication(const QString& mimeType)
{
    // The type is handed over as one argument, never through a shell.
    static const QRegularExpression kMimeType(QStringLiteral("^[A-Za-z0-9.+-]+/[A-Za-z0-9.+_-]+$"));
    if (!kMimeType.match(mimeType).hasMatch())
        return std::nullopt;
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // This also fails when xdg-mime could not be started. After a timeout the process is killed
    // and waited for again, so that it has normally ended before the QProcess is destroyed.
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(kQueryTimeoutMs);
        return std::nullopt;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return std::nullopt;
    // Only the first output line counts; value(0) and trimmed() leave an empty id when there is no
    // output.
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).split(QLatin1Char('\n')).value(0).trimmed();
    const QString file = findDesktopFile(id);
    return file.isEmpty() ? std::nullopt : readDesktopEntry(file);
}

std::optional<DesktopApplication> XdgDesktopServices::findApplication(const QString& name)
{
    const QString wanted = applicationName(name);
    if (wanted.isEmpty())
        return std::nullopt;
    const QStringList folders = applicationFolders();
    // A desktop file of that name first, then an entry that shows that name.
    for (const QString& folder : folders) {
        const QString file = folder + QLatin1Char('/') + wanted + QStringLiteral(".desktop");
        if (!wanted.contains(QLatin1Char('/')))
            if (auto app = readDesktopEntry(file))
                return app;
    }
    // This slower pass reads the entries directly in each folder, not those in subfolders, in name
    // order. It compares the displayed name, which may be translated, without regard to case.
    for (const QString& folder : folders) {
        for (const QString& entry : QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            auto app = readDesktopEntry(folder + QLatin1Char('/') + entry);
            if (app && app->name.compare(wanted, Qt::CaseInsensitive) == 0)
                return app;
        }
    }
    return std::nullopt;
}

bool XdgDesktopServices::openURL(const QUrl& url)
{
    // Only a whole URL with a scheme is handed over, as one argument and never through a shell,
    // so that no text can pass for an option of xdg-open.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromUtf8(url.toEncoded())});
}

bool XdgDesktopServices::canShowWindows() const
{
    return HasDisplay();
}

bool XdgDesktopServices::revealFiles(const QStringList& paths)
{
    // Relative paths are dropped here, and the call fails only when no absolute path is left.
    QStringList uris;
    for (const QString& path : paths)
        if (QDir::isAbsolutePath(path))
            uris << QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    if (uris.isEmpty())
        return false;
    const QString folder = QFileInfo(paths.value(0)).absolutePath();
    // Without a display there is nothing to show the folder in: say where the files are instead.
    if (!canShowWindows()) {
        std::fprintf(stderr, "Saved in %s\n", qUtf8Printable(QDir::toNativeSeparators(folder)));
        std::fflush(stderr);
        return true;
    }
    // The call blocks until the file manager replies or the timeout passes, so the request has
    // been taken before the caller goes on, perhaps to quit.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes the list of URIs and then a startup id; both must be passed to match its
        // signature.
        call << uris << QString();
        // A timeout or a missing service yields an error message instead of a reply, and control
        // goes on to the fallback below.
        if (bus.call(call, QDBus::Block, kRevealTimeoutMs).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // Without a file manager on the bus: the folder of the first file.
    return openURL(QUrl::fromLocalFile(folder));
}

bool XdgDesktopServices::composeMail(const QStringList& attachments)
{
    // Each file gets its own "--attach" option; one relative path refuses the whole mail before
    // anything is started.
    QStringList args{QStringLiteral("--utf8")};
    for (const QString& file : attachments) {
        // Absolute paths only, so that no name can pass for an option.
        if (!QDir::isAbsolutePath(file))
            return false;
        args << QStringLiteral("--attach") << file;
    }
    return QProcess::startDetached(QStringLiteral("xdg-email"), args);
}

bool XdgDesktopServices::launchApplication(const QString& application, const QStringList& documents,
                                           const QStringList& options)
{
    const std::vector<ProcessCommand> commands = ApplicationCommands(application, documents, options);
    if (commands.empty())
        return false;
    bool started = true;
    // startDetached() stands before "&& started" so that a failed command does not keep the later
    // ones from starting; the result is true only when all of them started.
    for (const ProcessCommand& command : commands)
        started = QProcess::startDetached(command.program, command.arguments) && started;
    return started;
}
