// The program itself, run as a process: its message box without a display, a whole start on the
// stand-in scanner and the files its functions save, the locks between two processes, and a start
// by the launch event.
#include "base/Strings.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/PanelFixtures.h"

#include <Brask/CMLock.h>
#include <ostrel/events/launch.h>
#include <ostrel/platform/identity.h>

#include <QDirIterator>
#include <QImage>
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
        p.setProcessEnvironment(environment(withScanner));
        p.start(QStringLiteral(OSTREL_APP_PROGRAM), options);
        EXPECT_TRUE(p.waitForFinished(180000));
        Outcome r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.errors = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QProcessEnvironment environment(bool withScanner = true)
    {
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
        return e;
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
    // the program ends all the same, with the status of a failure.
    AppTestEnv::set("HOME", env.dir.filePath(QStringLiteral("other-home")));
    AppTestEnv::set("XDG_CONFIG_HOME", env.dir.filePath(QStringLiteral("other-home/.config")));
    const Outcome none = run({QStringLiteral("-o=document")}, false);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.errors.contains(ReadStringData(0, 9066 + 49))) << none.errors.toStdString();
}

// The status tells a script whether the start did its work: a save folder the user chose (kept from
// an earlier -p) that is gone stops the scan with 0x97202 and status 1; a -p that names no folder is
// not kept, so it changes nothing.
TEST_F(Program, AFailedStartEndsWithStatusOneAndASuccessfulOneWithZero)
{
    const QString chosen = env.dir.filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    const Outcome saved = run({QStringLiteral("-o=photo"), QStringLiteral("-p=") + chosen});
    EXPECT_EQ(saved.exitCode, 0) << saved.errors.toStdString();
    EXPECT_EQ(QDir(chosen).entryList(QDir::Files).size(), 1) << saved.errors.toStdString();

    QDir(chosen).removeRecursively();
    const Outcome gone = run({QStringLiteral("-o=photo"), QStringLiteral("-p=/no/such/folder")});
    EXPECT_EQ(gone.exitCode, 1) << gone.errors.toStdString();
    EXPECT_TRUE(gone.errors.contains(QStringLiteral("(code 0x97202)"))) << gone.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_FALSE(QFileInfo::exists(env.home + QStringLiteral("/Pictures")));
    EXPECT_TRUE(lockEntries().isEmpty());
}

// Without a display the windows that ask answer by themselves and say so, and every run ends: the
// PDF function's "Scan another page?" finishes with the page saved, the automatic scan's message
// lets it go on, and the stitch window, which only a user can work, is refused (status 1).
TEST_F(Program, WithoutADisplayEveryRunEndsByItselfAndSaysWhatItAnswered)
{
    const QString pictures = env.home + QStringLiteral("/Pictures");
    const Outcome pdf = run({QStringLiteral("-o=pdf")});
    EXPECT_EQ(pdf.exitCode, 0) << pdf.errors.toStdString();
    EXPECT_TRUE(pdf.errors.contains(QStringLiteral("Scan another page?\n(nobody can answer: answered \"Finish\")")))
        << pdf.errors.toStdString();
    EXPECT_EQ(QDir(pictures).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 1)
        << QDir(pictures).entryList().join(' ').toStdString();

    const Outcome automatic = run({QStringLiteral("-o=auto")});
    EXPECT_EQ(automatic.exitCode, 0) << automatic.errors.toStdString();
    EXPECT_TRUE(automatic.errors.contains(QStringLiteral("(nobody can answer: answered \"OK\")")))
        << automatic.errors.toStdString();
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 2) << QDir(pictures).entryList().join(' ').toStdString();

    const Outcome stitch = run({QStringLiteral("-o=stitch")});
    EXPECT_EQ(stitch.exitCode, 1) << stitch.errors.toStdString();
    EXPECT_TRUE(stitch.errors.contains(QStringLiteral("(code 0xFCA24)"))) << stitch.errors.toStdString();
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(lockEntries().isEmpty());
}

