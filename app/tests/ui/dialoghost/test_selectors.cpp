// The network selectors (8115 pull scan, 8116 push scan) on the real device layer, whose browser
// is a double listing network scanners made from the stand-in's spec fields, against the
// recording settings controller that registers their models: the trees, the choices stored in
// the selector list, the login item, the question on closing, the Bonjour news and failed saves.
#include "base/Strings.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/views/CZQPV_CustomTreeView.h"

#include "tests/support/ModalClicker.h"
#include "tests/support/NetworkFixtures.h"
#include "tests/support/PanelFixtures.h"

#include <VORDAK/CZQPV_ICAAppleEvent.h>
#include <VORDAK/CZQPV_ICABonjour.h>
#include <VORDAK/CZQPV_ICANWSelect.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_RecordConstants.h>

#include <ostrel/events/channel.h>
#include <ostrel/platform/plist.h>

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <mutex>

using namespace paneltest;
using apptest::ModalClicker;
using Row = CZQPV_CustomTreeViewItem;

namespace {

// The agent's side of the channel, on a thread of its own (the sender waits for its answer on
// the main thread): it keeps the settings of every RefreshPollingEvent it gets.
class AgentListener {
public:
    AgentListener()
    {
        // The receiver listens under the bundle identifier read from the agent's own Info.plist,
        // so a sender that addresses the agent by that identifier reaches this thread instead.
        QVariant info;
        ostrel::platform::readPlistFile(CZQPV_ICAUtility::agentURL() + QStringLiteral("/Contents/Info.plist"), &info);
        const QString id = info.toMap().value(QStringLiteral("CFBundleIdentifier")).toString();
        m_thread.reset(QThread::create([this, id] {
            // The receiver and the loop below are locals of the thread's function: they live
            // exactly as long as exec() runs, and the destructor ends them by quitting the loop.
            ostrel::events::EventReceiver receiver;
            receiver.installHandler(kPVICA_RefreshPollingEventClass, kPVICA_RefreshPollingEventID,
                                    [this](const ostrel::events::Event& event) {
                                        // The events arrive on the listener's side while the test
                                        // reads the list from the main thread, hence the lock here
                                        // and in received().
                                        std::lock_guard<std::mutex> lock(m_mutex);
                                        m_received.push_back(CZQPV_ICAAppleEvent::analyzeAppleEventDescriptor(event));
                                        return true;
                                    });
            // The order matters: m_listening and the plain pointer m_loop are written before
            // m_ready. Once the constructor sees m_ready set, both are final and can be read from
            // the main thread.
            m_listening = receiver.listen(id);
            QEventLoop loop;
            m_loop = &loop;
            m_ready = true;
            loop.exec();
        }));
        m_thread->start();
        // Pumping instead of blocking keeps the main thread's events running until the listener is
        // ready.
        apptest::pumpUntil([this] { return m_ready.load(); });
    }
    ~AgentListener()
    {
        // The call is queued because m_ready is set just before exec(). A direct quit() in that
        // gap would be lost, as exec() starts afresh, while a queued one is handled as soon as the
        // loop runs.
        QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        // The handler uses the mutex and the list of this object, so the thread has to be finished
        // before the members are destroyed.
        m_thread->wait();
    }
    bool listening() const { return m_listening; }
    // Returns a copy taken under the lock, so the caller can walk it while further events arrive.
    // An entry without a value stands for an event whose settings could not be read.
    std::vector<std::optional<CZQPV_ICANWSelect>> received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_listening{false};
    QEventLoop* m_loop = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::optional<CZQPV_ICANWSelect>> m_received;
};

const QString kPushModel = QStringLiteral("Ostrel ZQ200 series");   // the stand-in's model, 5070
const QString kPullModel = QStringLiteral("Ostrel ZQ300 series");   // 5071
const QString kUnregistered = QStringLiteral("Ostrel ZQ400 series");

class Selectors : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        pinMetrics();
        // Bounds how long a save waits for the agent's answer; the tests without an AgentListener
        // run into this case.
        CZQPV_ICAAppleEvent::setSendTimeout(std::chrono::milliseconds(2000));
        browser = std::make_shared<apptest::NetworkBrowser>();
        // Four scanners of one model, one more than the push selector lets the user check.
        for (const char* s : {"7A1B2C", "7A1B2D", "7A1B2E", "7A1B2F"})
            browser->add(kPushModel, QLatin1String(s));
        browser->add(kPullModel, QStringLiteral("000001"));
        // This scanner is in the browser but its model is not among the registered ones below, so
        // neither tree may show it.
        browser->add(kUnregistered, QStringLiteral("000002"));
        CZQPV_ICABrowseAccess::setCurrent(browser);
        // The models registered with the settings model, with their push-scan support.
        fake().values[UIID::DeviceCount] = 3;
        // Model n uses the base ID plus n, here 0 to 2 for a count of 3. No scanner of this first
        // model is in the browser, so it gets no group in the trees.
        fake().strings[UIID::DeviceName] = QStringLiteral("Ostrel ZQ100 series");
        fake().values[UIID::PushSupport] = CM_PUSH_CAPABLE;
        // The registered name ends in " Network" but the scanners' model name does not: the
        // selector has to match the two, and the group row shows the name without the ending.
        fake().strings[UIID::DeviceName + 1] = kPushModel + QStringLiteral(" Network");
        fake().values[UIID::PushSupport + 1] = CM_PUSH_CAPABLE;
        fake().strings[UIID::DeviceName + 2] = kPullModel + QStringLiteral(" Network");
        fake().values[UIID::PushSupport + 2] = CM_PUSH_INCAPABLE;
        fake().values[UIID::Function] = CM_FUNCTION_MAIN;
        parent.resize(600, 400);
        parent.show();
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CZQPV_DlgMain*>(w); dlg && dlg->isVisible()) {
                // Answer 1 lets a selector with nothing chosen close; with answer 2 Exit would
                // return false and leave it open. Exit also saves, so this comes before the
                // browser is taken away.
                env.presenter->answer = 1;
                dlg->Exit(CZQPV_DlgMain::kExitOK);
            }
        flushDeletes();
        CZQPV_ICABrowseAccess::setCurrent(nullptr);
        unpinMetrics();
        apptest::unbindAll();
    }
    // Opens the selector named by the control ID, which is set before DoModal. The modeless
    // default lets DoModal return at once, so the test can work on the open dialog.
    CZQPV_DlgMain* open(int dialog, int mode = CZQPV_DlgMain::kModeless)
    {
        CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
        dlg->SetRBNID(kId);
        dlg->setCtrlID(dialog);
        dlg->setWindowTitle(AppString::Name);
        dlg->setValue(0);
        dlg->setFunction(nullptr);
        dlg->DoModal(&parent, mode);
        return dlg;
    }
    static CZQPV_CustomTreeView* tree(CZQPV_DlgMain* dlg)
    {
        return qobject_cast<CZQPV_CustomTreeView*>(dlg->ControlPanel().GetInstance(7042));
    }
    // Text and type of each row from top to bottom, so one comparison covers order, grouping and
    // state. The tree must exist.
    static std::vector<std::pair<QString, int>> rows(CZQPV_DlgMain* dlg)
    {
        std::vector<std::pair<QString, int>> out;
        for (const Row& r : tree(dlg)->m_array())
            out.emplace_back(r.m_string_, r.m_nType_);
        return out;
    }
    // Index of the first row with this text, as setObjectValue takes it, or -1. A text that occurs
    // twice gives the upper row: the no-device text in the pull tree gives 1, not 7.
    static int position(CZQPV_DlgMain* dlg, const QString& text)
    {
        const QList<Row>& a = tree(dlg)->m_array();
        for (int i = 0; i < a.size(); ++i)
            if (a[i].m_string_ == text)
                return i;
        return -1;
    }
    // The stored records: Bonjour name -> (pull, push).
    static std::map<QString, std::pair<bool, bool>> stored()
    {
        // Read back from the file, not from the dialog, so it shows what was really saved. Tests
        // look names up with at(), which throws when a scanner has no record.
        std::map<QString, std::pair<bool, bool>> out;
        const CZQPV_ICANWSelect s = CZQPV_ICANWSelect::initWithContentsOfURL(CZQPV_ICAUtility::nwSelectorPlistURL());
        for (const CZQPV_ICADevicePtr& d : s.nwDevices())
            out[d->bonjourName()] = {d->nwPull(), d->nwPush()};
        return out;
    }
    // Builds the Bonjour name as the rows show it, such as "Ostrel ZQ200 series 7A1B2C".
    static QString name(const QString& model, const char* suffix) { return model + QLatin1Char(' ') + QLatin1String(suffix); }

    apptest::AppTestEnv env;
    std::shared_ptr<apptest::NetworkBrowser> browser;
    QWidget parent;
};

}  // namespace

