// The dialog host window against a recording settings controller (and once against the real one):
// its show modes, the end of a dialog (revert, page put back, one completion call after the window
// closed), field errors and the close box, the re-frame after a click, the layouts the dispatch
// chooses, the window's size rules, the function buttons' images and the tool tips.
#include "base/ResourceImages.h"
#include "base/Strings.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/widgets/AppMenus.h"
#include "ui/widgets/ControlWidgets.h"
#include "windowing/WindowPlacement.h"

#include "tests/support/ModalClicker.h"
#include "tests/support/PanelFixtures.h"

#include <QHelpEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QToolTip>

using namespace paneltest;
using apptest::ModalClicker;

namespace {

// The id of a page's first row end. Further row ends take the next numbers, so that each record of
// a page has an id of its own.
constexpr int kRowEnd = 30001;
// Handed to the window by make() and expected back unchanged in the completion call.
constexpr int kValue = 77;

// One completion call as recordEnd saw it, with the state of the window at that moment.
struct End {
    int code;
    int value;
    void* context;
    bool windowGone;   // the window was closed when the call came
};
std::vector<End>& ends()
{
    static std::vector<End> e;
    return e;
}
// The window whose end is being watched. The QPointer turns null when the window is deleted, so
// recordEnd can ask it at a time when the object may be gone.
QPointer<CZQPV_DlgMain>& ending()
{
    static QPointer<CZQPV_DlgMain> d;
    return d;
}
void recordEnd(int code, int value, void* context)
{
    // A deleted window and a hidden one both count as gone. The null test comes first because the
    // pointer may have been cleared.
    ends().push_back({code, value, context, !ending() || !ending()->isVisible()});
}

// open() gives the fake controller a page of entries, lets the window build its controls from them
// and returns while it is shown. The tests then click or send events, and read the result in
// fake().actions and fake().values, and in ends() for the completion call.
class DialogHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        // One case of the end test opens its window on the reopen's instance, so that instance is
        // initialised too.
        m_UIControll.Initialize(AppInstance::Reopen);
        pinMetrics();
        ends().clear();
        parent.setWindowTitle(QStringLiteral("opener"));
        parent.resize(600, 400);
        parent.show();
    }
    void TearDown() override
    {
        // Ends what a test left open, before the deferred deletions run and the controller is
        // unbound. These ends are recorded as well, which does no harm as SetUp clears the list.
        // The context they pass is the fixture, which is still alive here.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CZQPV_DlgMain*>(w); dlg && dlg->isVisible())
                dlg->Exit(CZQPV_DlgMain::kExitCancel);
        flushDeletes();
        unpinMetrics();
        apptest::unbindAll();
    }
    // A window of a dialog id over `parent`, prepared as the openers prepare it.
    CZQPV_DlgMain* make(int dialogID, int rbnid = kId)
    {
        CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
        dlg->SetRBNID(rbnid);
        dlg->setCtrlID(dialogID);
        dlg->setWindowTitle(AppString::Name);
        dlg->setValue(kValue);
        dlg->setFunction(recordEnd);
        dlg->setThis(this);
        // The last window made is the one watched. With one dialog opened inside another,
        // windowGone therefore speaks of the inner window, even in the outer one's call.
        ending() = dlg;
        return dlg;
    }
    // For the modes that return while the window is open; an application-modal DoModal would block
    // here and answer an exit code instead of 3. The page must be in place before, because DoModal
    // builds the controls from it. The actions are cleared last, so a test sees only what follows
    // the opening.
    CZQPV_DlgMain* open(int dialogID, int mode, std::vector<Entry> entries, int rbnid = kId)
    {
        fake().page = std::move(entries);
        CZQPV_DlgMain* dlg = make(dialogID, rbnid);
        EXPECT_EQ(dlg->DoModal(&parent, mode), 3);
        fake().actions.clear();
        return dlg;
    }
    // The ids of the records the window built, in order.
    static std::vector<int> ids(CZQPV_DlgMain& dlg)
    {
        std::vector<int> out;
        for (const CUIItemCore& item : dlg.ControlPanel().GetItem())
            out.push_back(item.CtrlID());
        return out;
    }
    static bool shows(const QAbstractButton* button, const QImage& image)
    {
        // A missing image fails here at once, so a resource that could not be read never passes as
        // equal to an empty icon.
        if (!button || image.isNull() || button->iconSize() != image.size())
            return false;
        // Both through a pixmap, as the icon holds it.
        return button->icon().pixmap(image.size()).toImage().convertToFormat(QImage::Format_ARGB32) ==
               QPixmap::fromImage(image).toImage().convertToFormat(QImage::Format_ARGB32);
    }

    apptest::AppTestEnv env;
    QWidget parent;
};

// The smallest page that can show a revert: its check box starts off, so putting it back appears
// as an action that sets 3610 to CM_OFF.
const std::vector<Entry> kCheckPage{{3610, CtrlType::CheckBox, 6110, CM_OFF}, {kRowEnd, CtrlType::RowEnd}};

}  // namespace

// ---- The end of a dialog ----

