// The panel against a recording settings controller: what each click, choice, wheel and ended edit
// hands over, the refreshes, the actions that open dialogs, field errors and the revert of a dialog.
#include "base/Strings.h"
#include "bindings/ScanModuleInterface.h"
#include "printing/CZQPV_PrintControl.h"
#include "scan/ScanWindows.h"
#include "ui/widgets/CZQPV_SelectFolderObject.h"
#include "ui/widgets/ControlWidgets.h"
#include "windowing/WindowFunctions.h"

#include "tests/support/PanelFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace paneltest;

namespace {

constexpr int kRowEnd = 30001;

class Protocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        pinMetrics();
        fillDesktop(*env.desktop);
        opener = std::make_shared<RecordingOpener>();
        setUIOpener(opener);
        host = std::make_unique<TestHost>();
    }
    void TearDown() override
    {
        host.reset();
        flushDeletes();
        setUIOpener(nullptr);
        unpinMetrics();
        apptest::unbindAll();
    }
    void open(std::vector<Entry> entries)
    {
        fake().page = std::move(entries);
        host->open();
        fake().actions.clear();
        fake().log.clear();
    }
    // The log from its first line that starts with `from`.
    QStringList logFrom(const QString& from) const
    {
        const QStringList& log = fake().log;
        for (qsizetype i = 0; i < log.size(); ++i)
            if (log.at(i).startsWith(from))
                return log.mid(i);
        return {};
    }
    CUIItemCore& record(int id) { return *host->items.GetCtrl(id); }
    QComboBox* popUp(int id) { return host->control<QComboBox>(id); }
    // A user's choice of entry `index` in a pop-up.
    void choose(int id, int index)
    {
        popUp(id)->setCurrentIndex(index);
        emit popUp(id)->activated(index);
    }

    apptest::AppTestEnv env;
    std::shared_ptr<RecordingOpener> opener;
    std::unique_ptr<TestHost> host;
};

}  // namespace

TEST_F(Protocol, ACheckBoxClickIsHandedOverThenThePanelRefreshes)
{
    open({{3610, CtrlType::CheckBox, 6110, CM_OFF}, {kRowEnd, CtrlType::RowEnd}});
    auto* box = host->control<QCheckBox>(3610);
    ASSERT_TRUE(box);
    box->click();
    EXPECT_EQ(fake().actions, (std::vector<Action>{{0, 3610, CM_ON}}));
    EXPECT_EQ(logFrom(QStringLiteral("action")).mid(0, 2),
              (QStringList{QStringLiteral("action 0 3610 4080"), QStringLiteral("count")}));
    // The box shows the controller's answer: it kept the value off.
    EXPECT_FALSE(box->isChecked());
    // The host's own refresh comes after the event.
    const int refreshes = host->refreshes;
    QCoreApplication::processEvents();
    EXPECT_EQ(host->refreshes, refreshes + 1);
    EXPECT_EQ(host->layouts, 1);
    // The panel's answers for absent controls and types without clicks.
    EXPECT_EQ(host->items.OnClicked(9999), 1);
    EXPECT_EQ(host->items.OnKillFocus(3610, QStringLiteral("x")), -1);
    EXPECT_EQ(host->items.OnSelendOK(3610, 1), 0);
}

TEST_F(Protocol, ARadioClickReportsEveryMemberOfItsGroup)
{
    open({{170000 + 6100, CtrlType::GroupBox, 6100},
          {3619, CtrlType::Radio, 6119, CM_RADIO_ON},
          {3577, CtrlType::PopUp, 0, 0x6030001, {0x6030001}},
          {kRowEnd, CtrlType::RowEnd},
          {3624, CtrlType::Radio, 6124, CM_RADIO_OFF},
          {kRowEnd + 1, CtrlType::RowEnd},
          {30700, CtrlType::GroupBoxEnd},
          {kRowEnd + 2, CtrlType::RowEnd}});
    fake().strings[0x6030001] = QStringLiteral("@Filer");
    auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(host->items.GetInstance(3624));
    ASSERT_TRUE(matrix);
    // One column, two rows: 10 points between the cells, the matrix over the members' rows.
    EXPECT_EQ(matrix->columns(), 1);
    EXPECT_EQ(matrix->intercellSpacing(), QSize(0, 10));
    EXPECT_EQ(matrix->geometry().top(), 32);
    EXPECT_EQ(matrix->geometry().bottom() + 1, 32 + 30 + 26);
    EXPECT_EQ(matrix->parentWidget(), host->items.GetInstance(170000 + 6100));
    matrix->cellWithTag(3624)->click();
    EXPECT_EQ(fake().actions, (std::vector<Action>{{0, 3619, CM_RADIO_OFF}, {0, 3624, CM_RADIO_ON}}));
}

