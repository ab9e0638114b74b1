// The after-scan targets: folders and the file manager, applications and their command lines,
// the photo application's hand-over, mail, the printer, the own text recognition, the order of
// the candidates, and moving and copying saved files.
#include "afterscan/AfterScanLaunch.h"
#include "afterscan/FileTransfer.h"
#include "afterscan/ProgressJob.h"
#include "base/AppCodes.h"
#include "base/TemporaryFolder.h"
#include "bindings/CInterface.h"
#include "desktop/ApplicationCommand.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/PrintFixtures.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>

using namespace apptest;

namespace {

constexpr int kId = AppInstance::Launch;

// Makes the parent folders, replaces any earlier content and returns the path, so that a call can
// be used in place of the path it creates.
QString writeFile(const QString& path, const QByteArray& data = QByteArrayLiteral("page"))
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A bundle folder whose program is a script that writes its arguments, one a line, to `record`.
QString writeRecordingBundle(const QString& bundle, const QString& record)
{
    // The script writes to a .part file and renames it at the end. A test that waits for the
    // record to appear thus finds it complete. Quoting "$@" keeps an argument with spaces on one
    // line. The arg() call fills every %1 and leaves %s alone, since that isn't a numbered marker.
    const QString program = bundle + QStringLiteral("/Contents/MacOS/Recorder");
    writeFile(program, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\n"
                                      "mv '%1.part' '%1'\n")
                           .arg(record)
                           .toUtf8());
    // Without the execute permission the desktop could not start the script.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The plist ties the bundle to its program: CFBundleExecutable names the file to look for in
    // Contents/MacOS.
    EXPECT_TRUE(ostrel::platform::writePlistFile(bundle + QStringLiteral("/Contents/Info.plist"),
                                                 QVariantMap{{QStringLiteral("CFBundleExecutable"), QStringLiteral("Recorder")}}));
    return bundle;
}

// The file manager's D-Bus interface on a private bus: it records the items it is asked to show.
class FileManagerDouble final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Runs on the thread the object was moved to. Any call other than ShowItems is declined with
    // false, so Qt answers it with an error as if nobody handled it.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
            message.member() != QLatin1String("ShowItems"))
            return false;
        {
            // The test reads the list from its own thread. The inner block frees the lock before
            // the reply goes out, since the caller may go on as soon as it has the reply.
            std::lock_guard<std::mutex> lock(mutex);
            shown.push_back(message.arguments().value(0).toStringList());
        }
        // A caller that waits for an answer would be held until its timeout without this empty
        // reply.
        connection.send(message.createReply());
        return true;
    }
    std::mutex mutex;
    std::vector<QStringList> shown;
};

// The real desktop with documents and folders recorded instead of handed to xdg-open.
class RecordingOpenDesktop final : public XdgDesktopServices {
public:
    bool openURL(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    // Lets a test play a session without a display, whatever the machine it runs on has.
    bool canShowWindows() const override { return display; }
    std::vector<QUrl> opened;
    bool display = true;
};

// Drives the launch code with settings, desktop and message boxes replaced by recorders. The scan
// list belongs to the global module, and the dialog runner and the printing system are global as
// well, so all of them are reset around each test.
class AfterScanLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        settings = &FakeSettings::install();
        m_ScanModule.ClearScanedImage();
    }
    void TearDown() override
    {
        m_ScanModule.ClearScanedImage();
        // The runners capture local variables of their test and must be gone before those are.
        setProgressDialogRunner(nullptr);
        setPrintingSystem(nullptr);
        unbindAll();
    }
    // Scanned pages in a folder of their own.
    QStringList scan(const QStringList& names)
    {
        // Writes each page with the content "page" and lists them in the given order. They lie in
        // the scans folder, so a copy in a target folder can be told from its original.
        std::vector<ImageObject> images;
        QStringList paths;
        for (const QString& name : names) {
            paths << writeFile(env.dir.filePath(QStringLiteral("scans/") + name));
            images.push_back(ImageObject{paths.back(), ImageInfo{}});
        }
        m_ScanModule.SetScanedImage(images);
        return paths;
    }
    // Where the photo application is looked up below the test's root. As long as no bundle is
    // written here, "@NewApp" counts as not installed.
    QString photoApplication() const
    {
        return env.root + QStringLiteral("/Applications/Ostrel Utilities/Fernhollow/Fernhollow.app");
    }
    QStringList listed() const
    {
        QStringList paths;
        if (auto* images = m_ScanModule.GetScanedImage())
            for (const ImageObject& image : *images)
                paths << image.path;
        return paths;
    }

    AppTestEnv env;
    FakeSettings* settings = nullptr;
};

}  // namespace

