// The after-scan format change through the real scan and save engines: the names of saving at
// once and of the PDF modes, direct moves, PDF jobs, the limits of the PDF settings, failures
// that keep the pages, and the properties of a TIFF page.
#include "afterscan/FileTransfer.h"
#include "afterscan/SaveDialogJob.h"
#include "base/AppCodes.h"
#include "base/TemporaryFolder.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestImages.h"

#include <QDate>

#include <algorithm>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <thread>
#include <sys/stat.h>

using namespace apptest;

namespace {

// The instance id that every call into the scan module gets in these tests.
constexpr int kId = AppInstance::Launch;
// An id, not a path: the SaveFolderStringID setting holds this number, and the string table maps
// the number to the folder. A test that wants another save folder therefore changes
// strings[kSaveFolderText] and leaves the setting alone.
constexpr uint32_t kSaveFolderText = 0x6020001;

// Counts the calls of countingStartXform. It is a global because the bound calls are plain
// functions that can carry no fixture pointer, so SetUp has to reset it for each test.
int g_jobsStarted = 0;
std::vector<std::pair<int16_t, int16_t>> g_pdfSettings;   // compression, searchable of each job
// When true, recordingSetXformInfo answers 0 without calling the engine. The job then fails before
// it starts, but its settings have already been recorded.
bool g_refuseJobs = false;

// Stands in the SCM_StartXformL slot and passes the call on to the real engine. A count of zero
// therefore proves that the pages were moved without any conversion.
uint8_t countingStartXform()
{
    ++g_jobsStarted;
    return SCM_StartXform();
}
// Records the settings before it looks at g_refuseJobs, so that a refused job leaves its entry as
// well. Otherwise the real engine gets the same structure unchanged.
uint8_t recordingSetXformInfo(const ISM_XFORM_INFO* info)
{
    g_pdfSettings.emplace_back(info->GetPDFCompression(), info->GetSearchablePDF());
    return g_refuseJobs ? 0 : SCM_SetXformInfo(info);
}

// The save settings the processing reads, and the scans it reports.
UTLP_SaveParam g_save{};
std::vector<UTLP_ScannedParam> g_scanned;
// The mode argument of each request for job settings, in call order. The save dialog test expects
// 0 as the last one.
std::vector<uint32_t> g_xformModes;
// Answers with the test's g_save. The size is checked first because the copy overwrites the whole
// structure, and with it the value the caller filled in.
uint8_t fakeGetSaveParam(UIControllerHandle, UTLP_SaveParam* save)
{
    EXPECT_EQ(save->size, 80u);
    *save = g_save;
    return 1;
}
// Copies the structure, so that a test can still read the report after the processing has
// returned.
uint8_t fakeSetScanningParam(UIControllerHandle, const UTLP_ScannedParam* scanned)
{
    g_scanned.push_back(*scanned);
    return 1;
}

// What the settings give every job besides its formats: no resizing, no corrections, default quality.
void plainJob(ISM_XFORM_INFO* info)
{
    info->SetResizeImage(CM_RESIZE_NONE);
    info->SetImageCompression(CM_JPEG_QUALITY_HIGH);
    info->SetAdjustSkew(CM_OFF);
    info->SetAdjustDocumentDirection(CM_OFF);
}

// An unreadable file gives an empty array, so a missing file fails the caller's comparison of
// contents and needs no check of its own.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Empty when the program is not installed; the callers then leave out the checks that need it and
// the rest of the test still runs.
QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Waits up to 300000 ms, which is five minutes, and returns what the program wrote to standard
// output. Messages on standard error are not part of the result.
QString toolOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(300000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Runs the application's global scan module against the real engine, with fakes for the settings
// and for the two UIController calls. Module, bindings and recorders outlive a test, so SetUp puts
// each into a known state and TearDown undoes the bindings.
class AfterScanConvert : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        settings = &FakeSettings::install();
        settings->strings[UIID::ResourcesFolder] = QStringLiteral(OSTREL_APP_BUNDLE_DIR "/Contents/Resources");
        saveFolder = env.dir.filePath(QStringLiteral("saved"));
        // The folder has to exist for the moves to succeed; the failure tests aim at a path below
        // it that nobody creates.
        QDir().mkpath(saveFolder);
        settings->values[UIID::SaveFolderStringID] = int32_t(kSaveFolderText);
        settings->strings[kSaveFolderText] = saveFolder;
        settings->values[UIID::DateFolderMode] = CM_OFF;   // the date goes into the name
        // Runs whenever the processing asks for job settings and reads output and compression at
        // that moment. A test can thus change either member after SetUp and the next job follows
        // it.
        settings->xform = [this](ISM_XFORM_INFO* info, uint32_t mode) {
            g_xformModes.push_back(mode);
            plainJob(info);
            info->SetXformType(CM_FORMAT_TIFF, output);
            info->SetPDFCompression(int16_t(compression));
            info->SetSearchablePDF(int16_t(CM_OFF));
        };
        g_jobsStarted = 0;
        g_pdfSettings.clear();
        g_refuseJobs = false;
        // The 80 is the size fakeGetSaveParam expects from the caller too. With saveMode 0 and no
        // candidates, the processing saves without a dialog and ends at the file manager.
        g_save = UTLP_SaveParam{80, 0, {}, 0, 0};
        g_scanned.clear();
        g_xformModes.clear();
        UIController_GetSaveParamL = fakeGetSaveParam;
        UIController_SetScanningParamL = fakeSetScanningParam;
        // Both wrappers are bound before LoadModule runs, and the job counts in the tests depend
        // on loading leaving them in place.
        SCM_StartXformL = countingStartXform;
        SCM_SetXformInfoL = recordingSetXformInfo;
        // The module is shared by all tests in the program, so pages listed by an earlier one
        // would otherwise still be there.
        module.ClearScanedImage();
        module.LoadModule();
        // Pages start in the application's temporary folder, apart from saveFolder, so every
        // successful save has to change the folder.
        pages = SystemTemporaryFolder();
    }
    void TearDown() override
    {
        module.ReleaseModule();
        module.ClearScanedImage();
        // A test's runner captures that test's local variables by reference, so it must not stay
        // installed once the test is over.
        setSaveDialogRunner(nullptr);
        // The save-job calls stay bound after a release.
        SCM_StartXformL = nullptr;
        SCM_SetXformInfoL = nullptr;
        unbindAll();
    }
    // Writes a TIFF whose pixels alternate between 255 and 0 like a chessboard. The defaults, 200
    // by 100 pixels at 100 dpi, make a page of 2 by 1 inches with 8 bits per pixel.
    QString page(const QString& name, uint32_t w = 200, uint32_t h = 100, uint32_t bits = 8, double dpi = 100)
    {
        return writeTiff(QDir(pages).filePath(name), w, h, bits, 1, dpi,
                         [](uint32_t x, uint32_t y, uint32_t) { return (x + y) % 2 ? 255u : 0u; });
    }
    // The content is plain text with the page's own name in it, not a JPEG image. That is enough
    // for a direct move, which doesn't decode the page, and it shows afterwards which page ended
    // up under which name.
    QString jpegPage(const QString& name)
    {
        QFile f(QDir(pages).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a page as the scan wrote it: " + name.toUtf8());
        return f.fileName();
    }
    // Replaces the module's list and gives all pages the same properties. With the default
    // ImageInfo they count as not yet read; a test that needs a certain size or rotation passes
    // its own.
    void list(const QStringList& paths, const ImageInfo& info = ImageInfo{})
    {
        std::vector<ImageObject> images;
        for (const QString& p : paths)
            images.push_back(ImageObject{p, info});
        module.SetScanedImage(images);
    }
    // Gives the paths in list order, and an empty list when the module has none to hand out.
    QStringList listed()
    {
        QStringList out;
        if (auto* images = module.GetScanedImage())
            for (const ImageObject& i : *images)
                out << i.path;
        return out;
    }
    static QStringList paths(const std::vector<ImageObject>& images)
    {
        QStringList out;
        for (const ImageObject& i : images)
            out << i.path;
        return out;
    }

    AppTestEnv env;
    FakeSettings* settings = nullptr;
    // The application's own: the launcher hands on its list.
    ScanModuleInterface& module = m_ScanModule;
    QString saveFolder;
    QString pages;
    // The settings callback hands these two to each job as its output format and its PDF
    // compression.
    uint32_t output = CM_FORMAT_PDF_PAGE;
    uint32_t compression = CM_PDF_STANDARD;
};

}  // namespace

