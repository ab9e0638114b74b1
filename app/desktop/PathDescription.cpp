// Display names and icons of the after-scan targets and folders.
#include "desktop/PathDescription.h"

#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "desktop/ApplicationResolvers.h"
#include "desktop/DesktopServices.h"

#include <ostrel/platform/fixedpath.h>

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>

namespace {

void setIcon(QIcon* icon, const QIcon& value)
{
    if (icon)
        *icon = value;
}

QIcon fileIcon(const QString& path)
{
    return QFileIconProvider().icon(QFileInfo(path));
}

QIcon folderIcon()
{
    return QFileIconProvider().icon(QFileIconProvider::Folder);
}

// A default application by type: its name and icon ("" and no icon when there is none).
void describeDefault(const QString& mimeType, QString& name, QIcon* icon)
{
    const auto app = desktopServices().defaultApplication(mimeType);
    name = app ? app->name : QStringLiteral("");
    setIcon(icon, app ? app->icon() : QIcon());
}

// An application found by a resolver: its name, and its icon when it has a path.
void describeResolved(const QString& appName, const QString& appPath, QString& name, QIcon* icon)
{
    name = appName;
    if (!appPath.isEmpty()) {
        const auto entry = XdgDesktopServices::readDesktopEntry(appPath);
        setIcon(icon, entry ? entry->icon() : fileIcon(appPath));
    }
}

}  // namespace

void GetPathDescription(const QString& keyOrPath, QString& name, QIcon* icon, int rbnid)
{
    if (keyOrPath.isNull())
        return;
    const QString& key = keyOrPath;
    if (key == QLatin1String("@None")) {
        name = ReadStringData(rbnid, AppString::None);
        setIcon(icon, QIcon());
    } else if (key == QLatin1String("@Filer")) {
        // The folder is revealed whether or not the desktop names an application for folders (the
        // file manager's bus interface, else xdg-open): the entry is always there to be chosen.
        describeDefault(QStringLiteral("inode/directory"), name, icon);
        if (name.isEmpty()) {
            name = ReadStringData(rbnid, AppString::FileManager);
            setIcon(icon, folderIcon());
        }
    } else if (key == QLatin1String("@Manual") || key == QLatin1String("@ManualSend")) {
        name = ReadStringData(rbnid, AppString::ChooseLater);
        setIcon(icon, folderIcon());
    } else if (key == QLatin1String("@Mailer") || key == QLatin1String("@OCR") || key == QLatin1String("@NewApp") ||
               key == QLatin1String("@NewAppOCR")) {
        QString appName, appPath;
        if (key == QLatin1String("@Mailer"))
            GetMAPIMailer(&appName, &appPath);
        else if (key == QLatin1String("@OCR"))
            GetOCRApplication(&appName, &appPath);
        else
            GetNewApplication(&appName, &appPath, nullptr, rbnid, key == QLatin1String("@NewApp") ? 0 : 4);
        describeResolved(appName, appPath, name, icon);
    } else if (key == QLatin1String("@PVOCR")) {
        name = ReadStringData(rbnid, AppString::TextFileOCR);
        const auto editor = desktopServices().defaultApplication(QStringLiteral("text/plain"));
        setIcon(icon, editor ? editor->icon() : QIcon());
    } else if (key == QLatin1String("@Viewer")) {
        describeDefault(QStringLiteral("image/jpeg"), name, icon);
    } else if (key == QLatin1String("@Evernote")) {
        const auto app = desktopServices().findApplication(QStringLiteral("Evernote.app"));
        name = app ? app->name : QStringLiteral("");
        setIcon(icon, app ? app->icon() : QIcon());
    } else if (key == QLatin1String("@DropBox")) {
        const QString folder = ostrel::platform::resolveFixedPath(QStringLiteral("~/DropBox"));
        const bool exists = IsDirectory(folder);
        name = exists ? QFileInfo(folder).fileName() : QStringLiteral("");
        setIcon(icon, exists ? fileIcon(folder) : QIcon());
    } else if (IsFolderKey(key)) {
        // A key folder that is not there yet is made when a scan saves into it.
        const QString folder = ExpandDirectory(key);
        name = QDir::toNativeSeparators(QFileInfo(folder).fileName());
        setIcon(icon, IsDirectory(folder) ? fileIcon(folder) : folderIcon());
    } else if (key.startsWith(QLatin1Char('@'))) {
        // Keys without a description of their own ("@SugerSync", ...) leave both as they were.
    } else if (IsDirectory(key)) {
        name = QFileInfo(key).fileName();
        setIcon(icon, fileIcon(key));
    } else if (IsExec(key)) {
        name = ApplicationDisplayName(key);
        setIcon(icon, fileIcon(key));
    } else {
        name = key;
        setIcon(icon, QIcon());
    }
}
