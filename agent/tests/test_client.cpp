// The notify client against a simulated device: the request layouts, the state table with its
// waits, stopping, the host label, malformed replies and the button launch.
#include "AgentTestSupport.h"
#include "CZQAGENT_WXNP_Polling.h"
#include "WxnpSim.h"

#include <ostrel/events/launch.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

using namespace nimbrel;
using namespace std::chrono_literals;

namespace {

// Runs CZQAGENT_WXNP_Polling against a WxnpSim on a loopback address, either with its polling
// thread or by calling the notify methods one by one on a socket the test owns. The sim logs each
// request with the seconds slept on a counting clock shared with the client, so order and waits
// are checked on that clock and not in real time. Answers are scripted before the client starts,
// and the log is read once the client has stopped. Most state sits in the fixture, where a test
// may replace both the sim and the client.
constexpr char kDevice[] = "127.0.0.3";

// 36 bytes, 0xA0 to 0xC3, each different, so a wrong offset shows up in a comparison. The tests
// treat the first four (A0 to A3) apart: the acknowledgement returns them, and the application
// receives the 32 bytes after them.
QByteArray eventBytes()
{
    QByteArray d(36, '\0');
    for (int i = 0; i < d.size(); ++i)
        d[i] = char(0xA0 + i);
    return d;
}

class Client : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.ok());
        ASSERT_TRUE(sim->ok());
    }
    // The client goes first because its context calls back into the fixture for the computer name
    // and shares the clock.
    void TearDown() override { client.reset(); }

    // Reads the port of the current sim. Each sim here binds any free port, so a test that
    // replaces the sim must do so before it calls this or makeClient, or the client would talk to
    // the old port.
    AgentContext context()
    {
        AgentContext c;
        c.port = sim->port();
        c.clock = clock;
        // Reads the name under the lock at each call, because a test may rename the computer while
        // the polling thread asks for it.
        c.computerName = [this] {
            std::lock_guard<std::mutex> guard(nameLock);
            return computer;
        };
        c.userName = [] { return QStringLiteral("tester"); };
        return c;
    }
    // Replaces the fixture's client with a configured one that has not started; the caller starts
    // the thread or calls the methods itself. The new client is built before the old one is
    // destroyed, and a reference returned earlier dangles from then on.
    CZQAGENT_WXNP_Polling& makeClient(int eventSize = 32, const QString& model = QStringLiteral("Ostrel ZQ500 series"))
    {
        client = std::make_unique<CZQAGENT_WXNP_Polling>(context());
        client->setPollingInfo(QStringLiteral("ZQ500 A"), QStringLiteral("2024-05-01T10:00:00+0000"), model);
        client->setEventSize(eventSize);
        client->setBundleVersion(QStringLiteral("2.0"));
        // Stands for a successful lookup: the flag is set and the address is filled in. A resolver
        // that leaves the request untouched keeps the client from sending anything.
        client->setBonjourResolver([](CZQAGENT_BonjourRequest& r) {
            r.flag = 1;
            r.ip = QString::fromLatin1(kDevice);
        });
        return *client;
    }
    void rename(const QString& name)
    {
        std::lock_guard<std::mutex> guard(nameLock);
        computer = name;
    }
    // Polls in real time until the thread reports status 2, its ended state; the counting clock
    // plays no part here. Returns false when the timeout passes first.
    bool waitForEnd(std::chrono::milliseconds timeout = 2min) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (client->threadStatus() != 2) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Takes its own snapshot of the log. Its indexes match those of a separate requests() call
    // only if no request arrives in between, so the thread should have ended.
    std::vector<uint16_t> subCommands() const
    {
        std::vector<uint16_t> subs;
        for (const auto& r : sim->requests())
            subs.push_back(r.subCommand);
        return subs;
    }

    AgentSandbox sandbox;
    std::shared_ptr<CountingClock> clock = std::make_shared<CountingClock>(100ms);
    // The initializer captures `clock`, so `clock` has to be declared above it. Sim and client
    // then count the same seconds, which is what makes the differences of clockSeconds equal to
    // the client's waits.
    std::unique_ptr<WxnpSim> sim = std::make_unique<WxnpSim>(kDevice, 0, [c = clock] { return c->sleptSeconds(); });
    std::mutex nameLock;
    QString computer = QStringLiteral("scanhost");
    // Declared last so that it is destroyed first, before the lock, the name and the clock that
    // its context uses.
    std::unique_ptr<CZQAGENT_WXNP_Polling> client;
};

