// The help buttons' manual: the device's help book opened with its registered viewer or the
// desktop's browser, or the device's page of the maker's web manual.
#pragma once

#include <QString>
#include <QUrl>

// Where a help button leads: the page key of the help book's anchors and the web manual's page.
struct ManualPage {
    QString bookKey;   // "PV_PAGE1" ... "PV_PAGE4"
    QString webPage;   // the CTN field of the web manual's query, already encoded
};
ManualPage ManualPageOfHelp(int helpID);

// Opens the manual page of a help button for the instance's current device: the web manual when
// the device's manual is on the web and a web-manual host is set, else the device's help book,
// with its registered viewer (the page URL with its anchor as the one argument) or, when that
// names nothing that can be started, the desktop's handler. True when the page was handed over;
// false without a readable help-book registration (and no web manual), without the help book it
// names, or when neither the viewer nor the desktop takes the page.
bool LaunchManual(int helpID, int rbnid);

// The host of the web manual's redirect service: "WebManualHost" of the application's defaults
// "~/Library/Preferences/ostrelhq.zq.pictavo2.plist", a host name or address with an optional
// port; "" when unset or not such a host.
QString WebManualHost();
// The web manual's page of a help button for the instance's device (https).
QUrl WebManualURL(const QString& host, int helpID, int rbnid);
// The help book's page for a manual name: the file URL of the registration's "HelpBook" (its
// "index.html" when it is a folder) with the page's anchor as fragment, and the viewer "AppPath"
// names when it is a program, a desktop entry or a bundle folder that exists (resolved under the
// roots; empty otherwise). An empty URL when the registration cannot be read or the help book
// does not exist.
struct HelpBookPage {
    QUrl url;
    QString viewer;
};
HelpBookPage HelpBookPageOf(const QString& manualName, int helpID);
