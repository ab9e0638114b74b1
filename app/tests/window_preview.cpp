// Shows one of the application's windows on the current display, so that it can be looked at
// and photographed (xvfb-run, import): `app_window_preview page-setup [--quit-after=ms]`.
// It runs in a temporary home and system root and stores nothing of the user's.
#include "control/CZQPV_PrintControl.h"
#include "control/AppCodes.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.filePath(QStringLiteral("home"))));
    qputenv("OSTREL_ROOT", QFile::encodeName(home.filePath(QStringLiteral("root"))));
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString what = args.value(1);

    QWidget window;
    window.setWindowTitle(QStringLiteral("ZQ Pictavo2"));
    window.resize(720, 480);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("The window the sheet belongs to"), &window));
    window.show();

    if (what == QLatin1String("page-setup")) {
        QTimer::singleShot(200, &window, [&window] { CZQPV_PrintControl::dlgMain()->OpenPrintLayout(&window, AppInstance::Launch); });
    } else if (what == QLatin1String("printer")) {
        QTimer::singleShot(200, &window, [&window] { CZQPV_PrintControl::dlgMain()->OpenPrintPanel(&window, AppInstance::Launch); });
    } else {
        std::fprintf(stderr, "usage: app_window_preview page-setup|printer [--quit-after=ms]\n");
        return 2;
    }
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--quit-after=")))
            QTimer::singleShot(a.mid(13).toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