// Values of the 16-bit sub-command, which the layout test reads at offset 16 of the datagram,
// right after the 16-byte header.
enum : uint16_t { I = 0, R = 1, P = 2, U = 3, C = 4, A = 5 };

}  // namespace

TEST_F(Client, AFullPushCycleLaunchesTheApplicationOnceAndGoesBackToPolling)
{
    sandbox.installFakeApp();
    const QByteArray d = eventBytes();
    sim->pressButton(d);
    makeClient().detatchPollingThread();
    // The second poll shows that the client has been through the acknowledgement and is polling
    // again. The launch needs a wait of its own, because the started application writes its record
    // from another process.
    ASSERT_TRUE(sim->waitForSubCommand(P, 2));
    ASSERT_TRUE(spinUntil([&] { return sandbox.launches().size() == 1; }));
    client->deletePollingThread();

    const auto r = sim->requests();
    ASSERT_GE(r.size(), 5u);
    const std::vector<uint16_t> subs = subCommands();
    // Compares only the first five requests: the stop adds a cancel, and further polls may have
    // gone out before it.
    EXPECT_EQ(std::vector<uint16_t>(subs.begin(), subs.begin() + 5), (std::vector<uint16_t>{I, R, P, A, P}));
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i].sequence, i + 1) << i;   // every request takes the next number, cancels too
    // Inquire: stamp 0, the label of user and computer.
    EXPECT_EQ(r[0].wire.size(), 116);
    EXPECT_EQ(r[0].payloadLength, 100u);
    EXPECT_EQ(r[0].stamp, 0u);
    EXPECT_EQ(r[0].labelText(), QStringLiteral("tester  scanhost"));
    EXPECT_EQ(getBE32(r[0].wire, 88), 20u);
    // Register; four seconds later the poll with the register reply's stamp and the local date.
    EXPECT_EQ(r[1].payloadLength, 100u);
    EXPECT_EQ(r[2].clockSeconds - r[1].clockSeconds, 4);
    // 16 bytes more than the inquire's 116: the application data, made up of 14 date digits and
    // two zero bytes. The payload length leaves out the 16-byte header, hence 116 for 132.
    EXPECT_EQ(r[2].wire.size(), 132);
    EXPECT_EQ(r[2].payloadLength, 116u);
    EXPECT_EQ(r[2].stamp, WxnpSim::kStamp);
    EXPECT_EQ(r[2].appLength, 16u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}$")).match(QString::fromLatin1(r[2].appData.left(14))).hasMatch());
    EXPECT_EQ(r[2].appData.mid(14), QByteArray(2, '\0'));
    // The acknowledgement at once: stamp, no label, the first four event bytes at 92.
    EXPECT_EQ(r[3].clockSeconds, r[2].clockSeconds);
    EXPECT_EQ(r[3].wire.size(), 116);
    EXPECT_EQ(r[3].payloadLength, 100u);
    EXPECT_EQ(r[3].stamp, WxnpSim::kStamp);
    EXPECT_EQ(r[3].label, QByteArray(64, '\0'));
    EXPECT_EQ(r[3].at92, d.left(4) + QByteArray(16, '\0'));
    EXPECT_EQ(r[3].appLength, 0u);
    // The next poll four seconds after the launch.
    EXPECT_EQ(r[4].clockSeconds - r[3].clockSeconds, 4);

    // The application was not running: it was started with the launch event as its one argument.
    const auto launches = sandbox.launches();
    ASSERT_EQ(launches.size(), 1u);
    QStringList args = launches[0];
    ASSERT_EQ(args.size(), 1);
    const std::optional<ostrel::events::Event> event = ostrel::events::takeLaunchEvent(args);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->eventID(), ostrel::events::kOpenApplicationEventID);
    // The event carries the data without its first four bytes, and the model "Ostrel ZQ500 series"
    // without the maker's name.
    expectButtonEvent(*event->param(ostrel::events::kLaunchParameterKeyword), d.mid(4, 32), QStringLiteral("ZQ500 A"),
                      QStringLiteral("ZQ500 series"), QStringLiteral("2.0"));
    // A registered device is told at the stop.
    EXPECT_EQ(subCommands().back(), C);
}

