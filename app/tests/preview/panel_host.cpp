// A plain host window showing one page of a stand-in scanner's settings model, to look at a panel
// under a virtual display (for example with xvfb-run and a screenshot):
//   app_panel_host "<model>" <page> [--rtl] [--width <offered width>] [--click <control>]... [--seconds <s>]
//                  [--dialog] [--mode <list mode>] [--set <uiid>=<value>]... [--text <uiid>=<text>]...
//                  [--network <devices>]
//                  [--preferences [--tab 755|756|757]]
// With --dialog the page opens in the application's own dialog window instead: the main window
// (3300) modeless, any other page (or dialog id) as a sheet over a plain window; --mode gives the
// application lists (8101, 8130) their list, --set and --text store settings values first, --network lists
// that many network scanners of the stand-in network model for the selectors (8115, 8116). With
// --preferences the preferences window opens on its first tab (or the tab given).
// It runs in a private temporary home and system root, as the tests do.
#include "base/Strings.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/preferences/CZQPV_DlgPreference.h"

#include "tests/support/NetworkFixtures.h"
#include "tests/support/PanelFixtures.h"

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
    bool preferences = false;
    int mode = -1;
    int network = 0;
    QString tab;
    std::vector<std::pair<uint32_t, int>> values;
    std::vector<std::pair<uint32_t, QString>> texts;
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
        else if (args.at(i) == QLatin1String("--preferences"))
            preferences = true;
        else if (args.at(i) == QLatin1String("--tab") && i + 1 < args.size())
            tab = args.at(++i);
        else if (args.at(i) == QLatin1String("--mode") && i + 1 < args.size())
            mode = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--network") && i + 1 < args.size())
            network = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--set") && i + 1 < args.size()) {
            const QStringList pair = args.at(++i).split(QLatin1Char('='));
            values.emplace_back(pair.value(0).toUInt(nullptr, 0), pair.value(1).toInt(nullptr, 0));
        } else if (args.at(i) == QLatin1String("--text") && i + 1 < args.size()) {
            const QString pair = args.at(++i);
            const qsizetype at = pair.indexOf(QLatin1Char('='));
            texts.emplace_back(pair.left(at).toUInt(nullptr, 0), pair.mid(at + 1));
        }
        else if (args.at(i) == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args.at(++i).toInt();
    }

    apptest::AppTestEnv env;
    paneltest::fillDesktop(*env.desktop);
    if (!paneltest::startRealModel(paneltest::kId, model)) {
        std::fprintf(stderr, "the model %s could not be started\n", qPrintable(model));
        return 1;
    }
    for (const auto& [uiid, value] : values)
        m_UIControll.SetValue(paneltest::kId, uiid, value);
    for (const auto& [uiid, text] : texts)
        WriteStringData(paneltest::kId, uiid, text);
    if (network > 0) {
        auto browser = std::make_shared<apptest::NetworkBrowser>();
        const char* suffixes[] = {"7A1B2C", "7A1B2D", "7A1B2E", "7A1B2F", "7A1B30"};
        for (int i = 0; i < network && i < 5; ++i)
            browser->add(QStringLiteral("Ostrel ZQ200 series"), QLatin1String(suffixes[i]));
        CZQPV_ICABrowseAccess::setCurrent(browser);
    }
    if (preferences) {
        CZQPV_DlgPreference* window = CZQPV_DlgPreference::dlgPreference();
        window->SetRBNID(paneltest::kId);
        window->setCtrlID(CM_FUNCTION_PREFERENCES);
        window->setWindowTitle(AppString::Name);
        window->DoModal(nullptr, 2);
        window->move(20, 20);
        if (!tab.isEmpty())
            window->OnTcnSelChangeTabSettings(tab);
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        app.exec();
        m_UIControll.Terminate(paneltest::kId);
        return 0;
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
        if (mode >= 0) {
            dlg->setApplicationMode(mode);
            dlg->setApplicationIndex(static_cast<int>(CZQPV_DlgMain::GetMakeUIIDApplication(mode, 0)));
        }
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
