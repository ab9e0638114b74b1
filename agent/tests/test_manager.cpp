// The polling manager over a settings file and the network-settings event through the agent's
// own channel: which devices are polled, what a refresh stops and starts, who may send.
#include "AgentTestSupport.h"
#include "CZQAGENT_AppDelegate.h"
#include "CZQAGENT_Bonjour.h"
#include "CZQAGENT_Polling.h"
#include "WxnpSim.h"

#include <VORDAK/CZQPV_ICAAppleEvent.h>
#include <VORDAK/PVICA_RecordConstants.h>

#include <ostrel/events/channel.h>
#include <ostrel/platform/plist.h>

#include <gtest/gtest.h>

#include <QFile>

#include <arpa/inet.h>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

using namespace nimbrel;
using namespace std::chrono_literals;
namespace icl = ostrel::icl;

namespace {

// Runs the polling manager inside the test process against five simulated devices on loopback
// addresses and judges it by the requests they record. A test writes the settings file, calls for
// a refresh, then compares the manager's names and the recorded sub-commands, whose codes are the
// enumerators here. The event tests put a CZQAGENT_AppDelegate with a manager of its own in front,
// and send from a second thread while the test's thread serves the receiver. The devices and their
// Bonjour records must be in place before any client starts.
enum : uint16_t { I = 0, R = 1, P = 2, U = 3, C = 4, A = 5 };
constexpr char kTestAgent[] = "ostrelhq.zq.pictavo2.Nimbrel.test";

class Manager : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.ok());
        // Port 0 lets the system pick a free port for the first device. The others take the same
        // number on their own addresses, since a context carries one port for every client.
        uint16_t port = 0;
        for (int i = 0; i < 5; ++i) {
            const QByteArray address = "127.0.0." + QByteArray::number(10 + i);
            sims.push_back(std::make_unique<WxnpSim>(address.constData(), port));
            ASSERT_TRUE(sims.back()->ok());
            port = sims.back()->port();
            icl::ServiceRecord r;
            r.name = name(i);
            r.addresses = {{AF_INET, QByteArray::fromHex("7f0000") + char(10 + i), 80}};
            icl::publishFakeService(r);
        }
        bonjour.startBrowse();
        // The record published last is awaited, so that clients do not start before the browser
        // has addresses to give them.
        ASSERT_TRUE(spinUntil([&] { return !bonjour.ipAddressForBonjourName(name(4)).isNull(); }));
    }
    void TearDown() override
    {
        // The delegate and the manager were handed a reference to bonjour, so they end while it is
        // still browsing.
        delegate.reset();
        manager.reset();
        bonjour.stopBrowse();
        // The fake records outlive the fixture unless withdrawn, and the next test would then find
        // names of devices that are gone.
        for (int i = 0; i < 5; ++i)
            icl::withdrawFakeService(name(i), QStringLiteral("_scanner._tcp."));
        spinFor(50ms);
    }

    // Index 0 gives "ZQ500 A" and index 3 "ZQ500 D"; the letters in the comments below are these.
    static QString name(int i) { return QStringLiteral("ZQ500 %1").arg(QChar('A' + i)); }
    static std::vector<DeviceEntry> entries(const std::vector<int>& devices)
    {
        std::vector<DeviceEntry> out;
        for (int i : devices)
            out.push_back({name(i)});
        return out;
    }
    AgentContext context() const
    {
        AgentContext c;
        c.port = sims[0]->port();
        c.clock = std::make_shared<ScaledClock>(20ms);
        // Fixed names keep the clients independent of the machine and account the tests run on.
        c.computerName = [] { return QStringLiteral("scanhost"); };
        c.userName = [] { return QStringLiteral("tester"); };
        return c;
    }
    CZQAGENT_Polling& makeManager()
    {
        // On a second call the new manager is built before the former one is destroyed, and
        // references returned earlier become invalid. The settings path is given as a function, so
        // the manager can ask for it when it needs it.
        manager = std::make_unique<CZQAGENT_Polling>(context(), bonjour, [this] { return sandbox.nimbrelPlistPath(); });
        return *manager;
    }
    std::vector<QString> names(const std::vector<int>& devices) const
    {
        std::vector<QString> out;
        for (int i : devices)
            out.push_back(name(i));
        return out;
    }
    // Waits until each listed device has been polled (so it is registered).
    void waitPolled(const std::vector<int>& devices)
    {
        // A failed wait returns only from this helper; the test itself continues.
        for (int i : devices)
            ASSERT_TRUE(sims[size_t(i)]->waitForSubCommand(P, 1)) << i;
    }

    // Members are destroyed in reverse order, so the manager and the delegate go before the
    // browser, the devices and the sandbox they work with, even where TearDown has not already
    // ended them.
    AgentSandbox sandbox;
    std::vector<std::unique_ptr<WxnpSim>> sims;
    CZQAGENT_Bonjour bonjour;
    std::unique_ptr<CZQAGENT_Polling> manager;
    std::unique_ptr<CZQAGENT_AppDelegate> delegate;
};

}  // namespace

