// The agent program as a user runs it: started with its settings file, told by events, ended by
// a signal or a quit event, with simulated devices found through fake Bonjour records.
#include "AgentTestSupport.h"
#include "ProcessNamespace.h"
#include "WxnpSim.h"

#include <VORDAK/CZQPV_ICAAppleEvent.h>
#include <VORDAK/CZQPV_ICANWSelect.h>
#include <VORDAK/PVICA_RecordConstants.h>

#include <ostrel/events/channel.h>
#include <ostrel/events/launch.h>
#include <ostrel/platform/identity.h>
#include <ostrel/platform/plist.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QVariantMap>

#include <csignal>
#include <unistd.h>

using namespace nimbrel;
using namespace std::chrono_literals;

namespace {

// Starts the built agent as a child process and judges it from outside: by what the simulated
// devices, the fake application, the settings file and the exit code show. The fixture hands the
// agent its Bonjour records file and, outside a private network, the port through the environment.
// Tests then steer it with events to its identifier, signals, or a rewritten records file. Since
// the agent serves itself in another process, a send may block here, and its effects can be
// checked once it returns.
constexpr char kAgentIdentifier[] = "ostrelhq.zq.pictavo2.Nimbrel";
enum : uint16_t { I = 0, R = 1, P = 2, U = 3, C = 4, A = 5 };

class AgentProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.ok());
        recordsFile = sandbox.path(QStringLiteral("bonjour.plist"));
        // The devices: 8612 itself in a private network, else one free port shared by all.
        const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
        // Outside a private network, 0 makes the system choose the first device's port. The loop
        // passes that number on to the rest, because the agent can be told only one port.
        uint16_t port = inPrivateNetwork() ? 8612 : 0;
        for (const char* a : addresses) {
            sims.push_back(std::make_unique<WxnpSim>(a, port));
            ASSERT_TRUE(sims.back()->ok()) << a;
            port = sims.back()->port();
        }
        // The records take their addresses from the simulators, so these must exist first.
        publish({0, 1, 2, 3});
    }
    void TearDown() override
    {
        // Agents are still running here when a test did not end them or an assertion left it
        // early. They are killed and waited for, so that none keeps using the sandbox while it is
        // taken down.
        for (auto& agent : agents)
            if (agent->state() != QProcess::NotRunning) {
                agent->kill();
                agent->waitForFinished();
            }
    }

    // The fake Bonjour records of the devices with these indexes, named "ZQ500 <letter>".
    void publish(const std::vector<int>& devices)
    {
        // The file is written anew as a whole: a device that is not listed disappears from the
        // records, and an empty list withdraws every one.
        QVariantList records;
        for (int i : devices)
            records.append(QVariantMap{{QStringLiteral("name"), name(i)},
                                       {QStringLiteral("addresses"), QVariantList{sims[size_t(i)]->address()}}});
        ASSERT_TRUE(ostrel::platform::writePlistFile(recordsFile, records));
    }
    static QString name(int i) { return QStringLiteral("ZQ500 %1").arg(QChar('A' + i)); }
    static std::vector<DeviceEntry> entries(const std::vector<int>& devices)
    {
        std::vector<DeviceEntry> out;
        for (int i : devices)
            out.push_back({name(i)});
        return out;
    }

    QProcess& startAgent()
    {
        // The vector holds pointers, so a reference returned for the first agent stays valid when
        // a second is added.
        agents.push_back(std::make_unique<QProcess>());
        QProcess& agent = *agents.back();
        // The child inherits this process's environment; the entries below are added on top of it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OSTREL_BONJOUR_FAKE_RECORDS"), recordsFile);
        // A second of the agent lasts 100 ms, so the pauses of 1500 ms in the tests cover about
        // fifteen of them.
        env.insert(QStringLiteral("OSTREL_AGENT_SECOND_MS"), QStringLiteral("100"));
        // In a private network the variable is left out, and the agent must reach the devices on
        // 8612 by its own default.
        if (!inPrivateNetwork())
            env.insert(QStringLiteral("OSTREL_WXNP_PORT"), QString::number(sims[0]->port()));
        agent.setProcessEnvironment(env);
        // The agent's error output goes straight to that of the tests, where it helps to explain a
        // failure.
        agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        agent.start(QStringLiteral(NIMBREL_AGENT_PROGRAM), {});
        EXPECT_TRUE(agent.waitForStarted());
        return agent;
    }
    bool agentListens() const
    {
        // The socket file of the agent's identifier is taken as the sign that it receives events.
        return QFile::exists(sandbox.path(QStringLiteral("sockets/%1.sock").arg(QLatin1String(kAgentIdentifier))));
    }
    int endAgent(QProcess& agent, int signal = SIGTERM)
    {
        ::kill(pid_t(agent.processId()), signal);
        EXPECT_TRUE(agent.waitForFinished(120000));
        // A crash, or an end by the signal itself, gives -1, so a caller that expects 0 also
        // checks that the agent handled the signal.
        return agent.exitStatus() == QProcess::NormalExit ? agent.exitCode() : -1;
    }
    ostrel::events::SendResult sendSettings(const std::vector<DeviceEntry>& devices, bool allPush = true)
    {
        const ostrel::events::Descriptor prdt = AgentSandbox::settingsDescriptor(devices, allPush);
        ostrel::events::Event event(kPVICA_RefreshPollingEventClass, kPVICA_RefreshPollingEventID,
                                    ostrel::events::bundleTarget(QLatin1String(kAgentIdentifier)));
        event.setParam(kPVICA_RefreshPollingParamKeyword, prdt);
        // This waits for the agent's answer. A refresh is acknowledged after the stopped clients
        // have cancelled, so cancels can be counted at once, while newly started clients still
        // have to be waited for.
        return ostrel::events::sendEvent(event, 2min);
    }
    static QString expectedLabel()
    {
        // The label is the user name, two spaces and the computer name, cut to 32 characters. A
        // user name of 20 characters leaves room for the first 10 of the computer name.
        return (effectiveUserName() + QStringLiteral("  ") + hostComputerName()).left(32);
    }

    AgentSandbox sandbox;
    QString recordsFile;
    std::vector<std::unique_ptr<WxnpSim>> sims;
    std::vector<std::unique_ptr<QProcess>> agents;
};

}  // namespace

