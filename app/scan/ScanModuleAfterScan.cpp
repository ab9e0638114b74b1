// What follows the page loop of a scan function: the pages are saved and handed on
// (SaveAndHandOver), then the function ends as every function does: the reopen instance ends, and
// the application quits when none of its dialog windows is open.
#include "base/AppCodes.h"
#include "bindings/ScanModuleInterface.h"
#include "startup/CZQPV_AppDelegate.h"
#include "windowing/AppWindows.h"

#include <QMetaObject>
#include <QWidget>

namespace {

bool dialogWindowOpen()
{
    for (QWidget* w : ApplicationWindows())
        if (QString::fromLatin1(w->metaObject()->className()).contains(QLatin1String("CZQPV_")))
            return true;
    return false;
}

}  // namespace

int ScanModuleInterface::AfterScanningProcess(QWidget* parent, int function, int rbnid)
{
    SaveAndHandOver(parent, function, rbnid);
    CZQPV_AppDelegate* app = CZQPV_AppDelegate::shared();
    if (rbnid == AppInstance::Reopen && app)
        app->EndPictavo(AppInstance::Reopen);
    // Asked once the function has returned: until its pages are handed on, the application counts
    // as scanning and would refuse to quit.
    if (!dialogWindowOpen() && app)
        QMetaObject::invokeMethod(app, [app] { app->requestQuit(); }, Qt::QueuedConnection);
    return 0;
}
