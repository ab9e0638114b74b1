// The named lock within one process and across helper processes: owners, stale locks, races.
#include <Brask/CMLock.h>

#include <ostrel/platform/identity.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel::platform;

namespace {

using Clock = std::chrono::steady_clock;
// Tests wait for an event or a state; the bound only catches a hang.
constexpr int kHangMs = 5 * 60 * 1000;

int64_t msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class LockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("prefs"));
        ASSERT_TRUE(QDir().mkpath(folder));
        qputenv("OSTREL_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("run"))));
        setBundleIdentifier(QStringLiteral("ostrelhq.zq.pictavo2"));
    }
    void TearDown() override
    {
        for (auto& p : helpers) {
            p->closeWriteChannel();
            if (!p->waitForFinished(60000))
                p->kill();
            p->waitForFinished(1000);
        }
        for (pid_t child : children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        qunsetenv("OSTREL_RUNTIME_DIR");
    }

    ICMLOCK_CLASS* makeLock(const QString& name = QStringLiteral("OstrelZQPictavoUserSetting"))
    {
        ICMLOCK_CLASS* lock = nullptr;
        EXPECT_EQ(NEW_CMLOCK_CLASS(&lock, &folder, &name), 0u);
        locks.emplace_back(lock, [](ICMLOCK_CLASS* l) { DELETE_CMLOCK_CLASS(&l); });
        return lock;
    }

    QString lockDir(const QString& name = QStringLiteral("OstrelZQPictavoUserSetting")) const
    {
        return folder + QStringLiteral("/.LOCK_") + name;
    }
    QString ownerFile(const QString& name = QStringLiteral("OstrelZQPictavoUserSetting")) const
    {
        return folder + QStringLiteral("/.PID_") + name;
    }
    QByteArray ownerBytes() const
    {
        QFile f(ownerFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QByteArray littleEndian(int32_t pid)
    {
        const auto u = static_cast<uint32_t>(pid);
        const char bytes[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
        return QByteArray(bytes, 4);
    }
    static void age(const QString& path, int64_t seconds)
    {
        const timeval now = {::time(nullptr) - seconds, 0};
        const timeval times[2] = {now, now};
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
    }
    // A lock left on disk as if `pid` held it.
    void plantLock(int32_t pid) const
    {
        ASSERT_TRUE(QDir().mkdir(lockDir()));
        QFile f(ownerFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(littleEndian(pid));
    }

    // A helper process that takes the lock and holds it until stdin closes.
    QProcess* holdingHelper(const QString& bundleId)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(BRASK_LOCK_HELPER),
                 {bundleId, folder, QStringLiteral("OstrelZQPictavoUserSetting"), QStringLiteral("hold"),
                  QStringLiteral("5000")});
        EXPECT_TRUE(p->waitForStarted(kHangMs));
        EXPECT_TRUE(p->waitForReadyRead(kHangMs));
        EXPECT_EQ(p->readLine().trimmed(), QByteArray("locked"));
        helpers.push_back(std::move(p));
        return helpers.back().get();
    }

    // A live child process registered as a running application with `bundleId`.
    pid_t registeredChild(const QString& bundleId)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        children.push_back(child);
        QDir().mkpath(runningApplicationsFolder());
        for (int i = 0; i < 300000 && processStartTime(child) == 0; ++i)  // the bound only catches a hang
            ::usleep(1000);
        QFile f(runningApplicationsFolder() + QStringLiteral("/%1.app").arg(child));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bundleId.toUtf8() + '\n' + QByteArray::number(processStartTime(child)) + '\n');
        return child;
    }

    QTemporaryDir dir;
    QString folder;
    std::vector<std::unique_ptr<QProcess>> helpers;
    std::vector<pid_t> children;
    std::vector<std::unique_ptr<ICMLOCK_CLASS, void (*)(ICMLOCK_CLASS*)>> locks;
};

}  // namespace