TEST_F(Selectors, TheTreesListTheRegisteredModelsAndThePushTreeThoseThatPush)
{
    const QString none = ReadStringData(kId, 9316);
    CZQPV_DlgMain* pull = open(CM_FUNCTION_PULL_SELECTOR);
    ASSERT_NE(tree(pull), nullptr);
    // Neither group has a device set for pull: their no-device rows are on.
    const std::vector<std::pair<QString, int>> pullRows{
        {kPushModel, Row::kGroupExpanded},        {none, Row::kRadioOn},
        {name(kPushModel, "7A1B2C"), Row::kRadioOff}, {name(kPushModel, "7A1B2D"), Row::kRadioOff},
        {name(kPushModel, "7A1B2E"), Row::kRadioOff}, {name(kPushModel, "7A1B2F"), Row::kRadioOff},
        {kPullModel, Row::kGroupExpanded},        {none, Row::kRadioOn},
        {name(kPullModel, "000001"), Row::kRadioOff}};
    EXPECT_EQ(rows(pull), pullRows);
    EXPECT_EQ(CZQPV_ICABonjour::sharedInstance().delegate(), pull);

    CZQPV_DlgMain* push = open(CM_FUNCTION_PUSH_SELECTOR);
    const std::vector<std::pair<QString, int>> pushRows{
        {kPushModel, Row::kGroupExpanded},           {name(kPushModel, "7A1B2C"), Row::kCheckOff},
        {name(kPushModel, "7A1B2D"), Row::kCheckOff}, {name(kPushModel, "7A1B2E"), Row::kCheckOff},
        {name(kPushModel, "7A1B2F"), Row::kCheckOff}};
    // Check boxes instead of radio buttons, so there is no no-device row, and the model registered
    // as unable to push has no group.
    EXPECT_EQ(rows(push), pushRows);

    // A fourth check box stays off; at most three are stored.
    for (const char* s : {"7A1B2C", "7A1B2D", "7A1B2E", "7A1B2F"})
        tree(push)->setObjectValue(position(push, name(kPushModel, s)));
    // The first three clicks use up the limit, so the fourth, on 7A1B2F, changes nothing.
    EXPECT_EQ(tree(push)->m_array()[position(push, name(kPushModel, "7A1B2F"))].m_nType_, Row::kCheckOff);
    push->Exit(CZQPV_DlgMain::kExitOK);
    const auto s = stored();
    EXPECT_TRUE(s.at(name(kPushModel, "7A1B2C")).second);
    EXPECT_TRUE(s.at(name(kPushModel, "7A1B2E")).second);
    // An unchecked scanner still has a record, with push off.
    EXPECT_FALSE(s.at(name(kPushModel, "7A1B2F")).second);
    // The push selector does not switch the login item.
    EXPECT_TRUE(env.agentSwitches.empty());
}