TEST_F(Client, ARunningApplicationGetsEachFurtherButtonEventAsAReopen)
{
    sandbox.installFakeApp();
    const QByteArray d = eventBytes();
    sim->pressButton(d);
    makeClient().detatchPollingThread();
    ASSERT_TRUE(spinUntil([&] { return sandbox.launches().size() == 1; }));
    // Once the started application listens, two more presses reach it as reopens.
    ASSERT_TRUE(spinUntil([&] {
        // The socket file shows that the application is listening. A press before that could not
        // be delivered as a reopen, and the count of one launch below would no longer mean
        // anything.
        return QFile::exists(sandbox.path(QStringLiteral("sockets/%1.sock").arg(AgentSandbox::kFakeAppIdentifier)));
    }));
    sim->pressButton(d);
    // Same first four bytes but a different body, so the two reopens can be told apart and their
    // order checked.
    sim->pressButton(d.mid(0, 4) + QByteArray(32, '\x5C'));
    ASSERT_TRUE(spinUntil([&] { return sandbox.reopens().size() == 2; }));
    client->deletePollingThread();
    EXPECT_EQ(sandbox.launches().size(), 1u);
    const auto reopens = sandbox.reopens();
    EXPECT_EQ(reopens[0].eventID(), ostrel::events::kReopenApplicationEventID);
    expectButtonEvent(*reopens[0].param(ostrel::events::kLaunchParameterKeyword), d.mid(4, 32),
                      QStringLiteral("ZQ500 A"), QStringLiteral("ZQ500 series"), QStringLiteral("2.0"));
    expectButtonEvent(*reopens[1].param(ostrel::events::kLaunchParameterKeyword), QByteArray(32, '\x5C'),
                      QStringLiteral("ZQ500 A"), QStringLiteral("ZQ500 series"), QStringLiteral("2.0"));
}

namespace {

struct Step {
    uint16_t sub;
    int gap;   // seconds slept since the previous request
};
struct Row {
    const char* name;
    // For each sub-command, the answers to its next requests in order. Once they are used up the
    // sim answers status 0, so {R, {status(3)}} delays the first register by 10 s and lets the
    // second succeed.
    std::vector<std::pair<uint16_t, std::vector<WxnpAnswer>>> scripts;
    // The start of the expected log. Requests beyond it are ignored unless `ends` is set, in which
    // case the count must match exactly.
    std::vector<Step> expect;
    bool ends = false;   // the device ended polling: nothing more, no cancel
};

WxnpAnswer status(uint16_t s)
{
    return WxnpAnswer::ok(s);
}

}  // namespace

