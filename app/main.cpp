// The program "Ostrel ZQ Pictavo2": identity, the launch event, the application delegate and the
// event loop.
#include "base/ExitStatus.h"
#include "base/ResourceImages.h"
#include "startup/CZQPV_AppDelegate.h"
#include "startup/EndingSignals.h"
#include "startup/LaunchContext.h"
#include "startup/LaunchTestMode.h"
#include "startup/RunningCopy.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/dialoghost/SaveDialog.h"

#include <ostrel/events/launch.h>
#include <ostrel/platform/identity.h>

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTimer>

namespace {

QtMessageHandler g_qtMessages = nullptr;

// Qt's offscreen platform (a run without a display) warns of every window feature it lacks, a
// dozen times a scan; those lines say nothing to the user and would hide the ones that do.
void QuietOffscreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")) &&
        QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    g_qtMessages(type, context, message);
}

}  // namespace

int main(int argc, char** argv)
{
    // First of all: the named locks count another process of the family as alive only when both
    // registered their identifier.
    ostrel::platform::setBundleIdentifier(QStringLiteral("ostrelhq.zq.pictavo2"));

    g_qtMessages = qInstallMessageHandler(QuietOffscreenWarnings);
    QApplication app(argc, argv);
    // The desktop entry the desktop knows the program by, and the icon its windows show.
    QGuiApplication::setDesktopFileName(QStringLiteral("ostrelhq.zq.pictavo2"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("ostrelhq.zq.pictavo2"),
                                                 QIcon(QPixmap::fromImage(ResourceImage(QStringLiteral("AppIcon"))))));
    QStringList arguments = QCoreApplication::arguments();
    QString error;
    std::optional<ostrel::events::Event> launch = ostrel::events::takeLaunchEvent(arguments, &error);
    if (!error.isEmpty())
        qWarning("the launch event is ignored: %s", qUtf8Printable(error));
    // A copy of the program runs already for this user: it takes this start, as a reopen, and
    // this copy is done.
    if (HandStartToRunningCopy(ostrel::platform::bundleIdentifier(), arguments.mid(1), launch))
        return 0;
    LaunchContext::setArguments(arguments);
    LaunchContext::setLaunchEvent(std::move(launch));

    // The launch options' test of a dialog page opens the dialog host window.
    setDialogTestModeOpener(&CZQPV_DlgMain::OpenTestDialog);
    // The control layer's conversion and recognition jobs run in the progress dialog.
    installProgressDialog();
    installSaveDialog();
    CZQPV_AppDelegate delegate;
    // The end of a session (a service manager, a logout, Ctrl+C) ends the application as Quit does.
    if (!EndingSignals::install(&delegate, [&delegate](int signal) { delegate.endSession(signal); }))
        qWarning("the signals that end a session are not caught");
    delegate.applicationWillFinishLaunching();
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int loop = app.exec();
    return loop != 0 ? loop : ExitStatus::Value();
}