TEST_F(Protocol, AChoiceIsHandedOverUnlessItOpensADialogOrIsTheCurrentValue)
{
    fake().strings[0x6050001] = QStringLiteral("@Filer");
    fake().strings[0x6050002] = QStringLiteral("@None");
    open({{3576, CtrlType::PopUp, 0, 4321, {4321, 4322}},
          {kRowEnd, CtrlType::RowEnd},
          {3580, CtrlType::PopUp, 0, 0x6050001, {0x6050001, CM_ADD_APPLICATION}},
          {kRowEnd + 1, CtrlType::RowEnd},
          {3574, CtrlType::PopUp, 0, 4258, {4258, CM_PAPER_CUSTOM}},
          {kRowEnd + 2, CtrlType::RowEnd},
          {3584, CtrlType::PopUp, 0, 4504, {4504, CM_SCALE_CUSTOM}},
          {kRowEnd + 3, CtrlType::RowEnd}});
    EXPECT_EQ(popUp(3576)->count(), 2);
    EXPECT_EQ(popUp(3576)->currentText(), QStringLiteral("JPEG"));
    choose(3576, 1);
    choose(3576, 0);   // the current value again
    choose(3580, 1);   // "add"
    choose(3574, 1);   // custom size
    choose(3584, 1);   // custom scale
    EXPECT_EQ(fake().actions, (std::vector<Action>{{1, 3576, 4322}}));
    ASSERT_EQ(opener->dialogs.size(), 3u);
    // The host rebuilds the format pop-up's window and fits itself to it.
    QCoreApplication::processEvents();
    EXPECT_GE(host->resizes, 1);
}

TEST_F(Protocol, AddInAListOpensTheApplicationListAsASheetAndItsCancelRestoresThePopUp)
{
    fake().strings[0x6050001] = QStringLiteral("@Filer");
    fake().strings[0x6050002] = QStringLiteral("@None");
    open({{3580, CtrlType::PopUp, 0, 0x6050001, {0x6050001, 0x6050002, CM_ADD_APPLICATION}},
          {kRowEnd, CtrlType::RowEnd}});
    // "None" after the first entry is not shown.
    ASSERT_EQ(popUp(3580)->count(), 2);
    EXPECT_EQ(popUp(3580)->itemText(0), QStringLiteral("Files"));
    EXPECT_EQ(popUp(3580)->itemText(1), QStringLiteral("Add…"));
    choose(3580, 1);
    ASSERT_EQ(opener->dialogs.size(), 1u);
    const CUIDialogRequest& r = opener->dialogs[0];
    EXPECT_EQ(r.dialogID, AppDialog::ApplicationList);
    EXPECT_EQ(r.applicationMode, 1);
    EXPECT_EQ(r.title, 9017);
    EXPECT_EQ(r.showMode, CUIDialogRequest::kSheet);
    EXPECT_EQ(r.applicationIndex, 0x6050001);
    EXPECT_EQ(r.parent, host.get());
    EXPECT_EQ(host->defaultResets, 1);
    EXPECT_TRUE(fake().actions.empty());
    // Cancelled: the unchanged value goes back and the pop-up shows it again.
    opener->End(0, 2, 0);
    EXPECT_EQ(fake().actions, (std::vector<Action>{{1, 3580, 0x6050001}}));
    EXPECT_EQ(popUp(3580)->currentData().toInt(), 0x6050001);
    EXPECT_EQ(host->defaultSets, 1);
    // OK with a new entry: the record takes it.
    choose(3580, 1);
    opener->End(1, 1, 0x6050002);
    EXPECT_EQ(fake().actions.back(), (Action{1, 3580, 0x6050002}));
}

TEST_F(Protocol, ACancelledCustomSizeRestoresTheSettingsItsDialogChanged)
{
    fake().values[UIID::CustomWidth] = 163200;
    fake().values[UIID::CustomHeight] = 211200;
    fake().values[UIID::DisplayUnit] = CM_UNIT_INCH;
    open({{3574, CtrlType::PopUp, 0, 4258, {4258, CM_PAPER_CUSTOM}}, {kRowEnd, CtrlType::RowEnd}});
    EXPECT_EQ(popUp(3574)->itemText(1), QStringLiteral("Custom (8.50 × 11.00 in)"));
    choose(3574, 1);
    ASSERT_EQ(opener->dialogs.size(), 1u);
    EXPECT_EQ(opener->dialogs[0].dialogID, 3574);
    EXPECT_EQ(opener->dialogs[0].title, 9142);
    EXPECT_EQ(opener->dialogs[0].value, CM_PAPER_CUSTOM);
    // The dialog's fields change the settings while it is open.
    m_UIControll.SetValue(kId, UIID::CustomWidth, 19200);
    m_UIControll.SetValue(kId, UIID::CustomHeight, 19200);
    m_UIControll.SetValue(kId, UIID::DisplayUnit, CM_UNIT_MM);
    opener->End(0, 2, 0);
    EXPECT_EQ(fake().values[UIID::CustomWidth], 163200);
    EXPECT_EQ(fake().values[UIID::CustomHeight], 211200);
    EXPECT_EQ(fake().values[UIID::DisplayUnit], CM_UNIT_INCH);
    EXPECT_EQ(fake().actions, (std::vector<Action>{{1, 3574, 4258}}));
}