TEST_F(AfterScanLaunch, ACopyIntoAFolderTakesTheNextFreeNameAndIsRevealed)
{
    const QString folder = env.dir.filePath(QStringLiteral("target"));
    // With scan.jpg and scan(0).jpg taken, the copy becomes scan(1).jpg. Different contents in the
    // two old files would show if one of them were replaced.
    writeFile(folder + QStringLiteral("/scan.jpg"), "old");
    writeFile(folder + QStringLiteral("/scan(0).jpg"), "older");
    const QStringList pages = scan({QStringLiteral("scan.jpg")});

    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, folder));
    const QString copy = folder + QStringLiteral("/scan(1).jpg");
    EXPECT_EQ(readFile(copy), QByteArray("page"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/scan.jpg")), QByteArray("old"));
    // The list now names the copy, so whatever runs next works with the file in the target folder.
    EXPECT_EQ(listed(), QStringList{copy});
    ASSERT_EQ(env.desktop->revealed.size(), 1u);
    EXPECT_EQ(env.desktop->revealed[0], QStringList{copy});
    EXPECT_TRUE(QFileInfo::exists(pages[0]));   // a copy: the scan stays
}

TEST_F(AfterScanLaunch, AFailedCopyKeepsTheEntryAndTheNextCandidateIsTried)
{
    const QString folder = env.dir.filePath(QStringLiteral("target"));
    QDir().mkpath(folder);
    const QStringList pages = scan({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    // The page stays listed but its file is gone, so the copy of b.jpg fails after that of a.jpg
    // has succeeded.
    QFile::remove(pages[1]);   // its copy fails

    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, folder));
    // The entry of a finished copy changes at once and the failed one keeps its old path, so a
    // later target still gets both.
    EXPECT_EQ(listed(), (QStringList{folder + QStringLiteral("/a.jpg"), pages[1]}));

    // Through the candidate list the file manager takes them at last.
    settings->strings[0x6030001] = folder;
    // One candidate, given as the id of a string that holds the folder's path; the 1 after the
    // list is the number of candidates.
    UTLP_SaveParam save{80, 0, {0x6030001}, 1, 0};
    // Forgets what the direct call above revealed, so that the count below covers the candidate
    // list alone.
    env.desktop->revealed.clear();
    EXPECT_TRUE(m_ScanModule.LaunchTargets(nullptr, kId, save));
    EXPECT_EQ(env.desktop->revealed.size(), 2u);   // the folder's own reveal, then the file manager's
    EXPECT_TRUE(env.presenter->codes().empty());
}

TEST_F(AfterScanLaunch, UnknownWordsRelativePathsAndAnEmptyListAnswerAsTheirRulesSay)
{
    scan({QStringLiteral("a.jpg")});
    // These two words start nothing and still answer true as long as a page is listed, which ends
    // a candidate list without an error.
    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@SugerSync")));
    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@None")));
    // A relative path is refused and not looked up from the current folder; an empty target is
    // refused too.
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("bin/viewer")));
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QString()));
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@DropBox")));   // no such folder
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@NewApp")));    // not installed
    EXPECT_TRUE(env.desktop->revealed.empty());
    EXPECT_TRUE(env.desktop->launches.empty());
    EXPECT_TRUE(env.desktop->opened.empty());

    // The empty list is judged before the word: "@SugerSync", which answered true above, is now
    // false.
    m_ScanModule.ClearScanedImage();
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@Filer")));
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@SugerSync")));
    EXPECT_TRUE(env.desktop->revealed.empty());
}

