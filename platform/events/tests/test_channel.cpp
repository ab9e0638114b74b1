// The local event channel: delivery, failures, peers of another user, time-outs, garbage, bounds.
#include "ostrel/events/channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <future>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <thread>

using namespace ostrel::events;
using namespace std::chrono_literals;

namespace {

// Stands in for both the event class and the event ID in event() and in most handlers here, so the
// two match without further set-up. SendFailuresAreReported keeps the class and changes only the
// ID to reach the unhandled cases.
const FourCC kClass = fourCC("CAgt");

// Created on the first call and never deleted, so all tests share one application; Qt allows only
// one per process. QCoreApplication keeps references to argc and argv, which is why they are
// static and not locals.
QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "events-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

class Channel : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        // QTemporaryDir makes only its own folder. This subfolder is left for the code under test
        // to create, which lets the first test check the mode it is created with.
        socketDir = dir.path() + QStringLiteral("/sockets");
        qputenv("OSTREL_EVENT_SOCKET_DIR", QFile::encodeName(socketDir));
    }
    // The variable belongs to the whole process; left set, it would point later tests at a folder
    // that is deleted with this fixture.
    void TearDown() override { qunsetenv("OSTREL_EVENT_SOCKET_DIR"); }

    // The sender blocks, so it runs on a thread of its own while this thread serves the receiver.
    // The time-out only catches a hang.
    SendResult sendServing(const Event& e, std::chrono::milliseconds timeout = 5min)
    {
        // The event and the time-out are captured by value, so the sending thread shares no data
        // with the caller.
        auto f = std::async(std::launch::async, [e, timeout] { return sendEvent(e, timeout); });
        // Alternates a short wait for the sender with a short run of the event loop. Handlers
        // therefore run on the test's own thread, and tests can change plain counters and vectors
        // in them without locks.
        while (f.wait_for(1ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return f.get();
    }

    // Builds the usual test event: parameter "prdt" is a list of one integer, so event(bundle, 77)
    // carries the list [77].
    static Event event(const QString& bundle, int32_t value)
    {
        Event e(kClass, kClass, bundleTarget(bundle));
        Descriptor l = Descriptor::list();
        l.append(Descriptor::int32(value));
        e.setParam(fourCC("prdt"), l);
        return e;
    }

    QTemporaryDir dir;
    QString socketDir;
};

}  // namespace

TEST_F(Channel, SocketPathIsNamedAfterTheBundleIdentifierInAPrivateFolder)
{
    QString error;
    const QString path = socketPathForBundleIdentifier(QStringLiteral("ostrelhq.zq.pictavo2.Nimbrel"), &error);
    EXPECT_EQ(path, socketDir + QStringLiteral("/ostrelhq.zq.pictavo2.Nimbrel.sock")) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(socketDir).constData(), &st), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits: a folder's
    // 040700 becomes 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The identifier becomes a file name, so names that could leave the folder ("../x", "a/b"),
    // hide the file or carry blanks and control characters yield an empty path, as does an empty
    // name.
    for (const char* bad : {"", "../x", "a/b", ".hidden", "a b", "x\n"})
        EXPECT_TRUE(socketPathForBundleIdentifier(QString::fromLatin1(bad)).isEmpty()) << bad;
    // Each character here is allowed, so only the length can be the reason. A Unix socket address
    // has a small fixed array for its path, which is why the length needs a bound.
    EXPECT_TRUE(socketPathForBundleIdentifier(QString(81, QLatin1Char('a'))).isEmpty());

    // A folder that others may enter is not used.
    ASSERT_EQ(chmod(QFile::encodeName(socketDir).constData(), 0755), 0);
    // "a.b" is a valid identifier, so the refusal can only come from the folder's mode, now 0755.
    // The check is made on each call, not just when the folder is created.
    EXPECT_TRUE(socketPathForBundleIdentifier(QStringLiteral("a.b"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("not private")));
}