TEST_F(LockTest, TakeWriteOwnerAndRelease)
{
    ICMLOCK_CLASS* lock = makeLock();
    EXPECT_EQ(lock->GetBreakInterval(), 86400000);
    EXPECT_EQ(lock->ComLock(50), CM_ERR_TIMEOUT);  // below one poll step: not even tried
    EXPECT_FALSE(QFileInfo::exists(lockDir()));
    EXPECT_FALSE(QFileInfo::exists(ownerFile()));

    ASSERT_EQ(lock->ComLock(100), 0u);
    EXPECT_TRUE(QFileInfo(lockDir()).isDir());
    EXPECT_EQ(ownerBytes(), littleEndian(::getpid()));
    EXPECT_EQ(lock->ComUnLock(), 0u);
    EXPECT_FALSE(QFileInfo::exists(lockDir()));
    EXPECT_FALSE(QFileInfo::exists(ownerFile()));

    // A folder that ends with "/" gets no second one.
    const QString slashed = folder + QLatin1Char('/');
    const QString name = QStringLiteral("Fn");
    ICMLOCK_CLASS* other = nullptr;
    ASSERT_EQ(NEW_CMLOCK_CLASS(&other, &slashed, &name), 0u);
    ASSERT_EQ(other->ComLock(100), 0u);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.LOCK_Fn")).isDir());
    other->ComUnLock();
    DELETE_CMLOCK_CLASS(&other);

    ICMLOCK_CLASS* stray = other;
    EXPECT_EQ(NEW_CMLOCK_CLASS(&stray, nullptr, &name), CM_ERR_INVALID_ARG);
    // A missing folder cannot hold a lock at all.
    const QString gone = dir.filePath(QStringLiteral("missing"));
    ASSERT_EQ(NEW_CMLOCK_CLASS(&stray, &gone, &name), 0u);
    EXPECT_EQ(stray->ComLock(100), CM_ERR_FAILURE);
    DELETE_CMLOCK_CLASS(&stray);
}

TEST_F(LockTest, TwoObjectsOfOneProcessExcludeEachOther)
{
    ICMLOCK_CLASS* a = makeLock();
    ICMLOCK_CLASS* b = makeLock();
    ASSERT_EQ(a->ComLock(100), 0u);
    const auto start = Clock::now();
    EXPECT_EQ(b->ComLock(200), CM_ERR_TIMEOUT);
    EXPECT_GE(msSince(start), 190);
    // Releasing through the object that does not hold it leaves the lock alone.
    b->ComUnLock();
    EXPECT_TRUE(QFileInfo(lockDir()).isDir());
    EXPECT_EQ(ownerBytes(), littleEndian(::getpid()));
    a->ComUnLock();
    EXPECT_FALSE(QFileInfo::exists(lockDir()));
    EXPECT_EQ(b->ComLock(100), 0u);
    b->ComUnLock();
}

TEST_F(LockTest, OwnerTestFollowsTheProductFamily)
{
    const struct {
        const char* owner;   // the owner's registered bundle identifier
        const char* waiter;  // ours ("" for none)
        bool respected;
    } cases[] = {
        {"com.example.viewer", "com.example.viewer", true},
        {"com.example.viewer", "com.example.viewer.opener", true},
        {"com.example.viewer.opener", "com.example.viewer", true},
        {"ostrelhq.zq.pictavo2", "ostrelhq.zq.pictavo2.Nimbrel", true},
        {"ostrelhq.zq.pictavoX", "ostrelhq.zq.pictavo", true},
        {"com.example.viewer", "com.example.other", false},
        {"ostrelhq.zq.pictavo2", "com.example.viewer", false},
        {"com.example.viewer", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " held, " + c.waiter + " waits");
        const pid_t owner = registeredChild(QString::fromUtf8(c.owner));
        plantLock(owner);
        setBundleIdentifier(QString::fromUtf8(c.waiter));
        ICMLOCK_CLASS* lock = makeLock();
        const StatusCode code = lock->ComLock(100);
        EXPECT_EQ(code, c.respected ? CM_ERR_TIMEOUT : 0u);
        if (code == 0) {
            EXPECT_EQ(ownerBytes(), littleEndian(::getpid()));
            lock->ComUnLock();
        } else {
            QFile::remove(ownerFile());
            QDir().rmdir(lockDir());
        }
        EXPECT_FALSE(QFileInfo::exists(lockDir()));
    }
}