TEST_F(DialogHost, TheEndRevertsPutsThePageBackAndCallsOnceAfterTheWindowClosed)
{
    // `button` is both the control clicked and the exit code expected. `pageAfter` is the page the
    // controller must be on once the window has ended.
    struct Case {
        int dialog;
        int mode;
        int rbnid;
        int button;
        bool reverts;
        int pageAfter;
    };
    const Case cases[] = {
        {CM_PAGE_FORMAT, CZQPV_DlgMain::kSheet, kId, AppControl::Cancel, true, CM_FUNCTION_DOCUMENT},
        {CM_PAGE_FORMAT, CZQPV_DlgMain::kSheet, kId, AppControl::OK, false, CM_FUNCTION_DOCUMENT},
        // The main window keeps what the user changed; it has no OK of its own.
        {CM_FUNCTION_MAIN, CZQPV_DlgMain::kModeless, kId, AppControl::Cancel, false, CM_FUNCTION_DOCUMENT},
        // A reopen's instance serves one window: its page is switched and not put back.
        {CM_PAGE_FORMAT, CZQPV_DlgMain::kSheet, AppInstance::Reopen, AppControl::Cancel, true, CM_PAGE_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dialog " << c.dialog << " instance " << c.rbnid << " button " << c.button);
        ends().clear();
        // Set for each case, since a case may leave the controller on another page, as the
        // reopen's does.
        fake().values[UIID::Function] = CM_FUNCTION_DOCUMENT;
        std::vector<Entry> page = kCheckPage;
        if (c.dialog == CM_FUNCTION_MAIN)   // the main window's rows hold no Cancel: the host's id acts
            page.push_back({AppControl::Cancel, CtrlType::PushButton, AppString::Cancel, CM_ACTS_FOR_ITSELF});
        CZQPV_DlgMain* dlg = open(c.dialog, c.mode, page, c.rbnid);
        // The dialog's id serves as its page number while it is open.
        EXPECT_EQ(fake().values[UIID::Function], c.dialog);
        // The user changed the check box; the controller has taken it.
        fake().entry(3610)->value = CM_ON;
        ModalClicker::clickControl(*dlg, c.button);
        // The change above was written straight into the fake entry and left no action of its own.
        // An action that sets the box to off can thus only be the revert to the value it had at
        // the opening.
        const bool reverted = std::find(fake().actions.begin(), fake().actions.end(), Action{0, 3610, CM_OFF}) !=
                              fake().actions.end();
        EXPECT_EQ(reverted, c.reverts);
        EXPECT_EQ(fake().values[UIID::Function], c.pageAfter);
        ASSERT_EQ(ends().size(), 1u);
        EXPECT_EQ(ends()[0].code, c.button);
        EXPECT_EQ(ends()[0].value, kValue);
        EXPECT_EQ(ends()[0].context, this);
        EXPECT_TRUE(ends()[0].windowGone);
        // The controls are gone, and a second end changes nothing.
        EXPECT_TRUE(dlg->ControlPanel().GetItem().empty());
        // The pointer is still good here: the deletion of the closed window waits for
        // flushDeletes().
        dlg->Exit(CZQPV_DlgMain::kExitOK);
        EXPECT_EQ(ends().size(), 1u);
        flushDeletes();
    }
}

TEST_F(DialogHost, AFieldErrorKeepsTheWindowOpenAndTheCloseBoxCancels)
{
    CZQPV_DlgMain* dlg = open(CM_PAGE_FORMAT, CZQPV_DlgMain::kSheet, kCheckPage);
    fake().entry(3610)->value = CM_ON;
    // Sets the panel's flag directly, standing for a field whose content was rejected.
    dlg->ControlPanel().m_bHasFieldError = 1;
    EXPECT_FALSE(dlg->Exit(CZQPV_DlgMain::kExitOK));
    // Cancel through Exit is held back by the error as well; only the close box gets past it.
    EXPECT_FALSE(dlg->Exit(CZQPV_DlgMain::kExitCancel));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(ends().empty());
    // A refused end must leave the controls in place, as the user goes on working with them.
    EXPECT_NE(dlg->ControlPanel().GetInstance(AppControl::OK), nullptr);
    // The close box clears the error and ends as Cancel does.
    EXPECT_TRUE(dlg->close());
    ASSERT_EQ(ends().size(), 1u);
    EXPECT_EQ(ends()[0].code, CZQPV_DlgMain::kExitCancel);
    // Closing by the close box reverts the changed check box, just as the Cancel button does.
    EXPECT_NE(std::find(fake().actions.begin(), fake().actions.end(), Action{0, 3610, CM_OFF}), fake().actions.end());
}

TEST_F(DialogHost, ShowModes)
{
    // Any other mode builds the controls, shows nothing and answers 1.
    fake().page = kCheckPage;
    CZQPV_DlgMain* hidden = make(CM_PAGE_FORMAT);
    // With an unlisted mode DoModal still builds the panel, so the controls can be looked at
    // without a window on the screen.
    EXPECT_EQ(hidden->DoModal(&parent, 7), 1);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_NE(hidden->ControlPanel().GetInstance(3610), nullptr);
    flushDeletes();

    // Application-modal: answers the exit code once it has closed, and has no close box.
    for (int button : {AppControl::OK, AppControl::Cancel}) {
        ends().clear();
        // The steps must be registered before DoModal, which runs its own event loop and does not
        // return until the window has ended. The clicker acts from within that loop.
        apptest::ModalClicker clicker;
        bool closable = true;
        clicker.on(CM_PAGE_FORMAT, [&](CZQPV_DlgMain& dlg) {
            closable = dlg.windowFlags().testFlag(Qt::WindowCloseButtonHint);
            apptest::ModalClicker::clickControl(dlg, button);
        });
        CZQPV_DlgMain* modal = make(CM_PAGE_FORMAT);
        // The exit code is the id of the button that ended the dialog.
        EXPECT_EQ(modal->DoModal(&parent, CZQPV_DlgMain::kApplicationModal), button);
        // No step is left over, so the window did come up and was answered.
        EXPECT_TRUE(clicker.idle());
        EXPECT_FALSE(closable);
        ASSERT_EQ(ends().size(), 1u);
        EXPECT_EQ(ends()[0].code, button);
        flushDeletes();
    }

    // A step that runs a loop of its own: the next step answers the window opened inside it.
    ends().clear();
    apptest::ModalClicker clicker;
    int inner = 0;
    clicker.on(CM_PAGE_FORMAT, [&](CZQPV_DlgMain& outer) {
        // This blocks inside the outer window's step until the inner dialog is cancelled by the
        // step registered below. Only then does the outer one end with OK, which gives the two
        // different exit codes checked afterwards.
        inner = make(CM_PAGE_FEEDER)->DoModal(&outer, CZQPV_DlgMain::kApplicationModal);
        outer.Exit(CZQPV_DlgMain::kExitOK);
    });
    clicker.click(CM_PAGE_FEEDER, AppControl::Cancel);
    EXPECT_EQ(make(CM_PAGE_FORMAT)->DoModal(&parent, CZQPV_DlgMain::kApplicationModal), CZQPV_DlgMain::kExitOK);
    EXPECT_EQ(inner, CZQPV_DlgMain::kExitCancel);
    EXPECT_EQ(clicker.seen(), (std::vector<int>{CM_PAGE_FORMAT, CM_PAGE_FEEDER}));
    flushDeletes();

    // Modeless: shown at once and answers 3.
    CZQPV_DlgMain* modeless = open(CM_FUNCTION_MAIN, CZQPV_DlgMain::kModeless, kCheckPage);
    EXPECT_TRUE(modeless->isVisible());
    EXPECT_FALSE(modeless->isModal());
}

// Escape cancels a dialog, as its close box does; the main window is no dialog and stays.
TEST_F(DialogHost, EscapeCancelsADialogButLeavesTheMainWindowOpen)
{
    // The main window stays open for the whole test, so the sheet's Escape is also seen not to
    // reach it.
    CZQPV_DlgMain* main = open(CM_FUNCTION_MAIN, CZQPV_DlgMain::kModeless, kCheckPage);
    QTest::keyClick(main, Qt::Key_Escape);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(ends().empty());

    CZQPV_DlgMain* sheet = open(CM_PAGE_FORMAT, CZQPV_DlgMain::kSheet, kCheckPage);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // A single end is recorded, the sheet's: the first key press added none for the main window.
    ASSERT_EQ(ends().size(), 1u);
    EXPECT_EQ(ends()[0].code, CZQPV_DlgMain::kExitCancel);
    EXPECT_TRUE(main->isVisible());
}

// A panel narrower than its title bar needs (the progress window with only its status line) is
// centred in a window as wide as the title; a wide panel gives the width.
TEST_F(DialogHost, AWindowIsAtLeastAsWideAsItsTitle)
{
    fake().page = kCheckPage;
    CZQPV_DlgMain* narrow = make(CM_PAGE_FORMAT);
    narrow->setWindowTitle(9101);   // a long text
    EXPECT_EQ(narrow->DoModal(&parent, CZQPV_DlgMain::kModeless), 3);
    const int title = TitleWidth(narrow->windowTitle());
    // Makes sure the case is the one meant. With a panel as wide as the title the checks below
    // would hold without any centring.
    ASSERT_LT(narrow->ControlPanel().GetWidth(), title);
    EXPECT_EQ(narrow->width(), title);
    const QRect content = narrow->contentView()->geometry();
    EXPECT_EQ(content.width(), narrow->ControlPanel().GetWidth());
    // An odd remainder cannot be shared evenly. With a title of 301 and a panel of 200 the panel
    // starts at 50, and the centres are 149 and 150.
    EXPECT_LE(std::abs(content.center().x() - narrow->rect().center().x()), 1);
    narrow->Exit(CZQPV_DlgMain::kExitCancel);

    CZQPV_DlgMain* wide = open(CM_PAGE_FORMAT, CZQPV_DlgMain::kModeless, kCheckPage);
    // The opposite premise: here the panel and not the title has to give the width.
    ASSERT_GE(wide->ControlPanel().GetWidth(), TitleWidth(wide->windowTitle()));
    EXPECT_EQ(wide->width(), wide->ControlPanel().GetWidth());
    EXPECT_EQ(wide->contentView()->x(), 0);
}

// ---- Events ----

TEST_F(DialogHost, AClickThatResizesThePanelKeepsTheBottomLeftCorner)
{
    // Plays the controller: opening the disclosure control shows the check box of the second row,
    // which makes the panel higher.
    fake().onAction = [](const Action& a) {
        if (a.id == 3597)
            fake().entry(3599)->visible = a.value == CM_DISCLOSURE_OPEN ? CM_SHOWN : CM_HIDDEN;
    };
    CZQPV_DlgMain* dlg = open(CM_PAGE_FORMAT, CZQPV_DlgMain::kModeless,
                              {{3597, CtrlType::Disclosure, 6097, CM_DISCLOSURE_CLOSED},
                               {kRowEnd, CtrlType::RowEnd},
                               {3599, CtrlType::CheckBox, 6099, CM_OFF, {}, CM_ENABLED, CM_HIDDEN},
                               {kRowEnd + 1, CtrlType::RowEnd}});
    // Moved away from the screen's edges, with room above for the window to grow upwards.
    dlg->move(300, 400);
    apptest::pump(50);
    const QRect before = dlg->geometry();
    ModalClicker::clickControl(*dlg, 3597);
    // The new frame may come after the click has returned, so the test waits for the height to
    // change before it compares.
    ASSERT_TRUE(apptest::pumpUntil([&] { return dlg->geometry().height() > before.height(); }));
    EXPECT_EQ(dlg->geometry().x(), before.x());
    // The bottom edge stays, so the top moves up by what is gained: a window at y 400 that grows
    // from 100 to 130 must end at y 370.
    EXPECT_EQ(dlg->geometry().y() + dlg->geometry().height(), before.y() + before.height());
    EXPECT_EQ(dlg->contentView()->height(), dlg->ControlPanel().GetHeight());
}

TEST_F(DialogHost, AComboBoxElementBelowOneIsIgnored)
{
    // The entry offers the elements 0, 5 and 9, with 5 as its value. An element is named by its
    // index, and index 0 is not a choice.
    CZQPV_DlgMain* dlg = open(CM_PAGE_FORMAT, CZQPV_DlgMain::kSheet,
                              {{3587, CtrlType::ComboBox, 0, 5, {0, 5, 9}}, {kRowEnd, CtrlType::RowEnd}});
    dlg->comboBoxSelectionDidChange(3587, 0);
    dlg->comboBoxSelectionDidChange(3587, 7);   // outside the list
    EXPECT_TRUE(fake().actions.empty());
    // Index 2 stands for the third element, so the action carries its value 9 and not the index.
    dlg->comboBoxSelectionDidChange(3587, 2);
    EXPECT_EQ(fake().actions, (std::vector<Action>{{1, 3587, 9}}));
}

TEST_F(DialogHost, HelpToolTipsFollowTheKindOfManualAndThePreferencesItemNeedsItsControl)
{
    const std::vector<Entry> page{{AppControl::HelpMain, CtrlType::PushButton, 0, CM_ACTS_FOR_ITSELF},
                                  {AppControl::HelpPage3, CtrlType::PushButton, 0, CM_ACTS_FOR_ITSELF},
                                  {AppControl::HelpPage4, CtrlType::PushButton, 0, CM_ACTS_FOR_ITSELF},
                                  {kRowEnd, CtrlType::RowEnd}};
    CZQPV_DlgMain* dlg = open(CM_FUNCTION_MAIN, CZQPV_DlgMain::kModeless, page);
    // The id of each help button, whose own text is used for other kinds of manual, with the id of
    // the text for the web manual.
    const std::pair<int, int> help[] = {{AppControl::HelpMain, AppControl::HelpWebMain},
                                        {AppControl::HelpPage3, AppControl::HelpWebPage3},
                                        {AppControl::HelpPage4, AppControl::HelpWebPage4}};
    for (const auto& [id, web] : help) {
        // The kind is changed while the window is open and without a new layout; the text has to
        // follow it at the next question.
        fake().values[UIID::ManualKind] = CM_WEB_MANUAL;
        EXPECT_EQ(dlg->stringForToolTip(id), ReadStringData(kId, web));
        // Read when asked: the window answers the tool-tip event of the button.
        QWidget* button = dlg->ControlPanel().GetInstance(id);
        // The event needs the position twice, within the button and on the screen.
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(button, &event);
        EXPECT_EQ(QToolTip::text(), ReadStringData(kId, web));
        fake().values[UIID::ManualKind] = CM_WEB_MANUAL + 1;
        EXPECT_EQ(dlg->stringForToolTip(id), ReadStringData(kId, id));
    }
    // The tip is a window of its own and would otherwise stay up after the test's dialogs.
    QToolTip::hideText();

    // Menu item 1001 depends on a control that this page lacks, while 1002 is available without
    // it.
    EXPECT_FALSE(dlg->validateMenuItem(1001));
    EXPECT_TRUE(dlg->validateMenuItem(1002));
    dlg->Exit(CZQPV_DlgMain::kExitCancel);
    CZQPV_DlgMain* withPreferences =
        open(CM_FUNCTION_MAIN, CZQPV_DlgMain::kModeless,
             {{CM_FUNCTION_PREFERENCES_2, CtrlType::PushButton, 0, CM_ACTS_FOR_ITSELF}, {kRowEnd, CtrlType::RowEnd}});
    EXPECT_TRUE(withPreferences->validateMenuItem(1001));
    // The menu asks the active window as it opens.
    AppMenus menus;
    withPreferences->activateWindow();
    // Whether a window can become active depends on the platform the test runs on. The menu is
    // checked only if that happens within two seconds.
    if (apptest::pumpUntil([&] { return QApplication::activeWindow() == withPreferences; }, 2000)) {
        // Emitted by hand, so that the menu brings its items up to date without popping up.
        emit menus.menus()[0]->aboutToShow();
        EXPECT_TRUE(menus.action(1001)->isEnabled());
    }
}

// ---- Layouts ----

TEST_F(DialogHost, TheDispatchChoosesTheButtonRowOfEachDialog)
{
    using Ids = std::vector<int>;
    struct Case {
        int dialog;
        Ids ids;   // behind the settings controller's row
    };
    // The lists pin the order and number of the records the window adds after the controller's.
    // The 0 at either end of a row is a record built with the id 0. The main window adds none.
    const Case cases[] = {
        {CM_FUNCTION_MAIN, {}},
        {CM_PAGE_FEEDER, {0, AppControl::Cancel, AppControl::RestoreDefaults, AppControl::OK, 0}},
        {CM_PAGE_FORMAT, {0, AppControl::Cancel, AppControl::RestoreDefaults, AppControl::OK, 0}},
        {CM_PAGE_DUPLEX_OUTPUT, {0, AppControl::Cancel, AppControl::RestoreDefaults, AppControl::OK, 0}},
        // Without a layout of its own: Cancel and OK.
        {CM_FUNCTION_WRITE_DEVICE_NAME, {0, AppControl::Cancel, AppControl::OK, 0}},
        {CM_PAGE_SAVE_DIALOG, {0, AppControl::Cancel, AppControl::OK, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        std::vector<Entry> page = kCheckPage;
        Ids expected{3610, kRowEnd};
        // The save dialog shows only with its thumbnail strip.
        if (c.dialog == CM_PAGE_SAVE_DIALOG) {
            // Put in front of the check box row in the page, and likewise in the expected ids, as
            // the records follow the page's order.
            page.insert(page.begin(), {{AppControl::Thumbnails, CtrlType::Thumbnails}, {kRowEnd + 1, CtrlType::RowEnd}});
            expected.insert(expected.begin(), {AppControl::Thumbnails, kRowEnd + 1});
        }
        CZQPV_DlgMain* dlg = open(c.dialog, CZQPV_DlgMain::kModeless, page);
        expected.insert(expected.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(ids(*dlg), expected);
        if (!c.ids.empty()) {
            auto* ok = qobject_cast<QPushButton*>(dlg->ControlPanel().GetInstance(AppControl::OK));
            // The next lines use the button, and a missing one should fail with its dialog's
            // number.
            ASSERT_NE(ok, nullptr);
            EXPECT_TRUE(ok->isDefault());
            EXPECT_EQ(ok->text(), ReadStringData(kId, AppString::OK));
        }
        // The window is its panel's size; its front-end list is empty again.
        EXPECT_EQ(dlg->size(), QSize(dlg->ControlPanel().GetWidth(), dlg->ControlPanel().GetHeight()));
        EXPECT_TRUE(dlg->ControlPanel().m_vecCtrlItemsFromFrontEnd.empty());
        dlg->Exit(CZQPV_DlgMain::kExitCancel);
        flushDeletes();
    }
}

TEST_F(DialogHost, AResizedWindowKeepsItsTopEdgeOrItsOrigin)
{
    // Plays a controller that adds a row when 3597 is clicked. The look for 3599 keeps a second
    // call from adding the row twice.
    fake().onAction = [](const Action& a) {
        if (a.id == 3597)
            if (!fake().entry(3599)) {
                fake().page.push_back({3599, CtrlType::CheckBox, 6099, CM_OFF});
                fake().page.push_back({kRowEnd + 1, CtrlType::RowEnd});
            }
    };
    for (const QPoint origin : {QPoint(0, 0), QPoint(300, 0), QPoint(300, 200)}) {
        // Both coordinates in one number: the origin (300, 200) is reported as 300200.
        SCOPED_TRACE(origin.x() * 1000 + origin.y());
        // Set anew for each origin, since the click has extended the page by a row. With 3599
        // still there, no row would be added and the height would not change.
        fake().page = {{3597, CtrlType::PushButton, 6097, CM_ACTS_FOR_ITSELF}, {kRowEnd, CtrlType::RowEnd}};
        CZQPV_DlgMain* dlg = make(CM_PAGE_FORMAT);
        dlg->DoModal(&parent, CZQPV_DlgMain::kModeless);
        dlg->move(origin);
        apptest::pump(20);
        const QRect before = dlg->geometry();
        // A row the controller adds: the queued rebuild sizes the window again.
        ModalClicker::clickControl(*dlg, 3597);
        ASSERT_TRUE(apptest::pumpUntil([&] { return dlg->geometry().height() != before.height(); }));
        // The contrast to the disclosure test: there the bottom edge stays and the window grows
        // upwards, while after this rebuild the top left corner stays and it grows downwards.
        EXPECT_EQ(dlg->geometry().topLeft(), before.topLeft());
        dlg->Exit(CZQPV_DlgMain::kExitCancel);
        flushDeletes();
    }
}

TEST_F(DialogHost, FunctionButtonsShowTheirImagesAndControlsTheirToolTips)
{
    // The third number of a function button's list picks its image. The stitch button has no list
    // and shows its own image, 12 lies outside the table, and 8 is a valid index.
    CZQPV_DlgMain* dlg = open(CM_FUNCTION_MAIN, CZQPV_DlgMain::kModeless,
                              {{CM_FUNCTION_STITCH, CtrlType::FunctionButton, 0, 0, {}},
                               {CM_FUNCTION_PHOTO, CtrlType::FunctionButton, 0, 0, {90, 80, 12}},
                               {CM_FUNCTION_DRIVER_DIALOG, CtrlType::FunctionButton, 0, 0, {90, 80, 8}},
                               {kRowEnd, CtrlType::RowEnd},
                               {AppControl::RotateLeft, CtrlType::AddRemove, 0, 0, {8011, 8012}},
                               {3613, CtrlType::Radio, 6113, CM_RADIO_ON, {1, 3613, 3614}},
                               {3614, CtrlType::Radio, 6114, CM_RADIO_OFF, {1, 3613, 3614}},
                               {kRowEnd + 1, CtrlType::RowEnd}});
    const auto button = [&](int id) { return qobject_cast<QAbstractButton*>(dlg->ControlPanel().GetInstance(id)); };
    EXPECT_TRUE(shows(button(CM_FUNCTION_STITCH), ResourceImageOfString(kId, 717)));
    // An index outside the table gives the default image; 8 the OCR image.
    EXPECT_TRUE(shows(button(CM_FUNCTION_PHOTO), ResourceImageOfString(kId, 712)));
    EXPECT_TRUE(shows(button(CM_FUNCTION_DRIVER_DIALOG), ResourceImageOfString(kId, 824)));
    // Shows that the comparison can tell two images apart.
    EXPECT_FALSE(shows(button(CM_FUNCTION_STITCH), ResourceImageOfString(kId, 712)));

    EXPECT_EQ(button(CM_FUNCTION_DRIVER_DIALOG)->toolTip(), ReadStringData(kId, AppString::ToolTipDriverDialog));
    // Two empty texts would also be equal, so the tip is required to say something.
    EXPECT_FALSE(button(CM_FUNCTION_DRIVER_DIALOG)->toolTip().isEmpty());
    EXPECT_EQ(button(CM_FUNCTION_STITCH)->toolTip(), ReadStringData(kId, CM_FUNCTION_STITCH).trimmed());
    // The radio group's cell of each member, and nothing for a control without a text.
    auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(dlg->ControlPanel().GetInstance(3613));
    // The group is a single widget, found under its first member 3613. The cell of 3614 is reached
    // through its tag.
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->cellWithTag(3614)->toolTip(), ReadStringData(kId, 3614));
    // Each segment of an add-and-remove pair the text of the id plus its index.
    auto* pair = qobject_cast<CZQPV_AddRemoveButtons*>(dlg->ControlPanel().GetInstance(AppControl::RotateLeft));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->button(0)->toolTip(), ReadStringData(kId, AppControl::RotateLeft));
    EXPECT_EQ(pair->button(1)->toolTip(), ReadStringData(kId, AppControl::RotateRight));
    EXPECT_FALSE(pair->button(1)->toolTip().isEmpty());
}

// ---- Against the real settings controller ----

namespace {

class RealDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillDesktop(*env.desktop);
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a model
        // that did not start.
        ASSERT_TRUE(startRealModel(kId, standInModels()[0]));
        // No opener of a test's own is set, so that uiOpener() gives the one that opens real
        // windows, on which openFeederOptions() relies.
        setUIOpener(nullptr);
        ends().clear();
        parent.show();
    }
    void TearDown() override
    {
        // The windows are deleted before the controller instance they show is terminated.
        flushDeletes();
        m_UIControll.Terminate(kId);
        apptest::unbindAll();
    }
    // Opens the feeder options as control 3325 of page 3303 opens them.
    CZQPV_DlgMain* openFeederOptions()
    {
        CUIDialogRequest request;
        request.dialogID = CM_PAGE_FEEDER;
        request.title = AppString::TitleFeeder;
        request.value = CM_PAGE_FEEDER;
        request.showMode = CUIDialogRequest::kSheet;
        request.rbnid = kId;
        request.end = recordEnd;
        request.context = this;
        request.parent = &parent;
        EXPECT_EQ(uiOpener().OpenDialog(request), 3);
        // The opener answers only the show mode's result, so the window is looked up by its dialog
        // id. It is then watched through ending(), which is in time because a sheet does not
        // block.
        CZQPV_DlgMain* dlg = ModalClicker::findWindow(CM_PAGE_FEEDER);
        ending() = dlg;
        return dlg;
    }
    static bool chosen(CZQPV_DlgMain& dlg, int id)
    {
        const auto it = dlg.ControlPanel().GetCtrl(id);
        // A control the panel does not have counts as not chosen instead of being read past the
        // end.
        return it != dlg.ControlPanel().GetItem().end() && it->Value() == CM_RADIO_ON;
    }

    apptest::AppTestEnv env;
    QWidget parent;
};

}  // namespace