TEST_F(Channel, EventIsDeliveredToItsHandlerAndAcknowledged)
{
    EventReceiver receiver;
    ASSERT_TRUE(receiver.listen(QStringLiteral("test.receiver")));
    std::vector<Event> got;
    receiver.installHandler(kClass, kClass, [&](const Event& e) {
        got.push_back(e);
        return true;
    });
    const Event sent = event(QStringLiteral("test.receiver"), 77);
    const SendResult r = sendServing(sent);
    EXPECT_TRUE(r.ok()) << r.message.toStdString();
    ASSERT_EQ(got.size(), 1u);
    // Only the parameter is compared: the thread sends a copy, so the return ID generated on
    // sending never shows up in `sent`.
    EXPECT_EQ(got[0].param(fourCC("prdt")), sent.param(fourCC("prdt")));
    EXPECT_GT(got[0].returnID(), 0);   // generated on sending

    // The receiver keeps serving.
    EXPECT_TRUE(sendServing(event(QStringLiteral("test.receiver"), 78)).ok());
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(Channel, SendFailuresAreReported)
{
    EventReceiver receiver;
    ASSERT_TRUE(receiver.listen(QStringLiteral("test.receiver")));
    // A handler that returns false declines the event. The sender sees the same NotHandled as when
    // no handler exists for the ID, as the "decl" and "oder" events below show.
    receiver.installHandler(kClass, fourCC("decl"), [](const Event&) { return false; });

    // The socket folder is new for each test, so there is no socket for this name and the send
    // ends without a connection.
    EXPECT_EQ(sendServing(event(QStringLiteral("nobody.listens"), 1)).status, SendStatus::NoReceiver);
    Event otherId(kClass, fourCC("oder"), bundleTarget(QStringLiteral("test.receiver")));
    EXPECT_EQ(sendServing(otherId).status, SendStatus::NotHandled);
    Event declined(kClass, fourCC("decl"), bundleTarget(QStringLiteral("test.receiver")));
    EXPECT_EQ(sendServing(declined).status, SendStatus::NotHandled);
    // The target is a plain text descriptor and not one made by bundleTarget. Even though the text
    // names a listening receiver, it gives no address, so the send fails before any receiver is
    // involved.
    Event noTarget(kClass, kClass, Descriptor::text(QStringLiteral("test.receiver")));
    EXPECT_EQ(sendServing(noTarget).status, SendStatus::Failed);
}

TEST_F(Channel, SenderOfAnotherUserIsRefused)
{
    EventReceiver receiver;
    ASSERT_TRUE(receiver.listen(QStringLiteral("test.receiver")));
    int handled = 0;
    // The comma operator counts the call and then returns true, which marks the event as handled.
    receiver.installHandler(kClass, kClass, [&](const Event&) { return ++handled, true; });
    std::vector<qint64> refused;
    // The signal carries a qint64 because uid_t is unsigned and could not hold the -1 that reports
    // unreadable credentials.
    QObject::connect(&receiver, &EventReceiver::peerRefused, [&](qint64 uid) { refused.push_back(uid); });

    // Replaces the lookup of the peer's user with one that reports a different user, since a test
    // cannot easily connect as somebody else.
    receiver.setPeerUidReader([](int) { return std::optional<uid_t>(geteuid() + 1); });
    EXPECT_EQ(sendServing(event(QStringLiteral("test.receiver"), 1)).status, SendStatus::Refused);
    receiver.setPeerUidReader([](int) { return std::optional<uid_t>(); });   // credentials unreadable
    EXPECT_EQ(sendServing(event(QStringLiteral("test.receiver"), 1)).status, SendStatus::Refused);
    EXPECT_EQ(handled, 0);
    // One entry per refused connection, in order. For a test run by user 1000 the list is 1001,
    // then -1.
    EXPECT_EQ(refused, (std::vector<qint64>{qint64(geteuid() + 1), -1}));

    receiver.setPeerUidReader(nullptr);   // back to the real check: same user passes
    EXPECT_TRUE(sendServing(event(QStringLiteral("test.receiver"), 1)).ok());
    EXPECT_EQ(handled, 1);
}

TEST_F(Channel, SenderTimesOutWhenTheReceiverDoesNotAnswer)
{
    EventReceiver receiver;
    // Listening is enough for the kernel to complete the connection, even though it is never
    // accepted. The sender gets as far as waiting for an answer, so the result is TimedOut and not
    // NoReceiver.
    ASSERT_TRUE(receiver.listen(QStringLiteral("test.receiver")));
    // Nobody serves the receiver's event loop during this send.
    const auto start = std::chrono::steady_clock::now();
    // Calls sendEvent directly, because sendServing would run the event loop and let the receiver
    // answer. Here the send blocks the very thread that should serve it.
    const SendResult r = sendEvent(event(QStringLiteral("test.receiver"), 1), 200ms);
    EXPECT_EQ(r.status, SendStatus::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1min) << "it ends with its time-out";
}

TEST_F(Channel, GarbageFromAPeerIsAnsweredAsMalformedAndDoesNotStopTheReceiver)
{
    EventReceiver receiver;
    ASSERT_TRUE(receiver.listen(QStringLiteral("test.receiver")));
    int handled = 0;
    receiver.installHandler(kClass, kClass, [&](const Event&) { return ++handled, true; });

    // A bare socket client, since sendEvent can only produce well-formed frames. The path is
    // copied into the lambda so that the thread never touches the receiver, which belongs to the
    // test's thread.
    auto raw = std::async(std::launch::async, [path = receiver.socketPath()] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // The braces zero the address. The copy below leaves out the terminating zero, so the path
        // ends properly only because the rest of sun_path is already zero.
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        QByteArray reply;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            // The terminating zero is not sent, so 18 bytes go out. MSG_NOSIGNAL turns a write to
            // a closed connection into an error instead of a SIGPIPE that would end the test
            // program.
            const char junk[] = "GET / HTTP/1.0\r\n\r\n";
            (void)::send(fd, junk, sizeof(junk) - 1, MSG_NOSIGNAL);
            char buf[64];
            ssize_t n;
            // Collects the answer in as many pieces as it comes in and stops when the receiver
            // closes the connection. The test thus also relies on the receiver hanging up after
            // its answer.
            while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0)
                reply.append(buf, n);
        }
        ::close(fd);
        return reply;
    });
    while (raw.wait_for(1ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto ack = decodeAck(raw.get());
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->status, AckStatus::Malformed);
    EXPECT_TRUE(sendServing(event(QStringLiteral("test.receiver"), 1)).ok());
    EXPECT_EQ(handled, 1);
}