TEST_F(AgentProcess, APanelButtonStartsTheApplicationThenReopensIt)
{
    sandbox.installFakeApp();
    sandbox.writeNimbrelPlist(entries({0}));
    QProcess& agent = startAgent();
    WxnpSim& device = *sims[0];
    // The button is pressed only once the device has been polled, when the agent is known to be
    // listening to it.
    ASSERT_TRUE(device.waitForSubCommand(P, 1));
    // These are 36 bytes. The event is expected to carry the 32 that remain after the first four,
    // hence the mid(4) below.
    const QByteArray d = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324");
    device.pressButton(d);
    ASSERT_TRUE(spinUntil([&] { return sandbox.launches().size() == 1; }));
    QStringList args = sandbox.launches()[0];
    const auto launch = ostrel::events::takeLaunchEvent(args);
    ASSERT_TRUE(launch);
    // Taking the event out must leave nothing behind: the application gets no other argument.
    EXPECT_TRUE(args.isEmpty());
    expectButtonEvent(*launch->param(ostrel::events::kLaunchParameterKeyword), d.mid(4), name(0),
                      QStringLiteral("ZQ500 series"), QStringLiteral(NIMBREL_VERSION));

    // The second press must find the application ready to receive. Before its socket exists, no
    // event can reach it.
    ASSERT_TRUE(spinUntil([&] {
        return QFile::exists(sandbox.path(QStringLiteral("sockets/%1.sock").arg(AgentSandbox::kFakeAppIdentifier)));
    }));
    device.pressButton(d);
    ASSERT_TRUE(spinUntil([&] { return sandbox.reopens().size() == 1; }));
    // The running application was told by an event; no second copy was started.
    EXPECT_EQ(sandbox.launches().size(), 1u);

    const auto requests = device.requests();
    EXPECT_EQ(requests[0].subCommand, I);
    EXPECT_EQ(requests[0].labelText(), expectedLabel());
    EXPECT_EQ(endAgent(agent), 0);
    EXPECT_EQ(device.requestsOf(C).size(), 1u);   // the registered device is told at logout
    EXPECT_EQ(device.requests().back().subCommand, C);
}

