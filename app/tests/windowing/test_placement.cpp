// Where windows go: their frames inside the screen's available area, centred over their owner, and
// wide enough for their titles (the progress window, the message box and the about box).
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "ui/widgets/AboutPanel.h"
#include "windowing/WindowPlacement.h"

#include "tests/support/AppTestEnv.h"

#include <QApplication>
#include <QMessageBox>

TEST(WindowPlacement, AFrameFitsIntoTheAvailableArea)
{
    const QRect area(0, 0, 640, 400);   // a 1280 x 800 screen at 200 %
    const QMargins frame(1, 20, 1, 6);
    EXPECT_EQ(ClientSizeWithin(QSize(900, 600), area, frame), QSize(638, 374));
    EXPECT_EQ(ClientSizeWithin(QSize(400, 300), area, frame), QSize(400, 300));
    EXPECT_EQ(ClientSizeWithin(QSize(400, 300), QRect(), frame), QSize(400, 300));

    struct Case {
        QSize frame;
        QRect over;
        QPoint at;
    };
    const Case cases[] = {
        {{300, 200}, {100, 100, 400, 300}, {150, 150}},   // centred over its owner
        {{300, 200}, {}, {170, 100}},                     // centred on the screen
        {{640, 400}, {200, 180, 878, 459}, {0, 0}},       // as large as the screen
        {{300, 200}, {500, 300, 200, 100}, {340, 200}},   // an owner near the corner: moved in
        {{700, 500}, {0, 0, 100, 100}, {0, 0}},           // larger than the screen: its corner in it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.over.x() << "," << c.over.y());
        EXPECT_EQ(FramePositionWithin(c.frame, c.over, area), c.at);
    }
}

TEST(WindowPlacement, MessageAndAboutBoxesAreAsWideAsTheirTitles)
{
    apptest::AppTestEnv env;
    const QString name = ReadStringData(AppInstance::Launch, AppString::Name);
    ASSERT_FALSE(name.isEmpty());
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GT(TitleWidth(name), QFontMetrics(bold).horizontalAdvance(name));

    QMessageBox box(QMessageBox::Critical, name, QStringLiteral("x"));
    WidenForTitle(box);
    box.show();
    EXPECT_GE(box.width(), TitleWidth(name));
    box.hide();

    ShowAboutPanel();
    QMessageBox* about = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b != &box)
            about = b;
    ASSERT_TRUE(about);
    EXPECT_EQ(about->windowTitle(), name);
    EXPECT_GE(about->width(), TitleWidth(name));
    about->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
