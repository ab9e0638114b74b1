// The progress dialog against a scripted scan engine: the worker polls a record the test sets, and
// the window's state follows it (layout by message, bar, Cancel, page, transparency); its buttons
// send their events once; the panel between pages answers by its buttons.
#include "afterscan/ProgressJob.h"
#include "base/Strings.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include "tests/support/LayoutWalk.h"
#include "tests/support/PanelFixtures.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <thread>

using namespace paneltest;

namespace {

// The engine as the worker sees it: each poll answers the current record; every event is kept.
struct EngineScript {
    std::mutex mutex;
    SM_ProgressInfo_struct record{};
    bool finished = false;
    bool fails = false;
    int polls = 0;
    int finishAtPoll = 0;  // from this poll on the record says finished (0: never by itself)
    std::vector<int32_t> events;
    // The engine's wait for the scan's end: the answers still to give (true: the end came), the
    // waits made and the time each was given.
    std::vector<bool> waitAnswers;
    std::vector<uint32_t> waits;
};
EngineScript& script()
{
    static EngineScript s;
    return s;
}
uint8_t scriptedProgress(SM_ProgressInfo_struct* info, int8_t)
{
    EngineScript& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.polls;
    if (s.finishAtPoll && s.polls >= s.finishAtPoll)
        s.finished = true;
    if (s.fails)
        return 0;
    *info = s.record;
    info->bFinishSaveProcess = s.finished ? 1 : 0;
    return 1;
}
// Answers the next scripted answer; an end that comes makes the next record say finished unless
// the script lets the record disagree (finishAtPoll set).
uint8_t scriptedWaitForEnd(uint32_t ms)
{
    EngineScript& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.waits.push_back(ms);
    const bool ended = !s.waitAnswers.empty() && s.waitAnswers.front();
    if (!s.waitAnswers.empty())
        s.waitAnswers.erase(s.waitAnswers.begin());
    if (ended && !s.finishAtPoll)
        s.finished = true;
    return ended ? 1 : 0;
}
uint8_t recordedEvent(int32_t event)
{
    std::lock_guard<std::mutex> lock(script().mutex);
    script().events.push_back(event);
    return 1;
}
uint8_t noEngineCode(uint32_t* code)
{
    *code = 0;
    return 1;
}

SM_ProgressInfo_struct record(int message, int bar, int cancel, uint32_t page, uint32_t progress = 0)
{
    SM_ProgressInfo_struct r{};
    r.uiScanStatusMsg = message;
    r.uiScanStatusProgressInfo = bar;
    r.uiScanStatusCancelButton = cancel;
    r.uiScanPage = page;
    r.uiProgress = progress;
    return r;
}

// Counts the calls queued to a window (each posted refresh is one).
class QueuedCalls : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
    int count = 0;
};

class ProgressDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        pinMetrics();
        {
            std::lock_guard<std::mutex> lock(script().mutex);
            script().record = record(0, 0, 0, 0);
            script().finished = false;
            script().fails = false;
            script().polls = 0;
            script().finishAtPoll = 0;
            script().events.clear();
            script().waitAnswers.clear();
            script().waits.clear();
        }
        saved = {SCM_GetProgressInfoL, SCM_SetEventL, SCM_GetErrorMessageL};
        SCM_GetProgressInfoL = scriptedProgress;
        SCM_SetEventL = recordedEvent;
        SCM_GetErrorMessageL = noEngineCode;
    }
    void TearDown() override
    {
        SCM_GetProgressInfoL = std::get<0>(saved);
        SCM_SetEventL = std::get<1>(saved);
        SCM_GetErrorMessageL = std::get<2>(saved);
        m_ScanModule.setError(0);
        flushDeletes();
        unpinMetrics();
        apptest::unbindAll();
    }

    // Opens the progress dialog for a scan, runs `steps` inside its modal loop, then lets the job
    // finish; answers DoModal's result.
    int run(const std::function<void(CZQPV_DlgMain*)>& steps)
    {
        CZQPV_DlgMain* dialog = CZQPV_DlgMain::dlgMain();
        dialog->SetRBNID(kId);
        dialog->setScanID(CM_FUNCTION_DOCUMENT);
        dialog->setCtrlID(AppDialog::Progress);
        dialog->setWindowTitle(AppString::Name);
        // A timer, not a queued call: refreshes posted before the steps start must still reach
        // the window while the steps wait in a nested loop.
        QTimer::singleShot(1, dialog, [this, dialog, steps] {
            window = dialog;
            steps(dialog);
            std::lock_guard<std::mutex> lock(script().mutex);
            script().finished = true;
        });
        const int result = dialog->DoModal(nullptr, CZQPV_DlgMain::kApplicationModal);
        retCode = dialog->RetCode();
        return result;
    }
    // Sets the engine's record and waits until the window shows it.
    void show(const SM_ProgressInfo_struct& r)
    {
        {
            std::lock_guard<std::mutex> lock(script().mutex);
            script().record = r;
        }
        ASSERT_TRUE(apptest::pumpUntil([&] {
            const SM_ProgressInfo_struct& s = window->ShownProgress();
            return s.uiScanStatusMsg == r.uiScanStatusMsg && s.uiScanStatusProgressInfo == r.uiScanStatusProgressInfo &&
                   s.uiScanStatusCancelButton == r.uiScanStatusCancelButton && s.uiScanPage == r.uiScanPage &&
                   s.uiProgress == r.uiProgress;
        })) << "shown message " << window->ShownProgress().uiScanStatusMsg << " page " << window->ShownProgress().uiScanPage
            << " after " << polls() << " polls";
    }
    int polls()
    {
        std::lock_guard<std::mutex> lock(script().mutex);
        return script().polls;
    }
    std::vector<int32_t> events()
    {
        std::lock_guard<std::mutex> lock(script().mutex);
        return script().events;
    }
    QWidget* control(int id) { return window->ControlPanel().GetInstance(id); }
    QString text(int id)
    {
        auto* label = qobject_cast<QLabel*>(control(id));
        return label ? label->text() : QString();
    }
    // The built records that have a control, by control id (0 for the unnamed ones).
    std::vector<int> controlIDs()
    {
        std::vector<int> out;
        for (CUIItemCore& item : window->ControlPanel().GetItem())
            if (item.CtrlInstance())
                out.push_back(item.CtrlID());
        return out;
    }
    void click(int id)
    {
        auto* button = qobject_cast<QAbstractButton*>(control(id));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    apptest::AppTestEnv env;
    std::tuple<SCM_GetProgressInfoFn, SCM_SetEventFn, SCM_GetErrorMessageFn> saved;
    CZQPV_DlgMain* window = nullptr;
    int retCode = -1;
};