// Each row gets a new sim and a new client but shares the clock, which keeps counting from row to
// row; that is harmless because only differences are compared. A gap adds up all waits between two
// requests: when the acknowledgement is answered with 3, the client waits 10 s, launches and waits
// 4 s, so the next poll comes after 14.
TEST_F(Client, EveryStatusOfEveryExchangeLeadsWhereTheStateTableSays)
{
    const WxnpAnswer silent = WxnpAnswer::silent();
    // Status 0 with a non-zero error in the header. The inquire row expects the same 20 s as for
    // silence, so the error field must count before the status does.
    const WxnpAnswer refused = WxnpAnswer::refused(0x0107);
    const WxnpAnswer press = WxnpAnswer::event(eventBytes());
    // Scripts the first poll only; later polls get the default status 0.
    auto polling = [](uint16_t pollStatus) { return std::pair<uint16_t, std::vector<WxnpAnswer>>(P, {status(pollStatus)}); };
    const Row rows[] = {
        {"inquire 0: register at once", {}, {{I, 0}, {R, 0}, {P, 4}}},
        {"inquire 1: 4 s, inquire", {{I, {status(1)}}}, {{I, 0}, {I, 4}, {R, 0}}},
        {"inquire 3: 10 s, inquire", {{I, {status(3)}}}, {{I, 0}, {I, 10}, {R, 0}}},
        {"inquire 0x100: stop, no cancel", {{I, {status(0x100)}}}, {{I, 0}}, true},
        {"inquire other: 4 s, inquire", {{I, {status(9)}}}, {{I, 0}, {I, 4}, {R, 0}}},
        {"inquire 2: 4 s, inquire", {{I, {status(2)}}}, {{I, 0}, {I, 4}, {R, 0}}},
        {"inquire 0x8000: 4 s, inquire", {{I, {status(0x8000)}}}, {{I, 0}, {I, 4}, {R, 0}}},
        {"inquire no reply: 20 s, inquire", {{I, {silent}}}, {{I, 0}, {I, 20}, {R, 0}}},
        {"inquire refused: 20 s, inquire", {{I, {refused}}}, {{I, 0}, {I, 20}, {R, 0}}},
        {"register 0: 4 s, poll", {}, {{I, 0}, {R, 0}, {P, 4}, {P, 4}}},
        {"register 1: 4 s, inquire", {{R, {status(1)}}}, {{I, 0}, {R, 0}, {I, 4}, {R, 0}}},
        {"register 3: 10 s, register", {{R, {status(3)}}}, {{I, 0}, {R, 0}, {R, 10}, {P, 4}}},
        {"register 0x100: stop", {{R, {status(0x100)}}}, {{I, 0}, {R, 0}}, true},
        {"register other: 4 s, register", {{R, {status(9)}}}, {{I, 0}, {R, 0}, {R, 4}, {P, 4}}},
        {"register no reply: 20 s, inquire", {{R, {silent}}}, {{I, 0}, {R, 0}, {I, 20}}},
        {"poll 0: 4 s, poll", {polling(0)}, {{I, 0}, {R, 0}, {P, 4}, {P, 4}}},
        {"poll 1: 4 s, inquire", {polling(1)}, {{I, 0}, {R, 0}, {P, 4}, {I, 4}, {R, 0}}},
        {"poll 3: 10 s, poll", {polling(3)}, {{I, 0}, {R, 0}, {P, 4}, {P, 10}}},
        {"poll 0x100: stop, no cancel", {polling(0x100)}, {{I, 0}, {R, 0}, {P, 4}}, true},
        {"poll 2: update at once", {polling(2)}, {{I, 0}, {R, 0}, {P, 4}, {U, 0}, {P, 4}}},
        {"poll other: update, then 4 s", {polling(9)}, {{I, 0}, {R, 0}, {P, 4}, {U, 0}, {P, 4}}},
        {"poll no reply: 20 s, inquire", {{P, {silent}}}, {{I, 0}, {R, 0}, {P, 4}, {I, 20}}},
        {"update 1: 4 s, inquire", {polling(2), {U, {status(1)}}}, {{I, 0}, {R, 0}, {P, 4}, {U, 0}, {I, 4}}},
        {"update 3: 10 s, update", {polling(2), {U, {status(3)}}}, {{I, 0}, {R, 0}, {P, 4}, {U, 0}, {U, 10}, {P, 4}}},
        {"update other: 4 s, update", {polling(2), {U, {status(9)}}}, {{I, 0}, {R, 0}, {P, 4}, {U, 0}, {U, 4}, {P, 4}}},
        {"update no reply: 20 s, inquire", {polling(2), {U, {silent}}}, {{I, 0}, {R, 0}, {P, 4}, {U, 0}, {I, 20}}},
        {"acknowledgement 0: launch, 4 s, poll", {{P, {press}}}, {{I, 0}, {R, 0}, {P, 4}, {A, 0}, {P, 4}}},
        {"acknowledgement 1: 4 s, inquire", {{P, {press}}, {A, {status(1)}}}, {{I, 0}, {R, 0}, {P, 4}, {A, 0}, {I, 4}}},
        {"acknowledgement 3: 10 s, launch, 4 s", {{P, {press}}, {A, {status(3)}}}, {{I, 0}, {R, 0}, {P, 4}, {A, 0}, {P, 14}}},
        {"acknowledgement 0x100: stop", {{P, {press}}, {A, {status(0x100)}}}, {{I, 0}, {R, 0}, {P, 4}, {A, 0}}, true},
        {"acknowledgement other: launch next cycle", {{P, {press}}, {A, {status(9)}}}, {{I, 0}, {R, 0}, {P, 4}, {A, 0}, {P, 4}}},
        {"acknowledgement no reply: 20 s, inquire", {{P, {press}}, {A, {silent}}}, {{I, 0}, {R, 0}, {P, 4}, {A, 0}, {I, 20}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Ends the previous row's client before its sim is replaced, so that no thread is still
        // polling while the row's script is set up.
        client.reset();
        sim = std::make_unique<WxnpSim>(kDevice, 0, [c = clock] { return c->sleptSeconds(); });
        for (const auto& [sub, answers] : row.scripts)
            sim->script(sub, answers);
        makeClient().detatchPollingThread();
        if (row.ends) {
            ASSERT_TRUE(waitForEnd());
        } else {
            // Returns once the listed requests are in; the stop may then add a cancel, or another
            // request may slip in before it. Only the listed ones are compared below.
            ASSERT_TRUE(sim->waitForRequests(row.expect.size()));
            client->requestStop();
            ASSERT_TRUE(waitForEnd());
        }
        const auto r = sim->requests();
        ASSERT_GE(r.size(), row.expect.size());
        for (size_t i = 0; i < row.expect.size(); ++i) {
            EXPECT_EQ(r[i].subCommand, row.expect[i].sub) << "request " << i;
            // The first request has no predecessor, so the gap of 0 in its table entry is not
            // checked.
            if (i > 0) {
                EXPECT_EQ(r[i].clockSeconds - r[i - 1].clockSeconds, row.expect[i].gap) << "request " << i;
            }
        }
        if (row.ends) {
            // An exact count shows that neither a cancel nor another poll followed.
            EXPECT_EQ(r.size(), row.expect.size()) << "nothing after the device ended polling";
        }
    }
}

// The name changes while the thread is polling. The log must then hold a cancel, one poll and an
// inquire, all in the same clock second, with the new name in the inquire's label.
TEST_F(Client, ARenamedComputerIsCancelledThenPolledOnceThenRegisteredAnew)
{
    makeClient().detatchPollingThread();
    ASSERT_TRUE(sim->waitForSubCommand(P, 1));
    rename(QStringLiteral("renamed-host"));
    // The second register proves that the client has gone through the whole sequence, so the stop
    // cannot cut it short.
    ASSERT_TRUE(sim->waitForSubCommand(R, 2));
    client->deletePollingThread();
    const auto r = sim->requests();
    std::vector<uint16_t> subs = subCommands();
    const auto cancel = std::find(subs.begin(), subs.end(), uint16_t(C));
    ASSERT_NE(cancel, subs.end());
    const size_t c = size_t(cancel - subs.begin());
    // Guards the two entries read after the cancel. If the first cancel were the one sent at the
    // stop, nothing would follow it and this would fail.
    ASSERT_GE(r.size(), c + 3);
    EXPECT_EQ(subs[c + 1], P);
    EXPECT_EQ(subs[c + 2], I);
    EXPECT_EQ(r[c].clockSeconds, r[c + 1].clockSeconds);
    EXPECT_EQ(r[c + 1].clockSeconds, r[c + 2].clockSeconds);
    EXPECT_EQ(r[c + 2].labelText(), QStringLiteral("tester  renamed-host"));
    // Covers the inquire, the register and the polls sent before the cancel; the cancel itself is
    // left out.
    for (size_t i = 0; i < c; ++i)
        EXPECT_EQ(r[i].labelText(), QStringLiteral("tester  scanhost"));
}

TEST_F(Client, StoppingARegisteredDeviceSendsOneCancelAndAfterAFailedExchangeNone)
{
    makeClient().detatchPollingThread();
    ASSERT_TRUE(sim->waitForSubCommand(P, 2));
    client->deletePollingThread();
    EXPECT_EQ(client->threadStatus(), 2);
    auto cancels = sim->requestsOf(C);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].stamp, WxnpSim::kStamp);
    EXPECT_EQ(sim->requests().back().subCommand, C);

    // The poll gets no answer and the stop comes during that exchange.
    sim = std::make_unique<WxnpSim>(kDevice, 0);
    sim->script(P, {WxnpAnswer::silent()});
    makeClient().detatchPollingThread();
    ASSERT_TRUE(sim->waitForSubCommand(P, 1));
    client->deletePollingThread();
    EXPECT_TRUE(sim->requestsOf(C).empty());
}

