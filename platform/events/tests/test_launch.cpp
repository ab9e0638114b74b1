// Launching or reopening a program by its bundle, and the launch event argument.
#include "ostrel/events/codec.h"
#include "ostrel/events/launch.h"
#include "ostrel/platform/plist.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <future>

using namespace ostrel::events;
using namespace std::chrono_literals;

namespace {

// One application for the whole process, never deleted. argc and argv are static because
// QCoreApplication refers to them for as long as it lives.
QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "launch-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// Returns an equal value on each call, so tests can send one copy and compare what arrives with
// another.
Descriptor buttonList()
{
    Descriptor inner = Descriptor::list();
    inner.append(Descriptor::text(QStringLiteral("Ostrel ZQ Pictavo")));
    // A descriptor with a type code of its own and raw bytes, to check that such data passes
    // through a launch unchanged.
    inner.append(Descriptor::typed(fourCC("CAgt"), QByteArray(32, '\x07')));
    Descriptor outer = Descriptor::list();
    outer.append(inner);
    return outer;
}

// Gives each test its own socket folder and makes small bundles whose program is a shell script.
// launchApplication can then find only receivers that the test itself started, and what the script
// wrote shows whether and how it ran.
class Launch : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        qputenv("OSTREL_EVENT_SOCKET_DIR", QFile::encodeName(dir.path() + QStringLiteral("/sockets")));
    }
    void TearDown() override { qunsetenv("OSTREL_EVENT_SOCKET_DIR"); }

    // A bundle whose program writes each of its arguments on a line of `argsFile`.
    QString makeBundle(const QString& identifier, const QString& executable = QStringLiteral("Prog"),
                       bool executableBit = true)
    {
        // The counter keeps bundles of one test apart: Prog1.app, Prog2.app and so on.
        const QString bundle = dir.filePath(QStringLiteral("Prog%1.app").arg(++bundles));
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), identifier},
                         {QStringLiteral("CFBundleExecutable"), executable}};
        EXPECT_TRUE(ostrel::platform::writePlistFile(bundle + QStringLiteral("/Contents/Info.plist"), info));
        // The script is named Prog whatever `executable` says, so a test can put a bad name into
        // Info.plist while a working program still lies in the bundle.
        QFile script(bundle + QStringLiteral("/Contents/MacOS/Prog"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes to a temporary file and then renames it. A test that waits for the
        // arguments file therefore never reads it half written.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                     QFile::encodeName(argsFile()) + ".tmp\"\nmv \"" + QFile::encodeName(argsFile()) +
                     ".tmp\" \"" + QFile::encodeName(argsFile()) + "\"\n");
        script.close();
        if (executableBit)
            script.setPermissions(script.permissions() | QFile::ExeOwner);
        return bundle;
    }
    int bundles = 0;
    QString argsFile() const { return dir.filePath(QStringLiteral("args.txt")); }

    LaunchResult launchServing(const QString& bundle, const Descriptor& prdt)
    {
        // launchApplication blocks while it waits for the running program's answer, so it gets its
        // own thread while this one serves the receiver's event loop.
        auto f = std::async(std::launch::async, [bundle, prdt] { return launchApplication(bundle, prdt, 60s); });
        while (f.wait_for(1ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return f.get();
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(Launch, ARunningReceiverGetsTheReopenEventWithItsParameter)
{
    const QString bundle = makeBundle(QStringLiteral("ostrelhq.test.launch"));
    EventReceiver receiver;
    std::optional<Event> got;
    receiver.installHandler(kCoreEventClass, kReopenApplicationEventID, [&](const Event& e) {
        got = e;
        return true;
    });
    QString error;
    // The receiver listens under the same identifier as the bundle's Info.plist; this match is how
    // launchApplication finds the program to be running.
    ASSERT_TRUE(receiver.listen(QStringLiteral("ostrelhq.test.launch"), &error)) << error.toStdString();

    const LaunchResult r = launchServing(bundle, buttonList());
    EXPECT_EQ(r.status, LaunchStatus::Reopened) << r.message.toStdString();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->param(kLaunchParameterKeyword), buttonList());
    EXPECT_FALSE(QFile::exists(argsFile())) << "a running program is not started again";
}

TEST_F(Launch, WithoutAReceiverTheProgramStartsWithTheLaunchEventAsItsOneArgument)
{
    const QString bundle = makeBundle(QStringLiteral("ostrelhq.test.launch"));
    // Called directly, because no receiver has to be served here.
    const LaunchResult r = launchApplication(bundle, buttonList());
    ASSERT_EQ(r.status, LaunchStatus::Started) << r.message.toStdString();
    EXPECT_GT(r.pid, 0);

    // Started is reported without waiting for the script to finish, so the test polls for its
    // file. The long limit only ends a test whose script never ran.
    QDeadlineTimer deadline(120s);
    while (!QFile::exists(argsFile()) && !deadline.hasExpired())
        QThread::msleep(10);
    QFile f(argsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The script ends each argument with a newline, which leaves an empty last part that is
    // skipped. Exactly one part must remain, the launch event.
    QStringList args = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 1);
    QString error;
    const std::optional<Event> e = takeLaunchEvent(args, &error);
    ASSERT_TRUE(e) << error.toStdString();
    EXPECT_TRUE(args.isEmpty());
    EXPECT_EQ(e->eventClass(), kCoreEventClass);
    EXPECT_EQ(e->eventID(), kOpenApplicationEventID);
    EXPECT_EQ(e->targetBundleIdentifier(), QStringLiteral("ostrelhq.test.launch"));
    EXPECT_EQ(e->param(kLaunchParameterKeyword), buttonList());
}

TEST_F(Launch, BundlesThatCannotBeLaunchedAreRefusedWithAReason)
{
    EXPECT_EQ(launchApplication(dir.filePath(QStringLiteral("Missing.app")), buttonList()).status,
              LaunchStatus::Failed);
    // The executable must be a plain file name. An empty name, "..", or one with a slash could
    // lead to a folder or out of Contents/MacOS, so it is refused with a message.
    for (const char* exe : {"", "../Prog", "a/b", ".."}) {
        const QString bundle = makeBundle(QStringLiteral("ostrelhq.test.launch"), QString::fromLatin1(exe));
        const LaunchResult r = launchApplication(bundle, buttonList());
        EXPECT_EQ(r.status, LaunchStatus::Failed) << exe;
        EXPECT_FALSE(r.message.isEmpty());
    }
    // The identifier also names the receiver's socket, and blanks and slashes are not allowed in
    // it.
    EXPECT_EQ(launchApplication(makeBundle(QStringLiteral("bad id/x")), buttonList()).status, LaunchStatus::Failed);
    // The bundle is in order except that its program lacks the execute permission.
    const LaunchResult notExecutable =
        launchApplication(makeBundle(QStringLiteral("ostrelhq.test.launch"), QStringLiteral("Prog"), false),
                          buttonList());
    EXPECT_EQ(notExecutable.status, LaunchStatus::Failed);
}

TEST_F(Launch, LaunchEventArgumentsAreTakenOutAndOnlyTheFirstIsRead)
{
    const Event e = launchEvent(QStringLiteral("ostrelhq.test.launch"), buttonList());
    // Two event arguments among ordinary options. The first is valid and the second is junk, so a
    // correct result shows that the second is not read.
    QStringList args{QStringLiteral("-o=auto"), launchEventArgument(e), QStringLiteral("--event=junk"),
                     QStringLiteral("-d=x")};
    const std::optional<Event> got = takeLaunchEvent(args);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, e);
    // Both event arguments are gone, the unread one included, and the other options keep their
    // order.
    EXPECT_EQ(args, (QStringList{QStringLiteral("-o=auto"), QStringLiteral("-d=x")}));

    QStringList none{QStringLiteral("-o=auto")};
    EXPECT_FALSE(takeLaunchEvent(none));

    // Unreadable, too short or overlong values give no event but do set an error. The argument is
    // removed even then, so the program never meets it among its own options.
    for (const QString& bad : {QStringLiteral("--event=***"), QStringLiteral("--event=AAAA"),
                               QStringLiteral("--event=") + QString(70000, QLatin1Char('A'))}) {
        QStringList a{bad};
        QString error;
        EXPECT_FALSE(takeLaunchEvent(a, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(a.isEmpty());
    }
}