// A size never set (the settings answer -1) shows and opens as the paper size in use, and a
// cancel leaves it unset; an unset scale opens as 100 %.
TEST_F(Protocol, AnUnsetCustomSizeOpensAsThePaperInUse)
{
    fake().values[UIID::CustomWidth] = -1;
    fake().values[UIID::CustomHeight] = -1;
    fake().values[UIID::CustomScale] = -1;
    fake().values[UIID::DisplayUnit] = CM_UNIT_MM;
    open({{3574, CtrlType::PopUp, 0, CM_PAPER_A4, {CM_PAPER_A4, CM_PAPER_CUSTOM}},
          {kRowEnd, CtrlType::RowEnd},
          {3584, CtrlType::PopUp, 0, 4504, {4504, CM_SCALE_CUSTOM}},
          {kRowEnd + 1, CtrlType::RowEnd}});
    EXPECT_EQ(popUp(3574)->itemText(1), QStringLiteral("Custom (210.0 × 297.0 mm)"));
    EXPECT_EQ(popUp(3584)->itemText(1), QStringLiteral("Custom (100%)"));
    choose(3574, 1);
    ASSERT_EQ(opener->dialogs.size(), 1u);
    EXPECT_EQ(fake().values[UIID::CustomWidth], 158741);
    EXPECT_EQ(fake().values[UIID::CustomHeight], 224504);
    opener->End(0, 2, 0);
    EXPECT_EQ(fake().values[UIID::CustomWidth], -1);
    EXPECT_EQ(fake().values[UIID::CustomHeight], -1);
    choose(3584, 1);
    ASSERT_EQ(opener->dialogs.size(), 2u);
    EXPECT_EQ(fake().values[UIID::CustomScale], 100);
    opener->End(1, 1, CM_SCALE_CUSTOM);
    EXPECT_EQ(fake().values[UIID::CustomScale], 100);
}

TEST_F(Protocol, SmallSettingsActions)
{
    fake().strings[0x2000001] = QStringLiteral("Ostrel ZQ100 series");
    fake().strings[0x2000002] = QStringLiteral("Ostrel ZQ90 series");
    fake().values[UIID::DisplayUnit] = CM_UNIT_MM;
    open({{3592, CtrlType::PopUp, 0, 0x2000001, {0x2000001, 0x2000002}},
          {kRowEnd, CtrlType::RowEnd},
          {8019, CtrlType::PopUp, 0, AppString::UnitMillimetre, {AppString::UnitInch, AppString::UnitMillimetre}},
          {kRowEnd + 1, CtrlType::RowEnd},
          {8024, CtrlType::Label, 0},
          {kRowEnd + 2, CtrlType::RowEnd}});
    // The unit label in millimetres.
    EXPECT_EQ(host->control<QLabel>(8024)->text(), QStringLiteral("Unit: mm (1 in = 25.4, at most 297.0)"));
    // The current device again loads nothing; another one is loaded.
    host->items.OnSelendOK(3592, 0x2000001);
    EXPECT_TRUE(fake().updates.empty());
    host->items.OnSelendOK(3592, 0x2000002);
    EXPECT_EQ(fake().updates, std::vector<uint32_t>{2});
    // Inches are chosen before the panel refreshes.
    fake().log.clear();
    host->items.OnSelendOK(8019, AppString::UnitInch);
    EXPECT_EQ(logFrom(QStringLiteral("value")).mid(0, 2),
              (QStringList{QStringLiteral("value 50000 4661"), QStringLiteral("count")}));
}