TEST_F(LockTest, LockWithoutOwnerFileIsWaitedForUntilItIsClearlyStale)
{
    ASSERT_TRUE(QDir().mkdir(lockDir()));
    ICMLOCK_CLASS* lock = makeLock();
    EXPECT_EQ(lock->ComLock(200), CM_ERR_TIMEOUT);
    EXPECT_TRUE(QFileInfo(lockDir()).isDir());

    // An owner file older than the lock directory was left by an earlier holder: it does
    // not name the holder of this lock.
    const pid_t stranger = registeredChild(QStringLiteral("com.example.viewer"));
    {
        QFile f(ownerFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(littleEndian(stranger));
    }
    age(ownerFile(), 2);
    EXPECT_EQ(lock->ComLock(100), CM_ERR_TIMEOUT);

    // A few seconds later a directory without its owner is a crash left-over.
    age(lockDir(), 10);
    // ComLock(100) has one try: after a sleep it would give up, so success means the first try.
    EXPECT_EQ(lock->ComLock(100), 0u);
    EXPECT_EQ(ownerBytes(), littleEndian(::getpid()));
    lock->ComUnLock();
}

TEST_F(LockTest, ShortOwnerFileIsNotReadAsAnOwner)
{
    ASSERT_TRUE(QDir().mkdir(lockDir()));
    {
        QFile f(ownerFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x01\x02", 2);
    }
    ICMLOCK_CLASS* lock = makeLock();
    EXPECT_EQ(lock->ComLock(100), CM_ERR_TIMEOUT);  // a live owner still writing, not a dead one
}

TEST_F(LockTest, OwnerFileIsWrittenWithoutFollowingLinks)
{
    const QString victim = dir.filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    const QString dangling = dir.filePath(QStringLiteral("made-through-a-link"));
    for (const QString& target : {victim, dangling}) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_TRUE(QFile::link(target, ownerFile()));
        ICMLOCK_CLASS* lock = makeLock();
        ASSERT_EQ(lock->ComLock(100), 0u);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(ownerFile()).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(ownerBytes(), littleEndian(::getpid()));
        lock->ComUnLock();
        EXPECT_FALSE(QFileInfo::exists(ownerFile()));
    }
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo::exists(dangling));
}

TEST_F(LockTest, FifoAtTheOwnerFileDoesNotHangTheLock)
{
    // A blocking open of the FIFO would never return: the alarm ends the test instead.
    ::alarm(120);
    const QByteArray fifo = QFile::encodeName(ownerFile());
    ICMLOCK_CLASS* lock = makeLock();

    // Held elsewhere, with a FIFO for its owner: an owner that cannot be read is waited for.
    ASSERT_TRUE(QDir().mkdir(lockDir()));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    EXPECT_EQ(lock->ComLock(200), CM_ERR_TIMEOUT);

    // Free: taken, and the FIFO gives way to a plain owner file.
    ASSERT_TRUE(QDir().rmdir(lockDir()));
    EXPECT_EQ(lock->ComLock(100), 0u);
    EXPECT_EQ(ownerBytes(), littleEndian(::getpid()));
    lock->ComUnLock();
    ::alarm(0);
}

TEST_F(LockTest, LiveOwnerInAnotherProcessBlocksUntilTheTimeOut)
{
    QProcess* holder = holdingHelper(QStringLiteral("ostrelhq.zq.pictavo2"));
    setBundleIdentifier(QStringLiteral("ostrelhq.zq.pictavo2.Nimbrel"));
    ICMLOCK_CLASS* lock = makeLock();
    const auto start = Clock::now();
    EXPECT_EQ(lock->ComLock(300), CM_ERR_TIMEOUT);
    const int64_t waited = msSince(start);
    EXPECT_GE(waited, 295);
    EXPECT_LT(waited, 1500);
    EXPECT_EQ(ownerBytes(), littleEndian(static_cast<int32_t>(holder->processId())));

    // Once the holder lets go, the lock is ours at the next poll.
    holder->closeWriteChannel();
    EXPECT_EQ(lock->ComLock(5000), 0u);
    lock->ComUnLock();
}

