// Whole scans through the library as it is loaded (the real device layer and the real save
// engine) with the stand-in scanner driver; the saved files are checked with independent tools.
#include "StandinRequest.h"

#include <TAV/TAV.h>
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/PVICA_Constants.h>

#include <Brask/SMScanParam.h>

#include <ostrel/imageio/imageio.h>
#include <ostrel/standin/testbundle.h>
#include <ostrel/standin/virtualscanner.h>

#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

namespace st = ostrel::standin;
namespace io = ostrel::imageio;

namespace {

constexpr char kModel[] = "Ostrel ZQ100 series";
// Tests wait for an event or a state; the bound only catches a hang.
constexpr int kHangMs = 5 * 60 * 1000;

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "tav-standin-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? QCoreApplication::instance()
                                                               : new QCoreApplication(argc, argv);
    return a;
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Request {
    ISM_SCAN_PARAM* p = nullptr;
    explicit Request(uint32_t format) : p(NewStandinA4Request(format, kModel)) {}
    ~Request() { DELETE_SM_SCAN_PARAM(&p); }
    ISM_SCAN_PARAM* operator->() { return p; }
};

struct Outcome {
    uint8_t started = 0;
    uint8_t ended = 0;
    uint32_t next = 0, format = 0, docFlag = 0;
    uint32_t error = 0;
    qint64 ms = 0;   // from the start to the end of SCM_EndScan
    std::string driverError;   // the driver's error of a failed scan
    SM_ProgressInfo_struct last {};
};

uint32_t engineError()
{
    uint32_t code = 0;
    SCM_GetErrorMessage(&code);
    return code;
}

// The output of a tool on a file, or nothing when the tool is not installed.
struct Tool {
    bool present = false;
    int exitCode = -1;
    QString output;
};

Tool runTool(const QString& program, const QStringList& args)
{
    Tool t;
    if (QStandardPaths::findExecutable(program).isEmpty())
        return t;
    t.present = true;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(kHangMs);
    t.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.output = QString::fromLocal8Bit(p.readAll());
    return t;
}

class StandinRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        qputenv("OSTREL_BONJOUR", "fake");
        qputenv("OSTREL_ROOT", dir.path().toUtf8());
        ostrel::testing::usePrivateHome(dir.path());
        qputenv("OSTREL_RUNTIME_DIR", (dir.path() + QStringLiteral("/run")).toUtf8());
        qputenv("OSTREL_EVENT_SOCKET_DIR", (dir.path() + QStringLiteral("/sockets")).toUtf8());
        ASSERT_FALSE(st::installBundle(dir.path()).isEmpty());
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        CZQPV_ICABrowse::sharedInstance().startBrowse();
        provider = st::provider();
        ASSERT_TRUE(provider);
        base = dir.path() + QStringLiteral("/work");
        out = dir.path() + QStringLiteral("/out");
        ASSERT_TRUE(QDir().mkpath(out));
    }

    void TearDown() override
    {
        SCM_EndScan(nullptr, nullptr, nullptr, nullptr);
        SCM_TerminateScanModule();
        pump(20);
    }

    // The USB scanner of the tests with a quick script: short delays, plain pages unless the
    // marks are wanted. One scanner stays plugged in for all the tests: the browser asks the
    // first scanner it sees for its panel buttons over a session that it keeps open, and a
    // scanner unplugged with that session open would leave the next one without a session.
    std::shared_ptr<st::VirtualScanner> plug(st::Scenario sc = {}, bool plainPages = true)
    {
        sc.uniformPage = plainPages;
        sc.openDelayMs = sc.readyDelayMs = sc.selectDelayMs = sc.messageDelayMs = 2;
        sc.closeDelayMs = sc.completeDelayMs = 2;
        static std::shared_ptr<st::VirtualScanner> shared;
        if (!shared) {
            shared = provider->addScanner(st::usbSpec(), sc);
            shared->plugIn();
            QElapsedTimer t;
            t.start();
            auto queried = [&] {
                for (const auto& e : shared->log())
                    if (e.kind == QLatin1String("callback") && e.name == QLatin1String("messageCompleted"))
                        return true;
                return false;
            };
            while (!queried() && t.elapsed() < kHangMs)
                pump(10);
        }
        shared->setScenario(sc);
        shared->setDocumentsInFeeder(sc.sheetsInFeeder);
        shared->clearLog();
        scanner = shared;
        EXPECT_FALSE(CZQPV_ICABrowse::sharedInstance().GetICDevices().empty());
        return scanner;
    }

    void begin()
    {
        ASSERT_EQ(SCM_InitializeScanModule(), 1);
        ICMSTR_CLASS* folder = nullptr;
        ASSERT_EQ(NEW_CMSTR_CLASS_WSTR_LEN(&folder, &base, 1024), 0u);
        EXPECT_EQ(SCM_SetTempFolderPath(folder), 1) << std::hex << engineError();
        DELETE_CMSTR_CLASS(&folder);
    }

    // One whole scan. `poll` runs on every progress poll (the user's side); the main thread's
    // event loop turns meanwhile, as the device layer's callbacks need.
    Outcome scan(Request& r, const QString& name,
                 const std::function<void(const SM_ProgressInfo_struct&)>& poll = {}, bool terminate = true)
    {
        Outcome o;
        const QString outName = out + QLatin1Char('/') + name;
        r->SetOutFileName(&outName);
        begin();
        QElapsedTimer timer;
        timer.start();
        o.started = SCM_StartScan(r.p);
        while (timer.elapsed() < kHangMs) {
            SCM_GetProgressInfo(&o.last, 0);
            if (o.last.bFinishSaveProcess == 1)
                break;
            if (poll)
                poll(o.last);
            pump(10);
        }
        EXPECT_EQ(o.last.bFinishSaveProcess, 1) << "the scan did not finish";
        o.ended = SCM_EndScan(&o.next, &o.format, &o.docFlag, nullptr);
        o.ms = timer.elapsed();
        o.error = engineError();
        if (o.error == 0xB0C00 || o.error == 0xB0D00) {
            PVICA_ErrorPtr driver;
            SCM_GetICAError(&driver);
            if (driver)
                o.driverError = QStringLiteral("%1 %2").arg(driver->code).arg(driver->localizedDescription).toStdString();
        }
        if (terminate) {
            EXPECT_EQ(SCM_TerminateScanModule(), 1);
        }
        return o;
    }

    QString file(const QString& name, int number, const char* ext) const
    {
        return out + QLatin1Char('/') + name + QString::asprintf("_%04d.", number) + QLatin1String(ext);
    }

    // What is left in the output folder besides the saved files (the device's page files).
    std::string outputFolder() const
    {
        return QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
    }
    QStringList workingFolders() const
    {
        return QDir(base).entryList({QStringLiteral("ZQ_PICTAVO*")}, QDir::Dirs | QDir::Hidden);
    }

    static void checkPdf(const QString& path)
    {
        const Tool t = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
        if (!t.present)
            return;
        EXPECT_EQ(t.exitCode, 0) << path.toStdString() << "\n" << t.output.toStdString();
        const Tool pages = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), path});
        EXPECT_EQ(pages.output.trimmed(), QStringLiteral("1")) << path.toStdString();
    }

    QTemporaryDir dir;
    QString base, out;
    st::VirtualScannerProvider* provider = nullptr;
    std::shared_ptr<st::VirtualScanner> scanner;
};

