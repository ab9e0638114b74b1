// The preferences window against the recording settings controller: its tabs and page order, the
// page list and its field-error guard, the title, the defaults of the general page, a combo box's
// typing, the help button, a change of scanner, the save before a scan and its event, accepted
// from the same user only; on the real model, the after-scan choice shown where no application
// opens folders.
#include "base/Strings.h"
#include "base/TemporaryFolder.h"
#include "ui/preferences/CZQPV_DlgPreference.h"
#include "ui/views/CZQPV_CustomTableView.h"

#include "tests/support/PanelFixtures.h"

#include <ostrel/events/channel.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <atomic>
#include <thread>

using namespace paneltest;

namespace {

// Drives preferences windows through their handlers and reads the result back from the window and
// from the settings controller behind it. The fixture installs a fake controller with a list of
// pages and a small page of controls; a test adjusts these and then calls open(), since the window
// takes them up from there. Tests that need real pages start the real model over the fake and
// terminate it themselves. Closing and deleting go through the event loop, so windows are flushed
// before the bindings or the model go. Each page table given to the fake ends with a kRowEnd
// entry.
constexpr int kRowEnd = 30001;
// Here 3309 to 3315 stand ahead of 3316 to 3322, while the second tab is expected to show them the
// other way round. That lets the order test tell the window's own order from the reported one.
const std::vector<int> kTablePages{3301, 3302, 3303, 3305, 3306, 3307, 3336, 3337, 3309, 3311, 3310, 3312, 3340,
                                   3314, 3313, 3315, 3316, 3317, 3318, 3319, 3320, 3321, 3322, 3339, 3323};

// Shared by the fixture and countSave, which is a plain function and can capture nothing. Tests
// compare absolute counts, so SetUp puts it back to 0.
std::atomic<int>& saves()
{
    static std::atomic<int> n{0};
    return n;
}
// Takes the place of the controller's save: it stores nothing, counts the call and reports 1.
uint8_t countSave(UIControllerHandle)
{
    ++saves();
    return 1;
}

class Preferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        pinMetrics();
        // Set after installFake, and again after startRealModel in the tests that use it, so that
        // the counting function is the one in force whatever those calls bind.
        UIController_SaveSettingL = countSave;
        saves() = 0;
        fake().values[UIID::Function] = CM_FUNCTION_MAIN;
        fake().page = {{3610, CtrlType::CheckBox, 6110, CM_OFF}, {kRowEnd, CtrlType::RowEnd}};
        pages(kTablePages);
    }
    void TearDown() override
    {
        // Closes whatever a test left open, so a test that stops at a failed assertion leaves no
        // window to the next one.
        for (CZQPV_DlgPreference* w : CZQPV_DlgPreference::OpenWindows()) {
            w->ControlPanel().ResetFieldError();
            // Runs the event loop until the window reports no field error, and only then exits it.
            apptest::pumpUntil([w] { return !w->ControlPanel().HasFieldError(); });
            w->Exit(1);
        }
        // Deferred deletions run while the controller functions are still bound.
        flushDeletes();
        unpinMetrics();
        apptest::unbindAll();
    }
    // Writes the count and one slot per page. A shorter list leaves the old slots in place beyond
    // the count: after the 25 pages of SetUp, a list of two sets the count to 2 and the other 23
    // stay unread.
    static void pages(const std::vector<int>& ids)
    {
        fake().values[UIID::FurtherFunctionCount] = static_cast<int>(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            fake().values[UIID::FurtherFunction + static_cast<uint32_t>(i)] = ids[i];
    }
    // Scanner, control id and title are set before DoModal. The call returns with the window still
    // open, so the caller ends it with Exit or leaves that to TearDown.
    CZQPV_DlgPreference* open()
    {
        CZQPV_DlgPreference* w = CZQPV_DlgPreference::dlgPreference();
        w->SetRBNID(kId);
        w->setCtrlID(CM_FUNCTION_PREFERENCES);
        w->setWindowTitle(AppString::Name);
        EXPECT_EQ(w->DoModal(nullptr, 2), 3);
        return w;
    }
    // A tab number past the end gives an empty list, so the comparison fails instead of reading
    // out of range.
    static std::vector<int> tab(CZQPV_DlgPreference* w, size_t t)
    {
        std::vector<int> out;
        if (t < w->Preferences().size())
            for (const SPreferences& p : w->Preferences()[t])
                out.push_back(p.nCtrlID);
        return out;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it outlives the
    // windows closed there.
    apptest::AppTestEnv env;
};

}  // namespace