TEST_F(RealDialog, TheFeederOptionsSheetRevertsOnCancelAndKeepsOnOK)
{
    // The page the sheet must put back. It is set before the opening, because the dialog switches
    // to its own page.
    m_UIControll.SetValue(kId, UIID::Function, CM_FUNCTION_DOCUMENT);
    CZQPV_DlgMain* dlg = openFeederOptions();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dlg->windowTitle(), ReadStringData(kId, AppString::TitleFeeder));
    EXPECT_EQ(m_UIControll.GetValue(kId, UIID::Function), CM_PAGE_FEEDER);
    ASSERT_TRUE(chosen(*dlg, 3613));
    ModalClicker::clickControl(*dlg, 3614);
    EXPECT_TRUE(chosen(*dlg, 3614));
    ModalClicker::clickControl(*dlg, AppControl::Cancel);
    ASSERT_EQ(ends().size(), 1u);
    EXPECT_EQ(ends()[0].code, CZQPV_DlgMain::kExitCancel);
    EXPECT_EQ(ends()[0].value, CM_PAGE_FEEDER);
    EXPECT_EQ(ends()[0].context, this);
    EXPECT_TRUE(ends()[0].windowGone);
    EXPECT_EQ(m_UIControll.GetValue(kId, UIID::Function), CM_FUNCTION_DOCUMENT);
    flushDeletes();

    dlg = openFeederOptions();
    ASSERT_NE(dlg, nullptr);
    // A new window read this from the controller, so Cancel took the change back there and not
    // just on the screen.
    EXPECT_TRUE(chosen(*dlg, 3613));
    ModalClicker::clickControl(*dlg, 3614);
    ModalClicker::clickControl(*dlg, AppControl::OK);
    EXPECT_EQ(ends().size(), 2u);
    flushDeletes();

    dlg = openFeederOptions();
    ASSERT_NE(dlg, nullptr);
    // The choice confirmed with OK has outlived its window. This third sheet is then ended by its
    // close box, which calls the completion function as well.
    EXPECT_TRUE(chosen(*dlg, 3614));
    dlg->close();
    EXPECT_EQ(ends().size(), 3u);
}