TEST_F(Protocol, PopUpsWithoutTheirEntryChooseTheFirstAndHideEmptyEntries)
{
    fake().strings[0x6030001] = QString();   // an application that is gone
    fake().strings[0x6030002] = QStringLiteral("@Filer");
    fake().strings[0x6030003] = QStringLiteral("@None");
    open({{3577, CtrlType::PopUp, 0, 0x6030001, {0x6030001, 0x6030002, 0x6030003}},
          {kRowEnd, CtrlType::RowEnd},
          {3579, CtrlType::PopUp, 0, 0x6000009, {0x6030003, 0x6030002}},
          {kRowEnd + 1, CtrlType::RowEnd}});
    // The empty entry is not shown and the choice moved on to the next id; "None" shows only as
    // the first entry.
    EXPECT_EQ(popUp(3577)->count(), 1);
    EXPECT_EQ(record(3577).Value(), 0x6030002);
    EXPECT_EQ(popUp(3577)->currentText(), QStringLiteral("Files"));
    EXPECT_EQ(popUp(3579)->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(popUp(3579)->count(), 2);
    // A value that names no entry: the first is chosen and reported (when the pop-up is built).
    EXPECT_EQ(record(3579).Value(), 0x6030003);
    host->items.UpdateUI(1);
    EXPECT_NE(std::find(fake().actions.begin(), fake().actions.end(), Action{1, 3579, 0x6030003}), fake().actions.end());
}

// The default after-scan choice reveals the folder whatever the desktop names for folders; the
// pop-up shows that choice, not the next entry in its place.
TEST_F(Protocol, TheFileManagerEntryShowsWhereTheDesktopNamesNoApplicationForFolders)
{
    env.desktop->defaults.erase(QStringLiteral("inode/directory"));
    fake().strings[0x6030001] = QStringLiteral("@Filer");
    fake().strings[0x6030002] = QStringLiteral("@Viewer");
    fake().strings[0x6030003] = QStringLiteral("@None");
    open({{3577, CtrlType::PopUp, 0, 0x6030001, {0x6030001, 0x6030002, 0x6030003, CM_ADD_APPLICATION}},
          {kRowEnd, CtrlType::RowEnd}});
    EXPECT_EQ(popUp(3577)->currentText(), QStringLiteral("File Manager"));
    EXPECT_FALSE(popUp(3577)->itemIcon(0).isNull());
    EXPECT_EQ(record(3577).Value(), 0x6030001);
    EXPECT_TRUE(fake().actions.empty());
}

namespace {

struct WheelWatch : QObject {
    int wheels = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        wheels += event->type() == QEvent::Wheel;
        return false;
    }
};

// Notches of the mouse wheel over the middle of a control, delivered as the window system's are
// (spontaneous: the application then gives focus by the wheel and passes an ignored one on to
// the parents).
void turnWheel(QWidget* control, int notches)
{
    const QPointF local = QRectF(control->rect()).center();
    QWheelEvent event(local, control->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(control, &event);
}

}  // namespace

// Scrolling a page over its pop-ups changes no setting; a pop-up the user gave focus steps with
// the wheel, but never onto an entry that opens a dialog.
TEST_F(Protocol, TheWheelChangesOnlyAFocusedPopUpAndNeverOpensADialog)
{
    fake().strings[0x6030001] = QStringLiteral("@Filer");
    fake().strings[0x6030002] = QStringLiteral("@Viewer");
    open({{3577, CtrlType::PopUp, 0, 0x6030001, {0x6030001, 0x6030002, CM_ADD_APPLICATION}},
          {kRowEnd, CtrlType::RowEnd},
          {3574, CtrlType::PopUp, 0, 4258, {4258, CM_PAPER_CUSTOM, 4259}},
          {kRowEnd + 1, CtrlType::RowEnd}});
    // The model takes each choice.
    fake().onAction = [](const Action& a) {
        if (Entry* e = fake().entry(a.id))
            e->value = a.value;
    };
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get(), 120000));
    WheelWatch page;
    host->panel->installEventFilter(&page);
    host->panel->setFocus();   // away from the first pop-up, which the window's activation focused

    // Unfocused: the wheel goes on to the page and takes no focus.
    for (int id : {3577, 3574})
        for (int notches : {-1, -1, 1}) {
            turnWheel(popUp(id), notches);
            EXPECT_FALSE(popUp(id)->hasFocus()) << id;
        }
    EXPECT_EQ(page.wheels, 6);
    EXPECT_TRUE(fake().actions.empty());
    EXPECT_EQ(popUp(3577)->currentIndex(), 0);
    EXPECT_EQ(popUp(3574)->currentIndex(), 0);

    // Focused: one entry per notch, the dialog entries passed over or never reached.
    popUp(3577)->setFocus();
    ASSERT_TRUE(popUp(3577)->hasFocus());
    turnWheel(popUp(3577), -1);
    turnWheel(popUp(3577), -1);   // "Add…" is next: nothing
    EXPECT_EQ(popUp(3577)->currentIndex(), 1);
    popUp(3574)->setFocus();
    turnWheel(popUp(3574), -1);   // over the custom size to letter
    EXPECT_EQ(popUp(3574)->currentIndex(), 2);
    turnWheel(popUp(3574), 1);
    EXPECT_EQ(popUp(3574)->currentIndex(), 0);
    EXPECT_EQ(fake().actions, (std::vector<Action>{{1, 3577, 0x6030002}, {1, 3574, 4259}, {1, 3574, 4258}}));
    EXPECT_TRUE(opener->dialogs.empty());
    EXPECT_EQ(page.wheels, 6);
    host->panel->removeEventFilter(&page);
}