TEST_F(Preferences, TheTabsHoldTheirPagesAndTheButtonPagesFollowTheirOrder)
{
    CZQPV_DlgPreference* w = open();
    EXPECT_EQ(w->ToolBarItems(), (QStringList{QStringLiteral("755"), QStringLiteral("756"), QStringLiteral("757")}));
    EXPECT_EQ(tab(w, 1), (std::vector<int>{3316, 3317, 3318, 3319, 3320, 3321, 3322, 3339, 3309, 3311, 3310, 3312,
                                           3340, 3314, 3313, 3315}));
    EXPECT_EQ(tab(w, 2), std::vector<int>{3323});
    // The first tab is shown, its first page chosen; the title names the page.
    EXPECT_EQ(w->ListedPages(), (std::vector<int>{3301, 3302, 3303, 3305, 3306, 3307, 3336, 3337}));
    EXPECT_EQ(w->CtrlID(), 3301);
    EXPECT_EQ(fake().values[UIID::Function], 3301);
    // The title's pattern carries %s, which is turned into the %@ that FormatString is given here,
    // and then filled with the page's name.
    EXPECT_EQ(w->windowTitle(), FormatString(ReadStringData(kId, 9145).replace(QStringLiteral("%s"), QStringLiteral("%@")),
                                             {ReadStringData(kId, 3878)}));
    w->Exit(1);
    // The opener's page is back.
    EXPECT_EQ(fake().values[UIID::Function], CM_FUNCTION_MAIN);
    flushDeletes();

    // No page of the second tab is left, so 756 must vanish rather than stay as an empty tab.
    pages({3301, 3323});
    w = open();
    EXPECT_EQ(w->ToolBarItems(), (QStringList{QStringLiteral("755"), QStringLiteral("757")}));
    ASSERT_NE(w->toolBar(), nullptr);
    EXPECT_EQ(w->toolBar()->actions().size(), 2);
    EXPECT_EQ(w->toolBar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST_F(Preferences, TheGeneralPagesDefaultsPutTheTemporaryFolderBack)
{
    CZQPV_DlgPreference* w = open();
    fake().strings[UIID::TemporaryFolder] = QStringLiteral("/somewhere/else");
    // This tab holds 3323 alone, so choosing it also chooses the page.
    w->OnTcnSelChangeTabSettings(QStringLiteral("757"));
    ASSERT_EQ(w->CtrlID(), 3323);
    w->OnClicked(AppControl::RestoreDefaults);
    EXPECT_EQ(fake().strings[UIID::TemporaryFolder], SystemTemporaryFolder());
    // Besides putting the folder back, the window must still pass the action on to the controller.
    EXPECT_TRUE(fake().actions.end() != std::find(fake().actions.begin(), fake().actions.end(),
                                                  Action{0, AppControl::RestoreDefaults, CM_ACTS_FOR_ITSELF}));
}

TEST_F(Preferences, AFieldErrorKeepsThePageAndTheTab)
{
    // A length field: the control model checks its range itself.
    fake().values[UIID::DisplayUnit] = CM_UNIT_MM;
    fake().page = {{AppControl::CustomWidth, CtrlType::NumberField, 0, 96000, {60, 22, 19200, 163200}},
                   {kRowEnd, CtrlType::RowEnd}};
    CZQPV_DlgPreference* w = open();
    ASSERT_EQ(w->pageList()->selectedRow(), 0);
    w->controlTextDidEndEditing(AppControl::CustomWidth, QStringLiteral("9999"));
    ASSERT_TRUE(w->ControlPanel().HasFieldError());
    // Row 2 is page 3303. The refused change must put the selection back on row 0, not merely keep
    // the old page on show.
    w->pageList()->setCurrentIndex(w->pageList()->model()->index(2, 0));
    EXPECT_EQ(w->pageList()->selectedRow(), 0);
    EXPECT_EQ(w->CtrlID(), 3301);
    // The error is raised anew, so that the tab change meets one whatever the refused page change
    // left behind.
    w->controlTextDidEndEditing(AppControl::CustomWidth, QStringLiteral("9999"));
    w->OnTcnSelChangeTabSettings(QStringLiteral("757"));
    EXPECT_EQ(w->CtrlID(), 3301);
    // Corrected, the page can change.
    ASSERT_TRUE(apptest::pumpUntil([&] { return !w->ControlPanel().HasFieldError(); }));
    // The same row that was refused above, so only the cleared error can make the difference.
    w->pageList()->setCurrentIndex(w->pageList()->model()->index(2, 0));
    EXPECT_EQ(w->CtrlID(), 3303);
}

TEST_F(Preferences, AColonTypedInAComboBoxShowsADash)
{
    fake().page = {{8701, CtrlType::ComboBox, 0, 0, {60, 22}}, {kRowEnd, CtrlType::RowEnd}};
    CZQPV_DlgPreference* w = open();
    auto* combo = qobject_cast<QComboBox*>(w->ControlPanel().GetInstance(8701));
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(combo->lineEdit(), nullptr);
    combo->lineEdit()->clear();
    // Sent as single key presses, so the text goes the way of real typing: a, then the colon, then
    // b.
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("a:b"));
    EXPECT_EQ(combo->lineEdit()->text(), QStringLiteral("a-b"));
}

TEST_F(Preferences, TheHelpButtonShowsWhereAManualExists)
{
    struct Case {
        int kind;
        int helpBook;
        bool shown;
    };
    // A web manual alone, a help book alone, and neither: either one is enough to show the button.
    const Case cases[] = {{CM_WEB_MANUAL, 0, true}, {0, CM_HELP_BOOK, true}, {0, 0, false}};
    for (const Case& c : cases) {
        fake().values[UIID::ManualKind] = c.kind;
        // The current device is given as an offset from DeviceName, and its help book sits at the
        // same offset from HelpBook; both must use the 1.
        fake().values[UIID::CurrentDevice] = static_cast<int>(UIID::DeviceName + 1);
        fake().values[UIID::HelpBook + 1] = c.helpBook;
        CZQPV_DlgPreference* w = open();
        QPushButton* help = nullptr;
        // Buttons are told apart by the control id in their ctrlID property, not by their caption,
        // which depends on the language.
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->property("ctrlID").toInt() == AppControl::HelpPage3)
                help = b;
        ASSERT_NE(help, nullptr);
        // isVisible is true only if the window itself is shown too, so this relies on open()
        // having shown it.
        EXPECT_EQ(help->isVisible(), c.shown) << c.kind << " " << c.helpBook;
        w->Exit(1);
        flushDeletes();
    }
}