TEST_F(Channel, PeerThatStopsHalfwayIsDroppedAfterTheReadTimeout)
{
    EventReceiver receiver;
    // Short, so that the stalled peer is dropped quickly.
    receiver.setReadTimeout(100ms);
    ASSERT_TRUE(receiver.listen(QStringLiteral("test.receiver")));
    int handled = 0;
    receiver.installHandler(kClass, kClass, [&](const Event&) { return ++handled, true; });

    auto stalled = std::async(std::launch::async, [path = receiver.socketPath()] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        // Stays -1 if the connection fails, so that failure cannot pass for the 0 that recv
        // returns on an orderly hang-up.
        ssize_t got = -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            // A valid frame whose last 3 bytes are held back below. The header is complete and
            // promises more than arrives, so the receiver has to wait for the rest.
            const QByteArray frame = encodeRequestFrame(Event(kClass, kClass, bundleTarget(QStringLiteral("test.receiver"))));
            (void)::send(fd, frame.constData(), size_t(frame.size() - 3), MSG_NOSIGNAL);
            char buf[16];
            got = ::recv(fd, buf, sizeof(buf), 0);   // ends when the receiver hangs up
        }
        ::close(fd);
        return got;
    });
    while (stalled.wait_for(1ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Zero means that the connection was closed without a single byte of acknowledgement, unlike
    // garbage, which is answered as Malformed.
    EXPECT_EQ(stalled.get(), 0);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(sendServing(event(QStringLiteral("test.receiver"), 1)).ok());
}

TEST_F(Channel, OpenConnectionsAreBoundedAndLaterSendersWaitTheirTurn)
{
    EventReceiver receiver;
    // Sets the least time for which a stalled sender holds its place; the lower limit of 900 ms
    // checked below is derived from it.
    receiver.setReadTimeout(1000ms);
    ASSERT_TRUE(receiver.listen(QStringLiteral("test.receiver")));
    int handled = 0;
    receiver.installHandler(kClass, kClass, [&](const Event&) { return ++handled, true; });

    // Senders that each announce a 16 MiB frame, send a part of it and wait: the receiver
    // serves only so many at once and drops each after its read time-out.
    constexpr size_t kStalled = kMaxOpenConnections + 4;
    // Declared before `stalled` on purpose: futures from std::async wait for their threads when
    // destroyed, so the counter outlives the threads that refer to it.
    std::atomic<size_t> sent {0};
    std::vector<std::future<ssize_t>> stalled;
    for (size_t i = 0; i < kStalled; ++i) {
        stalled.push_back(std::async(std::launch::async, [path = receiver.socketPath(), &sent] {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            const QByteArray p = QFile::encodeName(path);
            memcpy(addr.sun_path, p.constData(), size_t(p.size()));
            ssize_t got = -1;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
                QByteArray part = encodeRequestFrame(Event(kClass, kClass, bundleTarget(QStringLiteral("test.receiver"))))
                                      .left(kRequestHeaderSize);
                // Bytes 8 to 11 of the header hold the payload length, big-endian. kMaxEventSize
                // is the largest length still accepted, so the header passes and the receiver
                // waits for data that never comes.
                qToBigEndian<uint32_t>(kMaxEventSize, part.data() + 8);
                part.append(QByteArray(64 * 1024, 'x'));
                (void)::send(fd, part.constData(), size_t(part.size()), MSG_NOSIGNAL);
                ++sent;
                char buf[16];
                got = ::recv(fd, buf, sizeof(buf), 0);   // ends when the receiver hangs up
            } else {
                // Counted on failure too, or the wait below would never end; the failure itself
                // shows later as a result of -1.
                ++sent;
            }
            ::close(fd);
            return got;
        }));
    }
    // Sleeps without running the event loop, so the receiver serves nobody yet and all the stalled
    // senders are queued before the real one connects.
    while (sent < kStalled)
        std::this_thread::sleep_for(1ms);

    // A sender behind them is served once a place is free, not before.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sendServing(event(QStringLiteral("test.receiver"), 1), 120000ms).ok());
    // The stalled senders take up all the places first, so the real one waits for at least one
    // read time-out of 1000 ms. The missing 100 ms are slack for timer precision.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(handled, 1);
    for (auto& f : stalled) {
        while (f.wait_for(1ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Includes the four senders beyond the limit: they got a place later and were then dropped
        // in the same way.
        EXPECT_EQ(f.get(), 0);
    }
}

TEST_F(Channel, LiveReceiverKeepsItsNameAndStaleSocketIsTakenOver)
{
    {
        EventReceiver first;
        ASSERT_TRUE(first.listen(QStringLiteral("test.receiver")));
        EventReceiver second;
        QString error;
        EXPECT_FALSE(second.listen(QStringLiteral("test.receiver"), &error));
        EXPECT_TRUE(first.isListening());
        // No handler is installed, so NotHandled is the proof that the first receiver still
        // answers. NoReceiver would mean that the second one's failed attempt had taken its socket
        // away.
        EXPECT_TRUE(sendServing(event(QStringLiteral("test.receiver"), 1)).status == SendStatus::NotHandled);
    }
    // The first receiver removed its socket on closing.
    EXPECT_FALSE(QFileInfo::exists(socketDir + QStringLiteral("/test.receiver.sock")));

    // A socket file whose owner died is replaced.
    const QString path = socketPathForBundleIdentifier(QStringLiteral("test.receiver"));
    // bind creates the socket file and close does not remove it. What remains is a file that
    // nobody listens on, as after a crash, and listen must tell it from a live receiver's socket.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, QFile::encodeName(path).constData(), size_t(QFile::encodeName(path).size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    EventReceiver third;
    EXPECT_TRUE(third.listen(QStringLiteral("test.receiver")));
}
