// Resolving the mail, OCR and photo applications of the after-scan targets.
#include "desktop/ApplicationResolvers.h"

#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "desktop/DesktopServices.h"

#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QFileInfo>
#include <QVariantMap>

namespace {

const char kOCRApplication[] = "/Applications/読取革命Lite/読取革命Lite.app";
const char kOCRApplicationName[] = "読取革命Lite.app";
const char kPhotoApplication[] = "/Applications/Ostrel Utilities/Fernhollow/Fernhollow.app";

// Lets callers pass null for a value they do not need.
void set(QString* out, const QString& value)
{
    if (out)
        *out = value;
}

// The fallback view when the instance has none stored; a mode outside 1 to 4 means the folder
// view.
QString photoApplicationView(int mode)
{
    switch (mode) {
    case 1: return QStringLiteral("PV_CalenderView");
    case 2: return QStringLiteral("PV_Benchloom");
    case 3: return QStringLiteral("PV_Scan");
    case 4: return QStringLiteral("PV_OCR");
    default: return QStringLiteral("PV_FolderView");
    }
}

}  // namespace

QString ApplicationDisplayName(const QString& path)
{
    const QFileInfo info(path);
    if (IsPackage(path)) {
        QVariant plist;
        if (ostrel::platform::readPlistFile(path + QStringLiteral("/Contents/Info.plist"), &plist)) {
            const QVariantMap bundle = plist.toMap();
            // The display name is preferred, and an empty value counts as missing, so the loop
            // moves on to CFBundleName.
            for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
                const QString name = bundle.value(QLatin1String(key)).toString();
                if (!name.isEmpty())
                    return name;
            }
        }
        // Only the last suffix is cut: "My.Scan.app" is shown as "My.Scan".
        return info.completeBaseName();
    }
    // An entry that cannot be read falls through to the plain file name, so the caller still gets
    // something to show.
    if (info.suffix() == QLatin1String("desktop"))
        if (auto app = XdgDesktopServices::readDesktopEntry(path))
            return app->name;
    return info.fileName();
}

// Both values come from a single lookup, so name and path describe the same application, or both
// are empty.
void GetMAPIMailer(QString* name, QString* path)
{
    const auto handler = desktopServices().defaultApplication(QStringLiteral("x-scheme-handler/mailto"));
    set(name, handler ? handler->name : QStringLiteral(""));
    set(path, handler ? handler->path : QStringLiteral(""));
}

// The fixed install place is tried first, and the search by name runs only when no bundle is
// there. In the first case the path is a bundle folder, in the second a desktop entry file;
// ApplicationCommands accepts both.
void GetOCRApplication(QString* name, QString* path)
{
    const QString fixed = ostrel::platform::resolveFixedPath(QString::fromUtf8(kOCRApplication));
    if (IsPackage(fixed)) {
        set(name, ApplicationDisplayName(fixed));
        set(path, fixed);
        return;
    }
    // The name is passed with its ".app" ending, which findApplication does not treat as part of
    // the name.
    const auto found = desktopServices().findApplication(QString::fromUtf8(kOCRApplicationName));
    set(name, found ? found->name : QStringLiteral(""));
    set(path, found ? found->path : QStringLiteral(""));
}

// Unlike the OCR lookup this one has no search by name: the application counts as present only as
// a bundle at its fixed place.
void GetNewApplication(QString* name, QString* path, QString* option, int rbnid, int mode)
{
    const QString app = ostrel::platform::resolveFixedPath(QString::fromUtf8(kPhotoApplication));
    if (!IsPackage(app)) {
        set(name, QStringLiteral(""));
        set(path, QStringLiteral(""));
        return;
    }
    set(name, ApplicationDisplayName(app));
    set(path, app);
    // A stored view wins over the mode. With none stored, mode 3 gives -f="PV_Scan"; the double
    // quotes are part of the option text.
    QString view = ReadStringData(rbnid, static_cast<int>(UIID::PhotoAppView));
    if (view.isEmpty())
        view = photoApplicationView(mode);
    set(option, FormatString(QStringLiteral("-f=\"%@\""), {view}));
}