// A saved gray page, decoded (empty when it cannot be read).
io::Image decodePage(const QString& path)
{
    io::Image image;
    auto source = io::ImageSource::open(QFile::encodeName(path).toStdString());
    if (!source || source->decode(&image) != io::Error::None)
        return {};
    return image;
}

// The stand-in's page mark (16 pixels from the page's top-left corner along its top edge), read
// where a page turned by `rotation` has it.
st::PageMark markOfTurnedPage(const io::Image& image, int16_t rotation)
{
    uint8_t edge[16] = {};
    for (uint32_t i = 0; i < 16 && !image.empty(); ++i) {
        switch (rotation) {
        case 4751:   // a quarter clockwise: the top edge is the right edge, read downwards
            edge[i] = image.row(i)[image.width - 1];
            break;
        case 4753:   // a quarter counter-clockwise: the left edge, read upwards
            edge[i] = image.row(image.height - 1 - i)[0];
            break;
        default:
            edge[i] = image.row(0)[i];
        }
    }
    return st::decodePageMark(edge);
}

}  // namespace

TEST_F(StandinRoad, TheDeviceListNamesTheStandinScanner)
{
    plug();
    begin();
    char** names = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(SCM_GetDeviceList(&names, &count), 1) << std::hex << engineError();
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(names[0], kModel);
    EXPECT_EQ(SCM_ReleaseDeviceList(names, count), 1);
}