TEST_F(Manager, OfFourPushDevicesTheLastThreeArePolledAndARefreshStopsThenStarts)
{
    sandbox.writeNimbrelPlist(entries({0, 1, 2, 3}));
    CZQAGENT_Polling& m = makeManager();
    EXPECT_TRUE(m.refreshPollingThread());
    // The list is taken from its end: of A, B, C, D the three slots get D, C and B, in that order.
    EXPECT_EQ(m.pollingNames(), names({3, 2, 1}));
    waitPolled({1, 2, 3});
    EXPECT_EQ(sims[0]->count(), 0u);

    sandbox.writeNimbrelPlist(entries({0, 1, 2}));
    // B's client is remembered by address to show below that the very same object goes on, and not
    // a new one under the same name.
    const CZQAGENT_WXNP_Polling* keptB = m.pollingObjects()[2].get();
    EXPECT_TRUE(m.refreshPollingThread());
    EXPECT_EQ(sims[3]->requestsOf(C).size(), 1u);   // D is told before the refresh returns
    // From D, C, B the refresh drops D, which leaves C, B, and then appends A. B therefore moves
    // from index 2 to index 1.
    EXPECT_EQ(m.pollingNames(), names({2, 1, 0}));
    EXPECT_EQ(m.pollingObjects()[1].get(), keptB);
    waitPolled({0});

    // The same file again: nothing is stopped, restarted or registered anew.
    EXPECT_TRUE(m.refreshPollingThread());
    spinFor(300ms);
    for (int i : {0, 1, 2}) {
        // A restarted client would have sent a second I, so one in total proves that it was left
        // running.
        EXPECT_EQ(sims[size_t(i)]->requestsOf(I).size(), 1u) << i;
        EXPECT_TRUE(sims[size_t(i)]->requestsOf(C).empty()) << i;
    }
    EXPECT_EQ(m.pollingThreadNum(), 3u);
}

TEST_F(Manager, TheFileIsReadUpToAnEntryWithoutAPushKeyAndNamesCountOnce)
{
    std::vector<DeviceEntry> devices = entries({1, 2, 3, 4});
    devices[0].push = false;          // B: skipped
    devices[2].withPushKey = false;   // D: the list ends here
    // Inserted only after the flags are set, because it shifts the later indexes. The file now
    // reads B, C, C, D, E.
    devices.insert(devices.begin() + 1, DeviceEntry{name(2)});   // C twice
    sandbox.writeNimbrelPlist(devices);
    CZQAGENT_Polling& m = makeManager();
    m.refreshPollingThread();
    // B is skipped, the two entries for C count as one, and D ends the reading before E is
    // reached, although E itself asks for push.
    EXPECT_EQ(m.pollingNames(), names({2}));
    waitPolled({2});
    spinFor(200ms);
    for (int i : {1, 3, 4})
        EXPECT_EQ(sims[size_t(i)]->count(), 0u) << i;
}