TEST_F(AfterScanLaunch, ThePhotoApplicationGetsTheOneOptionTextAndAFileListOfCrLfLines)
{
    const QString record = env.dir.filePath(QStringLiteral("argv.txt"));
    writeRecordingBundle(photoApplication(), record);
    const QStringList pages = scan({QStringLiteral("a.jpg"), QStringLiteral("b c.jpg")});
    // A view in the settings takes the place of the one that belongs to the target; the next test
    // shows the views used without it.
    settings->strings[UIID::PhotoAppView] = QStringLiteral("PV_Scan");
    // Lets the fake desktop really start the program, as this test wants the arguments the way a
    // process receives them.
    env.desktop->startProcesses = true;

    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@NewApp")));
    // The script runs in a process of its own, so the test keeps events going until the record
    // exists.
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(record); }));
    const QString list = SystemTemporaryFolder() + QStringLiteral("/FileList.txt");
    // The record has one line, which proves that both options travel as a single argument with the
    // quotation marks inside it.
    EXPECT_EQ(QString::fromUtf8(readFile(record)), QStringLiteral("-f=\"PV_Scan\" -d=\"%1\"\n").arg(list));
    // Every path is followed by CR and LF, the last one too, and the space in "b c.jpg" stands as
    // it is.
    EXPECT_EQ(readFile(list), (pages[0] + QStringLiteral("\r\n") + pages[1] + QStringLiteral("\r\n")).toUtf8());
    // The list lives in the user's own folder.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(list).path()).constData(), &st), 0);
    // Only the owner may enter or list the folder, so other users cannot read which files were
    // scanned.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AfterScanLaunch, TheViewFollowsTheTargetAndAFailedStartAnswersFalse)
{
    writeRecordingBundle(photoApplication(), env.dir.filePath(QStringLiteral("unused")));
    scan({QStringLiteral("a.jpg")});
    const QString list = env.dir.filePath(QStringLiteral("given/list.txt"));
    // The parent folder has to exist before the link can be placed there.
    QDir().mkpath(QFileInfo(list).path());
    settings->strings[UIID::FileListPath] = list;
    // A link at the -y path is replaced, never written through.
    const QString elsewhere = writeFile(env.dir.filePath(QStringLiteral("elsewhere.txt")), "keep");
    ASSERT_TRUE(QFile::link(elsewhere, list));

    // Without a view in the settings, "@NewApp" opens the folder view and "@NewAppOCR" the
    // recognition view. The list path comes from the FileListPath setting here and not from the
    // temporary folder.
    const struct {
        const char* target;
        const char* view;
    } cases[] = {{"@NewApp", "PV_FolderView"}, {"@NewAppOCR", "PV_OCR"}};
    for (const auto& c : cases) {
        // Cleared in each round, so that entry 0 is the launch of the current target.
        env.desktop->launches.clear();
        EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QString::fromLatin1(c.target))) << c.target;
        ASSERT_EQ(env.desktop->launches.size(), 1u) << c.target;
        EXPECT_EQ(env.desktop->launches[0].application, photoApplication());
        // The images reach this application through the file list alone; passing them as documents
        // too would hand them over twice.
        EXPECT_TRUE(env.desktop->launches[0].documents.isEmpty());
        EXPECT_EQ(env.desktop->launches[0].options,
                  QStringList{QStringLiteral("-f=\"%1\" -d=\"%2\"").arg(QLatin1String(c.view), list)});
    }
    // The list must now be a file of its own, and the file the link pointed to must still hold its
    // old text.
    EXPECT_FALSE(QFileInfo(list).isSymLink());
    EXPECT_EQ(readFile(elsewhere), QByteArray("keep"));

    // From here on the fake desktop refuses to start anything, and that refusal has to come back
    // as the answer.
    env.desktop->launchStarts = false;
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@NewApp")));
}

TEST_F(AfterScanLaunch, ApplicationsAndDefaultsGetTheImagesInOneRequest)
{
    const QStringList pages = scan({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    const QString viewer = writeFile(env.dir.filePath(QStringLiteral("bin/viewer")), "#!/bin/sh\n");
    // The path has to be an executable file to be launched as an application.
    QFile::setPermissions(viewer, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, viewer));
    ASSERT_EQ(env.desktop->launches.size(), 1u);
    // Both images go into one launch, in list order, so the viewer is started once for the whole
    // scan.
    EXPECT_EQ(env.desktop->launches[0].documents, pages);
    EXPECT_TRUE(env.desktop->launches[0].options.isEmpty());
    env.desktop->launchStarts = false;
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, viewer));
    // A program that doesn't exist gives 0, the failure answer of ExecuteApp.
    EXPECT_EQ(CInterface::ExecuteApp(env.dir.filePath(QStringLiteral("bin/none")), {}, m_ScanModule.GetScanedImage(), 1, kId), 0);

    // The default viewer gets each image as a separate file URL, unlike the application above,
    // which receives plain paths.
    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@Viewer")));
    EXPECT_EQ(env.desktop->opened, (std::vector<QUrl>{QUrl::fromLocalFile(pages[0]), QUrl::fromLocalFile(pages[1])}));
}

