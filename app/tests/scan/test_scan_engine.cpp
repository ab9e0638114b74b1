// The scan road against the real scan engine, device layer, save engine and settings controller
// with the stand-in scanner: page names and numbers, the checks before the scanner moves, a driver
// failure in the middle of a run, the first-page message, and a manual two-sided scan through the
// real progress and turn-over dialogs (answered by the test hook); then what follows the scan: a
// feeder run into one PDF, a PDF that cannot be written, and copy to an injected printer.
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "scan/ScanWindows.h"
#include "startup/CZQPV_AppDelegate.h"
#include "ui/preferences/CZQPV_DlgPreference.h"
#include "windowing/AppWindows.h"

#include "tests/support/EngineRoadFixture.h"
#include "tests/support/ModalClicker.h"
#include "tests/support/PrintFixtures.h"

#include <ostrel/imageio/source.h>
#include <ostrel/standin/virtualscanner.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace apptest;
namespace st = ostrel::standin;
namespace io = ostrel::imageio;

namespace {

constexpr int kId = AppInstance::Launch;

// The page count pdfinfo reads from a PDF: 0 for a file it cannot read, -1 without pdfinfo.
int pdfPages(const QString& pdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        return -1;
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    if (!info.waitForFinished(60000))
        return 0;
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n")).match(QString::fromUtf8(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace

TEST_F(EngineRoad, TheDateSettingChoosesTheNameOrTheSaveFoldersSubfolder)
{
    // Photo on the platen, one page; the date in the name.
    choose(3302, AppControl::DateFolder, CM_OFF);
    ASSERT_EQ(m_ScanModule.ScanProcess(nullptr, 3302, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    const QString stamped = QStringLiteral("IMG_") + today("yyyyMMdd");
    EXPECT_EQ(listed(), QStringList{page(stamped, 1, ".jpg")});
    EXPECT_TRUE(QFile::exists(page(stamped, 1, ".jpg")));
    EXPECT_TRUE(env.presenter->boxes.empty());
    m_ScanModule.ClearScanedImage();

    // A date folder: today's subfolder of the save folder is numbered with the temporary folder.
    choose(3302, AppControl::DateFolder, CM_ON);
    const QString dated = env.home + QStringLiteral("/Pictures/") + today("yyyy_MM_dd");
    QDir().mkpath(dated);
    QFile(dated + QStringLiteral("/IMG_0041.jpg")).open(QIODevice::WriteOnly);
    QFile(page(QStringLiteral("IMG"), 7, ".tif")).open(QIODevice::WriteOnly);
    ASSERT_EQ(m_ScanModule.ScanProcess(nullptr, 3302, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    EXPECT_EQ(listed(), QStringList{page(QStringLiteral("IMG"), 42, ".jpg")});
    EXPECT_EQ(markOf(listed().value(0)).page, 1);
}

TEST_F(EngineRoad, TheLastNumberStopsBeforeTheScannerMoves)
{
    choose(3302, AppControl::DateFolder, CM_ON);
    QFile(page(QStringLiteral("IMG"), 9999, ".jpg")).open(QIODevice::WriteOnly);
    EXPECT_EQ(m_ScanModule.ScanProcess(nullptr, 3302, kId), 2);
    EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{0x97302}));
    EXPECT_EQ(scans(), 0);
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(EngineRoad, ADriverFailureAfterTwoOfThreePagesKeepsTheTwo)
{
    st::Scenario sc = scanner->scenario();
    // The driver fails as it hands over the third page; pages 1 and 2 were saved by then (the
    // third may or may not be, by the engine's timing).
    sc.errorAfterPage = 3;
    sc.pageDelayMs = 300;
    sc.errorCode = -9923;
    scanner->setScenario(sc);
    choose(3303, 3572, CM_SCAN_TYPE_ADF_SIMPLEX);
    choose(3303, 3576, CM_FORMAT_TIFF);
    choose(3303, AppControl::DateFolder, CM_ON);
    EXPECT_EQ(m_ScanModule.ScanProcess(nullptr, 3303, kId), 2) << std::hex << m_ScanModule.GetScanModuleLastError();
    const QStringList pages = listed();
    ASSERT_GE(pages.size(), 2);
    for (int i = 0; i < int(pages.size()); ++i) {
        EXPECT_EQ(pages[i], page(QStringLiteral("IMG"), i + 1, ".tif"));
        EXPECT_EQ(markOf(pages[i]).page, i + 1);
    }
    // Every page file there is is listed, and the driver's own error was shown, once.
    EXPECT_EQ(QDir(temporary).entryList({QStringLiteral("IMG_*")}, QDir::Files).size(), pages.size());
    ASSERT_EQ(env.presenter->boxes.size(), 1u);
    EXPECT_EQ(m_ScanModule.pagesTaken(), int(pages.size()));
}

TEST_F(EngineRoad, TheAutoScanMessageComesBeforeTheFirstPage)
{
    ModalClicker hook;
    hook.click(AppDialog::AutoScanMessage, AppControl::OK);
    choose(3301, AppControl::DateFolder, CM_ON);
    EXPECT_EQ(m_ScanModule.ScanProcess(nullptr, 3301, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    EXPECT_TRUE(hook.idle());
    EXPECT_GE(listed().size(), 1);
    EXPECT_GE(scans(), 1);
}

TEST_F(EngineRoad, AManualTwoSidedScanInterleavesTheBacksInReverse)
{
    choose(3303, 3572, CM_SCAN_TYPE_ADF_MANUAL_DUPLEX);
    choose(3303, 3576, CM_FORMAT_TIFF);
    choose(3303, AppControl::DateFolder, CM_ON);
    ModalClicker hook;
    hook.on(AppDialog::TurnOverTopLong, [this](CZQPV_DlgMain& dlg) {
        scanner->setDocumentsInFeeder(3);   // the user turns the stack and loads it again
        ModalClicker::clickControl(dlg, AppControl::OK);
    });
    ASSERT_EQ(m_ScanModule.ScanProcess(nullptr, 3303, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    EXPECT_TRUE(hook.idle());
    // Fronts are pages 1 to 3 of the first run, backs 4 to 6 of the second (4 the last sheet's).
    const QStringList pages = listed();
    QStringList expected;
    for (int n : {1, 6, 2, 5, 3, 4})
        expected << page(QStringLiteral("IMG"), n, ".tif");
    EXPECT_EQ(pages, expected);
    std::vector<int> marks;
    for (const QString& p : pages)
        marks.push_back(markOf(p).page);
    // The second run's marks count its own pages: its last page is the first sheet's back.
    EXPECT_EQ(marks, (std::vector<int>{1, 3, 2, 2, 3, 1}));
    m_ScanModule.ClearScanedImage();

    // Cancel in the turn-over dialog keeps the three fronts.
    scanner->setDocumentsInFeeder(3);
    hook.click(AppDialog::TurnOverTopLong, AppControl::Cancel);
    ASSERT_EQ(m_ScanModule.ScanProcess(nullptr, 3303, kId), 1);
    EXPECT_TRUE(hook.idle());
    EXPECT_EQ(listed().size(), 3);
}

TEST_F(EngineRoad, BothMainWindowIdsOpenTheSameModelessWindow)
{
    for (int function : {3300, 8112}) {
        SCOPED_TRACE(function);
        for (QWidget* w : ApplicationWindows())
            w->close();
        pump(20);
        EXPECT_EQ(m_ScanModule.ExecFunction(nullptr, function, kId), 1);
        CZQPV_DlgMain* window = ModalClicker::findWindow(CM_FUNCTION_MAIN);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->WindowTitle(), 9153);
        EXPECT_EQ(window->windowTitle(), ReadStringData(kId, 9153));
        EXPECT_FALSE(window->isModal());
    }
    // The preferences opened from the main window: the main window waits, disabled, until the
    // preferences window has ended.
    CZQPV_DlgMain* main = ModalClicker::findWindow(CM_FUNCTION_MAIN);
    ASSERT_NE(main, nullptr);
    const auto states = [main] {
        std::vector<bool> enabled;
        for (QWidget* control : main->contentView()->findChildren<QWidget*>())
            enabled.push_back(control->isEnabled());
        return enabled;
    };
    const std::vector<bool> before = states();
    EXPECT_EQ(m_ScanModule.ExecFunction(main, 3632, kId), 3);
    ASSERT_EQ(CZQPV_DlgPreference::OpenWindows().size(), 1u);
    CZQPV_DlgPreference* preferences = CZQPV_DlgPreference::OpenWindows().front();
    EXPECT_TRUE(preferences->isVisible());
    EXPECT_NE(states(), before);
    EXPECT_TRUE(preferences->Exit(1));
    pump(20);
    EXPECT_TRUE(CZQPV_DlgPreference::OpenWindows().empty());
    EXPECT_EQ(states(), before);
}

TEST_F(EngineRoad, CancelInTheProgressDialogKeepsTheSavedPagesAndShowsNothing)
{
    st::Scenario sc = scanner->scenario();
    sc.sheetsInFeeder = 5;
    sc.pageDelayMs = 250;   // seconds between pages: the cancel comes long before the last
    scanner->setScenario(sc);
    scanner->setDocumentsInFeeder(5);
    choose(3303, 3572, CM_SCAN_TYPE_ADF_SIMPLEX);
    choose(3303, 3576, CM_FORMAT_TIFF);
    choose(3303, AppControl::DateFolder, CM_ON);
    // Cancel once the first page is saved.
    bool clicked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CZQPV_DlgMain* dlg = ModalClicker::findWindow(AppDialog::Progress);
        if (!clicked && dlg && !QDir(temporary).entryList({QStringLiteral("IMG_*.tif")}, QDir::Files).isEmpty()) {
            clicked = true;
            ModalClicker::clickControl(*dlg, AppControl::ScanCancel);
        }
    });
    poll.start();
    m_ScanModule.ScanProcess(nullptr, 3303, kId);
    poll.stop();
    EXPECT_TRUE(clicked);
    const QStringList pages = listed();
    ASSERT_GE(pages.size(), 1);
    EXPECT_LT(pages.size(), 5);
    for (int i = 0; i < int(pages.size()); ++i)
        EXPECT_EQ(markOf(pages[i]).page, i + 1);
    EXPECT_EQ(QDir(temporary).entryList({QStringLiteral("IMG_*")}, QDir::Files).size(), pages.size());
    EXPECT_TRUE(env.presenter->boxes.empty())
        << std::hex << m_ScanModule.GetScanModuleLastError() << " "
        << (env.presenter->boxes.empty() ? std::string() : env.presenter->boxes[0].text.toStdString());
}

// One PDF for all pages from the feeder: the panel between pages answered "Finish" ends the run,
// and the three pages become one three-page PDF named after the first, their TIFF pages gone only
// once it is written. With no window open, the application then quits.
TEST_F(EngineRoad, AFeederRunIntoOnePdfMakesOneFileOfEveryPage)
{
    choose(3303, 3572, CM_SCAN_TYPE_ADF_SIMPLEX);
    choose(3303, 3576, CM_FORMAT_PDF_MULTI);
    choose(3303, AppControl::DateFolder, CM_OFF);
    for (QWidget* w : ApplicationWindows())
        w->close();
    pump(20);
    ModalClicker hook;
    hook.click(AppDialog::ScanFinish, AppControl::Cancel);   // "Finish"
    const QString pictures = env.home + QStringLiteral("/Pictures");
    const int before = quits;
    ASSERT_EQ(m_ScanModule.ExecFunction(nullptr, 3303, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    EXPECT_TRUE(hook.idle());
    const QString pdf = pictures + QStringLiteral("/IMG_") + today("yyyyMMdd") + QStringLiteral("_0001.pdf");
    ASSERT_EQ(QDir(pictures).entryList(QDir::Files), QStringList{QFileInfo(pdf).fileName()})
        << QDir(pictures).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_TRUE(QDir(temporary).entryList({QStringLiteral("*.tif"), QStringLiteral("*.pdf")}, QDir::Files).isEmpty())
        << QDir(temporary).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_TRUE(env.presenter->boxes.empty());
    if (const int pages = pdfPages(pdf); pages >= 0)
        EXPECT_EQ(pages, 3);
    EXPECT_TRUE(pumpUntil([&] { return quits > before; }));
}

// Copy prints its scans on the one printer, one page per scan, and removes them; a printer that
// cannot take the job keeps the scans and the next target gets them.
TEST_F(EngineRoad, CopyPrintsEachScanOnAPageOrKeepsThemWhenThePrinterFails)
{
    auto printers = std::make_shared<PdfPrintingSystem>();
    setPrintingSystem(printers);
    const std::shared_ptr<void> restore(nullptr, [](void*) { setPrintingSystem(nullptr); });
    printers->output = env.dir.filePath(QStringLiteral("printed.pdf"));
    choose(3304, 3572, CM_SCAN_TYPE_ADF_SIMPLEX);   // three sheets from the feeder
    ASSERT_EQ(m_ScanModule.ExecFunction(nullptr, 3304, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    ASSERT_TRUE(QFileInfo::exists(printers->output));
    if (const int pages = pdfPages(printers->output); pages >= 0)
        EXPECT_EQ(pages, 3);   // one page per scan
    EXPECT_TRUE(QDir(temporary).entryList(QDir::Files).isEmpty()) << QDir(temporary).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_TRUE(env.desktop->revealed.empty());

    printers->output = env.dir.filePath(QStringLiteral("missing/printed.pdf"));   // the job fails
    scanner->setDocumentsInFeeder(3);
    env.presenter->boxes.clear();
    ASSERT_EQ(m_ScanModule.ExecFunction(nullptr, 3304, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    EXPECT_FALSE(QFileInfo::exists(printers->output));
    // The failure is said once, before the folder is shown.
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::PrintFailed});
    ASSERT_EQ(env.desktop->revealed.size(), 1u);
    for (const QString& kept : env.desktop->revealed[0])
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    EXPECT_EQ(env.desktop->revealed[0].size(), 3);
}

// The pages of one PDF go only once it is written: a save folder that became a file between the
// page loop and the conversion shows its code once, launches nothing and keeps every page.
TEST_F(EngineRoad, APdfThatCannotBeWrittenKeepsItsPages)
{
    choose(3303, 3572, CM_SCAN_TYPE_ADF_SIMPLEX);
    choose(3303, 3576, CM_FORMAT_PDF_MULTI);
    choose(3303, AppControl::DateFolder, CM_OFF);
    const QString pictures = env.home + QStringLiteral("/Pictures");
    ModalClicker hook;
    hook.on(AppDialog::ScanFinish, [&](CZQPV_DlgMain& dlg) {
        QDir(pictures).removeRecursively();
        QFile(pictures).open(QIODevice::WriteOnly);
        ModalClicker::clickControl(dlg, AppControl::Cancel);   // "Finish"
    });
    m_ScanModule.ExecFunction(nullptr, 3303, kId);
    EXPECT_TRUE(hook.idle());
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::CopyFailed});   // ENOTDIR: "any other"
    EXPECT_EQ(QDir(temporary).entryList({QStringLiteral("*.tif")}, QDir::Files).size(), 3)
        << QDir(temporary).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(pictures).isFile());
    EXPECT_TRUE(env.desktop->revealed.empty() && env.desktop->launches.empty() && env.desktop->opened.empty());
}

// Without a display nobody can answer: the message before an automatic scan lets it go on, a
// turn-over dialog cancels (the fronts are kept) and the panel between pages finishes (the pages
// so far are saved), each saying which answer it took; nothing waits.
TEST_F(EngineRoad, WithoutADisplayTheDialogsThatAskTakeTheirAnswersAndSaySo)
{
    env.presenter->display = false;
    WaitingWindowGuard guard({{AppDialog::AutoScanMessage, AppControl::OK},
                              {AppDialog::TurnOverTopLong, AppControl::Cancel},
                              {AppDialog::TurnOverTopShort, AppControl::Cancel},
                              {AppDialog::TurnOverLeftLong, AppControl::Cancel},
                              {AppDialog::TurnOverLeftShort, AppControl::Cancel},
                              {AppDialog::ScanFinish, AppControl::Cancel}});

    choose(3301, AppControl::DateFolder, CM_ON);
    EXPECT_EQ(m_ScanModule.ScanProcess(nullptr, 3301, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    EXPECT_GE(listed().size(), 1);
    EXPECT_GE(scans(), 1);
    m_ScanModule.ClearScanedImage();

    choose(3303, 3572, CM_SCAN_TYPE_ADF_MANUAL_DUPLEX);
    choose(3303, 3576, CM_FORMAT_TIFF);
    scanner->setDocumentsInFeeder(3);
    EXPECT_EQ(m_ScanModule.ScanProcess(nullptr, 3303, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    EXPECT_EQ(listed().size(), 3);   // the fronts
    m_ScanModule.ClearScanedImage();

    choose(3303, 3572, CM_SCAN_TYPE_ADF_SIMPLEX);
    choose(3303, 3576, CM_FORMAT_PDF_MULTI);
    choose(3303, AppControl::DateFolder, CM_OFF);
    for (QWidget* w : ApplicationWindows())
        w->close();
    pump(20);
    scanner->setDocumentsInFeeder(3);
    ASSERT_EQ(m_ScanModule.ExecFunction(nullptr, 3303, kId), 1) << std::hex << m_ScanModule.GetScanModuleLastError();
    const QString pictures = env.home + QStringLiteral("/Pictures");
    const QStringList saved = QDir(pictures).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(saved.size(), 1) << QDir(pictures).entryList(QDir::Files).join(' ').toStdString();
    if (const int pages = pdfPages(pictures + QLatin1Char('/') + saved[0]); pages >= 0) {
        EXPECT_EQ(pages, 3);
    }

    const std::vector<QString> answers = env.presenter->aloneAnswers();
    EXPECT_EQ(answers, (std::vector<QString>{QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("Finish")}));
    EXPECT_EQ(guard.rescued(), 0);
    EXPECT_TRUE(env.presenter->boxes.empty());
}