// Two ways of having no address: a resolver that finds nothing, and a client without a name or
// resolver. In both, the stop has to end a thread that is still waiting for one.
TEST_F(Client, WithoutAnAddressNothingIsSentAndAStopEndsTheWait)
{
    makeClient().setBonjourResolver([](CZQAGENT_BonjourRequest&) {});
    client->detatchPollingThread();
    std::this_thread::sleep_for(300ms);
    client->deletePollingThread();
    EXPECT_EQ(sim->count(), 0u);
    EXPECT_GT(clock->sleptSeconds(), 0);   // it asked again once a second

    // No Bonjour name: the address stays empty and nothing goes out either.
    client = std::make_unique<CZQAGENT_WXNP_Polling>(context());
    client->setEventSize(32);
    client->detatchPollingThread();
    std::this_thread::sleep_for(300ms);
    client->deletePollingThread();
    EXPECT_EQ(sim->count(), 0u);
}

// Calls the exchanges directly, without the polling thread, so the log holds exactly one request
// of each kind in a known order. In each layout the size is the payload plus the 16-byte header:
// 116 and 100, or 96 and 80.
TEST_F(Client, RequestLayoutsOfBothEventSizes)
{
    struct Expect {
        uint16_t sub;
        int size;
        uint32_t payload;
    };
    const std::pair<int, std::vector<Expect>> layouts[] = {
        {32, {{I, 116, 100}, {R, 116, 100}, {P, 132, 116}, {A, 116, 100}, {U, 128, 112}, {C, 116, 100}}},
        {16, {{I, 96, 80}, {R, 96, 80}, {P, 132, 116}, {A, 116, 100}, {U, 108, 92}, {C, 96, 80}}},
    };
    for (const auto& [eventSize, expected] : layouts) {
        SCOPED_TRACE(eventSize);
        sim = std::make_unique<WxnpSim>(kDevice, 0);
        sim->pressButton(eventBytes().left(eventSize + 4));   // what fits the reply buffer of the size
        CZQAGENT_WXNP_Polling& c = makeClient(eventSize);
        char changed = 0;
        ASSERT_EQ(c.renewComptureName(&changed), 1);
        // 2 marks the first label a client builds; the label test sees 0 for an unchanged name and
        // 1 for a changed one.
        EXPECT_EQ(changed, 2);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        c.pollingMain(fd);   // resolves the address, inquires
        EXPECT_EQ(c.notify_Register(fd), 0);
        // One call sends two requests, the poll and the acknowledgement of the event it returned.
        // That is why five calls leave six entries in the log.
        EXPECT_EQ(c.notify_Polling(fd), 0);   // the event and its acknowledgement
        EXPECT_EQ(c.notify_Update(fd), 0);
        EXPECT_EQ(c.notify_Cancel(fd), 0);
        ::close(fd);
        const auto r = sim->requests();
        ASSERT_EQ(r.size(), expected.size());
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(getBE16(r[i].wire, 16), expected[i].sub) << i;
            EXPECT_EQ(r[i].wire.size(), expected[i].size) << i;
            EXPECT_EQ(r[i].payloadLength, expected[i].payload) << i;
        }
        if (eventSize == 32) {
            // The explicit length of 12 keeps the closing zero in the comparison. These 12 bytes
            // are also why an update is longer than an inquire: 128 against 116 here, and 108
            // against 96 for event size 16.
            EXPECT_EQ(r[4].appData, QByteArray("Tidewell Bo\0", 12));
        } else {
            EXPECT_EQ(getBE32(r[2].wire, 88), 20u);                          // E + 4
            EXPECT_EQ(r[3].wire.mid(92, 4), eventBytes().left(4));           // the event bytes from 92
            // Offset 100 is 92 + 8, so event bytes 8 to 19 are expected there and fill the area up
            // to 112.
            EXPECT_EQ(r[3].wire.mid(100, 12), eventBytes().mid(8, 12));
            EXPECT_EQ(r[4].wire.mid(96, 12), QByteArray("Tidewell Bo\0", 12));
            EXPECT_EQ(r[0].wire.mid(24, 64), QByteArray(64, '\0'));          // no label in the inquire
        }
    }
}