TEST_F(LockTest, KilledOwnerIsBrokenAtOnce)
{
    QProcess* holder = holdingHelper(QStringLiteral("ostrelhq.zq.pictavo2"));
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(kHangMs));
    EXPECT_TRUE(QFileInfo(lockDir()).isDir());
    ICMLOCK_CLASS* lock = makeLock();
    EXPECT_EQ(lock->ComLock(100), 0u);  // one try only: taken before any sleep
    EXPECT_EQ(ownerBytes(), littleEndian(::getpid()));
    lock->ComUnLock();
}

TEST_F(LockTest, DayOldLockIsTakenAtTheFirstTryAndTheOldHolderCannotRemoveIt)
{
    QProcess* holder = holdingHelper(QStringLiteral("ostrelhq.zq.pictavo2"));
    age(lockDir(), 25 * 3600);
    ICMLOCK_CLASS* lock = makeLock();
    ASSERT_EQ(lock->ComLock(100), 0u);  // one try only
    // The old holder finishes and releases: the lock it lost must stay ours.
    holder->closeWriteChannel();
    ASSERT_TRUE(holder->waitForFinished(kHangMs));
    EXPECT_TRUE(QFileInfo(lockDir()).isDir());
    EXPECT_EQ(ownerBytes(), littleEndian(::getpid()));
    lock->ComUnLock();
    EXPECT_FALSE(QFileInfo::exists(lockDir()));

    // A shorter break interval ages a lock sooner.
    plantLock(static_cast<int32_t>(::getpid()));
    age(lockDir(), 3);
    lock->SetBreakInterval(1000);
    EXPECT_EQ(lock->GetBreakInterval(), 1000);
    EXPECT_EQ(lock->ComLock(100), 0u);
    lock->ComUnLock();
}

TEST_F(LockTest, StaleLockRacedByManyProcessesHasOneHolder)
{
    // Processes that all find the same day-old lock break it together; whoever loses the
    // renewed try must wait instead of counting the lock as taken.
    constexpr int kRounds = 5;
    constexpr int kProcesses = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        plantLock(static_cast<int32_t>(::getpid()));
        age(lockDir(), 25 * 3600);
        std::vector<std::unique_ptr<QProcess>> racers;
        for (int i = 0; i < kProcesses; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(BRASK_LOCK_HELPER),
                     {QStringLiteral("ostrelhq.zq.pictavo2"), folder, QStringLiteral("OstrelZQPictavoUserSetting"),
                      QStringLiteral("race"), QStringLiteral("100")});
            ASSERT_TRUE(p->waitForStarted(kHangMs));
            racers.push_back(std::move(p));
        }
        ::usleep(300000);  // let every racer reach its start line
        for (auto& p : racers)
            p->write("go\n");
        for (auto& p : racers)
            p->waitForBytesWritten(kHangMs);
        int holders = 0;
        for (auto& p : racers) {
            ASSERT_TRUE(p->waitForReadyRead(kHangMs));
            const QByteArray line = p->readLine().trimmed();
            if (line == "locked")
                ++holders;
            else
                EXPECT_EQ(line, QByteArray("failed DCA03"));
        }
        EXPECT_EQ(holders, 1);
        for (auto& p : racers) {
            p->closeWriteChannel();
            EXPECT_TRUE(p->waitForFinished(kHangMs));
        }
        EXPECT_FALSE(QFileInfo::exists(lockDir()));
        QFile::remove(ownerFile());
        QDir().rmdir(lockDir());
    }
}

TEST_F(LockTest, EightProcessesLoseNoIncrement)
{
    constexpr int kProcesses = 8;
    constexpr int kIncrements = 200;
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int i = 0; i < kProcesses; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(BRASK_LOCK_HELPER),
                 {QStringLiteral("ostrelhq.zq.pictavo2"), folder, QStringLiteral("Counter"), QStringLiteral("count"),
                  QString::number(kIncrements)});
        ASSERT_TRUE(p->waitForStarted(kHangMs));
        workers.push_back(std::move(p));
    }
    for (auto& p : workers) {
        ASSERT_TRUE(p->waitForFinished(kHangMs));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    QFile counter(folder + QStringLiteral("/counter"));
    ASSERT_TRUE(counter.open(QIODevice::ReadOnly));
    EXPECT_EQ(counter.readAll().trimmed().toInt(), kProcesses * kIncrements);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.LOCK_Counter")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.PID_Counter")));
}
