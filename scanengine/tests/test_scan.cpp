// Whole scans through SCM_* with fakes of the device layer and the save engine.
#include "Fakes.h"
#include "ICAHandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>

using namespace tavtest;

namespace {

// Adds to the steps already queued. Tests that scan several times with one device must clear the
// steps a failed scan may have left.
void addPages(FakeDevice& d, int n, uint32_t imageType = 0)
{
    for (int i = 0; i < n; ++i)
        d.steps.push_back(d.photoPage(imageType));
}

// A step at which the device neither delivers nor ends, like a feeder waiting for paper. The scan
// leaves it only when the device is told to stop.
PageStep blockStep()
{
    PageStep s;
    s.kind = PageStep::Block;
    return s;
}

// The error is held back until waitFor returns true, which lets a test place it after a certain
// page. An empty function delivers it at once.
PageStep errorStep(PVICA_ErrorPtr e, std::function<bool()> waitFor = {})
{
    PageStep s;
    s.kind = PageStep::Error;
    s.error = std::move(e);
    s.waitFor = std::move(waitFor);
    return s;
}

std::function<bool()> fileAppears(const QString& path)
{
    // The path is captured by value, because the check runs later, when the caller's temporary
    // string is gone.
    return [path] { return QFileInfo::exists(path); };
}

// Gives the file names in the order in which the save engine received the pages. It takes no lock
// on the fake, so call it only after the scan has ended.
QStringList targets(const FakeSave& save)
{
    QStringList t;
    for (const auto& i : save.images)
        t.append(QFileInfo(i.out).fileName());
    return t;
}

}  // namespace

// ---- scan sizes -----------------------------------------------------------------------------

struct SizeCase {
    // This text also becomes the test's name, so it must stay unique after its spaces are
    // replaced.
    const char* what;
    uint32_t scanType;
    uint16_t uiMode, resolution, paper;
    uint32_t customW, customH;
    // The size expected in the request to the device, in dots at the chosen resolution. Zero in
    // both stands for a request without a fixed area.
    int64_t width, height;
};

class ScanSizeTest : public EngineTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ScanSizeTest, DeviceIsAskedForTheSizeOfTheRequest)
{
    const SizeCase& c = GetParam();
    Request r;
    r->SetScanType(c.scanType);
    r->SetUIMode(c.uiMode);
    r->SetResolution(c.resolution);
    r->SetPaperSize(c.paper);
    r->SetCustomWidth(c.customW);
    r->SetCustomHeight(c.customH);
    addPages(device, 1);
    const EndResult e = scan(r);
    EXPECT_EQ(e.ok, 1) << std::hex << e.error;
    EXPECT_EQ(device.requestedSize.width, c.width) << c.what;
    EXPECT_EQ(device.requestedSize.height, c.height) << c.what;
}

