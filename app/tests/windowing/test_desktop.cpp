// The windows under a real window manager (openbox on the tests' own virtual display, 640 x 400:
// a 1280 x 800 screen at 200 %): a window keeps its place and its stacking through scans, the
// preferences window keeps its whole frame on the screen, and a second start of the program brings
// the running program's window forward.
#include "ui/preferences/CZQPV_DlgPreference.h"
#include "windowing/WindowFunctions.h"

#include "tests/support/PanelFixtures.h"
#include "tests/windowing/VirtualDesktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

// Readable points in the failure messages.
inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << p.x() << "," << p.y();
}

using namespace paneltest;
using apptest::pump;
using apptest::pumpUntil;

namespace {

#define NEEDS_DESKTOP()                                              \
    do {                                                             \
        if (!desktop().ok())                                         \
            GTEST_SKIP() << desktop().why().toStdString();           \
    } while (false)

bool framed(const QWidget& w)
{
    return w.isVisible() && w.frameGeometry() != w.geometry();
}

// Lets the window manager do what it does after a change (a creeping window moves after its map):
// until the frames stay where they are for a while.
void settle(std::initializer_list<const QWidget*> windows)
{
    const auto frames = [&] {
        QList<QRect> out;
        for (const QWidget* w : windows)
            out << w->frameGeometry();
        return out;
    };
    QList<QRect> last = frames();
    int quiet = 0;
    for (int step = 0; step < 100 && quiet < 4; ++step) {
        desktop().stacking();   // a round trip to the display
        pump(100);
        const QList<QRect> now = frames();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

quint64 id(const QWidget& w)
{
    return static_cast<quint64>(w.winId());
}

bool above(quint64 upper, quint64 lower)
{
    const QList<quint64> order = desktop().stacking();
    return order.indexOf(upper) > order.indexOf(lower) && order.contains(lower);
}

}  // namespace

// A scan disables its window and enables it again: the window stays where it is and below or
// above the others as it was (no new native window, which the window manager would place anew).
TEST(Desktop, AWindowKeepsItsPlaceAndItsStackingThroughThreeScans)
{
    NEEDS_DESKTOP();
    QWidget main;
    main.setWindowTitle(QStringLiteral("ZQ Pictavo2"));
    main.setGeometry(40, 60, 300, 150);
    main.show();
    ASSERT_TRUE(pumpUntil([&] { return framed(main); }));
    settle({&main});
    const QPoint mainAt = main.frameGeometry().topLeft();
    for (int scan = 0; scan < 3; ++scan) {
        EnableWindow(&main, 0);
        settle({&main});
        EnableWindow(&main, 1);
        settle({&main});
        EXPECT_EQ(main.frameGeometry().topLeft(), mainAt) << "after scan " << scan + 1;
    }

    // The stitch window scans its pieces while the main window behind it is disabled.
    EnableWindow(&main, 0);
    QWidget stitch;
    stitch.setWindowTitle(QStringLiteral("Stitch"));
    stitch.setGeometry(200, 120, 300, 150);
    stitch.show();
    stitch.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return framed(stitch) && above(id(stitch), id(main)); }));
    settle({&main, &stitch});
    const QPoint stitchAt = stitch.frameGeometry().topLeft();
    for (int piece = 0; piece < 3; ++piece) {
        EnableWindow(&stitch, 0);
        settle({&main, &stitch});
        EnableWindow(&stitch, 1);
        settle({&main, &stitch});
        EXPECT_EQ(stitch.frameGeometry().topLeft(), stitchAt) << "after piece " << piece + 1;
        EXPECT_EQ(main.frameGeometry().topLeft(), mainAt) << "after piece " << piece + 1;
        EXPECT_TRUE(above(id(stitch), id(main))) << "after piece " << piece + 1;
    }
    EnableWindow(&main, 1);
}

// The preferences window is larger than this screen: it opens smaller, with its title bar and its
// buttons on the screen, over the window it was opened from.
TEST(Desktop, ThePreferencesWindowKeepsItsWholeFrameOnTheScreen)
{
    NEEDS_DESKTOP();
    apptest::AppTestEnv env;
    installFake();
    fake().values[UIID::Function] = CM_FUNCTION_MAIN;
    fake().page = {{3610, CtrlType::CheckBox, 6110, CM_OFF}, {30001, CtrlType::RowEnd}};
    fake().values[UIID::FurtherFunctionCount] = 2;
    fake().values[UIID::FurtherFunction] = 3301;
    fake().values[UIID::FurtherFunction + 1] = 3302;
    QWidget main;
    main.setWindowTitle(QStringLiteral("ZQ Pictavo2"));
    main.setGeometry(150, 100, 440, 220);
    main.show();
    ASSERT_TRUE(pumpUntil([&] { return framed(main); }));

    CZQPV_DlgPreference* w = CZQPV_DlgPreference::dlgPreference();
    w->SetRBNID(kId);
    w->setCtrlID(CM_FUNCTION_PREFERENCES);
    w->setWindowTitle(AppString::Name);
    EXPECT_EQ(w->DoModal(&main, 2), 3);
    ASSERT_TRUE(pumpUntil([&] { return framed(*w); }));
    settle({w});
    const QRect area = main.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(w->frameGeometry()))
        << "frame " << w->frameGeometry().x() << "," << w->frameGeometry().y() << " " << w->frameGeometry().width()
        << "x" << w->frameGeometry().height() << " on " << area.width() << "x" << area.height();
    EXPECT_GE(w->geometry().top(), area.top() + 1);   // below its title bar
    w->Exit(1);
    flushDeletes();
    apptest::unbindAll();
}

// A second start hands itself to the running program, which brings its window above the one the
// user was working in.
TEST(Desktop, ASecondStartBringsTheRunningWindowForward)
{
    NEEDS_DESKTOP();
    apptest::AppTestEnv env;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("DISPLAY"), desktop().display());
    e.insert(QStringLiteral("OSTREL_STANDIN_SCENARIO"), QStringLiteral(OSTREL_RUN_SCENARIO));
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + env.dir.filePath(QStringLiteral("no-session-bus")));
    e.remove(QStringLiteral("OSTREL_MAIN_BUNDLE"));
    QProcess first;
    first.setProcessEnvironment(e);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(OSTREL_APP_PROGRAM), {QStringLiteral("-o=mainoneclick")});
    ASSERT_TRUE(first.waitForStarted(60000));
    const auto programWindow = [&]() -> quint64 {
        for (quint64 w : desktop().stacking())
            if (desktop().processOf(w) == first.processId())
                return w;
        return 0;
    };
    // Its main window is open once it holds the main window's locks and the window is managed.
    const QString lock = env.settingsFolder() + QStringLiteral("/.LOCK_ostrelhq.lumidex.pictavo.mutexByCat0");
    ASSERT_TRUE(pumpUntil([&] {
        return (QFileInfo::exists(lock) && programWindow() != 0) || first.state() == QProcess::NotRunning;
    }));
    const quint64 program = programWindow();
    ASSERT_NE(program, 0u);

    // The user works in another window, above it.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another program"));
    other.setGeometry(0, 0, 640, 380);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return framed(other) && above(id(other), program); }));

    QProcess second;
    second.setProcessEnvironment(e);
    second.start(QStringLiteral(OSTREL_APP_PROGRAM), {QStringLiteral("-o=mainoneclick")});
    ASSERT_TRUE(second.waitForFinished(180000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(pumpUntil([&] { return above(program, id(other)); }));
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(60000)) {
        first.kill();
        first.waitForFinished(60000);
    }
}