TEST_F(AfterScanLaunch, TheOutsideApplicationsAndTheCloudFolderAreFoundWhereTheyLive)
{
    const QStringList pages = scan({QStringLiteral("a.jpg")});
    // The outside OCR application and the note application by their bundle names on the desktop
    // or in the system's applications folder; the cloud folder in the home folder.
    const QString ocr = writeFile(env.dir.filePath(QStringLiteral("data/applications/ocr.desktop")),
                                  "[Desktop Entry]\nType=Application\nName=OCR\nExec=ocr %F\n");
    // The desktop finds this one by its bundle name and answers with a .desktop file, while the
    // note application below is found as a folder under Applications.
    env.desktop->installed[QString::fromUtf8("読取革命Lite.app")] = DesktopApplication{QStringLiteral("OCR"), ocr, {}};
    const QString notes = writeRecordingBundle(env.root + QStringLiteral("/Applications/Evernote.app"), env.dir.filePath(QStringLiteral("r")));
    const QString cloud = env.home + QStringLiteral("/DropBox");
    QDir().mkpath(cloud);

    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@OCR")));
    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@Evernote")));
    ASSERT_EQ(env.desktop->launches.size(), 2u);
    // What is launched is the path of the .desktop file, not the bundle name that was searched
    // for.
    EXPECT_EQ(env.desktop->launches[0].application, ocr);
    EXPECT_EQ(env.desktop->launches[1].application, notes);
    EXPECT_EQ(env.desktop->launches[1].documents, pages);

    // This target copies like any folder and replaces the list entry, so it comes last: the
    // launches above are compared with the original pages.
    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@DropBox")));
    EXPECT_EQ(listed(), QStringList{cloud + QStringLiteral("/a.jpg")});
    EXPECT_EQ(env.desktop->revealed, std::vector<QStringList>{{cloud + QStringLiteral("/a.jpg")}});
}

TEST_F(AfterScanLaunch, MailNeedsAHandlerAndAttachesEveryImage)
{
    const QStringList pages = scan({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    // Without a program for mailto links the target fails, shows its code and composes no mail.
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@Mailer")));
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::NoMailHandler});
    EXPECT_TRUE(env.desktop->mails.empty());

    env.desktop->defaults[QStringLiteral("x-scheme-handler/mailto")] =
        DesktopApplication{QStringLiteral("Mail"), env.dir.filePath(QStringLiteral("mail.desktop")), {}};
    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@Mailer")));
    // One mail carries both images, in list order.
    EXPECT_EQ(env.desktop->mails, std::vector<QStringList>{pages});
}

