// The page loop over the scripted engine: the checks before a scan, the numbering, the first-page
// messages and the end of each run.
#include "afterscan/FileNaming.h"

#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScanRoadFixtures.h"

using namespace apptest;

namespace {

constexpr int kId = AppInstance::Launch;

using PageLoop = ScanRoad;

QString today(const char* format)
{
    return QDate::currentDate().toString(QLatin1String(format));
}

}  // namespace

TEST_F(PageLoop, TheDateGoesIntoTheNameOrIntoTheSaveFoldersNumbering)
{
    // Date in the name: the save folder itself is numbered.
    FakeSettings::current().values[UIID::DateFolderMode] = CM_OFF;
    touch(QDir(save).filePath(QStringLiteral("IMG_") + today("yyyyMMdd") + QStringLiteral("_0004.jpg")));
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 1);
    const QString stamped = QStringLiteral("IMG_") + today("yyyyMMdd");
    EXPECT_EQ(engine->outputs, QStringList{QDir(temporary).filePath(stamped)});
    EXPECT_EQ(listed(), QStringList{page(5, ".jpg", stamped)});
    EXPECT_EQ(module.GetFilePrefix(), QStringLiteral("IMG"));

    // A date folder: the numbers of today's folder of the save folder count, the name has no date.
    FakeSettings::current().values[UIID::DateFolderMode] = CM_ON;
    touch(QDir(save).filePath(today("yyyy_MM_dd") + QStringLiteral("/IMG_0041.jpg")));
    touch(page(7, ".tif"));
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 1);
    EXPECT_EQ(engine->outputs.last(), QDir(temporary).filePath(QStringLiteral("IMG")));
    EXPECT_EQ(engine->indexes.back(), 42u);
    EXPECT_EQ(listed(), QStringList{page(42)});
}

TEST_F(PageLoop, ChecksBeforeTheScanStopWithTheirCode)
{
    // A folder of 1000 characters and a prefix of 11: with the 13 of a page name exactly 1024.
    settings->prefix = QStringLiteral("ABCDEFGHIJK");
    QString folder1024 = env.dir.filePath(QStringLiteral("deep"));
    while (folder1024.size() < 1000)
        folder1024 += QLatin1Char('/') + QString(std::min<qsizetype>(200, 1000 - folder1024.size() - 1), QLatin1Char('d'));
    ASSERT_EQ(folder1024.size(), 1000);
    ASSERT_TRUE(QDir().mkpath(folder1024));
    const QString folder1025 = folder1024.left(folder1024.size() - 1) + QStringLiteral("ee");
    ASSERT_TRUE(QDir().mkpath(folder1025));
    const ReadOnlyFolder readOnly(env.dir.filePath(QStringLiteral("readonly")));

    const struct {
        const char* name;
        QString folder;
        uint32_t code;
    } cases[] = {{"1024 characters pass", folder1024, 0},
                 {"1025 characters", folder1025, 0x97903},
                 {"no folder", env.dir.filePath(QStringLiteral("missing")), 0x97202},
                 {"read-only", readOnly.path(), 0x9F403}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.code == 0x9F403 && !readOnly.made()) {
            std::fprintf(stderr, "skipped: no read-only folder can be made here\n");
            continue;
        }
        env.presenter->boxes.clear();
        engine->starts = 0;
        FakeSettings::current().strings[UIID::SaveFolder] = c.folder;
        module.setPagesTaken(0);
        EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), c.code == 0 ? 1 : 2);
        EXPECT_EQ(engine->starts, c.code == 0 ? 1 : 0);
        EXPECT_EQ(env.presenter->codes(), c.code == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.code});
        EXPECT_EQ(module.GetScanModuleLastError(), c.code);
    }
    // A failure before any page closes an application without windows.
    EXPECT_GE(quits, 2);
}

// The desktop's folders may not exist yet in a fresh home: the folder a key names is made, in the
// desktop's own (localised) pictures folder; a folder the user chose is never made.
TEST_F(PageLoop, TheFolderOfAFolderKeyIsMadeAndAChosenFolderThatIsGoneStops)
{
    QDir().mkpath(env.dir.filePath(QStringLiteral("config")));
    QFile dirs(env.dir.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    dirs.close();
    const struct {
        const char* key;
        QString folder;
    } cases[] = {{"@Picture", env.home + QStringLiteral("/Bilder")},
                 {"@TDWFolder", env.home + QStringLiteral("/Bilder/Tidewell Box")},
                 {"@Document", env.home + QStringLiteral("/Documents")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        engine->starts = 0;
        FakeSettings::current().strings[UIID::SaveFolder] = QLatin1String(c.key);
        EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 1);
        EXPECT_EQ(engine->starts, 1);
        EXPECT_TRUE(QFileInfo(c.folder).isDir());
        EXPECT_TRUE(env.presenter->codes().empty());
    }
    const QString gone = env.dir.filePath(QStringLiteral("chosen-and-gone"));
    engine->starts = 0;
    FakeSettings::current().strings[UIID::SaveFolder] = gone;
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 2);
    EXPECT_EQ(engine->starts, 0);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::SaveFolderMissing});
    EXPECT_FALSE(QFileInfo::exists(gone));
}

TEST_F(PageLoop, TheLastNumberStopsEveryFunctionButAStitchPiece)
{
    touch(page(9999));
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 2);
    EXPECT_EQ(engine->starts, 0);
    EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{0x97302}));
    EXPECT_EQ(module.ScanProcess(nullptr, 8111, kId), 1);
    EXPECT_EQ(engine->indexes, (std::vector<uint32_t>{10000}));
}

