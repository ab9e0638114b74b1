// The program itself, run as a process: its message box without a display, a whole start on the
// stand-in scanner, the locks between two processes, and a start by the launch event.
#include "AppTestEnv.h"

#include "control/Strings.h"

#include <Brask/CMLock.h>
#include <ostrel/events/launch.h>
#include <ostrel/platform/identity.h>

#include <QProcess>

#include <csignal>

using namespace apptest;
using ostrel::events::Descriptor;
using ostrel::events::fourCC;

namespace {

struct Outcome {
    int exitCode = -1;
    QString errors;
};

class Program : public ::testing::Test {
protected:
    Outcome run(const QStringList& options, bool withScanner = true)
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.remove(QStringLiteral("OSTREL_MAIN_BUNDLE"));   // the program finds its own bundle
        if (withScanner)
            e.insert(QStringLiteral("OSTREL_STANDIN_SCENARIO"), QStringLiteral(OSTREL_RUN_SCENARIO));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(OSTREL_APP_PROGRAM), options);
        EXPECT_TRUE(p.waitForFinished(180000));
        Outcome r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.errors = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QStringList lockEntries() const
    {
        return QDir(env.settingsFolder()).entryList({QStringLiteral(".LOCK_*")}, QDir::AllEntries | QDir::Hidden);
    }
    AppTestEnv env;
};

}  // namespace

TEST_F(Program, WithoutADisplayAMessageGoesToStandardErrorWithItsCode)
{
    const Outcome r = run({QStringLiteral("-o=error000BCA0F")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.errors.contains(ReadStringData(0, 9023 + 49))) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QStringLiteral("Code:11,202,15"))) << r.errors.toStdString();
}

TEST_F(Program, AStartOnTheStandInScannerLeavesItsSettingsAndNoLocks)
{
    const Outcome r = run({QStringLiteral("-o=document")});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(QFile::exists(env.settingsFolder() + QStringLiteral("/UICOM.DAT")));
    EXPECT_TRUE(QFile::exists(env.settingsFolder() + QStringLiteral("/Ostrel ZQ100 series/UIDEV.DAT")));
    EXPECT_TRUE(lockEntries().isEmpty());
    // Without any scanner (and without the history of one) the start fails with its message, and
    // the program ends all the same.
    AppTestEnv::set("HOME", env.dir.filePath(QStringLiteral("other-home")));
    const Outcome none = run({QStringLiteral("-o=document")}, false);
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.errors.contains(ReadStringData(0, 9066 + 49))) << none.errors.toStdString();
}

TEST_F(Program, APhotoScanLeavesItsPageInTheTemporaryFolderAndNothingElse)
{
    QDir().mkpath(env.home + QStringLiteral("/Pictures"));   // the default save folder
    const Outcome r = run({QStringLiteral("-o=photo")});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QDir temporary(env.dir.filePath(QStringLiteral("cache/Ostrel ZQ Pictavo2/tmp")));
    const QString page = QStringLiteral("IMG_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                         QStringLiteral("_0001.jpg");
    EXPECT_EQ(temporary.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{page})
        << r.errors.toStdString();
    EXPECT_GT(QFileInfo(temporary.filePath(page)).size(), 0);
    EXPECT_TRUE(lockEntries().isEmpty());
}

TEST_F(Program, ASecondProcessOfTheFamilyRespectsTheLocksOfTheFirst)
{
    // This process runs a document scan as a program of the family would.
    ostrel::platform::setBundleIdentifier(QStringLiteral("ostrelhq.zq.pictavo2"));
    const QString folder = env.settingsFolder();
    QDir().mkpath(folder);
    std::vector<ICMLOCK_CLASS*> held;
    for (const char* name : {"ostrelhq.lumidex.pictavo.mutexByCat1", "ostrelhq.lumidex.pictavo.mutexByCtrlID3303"}) {
        const QString n = QString::fromLatin1(name);
        ICMLOCK_CLASS* lock = nullptr;
        ASSERT_EQ(NEW_CMLOCK_CLASS(&lock, &folder, &n), 0u);
        ASSERT_EQ(lock->ComLock(100), 0u);
        held.push_back(lock);
    }
    const QString busy = ReadStringData(0, 9058 + 49);
    const Outcome photo = run({QStringLiteral("-o=photo")});
    EXPECT_EQ(photo.exitCode, 0);
    EXPECT_EQ(photo.errors.count(busy), 1) << photo.errors.toStdString();
    const Outcome document = run({QStringLiteral("-o=document")});
    EXPECT_EQ(document.exitCode, 0);
    EXPECT_FALSE(document.errors.contains(busy)) << document.errors.toStdString();
    // Nothing of this process's was broken or taken over.
    EXPECT_EQ(lockEntries().size(), 2);
    for (ICMLOCK_CLASS*& lock : held) {
        EXPECT_EQ(lock->ComUnLock(), 0u);
        DELETE_CMLOCK_CLASS(&lock);
    }
    EXPECT_TRUE(lockEntries().isEmpty());
}

TEST_F(Program, TheLaunchEventOfTheAgentStartsThePushScanOfItsDevice)
{
    Descriptor inner = Descriptor::list();
    for (const char* text : {"Ostrel ZQ Pictavo", "Network", "ZQ200 series"})
        inner.append(Descriptor::text(QString::fromLatin1(text)));
    inner.append(Descriptor::typed(fourCC("CAgt"), QByteArray(32, '\x05')));
    for (const char* text : {"OstrelWX_PushScan", "1.0.0", "Ostrel ZQ200 series 7A1B2C", "20260101120000"})
        inner.append(Descriptor::text(QString::fromLatin1(text)));
    Descriptor prdt = Descriptor::list();
    prdt.append(inner);
    AppTestEnv::set("OSTREL_STANDIN_SCENARIO", QStringLiteral(OSTREL_RUN_SCENARIO));
    const auto started = ostrel::events::launchApplication(QStringLiteral(OSTREL_APP_BUNDLE_DIR), prdt);
    ASSERT_EQ(started.status, ostrel::events::LaunchStatus::Started) << started.message.toStdString();
    // The program registers the event's device and ends when its function is done.
    ASSERT_TRUE(pumpUntil([&] { return ::kill(static_cast<pid_t>(started.pid), 0) != 0; }, 180000));
    EXPECT_TRUE(QFile::exists(env.settingsFolder() + QStringLiteral("/Ostrel ZQ200 series Network/UIDEV.DAT")));
    EXPECT_TRUE(lockEntries().isEmpty());
}