// The label holds 32 UTF-16 units, high byte first, in 64 bytes. "tester" and the two spaces take
// 8 units, so 24 of the forty-character name remain. Shorter labels are padded with zeros, and an
// empty computer name still gives a valid label.
TEST_F(Client, TheHostLabelIsUserTwoSpacesAndComputerIn32BigEndianUnits)
{
    struct Case {
        QString computer;
        QString label;
    };
    const QString forty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCD");
    const Case cases[] = {
        {QStringLiteral("scanhost"), QStringLiteral("tester  scanhost")},
        {forty, QStringLiteral("tester  ") + forty.left(24)},
        {QStringLiteral("Büro-Ω"), QStringLiteral("tester  Büro-Ω")},
        {QString(), QStringLiteral("tester  ")},
    };
    for (const Case& c : cases) {
        rename(c.computer);
        CZQAGENT_WXNP_Polling& p = makeClient();
        char changed = 0;
        ASSERT_EQ(p.renewComptureName(&changed), 1);
        QByteArray expected(64, '\0');
        for (int i = 0; i < c.label.size(); ++i) {
            // Ω is U+03A9, for example, and becomes the bytes 03 A9.
            expected[2 * i] = char(c.label.at(i).unicode() >> 8);
            expected[2 * i + 1] = char(c.label.at(i).unicode() & 0xFF);
        }
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p.hostLabel()), 64), expected) << c.computer.toStdString();
        ASSERT_EQ(p.renewComptureName(&changed), 1);
        EXPECT_EQ(changed, 0);
    }
    rename(QStringLiteral("other"));
    char changed = 0;
    // Asks the client left over from the loop's last case, which already has a label, so the new
    // name counts as a change.
    ASSERT_EQ(client->renewComptureName(&changed), 1);
    EXPECT_EQ(changed, 1);

    // Without a user name there is no label, and the thread ends without a request.
    AgentContext noUser = context();
    noUser.userName = [] { return QString(); };
    client = std::make_unique<CZQAGENT_WXNP_Polling>(noUser);
    // 0 reports that no label could be built, where the calls above return 1.
    EXPECT_EQ(client->renewComptureName(&changed), 0);
}