TEST_F(AfterScanConvert, SavingAtOnceTakesTheNextNumbersOfThePrefixAndMovesThePages)
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString dated = saveFolder + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
    // The next number comes from the highest one already in the target folder, not from the page.
    // With IMG_0005 there, two pages become 0006 and 0007; with 0041 under today's prefix, the
    // page numbered 0001 becomes 0042. A name without a usable prefix, such as scan.jpg, falls
    // back to IMG_ and follows IMG_0003 as 0004. The rounds share one save folder, so files of
    // earlier rounds are still present.
    const struct {
        int32_t dateMode;
        QStringList pages;
        QString existing;   // already in the folder
        QStringList outputs;
    } cases[] = {
        {CM_ON, {"IMG_0001.jpg", "IMG_0002.jpg"}, dated + "/IMG_0005.jpg", {dated + "/IMG_0006.jpg", dated + "/IMG_0007.jpg"}},
        {CM_OFF, {"IMG_" + today + "_0001.jpg"}, saveFolder + "/IMG_" + today + "_0041.jpg",
         {saveFolder + "/IMG_" + today + "_0042.jpg"}},
        {CM_OFF, {"IMG_0001.jpg"}, {}, {saveFolder + "/IMG_0001.jpg"}},   // one "_" is not enough with the date
        {CM_OFF, {"scan.jpg"}, saveFolder + "/IMG_0003.jpg", {saveFolder + "/IMG_0004.jpg"}},
    };
    for (const auto& c : cases) {
        settings->values[UIID::DateFolderMode] = c.dateMode;
        // An empty file is enough, as only its name counts. The dated folder may not exist yet and
        // is made first.
        if (!c.existing.isEmpty()) {
            QDir().mkpath(QFileInfo(c.existing).path());
            QFile(c.existing).open(QIODevice::WriteOnly);
        }
        QStringList written;
        for (const QString& name : c.pages)
            written << jpegPage(name);
        list(written);
        // This step only works out the names; the pages are moved by the ExecuteXfromFormat call
        // after it.
        std::vector<ImageObject> outputs = module.SaveAtOnceOutputs(kId);
        EXPECT_EQ(paths(outputs), c.outputs) << c.pages[0].toStdString();
        EXPECT_EQ(module.ExecuteXfromFormat(&outputs, kId, 2, nullptr), 0u);
        for (int i = 0; i < written.size(); ++i) {
            EXPECT_FALSE(QFileInfo::exists(written[i]));
            // Comparing the contents catches pages that were swapped on the way, which a check of
            // the names alone would miss.
            EXPECT_EQ(readFile(c.outputs[i]), "a page as the scan wrote it: " + c.pages[i].toUtf8());
        }
        EXPECT_EQ(listed(), c.outputs);
    }
    EXPECT_EQ(g_jobsStarted, 0);   // moved as they are
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(AfterScanConvert, OnePDFPerPageOrOneForAllPagesNamedAfterThePages)
{
    const QStringList names{"IMG_0001.tif", "IMG_0002.tif", "IMG_0003.tif"};
    // The order matters: the round with one PDF per page leaves IMG_0001.pdf behind, and the round
    // with a single PDF needs that file to run into a taken name.
    for (const bool perPage : {true, false}) {
        output = perPage ? CM_FORMAT_PDF_PAGE : CM_FORMAT_PDF_MULTI;
        QStringList written;
        for (const QString& name : names)
            written << page(name);
        list(written);
        std::vector<ImageObject> outputs;
        ASSERT_TRUE(module.PDFOutputs(nullptr, kId, perPage, outputs));
        // The pages were listed without properties, so these values show that PDFOutputs read them
        // from the files into the module's list: the 8 bits and 100 dpi that page() wrote.
        EXPECT_EQ(module.GetScanedImage()->at(0).info.bitsPerPixel, 8);
        EXPECT_EQ(module.GetScanedImage()->at(0).info.resolution, 100);
        QStringList expected;
        // A single PDF for all pages takes its name from the first page, hence the list cut to one
        // entry.
        for (const QString& name : perPage ? names : names.mid(0, 1))
            expected << saveFolder + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QStringLiteral(".pdf");
        // At this point the name is still the wanted one, even if such a file exists.
        // ExecuteXfromFormat changes it to the free IMG_0001(0).pdf later, and the expectation is
        // adjusted to that below.
        EXPECT_EQ(paths(outputs), expected);
        // The second round finds the first round's files: its names are made free.
        if (!perPage)
            expected = QStringList{saveFolder + QStringLiteral("/IMG_0001(0).pdf")};
        EXPECT_EQ(module.ExecuteXfromFormat(&outputs, kId, 2, nullptr), 0u) << std::hex << module.GetScanModuleLastError();
        EXPECT_EQ(listed(), expected);
        for (const QString& pdf : expected) {
            EXPECT_TRUE(readFile(pdf).startsWith("%PDF")) << pdf.toStdString();
            if (!tool("pdfinfo").isEmpty()) {
                // The line break belongs to the pattern, so that a count such as 10 is not taken
                // for 1.
                const QRegularExpression pages(perPage ? QStringLiteral("Pages:\\s+1\\n") : QStringLiteral("Pages:\\s+3\\n"));
                EXPECT_TRUE(toolOutput(tool("pdfinfo"), {pdf}).contains(pages)) << pdf.toStdString();
            }
        }
        for (const QString& w : written)
            EXPECT_FALSE(QFileInfo::exists(w));   // complete: the pages go
    }
    EXPECT_EQ(g_jobsStarted, 4);   // three jobs, then one
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(AfterScanConvert, PagesOutsideTheLimitsTurnOffHighCompressionAndTheTextLayer)
{
    compression = CM_PDF_HIGH_COMPRESSION;
    // Asks for high compression and a text layer in every job, so that any other value in
    // g_pdfSettings must come from the module's own limits.
    settings->xform = [this](ISM_XFORM_INFO* info, uint32_t) {
        plainJob(info);
        info->SetXformType(CM_FORMAT_TIFF, CM_FORMAT_PDF_PAGE);
        info->SetPDFCompression(int16_t(compression));
        info->SetSearchablePDF(int16_t(CM_ON));
    };
    g_refuseJobs = true;   // only the settings handed over matter here
    // The first two numbers are bit depths, then come width, height and resolution. One bit per
    // pixel loses high compression but keeps the text layer. 1200 dpi, 74 dpi and a width of 10201
    // lose both, while 10200 by 10200 at 75 dpi keeps both, so those edge values still count as
    // inside.
    const struct {
        ImageInfo info;
        int16_t compression;
        int16_t searchable;
    } cases[] = {
        {{24, 24, 2000, 3000, 300, CM_ROTATION_NONE}, CM_PDF_HIGH_COMPRESSION, CM_ON},
        {{1, 1, 2000, 3000, 300, CM_ROTATION_NONE}, CM_PDF_STANDARD, CM_ON},
        {{24, 24, 2000, 3000, 1200, CM_ROTATION_NONE}, CM_PDF_STANDARD, CM_OFF},
        {{8, 8, 2000, 3000, 74, CM_ROTATION_NONE}, CM_PDF_STANDARD, CM_OFF},
        {{8, 8, 10201, 3000, 600, CM_ROTATION_NONE}, CM_PDF_STANDARD, CM_OFF},
        {{8, 8, 10200, 10200, 75, CM_ROTATION_NONE}, CM_PDF_HIGH_COMPRESSION, CM_ON},
    };
    // One small page serves all cases, because the limits are judged by the ImageInfo passed in
    // and not by the file's real 200 by 100 pixels.
    const QString input = page(QStringLiteral("limits.tif"));
    for (const auto& c : cases) {
        // Cleared in each round, so that entry 0 belongs to the current case.
        g_pdfSettings.clear();
        std::vector<ImageObject> inputs{ImageObject{input, c.info}};
        EXPECT_NE(module.ExecuteChangeFormat(nullptr, kId, inputs, saveFolder + QStringLiteral("/x.pdf"), 2, nullptr), 0u);
        ASSERT_EQ(g_pdfSettings.size(), 1u);
        EXPECT_EQ(g_pdfSettings[0].first, c.compression) << c.info.bitsPerPixel << " " << c.info.resolution;
        EXPECT_EQ(g_pdfSettings[0].second, c.searchable) << c.info.bitsPerPixel << " " << c.info.resolution;
        EXPECT_TRUE(QFileInfo::exists(input));   // a failed job keeps its page
    }
    EXPECT_TRUE(env.presenter->boxes.empty());   // the worker shows nothing
}

TEST_F(AfterScanConvert, AFailedMoveKeepsThePagesListedAndReturnsItsCode)
{
    // Outputs whose folder cannot be made: the move and the copy find no such folder.
    const QString missing = saveFolder + QStringLiteral("/no/such");
    {
        const QString jpeg = jpegPage(QStringLiteral("IMG_0001.jpg"));
        list({jpeg});
        std::vector<ImageObject> outputs{ImageObject{missing + QStringLiteral("/IMG_0001.jpg"), ImageInfo{}}};
        // The page keeps its format, so it is moved directly and the code is the one for a move. A
        // PDF that cannot be delivered after its conversion gets the copy code instead, as below.
        EXPECT_EQ(module.ExecuteXfromFormat(&outputs, kId, 2, nullptr), AppStatus::FileMissingOnMove);
        EXPECT_EQ(listed(), QStringList{jpeg});
        EXPECT_TRUE(QFileInfo::exists(jpeg));
    }
    // Three pages, the second output unreachable: the first is saved, the other pages stay.
    QStringList written;
    for (const char* name : {"IMG_0001.tif", "IMG_0002.tif", "IMG_0003.tif"})
        written << page(QString::fromLatin1(name));
    list(written);
    std::vector<ImageObject> outputs{ImageObject{saveFolder + QStringLiteral("/a.pdf"), ImageInfo{}},
                                     ImageObject{missing + QStringLiteral("/b.pdf"), ImageInfo{}},
                                     ImageObject{saveFolder + QStringLiteral("/c.pdf"), ImageInfo{}}};
    EXPECT_EQ(module.ExecuteXfromFormat(&outputs, kId, 2, nullptr), AppStatus::FileMissingOnCopy);
    // Each saved page replaces its own list entry at once. After a failure in the middle, the list
    // therefore mixes finished outputs with pages that are still waiting, and every entry names a
    // file that exists.
    EXPECT_EQ(listed(), (QStringList{saveFolder + QStringLiteral("/a.pdf"), written[1], written[2]}));
    EXPECT_FALSE(QFileInfo::exists(written[0]));
    EXPECT_TRUE(QFileInfo::exists(written[1]) && QFileInfo::exists(written[2]));
    EXPECT_FALSE(QFileInfo::exists(saveFolder + QStringLiteral("/c.pdf")));
    // The second conversion did run and only its delivery failed; the third was not begun.
    EXPECT_EQ(g_jobsStarted, 2);
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(AfterScanConvert, AReadOnlySaveFolderKeepsThePagesAndSaysWhetherTheyWereMovedOrConverted)
{
    const ReadOnlyFolder readOnly(env.dir.filePath(QStringLiteral("readonly")));
    if (!readOnly.made())
        GTEST_SKIP() << "no read-only folder can be made here";
    // A page that keeps its format is moved; one into PDF is converted first.
    const QString jpeg = jpegPage(QStringLiteral("IMG_0001.jpg"));
    list({jpeg});
    std::vector<ImageObject> moved{ImageObject{readOnly.path() + QStringLiteral("/IMG_0001.jpg"), ImageInfo{}}};
    EXPECT_EQ(module.ExecuteXfromFormat(&moved, kId, 2, nullptr), AppStatus::NoPermissionOnMove);
    EXPECT_EQ(listed(), QStringList{jpeg});
    EXPECT_TRUE(QFileInfo::exists(jpeg));

    const QString tiff = page(QStringLiteral("IMG_0002.tif"));
    list({tiff});
    std::vector<ImageObject> converted{ImageObject{readOnly.path() + QStringLiteral("/IMG_0002.pdf"), ImageInfo{}}};
    // The conversion itself succeeds, as the job count of 1 shows, and the folder refuses the
    // finished file. That is why the code differs from the one for the moved page.
    EXPECT_EQ(module.ExecuteXfromFormat(&converted, kId, 2, nullptr), AppStatus::NoPermissionOnCopy);
    EXPECT_EQ(g_jobsStarted, 1);
    EXPECT_EQ(listed(), QStringList{tiff});
    EXPECT_TRUE(QFileInfo::exists(tiff));
    // Hidden entries are listed as well, so a temporary file left behind under a dotted name would
    // also fail the test.
    EXPECT_TRUE(QDir(readOnly.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(AfterScanConvert, NoPageMakesTheOutputsTheListAndATurnedPageIsConverted)
{
    std::vector<ImageObject> outputs{ImageObject{saveFolder + QStringLiteral("/a.jpg"), ImageInfo{}},
                                     ImageObject{saveFolder + QStringLiteral("/b.jpg"), ImageInfo{}}};
    // With no page listed there is nothing to convert; the call takes the outputs over as the list
    // and answers 1 instead of 0.
    EXPECT_EQ(module.ExecuteXfromFormat(&outputs, kId, 2, nullptr), 1u);
    EXPECT_EQ(listed(), paths(outputs));
    std::vector<ImageObject> none;
    // Now two entries are listed but no output is asked for, which answers 0.
    EXPECT_EQ(module.ExecuteXfromFormat(&none, kId, 2, nullptr), 0u);

    // Same format, but turned: through the engine, turned on the way.
    output = CM_FORMAT_TIFF;
    const QString input = page(QStringLiteral("IMG_0001.tif"), 200, 100);
    // The clockwise rotation alone rules out a direct move, although both input and output are
    // TIFF.
    list({input}, ImageInfo{8, 8, 200, 100, 100, CM_ROTATION_CW});
    std::vector<ImageObject> one{ImageObject{saveFolder + QStringLiteral("/turned.tif"), ImageInfo{}}};
    EXPECT_EQ(module.ExecuteXfromFormat(&one, kId, 2, nullptr), 0u);
    EXPECT_EQ(g_jobsStarted, 1);
    ImageObject read;
    // Reads the saved file back: the 200 by 100 page has become 100 by 200, so the pixels
    // themselves were turned.
    ASSERT_EQ(module.GetRawImageInfo(nullptr, kId, one[0].path, read), 0);
    EXPECT_EQ(read.info.width, 100);
    EXPECT_EQ(read.info.height, 200);
}

TEST_F(AfterScanConvert, OnTheDialogsWorkerEachJobReportsItsStartAndAFailureIsOnlyRecorded)
{
    // Static, because the callback captures nothing, and atomic, because the worker thread counts
    // while the test's thread reads. A static keeps its value when the test is repeated, hence the
    // reset.
    static std::atomic<int> reports{0};
    reports = 0;
    const auto report = [](SM_ProgressInfo_struct info) {
        // Counts only the report with progress 0 and message 11, which comes once for each job,
        // also for the one that fails.
        if (info.uiProgress == 0 && info.uiScanStatusMsg == 11)
            ++reports;
    };
    const QString good = page(QStringLiteral("IMG_0001.tif"));
    // The second page is listed but was never written, so its job is bound to fail after the first
    // has succeeded.
    list({good, QDir(pages).filePath(QStringLiteral("IMG_0002.tif"))}, ImageInfo{8, 8, 200, 100, 100, CM_ROTATION_NONE});
    std::vector<ImageObject> outputs{ImageObject{saveFolder + QStringLiteral("/1.pdf"), ImageInfo{}},
                                     ImageObject{saveFolder + QStringLiteral("/2.pdf"), ImageInfo{}}};
    uint32_t result = 0;
    // The worker writes result through a reference, so it may be read only after the join.
    std::thread worker([&] { result = module.ExecuteXfromFormat(&outputs, kId, 2, report); });
    worker.join();
    EXPECT_NE(result, 0u);
    EXPECT_EQ(module.GetScanModuleLastError(), result);   // the engine's code, kept for the opener
    EXPECT_EQ(reports.load(), 2);
    EXPECT_TRUE(QFileInfo::exists(saveFolder + QStringLiteral("/1.pdf")));
    // The first page is gone although the run as a whole failed, because its own job was complete
    // by then.
    EXPECT_FALSE(QFileInfo::exists(good));
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(AfterScanConvert, ThePropertiesOfATiffPageAndOfOtherFiles)
{
    ImageObject read;
    ASSERT_EQ(module.GetRawImageInfo(nullptr, kId, page(QStringLiteral("p.tif"), 64, 32, 1, 300), read), 0);
    EXPECT_EQ(read.info.bitsPerPixel, 1);
    EXPECT_EQ(read.info.dataBitsPerPixel, 1);
    EXPECT_EQ(read.info.width, 64);
    EXPECT_EQ(read.info.height, 32);
    EXPECT_EQ(read.info.resolution, 300);
    EXPECT_EQ(read.info.orientation, CM_ROTATION_NONE);

    // This file doesn't exist either, yet the call succeeds: properties are read from TIFF files,
    // and for another extension the fields are set to -1 without a message.
    ASSERT_EQ(module.GetRawImageInfo(nullptr, kId, QStringLiteral("/nowhere/p.jpg"), read), 0);
    EXPECT_EQ(read.info.width, -1);
    EXPECT_EQ(read.info.resolution, -1);
    EXPECT_TRUE(env.presenter->boxes.empty());

    // A missing TIFF, by contrast, answers 1 and shows its code. The check for an empty presenter
    // has to stand before this call.
    EXPECT_EQ(module.GetRawImageInfo(nullptr, kId, QStringLiteral("/nowhere/p.tif"), read), 1);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::ReadBackMissingSave});
}

TEST_F(AfterScanConvert, TheProcessingSavesAtOnceAndHandsTheFilesToTheFileManager)
{
    const QStringList written{jpegPage(QStringLiteral("IMG_0001.jpg")), jpegPage(QStringLiteral("IMG_0002.jpg"))};
    list(written);
    module.SaveAndHandOver(nullptr, CM_FUNCTION_PHOTO, kId);
    // The save folder is still empty, so the numbering starts at 0001 and the names happen to
    // equal those of the pages.
    const QStringList saved{saveFolder + QStringLiteral("/IMG_0001.jpg"), saveFolder + QStringLiteral("/IMG_0002.jpg")};
    ASSERT_EQ(g_scanned.size(), 1u);
    EXPECT_EQ(g_scanned[0].size, 16u);
    EXPECT_EQ(g_scanned[0].scannedPages, 2u);
    EXPECT_EQ(listed(), saved);
    EXPECT_TRUE(QFileInfo::exists(saved[0]) && QFileInfo::exists(saved[1]));
    EXPECT_EQ(env.desktop->revealed, std::vector<QStringList>{saved});   // no application: "@Filer"
    EXPECT_FALSE(module.IsImageSaving());
    EXPECT_TRUE(env.presenter->boxes.empty());
}

TEST_F(AfterScanConvert, AFailedConversionIsShownOnceLaunchesNothingAndKeepsThePages)
{
    settings->strings[kSaveFolderText] = saveFolder + QStringLiteral("/no/such");
    const QString jpeg = jpegPage(QStringLiteral("IMG_0001.jpg"));
    list({jpeg});
    module.SaveAndHandOver(nullptr, CM_FUNCTION_PHOTO, kId);
    // Comparing the whole list of codes also proves that the failure was shown exactly once.
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::FileMissingOnMove});
    EXPECT_TRUE(env.desktop->revealed.empty());
    EXPECT_TRUE(QFileInfo::exists(jpeg));
    EXPECT_EQ(listed(), QStringList{jpeg});
}

TEST_F(AfterScanConvert, AStitchPieceReportsConvertsAndLaunchesNothing)
{
    const QString piece = page(QStringLiteral("piece.tif"));
    list({piece});
    // For this function the list is left as it is: no scan is reported, and no PDF job starts
    // although the settings ask for PDF.
    module.SaveAndHandOver(nullptr, CM_FUNCTION_STITCH_PIECE, kId);
    EXPECT_TRUE(g_scanned.empty());
    EXPECT_EQ(g_jobsStarted, 0);
    EXPECT_EQ(listed(), QStringList{piece});
    EXPECT_TRUE(QFileInfo::exists(piece));
    EXPECT_TRUE(env.desktop->revealed.empty());
}

TEST_F(AfterScanConvert, TheSaveDialogsAnswerDecidesAndItsOrderAndNamesAreUsed)
{
    // Makes the processing ask the save dialog for files and outputs instead of choosing the names
    // itself.
    g_save.saveMode = 1;
    output = CM_FORMAT_PDF_MULTI;
    const QStringList written{page(QStringLiteral("IMG_0001.tif")), page(QStringLiteral("IMG_0002.tif"))};
    std::vector<SaveDialogJob> seen;
    SaveDialogAnswer answer = SaveDialogAnswer::Cancelled;
    // Keeps a copy of the job as it was handed in, then edits it as a user would: reversed order,
    // filled properties and one output for both pages. The answer is read by reference, so the
    // test can switch it between two runs.
    setSaveDialogRunner([&](QWidget*, SaveDialogJob& job) {
        seen.push_back(job);
        std::reverse(job.files.begin(), job.files.end());
        for (ImageObject& f : job.files)
            f.info = ImageInfo{8, 8, 200, 100, 100, CM_ROTATION_NONE};
        job.outputs = {ImageObject{saveFolder + QStringLiteral("/both.pdf"), ImageInfo{}}};
        return answer;
    });
    // Cancelled: nothing converted, nothing launched, the pages listed in the dialog's order.
    list(written);
    module.SaveAndHandOver(nullptr, CM_FUNCTION_DOCUMENT, kId);
    ASSERT_EQ(seen.size(), 1u);
    // The pixel limit in the job depends on the function: 9600 for a document here, 10208 for a
    // stitch below.
    EXPECT_EQ(seen[0].pdfPixelLimit, 9600);
    EXPECT_EQ(paths(seen[0].files), written);
    EXPECT_EQ(listed(), (QStringList{written[1], written[0]}));
    EXPECT_EQ(g_jobsStarted, 0);

    answer = SaveDialogAnswer::OK;
    list(written);
    module.SaveAndHandOver(nullptr, CM_FUNCTION_STITCH, kId);
    EXPECT_EQ(seen[1].pdfPixelLimit, 10208);
    EXPECT_EQ(g_jobsStarted, 1);
    EXPECT_EQ(g_xformModes.back(), 0u);   // the save dialog's settings
    EXPECT_EQ(listed(), QStringList{saveFolder + QStringLiteral("/both.pdf")});
    if (!tool("pdfinfo").isEmpty()) {
        const QRegularExpression twoPages(QStringLiteral("Pages:\\s+2\\n"));
        EXPECT_TRUE(toolOutput(tool("pdfinfo"), {saveFolder + QStringLiteral("/both.pdf")}).contains(twoPages));
    }
    // One entry in total: the confirmed run revealed its file and the cancelled one revealed
    // nothing.
    EXPECT_EQ(env.desktop->revealed.size(), 1u);

    // Without a dialog the list is refused: the pages stay.
    setSaveDialogRunner(nullptr);
    const QString third = page(QStringLiteral("IMG_0003.tif"));
    list({third});
    module.SaveAndHandOver(nullptr, CM_FUNCTION_DOCUMENT, kId);
    EXPECT_EQ(listed(), QStringList{third});
    // Still the single job of the confirmed run.
    EXPECT_EQ(g_jobsStarted, 1);
    EXPECT_TRUE(env.presenter->boxes.empty());
}

// A rename cannot cross file systems, so this move has to copy the data and remove the source
// afterwards. The test needs two folders on different devices and is skipped where /dev/shm offers
// no such folder.
TEST(SavedFileMove, AcrossFileSystemsTheCopyIsCheckedBeforeTheSourceGoes)
{
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/afterscan-XXXXXX"));
    struct stat a {}, b {};
    if (!there.isValid() || ::stat(QFile::encodeName(here.path()).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(there.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system for a temporary folder";
    const QString from = here.filePath(QStringLiteral("page.jpg"));
    QFile f(from);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3 << 20, 'x'));   // more than one copy block
    // Closed before the move, so that all 3145728 bytes have left the buffer and are in the file.
    f.close();
    EXPECT_EQ(MoveSavedFile(from, there.filePath(QStringLiteral("page.jpg"))), 0);
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(QFileInfo(there.filePath(QStringLiteral("page.jpg"))).size(), 3 << 20);
}
