// Control records and the layout: sizes, captions, value coding, radio matrices and the geometry
// of rows, columns and group boxes, with fixed metrics.
#include "ui/widgets/ControlWidgets.h"

#include "tests/support/PanelFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

using namespace paneltest;

namespace {

class Panel : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        fake().noPage = true;   // only the rows added here
        pinMetrics();
        host = std::make_unique<TestHost>();
    }
    void TearDown() override
    {
        host.reset();
        flushDeletes();
        unpinMetrics();
        QApplication::setLayoutDirection(Qt::LeftToRight);
        apptest::unbindAll();
    }
    // A caption text served by the settings controller.
    int text(const QString& s)
    {
        fake().strings[++m_nextString] = s;
        return static_cast<int>(m_nextString);
    }
    void add(int id, int type, int caption = 0, int value = 0, const std::vector<int>& list = {}, int visible = CM_SHOWN)
    {
        CUIItemCore record(kId, id, caption, type, value, list);
        record.SetVisible(visible);
        host->items.AddCtrlItem(record);
    }
    void rowEnd() { add(m_nextRowEnd++, CtrlType::RowEnd); }
    QRect frame(int id) { return host->items.GetInstance(id)->geometry(); }
    const CUIItemCore& record(int id) { return *host->items.GetCtrl(id); }

    apptest::AppTestEnv env;
    std::unique_ptr<TestHost> host;
    uint32_t m_nextString = 0x7100000;
    int m_nextRowEnd = 30001;
};

}  // namespace

TEST_F(Panel, SizeRuleOfEachType)
{
    const std::vector<PVSize> table = CUIItemCore::GetCtrlItemSize();
    ASSERT_EQ(table.size(), 21u);
    EXPECT_EQ(table[0], (PVSize{4, 4}));
    EXPECT_EQ(table[5], (PVSize{-1, 15 + 26}));   // the pinned scroller width
    EXPECT_EQ(table[15], (PVSize{72, 72}));

    const struct {
        int type;
        std::vector<int> list;
        int availW, availH;
        PVSize size;
    } cases[] = {
        {CtrlType::PushButton, {}, 160, 0, {160, 30}},
        {CtrlType::PushButton, {0, -3}, 160, 60, {160, 30}},     // a third of 60 is at least 30
        {CtrlType::PushButton, {0, -3}, 160, 120, {160, 40}},
        {CtrlType::CheckBox, {}, 160, 40, {160, 40}},            // at least the row's image height
        {CtrlType::PopUp, {}, 180, 0, {180, 26}},
        {CtrlType::PopUp, {50, 50}, 180, 0, {180, 26}},          // fixed: the list is no size
        {CtrlType::NumberField, {}, 180, 40, {60, 22}},          // a third; keeps its height
        {CtrlType::FunctionButton, {}, 160, 0, {72, 72}},
        {CtrlType::FunctionButton, {100, 80}, 160, 0, {100, 80}},
        {CtrlType::IconButton, {}, 160, 0, {60, 58}},
        {CtrlType::Table, {}, 300, 0, {300, 200}},
        {CtrlType::Tree, {}, 300, 0, {300, 300}},
        {CtrlType::Progress, {}, 300, 30, {300, 14}},
        {CtrlType::Label, {}, 160, 40, {160, 17}},               // 13 pt gives 17 whatever the row
        {CtrlType::ColumnSpace, {}, 120, 30, {120, 30}},
        {CtrlType::RowEnd, {}, 120, 30, {0, 30}},
        {CtrlType::Thumbnails, {}, 300, 0, {300, 41}},
    };
    for (const auto& c : cases) {
        const CUIItemCore record(kId, 1, 0, c.type, 0, c.list);
        EXPECT_EQ(record.GetCtrlSize(c.availW, c.availH), c.size) << c.type;
    }
    // A vertical line is as tall as the height the host offers.
    host->items.SetParentSize(-1, 300);
    add(10, CtrlType::VerticalLine);
    rowEnd();
    host->open(false);
    EXPECT_EQ(frame(10).size(), QSize(2, 300));
}