// An A4 page at 300 dpi in colour, saved as JPEG with the engine's Exif, as TIFF and as PNG.
TEST_F(StandinRoad, AnA4PageBecomesAnImageFileOfTheFormat)
{
    struct Case {
        uint32_t format;
        const char* ext;
    } cases[] = {{4321, "jpg"}, {4322, "tif"}, {4323, "png"}};
    plug();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Request r(c.format);
        const QString name = QStringLiteral("A4_") + QString::number(c.format);
        const Outcome o = scan(r, name);
        ASSERT_EQ(o.started, 1) << std::hex << o.error;
        ASSERT_EQ(o.ended, 1) << std::hex << o.error << " " << o.driverError;
        EXPECT_EQ(o.next, 2u);
        EXPECT_EQ(o.format, c.format);
        const QString path = file(name, 1, c.ext);
        ASSERT_TRUE(QFileInfo::exists(path)) << outputFolder();

        const Tool exif = runTool(QStringLiteral("exiftool"),
                                  {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a"),
                                   QStringLiteral("-n"), QStringLiteral("-ImageWidth"), QStringLiteral("-ImageHeight"),
                                   QStringLiteral("-Make"), QStringLiteral("-Model"), QStringLiteral("-Software"),
                                   QStringLiteral("-s3"), path});
        if (exif.present) {
            EXPECT_EQ(exif.exitCode, 0) << exif.output.toStdString();
            EXPECT_TRUE(exif.output.contains(QStringLiteral("2480"))) << exif.output.toStdString();
            EXPECT_TRUE(exif.output.contains(QStringLiteral("3507"))) << exif.output.toStdString();
            // The validation's counts of errors, warnings and minor warnings come first.
            EXPECT_TRUE(exif.output.startsWith(QStringLiteral("0 0 0\n"))) << exif.output.toStdString();
            if (c.format == 4321) {
                EXPECT_TRUE(exif.output.contains(QStringLiteral("Ostrel"))) << exif.output.toStdString();
                EXPECT_TRUE(exif.output.contains(QLatin1String(kModel))) << exif.output.toStdString();
                EXPECT_TRUE(exif.output.contains(QStringLiteral("Pictavo2"))) << exif.output.toStdString();
            }
        }
        if (c.format == 4322) {
            const Tool tiff = runTool(QStringLiteral("tiffinfo"), {path});
            if (tiff.present) {
                EXPECT_EQ(tiff.exitCode, 0) << tiff.output.toStdString();
                EXPECT_TRUE(tiff.output.contains(QStringLiteral("Image Width: 2480 Image Length: 3507")))
                    << tiff.output.toStdString();
                EXPECT_TRUE(tiff.output.contains(QStringLiteral("Samples/Pixel: 3"))) << tiff.output.toStdString();
            }
        }
        // Only the saved file is left; the engine's working folder is gone.
        EXPECT_EQ(QDir(out).entryList({name + QStringLiteral("*")}), QStringList {QFileInfo(path).fileName()})
            << outputFolder();
        EXPECT_TRUE(workingFolders().isEmpty());
    }
    if (!QStandardPaths::findExecutable(QStringLiteral("exiftool")).size() ||
        !QStandardPaths::findExecutable(QStringLiteral("tiffinfo")).size())
        GTEST_SKIP() << "exiftool or tiffinfo is not installed: the files were not checked by them";
}