// The first poll gets a hand-built datagram, and the fourth request shows how the client took it:
// an inquire after 20 s means it counted as no reply, a poll after 4 s as status 0, and an
// acknowledgement at once as an event.
TEST_F(Client, MalformedRepliesAreFailuresOrReadOnlyAsFarAsTheyGo)
{
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray& goodHeader)> reply;   // for the first poll
        uint16_t next;
        int gap;
    };
    // A poll reply header from the sim's own builder, to be edited.
    auto headerWith = [](int size, uint16_t status, uint32_t n) {
        QByteArray b(size, '\0');
        b.replace(0, 6, QByteArray("WXNP\x82\x32", 6));
        putBE16(b, 8, 3);   // the first poll is request 3
        putBE32(b, 12, uint32_t(size - 16));
        putBE16(b, 18, status);
        // n takes bytes 24 to 27, so a shorter reply has no room for it and writing it would run
        // past the array.
        if (size >= 28)
            putBE32(b, 24, n);
        return b;
    };
    const Case cases[] = {
        {"0 bytes", [](const QByteArray&) { return QByteArray(); }, I, 20},
        {"2 bytes", [](const QByteArray&) { return QByteArray("WX"); }, I, 20},
        {"15 bytes", [](const QByteArray&) { return QByteArray("WXNP\x82\x32\0\0\0\x03\0\0\0\0\0", 15); }, I, 20},
        {"header and status only (20 bytes)", [&](const QByteArray&) { return headerWith(20, 0, 0); }, I, 20},
        {"200 bytes", [&](const QByteArray&) { return headerWith(200, 0, 0); }, P, 4},
        {"300 bytes", [&](const QByteArray&) { return headerWith(300, 0, 0); }, I, 20},
        {"n = 0xFFFFFFFC", [&](const QByteArray&) { return headerWith(40, 0x8000, 0xFFFFFFFC); }, A, 0},
        {"n past the end with m", [&](const QByteArray&) { return headerWith(60, 0x8000, 30); }, A, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.reset();
        sim = std::make_unique<WxnpSim>(kDevice, 0, [cl = clock] { return cl->sleptSeconds(); });
        sim->script(P, {WxnpAnswer::rawDatagram(c.reply(QByteArray()))});
        makeClient().detatchPollingThread();
        // Inquire, register and poll come first; the fourth request is the reaction to the
        // scripted reply.
        ASSERT_TRUE(sim->waitForRequests(4));
        client->deletePollingThread();
        const auto r = sim->requests();
        EXPECT_EQ(r[3].subCommand, c.next);
        EXPECT_EQ(r[3].clockSeconds - r[2].clockSeconds, c.gap);
        if (c.next == A) {
            EXPECT_EQ(r[3].at92.left(4), QByteArray(4, '\0'));   // the reply carried these zeros
        }
    }
}