TEST_F(Selectors, APullDeviceOfAPushingModelAlsoPushesAndSwitchesTheAgentOn)
{
    // The listener has to be up before the dialog closes, since Exit sends the event.
    AgentListener agent;
    ASSERT_TRUE(agent.listening());
    CZQPV_DlgMain* pull = open(CM_FUNCTION_PULL_SELECTOR);
    tree(pull)->setObjectValue(position(pull, name(kPushModel, "7A1B2D")));
    // Each group keeps its own radio choice, so this leaves 7A1B2D chosen in the other one.
    tree(pull)->setObjectValue(position(pull, name(kPullModel, "000001")));
    EXPECT_TRUE(pull->Exit(CZQPV_DlgMain::kExitOK));
    const auto s = stored();
    EXPECT_EQ(s.at(name(kPushModel, "7A1B2D")), std::make_pair(true, true));
    EXPECT_EQ(s.at(name(kPushModel, "7A1B2C")), std::make_pair(false, false));
    // A model that cannot push is pulled only.
    EXPECT_EQ(s.at(name(kPullModel, "000001")), std::make_pair(true, false));
    EXPECT_EQ(env.agentSwitches, std::vector<int>{CM_ON});
    EXPECT_EQ(CZQPV_ICABonjour::sharedInstance().delegate(), nullptr);
    // The agent heard of it.
    const auto received = agent.received();
    // Two chosen devices still make a single event, which carries the whole list.
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0].has_value());
    bool found = false;
    for (const CZQPV_ICADevicePtr& d : received[0]->nwDevices())
        if (d->bonjourName() == name(kPushModel, "7A1B2D")) {
            found = true;
            EXPECT_TRUE(d->nwPull());
            EXPECT_TRUE(d->nwPush());
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(env.presenter->codes().empty());
}