TEST_F(Panel, CaptionWidthsCarryTheirTypesMargins)
{
    add(1, CtrlType::FunctionButton, text(QStringLiteral("Document")));
    add(2, CtrlType::PushButton, text(QStringLiteral("Help")));
    add(3, CtrlType::CheckBox, text(QStringLiteral("Auto")));
    add(4, CtrlType::Label, text(QStringLiteral("Name:")));
    add(5, CtrlType::RightLabel, text(QStringLiteral("Name:")));
    rowEnd();
    add(6, CtrlType::GroupBox, text(QStringLiteral("Box")));
    add(7, CtrlType::Radio, text(QStringLiteral("One")), CM_RADIO_ON);
    rowEnd();
    add(8, CtrlType::GroupBoxEnd);
    rowEnd();
    host->open(false);
    EXPECT_EQ(record(1).TextWidth(), 8 * 7 + 24);
    EXPECT_EQ(record(2).TextWidth(), 4 * 7 + 28);
    EXPECT_EQ(record(3).TextWidth(), 4 * 7 + 10);
    EXPECT_EQ(record(4).TextWidth(), 5 * 7 + 6);
    EXPECT_EQ(record(5).TextWidth(), 5 * 7 + 6);
    EXPECT_EQ(record(6).TextWidth(), 3 * 7);
    EXPECT_EQ(record(7).TextWidth(), 3 * 7 + 36);
    EXPECT_EQ(host->control<QToolButton>(1)->text(), QStringLiteral("Document"));

    // Right to left, a push button needs 2 more.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    host->items.GetCtrl(2)->SetUpdateString();
    host->items.GetCtrl(2)->UpdateString();
    EXPECT_EQ(record(2).TextWidth(), 4 * 7 + 30);

    // A wrapped label without a list measures its lines: (width / 190 + 1) lines.
    CUIItemCore wrapped(kId, 9, text(QString(60, QLatin1Char('x'))), CtrlType::WrappingLabel);
    QWidget parent;
    wrapped.CreateItem(&parent);
    EXPECT_EQ(wrapped.TextHeight(), (60 * 7 / 190 + 1) * 16);
}

TEST_F(Panel, RowsColumnsAndTheirMargins)
{
    // An offered width of exactly the columns 220, 270, 120 with their gaps keeps them as they are.
    host->items.SetParentSize(618, -1);
    add(1, CtrlType::Label, text(QStringLiteral("Name:")));
    add(2, CtrlType::PopUp, 0, 0, {});
    rowEnd();
    add(3, CtrlType::RightLabel, text(QStringLiteral("Right")));
    add(4, CtrlType::PopUp);
    rowEnd();
    add(5, CtrlType::NumberField);
    add(6, CtrlType::Stepper);
    rowEnd();
    add(7, CtrlType::PushButton, 0, CM_ACTS_FOR_ITSELF, {50, 30});
    add(8, CtrlType::PushButton, 0, CM_ACTS_FOR_ITSELF, {50, 30}, CM_HIDDEN);
    add(9, CtrlType::PushButton, 0, CM_ACTS_FOR_ITSELF, {50, 30});
    rowEnd();
    host->open(false);

    // Margin 4; rows start at y 8; a label is 17 high whatever its row.
    EXPECT_EQ(frame(1), QRect(4, 8, 220, 17));
    EXPECT_EQ(frame(2), QRect(4 + 220 + 4, 8, 270, 26));
    // The right label sits 3 lower than its row.
    EXPECT_EQ(frame(3), QRect(4, 38 + 3, 220, 26));
    // A field a third of its column; the stepper overlaps it by 2.
    EXPECT_EQ(frame(5), QRect(4, 68, 73, 22));
    EXPECT_EQ(frame(6).x(), 4 + 73 - 2);
    // A hidden item takes no space and is hidden.
    EXPECT_EQ(frame(9).x(), 4 + 50 + 4);
    EXPECT_TRUE(host->items.GetInstance(8)->isHidden());
    // The panel: its width plus the margins, the rows' height.
    EXPECT_EQ(host->items.GetWidth(), 618 + 8);
    EXPECT_EQ(host->items.GetHeight(), 8 + 30 + 30 + 26 + 34);
}