// ---- the button record and the launch -------------------------------------------------------

TEST_F(Client, EventDataIsTheKeptBytesFromFourUpToTheAcknowledgedLength)
{
    struct Case {
        uint32_t n;
        int bytes;
    };
    const QByteArray d = eventBytes();
    for (const Case c : {Case{36, 32}, Case{20, 16}, Case{100, 32}, Case{4, 0}, Case{2, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.n);
        client.reset();
        sim = std::make_unique<WxnpSim>(kDevice, 0);
        sim->pressButton(d);
        // Sends the full data each time and varies only the stated n, so the differences between
        // the cases come from n alone.
        sim->script(A, {WxnpAnswer{WxnpAnswer::Status, 0, d, c.n, 0, {}}});
        CZQAGENT_WXNP_Polling& p = makeClient();
        char changed = 0;
        p.renewComptureName(&changed);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        p.pollingMain(fd);
        p.notify_Register(fd);
        EXPECT_EQ(p.notify_Polling(fd), 0);
        ::close(fd);
        // All 36 bytes are kept whatever n says; the cut is made when the button record is built.
        EXPECT_EQ(p.keptInterruptData(), d);
        ASSERT_TRUE(p.setButtonInfo());
        EXPECT_EQ(p.buttonInfo()->eventData(), d.mid(4, c.bytes));
        expectButtonEvent(p.buttonInfo()->appleEventDescriptorRepresentation(), d.mid(4, c.bytes),
                          QStringLiteral("ZQ500 A"), QStringLiteral("ZQ500 series"), QStringLiteral("2.0"));
    }
}

// Everything up to and including the first "Ostrel" and its space is dropped, even text before it;
// a second one stays. A model without it is kept whole.
TEST_F(Client, DeviceNameIsTheModelAfterItsFirstMakerName)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Ostrel ZQ500 series"), QStringLiteral("ZQ500 series")},
        {QStringLiteral("ZQ500 series"), QStringLiteral("ZQ500 series")},
        {QStringLiteral("Net Ostrel ZQ Ostrel X"), QStringLiteral("ZQ Ostrel X")},
        {QString(), QStringLiteral("")},
    };
    for (const auto& [model, name] : cases) {
        CZQAGENT_WXNP_Polling p(context());
        p.setPollingInfo(QStringLiteral("n"), QString(), model);
        EXPECT_EQ(p.deviceName(), name);
        // QString compares null and empty as equal, so the check above would accept a null name;
        // this one requires an empty string for a null model.
        EXPECT_FALSE(p.deviceName().isNull());
    }
}
