// The bundle identifier and the registry of running programs: zombies, dead and forged processes.
#include "ostrel/platform/identity.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel::platform;

namespace {

// Each test gets its own runtime folder, "run" inside a fresh temporary folder, so the
// registrations of programs the user really runs are neither seen nor changed.
class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("OSTREL_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("run"))));
    }
    void TearDown() override { qunsetenv("OSTREL_RUNTIME_DIR"); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(IdentityTest, RegisteredIdentifierIsSeenForThisProcessOnly)
{
    setBundleIdentifier(QStringLiteral("ostrelhq.zq.pictavo2"));
    EXPECT_EQ(bundleIdentifier(), QStringLiteral("ostrelhq.zq.pictavo2"));
    RegisteredApplications registry;
    EXPECT_EQ(registry.bundleIdentifierOf(::getpid()), QStringLiteral("ostrelhq.zq.pictavo2"));
    EXPECT_TRUE(registry.bundleIdentifierOf(::getppid()).isNull());  // alive, but not registered
    // 0 and -1 name no single process (kill() reads them as a process group and as every process),
    // so neither may give an identifier.
    EXPECT_TRUE(registry.bundleIdentifierOf(0).isNull());
    EXPECT_TRUE(registry.bundleIdentifierOf(-1).isNull());

    // A child inherits the environment but not the identity.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and output buffers copied from the parent; the exit status
    // alone carries the child's answer.
    if (child == 0)
        ::_exit(bundleIdentifier().isEmpty() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(IdentityTest, ZombiesDeadProcessesAndForgedStartTimesDoNotCount)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    QDir().mkpath(runningApplicationsFolder());
    const QString file = runningApplicationsFolder() + QStringLiteral("/%1.app").arg(child);
    // Replaces the whole registration: the identifier on the first line, the start time in decimal
    // on the second.
    auto writeRegistration = [&](uint64_t start) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("ostrelhq.zq.pictavo2\n" + QByteArray::number(start) + "\n");
    };
    RegisteredApplications registry;
    writeRegistration(processStartTime(child));
    EXPECT_TRUE(isLiveProcessOfThisUser(child));
    EXPECT_EQ(registry.bundleIdentifierOf(child), QStringLiteral("ostrelhq.zq.pictavo2"));
    writeRegistration(processStartTime(child) + 1);  // a reused pid
    EXPECT_TRUE(registry.bundleIdentifierOf(child).isNull());
    // The valid registration is put back, so that the null results below come from the state of
    // the child and not from the file.
    writeRegistration(processStartTime(child));

    ::kill(child, SIGKILL);
    // The bound only catches a hang.
    for (int i = 0; i < 60000 && isLiveProcessOfThisUser(child); ++i)
        ::usleep(5000);
    // Until the waitpid below, the killed child keeps its pid and kill(pid, 0) would still
    // succeed, so a check of that kind alone would not pass here.
    EXPECT_FALSE(isLiveProcessOfThisUser(child));  // zombie until reaped
    EXPECT_TRUE(registry.bundleIdentifierOf(child).isNull());
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(registry.bundleIdentifierOf(child).isNull());
}

TEST_F(IdentityTest, RegistryCanBeReplaced)
{
    struct Fake : RunningApplications {
        QString bundleIdentifierOf(int64_t pid) const override { return pid == 42 ? QStringLiteral("x") : QString(); }
    };
    setRunningApplications(std::make_shared<Fake>());
    EXPECT_EQ(runningApplications()->bundleIdentifierOf(42), QStringLiteral("x"));
    // Null brings the default registry back. Nothing is registered in this test's folder, so 42 is
    // unknown again, and the fake does not reach later tests.
    setRunningApplications(nullptr);
    EXPECT_TRUE(runningApplications()->bundleIdentifierOf(42).isNull());
}

TEST_F(IdentityTest, LookUpByIdentifierFindsOnlyLiveRegistrationsOfThatIdentifier)
{
    setBundleIdentifier(QStringLiteral("ostrelhq.zq.pictavo2.Nimbrel"));
    // A registration left by a process that is gone, and one of another program.
    QFile stale(runningApplicationsFolder() + QStringLiteral("/999999999.app"));
    // Linux pids stay below 4194304, so no process can have this one. Nothing else in the test
    // makes the folder, so this open counts on setBundleIdentifier having done so.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("ostrelhq.zq.pictavo2.Nimbrel\n1\n");
    stale.close();
    RegisteredApplications registry;
    EXPECT_EQ(registry.processesWithIdentifier(QStringLiteral("ostrelhq.zq.pictavo2.Nimbrel")),
              std::vector<int64_t>{::getpid()});
    // This is a prefix of the registered identifier: only a match of the whole text counts.
    EXPECT_TRUE(registry.processesWithIdentifier(QStringLiteral("ostrelhq.zq.pictavo2")).empty());
    EXPECT_TRUE(registry.processesWithIdentifier(QString()).empty());
}
