// The program itself, run as a process: its message box without a display, a whole start on the
// stand-in scanner and the files its functions save, the locks between two processes, and a start
// by the launch event.
#include "AppTestEnv.h"

#include "control/Strings.h"

#include <Brask/CMLock.h>
#include <ostrel/events/launch.h>
#include <ostrel/platform/identity.h>

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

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
        e.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));   // recognition on one thread: the suite runs at -j
        if (withScanner)
            e.insert(QStringLiteral("OSTREL_STANDIN_SCENARIO"), QStringLiteral(OSTREL_RUN_SCENARIO));
        // The desktop the program hands its files to: no session bus, and xdg-open and xdg-email
        // that only write down what they were asked, so a test never opens a real window.
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + env.dir.filePath(QStringLiteral("no-session-bus")));
        e.insert(QStringLiteral("PATH"), desktopDouble() + QLatin1Char(':') + e.value(QStringLiteral("PATH")));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(OSTREL_APP_PROGRAM), options);
        EXPECT_TRUE(p.waitForFinished(180000));
        Outcome r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.errors = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // A folder of stand-in desktop commands that append their arguments to desktop.log.
    QString desktopDouble()
    {
        const QString bin = env.dir.filePath(QStringLiteral("desktop-bin"));
        QDir().mkpath(bin);
        for (const char* name : {"xdg-open", "xdg-email"}) {
            QFile script(bin + QLatin1Char('/') + QLatin1String(name));
            if (script.exists())
                continue;
            EXPECT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QByteArray("#!/bin/sh\necho \"") + name + "$(printf ' %s' \"$@\")\" >> '" +
                         desktopLog().toUtf8() + "'\n");
            script.close();
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        }
        return bin;
    }
    QString desktopLog() const { return env.dir.filePath(QStringLiteral("desktop.log")); }
    QStringList desktopCalls() const
    {
        QFile log(desktopLog());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    EXPECT_TRUE(r.errors.contains(QStringLiteral("Code: 11,202,15"))) << r.errors.toStdString();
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
    AppTestEnv::set("XDG_CONFIG_HOME", env.dir.filePath(QStringLiteral("other-home/.config")));
    const Outcome none = run({QStringLiteral("-o=document")}, false);
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.errors.contains(ReadStringData(0, 9066 + 49))) << none.errors.toStdString();
}

// A photo scan saves a JPEG with its Exif block in the pictures folder, numbered on from the last
// run, opens the folder on the desktop, and leaves no page, lock or engine folder behind.
TEST_F(Program, APhotoScanIsSavedInThePicturesFolderAndShownThere)
{
    const QString pictures = env.home + QStringLiteral("/Pictures");   // the default save folder
    QDir().mkpath(pictures);
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QDir temporary(env.dir.filePath(QStringLiteral("cache/Ostrel ZQ Pictavo2/tmp")));
    for (int run = 1; run <= 2; ++run) {
        const Outcome r = this->run({QStringLiteral("-o=photo")});
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const QString saved =
            pictures + QStringLiteral("/IMG_%1_%2.jpg").arg(date).arg(run, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFileInfo(saved).size() > 0) << QDir(pictures).entryList().join(' ').toStdString() << "\n"
                                                 << r.errors.toStdString();
        EXPECT_TRUE(temporary.entryList(QDir::Files | QDir::Hidden).isEmpty())
            << temporary.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
        EXPECT_TRUE(lockEntries().isEmpty());
        // Without a file manager on the bus the folder is opened by the desktop's opener.
        EXPECT_EQ(desktopCalls().size(), run) << desktopCalls().join('\n').toStdString();
        if (!desktopCalls().isEmpty())
            EXPECT_TRUE(desktopCalls().last().startsWith(QStringLiteral("xdg-open file://") + pictures))
                << desktopCalls().last().toStdString();
    }
    // No working folder of the engine is left anywhere in the test's folders.
    QDirIterator working(env.dir.path(), {QStringLiteral("ZQ_PICTAVO*")}, QDir::Dirs | QDir::Hidden,
                         QDirIterator::Subdirectories);
    EXPECT_FALSE(working.hasNext()) << working.next().toStdString();

    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed: the Exif block was not validated";
    QProcess exif;
    exif.start(QStringLiteral("exiftool"), {QStringLiteral("-validate"), QStringLiteral("-warning"),
                                            QStringLiteral("-a"), QStringLiteral("-s3"), QStringLiteral("-Make"),
                                            pictures + QStringLiteral("/IMG_%1_0001.jpg").arg(date)});
    ASSERT_TRUE(exif.waitForFinished(60000));
    const QString out = QString::fromUtf8(exif.readAllStandardOutput());
    EXPECT_EQ(exif.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("OK\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Ostrel"))) << out.toStdString();
}