TEST_F(PageLoop, LittleFreeSpaceAsksAndAnswerTwoStopsSilently)
{
    std::vector<double> asked;
    module.setDiskSpaceCheck([&](const QString& path, double mib) {
        EXPECT_EQ(path, temporary);
        asked.push_back(mib);
        return 2000 >= mib;   // 2000 MiB free
    });
    settings->large = CM_ON;
    env.presenter->answer = 2;
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 1);
    EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{0x9E901}));
    EXPECT_EQ(engine->starts, 0);
    EXPECT_EQ(module.GetScanModuleLastError(), 0u);
    EXPECT_EQ(engine->terminates, 1);   // the engine run is closed all the same
    // Any other answer scans anyway; without large-size scanning 1024 MiB are enough.
    env.presenter->answer = 1;
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 1);
    EXPECT_EQ(engine->starts, 1);
    settings->large = CM_OFF;
    env.presenter->boxes.clear();
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 1);
    EXPECT_TRUE(env.presenter->boxes.empty());
    EXPECT_EQ(asked, (std::vector<double>{4096, 4096, 1024}));
}

TEST_F(PageLoop, AMultiPagePdfRunIsOnePageAndThePartlyWrittenFileAfterItGoes)
{
    engine->runs = {{3, CM_FORMAT_PDF_MULTI, 0, true}};
    EXPECT_EQ(module.ScanProcess(nullptr, 3338, kId), 1);
    EXPECT_EQ(listed(), QStringList{page(1, ".pdf")});
    EXPECT_TRUE(QFile::exists(page(1, ".pdf")));
    EXPECT_FALSE(QFile::exists(page(2, ".pdf")));
    EXPECT_EQ(module.pagesTaken(), 1);
}

TEST_F(PageLoop, TheFirstPageMessagesAppearOnceAndTheNoScanButtonScansNothing)
{
    FakeSettings& f = FakeSettings::current();
    f.values[UIID::AutoScanMessage] = CM_AUTO_MESSAGE_ON;
    settings->scanType = CM_SCAN_TYPE_AUTO;
    settings->modes = {-1, 0};   // two pages
    EXPECT_EQ(module.ScanProcess(nullptr, 3301, kId), 1);
    EXPECT_EQ(windows->dialogIDs(true), (std::vector<int>{8117, 8114, 8114}));
    EXPECT_EQ(windows->dialogs[0].showMode, 1);
    EXPECT_EQ(listed(), (QStringList{page(1), page(2)}));

    // Panel buttons of a PDF key: the seven- or five-button information, when the device has them.
    settings->scanType = CM_SCAN_TYPE_DOCUMENT;
    f.values[UIID::ButtonInformation] = CM_BUTTON_INFO_ON;
    const struct {
        uint16_t type;
        int buttons;
        std::vector<int> dialogs;
        int starts;
    } cases[] = {{3320, 7, {8118, 8114}, 1}, {3319, 5, {8119, 8114}, 1}, {3321, 4, {8114}, 1},
                 {3334, 7, {8118}, 0}, {3316, 7, {8114}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        windows->dialogs.clear();
        engine->starts = 0;
        settings->buttonType = c.type;
        f.values[UIID::ScannerButtons] = c.buttons;
        module.ScanProcess(nullptr, 3308, kId);
        EXPECT_EQ(windows->dialogIDs(true), c.dialogs);
        EXPECT_EQ(engine->starts, c.starts);
    }
    // The button that starts no scan ends quietly.
    EXPECT_EQ(module.GetScanModuleLastError(), 0u);
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(PageLoop, ARunWithNumber148KeepsItsPagesAndAsksForTheNext)
{
    engine->runs = {{2, CM_FORMAT_JPEG, 0xB9400}, {1}};
    settings->modes = {-1, 0};
    module.setPagesTaken(1);
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 1);
    EXPECT_EQ(listed(), (QStringList{page(1), page(2), page(3)}));
    EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{0xB9400}));
    EXPECT_EQ(settings->situations.size(), 2u);
}

TEST_F(PageLoop, AnEngineFailureKeepsTheWholePagesOfTheRunAndStops)
{
    // Two of three pages saved when the save engine failed: both are kept, nothing is asked.
    engine->runs = {{2, CM_FORMAT_TIFF, 0xAE900, false, 3}};
    settings->modes = {-1};
    EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 2);
    EXPECT_EQ(listed(), (QStringList{page(1, ".tif"), page(2, ".tif")}));
    EXPECT_TRUE(QFile::exists(page(1, ".tif")));
    EXPECT_TRUE(settings->situations.empty());
    EXPECT_EQ(env.presenter->codes(), (std::vector<uint32_t>{0xAE900}));
    EXPECT_EQ(quits, 0);   // pages were taken: the application stays
}

TEST_F(PageLoop, ARunWithoutPagesRecordsItsStatusByte)
{
    const struct {
        uint32_t engineCode;
        uint32_t recorded;   // 10 and 11 show nothing, 12 and 13 the driver's error (none here)
    } cases[] = {{0xB0A00, 0x90A00}, {0xB0B00, 0x90B00}, {0xB0C00, 0x90A01}, {0xB0D00, 0x90B01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engineCode);
        env.presenter->boxes.clear();
        engine->runs = {{0, CM_FORMAT_JPEG, c.engineCode}};
        EXPECT_EQ(module.ScanProcess(nullptr, 3303, kId), 2);
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_TRUE(env.presenter->boxes.empty());
        EXPECT_EQ(module.GetScanModuleLastError(), c.recorded);
    }
}