TEST_F(AfterScanLaunch, PrintedScansAreRemovedAndScansAFailingPrinterGotAreKept)
{
    // The test keeps its own share of the object, so it can change the output path and the printer
    // names after the system has been installed.
    auto printers = std::make_shared<PdfPrintingSystem>();
    printers->output = env.dir.filePath(QStringLiteral("missing/out.pdf"));   // the job fails
    setPrintingSystem(printers);
    settings->setDevice(QStringLiteral("Ostrel ZQ100 series"));
    settings->values[UIID::PrintOption] = CM_SCALE_100;
    settings->values[UIID::PrintScale] = 100;
    QStringList pages;
    std::vector<ImageObject> images;
    for (const char* name : {"one.png", "two.png"}) {
        // Real images this time, 40 by 30 pixels, because printing has to decode them; the text
        // files that scan() writes would not do.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::gray);
        pages << env.dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(image.save(pages.back(), "PNG"));
        images.push_back(ImageObject{pages.back(), ImageInfo{}});
    }
    m_ScanModule.SetScanedImage(images);

    // A failure is said with its code (once), and the scans stay for the next target.
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@Printer")));
    EXPECT_TRUE(QFileInfo::exists(pages[0]) && QFileInfo::exists(pages[1]));
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::PrintFailed});
    // Without a printer no job is begun (Qt's painter would complain of a printer it cannot open).
    printers->names.clear();
    env.presenter->boxes.clear();
    // A message handler is a plain function and can capture nothing, so the warnings are collected
    // in a static list that is emptied first.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        warnings << m;
    });
    EXPECT_FALSE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@Printer")));
    // The former handler goes back right after the call, before the checks, so that later messages
    // are reported as usual.
    qInstallMessageHandler(before);
    // This is a different code from that of a failed job: the missing printer is noticed before
    // any painting begins, as the absence of QPainter warnings confirms.
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::NoPrinter});
    EXPECT_TRUE(warnings.filter(QStringLiteral("QPainter")).isEmpty()) << warnings.join(' ').toStdString();
    // Brings the printer back and empties the boxes, so that the last check covers the successful
    // print alone.
    printers->names = QStringList{QStringLiteral("Test Printer")};
    env.presenter->boxes.clear();

    printers->output = env.dir.filePath(QStringLiteral("out.pdf"));
    // Now the output folder exists and the job succeeds; the scans are removed once they are on
    // paper.
    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@Printer")));
    EXPECT_TRUE(QFileInfo::exists(printers->output));
    EXPECT_FALSE(QFileInfo::exists(pages[0]) || QFileInfo::exists(pages[1]));
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(AfterScanLaunch, TheOwnRecognitionRunsJob8127AndOpensItsTextOrShowsItsCode)
{
    const QStringList pages = scan({QStringLiteral("page.tif")});
    std::vector<ProgressJob> jobs;
    // The first run ends with this failure code; the test sets 0, success, before the second.
    uint32_t answer = 0x9CA04;
    // Copies the job before changing it, then renames the output as a worker does when the wanted
    // name is taken. The launch has to open the name it finds in the job afterwards and not the
    // one it proposed.
    setProgressDialogRunner([&](QWidget*, ProgressJob& job) {
        jobs.push_back(job);
        job.argument.front().path.replace(QStringLiteral(".txt"), QStringLiteral("(0).txt"));
        return answer;
    });
    // The answer is true even for a failed recognition: its code has been shown, and the target
    // counts as dealt with.
    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@PVOCR")));
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{0x9CA04});
    EXPECT_TRUE(env.desktop->opened.empty());

    answer = 0;
    EXPECT_TRUE(CInterface::LaunchApplication(nullptr, kId, QStringLiteral("@PVOCR")));
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].scanID, AppJob::RecognizeText);
    EXPECT_EQ(jobs[1].ctrlID, AppDialog::Progress);
    EXPECT_EQ(jobs[1].titleID, AppString::Name);
    ASSERT_EQ(jobs[1].argument.size(), 1u);
    // The proposed name is that of the scan with its extension replaced, in the same folder:
    // page.tif gives page.txt.
    EXPECT_EQ(jobs[1].argument[0].path, env.dir.filePath(QStringLiteral("scans/page.txt")));
    EXPECT_EQ(jobs[1].argument[0].info.orientation, CM_ROTATION_NONE);
    // The text that is opened is page(0).txt, the name the runner wrote back into the job.
    EXPECT_EQ(env.desktop->opened, std::vector<QUrl>{QUrl::fromLocalFile(env.dir.filePath(QStringLiteral("scans/page(0).txt")))});
}

TEST_F(AfterScanLaunch, WithoutADialogTheJobsWorkerRunsOnTheCallersThread)
{
    const std::vector<ImageObject> outputs{ImageObject{env.dir.filePath(QStringLiteral("a.txt")), {}},
                                           ImageObject{env.dir.filePath(QStringLiteral("b.txt")), {}}};
    for (const int scanID : {AppJob::RecognizeText, AppJob::ConvertFormats}) {
        // Each round has to begin without a page, because the round before has left its outputs in
        // the list.
        m_ScanModule.ClearScanedImage();
        ProgressJob job;
        job.rbnid = kId;
        job.scanID = scanID;
        job.argument = outputs;
        EXPECT_EQ(RunProgressDialog(nullptr, job), 1u) << scanID;   // no page: the list becomes the outputs
        EXPECT_EQ(listed(), (QStringList{outputs[0].path, outputs[1].path})) << scanID;
    }
    ProgressJob other;
    // A job number without a worker runs nothing and answers 0.
    other.scanID = 3302;
    EXPECT_EQ(RunProgressDialog(nullptr, other), 0u);
}