// A document scan is saved as one PDF per page (the document function's own format) in the
// pictures folder, and the PDF is well formed. A fresh home has no pictures folder yet: the one the
// desktop names (here a localised one) is made, and nothing goes to a Mac's ~/Library.
TEST_F(Program, ADocumentScanIsSavedAsAWellFormedPdfInThePicturesFolder)
{
    const QString pictures = env.home + QStringLiteral("/Bilder");
    ASSERT_TRUE(env.writeText(env.dir.filePath(QStringLiteral("config/user-dirs.dirs")),
                              "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
    const Outcome r = run({QStringLiteral("-o=document")});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QString saved = pictures + QStringLiteral("/IMG_%1_0001.pdf").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    ASSERT_TRUE(QFileInfo(saved).size() > 0) << QDir(pictures).entryList().join(' ').toStdString() << "\n"
                                             << r.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(env.home + QStringLiteral("/Library")));
    EXPECT_FALSE(QFileInfo::exists(env.home + QStringLiteral("/Pictures")));
    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
        GTEST_SKIP() << "qpdf is not installed: the PDF was not checked";
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}

// The own text recognition writes the text of the scan beside its first saved page.
TEST_F(Program, ARecognitionScanWritesTheTextOfThePageBesideIt)
{
    const QString pictures = env.home + QStringLiteral("/Pictures");
    QDir().mkpath(pictures);
    const Outcome r = run({QStringLiteral("-o=ocr")});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QStringList texts = QDir(pictures).entryList({QStringLiteral("*.txt")}, QDir::Files);
    ASSERT_EQ(texts.size(), 1) << QDir(pictures).entryList().join(' ').toStdString() << "\n" << r.errors.toStdString();
    QFile text(pictures + QLatin1Char('/') + texts[0]);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString words = QString::fromUtf8(text.readAll());
    EXPECT_TRUE(words.contains(QStringLiteral("quick"), Qt::CaseInsensitive)) << words.toStdString();
    // The text is named after the first page, which stays beside it.
    const QString first = QFileInfo(texts[0]).completeBaseName();
    const QStringList named = QDir(pictures).entryList({first + QStringLiteral(".*")}, QDir::Files);
    EXPECT_EQ(named.size(), 2) << QDir(pictures).entryList().join(' ').toStdString();
}

// All pages into one PDF from the launch options: one PDF named after the first page, no page left.
TEST_F(Program, AMultiPagePdfFromTheLaunchOptionsIsOneFileNamedAfterTheFirstPage)
{
    const QString pictures = env.home + QStringLiteral("/Pictures");
    QDir().mkpath(pictures);
    const Outcome r = run({QStringLiteral("-o=document"), QStringLiteral("-x=mpdf")});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QString saved = pictures + QStringLiteral("/IMG_%1_0001.pdf").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files), QStringList{QFileInfo(saved).fileName()}) << r.errors.toStdString();
    const QDir temporary(env.dir.filePath(QStringLiteral("cache/Ostrel ZQ Pictavo2/tmp")));
    EXPECT_TRUE(temporary.entryList(QDir::Files | QDir::Hidden).isEmpty())
        << temporary.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "pdfinfo is not installed: the pages were not counted";
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {saved});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << out.toStdString();   // the platen's one page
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