TEST_F(DialogHost, ThePanelButtonsDescriptionReachesBelowItsSeparator)
{
    const std::vector<Entry> page{{AppControl::PanelSeparator, CtrlType::Line},
                                  {AppControl::PanelDescription, CtrlType::WrappedLabel, AppString::Cancel},
                                  {kRowEnd, CtrlType::RowEnd}};
    for (int dialog : {AppDialog::ButtonInformation7, AppDialog::ButtonInformation5}) {
        SCOPED_TRACE(dialog);
        CZQPV_DlgMain* dlg = open(dialog, CZQPV_DlgMain::kModeless, page);
        const QRect label = dlg->ControlPanel().GetInstance(AppControl::PanelDescription)->geometry();
        const QRect line = dlg->ControlPanel().GetInstance(AppControl::PanelSeparator)->geometry();
        // The description must end 30 below the lower edge of the separator: with a line at y 40
        // of height 2, the label's bottom is at 72.
        const bool stretched = label.y() + label.height() == line.y() + line.height() + 30;
        // Checks both directions at once: the seven-button dialog stretches the label to that
        // edge, the five-button one must not.
        EXPECT_EQ(stretched, dialog == AppDialog::ButtonInformation7);
        dlg->Exit(CZQPV_DlgMain::kExitCancel);
        flushDeletes();
    }
}