// A photo scan saves a JPEG with its Exif block in the pictures folder, numbered on from the last
// run, names the folder (there is no display to show it on), and leaves no page, lock or engine
// folder behind.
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
        // Without a display nothing could show the folder: its path is said instead, and no
        // opener of the desktop is started.
        EXPECT_TRUE(desktopCalls().isEmpty()) << desktopCalls().join('\n').toStdString();
        EXPECT_TRUE(r.errors.contains(QStringLiteral("Saved in ") + pictures + QLatin1Char('\n')))
            << r.errors.toStdString();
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
    // Neither function runs: both end with the status of a failure, with or without the message.
    const Outcome photo = run({QStringLiteral("-o=photo")});
    EXPECT_EQ(photo.exitCode, 1);
    EXPECT_EQ(photo.errors.count(busy), 1) << photo.errors.toStdString();
    const Outcome document = run({QStringLiteral("-o=document")});
    EXPECT_EQ(document.exitCode, 1);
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

namespace {

// The settings a user leaves behind: the document function scans the feeder.
void saveFeederAsTheDocumentSource()
{
    ASSERT_TRUE(paneltest::startRealModel(AppInstance::Launch, QStringLiteral("Ostrel ZQ100 series")));
    m_UIControll.SetValue(AppInstance::Launch, UIID::Function, CM_FUNCTION_DOCUMENT);
    ASSERT_TRUE(m_UIControll.SetUIAction(AppInstance::Launch, 0, 3572, CM_SCAN_TYPE_ADF_SIMPLEX));
    m_UIControll.Terminate(AppInstance::Launch);
    unbindAll();
}

// The settings a user leaves behind: the photo function shows the save dialog after its scan.
void savePhotoThroughTheSaveDialog()
{
    ASSERT_TRUE(paneltest::startRealModel(AppInstance::Launch, QStringLiteral("Ostrel ZQ100 series")));
    m_UIControll.SetValue(AppInstance::Launch, UIID::Function, CM_FUNCTION_PHOTO);
    ASSERT_TRUE(m_UIControll.SetUIAction(AppInstance::Launch, 0, 3609, CM_ON));
    m_UIControll.Terminate(AppInstance::Launch);
    unbindAll();
}

}  // namespace

// A start without the main window: once the save dialog is answered no window is open until the
// conversion's progress opens, and the function goes on all the same: the page is saved, the
// program ends by itself and leaves no lock.
TEST_F(Program, APhotoScanThroughTheSaveDialogIsSavedAndTheProgramEnds)
{
    savePhotoThroughTheSaveDialog();
    const QString pictures = env.home + QStringLiteral("/Pictures");
    QDir().mkpath(pictures);
    const Outcome r = run({QStringLiteral("-o=photo")});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QStringLiteral("(nobody can answer: answered \"OK\")"))) << r.errors.toStdString();
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 1) << QDir(pictures).entryList().join(' ').toStdString();
    EXPECT_TRUE(lockEntries().isEmpty()) << lockEntries().join(' ').toStdString();
}

