// The help book and the web manual of the help buttons.
#include "desktop/ManualLauncher.h"

#include "base/AppBundle.h"
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "bindings/UIControllInterface.h"
#include "desktop/ApplicationCommand.h"
#include "desktop/DesktopServices.h"
#include "desktop/Manual.h"

#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>

namespace {

// The help buttons and their pages; any other help id shows the first page.
struct HelpPage {
    int helpID;
    const char* bookKey;
    const char* webPage;
};
constexpr HelpPage kHelpPages[] = {
    {3633, "PV_PAGE3", "PV%2FPv-PAGE3.html"}, {3693, "PV_PAGE3", "PV%2FPv-PAGE3.html"},
    {3634, "PV_PAGE2", "PV%2Fstorages.html"}, {3637, "PV_PAGE4", "PV%2FPv-PAGE4.html"},
    {3694, "PV_PAGE4", "PV%2FPv-PAGE4.html"}, {9321, "PV_PAGE1", "PV%2FNTSS_PAGE1.html"},
    {9614, "PV_PAGE1", "PV%2FSOURCE.html"},
};
constexpr HelpPage kOtherHelp = {0, "PV_PAGE1", "PV%2FTop.html"};

// The scanner of the family that the web manual knows as a sheet-fed scanner.
const char kSheetFedDevice[] = "Vexmar 7310Q Mark II";

QString currentDevice(int rbnid)
{
    return ReadStringData(rbnid, m_UIControll.GetValue(rbnid, UIID::CurrentDevice));
}

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace

ManualPage ManualPageOfHelp(int helpID)
{
    const HelpPage* page = &kOtherHelp;
    for (const HelpPage& p : kHelpPages)
        if (p.helpID == helpID)
            page = &p;
    return {QLatin1String(page->bookKey), QLatin1String(page->webPage)};
}

QString WebManualHost()
{
    QVariant defaults;
    if (!ostrel::platform::readPlistFile(
            ostrel::platform::resolveFixedPath(QStringLiteral("~/Library/Preferences/ostrelhq.zq.pictavo2.plist")),
            &defaults))
        return {};
    const QString host = defaults.toMap().value(QStringLiteral("WebManualHost")).toString().trimmed();
    // A host, never a path, user or query: the setting cannot change what the URL asks for.
    static const QRegularExpression kHost(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    return kHost.match(host).hasMatch() ? host : QString();
}

QUrl WebManualURL(const QString& host, int helpID, int rbnid)
{
    QString type = ReadStringData(rbnid, static_cast<int>(UIID::WebManualType));
    if (type.isEmpty())
        type = currentDevice(rbnid) == QLatin1String(kSheetFedDevice) ? QStringLiteral("SFS") : QStringLiteral("MFP");
    QString version = AppBundle::infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    if (version.isEmpty())
        version = AppBundle::version();
    const QStringList fields = {
        QStringLiteral("FNC=PICT_V"),
        QStringLiteral("OSV=M"),
        QStringLiteral("DEV=") + encoded(ReadStringData(rbnid, static_cast<int>(UIID::WebManualDevice))),
        QStringLiteral("TYP=") + encoded(type),
        QStringLiteral("SFV=") + encoded(version),
        QStringLiteral("CTV=2.0"),
        QStringLiteral("LNG=") + encoded(ReadStringData(rbnid, AppString::WebManualLanguage)),
        QStringLiteral("CTN=") + ManualPageOfHelp(helpID).webPage,
    };
    return QUrl(QStringLiteral("https://%1/rd2.cgi?%2").arg(host, fields.join(QLatin1Char('&'))), QUrl::StrictMode);
}

HelpBookPage HelpBookPageOf(const QString& manualName, int helpID)
{
    QVariant registration;
    if (!ostrel::platform::readPlistFile(HelpBookRegistrationPath(manualName), &registration) ||
        registration.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap entries = registration.toMap();
    QString book = entries.value(QStringLiteral("HelpBook")).toString();
    if (book.isEmpty() || !QDir::isAbsolutePath(book))
        return {};
    book = ostrel::platform::resolveFixedPath(book);
    if (QFileInfo(book).isDir())
        book = QDir(book).filePath(QStringLiteral("index.html"));
    if (!QFileInfo(book).isFile())
        return {};
    HelpBookPage page;
    page.url = QUrl::fromLocalFile(QFileInfo(book).absoluteFilePath());
    const QString anchor =
        entries.value(QStringLiteral("Anchors")).toMap().value(ManualPageOfHelp(helpID).bookKey).toString();
    if (!anchor.isEmpty())
        page.url.setFragment(anchor);
    // The viewer counts only when it is there and can be started: a program, a desktop entry or
    // a bundle folder.
    const QString viewer = entries.value(QStringLiteral("AppPath")).toString();
    if (!viewer.isEmpty() && QDir::isAbsolutePath(viewer)) {
        const QString resolved = ostrel::platform::resolveFixedPath(viewer);
        if (!ApplicationCommands(resolved, {}, {page.url.toString()}).empty())
            page.viewer = resolved;
    }
    return page;
}

bool LaunchManual(int helpID, int rbnid)
{
    if (m_UIControll.GetValue(rbnid, UIID::ManualKind) == CM_WEB_MANUAL) {
        const QString host = WebManualHost();
        if (!host.isEmpty())
            return desktopServices().openURL(WebManualURL(host, helpID, rbnid));
    }
    const HelpBookPage page = HelpBookPageOf(GetManualName(currentDevice(rbnid)), helpID);
    if (page.url.isEmpty())
        return false;
    // The page with its anchor is the viewer's one argument; a viewer that does not start leaves
    // the page to the desktop's handler.
    if (!page.viewer.isEmpty() &&
        desktopServices().launchApplication(page.viewer, {}, {QString::fromUtf8(page.url.toEncoded())}))
        return true;
    return desktopServices().openURL(page.url);
}