TEST_F(Protocol, TheFilePrefixIsCheckedWhenItsEditEnds)
{
    fake().strings[0x0C100001] = QStringLiteral("IMG");
    open({{3594, CtrlType::ComboBox, 0, 0x0C100001, {0x0C100001}}, {kRowEnd, CtrlType::RowEnd}});
    const struct {
        QString typed;
        QString stored;
        std::vector<uint32_t> messages;
    } cases[] = {
        {QString(70, QLatin1Char('a')), QString(64, QLatin1Char('a')), {0x97B00}},
        {QString(), QStringLiteral("IMG"), {0x97A00}},
        {QStringLiteral(".hidden"), QStringLiteral("IMG"), {0x98800}},
        // Too long and hidden: cut, then refused for its dot; both are said.
        {QLatin1Char('.') + QString(69, QLatin1Char('a')), QStringLiteral("IMG"), {0x97B00, 0x98800}},
        {QStringLiteral("Trip:2"), QStringLiteral("Trip:2"), {}},
        // Cut at 64, never inside a character made of two halves.
        {QString(63, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x93\xB7") + QStringLiteral("cd"),
         QString(63, QLatin1Char('b')), {0x97B00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        fake().strings[0x0C100001] = QStringLiteral("IMG");
        env.presenter->boxes.clear();
        host->items.ResetFieldError();
        // The host hands the text over with "/" turned into ":".
        host->controlTextDidEndEditing(3594, QString(c.typed).replace(QLatin1Char(':'), QLatin1Char('/')));
        EXPECT_EQ(fake().strings[0x0C100001], c.stored);
        EXPECT_EQ(fake().actions.back(), (Action{2, 3594, 0x0C100001}));
        EXPECT_EQ(env.presenter->codes(), c.messages);
        EXPECT_EQ(host->items.HasFieldError(), !c.messages.empty());
        if (!c.messages.empty())
            host->items.m_timeInvalidateInput = 0;   // the next case starts without the second
    }
    // The field shows ":" as "/".
    fake().strings[0x0C100001] = QStringLiteral("Trip:2");
    record(3594).SetUpdateString();
    record(3594).UpdateString();
    EXPECT_EQ(popUp(3594)->itemText(0), QStringLiteral("Trip/2"));
}

TEST_F(Protocol, LengthFieldsAndTheFieldErrorSecond)
{
    fake().values[UIID::DisplayUnit] = CM_UNIT_INCH;
    fake().noPage = true;
    CUIItemCore width(kId, AppControl::CustomWidth, 0, CtrlType::NumberField, 163200, {0, 0, 19200, 192000});
    host->items.AddCtrlItem(width);
    host->items.AddCtrlItem(CUIItemCore(kId, kRowEnd, 0, CtrlType::RowEnd));
    host->open();
    EXPECT_EQ(host->control<QLineEdit>(AppControl::CustomWidth)->text(), QStringLiteral("8.50"));
    // The same width again: -1, nothing stored, nothing shown.
    EXPECT_EQ(host->items.OnKillFocus(AppControl::CustomWidth, QStringLiteral("8.50")), -1);
    EXPECT_TRUE(fake().setValues.empty());
    EXPECT_TRUE(env.presenter->boxes.empty());
    // A new width is stored in the custom width.
    EXPECT_EQ(host->items.OnKillFocus(AppControl::CustomWidth, QStringLiteral("9")), 0);
    EXPECT_EQ(fake().values[UIID::CustomWidth], 9 * 19200);
    EXPECT_EQ(record(AppControl::CustomWidth).Value(), 9 * 19200);
    EXPECT_FALSE(host->items.HasFieldError());
    // Too wide: the largest width, and the width message.
    host->items.OnKillFocus(AppControl::CustomWidth, QStringLiteral("20"));
    EXPECT_EQ(fake().values[UIID::CustomWidth], 192000);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{0x97F00});
    EXPECT_EQ(host->control<QLineEdit>(AppControl::CustomWidth)->text(), QStringLiteral("10.00"));
    // OK stays refused for a second after the message, even once the error is reset.
    EXPECT_TRUE(host->items.HasFieldError());
    host->items.ResetFieldError();
    EXPECT_TRUE(host->items.HasFieldError());
    QThread::msleep(1100);
    EXPECT_FALSE(host->items.HasFieldError());
    // Not a number: the field keeps its value; while the dialog is being cancelled nothing shows.
    host->items.SetInputCancel();
    host->items.OnKillFocus(AppControl::CustomWidth, QStringLiteral("wide"));
    EXPECT_EQ(env.presenter->boxes.size(), 1u);
    EXPECT_FALSE(host->items.HasFieldError());
    EXPECT_EQ(fake().values[UIID::CustomWidth], 192000);
    host->items.ResetInputCancel();
}

// A field error is the user's own to correct in the open window: it fails the start only where
// nobody can correct it.
TEST_F(Protocol, AFieldErrorFailsTheStartOnlyWhereNobodyCanCorrectIt)
{
    fake().values[UIID::DisplayUnit] = CM_UNIT_MM;
    fake().noPage = true;
    host->items.AddCtrlItem(CUIItemCore(kId, AppControl::CustomWidth, 0, CtrlType::NumberField, 163200, {0, 0, 19200, 163200}));
    host->items.AddCtrlItem(CUIItemCore(kId, kRowEnd, 0, CtrlType::RowEnd));
    host->open();
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "with a user" : "without a user");
        env.presenter->display = display;
        env.presenter->boxes.clear();
        ExitStatus::Reset();
        host->items.OnKillFocus(AppControl::CustomWidth, QStringLiteral("999"));
        EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::WidthOutOfRange});
        EXPECT_EQ(ExitStatus::Value(), display ? ExitStatus::kSuccess : ExitStatus::kFailure);
        host->items.OnKillFocus(AppControl::CustomWidth, QStringLiteral("100"));
    }
}