TEST_F(Preferences, AnotherScannerRebuildsTheTabs)
{
    fake().page = {{AppControl::Device, CtrlType::PopUp, 0, 5001, {5001, 5002}}, {kRowEnd, CtrlType::RowEnd}};
    fake().strings[5001] = QStringLiteral("first");
    CZQPV_DlgPreference* w = open();
    ASSERT_EQ(w->ToolBarItems().size(), 3);
    // Changed behind the open window, which takes up the new list only when the scanner is chosen.
    // Both pages belong to the first tab, so one tab remains.
    pages({3301, 3302});
    w->OnSelendOK(AppControl::Device, 5002);
    // The rebuild may come later through the event loop, so it is waited for.
    ASSERT_TRUE(apptest::pumpUntil([&] { return w->ToolBarItems().size() == 1; }));
    EXPECT_EQ(w->ToolBarItems(), QStringList{QStringLiteral("755")});
}

TEST_F(Preferences, APushScanSavesEveryOpenWindowAndItsEventComesFromTheSameUserOnly)
{
    CZQPV_DlgPreference* a = open();
    CZQPV_DlgPreference* b = open();
    ASSERT_EQ(CZQPV_DlgPreference::OpenWindows().size(), 2u);
    CZQPV_DlgPreference::NotifyPushScan();
    // One save for each of the two open windows. The delivered event below adds two more, giving
    // 4, and the refused one adds none.
    EXPECT_EQ(saves(), 2);
    (void)a;
    (void)b;

    const QString id = QStringLiteral("test.ostrel.preferences");
    ostrel::events::EventReceiver receiver;
    CZQPV_DlgPreference::InstallPushScanHandler(receiver);
    ASSERT_TRUE(receiver.listen(id));
    // Sends from a second thread, because this one has to keep its event loop running for the
    // receiver to answer while the sender waits.
    const auto send = [&] {
        ostrel::events::Event event(CZQPV_DlgPreference::kPushScanEventClass, CZQPV_DlgPreference::kPushScanEventID,
                                    ostrel::events::Descriptor::typed(ostrel::events::type::BundleID, id.toUtf8()));
        ostrel::events::SendStatus status = ostrel::events::SendStatus::Failed;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            status = ostrel::events::sendEvent(event, std::chrono::milliseconds(60000)).status;
            done = true;
        });
        // Should the wait give up early, join still holds this frame until the sender ends, so the
        // locals it refers to stay alive. The status is read only after the join.
        apptest::pumpUntil([&] { return done.load(); });
        sender.join();
        return status;
    };
    EXPECT_EQ(send(), ostrel::events::SendStatus::Delivered);
    EXPECT_EQ(saves(), 4);
    // Reports a user id one above our own, so the next event appears to come from another user.
    receiver.setPeerUidReader([](int) { return std::optional<uid_t>(getuid() + 1); });
    EXPECT_EQ(send(), ostrel::events::SendStatus::Refused);
    EXPECT_EQ(saves(), 4);
}