// The end of a session ends the program as Quit does: SIGTERM in the middle of a feeder scan ends
// the scan as the user's Cancel does (the pages so far are saved), also in the middle of a long
// page (the scanner stops there), releases the locks and removes the engine's working folder, all
// within 10 s; SIGINT and SIGHUP end a program that only shows its main window. A scan that does
// not end (a scanner that never answers its open) is cut short within the bound, and leaves no
// lock either.
TEST_F(Program, AnEndingSignalEndsTheProgramAsQuitDoes)
{
    saveFeederAsTheDocumentSource();
    const QString pictures = env.home + QStringLiteral("/Pictures");
    const QDir temporary(env.dir.filePath(QStringLiteral("cache/Ostrel ZQ Pictavo2/tmp")));
    const auto workingFolderMade = [&] {
        return !temporary.entryList({QStringLiteral("ZQ_PICTAVO*")}, QDir::Dirs).isEmpty();
    };
    const auto functionLockHeld = [&](const char* function) {
        return [this, function] {
            return lockEntries().contains(QStringLiteral(".LOCK_ostrelhq.lumidex.pictavo.mutexByCtrlID") +
                                          QLatin1String(function));
        };
    };
    struct Case {
        const char* name;
        int signal;
        QString option;
        const char* scanner;           // the scanner's entry of the scenario file
        std::function<bool()> ready;   // the moment the signal comes
        int savedAtLeast;
        int savedAtMost;
        bool cutShort;
    };
    const char* const feeder = R"({"variant":"usb","name":"Ostrel ZQ100 series","sheetsInFeeder":5,"pageDelayMs":300})";
    const Case cases[] = {
        // The page files of a run lie in the temporary folder only for a moment before they are
        // converted, too short to wait for on a busy machine: the signal comes once the scan runs.
        {"SIGTERM in a scan", SIGTERM, QStringLiteral("-o=document"), feeder, workingFolderMade, 0, 4, false},
        // Each page takes some ten seconds, more than the bound.
        {"SIGTERM in a long page", SIGTERM, QStringLiteral("-o=photo"),
         R"({"variant":"usb","name":"Ostrel ZQ100 series","pageDelayMs":1500})", workingFolderMade, 0, 0, false},
        {"SIGTERM with a scanner that never answers", SIGTERM, QStringLiteral("-o=photo"),
         R"({"variant":"usb","name":"Ostrel ZQ100 series","openNoReply":true})", functionLockHeld("3302"), 0, 0, true},
        {"SIGINT with the main window", SIGINT, QStringLiteral("-o=mainoneclick"), feeder, functionLockHeld("3300"), 0,
         0, false},
        {"SIGHUP with the main window", SIGHUP, QStringLiteral("-o=mainoneclick"), feeder, functionLockHeld("3300"), 0,
         0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString scenario = env.dir.filePath(QStringLiteral("scenario.json"));
        ASSERT_TRUE(env.writeText(scenario, QByteArray("{\"scanners\":[") + c.scanner + "]}"));
        const qsizetype before = QDir(pictures).entryList(QDir::Files).size();
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.remove(QStringLiteral("OSTREL_MAIN_BUNDLE"));
        e.insert(QStringLiteral("OSTREL_STANDIN_SCENARIO"), scenario);
        e.insert(QStringLiteral("PATH"), desktopDouble() + QLatin1Char(':') + e.value(QStringLiteral("PATH")));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(OSTREL_APP_PROGRAM), {c.option});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(pumpUntil(c.ready)) << p.readAllStandardError().toStdString();
        QElapsedTimer ending;
        ending.start();
        ::kill(static_cast<pid_t>(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_LT(ending.elapsed(), 10000);
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << errors.toStdString();
        EXPECT_EQ(errors.contains(QStringLiteral("The application did not end in time and stops now.")), c.cutShort)
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("(signal %1)").arg(c.signal))) << errors.toStdString();
        EXPECT_TRUE(lockEntries().isEmpty()) << lockEntries().join(' ').toStdString();
        EXPECT_TRUE(temporary.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << temporary.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
        const qsizetype saved = QDir(pictures).entryList(QDir::Files).size() - before;
        EXPECT_GE(saved, c.savedAtLeast) << errors.toStdString();
        EXPECT_LE(saved, c.savedAtMost) << errors.toStdString();
    }
}

// A second start while the program runs hands its start to the running program, which takes it
// as a reopen (a start of its reopen instance, here refused quietly: the main window is open
// already), and ends with status 0; neither says anything of an exception.
TEST_F(Program, ASecondStartIsHandedToTheRunningProgram)
{
    QProcess first;
    first.setProcessEnvironment(environment());
    first.start(QStringLiteral(OSTREL_APP_PROGRAM), {QStringLiteral("-o=mainoneclick")});
    ASSERT_TRUE(first.waitForStarted(60000));
    const QString socket = env.dir.filePath(QStringLiteral("sockets/ostrelhq.zq.pictavo2.sock"));
    QString firstErrors;
    const auto firstSays = [&](const QString& text) {
        return pumpUntil([&] {
            first.waitForReadyRead(50);
            firstErrors += QString::fromUtf8(first.readAllStandardError());
            return firstErrors.contains(text) || first.state() == QProcess::NotRunning;
        }, 180000) && firstErrors.contains(text);
    };
    // Once its main window is open (it holds the main window's locks): a reopen that comes while
    // the launch start is still pending is ignored.
    ASSERT_TRUE(pumpUntil([&] {
        return (QFileInfo::exists(socket) && lockEntries().contains(QStringLiteral(".LOCK_ostrelhq.lumidex.pictavo.mutexByCat0"))) ||
               first.state() == QProcess::NotRunning;
    }, 180000));
    ASSERT_EQ(first.state(), QProcess::Running) << QString::fromUtf8(first.readAllStandardError()).toStdString();

    const Outcome second = run({QStringLiteral("-o=mainoneclick")});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(second.errors.contains(QStringLiteral("xception"))) << second.errors.toStdString();
    EXPECT_TRUE(firstSays(QStringLiteral("start of instance 654321"))) << firstErrors.toStdString();
    EXPECT_FALSE(firstErrors.contains(QStringLiteral("xception"))) << firstErrors.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // The reopen it refused is no failure of its own: ended as a session ends, it says 0.
    first.terminate();
    if (!first.waitForFinished(60000)) {
        first.kill();
        first.waitForFinished(60000);
    }
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

// The desktop entry and the icon are staged where the XDG desktop standards have them, and the
// entry starts the built program on the staged root.
TEST(DesktopEntry, IsStagedWithItsIconAndStartsTheBuiltProgram)
{
    const QString share = QStringLiteral(OSTREL_STAGED_ROOT "/usr/share");
    const QString entry = share + QStringLiteral("/applications/ostrelhq.zq.pictavo2.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.toStdString();
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
    std::map<QString, QString> keys;
    for (const QString& line : lines)
        if (const qsizetype eq = line.indexOf(QLatin1Char('=')); eq > 0)
            keys[line.left(eq)] = line.mid(eq + 1);
    EXPECT_EQ(keys["Type"], QStringLiteral("Application"));
    EXPECT_EQ(keys["Name"], QStringLiteral("ZQ Pictavo2"));   // the name its windows and menus show
    EXPECT_EQ(keys["Icon"], QStringLiteral("ostrelhq.zq.pictavo2"));
    const QStringList categories = keys["Categories"].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_TRUE(categories.contains(QStringLiteral("Graphics")) && categories.contains(QStringLiteral("Scanning")));

    // Exec: quoted arguments, as the desktop entry format reads them; the last one is the program.
    QStringList exec;
    const QString value = keys["Exec"];
    QString word;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            word += value[++i];
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (!word.isEmpty())
                exec << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        exec << word;
    ASSERT_GE(exec.size(), 2);
    EXPECT_EQ(QFileInfo(exec.last()).canonicalFilePath(), QFileInfo(QStringLiteral(OSTREL_APP_PROGRAM)).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(exec.last()).isExecutable());
    EXPECT_TRUE(exec.contains(QStringLiteral("OSTREL_ROOT=" OSTREL_STAGED_ROOT))) << value.toStdString();

    for (int size : {48, 256}) {
        const QImage icon(share + QStringLiteral("/icons/hicolor/%1x%1/apps/ostrelhq.zq.pictavo2.png").arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size));
    }
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("/icons/hicolor/scalable/apps/ostrelhq.zq.pictavo2.svg")));

    // The desktop's own checker, where it is installed.
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty())
        return;
    QProcess check;
    check.start(validate, {entry});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}