TEST_F(AgentProcess, RefreshEventsBringThePollingInLineWithinTheLimitOfThree)
{
    sandbox.writeNimbrelPlist(entries({0, 1, 2, 3}));
    QProcess& agent = startAgent();
    // The list is read from its end, so B, C and D take the three slots.
    for (int i : {1, 2, 3})
        ASSERT_TRUE(sims[size_t(i)]->waitForSubCommand(P, 1)) << i;
    EXPECT_EQ(sims[0]->count(), 0u);   // the first of four gets no thread

    ASSERT_TRUE(sendSettings(entries({0, 1, 2})).ok());
    // D was stopped (with its cancel) before the event was acknowledged; then A was started.
    EXPECT_EQ(sims[3]->requestsOf(C).size(), 1u);
    // Unlike D's cancel, A's first poll comes in its own time after the acknowledgement.
    ASSERT_TRUE(sims[0]->waitForSubCommand(P, 1));
    const CZQPV_ICANWSelect kept = CZQPV_ICANWSelect::initWithContentsOfURL(sandbox.nimbrelPlistPath());
    ASSERT_EQ(kept.nwDevices().size(), 3u);
    EXPECT_EQ(kept.nwDevices()[2]->bonjourName(), name(2));

    // The same event again leaves every thread as it was: nobody registers anew.
    const size_t before = sims[3]->count();
    ASSERT_TRUE(sendSettings(entries({0, 1, 2})).ok());
    spinFor(1500ms);
    for (int i : {0, 1, 2}) {
        EXPECT_EQ(sims[size_t(i)]->requestsOf(I).size(), 1u) << i;
        EXPECT_TRUE(sims[size_t(i)]->requestsOf(C).empty()) << i;
    }
    EXPECT_EQ(sims[3]->count(), before);

    // Push switched off as a whole: every device gets its one cancel and nothing more.
    ASSERT_TRUE(sendSettings(entries({0, 1, 2}), false).ok());
    // The cancels are already there when the send returns, so no wait is needed.
    for (int i : {0, 1, 2})
        EXPECT_EQ(sims[size_t(i)]->requestsOf(C).size(), 1u) << i;
    // Counts are taken after the cancels and compared after the pause, so a client that lived on
    // would show by one more request.
    std::vector<size_t> counts;
    for (auto& s : sims)
        counts.push_back(s->count());
    spinFor(1500ms);
    for (size_t i = 0; i < sims.size(); ++i)
        EXPECT_EQ(sims[i]->count(), counts[i]) << i;
    EXPECT_EQ(endAgent(agent), 0);
}

TEST_F(AgentProcess, OneAgentPerUserAndARestartResumesItsFile)
{
    sandbox.writeNimbrelPlist(entries({1}));
    QProcess& first = startAgent();
    ASSERT_TRUE(sims[1]->waitForSubCommand(P, 1));
    ASSERT_TRUE(agentListens());
    QProcess& second = startAgent();
    // The second agent must end without a signal, once it finds the first one running.
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(sims[1]->requestsOf(I).size(), 1u);
    // Only the first agent's process may remain registered under the identifier.
    EXPECT_EQ(ostrel::platform::RegisteredApplications().processesWithIdentifier(QLatin1String(kAgentIdentifier)),
              std::vector<int64_t>{first.processId()});

    // The first agent must be gone before the next start, which would otherwise end like the
    // second.
    EXPECT_EQ(endAgent(first), 0);
    startAgent();
    ASSERT_TRUE(sims[1]->waitForSubCommand(I, 2));   // polled again, without any event
}

