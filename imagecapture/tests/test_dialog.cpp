// The driver dialog with the scanner view and the stand-in driver: pages in bands, written as
// TIFF files on the finalize queue, with the view's corrections and rotation.
#include <VORDAK/CZQPV_ICABand.h>
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUIOn.h>

#include <Brask/SMScanParam.h>

#include <ostrel/imageio/source.h>
#include <ostrel/standin/testbundle.h>
#include <ostrel/standin/virtualscanner.h>

#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include "Waits.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <deque>

namespace st = ostrel::standin;
namespace icl = ostrel::icl;
namespace io = ostrel::imageio;

namespace {

QApplication* app()
{
    static int argc = 1;
    static char name[] = "vordak-dialog-test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        // A screen larger than the dialog, so that it can be centred over a window.
        static QTemporaryDir config;
        QFile file(config.filePath(QStringLiteral("screen.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1600, "height": 1000}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file.fileName()));
        return new QApplication(argc, argv);
    }();
    return a;
}

struct Result {
    bool requested = false;
    PVICA_ErrorPtr requestError;
    std::vector<CZQPV_ICAIMAGEPROPERTYPtr> pages;
    PVICA_ErrorPtr pageError;
};

uint32_t code(const PVICA_ErrorPtr& e) { return e ? uint32_t(e->code) : 0; }

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        qputenv("OSTREL_ROOT", dir.path().toUtf8());
        ostrel::testing::usePrivateHome(dir.path());
        qputenv("OSTREL_BONJOUR", "fake");
        ASSERT_FALSE(st::installBundle(dir.path()).isEmpty());
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        browse().deviceCommon().setIsAlreadyGetDSNames(true);
        browse().startBrowse();
        provider = st::provider();
        ASSERT_TRUE(provider);
        out = dir.path() + QStringLiteral("/out");
        QDir().mkpath(out);
    }
    void TearDown() override
    {
        CZQPV_ICAUIOn::setShownHook(nullptr);
        if (provider)
            provider->removeAll();
        EXPECT_TRUE(vordak_test::pumpUntil([] { return browse().scanners().empty(); }));
        browse().stopBrowse();
    }
    static CZQPV_ICABrowse& browse() { return CZQPV_ICABrowse::sharedInstance(); }

    void plug(const st::Scenario& sc = {})
    {
        scanner = provider->addScanner(st::usbSpec(), sc);
        scanner->plugIn();
        ASSERT_TRUE(vordak_test::pumpUntil([] { return !browse().GetICDevices().empty(); }));
    }

    // Stands in for the user: runs each scan in the view one after the other, then closes the
    // window (unless the dialog is expected to close by itself).
    void user(std::vector<icl::ScanRequestByUser> scans, bool closeAtTheEnd = true)
    {
        auto queue = std::make_shared<std::deque<icl::ScanRequestByUser>>(scans.begin(), scans.end());
        CZQPV_ICAUIOn::setShownHook([queue, closeAtTheEnd](CZQPV_ICAUIOn& dialog) {
            auto* timer = new QTimer(dialog.scannerWindow());
            QObject::connect(timer, &QTimer::timeout, [&dialog, queue, closeAtTheEnd, timer] {
                icl::ScannerView* view = dialog.scannerView();
                if (!view || view->isScanning())
                    return;
                if (!queue->empty()) {
                    view->simulateScan(queue->front());
                    queue->pop_front();
                } else if (closeAtTheEnd) {
                    timer->stop();
                    dialog.scannerWindow()->close();
                }
            });
            timer->start(20);
        });
    }

    Result request(uint32_t maxWidth = 0xFFFFFFFF, uint32_t maxLength = 0xFFFFFFFF)
    {
        Result r;
        ISM_SCAN_PARAM* p = nullptr;
        NEW_SM_SCAN_PARAM(&p);
        p->SetUIMode(4080);
        p->SetPullPushScan(4770);
        p->SetInterface(4720);
        p->SetScanType(4162);
        p->SetMaxImageWidth(maxWidth);
        p->SetMaxImageLength(maxLength);
        auto device = browse().GetICDevices().at(0);
        auto work = [&] {
            QSizeF size(0, 0);
            r.requested = CZQPV_ICAScanner::PVICA_RequestScan(device, p, &size, out + QStringLiteral("/page"),
                                                              &r.requestError);
            for (int i = 0; i < 10; ++i) {
                PVICA_ErrorPtr e;
                auto page = CZQPV_ICAScanner::PVICA_GetImageProperty(device, p, &e);
                if (!page) {
                    r.pageError = e;
                    break;
                }
                r.pages.push_back(page);
            }
        };
        // A dialog that hangs is closed as the user would, with its scanner unplugged.
        EXPECT_TRUE(vordak_test::runOffMain(work, {}, [this] {
            QApplication::closeAllWindows();
            if (provider)
                provider->removeAll();
        })) << "the dialog did not end";
        DELETE_SM_SCAN_PARAM(&p);
        return r;
    }

    static icl::ScanRequestByUser gray(double w, double h)
    {
        icl::ScanRequestByUser s;
        s.resolution = 75;
        s.pixelDataType = icl::kPixelDataTypeGray;
        s.bitDepth = 8;
        s.selectionInches = QRectF(0, 0, w, h);
        s.scanRectNonClippedInches = QRectF(-0.1, 0, w + 0.5, h + 1.0);
        return s;
    }
    static bool decode(const QString& path, io::Image* image)
    {
        auto source = io::ImageSource::open(QFile::encodeName(path).toStdString());
        return source && source->decode(image) == io::Error::None;
    }

    QTemporaryDir dir;
    QString out;
    st::VirtualScannerProvider* provider = nullptr;
    std::shared_ptr<st::VirtualScanner> scanner;
};

}  // namespace