TEST_F(Manager, ADeviceThatEndsPollingKeepsItsSlotWhileTheOthersGoOn)
{
    // The scripted answer to its first poll makes A's client end by itself.
    sims[0]->script(P, {WxnpAnswer::ok(0x100)});
    sandbox.writeNimbrelPlist(entries({1, 0, 2}));
    CZQAGENT_Polling& m = makeManager();
    m.refreshPollingThread();
    // From B, A, C the slots are filled as C, A, B, so A's client is at index 1.
    ASSERT_TRUE(spinUntil([&] { return m.pollingObjects()[1]->threadStatus() == 2; }));
    EXPECT_EQ(m.pollingObjects()[1]->getBonjourName(), name(0));
    const size_t ended = sims[0]->count();
    // The progress of the other two devices serves as the measure of time in which A must stay
    // silent.
    ASSERT_TRUE(sims[1]->waitForSubCommand(P, 3));
    ASSERT_TRUE(sims[2]->waitForSubCommand(P, 3));
    EXPECT_EQ(sims[0]->count(), ended);
    EXPECT_TRUE(sims[0]->requestsOf(C).empty());
    // Still counted: a fourth device finds no free slot.
    sandbox.writeNimbrelPlist(entries({3, 1, 0, 2}));
    m.refreshPollingThread();
    // Read from the end, the new list gives C, A and B, the same three as before, which leaves D
    // out.
    EXPECT_EQ(m.pollingNames(), names({2, 0, 1}));
}