// Three feeder pages: a PDF per page in both PDF formats (a pull scan's pages are combined by
// the application afterwards), numbered from the first number, and the format reported back.
TEST_F(StandinRoad, FeederPagesBecomeOnePdfEach)
{
    for (const uint32_t format : {4325u, 4326u}) {
        SCOPED_TRACE(format);
        st::Scenario sc;
        sc.sheetsInFeeder = 3;
        plug(sc);
        Request r(format);
        r->SetScanType(4167);
        r->SetResolution(4280);   // 75 dpi keeps the pages small
        const QString name = QStringLiteral("Feeder") + QString::number(format);
        const Outcome o = scan(r, name);
        ASSERT_EQ(o.started, 1) << std::hex << o.error;
        ASSERT_EQ(o.ended, 1) << std::hex << o.error;
        EXPECT_EQ(o.next, 4u);
        EXPECT_EQ(o.format, format);
        EXPECT_EQ(o.last.uiTotalFileNum, 3u);
        EXPECT_EQ(o.last.uiSavedFileNum, 3u);
        QStringList expected;
        for (int i = 1; i <= 3; ++i) {
            const QString path = file(name, i, "pdf");
            expected << QFileInfo(path).fileName();
            ASSERT_TRUE(QFileInfo::exists(path)) << outputFolder();
            checkPdf(path);
        }
        EXPECT_EQ(outputFolder(), expected.join(QLatin1Char(' ')).toStdString());
        EXPECT_TRUE(workingFolders().isEmpty());
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    }
    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
        GTEST_SKIP() << "qpdf is not installed: the files were not checked by it";
}

// A driver failure in the middle of a batch stays the engine's error until the next start of an
// operation, and the driver's own error is handed out.
TEST_F(StandinRoad, ADriverErrorIsStickyUntilTheModuleIsInitialised)
{
    st::Scenario sc;
    sc.sheetsInFeeder = 3;
    sc.errorAfterPage = 1;
    sc.errorCode = -9924;
    plug(sc);
    Request r(4322);
    r->SetScanType(4167);
    r->SetResolution(4280);
    const Outcome o = scan(r, QStringLiteral("Jam"), {}, false);
    ASSERT_EQ(o.started, 1);
    EXPECT_EQ(o.last.bFinishSaveProcess, 1);
    EXPECT_EQ(o.ended, 0);
    EXPECT_EQ(o.error, 0xB0D00u);
    PVICA_ErrorPtr driver;
    EXPECT_EQ(SCM_GetICAError(&driver), 1);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->code, -9924);
    EXPECT_EQ(driver->domain, QLatin1String(PVICA_ERROR_DOMAIN_ICADRIVER));

    // Refused while the error is kept, whatever the request.
    Request again(4322);
    const QString name = out + QStringLiteral("/Again");
    again->SetOutFileName(&name);
    EXPECT_EQ(SCM_StartScan(again.p), 0);
    EXPECT_EQ(engineError(), 0xB0D00u);
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    EXPECT_TRUE(workingFolders().isEmpty());
    EXPECT_EQ(outputFolder().find("__"), std::string::npos) << outputFolder();

    ASSERT_EQ(SCM_InitializeScanModule(), 1);
    EXPECT_EQ(engineError(), 0u);
}