TEST_F(DialogTest, ScansInTheDialogBecomePagesInOrderWithTheirCorrections)
{
    st::Scenario sc;
    sc.uniformPage = false;
    plug(sc);
    auto plain = gray(2.0, 3.0);
    auto threshold = plain;
    threshold.imageCorrection = {QVariantMap{{QStringLiteral("ciFilterClass"), QStringLiteral("IKThresholdCorrection")},
                                             {QStringLiteral("inputPower"), 0.5}}};
    auto rotated = plain;
    rotated.rotationAngle = 0.1;
    user({plain, threshold, rotated});
    const Result r = request();
    EXPECT_TRUE(r.requested) << code(r.requestError);
    ASSERT_EQ(r.pages.size(), 3u) << code(r.pageError);
    EXPECT_FALSE(r.pageError);

    io::Image first, second, third;
    ASSERT_TRUE(decode(r.pages[0]->imageURL, &first));
    ASSERT_TRUE(decode(r.pages[1]->imageURL, &second));
    ASSERT_TRUE(decode(r.pages[2]->imageURL, &third));
    EXPECT_EQ(first.width, 150u);
    EXPECT_EQ(first.height, 225u);
    EXPECT_EQ(st::decodePageMark(first.row(0)).page, 1);
    // The threshold leaves only black and white where the plain page has grays.
    auto grays = [](const io::Image& im) {
        size_t n = 0;
        for (uint32_t y = 0; y < im.height; ++y)
            for (uint32_t x = 0; x < im.width; ++x)
                n += im.row(y)[x] != 0 && im.row(y)[x] != 255;
        return n;
    };
    EXPECT_GT(grays(first), 0u);
    EXPECT_EQ(second.width, 150u);
    EXPECT_EQ(grays(second), 0u);
    // The turned page is cut to the selection, one pixel narrower and lower.
    EXPECT_EQ(third.width, 149u);
    EXPECT_EQ(third.height, 224u);
    EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.tmp")}, QDir::Files).size(), 0);
    EXPECT_EQ(browse().finalizeStartCount(), 0u);
}

TEST_F(DialogTest, ClosingTheDialogWithoutScanningGivesNoPages)
{
    plug();
    user({});
    // The page call returns as soon as no page is queued: it does not wait for a scan.
    const Result r = request();
    EXPECT_TRUE(r.requested) << code(r.requestError);
    EXPECT_TRUE(r.pages.empty());
    EXPECT_FALSE(r.pageError);
}

// Without a display (and without a test standing in for the user) nobody could answer the
// dialog: the request is refused at once, before any session is opened.
TEST_F(DialogTest, WithoutADisplayTheDialogIsRefusedInsteadOfWaitingForEver)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
        QGuiApplication::platformName() != QLatin1String("minimal"))
        GTEST_SKIP() << "runs without a display only";
    plug();
    CZQPV_ICAUIOn::setShownHook(nullptr);
    // A dialog shown all the same would block the main thread in its own loop: closed after the
    // bound, the request ends and the checks below tell.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
    guard.start(vordak_test::kHangMs);
    const Result r = request();
    EXPECT_FALSE(r.requested);
    EXPECT_EQ(code(r.requestError), PVICA_Code::DriverDialogUnavailable);
    EXPECT_TRUE(r.pages.empty());
    EXPECT_TRUE(scanner->log(QStringLiteral("open")).empty());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