TEST_F(Protocol, RevertGivesBackTheOpeningValuesOfChoicesAndSwitches)
{
    fake().strings[0x0C100001] = QStringLiteral("IMG");
    fake().strings[0x0C100002] = QStringLiteral("DOC");
    open({{3576, CtrlType::PopUp, 0, 4321, {4321, 4322}},
          {3594, CtrlType::ComboBox, 0, 0x0C100001, {0x0C100001, 0x0C100002}},
          {3610, CtrlType::CheckBox, 6110, CM_OFF},
          {170000, CtrlType::GroupBox, 6100},
          {3613, CtrlType::Radio, 6113, CM_RADIO_ON},
          {3614, CtrlType::Radio, 6114, CM_RADIO_OFF},
          {kRowEnd, CtrlType::RowEnd},
          {30700, CtrlType::GroupBoxEnd},
          {8022, CtrlType::NumberField, 0, 100},
          {kRowEnd + 1, CtrlType::RowEnd}});
    // The dialog changed them all.
    fake().entry(3576)->value = 4322;
    fake().entry(3594)->value = 0x0C100002;
    fake().entry(3610)->value = CM_ON;
    fake().entry(3613)->value = CM_RADIO_OFF;
    fake().entry(3614)->value = CM_RADIO_ON;
    fake().entry(8022)->value = 200;
    host->items.RevertValue();
    EXPECT_EQ(fake().actions, (std::vector<Action>{{1, 3576, 4321},
                                                   {1, 3594, 0x0C100001},
                                                   {0, 3610, CM_OFF},
                                                   {0, 3613, CM_RADIO_ON},
                                                   {0, 3614, CM_RADIO_OFF}}));
}

TEST_F(Protocol, RefreshesFollowTheTable)
{
    open({{3610, CtrlType::CheckBox, 6110, CM_OFF},
          {kRowEnd, CtrlType::RowEnd},
          {3609, CtrlType::CheckBox, 6109, CM_OFF},
          {kRowEnd + 1, CtrlType::RowEnd},
          {3703, CtrlType::CheckBox, 6203, CM_OFF, {}, CM_ENABLED, CM_HIDDEN},
          {kRowEnd + 2, CtrlType::RowEnd},
          {3595, CtrlType::PopUp, 0, 77, {}},
          {3646, CtrlType::PopUp, 0, 0, {5, 6}},
          {kRowEnd + 3, CtrlType::RowEnd},
          {3632, CtrlType::PushButton, AppString::ReplacedCaption, CM_ACTS_FOR_ITSELF}});
    // The replaced caption and the remembered value of 3595 in the list of 3646.
    EXPECT_EQ(record(3632).StringID(), AppString::ReplacementCaption);
    EXPECT_EQ(host->control<QPushButton>(3632)->text(), ReadStringData(kId, AppString::ReplacementCaption));
    EXPECT_EQ(record(3646).Items(), (std::vector<int>{5, 6, 77}));
    EXPECT_FALSE(host->items.IsUpdate());

    // Nothing changed: the last entry is the first to redraw; the values and states show at once.
    host->items.UpdateUI(0);
    EXPECT_EQ(host->items.GetNeedlessRedraw(), 9);
    fake().entry(3610)->value = CM_ON;
    fake().entry(3609)->enable = CM_DISABLED;
    fake().entry(3703)->visible = CM_SHOWN;
    fake().entry(3609)->visible = CM_HIDDEN;
    EXPECT_TRUE(host->items.IsUpdate());
    host->items.UpdateUI(0);
    EXPECT_TRUE(host->control<QCheckBox>(3610)->isChecked());
    EXPECT_FALSE(host->control<QCheckBox>(3609)->isEnabled());
    EXPECT_TRUE(host->control<QCheckBox>(3609)->isHidden());
    EXPECT_FALSE(host->control<QCheckBox>(3703)->isHidden());
    EXPECT_EQ(host->items.GetNeedlessRedraw(), 2);
    // A row the controller adds shows nothing until the host rebuilds.
    QWidget* before = host->items.GetInstance(3610);
    fake().page.insert(fake().page.begin(), Entry{3599, CtrlType::CheckBox, 6099, CM_OFF});
    fake().page.insert(fake().page.begin() + 1, Entry{kRowEnd + 9, CtrlType::RowEnd});
    host->items.UpdateUI(0);
    EXPECT_TRUE(host->items.IsRequireUpdateLayout());
    EXPECT_EQ(host->items.GetInstance(3599), nullptr);
    EXPECT_EQ(host->items.GetInstance(3610), before);
    host->items.UpdateUI(1);
    EXPECT_FALSE(host->items.IsRequireUpdateLayout());
    EXPECT_NE(host->items.GetInstance(3599), nullptr);
    // Without a page the controls stay and their contents refresh.
    fake().noPage = true;
    host->items.UpdateUI(0);
    EXPECT_NE(host->items.GetInstance(3599), nullptr);
}