TEST_F(AfterScanLaunch, EveryCandidateFailingShows0x98200)
{
    // Nothing to hand over: every candidate, the file manager too, answers false.
    settings->strings[0x6030001] = QStringLiteral("relative/app");
    settings->strings[0x6030002] = QStringLiteral("@NewApp");
    // Two candidates, a relative path and an application that is not installed. No page is listed,
    // so the file manager tried at the end fails as well.
    UTLP_SaveParam save{80, 0, {0x6030001, 0x6030002}, 2, 0};
    EXPECT_FALSE(m_ScanModule.LaunchTargets(nullptr, kId, save));
    // The candidates fail without a message of their own, and a single code is shown once all have
    // been tried.
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::NoTargetStarted});

    // The first that takes the images ends the list.
    scan({QStringLiteral("a.jpg")});
    settings->strings[0x6030003] = QStringLiteral("@Viewer");
    // The first candidate still fails, the second takes the image. An empty reveal list then
    // proves that the file manager was not tried any more.
    save = UTLP_SaveParam{80, 0, {0x6030001, 0x6030003}, 2, 0};
    EXPECT_TRUE(m_ScanModule.LaunchTargets(nullptr, kId, save));
    EXPECT_EQ(env.desktop->opened.size(), 1u);
    EXPECT_TRUE(env.desktop->revealed.empty());
}

TEST_F(AfterScanLaunch, TheNewestRecentQNRTFileOfTheUsersOwnIsFound)
{
    const QString folder = SystemTemporaryFolder();
    // Builds the time stamp the file names carry. A negative number gives a time in the future:
    // stamp(-5) lies five seconds ahead.
    const auto stamp = [](int secondsAgo) {
        return QDateTime::currentDateTime().addSecs(-secondsAgo).toString(QStringLiteral("yyyyMMddHHmmss"));
    };
    // With no such file at all the result is a null string.
    EXPECT_TRUE(CInterface::GetQNRTPlistFilePath().isNull());
    // Each of these files fails in one way: the first is older than the expected one, QNRX is
    // another prefix, the next is a folder, and the last is a link with another extension. The
    // last three carry newer stamps than the right file, so picking by time alone would go wrong.
    // The expected name in lower case shows that the prefix is matched without regard to case.
    writeFile(folder + QStringLiteral("/QNRT_%1.plist").arg(stamp(60)));
    const QString recent = writeFile(folder + QStringLiteral("/qnrt_%1.plist").arg(stamp(2)));
    writeFile(folder + QStringLiteral("/QNRX_%1.plist").arg(stamp(0)));
    QDir().mkpath(folder + QStringLiteral("/QNRT_%1.plist").arg(stamp(0)));
    QFile::link(recent, folder + QStringLiteral("/QNRT_%1.link").arg(stamp(-5)));
    EXPECT_EQ(CInterface::GetQNRTPlistFilePath(), recent);
}

