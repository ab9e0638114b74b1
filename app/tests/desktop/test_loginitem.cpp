// The agent's login item: its autostart entry, and the staged agent started and ended with it.
#include "desktop/AgentLoginItem.h"
#include "desktop/AutostartEntry.h"

#include "tests/support/AppTestEnv.h"

#include <ostrel/platform/identity.h>

#include <csignal>

using namespace apptest;

namespace {

// Serves as the key on both sides: running agents are found by it, and the autostart entry is
// named after it.
const QString kIdentifier = QStringLiteral("ostrelhq.zq.pictavo2.Nimbrel");

// A file that cannot be opened reads as an empty string, so a missing entry fails a comparison of
// its text without an extra check.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::vector<int64_t> agents()
{
    return ostrel::platform::runningApplications()->processesWithIdentifier(kIdentifier);
}

// Works with real processes, so TearDown has to clean up after a test that failed halfway. It
// kills whatever carries the identifier, no matter which test started it, and uses SIGKILL because
// a process cannot catch or ignore that.
class LoginItem : public ::testing::Test {
protected:
    void SetUp() override { setNWScanAgentSwitch(nullptr); }   // the real login item
    void TearDown() override
    {
        for (const int64_t pid : agents())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // The entry lies in the test's own configuration folder, so the autostart folder of the user
    // who runs the tests is left alone.
    QString entry() const { return env.dir.filePath(QStringLiteral("config/autostart/%1.desktop").arg(kIdentifier)); }
    QString stagedAgent() const
    {
        return QStringLiteral(OSTREL_APP_BUNDLE_DIR "/Contents/Library/LoginItems/Nimbrel.app/Contents/MacOS/Nimbrel");
    }

    AppTestEnv env;
};

}  // namespace

// The program passes through two layers of escaping: first as a quoted argument, then as a value
// of the entry. A single backslash becomes two in the argument and four in the file; a dollar sign
// gets one backslash, then two. A percent sign is doubled because Exec uses it for field codes.
TEST(AutostartEntry, HoldsTheProgramAsOneQuotedArgument)
{
    EXPECT_EQ(AutostartEntry::text(QStringLiteral("Nimbrel"), QStringLiteral("/opt/Ostrel ZQ Pictavo2.app/Contents/MacOS/N")),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Nimbrel\nNoDisplay=true\n"
                             "X-GNOME-Autostart-enabled=true\nExec=\"/opt/Ostrel ZQ Pictavo2.app/Contents/MacOS/N\"\n"));
    const struct {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/a\"b", "Exec=\"/a\\\\\"b\"\n"},     // \" in the argument, its backslash doubled in the value
        {"/a$b`c", "Exec=\"/a\\\\$b\\\\`c\"\n"},
        {"/a\\b", "Exec=\"/a\\\\\\\\b\"\n"},
        {"/100%", "Exec=\"/100%%\"\n"},
    };
    // Comparing the end is enough because Exec is the last key of the entry.
    for (const auto& c : cases)
        EXPECT_TRUE(AutostartEntry::text(QStringLiteral("N"), QString::fromUtf8(c.program)).endsWith(QString::fromUtf8(c.exec)))
            << c.program;
    // A program that cannot be written as an entry gives an empty text. A relative path has no
    // fixed meaning at login, and a line break would begin a second Exec key.
    EXPECT_TRUE(AutostartEntry::text(QStringLiteral("N"), QStringLiteral("relative/N")).isEmpty());
    EXPECT_TRUE(AutostartEntry::text(QStringLiteral("N"), QStringLiteral("/a\nExec=/bin/evil")).isEmpty());
}

TEST_F(LoginItem, OnStartsTheAgentOnceAndOffEndsItAndRemovesTheEntry)
{
    ASSERT_TRUE(QFileInfo(stagedAgent()).isExecutable());
    ASSERT_FALSE(IsRunningNWScanAgent());
    SetNWScanAgent(CM_ON);
    // It returns once the agent runs.
    ASSERT_TRUE(IsRunningNWScanAgent());
    // The process IDs are kept to be compared after the second CM_ON: equal lists show the same
    // process still running, which a count alone would not tell from a restart.
    const std::vector<int64_t> first = agents();
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(readAll(entry()), AutostartEntry::text(QStringLiteral("Nimbrel"), QFileInfo(stagedAgent()).absoluteFilePath()));

    // On while it runs starts nothing, and brings back an entry removed by hand.
    ASSERT_TRUE(QFile::remove(entry()));
    SetNWScanAgent(CM_ON);
    EXPECT_EQ(agents(), first);
    EXPECT_TRUE(QFileInfo::exists(entry()));

    SetNWScanAgent(CM_OFF);
    EXPECT_FALSE(QFileInfo::exists(entry()));
    // The entry is gone when the call returns, but the process may take a moment to end, so this
    // is polled for.
    EXPECT_TRUE(pumpUntil([] { return !IsRunningNWScanAgent(); }));
}

TEST_F(LoginItem, OffRemovesTheEntryAlsoWhenTheAgentDoesNotRunAndOtherModesDoNothing)
{
    // Written directly instead of through SetNWScanAgent, which would also have started the agent.
    ASSERT_TRUE(AutostartEntry::write(kIdentifier, QStringLiteral("Nimbrel"), stagedAgent()));
    // A mode that is neither CM_ON nor CM_OFF must leave both the entry and the process as they
    // are.
    SetNWScanAgent(4082);
    EXPECT_TRUE(QFileInfo::exists(entry()));
    EXPECT_FALSE(IsRunningNWScanAgent());
    SetNWScanAgent(CM_OFF);
    EXPECT_FALSE(QFileInfo::exists(entry()));
    SetNWScanAgent(CM_OFF);   // nothing left to remove
    EXPECT_FALSE(QFileInfo::exists(entry()));
}

TEST_F(LoginItem, AnAgentThatNeverStartsIsWaitedForTenSeconds)
{
    // A bundle whose agent program ends at once without registering.
    const QString bundle = env.dir.filePath(QStringLiteral("Other.app"));
    const QString agent = bundle + QStringLiteral("/Contents/Library/LoginItems/Nimbrel.app/Contents");
    QDir().mkpath(agent + QStringLiteral("/MacOS"));
    // The bundle needs the same layout as the staged one: a property list naming the executable,
    // and that program under MacOS with its execute permission set.
    ASSERT_TRUE(env.writePlist(agent + QStringLiteral("/Info.plist"),
                               QVariantMap{{QStringLiteral("CFBundleExecutable"), QStringLiteral("Nimbrel")}}));
    ASSERT_TRUE(env.writePlist(bundle + QStringLiteral("/Contents/Info.plist"),
                               QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("ostrelhq.zq.pictavo2")}}));
    QFile program(agent + QStringLiteral("/MacOS/Nimbrel"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nexit 0\n");
    program.close();
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Must be set before the call below, which takes the agent from the bundle named here.
    AppTestEnv::set("OSTREL_MAIN_BUNDLE", bundle);

    QElapsedTimer t;
    t.start();
    SetNWScanAgent(CM_ON);
    const qint64 elapsed = t.elapsed();
    // Ten seconds of waiting at least; the upper bound only catches a wait without end (the
    // suite runs on busy machines, where the last poll may come late).
    EXPECT_GE(elapsed, 9700);
    EXPECT_LE(elapsed, 120000);
    // The entry is written even though the agent never came up, so a failed start does not undo
    // the login item.
    EXPECT_TRUE(readAll(entry()).contains(QStringLiteral("Other.app/Contents/Library/LoginItems/Nimbrel.app/Contents/MacOS/Nimbrel")));
}