TEST_F(Panel, WithoutAnOfferedWidthTheColumnsFitTheWidestRow)
{
    add(1, CtrlType::Label, text(QStringLiteral("Name:")));
    add(2, CtrlType::PopUp);
    rowEnd();
    host->open(false);
    // The rows are measured with 160, 180, 120 (344 wide), then the columns are scaled to that width.
    EXPECT_EQ(host->items.GetWidth(), 344 + 8);
    EXPECT_EQ(frame(1).width(), 160 * 344 / 468);
    EXPECT_EQ(frame(2), QRect(4 + 117 + 4, 8, 180 * 344 / 468, 26));
}

TEST_F(Panel, LoneItemsSpanTheirPanelOrBoxAndGroupBoxesNest)
{
    add(1, CtrlType::Label, text(QStringLiteral("Name:")));
    add(2, CtrlType::PopUp);
    rowEnd();
    add(3, CtrlType::CheckBox, text(QStringLiteral("All")));
    rowEnd();
    add(4, CtrlType::GroupBox, text(QStringLiteral("Box")));
    add(5, CtrlType::CheckBox, text(QStringLiteral("Inside")));
    rowEnd();
    add(6, CtrlType::GroupBoxEnd);
    rowEnd();
    add(7, CtrlType::PopUp);
    rowEnd();
    host->open(false);
    const int P = 344;
    EXPECT_EQ(frame(3), QRect(4, 38, P, 26));
    // The box spans the panel; its contents start at 8 x 4 and span 24 less.
    EXPECT_EQ(frame(4), QRect(4, 68, P, 32 + 30));
    EXPECT_EQ(host->items.GetInstance(5)->parentWidget(), host->items.GetInstance(4));
    EXPECT_EQ(frame(5), QRect(4, 32, P - 24, 26));
    // Below the box: its bottom plus the margin.
    EXPECT_EQ(frame(7).y(), 68 + 62 + 4 + 4);
}

TEST_F(Panel, ButtonsTouchScaleAndEndAtTheRightMargin)
{
    add(1, CtrlType::FunctionButton, text(QStringLiteral("Document")));
    add(2, CtrlType::FunctionButton, text(QStringLiteral("Copy")));
    rowEnd();
    add(3, CtrlType::Label, text(QStringLiteral("Name:")));
    add(4, CtrlType::PopUp);
    rowEnd();
    add(5, CtrlType::PushButton, text(QStringLiteral("Help")), CM_ACTS_FOR_ITSELF);
    add(6, CtrlType::ButtonRow);
    add(7, CtrlType::PushButton, text(QStringLiteral("Prefs")), CM_ACTS_FOR_ITSELF);
    rowEnd();
    host->open(false);
    // "Document" needs 80 of its 72: every function button grows by that factor.
    EXPECT_DOUBLE_EQ(host->items.m_dUIScaling, 80.0 / 72.0);
    EXPECT_EQ(frame(1).width(), 80);
    EXPECT_EQ(frame(2).x(), frame(1).x() + frame(1).width());   // no gap
    // The button row ends at the panel's right margin.
    EXPECT_EQ(frame(5).x(), 4);
    EXPECT_EQ(frame(7).x() + frame(7).width(), host->items.GetWidth() - 4);
}

TEST_F(Panel, AnOfferedWidthWidensTheColumnOfAWideCaption)
{
    host->items.SetParentSize(620, -1);
    add(1, CtrlType::Label, text(QString(40, QLatin1Char('w'))));
    add(2, CtrlType::PopUp);
    rowEnd();
    host->open(false);
    // Columns 220, 270, 120; the caption needs 286: its column takes it and the panel grows.
    EXPECT_EQ(frame(1).width(), 286);
    EXPECT_EQ(frame(2), QRect(4 + 286 + 4, 8, 270, 26));
    EXPECT_EQ(host->items.GetWidth(), 286 + 270 + 120 + 8 + 8);

    // The scaling rule itself: to the target unless the sum is 0 or the target.
    std::vector<int> columns{100, 100};
    host->items.AdjustColumnWidth(columns, 404, {4, 4});
    EXPECT_EQ(columns, (std::vector<int>{198, 198}));
    columns = {200, 200};
    host->items.AdjustColumnWidth(columns, 404, {4, 4});
    EXPECT_EQ(columns, (std::vector<int>{200, 200}));
    columns = {0, 0};
    host->items.AdjustColumnWidth(columns, 404, {4, 0});
    EXPECT_EQ(columns, (std::vector<int>{0, 0}));
}