TEST_F(Preferences, RightToLeftTheFramesAreMirrored)
{
    // The direction counts while the window is built and is put back at once, so it does not reach
    // later tests.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    CZQPV_DlgPreference* w = open();
    QApplication::setLayoutDirection(Qt::LeftToRight);
    const int width = w->centralWidget()->width();
    // By x' = W - x - w, this means x + w is 200 when laid out left to right.
    EXPECT_EQ(w->pageList()->geometry().x(), width - 200);
    QPushButton* ok = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->property("ctrlID").toInt() == AppControl::OK)
            ok = b;
    ASSERT_NE(ok, nullptr);
    // x' = W - x - w for the OK button at W - 160.
    EXPECT_EQ(ok->geometry().x(), 10);
    EXPECT_EQ(ok->geometry().width(), 150);
    // QRect::bottom() is y + height - 1, so the added 1 gives the true lower edge.
    EXPECT_EQ(ok->geometry().bottom() + 1, w->centralWidget()->height() - 15);
}

TEST_F(Preferences, TheRealModelsPagesAreListedWhereTheTableKnowsThem)
{
    ASSERT_TRUE(startRealModel(kId, standInModels()[0]));
    UIController_SaveSettingL = countSave;
    std::vector<int> named;
    const int count = m_UIControll.GetValue(kId, UIID::FurtherFunctionCount);
    for (int i = 0; i < count; ++i)
        named.push_back(m_UIControll.GetValue(kId, UIID::FurtherFunction + i));
    CZQPV_DlgPreference* w = open();
    std::vector<int> listed;
    for (const QString& tab : w->ToolBarItems()) {
        // ListedPages covers the tab on show, so each tab is chosen in turn to gather them all.
        w->OnTcnSelChangeTabSettings(tab);
        for (int id : w->ListedPages())
            listed.push_back(id);
    }
    // Every listed page is one the model names; the ones the table does not know are not listed.
    for (int id : listed)
        EXPECT_NE(std::find(named.begin(), named.end(), id), named.end()) << id;
    for (int unknown : {3304, 3338})
        EXPECT_EQ(std::find(listed.begin(), listed.end(), unknown), listed.end()) << unknown;
    // With an empty list both loops above would pass without checking anything.
    EXPECT_FALSE(listed.empty());
    w->Exit(1);
    flushDeletes();
    m_UIControll.Terminate(kId);
}