// The scanner fails after page 1 or 2 of three sheets: the pages it handed over whole are saved
// as they would have been had the scan ended there, and the scan fails with the driver's error.
TEST_F(StandinRoad, PagesHandedOverBeforeADriverErrorAreSaved)
{
    struct Case {
        uint32_t format;
        const char* ext;
        int afterPage;
        st::ErrorVia via;
    };
    const Case cases[] = {
        {4321, "jpg", 1, st::ErrorVia::Both},     {4321, "jpg", 2, st::ErrorVia::Complete},
        {4322, "tif", 1, st::ErrorVia::Complete}, {4322, "tif", 2, st::ErrorVia::Both},
        {4326, "pdf", 1, st::ErrorVia::Both},     {4326, "pdf", 2, st::ErrorVia::Both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " after page " << c.afterPage << " via " << int(c.via));
        st::Scenario sc;
        sc.sheetsInFeeder = 3;
        sc.errorAfterPage = c.afterPage;
        sc.errorCode = -9931;
        sc.errorVia = c.via;
        plug(sc);
        Request r(c.format);
        r->SetScanType(4167);
        r->SetResolution(4280);
        const QString name = QStringLiteral("Failed%1_%2").arg(c.format).arg(c.afterPage);
        const Outcome o = scan(r, name);
        EXPECT_EQ(o.ended, 0);
        EXPECT_EQ(o.error, 0xB0C00u) << std::hex << o.error;
        EXPECT_EQ(o.driverError.rfind("-9931 ", 0), 0u) << o.driverError;
        EXPECT_EQ(o.next, uint32_t(c.afterPage) + 1);
        QStringList expected;
        for (int i = 1; i <= c.afterPage; ++i)
            expected << QFileInfo(file(name, i, c.ext)).fileName();
        EXPECT_EQ(outputFolder(), expected.join(QLatin1Char(' ')).toStdString());
        for (int i = 1; i <= c.afterPage && c.format == 4326; ++i)
            checkPdf(file(name, i, c.ext));
        EXPECT_TRUE(workingFolders().isEmpty());
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    }
}

// A cancel while the feeder runs stops the device: the scan ends at once with what was saved,
// and the next number follows the last saved page.
TEST_F(StandinRoad, ACancelInTheMiddleOfABatchEndsWithinSeconds)
{
    st::Scenario sc;
    sc.sheetsInFeeder = 8;
    sc.pageDelayMs = 60;   // time to cancel between pages
    plug(sc);
    Request r(4322);
    r->SetScanType(4167);
    r->SetResolution(4280);
    bool cancelled = false;
    const Outcome o = scan(r, QStringLiteral("Cancel"), [&](const SM_ProgressInfo_struct& p) {
        if (!cancelled && p.uiSavedFileNum >= 2) {
            cancelled = true;
            EXPECT_EQ(SCM_SetEvent(TAV_EVENT_CANCEL), 1);
        }
    });
    ASSERT_TRUE(cancelled);
    EXPECT_LT(o.ms, 5000);
    EXPECT_FALSE(scanner->log(QStringLiteral("cancel")).empty());
    const QStringList saved = QDir(out).entryList({QStringLiteral("Cancel_*.tif")}, QDir::Files);
    EXPECT_GE(saved.size(), 2);
    EXPECT_LT(saved.size(), 8);
    // The device ends a cancelled scan with its cancel code, which the engine hands out as the
    // driver's error; the numbering goes on after the saved pages.
    if (o.error != 0) {
        EXPECT_EQ(o.error, 0xB0C00u) << std::hex << o.error;
        PVICA_ErrorPtr driver;
        SCM_GetICAError(&driver);
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->code, ostrel::icl::kErrorCancelled);
    }
    EXPECT_EQ(o.next, uint32_t(saved.size()) + 1);
    EXPECT_EQ(outputFolder(), saved.join(QLatin1Char(' ')).toStdString()) << "device page files or partial pages are left";
    EXPECT_TRUE(workingFolders().isEmpty());
}

// The save engine cannot write page 2 (a folder stands at its path): the scan ends with the
// save engine's code, the device is stopped, and nothing but page 1 is left.
TEST_F(StandinRoad, ASaveFailureInTheMiddleOfABatchEndsWithinSeconds)
{
    st::Scenario sc;
    sc.sheetsInFeeder = 6;
    sc.pageDelayMs = 30;
    plug(sc);
    Request r(4322);
    r->SetScanType(4167);
    r->SetResolution(4280);
    const QString blocked = file(QStringLiteral("Fail"), 2, "tif");
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/kept")));
    const Outcome o = scan(r, QStringLiteral("Fail"), {}, false);
    EXPECT_LT(o.ms, 5000);
    EXPECT_EQ(o.ended, 0);
    EXPECT_NE(o.error, 0u);
    EXPECT_EQ((o.error >> 16) & 0xFF, 0x0Au) << std::hex << o.error;   // the save engine's own code
    EXPECT_FALSE(scanner->log(QStringLiteral("cancel")).empty()) << "the device was not stopped";
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Fail"), 1, "tif")));
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(outputFolder(), "Fail_0001.tif Fail_0002.tif");
    EXPECT_TRUE(workingFolders().isEmpty());
}