TEST_F(AgentProcess, AQuitEventEndsTheAgentAndARemovedServiceIsNotAsked)
{
    sandbox.writeNimbrelPlist(entries({0}));
    QProcess& agent = startAgent();
    ASSERT_TRUE(sims[0]->waitForSubCommand(P, 1));
    publish({});   // the service goes away: the client waits for an address
    // The first pause lets a request already under way finish and the removal be noticed. Only
    // then is the count taken that must hold through the second pause.
    spinFor(1500ms);
    const size_t quiet = sims[0]->count();
    spinFor(1500ms);
    EXPECT_EQ(sims[0]->count(), quiet);
    publish({0});
    // One request beyond the quiet count is enough to show that the client found the address again
    // and went on.
    ASSERT_TRUE(sims[0]->waitForRequests(quiet + 1));

    ostrel::events::Event quit(ostrel::events::kCoreEventClass, ostrel::events::fourCC("quit"),
                               ostrel::events::bundleTarget(QLatin1String(kAgentIdentifier)));
    ASSERT_TRUE(ostrel::events::sendEvent(quit, 2min).ok());
    ASSERT_TRUE(agent.waitForFinished(120000));
    EXPECT_EQ(agent.exitCode(), 0);
    // A quit must also remove the socket, so that nobody takes the agent for a running one.
    EXPECT_FALSE(agentListens());
}

TEST_F(AgentProcess, RenamingTheComputerCancelsPollsOnceAndRegistersAgain)
{
    // sethostname acts on the whole host-name namespace; without one of its own, the test would
    // rename the real machine.
    if (!inPrivateNetwork())
        GTEST_SKIP() << "no private host name here: the computer is not renamed";
    // The name is set before the agent starts, so that its first registration carries it. The
    // lengths, 14 here and 13 below, count the characters without a terminator.
    ASSERT_EQ(::sethostname("nimbrel-before", 14), 0);
    sandbox.writeNimbrelPlist(entries({0}));
    QProcess& agent = startAgent();
    WxnpSim& device = *sims[0];
    ASSERT_TRUE(device.waitForSubCommand(P, 1));
    ASSERT_EQ(::sethostname("nimbrel-after", 13), 0);
    // The first R belongs to the first registration. Waiting for the second makes sure that the
    // new registration has been recorded as well.
    ASSERT_TRUE(device.waitForSubCommand(R, 2));
    // The agent is ended before the requests are read, so the list no longer grows while it is
    // examined.
    endAgent(agent);
    std::vector<uint16_t> subs;
    for (const auto& r : device.requests())
        subs.push_back(r.subCommand);
    // The end of the agent may add a cancel of its own at the back; the search from the front
    // finds the one caused by the renaming.
    const auto cancel = std::find(subs.begin(), subs.end(), uint16_t(C));
    ASSERT_NE(cancel, subs.end());
    const size_t c = size_t(cancel - subs.begin());
    // Two entries after the cancel are read below, so with the cancel at index c the list needs at
    // least c + 3.
    ASSERT_GE(subs.size(), c + 3);
    EXPECT_EQ(subs[c + 1], P);
    EXPECT_EQ(subs[c + 2], I);
    // The new registration must carry the new name, while the very first request still shows the
    // old one.
    EXPECT_EQ(device.requests()[c + 2].labelText(), (effectiveUserName() + QStringLiteral("  nimbrel-after")).left(32));
    EXPECT_EQ(device.requests()[0].labelText(), (effectiveUserName() + QStringLiteral("  nimbrel-before")).left(32));
}