TEST_F(ProgressDialog, ARecordWithBarCancelAndPageLaysOutItsRowsInOrder)
{
    const int result = run([this](CZQPV_DlgMain* dialog) {
        // Transparent until a record with a message arrives.
        EXPECT_EQ(dialog->windowOpacity(), 0.0);
        show(record(3, 1, 1, 2, 5000));
        EXPECT_EQ(dialog->windowOpacity(), 1.0);
        EXPECT_EQ(controlIDs(), (std::vector<int>{AppControl::StatusText, AppControl::ProgressBar, AppControl::ScanCancel,
                                                  AppControl::PageNumberLabel}));
        EXPECT_EQ(text(AppControl::StatusText), ReadStringData(kId, 9305));
        auto* bar = qobject_cast<QProgressBar*>(control(AppControl::ProgressBar));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->maximum(), 10000);
        EXPECT_EQ(bar->value(), 5000);
        // Cancel starts the middle one of three equal columns (the status text spans all three),
        // and has the focus.
        const QRect status = control(AppControl::StatusText)->geometry();
        const QRect cancel = control(AppControl::ScanCancel)->geometry();
        EXPECT_NEAR(cancel.x() - status.x(), (status.width() - 8) / 3 + 4, 1);
        EXPECT_EQ(dialog->focusWidget(), control(AppControl::ScanCancel));
        // The page text sits at the right, right-aligned, below the rest.
        EXPECT_EQ(text(AppControl::PageNumberLabel), QStringLiteral("Page 2"));
        auto* page = qobject_cast<QLabel*>(control(AppControl::PageNumberLabel));
        EXPECT_TRUE(page->alignment() & Qt::AlignRight);
        EXPECT_GT(page->geometry().top(), cancel.bottom());
        EXPECT_GT(page->geometry().right(), cancel.right());

        // Progress beyond the bar's range fills it; it does not overflow it.
        show(record(3, 1, 1, 2, 20000));
        EXPECT_EQ(bar->value(), 10000);
        EXPECT_EQ(control(AppControl::ProgressBar), bar) << "a progress change alone keeps the layout";
        // A change of page alone relays out.
        QWidget* statusBefore = control(AppControl::StatusText);
        show(record(3, 1, 1, 3, 20000));
        EXPECT_NE(control(AppControl::StatusText), statusBefore);
        EXPECT_EQ(text(AppControl::PageNumberLabel), QStringLiteral("Page 3"));
        // Bar kind 3 and no Cancel: only the status text.
        show(record(3, 3, 0, 0));
        EXPECT_EQ(controlIDs(), (std::vector<int>{AppControl::StatusText}));
        // An indeterminate bar is busy.
        show(record(4, 2, 0, 0));
        bar = qobject_cast<QProgressBar*>(control(AppControl::ProgressBar));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->maximum(), 0);
        // Message 0 makes the window transparent without closing it; the preset message 10 shows
        // it again (a job may well start with it).
        show(record(0, 0, 0, 0));
        EXPECT_EQ(dialog->windowOpacity(), 0.0);
        EXPECT_TRUE(dialog->isVisible());
        show(record(10, 0, 0, 0));
        EXPECT_EQ(dialog->windowOpacity(), 1.0);
        EXPECT_EQ(text(AppControl::StatusText), ReadStringData(kId, 9302));
    });
    EXPECT_EQ(result, CZQPV_DlgMain::kExitWorker);
    EXPECT_EQ(retCode, 0);
}

TEST_F(ProgressDialog, TheStatusTextFollowsTheMessageAndTheMultiPageMessagesShowTheirPanel)
{
    const std::vector<std::pair<int, int>> statuses{{1, 9324}, {2, 9303}, {3, 9305}, {4, 9306}, {5, 9304},
                                                    {6, 9307}, {7, 9309}, {8, 9310}, {9, 9311}, {10, 9302},
                                                    {11, AppString::StatusProcessingImages}, {12, 9308}, {17, 9303}, {-1, 9303}};
    const std::vector<std::pair<int, int>> panels{{13, 822}, {14, 788}, {15, 789}, {16, 821}};
    run([&](CZQPV_DlgMain*) {
        for (const auto& [message, string] : statuses) {
            SCOPED_TRACE(message);
            show(record(message, 0, 0, 0));
            EXPECT_EQ(text(AppControl::StatusText), ReadStringData(kId, string));
            EXPECT_EQ(control(AppControl::MultiPageNext), nullptr);
        }
        for (const auto& [message, icon] : panels) {
            SCOPED_TRACE(message);
            show(record(message, 0, 0, 0));
            const CUIItems::Iterator next = window->ControlPanel().GetCtrl(AppControl::MultiPageNext);
            ASSERT_NE(next, window->ControlPanel().GetItem().end());
            EXPECT_EQ(next->Items().at(2), icon);
            EXPECT_EQ(control(AppControl::StatusText), nullptr);
        }
    });
}

TEST_F(ProgressDialog, EveryRowAndPanelNamesTextsAndImagesThatExist)
{
    run([this](CZQPV_DlgMain*) {
        // Every status text with every row, and the four multi-page panels.
        for (int message = 1; message <= 16; ++message) {
            SCOPED_TRACE(message);
            show(record(message, message % 2 ? 1 : 2, 1, 2));
            layoutwalk::expectTextsAndImages(window->ControlPanel(), kId);
            if (message < 13)
                EXPECT_FALSE(text(AppControl::StatusText).isEmpty());
        }
    });
}