// The scan size the engine computes is the size of the page the device scans and the save engine
// saves; a resolution the engine cannot turn into a size stops the scan before the device moves.
TEST_F(StandinRoad, TheScanSizeReachesTheDeviceAndTheSavedPage)
{
    struct Case {
        uint16_t paper, resolution;
        uint32_t customWidth, customHeight;
        uint32_t width, height;
    } cases[] = {{4259, 4280, 0, 0, 637, 825}, {4262, 4284, 163200, 211200, 2550, 3300}};
    plug();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        Request r(4322);
        r->SetColorMode(4221);   // gray keeps the large page quick
        r->SetPaperSize(c.paper);
        r->SetResolution(c.resolution);
        r->SetCustomWidth(c.customWidth);
        r->SetCustomHeight(c.customHeight);
        const QString name = QStringLiteral("Size") + QString::number(++n);
        const Outcome o = scan(r, name);
        ASSERT_EQ(o.ended, 1) << std::hex << o.error;
        auto source = io::ImageSource::open(QFile::encodeName(file(name, 1, "tif")).toStdString());
        ASSERT_TRUE(source) << outputFolder();
        EXPECT_EQ(source->properties().width, c.width);
        EXPECT_EQ(source->properties().height, c.height);
    }

    scanner->clearLog();
    Request automatic(4322);
    automatic->SetResolution(4296);
    const Outcome o = scan(automatic, QStringLiteral("Auto"));
    EXPECT_EQ(o.ended, 0);
    EXPECT_EQ(o.error, 0xBCA0Fu) << std::hex << o.error;
    EXPECT_TRUE(scanner->log(QStringLiteral("open")).empty());
    EXPECT_TRUE(scanner->log(QStringLiteral("scan")).empty());
    EXPECT_TRUE(workingFolders().isEmpty());
}

// Six pages of a two-sided feeder scan turn as the feeder's settings ask: the front pages one
// way, the rear pages the other; on the flatbed nothing turns.
TEST_F(StandinRoad, DuplexPagesTurnFrontAndRearByTheFeederSettings)
{
    st::Scenario sc;
    sc.sheetsInFeeder = 3;
    struct Case {
        uint32_t scanType;
        int pages;
        int16_t odd, even;
    } cases[] = {{4169, 6, 4753, 4751}, {4160, 1, 4750, 4750}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanType);
        plug(sc, false);   // the pages carry their marks
        Request r(4322);
        r->SetColorMode(4221);
        r->SetResolution(4280);
        r->SetScanType(c.scanType);
        r->SetADFOrientation(3614);
        r->SetADFRotateRearImage(3615);
        r->SetSOHO(5100);
        const QString name = QStringLiteral("Turn") + QString::number(c.scanType);
        const Outcome o = scan(r, name);
        ASSERT_EQ(o.ended, 1) << std::hex << o.error;
        EXPECT_EQ(o.next, uint32_t(c.pages) + 1);
        for (int i = 1; i <= c.pages; ++i) {
            SCOPED_TRACE(i);
            const io::Image page = decodePage(file(name, i, "tif"));
            ASSERT_FALSE(page.empty()) << outputFolder();
            ASSERT_EQ(page.channels, 1u);
            const int16_t rotation = (i % 2) ? c.odd : c.even;
            const bool quarter = rotation == 4751 || rotation == 4753;
            EXPECT_EQ(page.width < page.height, !quarter) << page.width << " x " << page.height;
            const st::PageMark mark = markOfTurnedPage(page, rotation);
            EXPECT_EQ(mark.page, i);
            EXPECT_EQ(mark.back, c.scanType == 4169 && i % 2 == 0);
        }
    }
}