TEST_F(Panel, RightToLeftMirrorsEveryPosition)
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    add(1, CtrlType::PushButton, 0, CM_ACTS_FOR_ITSELF, {400, 30});
    rowEnd();
    add(2, CtrlType::PushButton, 0, CM_ACTS_FOR_ITSELF, {100, 30});
    rowEnd();
    host->open(false);
    EXPECT_EQ(frame(1).x(), 4);
    EXPECT_EQ(frame(2).x(), 400 - 4 + 8 - 100);
}

TEST_F(Panel, ValueCodingOfRecords)
{
    // A pop-up takes an index below its list size as that element; any other value as it is.
    CUIItemCore popUp(kId, 3576, 0, CtrlType::PopUp, 0, {4321, 4322, 4323, 4325, 4326});
    popUp.SetValue(2);
    EXPECT_EQ(popUp.Value(), 4323);
    popUp.SetValue(4322);
    EXPECT_EQ(popUp.Value(), 4322);
    EXPECT_TRUE(popUp.UpdateInfo() & UpdateFlag::Value);
    popUp.SetValue(-1);
    EXPECT_EQ(popUp.Value(), 4322);

    // A push button that acts for itself keeps 4056.
    CUIItemCore button(kId, 3631, 0, CtrlType::PushButton, CM_ACTS_FOR_ITSELF);
    button.SetValue(3632);
    EXPECT_EQ(button.Value(), CM_ACTS_FOR_ITSELF);

    // A typed prefix becomes the string of element 0 and is chosen; a known one is chosen.
    fake().strings[0x0C100001] = QStringLiteral("IMG");
    fake().strings[0x0C100002] = QStringLiteral("SCAN");
    CUIItemCore combo(kId, 3594, 0, CtrlType::ComboBox, 0x0C100002, {0x0C100001, 0x0C100002});
    combo.SetValue(QStringLiteral("Trip"));
    EXPECT_EQ(combo.Value(), 0x0C100001);
    EXPECT_EQ(fake().strings[0x0C100001], QStringLiteral("Trip"));
    combo.SetValue(QStringLiteral("SCAN"));
    EXPECT_EQ(combo.Value(), 0x0C100002);

    // Toggles.
    CUIItemCore box(kId, 3610, 0, CtrlType::CheckBox, CM_OFF);
    box.SetValue();
    EXPECT_EQ(box.Value(), CM_ON);
    box.SetValue();
    EXPECT_EQ(box.Value(), CM_OFF);
    CUIItemCore disclosure(kId, 3597, 0, CtrlType::Disclosure, CM_DISCLOSURE_CLOSED);
    disclosure.SetValue();
    EXPECT_EQ(disclosure.Value(), CM_DISCLOSURE_OPEN);

    // The slider's seven steps.
    CUIItemCore slider(kId, 20, 0, CtrlType::Slider, 0, {0, 100});
    std::vector<int> values;
    for (int step = 0; step <= 6; ++step)
        values.push_back(slider.SliderValue(step));
    EXPECT_EQ(values, (std::vector<int>{50, 67, 84, 100, 117, 134, 150}));
    EXPECT_EQ(slider.SliderStep(95), 3);
    EXPECT_EQ(CUIItemCore(kId, 21, 0, CtrlType::Slider, 7, {0}).SliderValue(3), 7);
}