// The first page is laid out for the page area the window has, as the same page is when it is
// chosen again: a layout made before the window had its size cut its captions and pop-ups.
TEST_F(Preferences, TheFirstPageIsLaidOutAsWhenItIsChosenAgain)
{
    ASSERT_TRUE(startRealModel(kId, standInModels()[0]));
    UIController_SaveSettingL = countSave;
    CZQPV_DlgPreference* w = open();
    // Gives one text per control that has a widget, in item order, such as "3610: 10,20 150x22",
    // so that a mismatch can be read in the failure message.
    const auto frames = [w] {
        std::vector<std::string> out;
        for (const CUIItemCore& item : w->ControlPanel().GetItem())
            if (QWidget* control = item.CtrlInstance()) {
                const QRect r = control->geometry();
                out.push_back(QStringLiteral("%1: %2,%3 %4x%5")
                                  .arg(item.CtrlID()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                  .toStdString());
            }
        return out;
    };
    const std::vector<std::string> first = frames();
    ASSERT_FALSE(first.empty());
    // A second page is needed to leave the first one and come back to it.
    ASSERT_GT(w->pageList()->ItemsCount(), 1);
    w->pageList()->selectRowIndexes({1}, false);
    w->pageList()->selectRowIndexes({0}, false);
    EXPECT_EQ(frames(), first);
    w->Exit(1);
    flushDeletes();
    m_UIControll.Terminate(kId);
}

// On a desktop that names no application for folders the after-scan pop-up shows the choice the
// scan takes (the file manager reveals the folder), and neither another setting's change nor OK
// stores another one in its place.
TEST_F(Preferences, TheAfterScanChoiceShownIsTheOneTheScanTakesWhereNoApplicationOpensFolders)
{
    // The test rests on this: unlike the page walk, it does not fill the desktop, so no
    // application is set for folders.
    ASSERT_TRUE(env.desktop->defaults.empty());
    ASSERT_TRUE(startRealModel(kId, standInModels()[0]));
    UIController_SaveSettingL = countSave;
    // Reads the page now chosen in the controller. EntryControl + i and EntryValue + i describe
    // the same entry; -1 means the page has no such control.
    const auto storedChoice = [] {
        const int count = m_UIControll.GetValue(kId, UIID::PageEntryCount);
        for (int i = 0; i < count; ++i)
            if (m_UIControll.GetValue(kId, UIID::EntryControl + i) == AppControl::AfterScanApplication)
                return m_UIControll.GetValue(kId, UIID::EntryValue + i);
        return -1;
    };
    // The model lives through both rounds, so the second one sees what OK stored at the end of the
    // first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "as the model starts" : "after OK");
        CZQPV_DlgPreference* w = open();
        const std::vector<int> listed = w->ListedPages();
        const auto photo = std::find(listed.begin(), listed.end(), CM_FUNCTION_PHOTO);
        ASSERT_NE(photo, listed.end());
        // Rows follow the order of ListedPages, so the position found there is the row to select.
        w->pageList()->selectRowIndexes({static_cast<int>(photo - listed.begin())}, false);
        ASSERT_EQ(w->CtrlID(), CM_FUNCTION_PHOTO);
        auto* popUp = qobject_cast<QComboBox*>(w->ControlPanel().GetInstance(AppControl::AfterScanApplication));
        ASSERT_NE(popUp, nullptr);
        if (round == 0) {
            // Another setting of the page changed: the model hears the page's choices again.
            auto* saveDialog = qobject_cast<QAbstractButton*>(w->ControlPanel().GetInstance(3609));
            ASSERT_NE(saveDialog, nullptr);
            saveDialog->click();
            // Lets work queued by the click finish before the stored choice is read.
            QCoreApplication::processEvents();
        }
        const int stored = storedChoice();
        // The stored string and the shown caption differ, so the two are matched by id, and each
        // text is checked by itself.
        EXPECT_EQ(ReadStringData(kId, stored), QStringLiteral("@Filer"));
        EXPECT_EQ(popUp->currentData().toInt(), stored);
        EXPECT_EQ(popUp->currentText(), QStringLiteral("File Manager"));
        w->Exit(1);   // OK
        flushDeletes();
    }
    // Comes after the last window has been closed and deleted, as the window works on this model.
    m_UIControll.Terminate(kId);
}