TEST_F(Selectors, AnAgentThatIsNotReachedIsShownOnlyWhenADevicePushes)
{
    CZQPV_DlgMain* pull = open(CM_FUNCTION_PULL_SELECTOR);
    tree(pull)->setObjectValue(position(pull, name(kPullModel, "000001")));
    // Saves without closing the dialog. No listener runs in this test, but with a pull-only device
    // chosen that goes unreported.
    EXPECT_TRUE(pull->SetNWPullScanSettings(false));
    EXPECT_TRUE(env.presenter->codes().empty());
    tree(pull)->setObjectValue(position(pull, name(kPushModel, "7A1B2D")));
    EXPECT_TRUE(pull->SetNWPullScanSettings(false));
    // The list holds the codes of both saves, so the single entry comes from the second one. The
    // save returns true all the same.
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{0xFCA08});
}

TEST_F(Selectors, ClosingWithNothingChosenAsksAndTheBonjourNewsStillArrive)
{
    CZQPV_DlgMain* pull = open(CM_FUNCTION_PULL_SELECTOR);
    env.presenter->answer = 2;
    EXPECT_FALSE(pull->Exit(CZQPV_DlgMain::kExitOK));
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::QuestionNoNetworkScanner});
    EXPECT_TRUE(pull->isVisible());
    // Refusing to close must keep the dialog registered; the call below goes through this pointer.
    ASSERT_EQ(CZQPV_ICABonjour::sharedInstance().delegate(), pull);
    browser->add(kPullModel, QStringLiteral("000003"));
    // The news is delivered by hand: the tree is expected to take up the scanner just added to the
    // browser.
    CZQPV_ICABonjour::sharedInstance().delegate()->updateBonjourDevice(CZQPV_BONJOUR_ADDED);
    EXPECT_GE(position(pull, name(kPullModel, "000003")), 0);

    // Code 1: the choice is stored before the records go.
    tree(pull)->setObjectValue(position(pull, name(kPullModel, "000003")));
    pull->updateBonjourDevice(CZQPV_BONJOUR_WILL_REMOVE);
    EXPECT_TRUE(stored().at(name(kPullModel, "000003")).first);
    // Nothing pushes: the agent is switched off and its absence is no news.
    EXPECT_EQ(env.agentSwitches, std::vector<int>{CM_OFF});
    // The one code is the question asked earlier; the save added none.
    EXPECT_EQ(env.presenter->codes().size(), 1u);
    env.presenter->answer = 1;
    EXPECT_TRUE(pull->Exit(CZQPV_DlgMain::kExitOK));
}

TEST_F(Selectors, ThePushButtonSavesWithoutAskingAndOpensThePushSelectorModal)
{
    CZQPV_DlgMain* pull = open(CM_FUNCTION_PULL_SELECTOR);
    ModalClicker clicker;
    // Stays false unless the click really opens the push selector and the handler finds it modal.
    bool modal = false;
    clicker.on(CM_FUNCTION_PUSH_SELECTOR, [&](CZQPV_DlgMain& dlg) {
        modal = dlg.isModal();
        // A modal dialog holds up the click below until it is closed, so the handler must close
        // it.
        dlg.Exit(CZQPV_DlgMain::kExitOK);
    });
    ModalClicker::clickControl(*pull, AppControl::PushNetworkSelector);
    EXPECT_TRUE(clicker.idle());
    EXPECT_TRUE(modal);
    EXPECT_TRUE(env.presenter->codes().empty());   // no question
    EXPECT_EQ(env.agentSwitches, std::vector<int>{CM_OFF});

    // A list file that cannot be written is reported once, the agent's absence not at all.
    const QString list = CZQPV_ICAUtility::nwSelectorPlistURL();
    // A directory takes the place of the list file, which makes writing it fail. The old file goes
    // first because mkpath cannot create a directory over it, and the inner folder keeps the
    // directory from being empty.
    QFile::remove(list);
    ASSERT_TRUE(QDir().mkpath(list + QStringLiteral("/blocked")));
    // A pushing model is chosen on purpose: with no agent running it would otherwise bring up
    // 0xFCA08, as in the test above, so the single 0xFCA09 shows that the failed write takes
    // precedence.
    tree(pull)->setObjectValue(position(pull, name(kPushModel, "7A1B2C")));
    EXPECT_TRUE(pull->SetNWPullScanSettings(false));
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{0xFCA09});
}