TEST_F(ProgressDialog, IdenticalRecordsPostNothingAndARecordDuringABusyMainThreadIsNotLost)
{
    run([this](CZQPV_DlgMain* dialog) {
        QueuedCalls calls;
        dialog->installEventFilter(&calls);
        show(record(3, 0, 0, 1));
        apptest::pump(50);
        const int before = calls.count;
        // The worker keeps polling the same record: nothing is posted.
        const int polled = polls();
        ASSERT_TRUE(apptest::pumpUntil([&] { return polls() >= polled + 5; }));
        EXPECT_EQ(calls.count, before);

        // The main thread is busy while two differing records arrive: one refresh is posted, and
        // it shows the newer one.
        {
            std::lock_guard<std::mutex> lock(script().mutex);
            script().record = record(4, 0, 0, 1);
        }
        const int start = polls();
        while (polls() < start + 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            std::lock_guard<std::mutex> lock(script().mutex);
            script().record = record(5, 0, 0, 2);
        }
        const int second = polls();
        while (polls() < second + 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        show(record(5, 0, 0, 2));
        EXPECT_EQ(calls.count, before + 1);
        EXPECT_EQ(text(AppControl::StatusText), ReadStringData(kId, 9304));
        EXPECT_EQ(text(AppControl::PageNumberLabel), QStringLiteral("Page 2"));
        dialog->removeEventFilter(&calls);
    });
}

TEST_F(ProgressDialog, EachButtonSendsItsEventOnce)
{
    run([this](CZQPV_DlgMain* dialog) {
        show(record(3, 2, 1, 0));
        click(AppControl::ScanCancel);
        EXPECT_FALSE(control(AppControl::ScanCancel)->isEnabled());
        click(AppControl::ScanCancel);
        dialog->OnClicked(AppControl::ScanCancel);
        EXPECT_EQ(events(), (std::vector<int32_t>{TAV_EVENT_CANCEL}));

        show(record(14, 0, 0, 1));
        click(AppControl::MultiPageNext);
        EXPECT_FALSE(control(AppControl::MultiPageNext)->isEnabled());
        EXPECT_FALSE(control(AppControl::MultiPageEnd)->isEnabled());
        dialog->OnClicked(AppControl::MultiPageEnd);
        show(record(15, 0, 0, 2));
        click(AppControl::MultiPageEnd);
        EXPECT_FALSE(control(AppControl::MultiPageNext)->isEnabled());
        EXPECT_FALSE(control(AppControl::MultiPageEnd)->isEnabled());
        dialog->OnClicked(AppControl::MultiPageNext);
        EXPECT_EQ(events(), (std::vector<int32_t>{TAV_EVENT_CANCEL, TAV_EVENT_MPDF_NEXT, TAV_EVENT_MPDF_END}));

        // The close box and Escape do not end a running job.
        dialog->close();
        QTest::keyClick(dialog, Qt::Key_Escape);
        apptest::pump(50);
        EXPECT_TRUE(dialog->isVisible());
    });
}

// A multi-page panel waits for "Finish" or "Scan Next": without a display it finishes by itself,
// once, and says so.
TEST_F(ProgressDialog, WithoutADisplayAMultiPagePanelFinishesTheDocument)
{
    env.presenter->display = false;
    run([this](CZQPV_DlgMain*) {
        show(record(3, 2, 1, 0));
        EXPECT_TRUE(events().empty());
        show(record(13, 0, 0, 1));
        EXPECT_EQ(events(), std::vector<int32_t>{TAV_EVENT_MPDF_END});
        EXPECT_FALSE(control(AppControl::MultiPageNext)->isEnabled());
    });
    EXPECT_EQ(env.presenter->aloneAnswers(), std::vector<QString>{QStringLiteral("Finish")});
}

TEST_F(ProgressDialog, ANarrowerLayoutKeepsTheWindowsHorizontalCentre)
{
    run([this](CZQPV_DlgMain* dialog) {
        show(record(14, 0, 0, 1));
        dialog->move(300, 200);
        const int wide = dialog->width();
        const int centre = dialog->x() + wide / 2;
        show(record(3, 0, 0, 1));
        EXPECT_LT(dialog->width(), wide);
        EXPECT_NEAR(dialog->x() + dialog->width() / 2, centre, 1);
    });
}

// The window starts from message 10: a job whose first record has that message is shown all the
// same (the message did not change, but it is not 0).
TEST_F(ProgressDialog, AJobThatStartsWithThePresetMessageIsShown)
{
    {
        std::lock_guard<std::mutex> lock(script().mutex);
        script().record = record(10, 2, 0, 0);
    }
    run([this](CZQPV_DlgMain* dialog) {
        show(record(10, 2, 0, 0));
        EXPECT_EQ(dialog->windowOpacity(), 1.0);
        EXPECT_NE(control(AppControl::ProgressBar), nullptr);
    });
}

TEST_F(ProgressDialog, AFailedEnginePollEndsTheJobWithItsCode)
{
    {
        std::lock_guard<std::mutex> lock(script().mutex);
        script().fails = true;
    }
    EXPECT_EQ(run([](CZQPV_DlgMain*) {}), CZQPV_DlgMain::kExitWorker);
    EXPECT_EQ(static_cast<uint32_t>(retCode), AppStatus::ProgressPollFailed);
    EXPECT_NE(m_ScanModule.error(), 0u);
}

// Between two records the worker waits for the scan's end through the engine: an end it
// announces is polled at once; a record that still disagrees is polled again at the usual pace,
// without asking the engine again.
TEST_F(ProgressDialog, TheWorkerPollsAsSoonAsTheEngineAnnouncesTheEnd)
{
    const SCM_WaitForScanEndFn savedWait = SCM_WaitForScanEndL;
    SCM_WaitForScanEndL = scriptedWaitForEnd;
    struct Case {
        std::vector<bool> answers;
        int finishAtPoll;
        int polls;
        size_t waits;
    };
    for (const Case& c : {Case{{true}, 0, 2, 1}, Case{{false, false, true}, 0, 4, 3}, Case{{true, true}, 3, 3, 1}}) {
        {
            std::lock_guard<std::mutex> lock(script().mutex);
            script().finished = false;
            script().polls = 0;
            script().finishAtPoll = c.finishAtPoll;
            script().waitAnswers = c.answers;
            script().waits.clear();
        }
        EXPECT_EQ(m_ScanModule.WaitForScanning(nullptr, CM_FUNCTION_DOCUMENT, kId, nullptr), 0u);
        std::lock_guard<std::mutex> lock(script().mutex);
        EXPECT_EQ(script().polls, c.polls);
        EXPECT_EQ(script().waits, std::vector<uint32_t>(c.waits, 100u));
    }
    SCM_WaitForScanEndL = savedWait;
}

// The panel between pages answers by the button pressed: 2 Finish, 1 Scan Next.
TEST_F(ProgressDialog, ThePanelBetweenPagesAnswersByItsButton)
{
    for (const auto& [string, answer] : std::vector<std::pair<int, int>>{{AppString::Finish, 2}, {AppString::ScanNext, 1}}) {
        QString title;
        QTimer::singleShot(0, [&, string = string] {
            auto* dialog = qobject_cast<CZQPV_DlgMain*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            for (auto* button : dialog->contentView()->findChildren<QPushButton*>())
                if (button->text() == ReadStringData(kId, string))
                    button->click();
        });
        EXPECT_EQ(ShowScanFinish(nullptr, kId), answer);
        EXPECT_EQ(title, ReadStringData(kId, AppString::TitleScanFinish));
        flushDeletes();
    }
}

// A control-layer job opened through the installed runner runs on the dialog's worker, and the
// dialog closes with the job's result.
TEST_F(ProgressDialog, AControlLayerJobRunsInTheDialogOnceItIsInstalled)
{
    installProgressDialog();
    for (const int scanID : {AppJob::ConvertFormats, AppJob::RecognizeText}) {
        ProgressJob job;
        job.rbnid = kId;
        job.scanID = scanID;   // no outputs: the job has nothing to do and succeeds
        EXPECT_EQ(RunProgressDialog(nullptr, job), 0u);
        // The dialog that ran it has closed and waits to be deleted.
        int dialogs = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<CZQPV_DlgMain*>(w)) {
                ++dialogs;
                EXPECT_EQ(d->CtrlID(), AppDialog::Progress);
                EXPECT_EQ(d->ScanID(), scanID);
                EXPECT_FALSE(d->isVisible());
            }
        }
        EXPECT_EQ(dialogs, 1);
        flushDeletes();
    }
    setProgressDialogRunner(nullptr);
}

}  // namespace
