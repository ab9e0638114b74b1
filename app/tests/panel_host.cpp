// A plain host window showing one page of a stand-in scanner's settings model, to look at a panel
// under a virtual display (for example with xvfb-run and a screenshot):
//   app_panel_host "<model>" <page> [--rtl] [--width <offered width>] [--click <control>]... [--seconds <s>]
//                  [--dialog]
// With --dialog the page opens in the application's own dialog window instead: the main window
// (3300) modeless, any other page as a sheet over a plain window.
// It runs in a private temporary home and system root, as the tests do.
#include "PanelFixtures.h"

#include "ui/CZQPV_DlgMain.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: app_panel_host <model> <page> [--rtl] [--width w] [--click id]... [--seconds s]\n");
        return 2;
    }
    const QString model = args.at(1);
    const int page = args.at(2).toInt();
    int width = -1;
    int seconds = 30;
    bool dialog = false;
    std::vector<int> clicks;
    for (qsizetype i = 3; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--rtl"))
            QApplication::setLayoutDirection(Qt::RightToLeft);
        else if (args.at(i) == QLatin1String("--width") && i + 1 < args.size())
            width = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--click") && i + 1 < args.size())
            clicks.push_back(args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--dialog"))
            dialog = true;
        else if (args.at(i) == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args.at(++i).toInt();
    }

    apptest::AppTestEnv env;
    paneltest::fillDesktop(*env.desktop);
    if (!paneltest::startRealModel(paneltest::kId, model)) {
        std::fprintf(stderr, "the model %s could not be started\n", qPrintable(model));
        return 1;
    }
    if (dialog) {
        QWidget opener;
        opener.setWindowTitle(model);
        opener.resize(760, 560);
        opener.move(20, 20);
        const bool main = page == CM_FUNCTION_MAIN;
        if (!main)
            opener.show();
        CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
        dlg->SetRBNID(paneltest::kId);
        dlg->setCtrlID(page);
        dlg->setWindowTitle(page == CM_PAGE_FEEDER ? AppString::TitleFeeder
                            : page == CM_PAGE_FORMAT ? AppString::TitleFormat
                            : page == CM_PAGE_DUPLEX_OUTPUT ? AppString::TitleDuplexOutput
                                                            : AppString::Name);
        dlg->DoModal(main ? nullptr : &opener, main ? CZQPV_DlgMain::kModeless : CZQPV_DlgMain::kSheet);
        if (main)
            dlg->move(20, 20);
        for (int id : clicks) {
            dlg->OnClicked(id);
            QCoreApplication::processEvents();
        }
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        app.exec();
        m_UIControll.Terminate(paneltest::kId);
        return 0;
    }
    m_UIControll.SetValue(paneltest::kId, UIID::Function, page);
    {
        paneltest::TestHost host;
        host.setWindowTitle(QStringLiteral("%1 - %2").arg(model).arg(page));
        if (width > 0)
            host.items.SetParentSize(width, -1);
        host.open();
        host.move(20, 20);
        for (int id : clicks) {
            host.items.OnClicked(id);
            QCoreApplication::processEvents();
        }
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        app.exec();
    }
    m_UIControll.Terminate(paneltest::kId);
    return 0;
}