// Runs a private D-Bus daemon, so the test neither needs nor disturbs the user's session. First no
// service is on the bus and the folder must be opened; then FileManagerDouble takes the well-known
// name and must be asked instead.
TEST(DesktopReveal, TheFileManagerIsAskedOverTheBusElseTheFolderIsOpened)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QTemporaryDir dir;
    // A bus of the test's own, its socket in the test's folder.
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    // The socket lies in the test's folder, and the policy lets anyone take any name and send to
    // it, which the file manager double needs.
    writeFile(config, QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                     "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                          .arg(dir.path())
                          .toUtf8());
    QProcess bus;
    // In the foreground the daemon stays a child that QProcess can end, and it prints its address
    // as the first line of standard output.
    bus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(60000));
    ASSERT_TRUE(pumpUntil([&] { return bus.canReadLine() || bus.waitForReadyRead(100); }, 60000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    // Puts the old address back, or removes the variable if there was none, in a destructor,
    // because a failed ASSERT leaves the test early.
    struct AddressBack {
        QByteArray value;
        bool set;
        ~AddressBack() { set ? qputenv("DBUS_SESSION_BUS_ADDRESS", value) : qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    } addressBack{oldAddress, hadAddress};
    // Has to be set before the first connection to the session bus is opened, both by revealFiles
    // and by the service below.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    const QStringList files{dir.filePath(QStringLiteral("a b.jpg")), dir.filePath(QStringLiteral("c.jpg"))};
    RecordingOpenDesktop desktop;
    // Nobody on the bus shows files: the folder of the first is opened.
    EXPECT_TRUE(desktop.revealFiles(files));
    // Only the folder is opened, so this way the files themselves are not selected.
    EXPECT_EQ(desktop.opened, std::vector<QUrl>{QUrl::fromLocalFile(dir.path())});

    FileManagerDouble fileManager;
    QThread serviceThread;
    // The service answers on its own thread, so it can do so while the test's thread is still
    // inside revealFiles.
    fileManager.moveToThread(&serviceThread);
    serviceThread.start();
    // However the test ends, the service goes before the object it serves.
    struct ServiceEnd {
        // Declared after the object and its thread, so it is destroyed before both. It cuts the
        // connection first, then ends the thread and waits, since a QThread must not be destroyed
        // while it runs.
        QThread& thread;
        ~ServiceEnd()
        {
            QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
            thread.quit();
            thread.wait();
        }
    } serviceEnd{serviceThread};
    {
        QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
        ASSERT_TRUE(service.isConnected());
        // The object is registered before the name is taken, so a caller that sees the name also
        // finds the object.
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        desktop.opened.clear();
        EXPECT_TRUE(desktop.revealFiles(files));
        EXPECT_TRUE(desktop.opened.empty());
        std::lock_guard<std::mutex> lock(fileManager.mutex);
        ASSERT_EQ(fileManager.shown.size(), 1u);
        // The files are passed as encoded URIs: the space in "a b.jpg" arrives as %20. The files
        // need not exist for this.
        EXPECT_EQ(fileManager.shown[0], (QStringList{QUrl::fromLocalFile(files[0]).toString(QUrl::FullyEncoded),
                                                     QUrl::fromLocalFile(files[1]).toString(QUrl::FullyEncoded)}));
        service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
}

// A run without a display (a script, a service) has nowhere to show the folder: it says where the
// files went instead of starting a file manager nobody sees.
TEST(DesktopReveal, WithoutADisplayTheFolderIsNamedOnStandardErrorAndNothingIsOpened)
{
    QTemporaryDir dir;
    RecordingOpenDesktop desktop;
    desktop.display = false;
    // Captures what is written to standard error; the text is fetched before the checks, so that
    // their own messages appear normally.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(desktop.revealFiles({dir.filePath(QStringLiteral("a.pdf"))}));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_EQ(said, "Saved in " + dir.path().toStdString() + "\n");
}

TEST(ApplicationCommand, ExecLinesSplitByTheEntryFormatsQuoting)
{
    // Traces of the harder cases: inside quotation marks a backslash gives the quote or dollar
    // sign itself, so the sh line yields echo "$1" as one argument. The \s becomes a space before
    // the splitting, so a\sb falls into two arguments while the quoted "c\sd" stays one. An open
    // quote or a blank line is no command and gives nullopt.
    const struct {
        const char* exec;
        std::optional<QStringList> args;
    } cases[] = {
        {"viewer %F", QStringList{"viewer", "%F"}},
        {"  \"/opt/My App/run\"  --open  %u ", QStringList{"/opt/My App/run", "--open", "%u"}},
        {R"(sh -c "echo \"\$1\"" x)", QStringList{"sh", "-c", "echo \"$1\"", "x"}},
        {R"(a\sb "c\sd")", QStringList{"a", "b", "c d"}},
        {"\"unbalanced", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitExecLine(QString::fromLatin1(c.exec)), c.args) << c.exec;
}

TEST(ApplicationCommand, DocumentsGoWhereTheFieldCodesSayAndOptionsAfterThem)
{
    QTemporaryDir dir;
    // Writes an entry that differs from the others in its Exec line alone and returns its path.
    // The entry has no Icon key.
    const auto entry = [&](const char* name, const char* exec) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeFile(path, QByteArray("[Desktop Entry]\nType=Application\nName=Viewer\nExec=") + exec + "\n");
        return path;
    };
    const QStringList docs{QStringLiteral("/s/a.jpg"), QStringLiteral("/s/b.jpg")};
    // One option text with a space and quotation marks in it; it has to arrive as one argument,
    // neither split nor unquoted.
    const QStringList opts{QStringLiteral("-x=\"1\" -y")};

    auto all = ApplicationCommands(entry("all.desktop", "viewer --files %F --name %c"), docs, opts);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].program, QStringLiteral("viewer"));
    // %F becomes one argument per document in its place, %c becomes the entry's Name, and the
    // options come last.
    EXPECT_EQ(all[0].arguments, (QStringList{"--files", "/s/a.jpg", "/s/b.jpg", "--name", "Viewer", "-x=\"1\" -y"}));

    auto one = ApplicationCommands(entry("one.desktop", "viewer %u %i"), docs, {});
    // %u takes a single document, so two documents make two commands, each with a file URL. %i
    // vanishes, since the entry names no icon.
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[1].arguments, QStringList{"file:///s/b.jpg"});

    auto none = ApplicationCommands(entry("none.desktop", "viewer --new"), docs, opts);
    ASSERT_EQ(none.size(), 1u);
    // An Exec line without a field code still gets the documents, appended before the options.
    EXPECT_EQ(none[0].arguments, (QStringList{"--new", "/s/a.jpg", "/s/b.jpg", "-x=\"1\" -y"}));
    auto bare = ApplicationCommands(entry("bare.desktop", "viewer %f"), {}, opts);
    ASSERT_EQ(bare.size(), 1u);
    // Without documents there is still one command; %f simply disappears.
    EXPECT_EQ(bare[0].arguments, opts);

    // A bundle folder by the program its Info.plist names; anything else is no application.
    const QString bundle = writeRecordingBundle(dir.filePath(QStringLiteral("Tool.app")), dir.filePath(QStringLiteral("r")));
    auto b = ApplicationCommands(bundle, docs, opts);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].program, bundle + QStringLiteral("/Contents/MacOS/Recorder"));
    EXPECT_EQ(b[0].arguments, docs + opts);
    // The recorder was never run, so this path doesn't exist. The two checks below add a relative
    // path and a folder without an Info.plist; each gives no command at all.
    EXPECT_TRUE(ApplicationCommands(dir.filePath(QStringLiteral("r")), docs, opts).empty());
    EXPECT_TRUE(ApplicationCommands(QStringLiteral("relative.desktop"), docs, opts).empty());
    EXPECT_TRUE(ApplicationCommands(dir.path(), docs, opts).empty());
}