TEST_F(Protocol, APushButtonCanClickForAnotherControlAndIconButtonsToggle)
{
    open({{3610, CtrlType::CheckBox, 6110, CM_OFF},
          {kRowEnd, CtrlType::RowEnd},
          {7001, CtrlType::PushButton, 6131, 3610},
          {3648, CtrlType::IconButton, 0, CM_OFF},
          {kRowEnd + 1, CtrlType::RowEnd}});
    host->control<QPushButton>(7001)->click();
    EXPECT_EQ(fake().actions, (std::vector<Action>{{0, 3610, CM_ON}}));
    host->control<QToolButton>(3648)->click();
    EXPECT_EQ(fake().actions.back(), (Action{0, 3648, CM_ON}));
}

TEST_F(Protocol, AQuestionBoxCanTurnItsCheckBoxBackOff)
{
    open({{AppControl::QuestionReplace, CtrlType::CheckBox, 6110, CM_OFF}, {kRowEnd, CtrlType::RowEnd}});
    env.presenter->answer = 2;
    host->items.OnClicked(AppControl::QuestionReplace);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{0x97500});
    EXPECT_EQ(fake().actions, (std::vector<Action>{{0, AppControl::QuestionReplace, CM_OFF}}));
}

TEST_F(Protocol, ThePreferencesButtonRebuildsItsHostAfterTheClick)
{
    // A preferences window that ends at once, so that the control's follow-up runs on the click.
    struct EndedAtOnce : ScanWindows {
        int openPreferences(QWidget* parent, int, ScanModuleInterface* owner) override
        {
            ScanModuleInterface::EndPreferences(owner, parent);
            return 2;
        }
    };
    setScanWindows(std::make_shared<EndedAtOnce>());
    struct Restore {
        ~Restore() { setScanWindows(nullptr); }
    } restore;
    open({{3631, CtrlType::PushButton, 6131, CM_ACTS_FOR_ITSELF},
          {30500, CtrlType::ButtonRow},
          {3632, CtrlType::PushButton, 6132, CM_ACTS_FOR_ITSELF},
          {kRowEnd, CtrlType::RowEnd}});
    host->control<QPushButton>(3632)->click();
    EXPECT_EQ(fake().actions, (std::vector<Action>{{0, 3632, CM_ACTS_FOR_ITSELF}}));
    EXPECT_EQ(m_ScanModule.CallbackUIItem(), nullptr);
    EXPECT_EQ(host->layouts, 1);
    // The rebuild runs once the click is over; the new controls work as the old ones did.
    QCoreApplication::processEvents();
    EXPECT_EQ(host->layouts, 2);
    flushDeletes();
    host->control<QPushButton>(3632)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(host->layouts, 3);
    // Help goes to the manual.
    host->control<QPushButton>(3631)->click();
    ASSERT_EQ(opener->panels.size(), 1u);
    EXPECT_EQ(opener->panels[0].kind, 2);
    EXPECT_EQ(opener->panels[0].id, 3631);
}