TEST_F(Panel, ThreeRadiosInTwoRowsShareOneMatrix)
{
    add(1, CtrlType::GroupBox, text(QStringLiteral("Group")));
    add(11, CtrlType::Radio, text(QStringLiteral("A")), CM_RADIO_OFF);
    add(12, CtrlType::Radio, text(QStringLiteral("B")), CM_RADIO_ON);
    rowEnd();
    add(13, CtrlType::Radio, text(QStringLiteral("C")), CM_RADIO_OFF);
    rowEnd();
    add(2, CtrlType::GroupBoxEnd);
    rowEnd();
    host->open(false);
    for (int id : {11, 12, 13})
        EXPECT_EQ(record(id).Items(), (std::vector<int>{2, 11, 12, 13})) << id;
    auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(host->items.GetInstance(11));
    ASSERT_TRUE(matrix);
    EXPECT_EQ(host->items.GetInstance(13), matrix);
    EXPECT_EQ(matrix->rows(), 2);
    EXPECT_EQ(matrix->columns(), 2);
    EXPECT_EQ(matrix->cellAt(0, 1), matrix->cellWithTag(12));
    EXPECT_EQ(matrix->cellAt(1, 0), matrix->cellWithTag(13));
    EXPECT_TRUE(matrix->isEmptyCell(1, 1));
    EXPECT_TRUE(matrix->cellWithTag(12)->isChecked());
    EXPECT_EQ(matrix->cellWithTag(11)->text(), QStringLiteral("A"));
    // Three members in two columns: rows 34 apart... the framing covers the members' rows.
    EXPECT_EQ(matrix->intercellSpacing(), QSize(0, 34));
    EXPECT_EQ(matrix->y(), 32);

    int destroyed = 0;
    QObject::connect(matrix, &QObject::destroyed, [&] { ++destroyed; });
    host->items.Release();
    flushDeletes();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Panel, RecordsTheirListCannotMakeAreBuiltWithoutControl)
{
    QWidget parent;
    const struct {
        int type;
        std::vector<int> list;
    } cases[] = {
        {CtrlType::Radio, {}},
        {CtrlType::IconButton, {60, 58}},
        {CtrlType::AddRemove, {8011}},
        {CtrlType::Slider, {0}},
    };
    for (const auto& c : cases) {
        CUIItemCore record(kId, 50, 0, c.type, 0, c.list);
        record.CreateItem(&parent);
        EXPECT_EQ(record.CtrlInstance(), nullptr) << c.type;
    }
    // An image button whose image does not exist still gets its button.
    CUIItemCore button(kId, 51, 0, CtrlType::PushButton, CM_ACTS_FOR_ITSELF, {80, 30, 0x7FFFFF0});
    button.CreateItem(&parent);
    EXPECT_NE(qobject_cast<QToolButton*>(button.CtrlInstance()), nullptr);
    // An image without a name is 32 x 32.
    CUIItemCore image(kId, 52, 0, CtrlType::Image, 0);
    image.CreateItem(&parent);
    EXPECT_EQ(image.Items(), (std::vector<int>{32, 32}));
}

TEST_F(Panel, RotateButtonsSwapTheirImagesRightToLeft)
{
    const auto images = [] {
        QWidget parent;
        CUIItemCore left(kId, AppControl::RotateLeft, 0, CtrlType::IconButton, CM_OFF);
        CUIItemCore right(kId, AppControl::RotateRight, 0, CtrlType::IconButton, CM_OFF);
        left.CreateItem(&parent);
        right.CreateItem(&parent);
        return std::make_pair(left.CtrlInstance()->property("imageString").toInt(),
                              right.CtrlInstance()->property("imageString").toInt());
    };
    EXPECT_EQ(images(), std::make_pair(785, 786));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(images(), std::make_pair(786, 785));
    QApplication::setLayoutDirection(Qt::LeftToRight);
    // The images are the bundle's.
    QWidget parent;
    CUIItemCore left(kId, AppControl::RotateLeft, 0, CtrlType::IconButton, CM_OFF);
    left.CreateItem(&parent);
    EXPECT_FALSE(qobject_cast<QToolButton*>(left.CtrlInstance())->icon().isNull());
}

TEST_F(Panel, AStripWhoseListPushedAZeroIntoItsThumbnailsAcrossCountsOne)
{
    // The strip's own elements come before the 0, 0, 3 that creation appends.
    add(1, CtrlType::Thumbnails, 0, 0, {0, 0, 0});
    rowEnd();
    host->open(false);
    EXPECT_EQ(record(1).Items(), (std::vector<int>{0, 0, 0, 0, 0, 3}));
    const QRect strip = frame(1);
    EXPECT_EQ(strip.width(), 160);
    EXPECT_EQ(strip.height(), 41 + (160 + 12 - 12));
    EXPECT_EQ(host->items.GetHeight(), 8 + strip.height() + 4);
}