// The dialog belongs to the application's window that runs the scan: it takes its title, opens
// centred over it and stays above it.
TEST_F(DialogTest, TheDialogOpensOverTheApplicationsWindowWithItsTitle)
{
    plug();
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("ZQ Pictavo2"));
    owner.setGeometry(200, 150, 1000, 700);
    owner.show();
    QApplication::setActiveWindow(&owner);
    ASSERT_TRUE(vordak_test::pumpUntil([&] { return QApplication::activeWindow() == &owner; }));
    QString title;
    QPoint centre;
    QWindow* transient = nullptr;
    CZQPV_ICAUIOn::setShownHook([&](CZQPV_ICAUIOn& dialog) {
        title = dialog.scannerWindow()->windowTitle();
        centre = dialog.scannerWindow()->frameGeometry().center();
        transient = dialog.scannerWindow()->windowHandle()->transientParent();
        dialog.scannerWindow()->close();
    });
    const Result r = request();
    EXPECT_TRUE(r.requested) << code(r.requestError);
    EXPECT_EQ(title, owner.windowTitle());
    EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 2);
    EXPECT_EQ(transient, owner.windowHandle());
}

TEST_F(DialogTest, AnOversizePageClosesTheDialogWithItsSizeError)
{
    st::Scenario sc;
    sc.pageWidthOverride = 10300;
    sc.pageHeightOverride = 10000;
    sc.uniformPage = true;
    sc.bandRows = 256;
    plug(sc);
    user({gray(2.0, 3.0)}, false);   // the user never closes the dialog
    const Result r = request(10208, 14032);
    EXPECT_FALSE(r.requested);
    EXPECT_EQ(code(r.requestError), 0xF9402u);
    EXPECT_TRUE(r.pages.empty());
}

TEST_F(DialogTest, StreamedAndMemoryModesGiveTheSamePage)
{
    st::Scenario sc;
    sc.uniformPage = false;
    plug(sc);
    // Plain, and with a correction (written on the finalize queue in both modes).
    auto brighter = gray(1.0, 1.5);
    brighter.imageCorrection = {QVariantMap{{QStringLiteral("ciFilterClass"), QStringLiteral("CIColorControls")},
                                            {QStringLiteral("inputBrightness"), 0.1}}};
    for (const auto& scan : {gray(1.0, 1.5), brighter}) {
        SCOPED_TRACE(scan.imageCorrection.isEmpty() ? "plain" : "corrected");
        std::vector<io::Image> images;
        for (const int mode : {1, 0}) {
            CZQPV_ICABand::setWriteModeSetting(mode);
            user({scan});
            const Result r = request();
            ASSERT_EQ(r.pages.size(), 1u) << code(r.pageError);
            io::Image im;
            ASSERT_TRUE(decode(r.pages[0]->imageURL, &im));
            images.push_back(std::move(im));
            QFile::remove(r.pages[0]->imageURL);
        }
        CZQPV_ICABand::setWriteModeSetting(1);
        EXPECT_EQ(images[0].width, 75u);
        EXPECT_EQ(images[0].data, images[1].data);
    }
}

TEST_F(DialogTest, ADriverErrorLeavesTheDialogOpenAndThePageSaved)
{
    st::Scenario sc;
    sc.errorAfterPage = 1;
    sc.errorCode = -9924;
    plug(sc);
    auto stillOpen = std::make_shared<bool>(false);
    auto started = std::make_shared<bool>(false);
    CZQPV_ICAUIOn::setShownHook([stillOpen, started](CZQPV_ICAUIOn& dialog) {
        auto* timer = new QTimer(dialog.scannerWindow());
        QObject::connect(timer, &QTimer::timeout, [&dialog, stillOpen, started, timer] {
            icl::ScannerView* view = dialog.scannerView();
            if (!view || view->isScanning())
                return;
            if (!*started) {
                *started = true;
                view->simulateScan(gray(1.0, 1.0));
                return;
            }
            // Once the driver's error is recorded (a close for it would be queued by then), the
            // dialog is still there for the user to close.
            if (!CZQPV_ICABrowse::sharedInstance().deviceCommon().error())
                return;
            timer->stop();
            QTimer::singleShot(100, dialog.scannerWindow(), [&dialog, stillOpen] {
                *stillOpen = dialog.scannerWindow()->isVisible();
                dialog.scannerWindow()->close();
            });
        });
        timer->start(20);
    });
    const Result r = request();
    EXPECT_TRUE(*stillOpen);
    EXPECT_TRUE(r.requested) << code(r.requestError);
    EXPECT_FALSE(r.requestError);   // an error of the driver's domain is not the request's
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(r.pages[0]->imageURL));
    const auto error = browse().deviceCommon().error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -9924);
}