TEST_F(Manager, WithoutPushEveryClientStopsAndEachRegisteredOneCancelsOnce)
{
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"push off as a whole", [&] { sandbox.writeNimbrelPlist(entries({0, 1, 2}), false); }},
        {"an empty list", [&] { sandbox.writeNimbrelPlist({}); }},
        {"no file", [&] { QFile::remove(sandbox.nimbrelPlistPath()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The devices live through all cases, and the cancels of the case before would otherwise
        // be counted again.
        for (auto& s : sims)
            s->clear();
        sandbox.writeNimbrelPlist(entries({0, 1, 2}));
        CZQAGENT_Polling& m = makeManager();
        m.refreshPollingThread();
        waitPolled({0, 1, 2});
        c.write();
        // The refresh returns false when no device is left to poll.
        EXPECT_FALSE(m.refreshPollingThread());
        EXPECT_TRUE(m.pollingNames().empty());
        // No wait is needed: the refresh returns only after its stopped clients have sent their
        // cancels.
        for (int i : {0, 1, 2})
            EXPECT_EQ(sims[size_t(i)]->requestsOf(C).size(), 1u) << i;
    }
}

TEST_F(Manager, AtTheEndEveryClientStopsAndTheRegisteredOnesCancel)
{
    sandbox.writeNimbrelPlist(entries({0, 1, 2}));
    makeManager().refreshPollingThread();
    waitPolled({0, 1, 2});
    const auto start = std::chrono::steady_clock::now();
    // The destructor must wait for its clients, because the cancels are counted right after it.
    manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    for (int i : {0, 1, 2}) {
        EXPECT_EQ(sims[size_t(i)]->requestsOf(C).size(), 1u) << i;
        // The cancel has to be the last request; a poll after it would mean that the client ran
        // on.
        EXPECT_EQ(sims[size_t(i)]->requests().back().subCommand, C) << i;
    }
}

// ---- the network-settings event -------------------------------------------------------------

namespace {

ostrel::events::SendResult sendWhileServing(const ostrel::events::Event& event)
{
    // The receiver is served by this thread. Sending from here would block on an answer that only
    // this thread can give, so the send goes to another one, with its own copy of the event.
    auto sent = std::async(std::launch::async, [event] { return ostrel::events::sendEvent(event, 2min); });
    spinUntil([&] { return sent.wait_for(0ms) == std::future_status::ready; });
    return sent.get();
}

ostrel::events::Event refreshEvent(const ostrel::events::Descriptor& prdt)
{
    ostrel::events::Event event(kPVICA_RefreshPollingEventClass, kPVICA_RefreshPollingEventID,
                                ostrel::events::bundleTarget(QLatin1String(kTestAgent)));
    // A null descriptor yields an event with no parameter at all, which is a different case from a
    // parameter of the wrong kind.
    if (!prdt.isNull())
        event.setParam(kPVICA_RefreshPollingParamKeyword, prdt);
    return event;
}

}  // namespace

TEST_F(Manager, TheEventIsKeptInTheSettingsFileAndRefreshesThePolling)
{
    delegate = std::make_unique<CZQAGENT_AppDelegate>(context(), bonjour);
    ASSERT_EQ(delegate->applicationDidFinishLaunching(QLatin1String(kTestAgent)), CZQAGENT_AppDelegate::Launch::Running);
    // There is no settings file yet, so the agent runs without clients until the event arrives.
    EXPECT_TRUE(delegate->polling()->pollingNames().empty());

    ASSERT_TRUE(sendWhileServing(refreshEvent(AgentSandbox::settingsDescriptor(entries({0, 1})))).ok());
    const CZQPV_ICANWSelect kept = CZQPV_ICANWSelect::initWithContentsOfURL(sandbox.nimbrelPlistPath());
    EXPECT_TRUE(kept.nwAllPush());
    ASSERT_EQ(kept.nwDevices().size(), 2u);
    // The file keeps the order of the event, A then B, while the polling below takes them from the
    // end.
    EXPECT_EQ(kept.nwDevices()[0]->bonjourName(), name(0));
    EXPECT_EQ(delegate->polling()->pollingNames(), names({1, 0}));

    // A parameter that is missing or no list changes nothing.
    const QByteArray before = [&] {
        QFile f(sandbox.nimbrelPlistPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(sendWhileServing(refreshEvent(ostrel::events::Descriptor())).ok());
    // A text is no device list; the event is still acknowledged, but it must touch neither the
    // file nor the clients.
    ASSERT_TRUE(sendWhileServing(refreshEvent(ostrel::events::Descriptor::text(QStringLiteral("x")))).ok());
    QFile f(sandbox.nimbrelPlistPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(delegate->polling()->pollingNames(), names({1, 0}));

    // A second agent under the same identifier ends at once.
    CZQAGENT_AppDelegate second(context(), bonjour);
    // The first delegate is still alive and holds the identifier until TearDown.
    EXPECT_EQ(second.applicationDidFinishLaunching(QLatin1String(kTestAgent)),
              CZQAGENT_AppDelegate::Launch::AlreadyRunning);
}

TEST_F(Manager, AnEventFromAnotherUserIsRefusedAndChangesNothing)
{
    sandbox.writeNimbrelPlist(entries({2}));
    delegate = std::make_unique<CZQAGENT_AppDelegate>(context(), bonjour);
    ASSERT_EQ(delegate->applicationDidFinishLaunching(QLatin1String(kTestAgent)), CZQAGENT_AppDelegate::Launch::Running);
    waitPolled({2});
    // Each sender now appears to have a user id one above the agent's own, so this process can
    // play the other user without changing accounts.
    delegate->appEvent()->receiver().setPeerUidReader([](int) { return std::optional<uid_t>(::geteuid() + 1); });
    const ostrel::events::SendResult sent =
        sendWhileServing(refreshEvent(AgentSandbox::settingsDescriptor(entries({0}))));
    EXPECT_EQ(sent.status, ostrel::events::SendStatus::Refused);
    EXPECT_EQ(CZQPV_ICANWSelect::initWithContentsOfURL(sandbox.nimbrelPlistPath()).nwDevices()[0]->bonjourName(), name(2));
    EXPECT_EQ(delegate->polling()->pollingNames(), names({2}));
    // Without a cancel, C's client was not even stopped and started again.
    EXPECT_TRUE(sims[2]->requestsOf(C).empty());
}