TEST(FileTransfer, FailuresMapByErrnoAndNothingIsReplacedOrLeftHalfWritten)
{
    // Each failure has two codes, and in this table the one for a converted file is one higher
    // than the one for a direct move: a full disk or quota gives 0x9E700 or 0x9E701. An errno
    // without a pair of its own, such as EEXIST, gets the same pair as an I/O error.
    const struct {
        int error;
        StatusCode direct;
        StatusCode converted;
    } cases[] = {
        {0, 0, 0},
        {ENOSPC, 0x9E700, 0x9E701},
        {EDQUOT, 0x9E700, 0x9E701},
        {ENOENT, 0x97203, 0x97204},
        {EACCES, 0x9F404, 0x9F405},
        {EPERM, 0x9F404, 0x9F405},
        {EROFS, 0x9F404, 0x9F405},
        {EIO, 0x9CA03, 0x9CA04},
        {EEXIST, 0x9CA03, 0x9CA04},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransferFailureCode(c.error, TransferKind::Direct), c.direct) << c.error;
        EXPECT_EQ(TransferFailureCode(c.error, TransferKind::Converted), c.converted) << c.error;
    }

    QTemporaryDir dir;
    const QString a = writeFile(dir.filePath(QStringLiteral("a")), "new");
    const QString b = writeFile(dir.filePath(QStringLiteral("b")), "old");
    // Both calls refuse a taken name and leave both files alone; the steps below depend on the
    // source still being there.
    EXPECT_EQ(MoveSavedFile(a, b), EEXIST);
    EXPECT_EQ(CopySavedFile(a, b), EEXIST);
    EXPECT_EQ(readFile(b), QByteArray("old"));
    // A missing target folder is reported as ENOENT and isn't created; the source survives this
    // failure too.
    EXPECT_EQ(MoveOrCopySavedFile(a, dir.filePath(QStringLiteral("missing/c"))), ENOENT);
    EXPECT_EQ(MoveSavedFile(a, dir.filePath(QStringLiteral("c"))), 0);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("c"))), QByteArray("new"));
    // A link is not copied through.
    QFile::link(b, dir.filePath(QStringLiteral("link")));
    EXPECT_NE(CopySavedFile(dir.filePath(QStringLiteral("link")), dir.filePath(QStringLiteral("d"))), 0);
    // The refused copy must not leave an empty or partial target behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("d"))));
}