TEST_F(DialogHost, TheLaunchOptionsTestOpensADialogByNumber)
{
    struct Case {
        uint32_t number;
        int dialog;   // 0: none set
        int title;
    };
    // The numbers at either end of the range, 0xFF00 and 0xFF0D, name no dialog. A window opens
    // for them all the same, with the dialog id 0 and a title.
    const Case cases[] = {
        {0xFF01, AppDialog::TurnOverTopLong, AppString::TitleTurnOver},
        {0xFF04, AppDialog::TurnOverLeftShort, AppString::TitleTurnOver},
        {0xFF05, AppDialog::AutoScanMessage, AppString::Name},
        {0xFF0C, AppDialog::ScanFinish, AppString::Name},
        {0xFF00, 0, AppString::TitleTurnOver},
        {0xFF0D, 0, AppString::Name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        fake().values[UIID::Function] = CM_FUNCTION_DOCUMENT;
        ModalClicker clicker;
        // Starts at a value no case expects, so a window that never came up is not mistaken for
        // one with the id 0.
        int dialog = -1;
        QString title;
        bool modal = false;
        // Any dialog is answered, since the id is what the test wants to find out. The step must
        // end the window, because OpenTestDialog returns only after that.
        clicker.on(ModalClicker::kAnyDialog, [&](CZQPV_DlgMain& dlg) {
            dialog = dlg.CtrlID();
            title = dlg.windowTitle();
            modal = dlg.isModal();
            dlg.Exit(CZQPV_DlgMain::kExitOK);
        });
        CZQPV_DlgMain::OpenTestDialog(kId, c.number);
        EXPECT_TRUE(clicker.idle());
        EXPECT_EQ(dialog, c.dialog);
        EXPECT_EQ(title, ReadStringData(kId, c.title));
        EXPECT_TRUE(modal);
        // The opener's page is back.
        EXPECT_EQ(fake().values[UIID::Function], CM_FUNCTION_DOCUMENT);
        flushDeletes();
    }
}

TEST_F(DialogHost, TheCustomSizeAndScaleDialogsShowTheSettingsValues)
{
    fake().values[UIID::CustomWidth] = 2100;
    fake().values[UIID::CustomHeight] = 2970;
    fake().values[UIID::DisplayUnit] = CM_UNIT_INCH;
    fake().values[UIID::CustomScale] = 150;
    // The entries start at 0 and the unit at millimetre, unlike the settings above. What the
    // dialog shows must thus have been read from the settings and not left as the page gave it.
    CZQPV_DlgMain* size = open(AppControl::PaperSize, CZQPV_DlgMain::kSheet,
                               {{AppControl::CustomWidth, CtrlType::NumberField, 0, 0, {60, 22, 1, 100000}},
                                {AppControl::CustomHeight, CtrlType::NumberField, 0, 0, {60, 22, 1, 100000}},
                                {AppControl::LengthUnit, CtrlType::PopUp, 0, AppString::UnitMillimetre,
                                 {AppString::UnitInch, AppString::UnitMillimetre}},
                                {kRowEnd, CtrlType::RowEnd}});
    const auto value = [](CZQPV_DlgMain* dlg, int id) { return dlg->ControlPanel().GetCtrl(id)->Value(); };
    EXPECT_EQ(value(size, AppControl::CustomWidth), 2100);
    EXPECT_EQ(value(size, AppControl::CustomHeight), 2970);
    EXPECT_EQ(value(size, AppControl::LengthUnit), AppString::UnitInch);
    // A unit other than inch is shown as millimetre; UpdateUI() reads the setting again in the
    // open window.
    fake().values[UIID::DisplayUnit] = CM_UNIT_INCH + 1;
    size->UpdateUI();
    EXPECT_EQ(value(size, AppControl::LengthUnit), AppString::UnitMillimetre);

    // The settings hold 150, the entry 0, so the scale too must come from the settings.
    CZQPV_DlgMain* scale = open(AppControl::CopyScale, CZQPV_DlgMain::kSheet,
                                {{AppControl::CustomScale, CtrlType::NumberField, 0, 0, {60, 22, 25, 400}},
                                 {kRowEnd, CtrlType::RowEnd}});
    EXPECT_EQ(value(scale, AppControl::CustomScale), 150);
}

TEST_F(DialogHost, TheChoiceTableGivesEveryDialogItsLayout)
{
    using L = CZQPV_DlgMain;
    struct Case {
        int dialog;
        uint32_t message;
        CZQPV_DlgMain::LayoutOperation layout;
    };
    // Dialog 8114 is the one whose layout depends on the message. Messages 13 to 16 give it the
    // layouts that 8123, 8120, 8121 and 8122 have by their own id; 12 and 17, on either side of
    // that range, and 2 give the progress layout. Ids without an entry of their own, 0 among them,
    // fall back to the default layout.
    const Case cases[] = {
        {3300, 0, &L::UpdateUILayoutOneClick},
        {3325, 0, &L::UpdateUILayoutMisc},
        {3326, 0, &L::UpdateUILayoutMisc},
        {3333, 0, &L::UpdateUILayoutMisc},
        {3574, 0, &L::UpdateUILayoutDocumentSize},
        {3584, 0, &L::UpdateUILayoutScaling},
        {8100, 0, &L::UpdateUILayoutAbout},
        {8101, 0, &L::UpdateUILayoutAddApplication},
        {8102, 0, &L::UpdateUILayoutADFDuplexManual_LEFT_LONG},
        {8103, 0, &L::UpdateUILayoutADFDuplexManual_LEFT_SHORT},
        {8104, 0, &L::UpdateUILayoutADFDuplexManual_TOP_LONG},
        {8105, 0, &L::UpdateUILayoutADFDuplexManual_TOP_SHORT},
        {8114, 12, &L::UpdateUILayoutProgress},
        {8114, 13, &L::UpdateUILayoutSFSPushScanPDF},
        {8114, 14, &L::UpdateUILayoutSFSPushScanColor},
        {8114, 15, &L::UpdateUILayoutSFSPushScanBlack},
        {8114, 16, &L::UpdateUILayoutSFSPushScanCustom},
        {8114, 17, &L::UpdateUILayoutProgress},
        {8114, 2, &L::UpdateUILayoutProgress},
        {8115, 0, &L::UpdateUILayoutSelectorPullScan},
        {8116, 0, &L::UpdateUILayoutSelectorPushScan},
        {8117, 0, &L::UpdateUILayoutAutoScanMessage},
        {8118, 0, &L::UpdateUILayoutSFSPushScan7Button},
        {8119, 0, &L::UpdateUILayoutSFSPushScan5Button},
        {8120, 0, &L::UpdateUILayoutSFSPushScanColor},
        {8121, 0, &L::UpdateUILayoutSFSPushScanBlack},
        {8122, 0, &L::UpdateUILayoutSFSPushScanCustom},
        {8123, 0, &L::UpdateUILayoutSFSPushScanPDF},
        {8124, 0, &L::UpdateUILayoutMFPPushScan},
        {8130, 0, &L::UpdateUILayoutAddSend},
        // The message matters to the progress dialog alone.
        {8120, 13, &L::UpdateUILayoutSFSPushScanColor},
        {3327, 0, &L::UpdateUILayoutDefault},
        {8106, 0, &L::UpdateUILayoutDefault},
        {0, 0, &L::UpdateUILayoutDefault},
    };
    // No window is needed, as LayoutFor() answers from the two numbers alone. The dialog and
    // message are printed because a pointer to a member function would say nothing readable in a
    // failure.
    for (const Case& c : cases)
        EXPECT_TRUE(CZQPV_DlgMain::LayoutFor(c.dialog, c.message) == c.layout) << c.dialog << " " << c.message;
}