// Fractions of a dot are dropped: Letter at 75 dpi is 8.5 x 75 = 637.5, so 637. Custom sizes count
// 19200 units to the inch: 163200 is 8.5 inches, which gives 2550 dots at 300 dpi and 108800 at
// 12800. The last two rows use resolution 4296, which a scan with a sized area refuses, so they
// also show that no resolution is looked up there.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ScanSizeTest,
    ::testing::Values(SizeCase {"A4 300 dpi", 4160, 4081, 4284, 4258, 0, 0, 2480, 3507},
                      SizeCase {"Letter 75 dpi", 4160, 4081, 4280, 4259, 0, 0, 637, 825},
                      SizeCase {"business card 300 dpi", 4160, 4081, 4284, 4242, 0, 0, 1074, 649},
                      SizeCase {"custom 300 dpi", 4160, 4081, 4284, 4262, 163200, 211200, 2550, 3300},
                      SizeCase {"custom 12800 dpi", 4160, 4081, 4295, 4262, 163200, 211200, 108800, 140800},
                      SizeCase {"Legal 2400 dpi", 4160, 4081, 4290, 4260, 0, 0, 20400, 33600},
                      SizeCase {"whole platen", 4160, 4081, 4284, 4261, 0, 0, 0, 0},
                      SizeCase {"automatic size", 4160, 4081, 4284, 4264, 0, 0, 0, 0},
                      SizeCase {"automatic scan", 4170, 4081, 4296, 4258, 0, 0, 0, 0},
                      SizeCase {"driver dialog", 4160, 4080, 4296, 4258, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "A4 300 dpi"
        // becomes "A4_300_dpi". The cast is needed because isalnum is undefined for negative char
        // values.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(EngineTest, UnhandledResolutionOrOversizedAreaFailsBeforeTheDeviceScans)
{
    // The first case has a resolution without a known dpi value. The second has a custom width of
    // 4294967295 units at 12800 dpi, about 2.86 billion dots, which is more than a signed 32-bit
    // number can hold.
    struct Case {
        uint16_t resolution, paper;
        uint32_t customW;
    } cases[] = {{4296, 4258, 0}, {4295, 4262, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        Request r;
        r->SetResolution(c.resolution);
        r->SetPaperSize(c.paper);
        r->SetCustomWidth(c.customW);
        r->SetCustomHeight(19200);
        // The device has a page ready, so a scan that fails here was stopped by the engine's own
        // check and not by an empty feeder.
        addPages(device, 1);
        device.requestCalls = 0;
        const EndResult e = scan(r);
        EXPECT_EQ(e.ok, 0);
        EXPECT_EQ(e.error, 0xBCA0Fu);
        EXPECT_EQ(device.requestCalls, 0);
        EXPECT_TRUE(device.events.empty());  // nothing to cancel on a device that never scanned
        // The page was never taken and would otherwise be delivered in the next round.
        device.steps.clear();
    }
}

TEST(DocumentSize, TableAndFixedPointRounding)
{
    // Starting from 5 shows that the zeros below are written by the call and not left over.
    tav::ScanSize s {5, 5};
    tav::GetDocumentSize(4258, 4299, &s);  // unknown resolution
    EXPECT_EQ(s.width, 0);
    tav::GetDocumentSize(4241, 4284, &s);  // not in the table
    EXPECT_EQ(s.height, 0);
    // 14 inches at 12800 dpi are 179200 dots. Times 65536 that is about 11.7 billion, so the
    // calculation needs more than 32 bits.
    tav::GetDocumentSize(4260, 4295, &s);  // Legal at 12800 dpi: far beyond 16-bit fixed point in 32 bits
    EXPECT_EQ(s.width, 108800);
    EXPECT_EQ(s.height, 179200);
    // The value is cut, not rounded: 637.5 gives 637 and even 2480.99 gives 2480.
    EXPECT_EQ(tav::FloatToInt16(637.5f), 637);
    EXPECT_EQ(tav::FloatToInt16(2480.99f), 2480);
    tav::GetDocumentSize(4258, 4284, nullptr);  // no crash
}

// ---- rotation -------------------------------------------------------------------------------

struct RotationCase {
    uint32_t scanType;
    uint16_t orientation, rear, duplexAuto;
    uint32_t soho;
    // The rotation codes expected for pages 1, 3, 5 and for pages 2, 4, 6.
    int16_t odd, even;
};

class RotationTest : public EngineTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotationTest, SixPages)
{
    const RotationCase& c = GetParam();
    Request r;
    r->SetScanType(c.scanType);
    r->SetADFOrientation(c.orientation);
    r->SetADFRotateRearImage(c.rear);
    r->SetADFDuplexForAutoScan(c.duplexAuto);
    r->SetSOHO(c.soho);
    r->SetPaperSize(4261);
    addPages(device, 6);
    const EndResult e = scan(r);
    ASSERT_EQ(e.ok, 1) << std::hex << e.error;
    ASSERT_EQ(save.images.size(), 6u);
    // The index starts at 0 and pages at 1, so an even index is an odd page.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(save.images[i].rotation, (i % 2 == 0) ? c.odd : c.even) << "page " << i + 1;
}

// Orientation 3614 gives 4753 and 3613 gives 4750 for the front. The back gets its own code, 4751
// or 4752, only if the scan is duplex and the rear code fits the device kind: 3615 with 5100, 3616
// with 5103. Type 4169 is duplex for both kinds, 4171 only with 5103, and 4167 only when the
// automatic flag is 4080. Type 4160 ignores all of this and stays at 4750.
INSTANTIATE_TEST_SUITE_P(
    Feeder, RotationTest,
    ::testing::Values(RotationCase {4169, 3614, 3615, 4081, 5100, 4753, 4751},  // duplex, rear rotated
                      RotationCase {4169, 3614, 3616, 4081, 5103, 4753, 4751},  // office kind, other rear code
                      RotationCase {4171, 3614, 3616, 4081, 5103, 4753, 4751},
                      RotationCase {4171, 3614, 3615, 4081, 5100, 4753, 4753},  // not duplex
                      RotationCase {4169, 3613, 3615, 4081, 5100, 4750, 4752},
                      RotationCase {4167, 3613, 3615, 4081, 5100, 4750, 4750},  // one-sided feeder
                      RotationCase {4167, 3613, 3615, 4080, 5100, 4750, 4752},  // duplex by the automatic flag
                      RotationCase {4169, 3614, 3615, 4081, 5103, 4753, 4753},  // office kind, wrong rear code
                      RotationCase {4160, 3614, 3615, 4081, 5100, 4750, 4750}),  // flatbed
    [](const ::testing::TestParamInfo<RotationCase>& info) {
        // All inputs go into the name, because several rows differ in one value only and equal
        // names are rejected.
        const RotationCase& c = info.param;
        return "type" + std::to_string(c.scanType) + "_orient" + std::to_string(c.orientation) + "_rear" +
               std::to_string(c.rear) + "_auto" + std::to_string(c.duplexAuto) + "_soho" + std::to_string(c.soho);
    });

// In an automatic scan the page record decides. Without a detected feeder the page keeps 4750 like
// a flatbed page; with docAutoDetect at 2 the feeder orientation applies and gives 4753.
TEST(PageRotation, FeederDetectedInAnAutomaticScan)
{
    Request r;
    r->SetScanType(4170);
    r->SetADFOrientation(3614);
    tav::PageRecord page;
    EXPECT_EQ(tav::PageRotation(r.p, page, 1), 4750);
    page.docAutoDetect = 2;
    EXPECT_EQ(tav::PageRotation(r.p, page, 1), 4753);
}

// ---- naming, formats and the save job -------------------------------------------------------

TEST_F(EngineTest, PdfPagesAreNumberedAndEndScanGivesTheNextNumber)
{
    Request r;
    r->SetOutFormat(4325);
    addPages(device, 3);
    const EndResult e = scan(r);
    ASSERT_EQ(e.ok, 1) << std::hex << e.error;
    EXPECT_EQ(targets(save), QStringList({"Scan_0001.pdf", "Scan_0002.pdf", "Scan_0003.pdf"}));
    // The next number is the start index plus the saved pages, so a following scan can go on
    // without overwriting: pages 1 to 3 give 4.
    EXPECT_EQ(e.next, 4u);
    EXPECT_EQ(e.format, 4325u);
    EXPECT_EQ(e.docFlag, 0u);
    EXPECT_EQ(e.reserved, 0u);
    // All three pages share one save job, although each gets a file of its own.
    ASSERT_EQ(save.jobs.size(), 1u);
    EXPECT_EQ(save.jobs[0].input, 4322u);
    EXPECT_EQ(save.jobs[0].output, 4325u);
    EXPECT_EQ(save.jobs[0].rotationByTag, 4080);
    // The device writes under a stem that ends in two underscores, which keeps its files apart
    // from the final Scan_0001.pdf in the same folder.
    EXPECT_EQ(device.savePath, outName() + "_0001__");
    // The device files are gone once the scan has ended.
    for (const QString& f : device.deliveredFiles)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
}

TEST_F(EngineTest, MultiPagePdfPullScanWaitsOnlyForTheFirstPage)
{
    Request r;
    r->SetOutFormat(4326);
    // An engine that waited for the file of page 2 before ending the job would never get on, since
    // that file comes only with the job's end.
    save.writeOnlyFirstOfJob = true;  // later pages appear only when the job ends
    addPages(device, 3);
    const EndResult e = scan(r);
    ASSERT_EQ(e.ok, 1) << std::hex << e.error;
    EXPECT_EQ(targets(save), QStringList({"Scan_0001.pdf", "Scan_0002.pdf", "Scan_0003.pdf"}));
    ASSERT_EQ(save.jobs.size(), 1u);
    // The job itself runs with 4325, while EndScan still reports the 4326 of the request.
    EXPECT_EQ(save.jobs[0].output, 4325u);
    EXPECT_EQ(e.format, 4326u);
    EXPECT_EQ(e.next, 4u);
}

// The push counterpart of the test above: the same request format, but the pages are saved as
// TIFF, with other input and output codes for the job. The caller still gets 4326 back and so
// knows what was asked for.
TEST_F(EngineTest, MultiPagePdfPushScanSavesTiffPagesAndReportsTheRequestFormat)
{
    Request r;
    r->SetOutFormat(4326);
    r->SetPullPushScan(4771);
    r->SetLargeSizeScan(4080);
    addPages(device, 2);
    const EndResult e = scan(r);
    ASSERT_EQ(e.ok, 1) << std::hex << e.error;
    EXPECT_EQ(targets(save), QStringList({"Scan_0001.tif", "Scan_0002.tif"}));
    ASSERT_EQ(save.jobs.size(), 1u);
    EXPECT_EQ(save.jobs[0].input, 4330u);
    EXPECT_EQ(save.jobs[0].output, 4322u);
    // Large size scanning is on in this request, and the tag rotation is 4081 here where the pull
    // scan of single PDF pages has 4080.
    EXPECT_EQ(save.jobs[0].rotationByTag, 4081);
    EXPECT_EQ(e.format, 4326u);
}

TEST_F(EngineTest, NumbersGrowPastFourDigits)
{
    Request r;
    r->SetOutFormat(4323);
    // Four digits are a minimum width, not a limit: 9999 is followed by 10000, and the next number
    // is 10001.
    r->SetIndex(9999);
    addPages(device, 2);
    const EndResult e = scan(r);
    ASSERT_EQ(e.ok, 1);
    EXPECT_EQ(targets(save), QStringList({"Scan_9999.png", "Scan_10000.png"}));
    EXPECT_EQ(e.next, 10001u);
}

// Both formats run the save job with 4321 and end in .jpg. The three descriptive entries are
// filled only when the request itself says 4321.
TEST_F(EngineTest, ExifEntriesOnlyForTheEnginesOwnJpegFormat)
{
    for (uint32_t format : {4320u, 4321u}) {
        // The fake collects over all scans, and the checks below read entry 0, so the first
        // round's records must go.
        save.images.clear();
        save.jobs.clear();
        Request r;
        r->SetOutFormat(format);
        addPages(device, 1);
        const EndResult e = scan(r);
        ASSERT_EQ(e.ok, 1);
        ASSERT_EQ(save.images.size(), 1u);
        EXPECT_EQ(save.jobs[0].output, 4321u);
        EXPECT_EQ(targets(save), QStringList({"Scan_0001.jpg"}));
        const auto& img = save.images[0];
        if (format == 4321) {
            EXPECT_EQ(img.make, "Ostrel");
            EXPECT_EQ(img.model, "ZQ-100");
            EXPECT_EQ(img.software, "Pictavo2");
        } else {
            EXPECT_TRUE(img.make.isEmpty() && img.model.isEmpty() && img.software.isEmpty());
        }
        EXPECT_EQ(img.autoProcess, 4081);
    }
}

// With format 4331 each page's image type picks its format: type 2 takes the document choice, type
// 1 the photo choice. A change of format ends the running job and starts another, so document,
// photo, document makes three jobs, while the file numbers run on across them.
TEST_F(EngineTest, AutomaticFormatFollowsEachPage)
{
    Request r;
    r->SetOutFormat(4331);
    r->SetOutFormatAutoPic(4321);
    r->SetOutFormatAutoDoc(4326);
    addPages(device, 1, 2);  // document
    addPages(device, 1, 1);  // photo
    addPages(device, 1, 2);  // document
    const EndResult e = scan(r);
    ASSERT_EQ(e.ok, 1) << std::hex << e.error;
    EXPECT_EQ(targets(save), QStringList({"Scan_0001.pdf", "Scan_0002.jpg", "Scan_0003.pdf"}));
    ASSERT_EQ(save.jobs.size(), 3u);
    EXPECT_EQ(save.jobs[0].output, 4326u);
    EXPECT_EQ(save.jobs[1].output, 4321u);
    EXPECT_EQ(save.jobs[2].output, 4326u);
    // The fake counts jobs from 1, so the photo page belongs to the second.
    EXPECT_EQ(save.images[1].job, 2u);
    EXPECT_EQ(save.images[1].make, "Ostrel");  // the photo page is the engine's JPEG
    EXPECT_EQ(e.format, 4326u);                // the first page's choice
    EXPECT_EQ(e.docFlag, 1u);
}

TEST_F(EngineTest, BadPageRecordsFailTheScan)
{
    struct Case {
        uint32_t format;
        PageStep step;
    };
    // Three defects in turn: an image type of 0 with the automatic format, which has no choice for
    // it; a record without its property object; and a record whose file was never written. Each
    // must end in the same code and leave no working folder.
    PageStep noProperty = device.photoPage();
    noProperty.record.imageProperty.reset();
    PageStep noFile = device.photoPage();
    noFile.writeFile = false;
    const Case cases[] = {{4331, device.photoPage(0)}, {4321, noProperty}, {4321, noFile}};
    for (const Case& c : cases) {
        Request r;
        r->SetOutFormat(c.format);
        r->SetOutFormatAutoDoc(4325);
        // Assigning replaces whatever the round before has left in the list.
        device.steps = {c.step};
        const EndResult e = scan(r);
        EXPECT_EQ(e.ok, 0);
        EXPECT_EQ(e.error, 0xB0C00u);
        EXPECT_TRUE(workingFolders().isEmpty());
    }
}

TEST_F(EngineTest, ExistingTargetIsReplacedAndStaleDeviceFileRemoved)
{
    Request r;
    r->SetOutFormat(4322);
    // This is a file the device could have left under the stem that the new scan is going to use.
    const QString stale = outName() + "_0001__.tiff";
    const QString existing = outName() + "_0001.tif";
    for (const QString& f : {stale, existing}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    device.steps.push_back(device.photoPage());
    // The page arrives under another path, so the fake device does not touch the stale file
    // itself. If it is gone afterwards, the engine removed it.
    device.steps.back().record.imagePath = out.path() + "/elsewhere.tiff";
    QFile(device.steps.back().record.imagePath).open(QIODevice::WriteOnly);
    const EndResult e = scan(r);
    ASSERT_EQ(e.ok, 1);
    EXPECT_FALSE(QFileInfo::exists(stale));
    QFile saved(existing);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The fake writes "saved" into its targets, so reading "old" here would mean that the earlier
    // file was kept.
    EXPECT_EQ(saved.readAll(), "saved");
}

TEST_F(EngineTest, NoPagesEndsWithTheJobMarkedStarted)
{
    Request r;
    const EndResult e = scan(r);
    // A feeder without pages is no failure: the scan succeeds, no save job is started and the next
    // number stays at the start index.
    EXPECT_EQ(e.ok, 1);
    EXPECT_TRUE(save.jobs.empty());
    EXPECT_EQ(e.next, 1u);
}

// ---- progress, sticky error -----------------------------------------------------------------

TEST_F(EngineTest, ProgressCallsOfTheCallerAndTheExchangeThreadNeverOverlap)
{
    save.progressCallsPerImage = 3;  // the exchange thread polls while it waits for each file
    addPages(device, 3);
    Request r;
    const EndResult e = scan(r);  // the caller polls meanwhile
    ASSERT_EQ(e.ok, 1) << std::hex << e.error;
    // Three pages with at least three polls each make 9; the caller's own polls may add to that.
    EXPECT_GE(save.progressCalls, 9);
    EXPECT_EQ(save.progressOverlaps.load(), 0) << save.progressCalls;
}

TEST_F(EngineTest, ProgressBeforeTheSaveJobReportsDeviceFieldsOnly)
{
    tav::DeviceStatus s;
    s.progress = 42;
    s.scanStatus = 3;
    s.scanStatusMsg = -5;
    s.scanStatusProgressInfo = 2;
    s.scanStatusCancelButton = 1;
    s.scanPage = 7;
    device.status = s;
    // The device holds before its first page, so no save job exists while the progress is read.
    device.steps = {blockStep()};
    begin();
    Request r;
    const QString name = outName();
    r->SetOutFileName(&name);
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    SM_ProgressInfo_struct info {};
    // Values that must not survive the call, to show that the save fields are reset and not just
    // left alone.
    info.uiTotalFileNum = 9;
    info.bFinishSaveProcess = 1;
    EXPECT_EQ(SCM_GetProgressInfo(&info, 1), 1);
    EXPECT_EQ(info.uiTotalFileNum, 0u);
    EXPECT_EQ(info.bFinishSaveProcess, 0);
    EXPECT_EQ(info.uiProgress, 42u);
    EXPECT_EQ(info.uiStatus, 3u);
    EXPECT_EQ(info.uiScanStatusMsg, -5);
    EXPECT_EQ(info.uiScanStatusProgressInfo, 2);
    EXPECT_EQ(info.uiScanStatusCancelButton, 1);
    EXPECT_EQ(info.uiScanPage, 7u);
    // The blocked device would never finish by itself, so the scan has to be cancelled before
    // polling for its end.
    EXPECT_EQ(SCM_SetEvent(0), 1);
    pollUntilFinished();
    endScan();
}

TEST_F(EngineTest, DriverErrorIsStickyUntilTheNextInitialisation)
{
    Request r;
    addPages(device, 1);
    PVICA_ErrorPtr e9924 = driverError(-9924);
    // The error waits for the first page's file. Otherwise it could arrive before the save, and
    // the next number checked below would depend on timing.
    device.steps.push_back(errorStep(e9924, fileAppears(outName() + "_0001.jpg")));
    const QString name = outName();
    r->SetOutFileName(&name);
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    const SM_ProgressInfo_struct info = pollUntilFinished();
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_EQ(error(), 0xB0D00u);
    PVICA_ErrorPtr got;
    EXPECT_EQ(SCM_GetICAError(&got), 1);
    // The caller gets the very object the device layer reported, not a copy or a translation.
    EXPECT_EQ(got, e9924);
    EXPECT_EQ(SCM_GetICAError(nullptr), 1);

    // Refused while the error is kept; the winding-down calls still run.
    EXPECT_EQ(SCM_StartScan(r.p), 0);
    EXPECT_EQ(SCM_ShowDeviceSettingDlg(), 0);
    EXPECT_EQ(SCM_SetEvent(0), 1);
    const EndResult end = endScan();
    EXPECT_EQ(end.ok, 0);
    EXPECT_EQ(end.next, 2u);  // the page that was saved
    EXPECT_EQ(end.error, 0xB0D00u);
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    EXPECT_TRUE(workingFolders().isEmpty());

    ASSERT_EQ(SCM_InitializeScanModule(), 1);
    EXPECT_EQ(error(), 0u);
    // Steps left from the failed scan would end the new one in the same way.
    device.steps.clear();
    addPages(device, 1);
    const EndResult again = scan(r);
    EXPECT_EQ(again.ok, 1);
}

TEST_F(EngineTest, DeviceFailuresMapToTheirCodes)
{
    struct Case {
        const char* what;
        std::function<void(FakeDevice&)> setUp;
        uint32_t code;
    };
    // An error of the device layer keeps its own code, a driver error becomes an engine code, and
    // a failure without any error object gives 0xBCA00.
    const Case cases[] = {
        {"no device, no error", [](FakeDevice& d) { d.haveDevice = false; }, 0xBCA00},
        {"device lookup error", [](FakeDevice& d) { d.haveDevice = false; d.deviceError = layerError(0xF9C00); }, 0xF9C00},
        {"scan refused silently", [](FakeDevice& d) { d.requestOk = false; }, 0xBCA00},
        {"scan refused by the driver", [](FakeDevice& d) { d.requestOk = false; d.requestError = driverError(-9900); }, 0xB0C00},
        {"page error of the layer", [](FakeDevice& d) { d.steps = {errorStep(layerError(0xF9811))}; }, 0xF9811},
    };
    for (const Case& c : cases) {
        // Each case gets its own device, so neither steps nor recorded calls carry over. It lives
        // for one round only, and the round terminates the operation before the device goes out of
        // scope.
        FakeDevice fresh;
        c.setUp(fresh);
        tav::SetAdapters(&fresh, &save);
        Request r;
        const QString name = outName();
        r->SetOutFileName(&name);
        begin();
        const uint8_t started = SCM_StartScan(r.p);
        // Some cases already fail in StartScan. Polling makes sense only when a scan is running;
        // EndScan is called either way and must report the code.
        if (started)
            pollUntilFinished();
        const EndResult e = endScan();
        EXPECT_EQ(e.ok, 0) << c.what;
        EXPECT_EQ(e.error, c.code) << c.what;
        SCM_TerminateScanModule();
        EXPECT_TRUE(workingFolders().isEmpty()) << c.what;
    }
    // The last local device is destroyed by now, so the engine must not keep a pointer to it.
    tav::SetAdapters(&device, &save);
}

TEST_F(EngineTest, FailureNotYetPolledStillFailsEndScan)
{
    Request r;
    device.steps = {errorStep(driverError(-1))};
    const QString name = outName();
    r->SetOutFileName(&name);
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    QElapsedTimer waited;
    waited.start();
    // Waits until the device has handed out its only step. The list is shared with the scan thread
    // and is read under the device's lock.
    while (waited.elapsed() < kAtOnceMs) {
        {
            std::lock_guard<std::mutex> lock(device.mutex);
            if (device.steps.empty())
                break;
        }
        QThread::msleep(1);
    }
    // The step leaves the list before the engine has dealt with its error, so this gives the scan
    // thread a moment to do so.
    QThread::msleep(5);
    // The failure has to be found by EndScan itself, as no progress call has brought it to the
    // caller before.
    const EndResult e = endScan();  // no progress call in between
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(e.error, 0xB0C00u);
}

// ---- the end of a scan -----------------------------------------------------------------------

// A wait for the scan's end: the whole time while the device still delivers, woken by the end
// (here the user's cancel) well before its time, after which the progress reports the end.
TEST_F(EngineTest, TheScanEndWakesAWaitForIt)
{
    addPages(device, 1);
    device.steps.push_back(blockStep());
    device.cancelError = layerError(0xF0B0D);
    Request r;
    r->SetScanType(4167);
    const QString name = outName();
    r->SetOutFileName(&name);
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    // The device is blocked after its page, so this short wait runs out and returns 0.
    EXPECT_EQ(SCM_WaitForScanEnd(20), 0);
    // The cancel has to come from a second thread, because this one is about to sit in the wait.
    std::thread canceller([] {
        QThread::msleep(20);
        SCM_SetEvent(0);
    });
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(kHangBound);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(SCM_WaitForScanEnd(uint32_t(bound.count())), 1);
    // A wait that was woken ends shortly after the 20 ms of the canceller, one that ran out takes
    // the full bound. Half the bound separates the two with room for a slow machine.
    EXPECT_LT(timer.elapsed(), bound.count() / 2) << "the wait took its whole time";
    // The checks before this are EXPECTs, so the join is reached even when they fail. Destroying a
    // thread that was not joined would end the whole test program.
    canceller.join();
    SM_ProgressInfo_struct info {};
    // With 0 as second argument the call reports the end without failing on the cancel code that
    // the scan has by now.
    SCM_GetProgressInfo(&info, 0);
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_EQ(endScan().error, 0xF0B0Du);
}

// A whole scan waits for no poll step: each page queued, saved and its job ended wakes the thread
// that waits for it, the scan's end wakes the caller's wait, and EndScan joins the scan thread
// (its end wakes the join). With a poll step longer than the test's bound, the scan still ends
// at once.
TEST_F(EngineTest, AWholeScanTakesNoPollStep)
{
    addPages(device, 2);
    // The second page comes once the first is saved and the exchange thread waits for more.
    const QString first = outName() + "_0001.pdf";
    device.steps[1].waitFor = [first] {
        if (!QFileInfo::exists(first))
            return false;
        // The file shows up slightly before the exchange thread goes back to waiting. The pause
        // makes it likely that page 2 meets a thread that is already asleep, which is the wake-up
        // to be tested.
        QThread::msleep(50);
        return true;
    };
    Request r;
    r->SetOutFormat(4325);
    const QString name = outName();
    r->SetOutFileName(&name);
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(kHangBound);
    // The timing is shared by the whole process, so the usual values are kept and put back before
    // the final checks.
    const tav::Timing usual = tav::GetTiming();
    tav::Timing slow = usual;
    slow.pollMs = uint32_t(bound.count());  // a poll step would now outlast the test's bound
    tav::SetTiming(slow);
    QElapsedTimer timer;
    timer.start();
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    EXPECT_EQ(SCM_WaitForScanEnd(uint32_t(bound.count())), 1);
    SM_ProgressInfo_struct info {};
    SCM_GetProgressInfo(&info, 0);
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    const EndResult e = endScan();
    tav::SetTiming(usual);
    // One missed wake-up would cost a full poll step, as long as the bound itself, and would push
    // the time past half of it.
    EXPECT_LT(timer.elapsed(), bound.count() / 2) << "the scan waited out a poll step";
    EXPECT_EQ(e.ok, 1) << std::hex << e.error;
    EXPECT_EQ(e.next, 3u);
    EXPECT_EQ(targets(save), QStringList({"Scan_0001.pdf", "Scan_0002.pdf"}));
}

// ---- cancel, save failure, end during a batch ----------------------------------------------

TEST_F(EngineTest, CancelMidBatchEndsQuicklyWithTheDevicesCode)
{
    // The cancel may come before, between or after the two pages, so the test checks only the end,
    // its code and the cleaning up, not how many pages were saved.
    addPages(device, 2);
    device.steps.push_back(blockStep());
    device.cancelError = layerError(0xF0B0D);
    Request r;
    r->SetScanType(4167);
    const QString name = outName();
    r->SetOutFileName(&name);
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(SCM_SetEvent(0), 1);
    pollUntilFinished();
    const EndResult e = endScan();
    EXPECT_LT(timer.elapsed(), kAtOnceMs);
    EXPECT_EQ(e.ok, 0);
    // The result is the code the device gives for its cancelled scan, not one made up by the
    // engine.
    EXPECT_EQ(e.error, 0xF0B0Du);
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    EXPECT_TRUE(workingFolders().isEmpty());
    for (const QString& f : device.deliveredFiles)
        EXPECT_FALSE(QFileInfo::exists(f));
}

TEST_F(EngineTest, CancelWhileThePageIsSavedRemovesThePartialFile)
{
    // Pages 1 and 2 are saved; page 3 is still being written when the user cancels, and the
    // device ends the scan with its cancel code.
    addPages(device, 3);
    device.steps.push_back(blockStep());
    device.cancelError = driverError(-9924);
    // From the third image on, the fake creates the file but does not finish it until the job is
    // cancelled.
    save.holdFromImage = 3;
    Request r;
    r->SetScanType(4167);
    r->SetOutFormat(4325);
    const QString name = outName();
    r->SetOutFileName(&name);
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    QElapsedTimer timer;
    timer.start();
    // Page 3 must already have its partial file when the cancel comes, or there would be nothing
    // to remove. The time limit keeps a failure from hanging the test.
    while (!QFileInfo::exists(outName() + "_0003.pdf") && timer.elapsed() < kAtOnceMs)
        QThread::msleep(2);
    EXPECT_EQ(SCM_SetEvent(0), 1);
    pollUntilFinished();
    const EndResult e = endScan();
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(e.error, 0xB0D00u);
    // Two pages were finished, so number 3 is free again and is handed out as the next one.
    EXPECT_EQ(e.next, 3u);
    EXPECT_TRUE(QFileInfo::exists(outName() + "_0002.pdf"));
    EXPECT_FALSE(QFileInfo::exists(outName() + "_0003.pdf"));
    // The cancel must reach the save engine as well, since it is the save engine that holds the
    // page.
    EXPECT_NE(std::find(save.calls.begin(), save.calls.end(), "SetCancelFlag"), save.calls.end());
}

// The device fails after some pages of a feeder batch while the save engine still works on the
// first: every page it handed over whole is saved as it would have been had the scan ended there,
// then the scan fails with the device's code and hands out the device's error. The device may say
// so in its answer to the scan request, the pages it holds following it.
struct PagesBeforeAFailureCase {
    const char* what;
    uint32_t format;
    int pages;          // handed over before the failure
    int64_t driverCode;
    uint32_t code;
    const char* ext;
    // When true, the scan request itself reports the failure and the pages come after it.
    bool requestFails = false;
};

// GoogleTest finds this function by its name and argument type and prints the case's text instead
// of its raw bytes.
void PrintTo(const PagesBeforeAFailureCase& c, std::ostream* out) { *out << c.what; }

class PagesBeforeAFailure : public EngineTest, public ::testing::WithParamInterface<PagesBeforeAFailureCase> {};

TEST_P(PagesBeforeAFailure, AreSavedAndTheScanFailsWithTheDevicesCode)
{
    const PagesBeforeAFailureCase& c = GetParam();
    addPages(device, c.pages);
    PVICA_ErrorPtr failure = driverError(c.driverCode);
    // Runs on the engine's side while the save engine fills the list, so it takes the fake's lock.
    // It makes the failure arrive while page 1 is still being worked on.
    std::function<bool()> firstPageInTheSaveEngine = [this] {
        std::lock_guard<std::mutex> lock(save.mutex);
        return !save.images.empty();
    };
    // A failed request has its error before any page is taken.
    device.steps.push_back(errorStep(failure, c.requestFails ? nullptr : firstPageInTheSaveEngine));
    save.progressCallsPerImage = 25;   // a page takes a while: the later ones wait in the queue
    if (c.requestFails) {
        device.requestOk = false;
        device.requestError = failure;
    }
    Request r;
    r->SetScanType(4167);
    r->SetOutFormat(c.format);
    const EndResult e = scan(r);
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(e.error, c.code) << std::hex << e.error;
    // Every page handed over counts, so two pages before the failure give 3.
    EXPECT_EQ(e.next, uint32_t(c.pages) + 1);
    PVICA_ErrorPtr handedOut;
    SCM_GetICAError(&handedOut);
    // The pages saved after the failure must not replace or lose the driver's error.
    EXPECT_EQ(handedOut, failure);
    QStringList expected;
    for (int i = 1; i <= c.pages; ++i)
        expected << QStringLiteral("Scan_%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(QLatin1String(c.ext));
    // Compares the whole folder and not just the expected names, so a device file left behind
    // would show up too. Joined into one string, a difference is easy to read.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).join(' ').toStdString(), expected.join(' ').toStdString());
    // A failure of the device must not cancel the save engine, or the pages already handed over
    // would be lost.
    EXPECT_EQ(std::find(save.calls.begin(), save.calls.end(), "SetCancelFlag"), save.calls.end());
    EXPECT_TRUE(workingFolders().isEmpty());
}

// Single and multi-page formats run with one and two pages, so the failure meets both an empty and
// a filled queue. Driver code -9924 maps to 0xB0D00 and -9931 to 0xB0C00. The last two rows fail
// in the request.
INSTANTIATE_TEST_SUITE_P(
    FeederBatches, PagesBeforeAFailure,
    ::testing::Values(PagesBeforeAFailureCase {"jpegAfterPage1", 4321, 1, -9924, 0xB0D00, "jpg"},
                      PagesBeforeAFailureCase {"jpegAfterPage2", 4321, 2, -9931, 0xB0C00, "jpg"},
                      PagesBeforeAFailureCase {"tiffAfterPage1", 4322, 1, -9931, 0xB0C00, "tif"},
                      PagesBeforeAFailureCase {"tiffAfterPage2", 4322, 2, -9924, 0xB0D00, "tif"},
                      PagesBeforeAFailureCase {"pdfAfterPage1", 4325, 1, -9924, 0xB0D00, "pdf"},
                      PagesBeforeAFailureCase {"pdfAfterPage2", 4325, 2, -9931, 0xB0C00, "pdf"},
                      PagesBeforeAFailureCase {"multiPagePdfAfterPage1", 4326, 1, -9931, 0xB0C00, "pdf"},
                      PagesBeforeAFailureCase {"multiPagePdfAfterPage2", 4326, 2, -9924, 0xB0D00, "pdf"},
                      PagesBeforeAFailureCase {"jpegRequestFailsAfterPage1", 4321, 1, -9931, 0xB0C00, "jpg", true},
                      PagesBeforeAFailureCase {"pdfRequestFailsAfterPage2", 4325, 2, -9924, 0xB0D00, "pdf", true}),
    [](const ::testing::TestParamInfo<PagesBeforeAFailureCase>& info) { return std::string(info.param.what); });

// The user's cancel also ends the saving of the pages before a device failure: a save job that
// never finishes them does not hold the scan.
TEST_F(EngineTest, CancelWhileThePagesBeforeAFailureAreSavedEndsTheScan)
{
    addPages(device, 2);
    device.steps.push_back(errorStep(driverError(-9931)));
    // No page gets finished, so without a cancel the scan would stay in its saving phase.
    save.holdFromImage = 1;
    Request r;
    r->SetScanType(4167);
    r->SetOutFormat(4325);
    const QString name = outName();
    r->SetOutFileName(&name);
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    QElapsedTimer timer;
    timer.start();
    auto handedOver = [&] {
        std::lock_guard<std::mutex> lock(save.mutex);
        return save.images.size();
    };
    // The short wait for the scan's end doubles as the pause between two looks, and it stops the
    // loop if the scan ends too early. The check after it then reports that.
    while (handedOver() < 2 && timer.elapsed() < kAtOnceMs && !SCM_WaitForScanEnd(2)) {
    }
    SM_ProgressInfo_struct info {};
    EXPECT_EQ(SCM_GetProgressInfo(&info, 0), 1);
    EXPECT_EQ(info.bFinishSaveProcess, 0) << "the scan ended before its pages were saved";
    EXPECT_EQ(SCM_SetEvent(0), 1);
    pollUntilFinished();
    const EndResult e = endScan();
    EXPECT_LT(timer.elapsed(), kAtOnceMs);
    EXPECT_EQ(e.ok, 0);
    // The device's failure came first and stays the result; the later cancel does not replace it.
    EXPECT_EQ(e.error, 0xB0C00u) << std::hex << e.error;
    EXPECT_FALSE(QFileInfo::exists(outName() + "_0002.pdf"));   // the page it had not finished
    EXPECT_EQ(e.next, 2u);
}

TEST_F(EngineTest, SaveFailureMidBatchStopsTheDevice)
{
    addPages(device, 2);
    device.steps.push_back(blockStep());  // the feeder would wait for more
    // The second page fails in the save engine while the device still waits for paper, so nothing
    // but the engine can stop the feeder.
    save.failAtImage = 2;
    Request r;
    r->SetScanType(4167);
    QElapsedTimer timer;
    timer.start();
    const EndResult e = scan(r);
    EXPECT_LT(timer.elapsed(), kAtOnceMs);
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(e.error, 0xA1234u);
    // Exactly one stop, event 0, was sent to the device.
    EXPECT_EQ(device.events, std::vector<int32_t>({0}));
    EXPECT_TRUE(workingFolders().isEmpty());
}

TEST_F(EngineTest, SaveJobFailingOnItsOwnStopsTheDevice)
{
    // The page's file never appears: the job thread fails while the exchange thread waits.
    addPages(device, 1);
    device.steps.push_back(blockStep());
    // Page 1 would need a thousand progress calls, so its file does not appear before the failure
    // at the third call.
    save.progressCallsPerImage = 1000;
    save.failAtProgressCall = 3;
    save.failCode = 0xAE900;
    Request r;
    r->SetScanType(4167);
    const QString name = outName();
    r->SetOutFileName(&name);
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    pollUntilFinished();
    // The engine stops the device itself, before the caller ends the scan.
    auto events = [&] {
        std::lock_guard<std::mutex> lock(device.mutex);
        return device.events;
    };
    QElapsedTimer timer;
    timer.start();
    // The progress can report the end a little before the stop reaches the device, so the test
    // gives it time.
    while (events().empty() && timer.elapsed() < kAtOnceMs)
        QThread::msleep(2);
    EXPECT_EQ(events(), std::vector<int32_t>({0}));
    const EndResult e = endScan();
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(e.error, 0xAE900u);
}

TEST_F(EngineTest, SaveFailureWithoutCodeGivesTheEnginesCode)
{
    addPages(device, 1);
    save.failAtImage = 1;
    // The failing image comes without a code, so the engine has to fill in 0xBCA01 as it does for
    // the direct calls.
    save.giveNoCode = true;
    Request r;
    const EndResult e = scan(r);
    EXPECT_EQ(e.error, 0xBCA01u);
}

// Ending a scan early is not a cancel: the device is stopped, but pages already delivered are
// saved and the result is a success.
TEST_F(EngineTest, EndScanDuringABatchStopsTheDeviceAndKeepsQueuedPages)
{
    addPages(device, 2);
    device.steps.push_back(blockStep());
    Request r;
    const QString name = outName();
    r->SetOutFileName(&name);
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    QElapsedTimer timer;
    timer.start();
    auto saved = [&] {
        std::lock_guard<std::mutex> lock(save.mutex);
        return save.images.size();
    };
    // Both pages must have reached the save engine first, or the next number would depend on
    // timing.
    while (saved() < 2 && timer.elapsed() < kAtOnceMs)
        QThread::msleep(2);
    const EndResult e = endScan();
    EXPECT_LT(timer.elapsed(), kAtOnceMs);
    EXPECT_EQ(e.ok, 1) << std::hex << e.error;
    EXPECT_EQ(e.next, 3u);
    EXPECT_EQ(device.events, std::vector<int32_t>({0}));
}

// ---- thread starts --------------------------------------------------------------------------

namespace {
// How many thread starts still succeed. The test sets it before each scan.
int g_startsBeforeFailure = 0;
StatusCode failingStarter(ComPthreadRecord** rec, ComPthreadStartRoutine start, void* arg)
{
    // The count drops with each call and goes on below zero, so after the allowed starts all later
    // ones fail. With 1 the first call sees 1 and starts a thread, the second sees 0 and fails.
    if (g_startsBeforeFailure-- > 0)
        return ComPthreadCreate(rec, start, arg);
    *rec = nullptr;
    return 0xDCA02;
}
}  // namespace

TEST_F(EngineTest, ThreadThatFailsToStartLeavesNothingToWaitFor)
{
    // With 0 the scan thread cannot start and StartScan fails at once. With 1 StartScan succeeds,
    // and the failure comes up inside the running scan, where polling has to find it.
    for (int okStarts : {0, 1}) {  // the scan thread, then the exchange thread fails
        g_startsBeforeFailure = okStarts;
        tav::SetThreadStarter(&failingStarter);
        addPages(device, 1);
        Request r;
        const QString name = outName();
        r->SetOutFileName(&name);
        begin();
        QElapsedTimer timer;
        timer.start();
        const uint8_t started = SCM_StartScan(r.p);
        EXPECT_EQ(started, okStarts ? 1 : 0);
        if (started)
            pollUntilFinished();
        const EndResult e = endScan();
        // Neither case may wait for a thread that does not exist, so the end has to come quickly.
        EXPECT_LT(timer.elapsed(), kAtOnceMs);
        EXPECT_EQ(e.ok, 0);
        EXPECT_EQ(e.error, 0xDCA02u);
        EXPECT_EQ(SCM_TerminateScanModule(), 1);
        // The page of a scan that never ran would otherwise be added to the next round's.
        device.steps.clear();
    }
}

TEST_F(EngineTest, TerminateDuringAScanEndsItFirst)
{
    addPages(device, 1);
    device.steps.push_back(blockStep());
    Request r;
    const QString name = outName();
    r->SetOutFileName(&name);
    begin();
    ASSERT_EQ(SCM_StartScan(r.p), 1);
    QElapsedTimer timer;
    timer.start();
    // EndScan is not called here on purpose. Terminate has to stop the blocked device and end the
    // scan before it removes the working folder, which the scan is still using.
    EXPECT_EQ(SCM_TerminateScanModule(), 1) << std::hex << error();
    EXPECT_LT(timer.elapsed(), kAtOnceMs);
    EXPECT_TRUE(workingFolders().isEmpty());
    // At most one cancel: none when the scan ended before the device was asked to scan.
    EXPECT_LE(device.events.size(), 1u);
}