TEST_F(Protocol, TheFolderButtonChoosesTheTemporaryFolder)
{
    const QString folder = env.dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(folder);
    fake().strings[UIID::TemporaryFolder] = env.dir.path();
    open({{3596, CtrlType::PathField, 0, static_cast<int>(UIID::TemporaryFolder)},
          {3629, CtrlType::PushButton, 6129, CM_ACTS_FOR_ITSELF},
          {kRowEnd, CtrlType::RowEnd}});
    auto* field = host->control<CZQPV_PathField>(3596);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->path(), env.dir.path());
    const auto dialog = [&] { return host->findChild<QFileDialog*>(); };
    // Cancelled: nothing changes and no hook runs, the window gets its default button back.
    host->control<QPushButton>(3629)->click();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(QDir(dialog()->directory()).canonicalPath(), QDir(env.dir.path()).canonicalPath());
    dialog()->reject();
    flushDeletes();
    EXPECT_TRUE(fake().actions.empty());
    EXPECT_EQ(host->defaultSets, host->defaultResets);
    // Chosen: stored as the temporary folder, then the click is handed over and the field shows it.
    host->control<QPushButton>(3629)->click();
    ASSERT_TRUE(dialog());
    dialog()->selectFile(folder);
    static_cast<QDialog*>(dialog())->accept();
    EXPECT_EQ(fake().strings[UIID::TemporaryFolder], QDir(folder).canonicalPath());
    EXPECT_EQ(fake().actions, (std::vector<Action>{{0, 3629, CM_ACTS_FOR_ITSELF}}));
    EXPECT_EQ(field->path(), QDir(folder).canonicalPath());
    flushDeletes();
}

TEST_F(Protocol, ASliderReportsItsSettingsValue)
{
    fake().noPage = true;
    host->items.AddCtrlItem(CUIItemCore(kId, 8050, 0, CtrlType::Slider, 100, {0, 100}));
    host->items.AddCtrlItem(CUIItemCore(kId, kRowEnd, 0, CtrlType::RowEnd));
    host->open();
    auto* slider = host->control<QSlider>(8050);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value(), 3);
    slider->setValue(6);
    EXPECT_EQ(fake().actions, (std::vector<Action>{{2, 8050, 150}}));
}

TEST_F(Protocol, ButtonsThatOpenDialogsAndPanels)
{
    open({{3325, CtrlType::PushButton, 6025, CM_ACTS_FOR_ITSELF},
          {kRowEnd, CtrlType::RowEnd},
          {3628, CtrlType::PushButton, 6131, CM_ACTS_FOR_ITSELF},
          {3627, CtrlType::PushButton, 6131, CM_ACTS_FOR_ITSELF},
          {3630, CtrlType::PushButton, 6130, CM_ACTS_FOR_ITSELF},
          {kRowEnd + 1, CtrlType::RowEnd}});
    // The feeder options: a sheet titled 9158; the click reaches the controller when it ends.
    host->control<QPushButton>(3325)->click();
    ASSERT_EQ(opener->dialogs.size(), 1u);
    EXPECT_EQ(opener->dialogs[0].dialogID, 3325);
    EXPECT_EQ(opener->dialogs[0].title, 9158);
    EXPECT_EQ(opener->dialogs[0].value, 3325);
    EXPECT_EQ(opener->dialogs[0].showMode, CUIDialogRequest::kSheet);
    EXPECT_TRUE(fake().actions.empty());
    opener->End(0, 2, 0);
    EXPECT_EQ(fake().actions, (std::vector<Action>{{0, 3325, CM_ACTS_FOR_ITSELF}}));
    // An end after its panel was rebuilt finds no record and does nothing.
    host->control<QPushButton>(3325)->click();
    host->UpdateUILayout();
    opener->End(1, 1, 0);
    EXPECT_EQ(fake().actions.size(), 1u);
    // The print panels and the network selector.
    host->control<QPushButton>(3628)->click();
    host->control<QPushButton>(3627)->click();
    host->control<QPushButton>(3630)->click();
    ASSERT_EQ(opener->panels.size(), 3u);
    EXPECT_EQ(opener->panels[0].kind, 0);
    EXPECT_EQ(opener->panels[1].kind, 1);
    EXPECT_EQ(opener->panels[2].kind, 3);
    EXPECT_EQ(opener->panels[2].id, CM_FUNCTION_PULL_SELECTOR);
}

TEST_F(Protocol, TheStandardOpenerShowsThePrintControllersPanels)
{
    setUIOpener(nullptr);
    open({{3627, CtrlType::PushButton, 6131, CM_ACTS_FOR_ITSELF}, {kRowEnd, CtrlType::RowEnd}});
    host->control<QPushButton>(3627)->click();
    CZQPV_PrintControl* control = CZQPV_PrintControl::dlgMain();
    QPointer<QPageSetupDialog> layout = control->pageLayoutPanel();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->parentWidget(), host.get());
    EXPECT_EQ(layout->windowModality(), Qt::WindowModal);
    // The panel does not hold up the click: it reached the controller at once.
    EXPECT_EQ(fake().actions, (std::vector<Action>{{0, 3627, CM_ACTS_FOR_ITSELF}}));
    layout->reject();
    flushDeletes();
}
