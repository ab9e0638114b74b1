// Scan requests through the image-capture layer with the stand-in scanner driver: sessions,
// units, settings, capabilities, notices and the hand-over of the pages.
#include <VORDAK/CZQPV_ICABand.h>
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUIOn.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <Brask/SMScanParam.h>

#include <ostrel/imagecapture/clock.h>
#include <ostrel/imageio/source.h>
#include <ostrel/standin/testbundle.h>
#include <ostrel/standin/virtualscanner.h>

#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include "Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace st = ostrel::standin;
namespace icl = ostrel::icl;

namespace {

// QCoreApplication keeps references to argc and argv, so they are static and outlive it. An
// application that already exists is reused, since a process may have just one.
QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "vordak-scan-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? QCoreApplication::instance()
                                                               : new QCoreApplication(argc, argv);
    return a;
}

// Owns one scan request, prefilled as a plain USB flatbed scan in gray at 300 dpi, so a test sets
// just what it varies. Pass it by reference: a copy would hold the same pointer and release it a
// second time.
struct Request {
    ISM_SCAN_PARAM* p = nullptr;
    Request()
    {
        // The parameter object comes from this factory call and has to go back through
        // DELETE_SM_SCAN_PARAM in the destructor, not through delete.
        NEW_SM_SCAN_PARAM(&p);
        p->SetUIMode(4081);
        p->SetPullPushScan(4770);
        p->SetInterface(4720);
        p->SetScanType(4162);
        p->SetResolution(4284);
        p->SetColorMode(4221);
        p->SetPaperSize(4258);
        // This value means no size limit; PageSizeLimits shows a page 10300 pixels wide passing
        // with it.
        p->SetMaxImageWidth(0xFFFFFFFF);
        p->SetMaxImageLength(0xFFFFFFFF);
        // In these switches 4081 is off and 4080 is on.
        p->SetDeviceCompression(4081);
        p->SetLargeSizeScan(4081);
        p->SetAutoImageProcess(4081);
        p->SetPVTorvexNumber(4);
    }
    ~Request() { DELETE_SM_SCAN_PARAM(&p); }
    ISM_SCAN_PARAM* operator->() { return p; }
};

// What one request and its page loop gave. The two errors are kept apart so that a test can tell
// which call reported the failure; pages with a null pageError mean that the scan ended normally.
struct Outcome {
    bool requested = false;
    PVICA_ErrorPtr requestError;
    std::vector<CZQPV_ICAIMAGEPROPERTYPtr> pages;
    PVICA_ErrorPtr pageError;
    // Taken on the scan thread right after the request returns, before the first page call can
    // bring the session to its end.
    bool openAfterRequest = false;
};

// Gives 0 for no error. Negative driver codes wrap here, -9926 to 4294957370, so the tests compare
// those with the error's own code field instead.
uint32_t code(const PVICA_ErrorPtr& e) { return e ? uint32_t(e->code) : 0; }

class ScanTest : public ::testing::Test {
protected:
    // The environment variables and the private home point into the test's own folder before the
    // bundle is installed and browsing starts, so that neither works on the user's real data. An
    // ASSERT that fails ends the setup early, and members set further down then keep their
    // defaults.
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        qputenv("OSTREL_ROOT", dir.path().toUtf8());
        ostrel::testing::usePrivateHome(dir.path());
        qputenv("OSTREL_RUNTIME_DIR", (dir.path() + QStringLiteral("/run")).toUtf8());
        ASSERT_FALSE(st::installBundle(dir.path()).isEmpty());
        // The layer's shared objects outlive a test, so state left by the previous one has to be
        // cleared before browsing starts.
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        browse().deviceCommon().setIsAlreadyGetDSNames(true);   // no launch-time button query here
        browse().startBrowse();
        provider = st::provider();
        ASSERT_TRUE(provider);
        // Gives the one known uuid the names that lanRecord() carries, so that record can be
        // matched to the network scanner. Other devices get no match.
        browse().setBonjourMatcher([](const CZQPV_ICDeviceInfo& d) -> std::optional<CZQPV_BonjourMatch> {
            if (d.uuidString != QStringLiteral("12340000-0000-0000-0000-000000000000"))
                return std::nullopt;
            return CZQPV_BonjourMatch{QStringLiteral("Ostrel ZQ200 series"), QStringLiteral("Ostrel ZQ200 series 7A1B2C")};
        });
        out = dir.path() + QStringLiteral("/out");
        QDir().mkpath(out);
    }
    void TearDown() override
    {
        // The scanners go first, because the wait for their removal needs a browser that is still
        // running.
        unplugAll();
        browse().stopBrowse();
    }

    static CZQPV_ICABrowse& browse() { return CZQPV_ICABrowse::sharedInstance(); }

    // Unplugs every scanner and waits until the browser has let them go.
    void unplugAll()
    {
        // GoogleTest runs TearDown even after SetUp has stopped early, and then there may be no
        // provider yet.
        if (provider)
            provider->removeAll();
        // Removals reach the browser through the event loop, so the loop has to be turned while
        // waiting.
        EXPECT_TRUE(vordak_test::pumpUntil([] { return browse().scanners().empty(); }));
    }

    // Plugs in a scanner and makes it the one whose log count() and lastCzqs() read. Call
    // unplugAll() before a second plug(): the wait ends as soon as the list holds some device, so
    // an old one would satisfy it at once.
    std::shared_ptr<st::VirtualScanner> plug(const st::ScannerSpec& spec, const st::Scenario& scenario = {})
    {
        auto s = provider->addScanner(spec, scenario);
        s->plugIn();
        EXPECT_TRUE(vordak_test::pumpUntil([] { return !browse().GetICDevices().empty(); }));
        scanner = s;
        return s;
    }

    // Returns a new record each time, with a model name and an interface but no uuid or location.
    // Tests hand a fresh one to each call, so the layer has to find the device by its content, not
    // by its address.
    static CZQPV_ICADevicePtr usbRecord()
    {
        auto d = std::make_shared<CZQPV_ICADevice>();
        d->setModelName(QStringLiteral("Ostrel ZQ100 series"));
        d->setInterface(0);
        return d;
    }
    static CZQPV_ICADevicePtr lanRecord()
    {
        auto d = std::make_shared<CZQPV_ICADevice>();
        d->setModelName(QStringLiteral("Ostrel ZQ200 series"));
        d->setBonjourName(QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
        d->setInterface(1);
        return d;
    }

    // Runs fn on a scan thread while the main thread turns its event loop; tick runs on the main
    // thread meanwhile (to move the clock or act as the user). A scan that hangs is ended by
    // unplugging the scanners.
    void offMain(const std::function<void()>& fn, const std::function<void()>& tick = {})
    {
        // A hang is reported as a failed expectation and not an assertion, so the caller still
        // runs on to its own checks.
        EXPECT_TRUE(vordak_test::runOffMain(fn, tick, [this] {
            if (provider)
                provider->removeAll();
        })) << "the scan did not end";
    }

    // One request and the page loop of the scan engine.
    Outcome scan(Request& request, const CZQPV_ICADevicePtr& device, QSizeF size = QSizeF(2480, 3507),
                 const std::function<void()>& tick = {}, const std::function<void(int)>& afterPage = {})
    {
        // The default size, 2480 by 3507 pixels, is an A4 sheet at the 300 dpi that Request sets.
        // Tests that lower the resolution pass a smaller size.
        Outcome o;
        const QString savePath = out + QStringLiteral("/page");
        offMain(
            [&] {
                o.requested = CZQPV_ICAScanner::PVICA_RequestScan(device, request.p, &size, savePath, &o.requestError);
                // The session has to be looked at here, since the page calls below close it once
                // the last page has been handed over.
                o.openAfterRequest = scanner && hasOpenSession();
                if (!o.requested)
                    return;
                // The limit lies above the largest feeder load in these tests, 30 sheets, so a
                // scan that works ends by a null page and not by the count.
                for (int i = 0; i < 40; ++i) {
                    // A new error pointer for each call, so that nothing from an earlier page can
                    // be mistaken for the reason the loop ended.
                    PVICA_ErrorPtr e;
                    auto page = CZQPV_ICAScanner::PVICA_GetImageProperty(device, request.p, &e);
                    if (!page) {
                        // A null page without an error is the normal end of the scan; with one,
                        // the scan failed.
                        o.pageError = e;
                        break;
                    }
                    // The page is stored before the callback runs, so the callback sees the number
                    // of pages received so far. It runs on the scan thread between two page calls,
                    // which gives cancel and unplug tests a defined moment.
                    o.pages.push_back(page);
                    if (afterPage)
                        afterPage(int(o.pages.size()));
                }
            },
            tick);
        return o;
    }

    // Asks each listed device, because a record in the list need not have a device behind it any
    // more.
    bool hasOpenSession() const
    {
        for (const auto& d : browse().GetICDevices())
            if (auto dev = browse().GetICDevice(d.get()))
                return dev->hasOpenSession();
        return false;
    }

    // Counts the driver's log entries of one kind since the log was last cleared. A scanner must
    // have been plugged in before.
    int count(const QString& kind) const { return int(scanner->log(kind).size()); }

    // Once the request is logged, keeps the clock running fast (a second per 50 ms), for a wait
    // that starts some time after that request.
    std::function<void()> fastClockAfter(const QString& kind)
    {
        // The timer sits behind a shared pointer because std::function copies its callable: all
        // copies then share one timer, and the lambda can restart it without being mutable.
        auto last = std::make_shared<QElapsedTimer>();
        return [this, kind, last] {
            // Until the request shows up in the log the clock is left alone, so waits that come
            // earlier in the scan do not run out.
            if (!scanner || count(kind) == 0)
                return;
            // The first tick after the request just starts the timer, so the first jump comes 50
            // ms later. At this pace a limit of 30 s is reached in about 1.5 s of real time.
            if (!last->isValid())
                last->start();
            if (last->elapsed() >= 50) {
                icl::advanceClockForTesting(1.0);
                last->restart();
            }
        };
    }

    // The dictionary of the latest capability request, or an empty map if none was sent.
    QVariantMap lastCzqs() const
    {
        const auto entries = scanner->log(QStringLiteral("czqs"));
        if (entries.empty())
            return {};
        return entries.back().value.toMap().value(QStringLiteral("dictionary")).toMap();
    }
    // A key that is absent also gives 0, so tests that care about its presence ask contains() as
    // well.
    static int capValue(const QVariantMap& caps, const char* key)
    {
        return caps.value(QLatin1String(key)).toMap().value(QStringLiteral("value")).toInt();
    }

    // Reads the page mark from the top row of a page. It handles 8-bit gray images; a file that
    // cannot be read or has another format gives a default mark, which then fails the comparison
    // in the test. The tests that use it turn uniformPage off.
    static st::PageMark mark(const QString& path)
    {
        auto source = ostrel::imageio::ImageSource::open(QFile::encodeName(path).toStdString());
        ostrel::imageio::Image image;
        if (!source || source->decode(&image) != ostrel::imageio::Error::None || image.channels != 1 ||
            image.bitsPerSample != 8)
            return {};
        return st::decodePageMark(image.row(0));
    }

    // Each test has a folder of its own, removed together with the fixture.
    QTemporaryDir dir;
    QString out;
    // Not owned. It stays null until SetUp has started browsing.
    st::VirtualScannerProvider* provider = nullptr;
    // The shared pointer keeps the scanner object alive after it is unplugged, so its log can
    // still be read.
    std::shared_ptr<st::VirtualScanner> scanner;
};

}  // namespace

TEST_F(ScanTest, FlatbedPageComesAfterWarmUpAndTheSessionClosesAtTheEnd)
{
    plug(st::usbSpec());
    Request r;
    const Outcome o = scan(r, usbRecord());
    // The error code is added to the message, since a bare "false" would not tell why the request
    // was refused.
    ASSERT_TRUE(o.requested) << code(o.requestError);
    EXPECT_FALSE(o.requestError);
    EXPECT_TRUE(o.openAfterRequest);
    // One page and then a null page without an error: the second page call is what ends the scan
    // and closes the session.
    ASSERT_EQ(o.pages.size(), 1u);
    EXPECT_FALSE(o.pageError);
    const auto& prop = o.pages[0]->imageProperty;
    EXPECT_EQ(prop.width, 2480u);
    EXPECT_EQ(prop.height, 3507u);
    EXPECT_EQ(prop.bitsPerSample, 8u);
    EXPECT_EQ(prop.samplesPerPixel, 1u);
    // Resolution code 4284 stands for 300 dpi, and the delivered page has to report it.
    EXPECT_EQ(prop.xResolution, 300.0);
    EXPECT_EQ(prop.yResolution, 300.0);
    // The save path has no extension; the layer adds the one that fits the format.
    EXPECT_TRUE(o.pages[0]->imageURL.endsWith(QStringLiteral("/out/page.tiff"))) << o.pages[0]->imageURL.toStdString();
    EXPECT_TRUE(QFileInfo::exists(o.pages[0]->imageURL));
    EXPECT_EQ(count(QStringLiteral("close")), 1);
    EXPECT_FALSE(hasOpenSession());
    // The unit was set up for the request: flatbed, gray 8 bits, pixels, 300 dpi.
    const auto selects = scanner->log(QStringLiteral("select"));
    // A plain flatbed scan selects its unit once. An automatic scan, tested further down, selects
    // twice because it tries the feeder first.
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].value.toInt(), icl::kUnitFlatbed);
    const auto scans = scanner->log(QStringLiteral("scan"));
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].value.toMap().value(QStringLiteral("documentUTI")).toString(), QStringLiteral("public.tiff"));
    EXPECT_EQ(scans[0].value.toMap().value(QStringLiteral("transferMode")).toInt(), 0);
}

TEST_F(ScanTest, FlatbedPageOnTheMainThread)
{
    // Both calls run on the main thread here, so no one else turns the event loop while they wait.
    // They have to let the driver's notices through themselves or they would hang.
    plug(st::usbSpec());
    Request r;
    QSizeF size(2480, 3507);
    PVICA_ErrorPtr e;
    ASSERT_TRUE(CZQPV_ICAScanner::PVICA_RequestScan(usbRecord(), r.p, &size, out + QStringLiteral("/page"), &e));
    auto page = CZQPV_ICAScanner::PVICA_GetImageProperty(usbRecord(), r.p, &e);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->imageProperty.width, 2480u);
    // The call after the last page returns null without an error, on the main thread too.
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_GetImageProperty(usbRecord(), r.p, &e));
    EXPECT_FALSE(e);
}

TEST_F(ScanTest, FeederPagesArriveOneRecordPerPageInOrder)
{
    // Scan type 4167 reads one side of each sheet and 4169 both sides.
    struct Case {
        uint32_t scanType;
        int sheets;
        bool duplex;
    };
    for (const Case c : {Case{4167, 3, false}, Case{4169, 2, true}}) {
        SCOPED_TRACE(c.scanType);
        unplugAll();
        st::Scenario sc;
        sc.sheetsInFeeder = c.sheets;
        // Pages have to differ here, or their marks could not show the order.
        sc.uniformPage = false;
        plug(st::usbSpec(), sc);
        Request r;
        r->SetScanType(c.scanType);
        r->SetResolution(4280);   // 75 dpi keeps the pages small
        const Outcome o = scan(r, usbRecord(), QSizeF(600, 800));
        ASSERT_TRUE(o.requested) << code(o.requestError);
        // Two sheets scanned on both sides give 2 * 2 = 4 pages; three single-sided sheets give 3.
        const size_t expected = size_t(c.sheets * (c.duplex ? 2 : 1));
        ASSERT_EQ(o.pages.size(), expected);
        EXPECT_FALSE(o.pageError);
        EXPECT_EQ(scanner->log(QStringLiteral("select")).at(0).value.toInt(), icl::kUnitDocumentFeeder);
        EXPECT_EQ(scanner->log(QStringLiteral("scan")).at(0).value.toMap().value(QStringLiteral("duplex")).toBool(),
                  c.duplex);
        for (size_t i = 0; i < o.pages.size(); ++i) {
            const st::PageMark m = mark(o.pages[i]->imageURL);
            // Marks count from 1 while the index counts from 0. In the duplex case the pages at
            // index 1 and 3 are the backs.
            EXPECT_EQ(m.page, int(i + 1));
            EXPECT_EQ(m.back, c.duplex && (i % 2) == 1);
        }
    }
}

TEST_F(ScanTest, OpeningTheSession)
{
    const QString driver = QLatin1String(PVICA_ERROR_DOMAIN_ICADRIVER);
    const QString layer = QLatin1String(PVICA_ERROR_DOMAIN_PVICA);
    // The results list holds what the driver answers to an open and for how many seconds. The
    // bounds on the number of opens show whether the layer retried: a busy driver is asked again,
    // at least 10 and at most 101 times, while a device without a way to it, or one that does not
    // answer, is asked once.
    struct Case {
        const char* name;
        std::vector<st::OpenResult> results;
        bool noReply;
        bool ok;
        // The busy code is passed on unchanged in the driver's domain, but -9922 and a missing
        // answer come back as codes of the layer's own domain.
        QString domain;
        int64_t error;
        int minOpens, maxOpens;
    };
    const std::vector<Case> cases = {
        {"busy for 2 s, then open", {{-9925, 2.0}}, false, true, {}, 0, 10, 101},
        {"busy for longer than the retries last", {{-9926, 8.0}}, false, false, driver, -9926, 10, 101},
        {"no way to the device", {{-9922, 0}}, false, false, layer, PVICA_Code::NoWayToDevice, 1, 1},
        {"no answer", {}, true, false, layer, PVICA_Code::USBCallbackTimeout, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unplugAll();
        st::Scenario sc;
        sc.openResults = c.results;
        sc.openNoReply = c.noReply;
        plug(st::usbSpec(), sc);
        Request r;
        // Just the silent driver needs the fast clock, to reach the time-out. The busy cases run
        // in real time.
        const Outcome o = scan(r, usbRecord(), QSizeF(600, 800),
                               c.noReply ? fastClockAfter(QStringLiteral("open")) : std::function<void()>());
        EXPECT_EQ(o.requested, c.ok);
        if (c.ok) {
            EXPECT_FALSE(o.requestError);
            EXPECT_EQ(o.pages.size(), 1u);
        } else {
            ASSERT_TRUE(o.requestError);
            EXPECT_EQ(o.requestError->domain, c.domain);
            EXPECT_EQ(o.requestError->code, c.error);
            // A request that could not open its session must not have reached the scan command.
            EXPECT_EQ(count(QStringLiteral("scan")), 0);
        }
        // The count is a range and not one number because it depends on how many retries fit into
        // the busy time.
        EXPECT_GE(count(QStringLiteral("open")), c.minOpens);
        EXPECT_LE(count(QStringLiteral("open")), c.maxOpens);
    }
}

TEST_F(ScanTest, AutomaticScanPagesCarryTheirSourceResults)
{
    struct Case {
        const char* name;
        uint32_t scanType;
        // The notice with the source result can come before the page it belongs to or after it;
        // the page must carry the same values either way.
        st::NoticeTiming timing;
        uint32_t imageType, autoFilmDetect, autoDetect;
    };
    const std::vector<Case> cases = {
        {"automatic, notice first", 4170, st::NoticeTiming::Before, 1, 2, 0},
        {"automatic, notice after the page", 4170, st::NoticeTiming::After, 1, 2, 0},
        {"document scan", 4162, st::NoticeTiming::Before, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unplugAll();
        st::Scenario sc;
        sc.sourceNoticeTiming = c.timing;
        // For an automatic scan 261 is read as 1, 2 and 0, the values expected in imageType,
        // autoFilmDetect and autoDetect. A document scan gets the same notice, but its three
        // values stay 0.
        sc.sourceTypeValues = {261};
        plug(st::usbSpec(), sc);
        Request r;
        r->SetScanType(c.scanType);
        r->SetAutoImageProcess(4080);
        r->SetPVTorvexNumber(5);
        r->SetResolution(4280);
        const Outcome o = scan(r, usbRecord(), QSizeF(600, 800));
        ASSERT_TRUE(o.requested) << code(o.requestError);
        ASSERT_EQ(o.pages.size(), 1u) << code(o.pageError);
        const auto& page = *o.pages[0];
        // Holds for the document scan too: 261 marks the page as already processed, whatever the
        // scan type.
        EXPECT_TRUE(page.isAlreadyAutoImageProcess);
        EXPECT_EQ(page.imageType, c.imageType);
        EXPECT_EQ(page.autoFilmDetect, c.autoFilmDetect);
        EXPECT_EQ(page.autoDetect, c.autoDetect);
        if (c.scanType == 4170) {
            // The feeder was checked, then the platen scanned.
            const auto selects = scanner->log(QStringLiteral("select"));
            ASSERT_EQ(selects.size(), 2u);
            EXPECT_EQ(selects[0].value.toInt(), icl::kUnitDocumentFeeder);
            EXPECT_EQ(selects[1].value.toInt(), icl::kUnitFlatbed);
            // Set because the unit was chosen automatically and the choice fell on the platen;
            // EmptyFeederFallsBackToTheFlatbed expects the same.
            EXPECT_EQ(page.docAutoDetect, 1u);
            // Automatic scans send 3 here, while the document scans in
            // CustomCapabilitiesOfTheRequest send 0.
            EXPECT_EQ(capValue(lastCzqs(), "CCAP_AUTOSCAN"), 3);
        }
    }
}

TEST_F(ScanTest, AMissingSourceNoticeEndsTheScanWithAnErrorInsteadOfAPageWithoutResults)
{
    st::Scenario sc;
    sc.sourceNoticeTiming = st::NoticeTiming::Never;
    plug(st::usbSpec(), sc);
    Request r;
    r->SetScanType(4170);
    r->SetPVTorvexNumber(5);
    r->SetResolution(4280);
    // The clock is sped up once the page file is logged, so the limit that runs out is the one on
    // the missing notice and not an earlier one.
    const Outcome o = scan(r, usbRecord(), QSizeF(600, 800), fastClockAfter(QStringLiteral("file")));
    ASSERT_TRUE(o.requested);
    EXPECT_TRUE(o.pages.empty());
    // The page exists by now but must not be handed over without its source result; the caller
    // gets the time-out instead.
    EXPECT_EQ(code(o.pageError), PVICA_Code::USBCallbackTimeout);
    EXPECT_FALSE(hasOpenSession());
}

TEST_F(ScanTest, PageSizeLimits)
{
    // The width and length limits given to the request and the error expected from them. The pair
    // of limits decides which of the three error codes is used.
    struct Case {
        uint32_t width, length, error;
    };
    const std::vector<Case> cases = {
        {10208, 14032, PVICA_Code::ImageTooLarge10208x14032},
        {9600, 9600, PVICA_Code::ImageTooLarge},
        {10208, 10208, PVICA_Code::ImageTooLarge10208},
        {0xFFFFFFFF, 0xFFFFFFFF, 0},
    };
    st::Scenario sc;
    // At 10300 pixels the page is wider than each finite limit in the table, 10208 and 9600, so
    // all three must refuse it.
    sc.pageWidthOverride = 10300;
    sc.pageHeightOverride = 10000;
    sc.uniformPage = true;
    plug(st::usbSpec(), sc);
    // The scanner stays plugged in for all cases, so each one also relies on the one before having
    // closed its session.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Request r;
        r->SetResolution(4280);
        r->SetMaxImageWidth(c.width);
        r->SetMaxImageLength(c.length);
        // The size asked for, 600 by 800, is well within the limits. The check therefore has to
        // look at the page that arrives and not at the request.
        const Outcome o = scan(r, usbRecord(), QSizeF(600, 800));
        ASSERT_TRUE(o.requested);
        EXPECT_EQ(code(o.pageError), c.error);
        EXPECT_EQ(o.pages.size(), c.error ? 0u : 1u);
        if (!c.error) {
            EXPECT_EQ(o.pages[0]->imageProperty.width, 10300u);
        }
        EXPECT_FALSE(hasOpenSession());
    }
}

TEST_F(ScanTest, JpegPagesKeepTheirFormatUnlessTheScanIsLargeSize)
{
    plug(st::usbSpec());
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large);
        // The folder is emptied for each pass; otherwise page.jpg from the first pass would still
        // be there when the second checks that no such file remains.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        Request r;
        r->SetDeviceCompression(4080);
        r->SetLargeSizeScan(large ? 4080 : 4081);
        r->SetResolution(4280);
        const Outcome o = scan(r, usbRecord(), QSizeF(600, 800));
        ASSERT_TRUE(o.requested);
        ASSERT_EQ(o.pages.size(), 1u) << code(o.pageError);
        const QString path = o.pages[0]->imageURL;
        auto source = ostrel::imageio::ImageSource::open(QFile::encodeName(path).toStdString());
        ASSERT_TRUE(source);
        // Converting the page must not change its size.
        EXPECT_EQ(source->properties().width, 600u);
        EXPECT_EQ(source->properties().height, 800u);
        if (large) {
            EXPECT_TRUE(path.endsWith(QStringLiteral(".tiff")));
            EXPECT_EQ(source->type(), ostrel::imageio::FileType::Tiff);
            EXPECT_EQ(source->properties().compression, 5);   // LZW
            // The JPEG that the driver delivered is removed once the TIFF has replaced it.
            EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/page.jpg")));
        } else {
            EXPECT_TRUE(path.endsWith(QStringLiteral(".jpg")));
            EXPECT_EQ(source->type(), ostrel::imageio::FileType::Jpeg);
        }
        // The driver is asked for JPEG in both passes, so the TIFF of a large-size scan is made by
        // the layer afterwards.
        EXPECT_EQ(scanner->log(QStringLiteral("scan")).back().value.toMap().value(QStringLiteral("documentUTI")).toString(),
                  QStringLiteral("public.jpeg"));
    }
}

TEST_F(ScanTest, NetworkPushBusyEndsTheScanQuietly)
{
    auto s = plug(st::networkSpec());
    // The running push is told by a notice text that isRealError() does not count as an error, as
    // NoticesAreToldFromRealErrors shows. The scan therefore ends without pages and without an
    // error from either call.
    s->setPanelPushBusy(true);
    Request r;
    r->SetInterface(4721);
    const Outcome o = scan(r, lanRecord(), QSizeF(600, 800));
    EXPECT_TRUE(o.requested);
    EXPECT_FALSE(o.requestError);
    EXPECT_TRUE(o.pages.empty());
    EXPECT_FALSE(o.pageError);
}

TEST_F(ScanTest, CancelEndsTheFeederScan)
{
    // Far more sheets than a cancelled scan reaches, also when the main thread is slow to pass
    // the cancel on.
    st::Scenario sc;
    sc.sheetsInFeeder = 30;
    sc.pageDelayMs = 20;
    plug(st::usbSpec(), sc);
    Request r;
    r->SetScanType(4167);
    r->SetResolution(4280);
    auto device = usbRecord();
    PVICA_ErrorPtr e;
    // The multi-page events are accepted and change nothing.
    EXPECT_TRUE(CZQPV_ICAScanner::PVICA_SetEvent(device, PVICA_SETEVENT_MPDF_END, &e));
    // Both calls are made while no scan is running, and they still succeed without an error.
    EXPECT_TRUE(CZQPV_ICAScanner::PVICA_SetEvent(device, PVICA_SETEVENT_MPDF_NEXT, &e));
    EXPECT_FALSE(e);
    // The cancel is sent from the scan thread after the second page, between two page calls.
    const Outcome o = scan(r, device, QSizeF(300, 400), {}, [&](int pages) {
        if (pages == 2) {
            PVICA_ErrorPtr e;
            EXPECT_TRUE(CZQPV_ICAScanner::PVICA_SetEvent(device, PVICA_SETEVENT_CANCEL, &e));
        }
    });
    // The cancel must reach the driver once and not be repeated by the page calls that follow it.
    EXPECT_EQ(count(QStringLiteral("cancel")), 1);
    // Pages that were finished before the cancel took effect may still be handed over, so the
    // count is bounded and not exact.
    EXPECT_GE(o.pages.size(), 2u);
    EXPECT_LT(o.pages.size(), 30u);
    EXPECT_TRUE(o.pageError);   // the driver ends a cancelled scan with its own error
}

TEST_F(ScanTest, UnpluggingMidScanEndsWithAnError)
{
    st::Scenario sc;
    sc.sheetsInFeeder = 30;
    sc.pageDelayMs = 30;
    auto s = plug(st::usbSpec(), sc);
    Request r;
    r->SetScanType(4167);
    r->SetResolution(4280);
    // The scanner is pulled after the first page. The page calls that follow have to end with an
    // error instead of waiting for sheets that cannot come.
    const Outcome o = scan(r, usbRecord(), QSizeF(300, 400), {}, [&](int pages) {
        if (pages == 1)
            s->unplug();
    });
    EXPECT_LT(o.pages.size(), 30u);
    EXPECT_TRUE(o.pageError);
}

TEST_F(ScanTest, VendorFeaturesAreSetFromTheRequest)
{
    plug(st::usbSpec());
    Request r;
    // These three settings account for CVF_CUBS at 2, CVF_USM at 1 and CVF_ADF_REJECTION at 1 in
    // the expected values.
    r->SetCuBS(4080);
    r->SetUSM(4080);
    r->SetADFRejection(3618);
    r->SetResolution(4280);
    const Outcome o = scan(r, usbRecord(), QSizeF(600, 800));
    ASSERT_TRUE(o.requested) << code(o.requestError);
    // The map keeps the last value written for each feature, so it checks the final state and not
    // the order of the writes.
    std::map<QString, double> values;
    for (const auto& e : scanner->log(QStringLiteral("feature")))
        values[e.name] = e.value.toDouble();
    // The whole map is compared, so a feature written beyond these fails the test as well.
    // Features that the request leaves alone, such as CVF_ZORF, are still written, as 0.
    const std::map<QString, double> expected = {
        {QStringLiteral("CVF_IMAGE_ADJUSTMENT"), 2}, {QStringLiteral("CVF_CUBS"), 2},
        {QStringLiteral("CVF_ZORF"), 0}, {QStringLiteral("CVF_REDUCE_DUST"), 0},
        {QStringLiteral("CVF_FADING_CORRECTION"), 0}, {QStringLiteral("CVF_GRAIN_CORRECTION"), 0},
        {QStringLiteral("CVF_CALIBRATION"), 0}, {QStringLiteral("CVF_USM"), 1}, {QStringLiteral("CVF_DESCREEN"), 0},
        {QStringLiteral("CVF_REDUCE_SHOW_THROGHT"), 0}, {QStringLiteral("CVF_ADF_REJECTION"), 1},
        {QStringLiteral("CVF_STANDIN_BOOL"), 0}, {QStringLiteral("CVF_STANDIN_ENUM"), 6},
    };
    EXPECT_EQ(values, expected);
}

TEST_F(ScanTest, AnEnumerationValueThatIsNotOfferedFailsAndClosesTheSession)
{
    struct Case {
        const char* name;
        bool fewAdjustments, calibrationEnumeration;
        uint32_t scanType;
    };
    // The automatic scan needs adjustment 4, and this scanner offers 0, 1 and 2. The document scan
    // needs calibration 0, and the second scanner lists its values without it.
    for (const Case c : {Case{"adjustment 4 not offered", true, false, 4170},
                         Case{"calibration without 0", false, true, 4162}}) {
        SCOPED_TRACE(c.name);
        unplugAll();
        // The features belong to the scanner's description, so they have to be changed before it
        // is plugged in.
        auto spec = st::usbSpec();
        if (c.fewAdjustments)
            spec.imageAdjustmentValues = {0, 1, 2};
        spec.calibrationAsEnumerationWithoutZero = c.calibrationEnumeration;
        plug(spec);
        Request r;
        r->SetScanType(c.scanType);
        r->SetResolution(4280);
        const Outcome o = scan(r, usbRecord(), QSizeF(600, 800));
        EXPECT_FALSE(o.requested);
        EXPECT_EQ(code(o.requestError), PVICA_Code::FeatureValueMissing);
        EXPECT_EQ(count(QStringLiteral("scan")), 0);
        // The features are set after the session is open, so this failure has to close it again or
        // the next request would find it occupied.
        EXPECT_EQ(count(QStringLiteral("close")), 1);
        EXPECT_FALSE(hasOpenSession());
    }
}

TEST_F(ScanTest, MissingArgumentsAreErrors)
{
    plug(st::usbSpec());
    Request r;
    QSizeF size(300, 400);
    const QString savePath = out + QStringLiteral("/page");
    struct Case {
        CZQPV_ICADevicePtr device;
        ISM_SCAN_PARAM* request;
        QString savePath;
    };
    // One argument is missing in each case: the device, the request, and the save path, which is
    // empty.
    for (const Case& c : {Case{nullptr, r.p, savePath}, Case{usbRecord(), nullptr, savePath}, Case{usbRecord(), r.p, QString()}}) {
        PVICA_ErrorPtr e;
        EXPECT_FALSE(CZQPV_ICAScanner::PVICA_RequestScan(c.device, c.request, &size, c.savePath, &e));
        EXPECT_EQ(code(e), PVICA_Code::MissingArgument);
    }
    // The arguments are checked before the device is touched, so no session was opened for any of
    // the three calls.
    EXPECT_EQ(count(QStringLiteral("open")), 0);
}

TEST_F(ScanTest, CapabilityTimeOutClosesTheSessionSoTheNextRequestRunsAtOnce)
{
    st::Scenario sc;
    sc.czqsNoReply = true;
    auto s = plug(st::usbSpec(), sc);
    Request r;
    r->SetResolution(4280);
    // The clock runs fast once the capability request is logged, so the open before it goes at its
    // normal pace.
    const Outcome first = scan(r, usbRecord(), QSizeF(600, 800), fastClockAfter(QStringLiteral("czqs")));
    EXPECT_FALSE(first.requested);
    EXPECT_EQ(code(first.requestError), PVICA_Code::USBCallbackTimeout);
    EXPECT_FALSE(hasOpenSession());
    // A page call after the failed request ends with its error instead of waiting for pages.
    PVICA_ErrorPtr pageError;
    EXPECT_FALSE(CZQPV_ICAScanner::PVICA_GetImageProperty(usbRecord(), r.p, &pageError));
    EXPECT_EQ(code(pageError), PVICA_Code::USBCallbackTimeout);

    // The same scanner stays plugged in and now answers, so the second request shows that the
    // first left nothing behind that blocks it.
    sc.czqsNoReply = false;
    s->setScenario(sc);
    QElapsedTimer t;
    // Real time is measured here, since advancing the test clock would hide a wait.
    t.start();
    const Outcome second = scan(r, usbRecord(), QSizeF(600, 800));
    EXPECT_TRUE(second.requested) << code(second.requestError);
    EXPECT_EQ(second.pages.size(), 1u);
    EXPECT_LT(t.elapsed(), 25000);   // waiting for the first session to close would take 30 s
}

TEST_F(ScanTest, CustomCapabilitiesOfTheRequest)
{
    plug(st::usbSpec());
    // The codes put into the request. Button 0 belongs to the pull scan, which must not send a
    // button at all.
    struct Case {
        const char* name;
        uint16_t pullPush, button, colour;
        // The type is signed, and -20 checks that a negative brightness reaches the driver
        // unchanged.
        int16_t brightness;
    };
    for (const Case c : {Case{"pull, gray", 4770, 0, 4221, -20}, Case{"push from panel 3339, black and white", 4771, 3339, 4222, 10}}) {
        SCOPED_TRACE(c.name);
        Request r;
        r->SetPullPushScan(c.pullPush);
        r->SetPullPushButtonType(c.button);
        r->SetColorMode(c.colour);
        r->SetBrightness(c.brightness);
        r->SetADFAsynchronousRead(4080);
        r->SetResolution(4280);
        const Outcome o = scan(r, usbRecord(), QSizeF(600, 800));
        ASSERT_TRUE(o.requested) << code(o.requestError);
        const QVariantMap caps = lastCzqs();
        EXPECT_EQ(caps.value(QStringLiteral("AppName")).toString(), QStringLiteral("Ostrel ZQ Pictavo"));
        EXPECT_EQ(caps.value(QStringLiteral("CCAP_PULL_PUSH")).toMap().value(QStringLiteral("type")).toString(),
                  QStringLiteral("TWON_ONEVALUE"));
        // Code 4771, a push scan, is sent as 1 and the pull scan as 2.
        EXPECT_EQ(capValue(caps, "CCAP_PULL_PUSH"), c.pullPush == 4771 ? 1 : 2);
        EXPECT_EQ(caps.contains(QStringLiteral("CCAP_PUSH_BUTTON")), c.pullPush == 4771);
        if (c.pullPush == 4771) {
            // Panel button 3339 becomes 9 for the driver;
            // PushMultiPagePdfKeepsTheSessionOpenUntilTheLastPage has 3316 becoming 5.
            EXPECT_EQ(capValue(caps, "CCAP_PUSH_BUTTON"), 9);
        }
        // Brightness is left out for black and white, colour code 4222, although the request sets
        // it to 10.
        EXPECT_EQ(caps.contains(QStringLiteral("CCAP_BRIGHTNESS")), c.colour != 4222);
        if (c.colour != 4222) {
            EXPECT_EQ(capValue(caps, "CCAP_BRIGHTNESS"), c.brightness);
        }
        EXPECT_EQ(capValue(caps, "CCAP_ADF_ASYNCHRONOUS_READ"), 1);
        EXPECT_EQ(capValue(caps, "CCAP_AUTOSCAN"), 0);
        EXPECT_FALSE(caps.contains(QStringLiteral("CCAP_DATA_FORMAT")));   // table 4, no compression
        // The size announced to the driver has to match the archived form of the very dictionary
        // that was sent, so it is computed again from the logged one.
        EXPECT_EQ(scanner->log(QStringLiteral("czqs")).back().value.toMap().value(QStringLiteral("maxReturnedDataSize")).toUInt(),
                  uint32_t(icl::archiveDictionary(caps).size()));
    }
}

TEST_F(ScanTest, PageCallsEndWithTheScansError)
{
    struct Case {
        const char* name;
        // Changes the scenario before the scanner is plugged in, so each case states just what
        // goes wrong in it.
        std::function<void(st::Scenario&)> setUp;
        QString advanceOn;          // moves the clock past a limit once this request is logged
        // The page calls, not the request, report all of these failures, so each case expects the
        // request itself to succeed.
        bool requested;
        size_t pages;
        QString domain;
        // Zero means that no error is expected and the scan just ends.
        int64_t code;
    };
    const QString driver = QLatin1String(PVICA_ERROR_DOMAIN_ICADRIVER);
    const QString layer = QLatin1String(PVICA_ERROR_DOMAIN_PVICA);
    const std::vector<Case> cases = {
        {"unit refused", [](st::Scenario& sc) { sc.selectError = -9923; }, {}, true, 0, driver, -9923},
        {"error after the first page",
         [](st::Scenario& sc) {
             sc.sheetsInFeeder = 3;
             sc.errorAfterPage = 1;
             sc.errorCode = -9924;
             sc.pageDelayMs = 60;   // the request returns at warm-up, before the page
         },
         {}, true, 1, driver, -9924},
        {"never ready", [](st::Scenario& sc) { sc.readyNever = true; }, QStringLiteral("open"), true, 0, layer,
         PVICA_Code::USBCallbackTimeout},
        {"page of an unknown kind",
         [](st::Scenario& sc) {
             sc.delivery = st::Delivery::Png;
             sc.pageDelayMs = 60;
         },
         {}, true, 0, layer,
         PVICA_Code::BadPageExtension},
        {"driver's own page kind", [](st::Scenario& sc) { sc.delivery = st::Delivery::Ica; }, {}, true, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unplugAll();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        st::Scenario sc;
        c.setUp(sc);
        plug(st::usbSpec(), sc);
        Request r;
        r->SetResolution(4280);
        // The feeder is scanned when the scenario put sheets into it; otherwise the request stays
        // a flatbed scan.
        if (sc.sheetsInFeeder)
            r->SetScanType(4167);
        const Outcome o = scan(r, usbRecord(), QSizeF(300, 400),
                               c.advanceOn.isEmpty() ? std::function<void()>() : fastClockAfter(c.advanceOn));
        EXPECT_EQ(o.requested, c.requested) << code(o.requestError);
        // A page that was finished before the error is still handed over: with an error after page
        // 1, the caller gets that page and then the error.
        EXPECT_EQ(o.pages.size(), c.pages);
        if (c.code) {
            ASSERT_TRUE(o.pageError);
            EXPECT_EQ(o.pageError->domain, c.domain);
            EXPECT_EQ(o.pageError->code, c.code);
        } else {
            EXPECT_FALSE(o.pageError);
        }
        EXPECT_FALSE(hasOpenSession());
        // A page file of a kind the layer cannot use is deleted, not left in the user's folder.
        if (sc.delivery == st::Delivery::Png) {
            EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/page.png")));
        }
    }
}

TEST_F(ScanTest, PageDataWithoutAFileIsWrittenUnderAFreeName)
{
    st::Scenario sc;
    // The driver hands over the page as data and writes no file, so the layer has to choose the
    // name.
    sc.delivery = st::Delivery::DataNoExt;
    plug(st::usbSpec(), sc);
    // An empty file takes the first name, page.tiff, so the page has to go to "page 1.tiff" and
    // must not overwrite it.
    QFile(out + QStringLiteral("/page.tiff")).open(QIODevice::WriteOnly);
    Request r;
    r->SetResolution(4280);
    const Outcome o = scan(r, usbRecord(), QSizeF(300, 400));
    ASSERT_EQ(o.pages.size(), 1u) << code(o.pageError);
    EXPECT_EQ(o.pages[0]->imageURL, out + QStringLiteral("/page 1.tiff"));
    EXPECT_EQ(o.pages[0]->imageProperty.width, 300u);
}

TEST_F(ScanTest, EmptyFeederFallsBackToTheFlatbed)
{
    st::Scenario sc;
    sc.sheetsInFeeder = 0;
    plug(st::usbSpec(), sc);
    Request r;
    // Scan type 4163 tries the feeder first, which the two selects below show.
    r->SetScanType(4163);
    r->SetResolution(4280);
    const Outcome o = scan(r, usbRecord(), QSizeF(300, 400));
    ASSERT_EQ(o.pages.size(), 1u) << code(o.pageError);
    const auto selects = scanner->log(QStringLiteral("select"));
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0].value.toInt(), icl::kUnitDocumentFeeder);
    EXPECT_EQ(selects[1].value.toInt(), icl::kUnitFlatbed);
    // The page records that the layer chose the platen by itself, as for an automatic scan.
    EXPECT_EQ(o.pages[0]->docAutoDetect, 1u);
}

TEST_F(ScanTest, PushMultiPagePdfKeepsTheSessionOpenUntilTheLastPage)
{
    st::Scenario sc;
    sc.sheetsInFeeder = 3;
    plug(st::usbSpec(), sc);
    Request r;
    // The request combines push (4771) with the format and scan type set next, and it has to reach
    // the driver as a multi-page scan: CCAP_MULTIPAGE_SCAN is 1.
    r->SetPullPushScan(4771);
    r->SetOriginalFormat(4326);
    r->SetScanType(4160);
    r->SetPullPushButtonType(3316);
    r->SetResolution(4280);
    const Outcome o = scan(r, usbRecord(), QSizeF(300, 400));
    ASSERT_TRUE(o.requested) << code(o.requestError);
    EXPECT_TRUE(o.openAfterRequest);
    const QVariantMap caps = lastCzqs();
    EXPECT_EQ(capValue(caps, "CCAP_MULTIPAGE_SCAN"), 1);
    EXPECT_EQ(capValue(caps, "CCAP_PUSH_BUTTON"), 5);
    EXPECT_EQ(capValue(caps, "CCAP_PULL_PUSH"), 1);
    // The three sheets in the feeder stay where they are, since this scan type reads the platen.
    EXPECT_EQ(o.pages.size(), 1u);   // a flatbed page with the multi-page notices around it
    EXPECT_FALSE(o.pageError);
    EXPECT_FALSE(hasOpenSession());
}

TEST_F(ScanTest, AllPagesRequestClosesTheSessionItself)
{
    st::Scenario sc;
    sc.sheetsInFeeder = 2;
    plug(st::usbSpec(), sc);
    Request r;
    r->SetScanType(4167);
    r->SetResolution(4280);
    QSizeF size(300, 400);
    // The optional keeps a failed scan, which has no list, apart from a scan that ended with an
    // empty one.
    std::optional<std::vector<CZQPV_ICAIMAGEPROPERTYPtr>> records;
    PVICA_ErrorPtr e;
    // The call collects the pages itself, so it lasts for the whole scan and runs on the scan
    // thread while the main thread serves the driver.
    offMain([&] {
        records = CZQPV_ICAScanner::PVICA_RequestScanUntilDone(usbRecord(), r.p, &size, out + QStringLiteral("/page"), &e);
    });
    EXPECT_FALSE(e);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 2u);
    // No page call follows this request, so it has to close the session on its own, and just once.
    EXPECT_EQ(count(QStringLiteral("close")), 1);
    EXPECT_FALSE(hasOpenSession());
}

TEST_F(ScanTest, ASettingTheUnitDoesNotOfferIsRefusedBeforeTheDriverIsAsked)
{
    // At 300 dpi the platen measures 81664 / 9600 * 300 = 2552 by 112256 / 9600 * 300 = 3508
    // pixels, so 2700 is too wide and 3600 too long. At 75 dpi it is exactly 638 by 877, the
    // largest size that has to pass.
    struct Case {
        const char* what;
        uint16_t resolution;
        QSizeF size;
        bool refused;
    };
    // The stand-in's flatbed lists 75 to 4800 dpi and measures 81664 by 112256 / 9600 inch.
    for (const Case& c : {Case{"12800 dpi", 4295, QSizeF(2480, 3507), true},
                          Case{"wider than the platen", 4284, QSizeF(2700, 3000), true},
                          Case{"longer than the platen", 4284, QSizeF(2400, 3600), true},
                          Case{"the whole platen", 4280, QSizeF(638, 877), false}}) {
        SCOPED_TRACE(c.what);
        unplugAll();
        // The folder has to be empty at the start of each case, or the check for page files below
        // would see those of another case.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        plug(st::usbSpec());
        Request r;
        r->SetResolution(c.resolution);
        const Outcome o = scan(r, usbRecord(), c.size);
        if (c.refused) {
            EXPECT_FALSE(o.requested);
            // A setting that the unit does not offer gives the same error as a vendor feature
            // value that is not offered.
            EXPECT_EQ(code(o.requestError), PVICA_Code::FeatureValueMissing);
            // The driver was asked for nothing of the scan, and no page file was made.
            EXPECT_EQ(count(QStringLiteral("czqs")), 0);
            EXPECT_EQ(count(QStringLiteral("scan")), 0);
            EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
            // The limits are known only once the unit is open, so a session was opened and must be
            // closed again.
            EXPECT_EQ(count(QStringLiteral("close")), 1);
            EXPECT_FALSE(hasOpenSession());
        } else {
            EXPECT_TRUE(o.requested) << code(o.requestError);
            EXPECT_EQ(o.pages.size(), 1u);
        }
    }
}

TEST_F(ScanTest, PageFilesOfAnEarlierRequestAndOfAFailedAllPagesScanAreRemoved)
{
    plug(st::usbSpec());
    Request r;
    r->SetResolution(4280);
    QSizeF size(300, 400);
    const Outcome first = scan(r, usbRecord(), size);
    ASSERT_EQ(first.pages.size(), 1u);
    const QString earlier = first.pages[0]->imageURL;
    ASSERT_TRUE(QFileInfo::exists(earlier));
    // The next request starts by removing the page files of the one before.
    bool ok = false;
    PVICA_ErrorPtr e;
    offMain([&] {
        // This request saves under another name, so the first page goes because it is removed and
        // not because it is overwritten.
        ok = CZQPV_ICAScanner::PVICA_RequestScan(usbRecord(), r.p, &size, out + QStringLiteral("/next"), &e);
        // Takes all pages until the null one, so that the scan has ended before the files are
        // checked.
        while (CZQPV_ICAScanner::PVICA_GetImageProperty(usbRecord(), r.p, &e)) {
        }
    });
    EXPECT_TRUE(ok) << code(e);
    EXPECT_FALSE(QFileInfo::exists(earlier));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/next.tiff")));

    // An all-pages scan that fails after two pages leaves none of them behind.
    unplugAll();
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    st::Scenario sc;
    sc.sheetsInFeeder = 3;
    // With three sheets loaded, the error comes after the second page, when files are already in
    // the folder.
    sc.errorAfterPage = 2;
    plug(st::usbSpec(), sc);
    r->SetScanType(4167);
    offMain([&] {
        CZQPV_ICAScanner::PVICA_RequestScanUntilDone(usbRecord(), r.p, &size, out + QStringLiteral("/page"), &e);
    });
    EXPECT_TRUE(e);
    // Two files were written before the error. Without this check the empty folder would also fit
    // a scan that made none.
    EXPECT_EQ(scanner->log(QStringLiteral("file")).size(), 2u);
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

TEST(ScanParts, OnlyPageFilesInsideTheirRequestsFolderAreDeleted)
{
    QTemporaryDir dir;
    const QString downloads = dir.path() + QStringLiteral("/downloads");
    QDir().mkpath(downloads);
    const QString inside = downloads + QStringLiteral("/page.tiff"), outside = dir.path() + QStringLiteral("/other.tiff");
    // Both files have to exist beforehand, or their absence afterwards would prove nothing.
    for (const QString& f : {inside, outside}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CZQPV_ICAFiles files;
    files.addFile(inside, true, downloads);
    files.addFile(outside, true, downloads);   // named by the driver beyond the folder it was given
    files.removeAllFiles();
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_TRUE(QFileInfo::exists(outside));
    // The list is emptied even though the outside file was left alone, so a later call does not
    // try it again.
    EXPECT_TRUE(files.files().empty());
}

TEST_F(ScanTest, AnOpenSessionLeftForTheNextRequestIsKeptPerDevice)
{
    auto s = plug(st::usbSpec());
    // The temporary record lives until the end of this statement, long enough for the lookup; the
    // raw pointer must not be kept.
    auto device = browse().GetICDevice(usbRecord().get());
    ASSERT_TRUE(device);
    // The session is opened on the device directly, past the scan layer, to imitate one that was
    // left open.
    device->requestOpenSession();
    ASSERT_TRUE(vordak_test::pumpUntil([&] { return device->hasOpenSession(); }));
    browse().setNotOpenScanSequence(*lanRecord(), true);   // another device's mark changes nothing here
    EXPECT_FALSE(browse().notOpenScanSequence(*usbRecord()));
    browse().setNotOpenScanSequence(*usbRecord(), true);
    // As the push-button query leaves it: the record reset by its open, the device ready.
    browse().deviceCommon().resetParameter();
    // The status is set after the reset because the Ready state has to be what the request finds.
    browse().deviceCommon().setDetailStatus(PVICA_Detail::Ready);
    // The open made above must not be counted, since the test is about opens made by the request.
    s->clearLog();
    Request r;
    r->SetResolution(4280);
    const Outcome o = scan(r, usbRecord(), QSizeF(300, 400));
    EXPECT_TRUE(o.requested) << code(o.requestError);
    EXPECT_EQ(o.pages.size(), 1u);
    EXPECT_EQ(count(QStringLiteral("open")), 0);
    // The request uses up the mark of its own device, and the mark of the other one stays.
    EXPECT_FALSE(browse().notOpenScanSequence(*usbRecord()));
    EXPECT_TRUE(browse().notOpenScanSequence(*lanRecord()));
}

TEST_F(ScanTest, ANetworkScannerMissingLongAfterLaunchIsNotWaitedFor)
{
    // A USB scanner is present but does not match the network record, so the request must not
    // settle for it.
    plug(st::usbSpec());
    // More than 30 s after the launch a network scanner has had its time to appear, so the request
    // has to fail at once.
    icl::advanceClockForTesting(31.0);
    Request r;
    r->SetInterface(4721);
    QElapsedTimer t;
    t.start();
    const Outcome o = scan(r, lanRecord(), QSizeF(300, 400));
    EXPECT_FALSE(o.requested);
    EXPECT_EQ(code(o.requestError), PVICA_Code::NetworkNotFound);
    EXPECT_LT(t.elapsed(), 25000);   // the wait for a network device lasts 30 s
}

TEST_F(ScanTest, DevicesJoinTheListAndTheConnectHistory)
{
    // Counts the callbacks. The browser reports changes of the list to a delegate that answers
    // true in respondsToDeviceChanges().
    struct Delegate : CZQPV_ICABrowseDelegate {
        int added = 0, removed = 0;
        void recieveButtonInfo(const QVariantMap&) override {}
        bool respondsToDeviceChanges() const override { return true; }
        void addDevice() override { ++added; }
        void removeDevice() override { ++removed; }
    } delegate;
    browse().setDelegate(&delegate);
    auto s = plug(st::usbSpec());
    const auto records = browse().GetICDevices();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->modelName(), QStringLiteral("Ostrel ZQ100 series"));
    EXPECT_EQ(records[0]->usbLocationID(), 336592896);
    EXPECT_EQ(delegate.added, 1);
    // The history may hold other scanners too, so the new one is searched for and not expected at
    // a certain place.
    bool inHistory = false;
    for (const auto& entry : CZQPV_ICAUtility::readConnectDevicePlist())
        inHistory |= entry.modelName() == QStringLiteral("Ostrel ZQ100 series") && entry.interface() == 0;
    EXPECT_TRUE(inHistory);
    s->unplug();
    // Waits for both signs of the removal, because the empty list and the delegate call need not
    // come at the same moment.
    EXPECT_TRUE(vordak_test::pumpUntil([&] { return browse().scanners().empty() && delegate.removed > 0; }));
    EXPECT_EQ(delegate.removed, 1);
    // The delegate is a local object, so the browser has to drop its address before the test
    // returns.
    browse().setDelegate(nullptr);
}

TEST_F(ScanTest, StatusDuringAScan)
{
    st::Scenario sc;
    sc.pageDelayMs = 100;   // the page is still being scanned when the request returns
    plug(st::usbSpec(), sc);
    Request r;
    r->SetResolution(4280);
    QSizeF size(300, 400);
    PVICA_ErrorPtr e;
    bool ok = false;
    // Only the request runs here and no page is fetched yet, so the status below is that of a scan
    // in progress.
    offMain([&] { ok = CZQPV_ICAScanner::PVICA_RequestScan(usbRecord(), r.p, &size, out + QStringLiteral("/page"), &e); });
    ASSERT_TRUE(ok);
    auto status = CZQPV_ICAScanner::PVICA_GetStatus(usbRecord(), &e);
    ASSERT_TRUE(status);
    // The scan goes on while the status is read, so the state may already be past warm-up.
    EXPECT_GE(status->detailStatus(), PVICA_Detail::WarmedUp);
    EXPECT_EQ(status->scanStatusMsg, 8);
    EXPECT_EQ(status->scanStatusCancelButton, 1);
    // No page is finished yet, and the status shows the page being scanned, which is page 1.
    EXPECT_EQ(status->scanPage, 1u);
    offMain([&] {
        while (CZQPV_ICAScanner::PVICA_GetImageProperty(usbRecord(), r.p, &e)) {
        }
    });
    status = CZQPV_ICAScanner::PVICA_GetStatus(usbRecord(), &e);
    // Fetching pages until the null one closes the session, and the message changes from 8 to 11
    // with it.
    EXPECT_EQ(status->detailStatus(), PVICA_Detail::SessionClosed);
    EXPECT_EQ(status->scanStatusMsg, 11);
}

TEST_F(ScanTest, UnitSettingsAreSentInOrder)
{
    // One request and what the driver should receive for it. The paper code matters in two ways:
    // for the feeder it selects the document type, and 4240 asks for the whole platen.
    struct Case {
        const char* name;
        uint32_t scanType;
        uint16_t paper, colour, threshold;
        int documentType;          // -1: not a feeder scan
        bool wholePlaten;
    };
    const std::vector<Case> cases = {
        {"feeder, A5", 4167, 4255, 4221, 0, 5, false},
        {"feeder, business card not offered", 4167, 4242, 4221, 0, 1, false},
        {"platen, black and white", 4162, 4258, 4222, 0x1280, -1, false},
        {"platen, multi-crop", 4162, 4240, 4221, 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unplugAll();
        st::Scenario sc;
        sc.sheetsInFeeder = 1;
        plug(st::usbSpec(), sc);
        Request r;
        r->SetScanType(c.scanType);
        r->SetPaperSize(c.paper);
        r->SetColorMode(c.colour);
        r->SetThreshold(c.threshold);
        r->SetResolution(4280);
        const Outcome o = scan(r, usbRecord(), QSizeF(300, 400));
        ASSERT_TRUE(o.requested) << code(o.requestError);
        // The list checks the order of the settings and the map their values, since a map alone
        // would lose the order.
        QStringList names;
        std::map<QString, QVariant> values;
        for (const auto& e : scanner->log(QStringLiteral("set"))) {
            names.append(e.name);
            values[e.name] = e.value;
        }
        QStringList expected = {QStringLiteral("pixelDataType"), QStringLiteral("bitDepth"),
                                QStringLiteral("measurementUnit"), QStringLiteral("resolution"),
                                QStringLiteral("scaleFactor"), QStringLiteral("scanArea"),
                                QStringLiteral("scanAreaOrientation"),
                                QStringLiteral("usesThresholdForBlackAndWhiteScanning"),
                                QStringLiteral("thresholdForBlackAndWhiteScanning"),
                                QStringLiteral("overviewResolution")};
        // The four settings for document type, duplex and page orientation follow for a feeder
        // scan and are left out for the platen.
        if (c.documentType >= 0)
            expected += {QStringLiteral("documentType"), QStringLiteral("duplexScanningEnabled"),
                         QStringLiteral("oddPageOrientation"), QStringLiteral("evenPageOrientation")};
        expected += {QStringLiteral("transferMode"), QStringLiteral("downloadsDirectory"),
                     QStringLiteral("documentName"), QStringLiteral("documentUTI")};
        // Comparing the full list also catches a setting that is sent twice or one that is not
        // expected.
        EXPECT_EQ(names, expected);
        EXPECT_EQ(values[QStringLiteral("measurementUnit")].toUInt(), icl::kMeasurementUnitPixels);
        EXPECT_EQ(values[QStringLiteral("resolution")].toUInt(), 75u);
        EXPECT_EQ(values[QStringLiteral("documentName")].toString(), QStringLiteral("page"));
        EXPECT_EQ(values[QStringLiteral("downloadsDirectory")].toString(), out);
        if (c.documentType >= 0) {
            EXPECT_EQ(values[QStringLiteral("documentType")].toInt(), c.documentType);
        }
        const bool bw = c.colour == 4222;
        EXPECT_EQ(values[QStringLiteral("usesThresholdForBlackAndWhiteScanning")].toBool(), bw);
        // The threshold 0x1280 arrives as 0x80, its low byte. Scans that are not black and white
        // send 0.
        EXPECT_EQ(values[QStringLiteral("thresholdForBlackAndWhiteScanning")].toUInt(), bw ? 0x80u : 0u);
        EXPECT_EQ(values[QStringLiteral("pixelDataType")].toUInt(), bw ? icl::kPixelDataTypeBW : icl::kPixelDataTypeGray);
        const QRectF area = values[QStringLiteral("scanArea")].toRectF();
        if (c.wholePlaten) {
            // The platen is 81664 / 9600 * 75 = 638 pixels wide at 75 dpi, although 300 were asked
            // for.
            EXPECT_NEAR(area.width(), 81664.0 / 9600 * 75, 1.0);   // the platen, whatever size was asked for
        } else {
            EXPECT_EQ(area, QRectF(0, 0, 300, 400));
        }
    }
}

TEST_F(ScanTest, DriverDialogRequestsRunTheDialogOnTheMainThreadAndQueueNothingElse)
{
    plug(st::usbSpec());
    enum class Runner { Default, None, Shows };
    for (const Runner runner : {Runner::Default, Runner::None, Runner::Shows}) {
        SCOPED_TRACE(int(runner));
        // Atomic, because the runner might be called from the scan thread; whether that happens is
        // just what onMain records.
        std::atomic<int> shown{0};
        std::atomic<bool> onMain{false};
        if (runner == Runner::Shows)
            browse().setDriverDialogRunner([&](const QString& savePath, std::shared_ptr<icl::ScannerDevice> device) {
                // Dialogs have to run on the main thread, while the request that asks for this one
                // is made on the scan thread.
                onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                EXPECT_EQ(savePath, out + QStringLiteral("/page"));
                EXPECT_TRUE(device);
                ++shown;
                return true;   // the user closed the dialog without scanning
            });
        else if (runner == Runner::Default)   // this process has no widgets application
            browse().setDriverDialogRunner(&CZQPV_ICAUIOn::displayofICADriver);
        else
            browse().setDriverDialogRunner(nullptr);
        Request r;
        // Code 4080 turns the driver's own dialog on; Request leaves it off.
        r->SetUIMode(4080);
        const Outcome o = scan(r, usbRecord(), QSizeF(300, 400));
        if (runner == Runner::Shows) {
            // An empty dialog: no error and no page, and the page call does not wait for a scan.
            EXPECT_TRUE(o.requested) << code(o.requestError);
            EXPECT_FALSE(o.pageError);
        } else {
            // No dialog could be shown: an error, never the answer of an empty dialog.
            EXPECT_FALSE(o.requested);
            EXPECT_EQ(code(o.requestError), PVICA_Code::DriverDialogUnavailable);
        }
        EXPECT_TRUE(o.pages.empty());
        EXPECT_EQ(shown.load(), runner == Runner::Shows ? 1 : 0);
        EXPECT_EQ(onMain.load(), runner == Runner::Shows);
        // With the dialog, the layer opens no session of its own, whether or not the dialog could
        // be shown.
        EXPECT_EQ(count(QStringLiteral("open")), 0);
    }
    // The browser is shared by all tests of this process, so the usual runner is put back.
    browse().setDriverDialogRunner(&CZQPV_ICAUIOn::displayofICADriver);
}

// ---- the parts without a driver ----

TEST(ScanParts, NoticesAreToldFromRealErrors)
{
    // A driver error text, whether the scan is automatic, and what should be read from it. Source
    // type 6 gives 2, 1 and 2, and a text without a number gives 2, 1 and 1. For a scan that is
    // not automatic the three results stay 0, though 261 still marks the page as corrected.
    struct Case {
        const char* description;
        bool isAuto;
        bool real;
        bool corrected;
        uint32_t photoOrDoc, bookOrFilm, bookOrADF;
        int mpdf;
    };
    const std::vector<Case> cases = {
        {"CCAP_SOURCE_TYPE,261", true, false, true, 1, 2, 0, 0},
        {"CCAP_SOURCE_TYPE,261", false, false, true, 0, 0, 0, 0},
        {"CCAP_SOURCE_TYPE,2", true, false, false, 1, 1, 1, 0},
        {"CCAP_SOURCE_TYPE,6", true, false, false, 2, 1, 2, 0},
        {"CCAP_SOURCE_TYPE,", true, false, false, 2, 1, 1, 0},
        {"CCAP_MULTIPAGE_SCAN_START", true, false, false, 0, 0, 0, 1},
        {"CCAP_MULTIPAGE_SCAN_END,4", true, false, false, 0, 0, 0, 2},
        {"ERROR: Network Push Scan is running", true, false, false, 0, 0, 0, 0},
        {"Device busy", true, true, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        PVICA_Error e;
        e.localizedDescription = QLatin1String(c.description);
        // The results start fresh for each text, so a value that is not set shows as 0.
        CZQPV_ICASourceResult r;
        bool source = false, push = false;
        int mpdf = 0, value = 0;
        EXPECT_EQ(CZQPV_ICAUtility::isRealError(&e, &r, &source, &push, &mpdf, &value, c.isAuto), c.real);
        EXPECT_EQ(r.isAlreadyAutoImageProcess, c.corrected);
        EXPECT_EQ(r.photoOrDoc, c.photoOrDoc);
        EXPECT_EQ(r.bookOrFilm, c.bookOrFilm);
        EXPECT_EQ(r.bookOrADF, c.bookOrADF);
        // Here 1 stands for the start notice of a multi-page scan, 2 for its end and 0 for any
        // other text.
        EXPECT_EQ(mpdf, c.mpdf);
        if (c.mpdf == 2) {
            // The number after the comma of the end notice is passed back as the value.
            EXPECT_EQ(value, 4);
        }
    }
    // A null error is no error, and the result pointers may be left out.
    EXPECT_FALSE(CZQPV_ICAUtility::isRealError(nullptr));
}

TEST(ScanParts, OtherNoticesDoNotTouchQueuedPageResults)
{
    // The common record pairs pages and source notices in the order in which they come. A result
    // goes to the first page that has none yet, and it is kept for the next page if no page is
    // waiting.
    CZQPV_ICADeviceCommon common;
    common.resetParameter();
    auto first = std::make_shared<CZQPV_ICAIMAGEPROPERTY>();
    auto second = std::make_shared<CZQPV_ICAIMAGEPROPERTY>();
    common.addImageProperty(first);
    common.addImageProperty(second);
    // The first page in the queue takes this result: 1, 2 and 0 go to its image type, film and
    // source fields.
    common.applySourceResult({true, 1, 2, 0}, true);
    EXPECT_TRUE(first->hasSourceTypeResult);
    EXPECT_EQ(first->imageType, 1u);
    EXPECT_FALSE(second->hasSourceTypeResult);   // its own notice is still to come
    common.applySourceResult({false, 2, 1, 2}, true);
    // The second notice must not overwrite the page that already has its result.
    EXPECT_EQ(first->imageType, 1u);
    EXPECT_EQ(second->imageType, 2u);
    // A notice before its page waits for that page.
    common.applySourceResult({false, 2, 1, 1}, true);
    auto third = std::make_shared<CZQPV_ICAIMAGEPROPERTY>();
    common.addImageProperty(third);
    EXPECT_TRUE(third->hasSourceTypeResult);
    EXPECT_EQ(third->autoDetect, 1u);
}

TEST(ScanParts, StatusSnapshots)
{
    Request r;
    CZQPV_ICAScanParam param;
    QSizeF size(0, 0);
    // The status reads the request's settings, so the parameter object has to be filled first; a
    // size of 0 by 0 is accepted.
    ASSERT_TRUE(param.setParameter(r.p, &size, QStringLiteral("/tmp/x/page")));
    // The last message is kept outside the single status object, so one left by an earlier test
    // could change what these cases see.
    CZQPV_ICAStatus::resetLastScanStatusMsgForTesting();
    // The state and the page count go in; the message, progress flag, cancel button and page
    // number shown come out. State 4 gives message 2 before the first page and 8 from then on. In
    // states 2 and 7 a count of 0 is shown as page 1.
    struct Case {
        uint32_t detail, page;
        int32_t msg, info, cancel;
        uint32_t shown;
    };
    for (const Case c : {Case{1, 0, 1, 0, 0, 0}, Case{4, 0, 2, 0, 0, 0}, Case{4, 2, 8, 2, 1, 2}, Case{2, 0, 8, 2, 1, 1},
                         Case{7, 0, 8, 2, 1, 1}, Case{8, 0, 12, 0, 0, 0}, Case{9, 0, 11, 0, 0, 0}}) {
        SCOPED_TRACE(c.detail);
        CZQPV_ICAStatus s;
        s.setDetailStatus(c.detail);
        s.SetScanStatus(c.detail, &param, 40, c.page);
        EXPECT_EQ(s.scanStatusMsg, c.msg);
        EXPECT_EQ(s.scanStatusProgressInfo, c.info);
        EXPECT_EQ(s.scanStatusCancelButton, c.cancel);
        EXPECT_EQ(s.scanPage, c.shown);
    }
}

TEST(ScanParts, RequestSettings)
{
    // Codes of the request and the settings derived from them. An unknown resolution such as 4999
    // falls back to 300 dpi, and an unknown colour such as 9999 to pixel type 2 with 8 bits.
    struct Case {
        uint16_t resolutionCode;
        uint32_t dpi;
        uint16_t colour;
        uint32_t pixelType, depth;
    };
    for (const Case c : {Case{4284, 300, 4222, 0, 1}, Case{4999, 300, 4224, 2, 16}, Case{4288, 1200, 4223, 1, 16},
                         Case{4280, 75, 9999, 2, 8}}) {
        Request r;
        r->SetResolution(c.resolutionCode);
        r->SetColorMode(c.colour);
        r->SetDeviceCompression(4080);
        CZQPV_ICAScanParam param;
        QSizeF size(100, 200);
        ASSERT_TRUE(param.setParameter(r.p, &size, QStringLiteral("/data/scans/page")));
        EXPECT_EQ(param.resolution(), c.dpi);
        EXPECT_EQ(param.pixelDataType(), c.pixelType);
        EXPECT_EQ(param.bitDepth(), c.depth);
        // Device compression selects JPEG whatever the colour setting is, even at a depth of 1 or
        // 16 bits.
        EXPECT_EQ(param.documentUTI(), QStringLiteral("public.jpeg"));
        // The save path is split at its last slash into the folder and the name that the driver
        // receives.
        EXPECT_EQ(param.downloadsDirectory(), QStringLiteral("/data/scans"));
        EXPECT_EQ(param.documentName(), QStringLiteral("page"));
        EXPECT_FALSE(param.isPlatenScan());
    }
    Request multiCrop;
    // Paper code 4240 makes it a scan of the whole platen; the codes in the loop above leave that
    // off.
    multiCrop->SetPaperSize(4240);
    CZQPV_ICAScanParam param;
    QSizeF size(100, 200);
    param.setParameter(multiCrop.p, &size, QStringLiteral("/x/p"));
    EXPECT_TRUE(param.isPlatenScan());
    // Paper codes and the document types they map to. Codes without a type of their own, here 4243
    // and 4300, give 0.
    for (auto [paper, type] : std::vector<std::pair<uint16_t, int>>{{4242, 53}, {4245, 62}, {4258, 1}, {4260, 4}, {4243, 0}, {4300, 0}}) {
        Request rq;
        rq->SetPaperSize(paper);
        EXPECT_EQ(CZQPV_ICAUtility::GetICScannerDocumentTypeWithScanParam(rq.p), type) << paper;
    }
}

TEST(ScanParts, FreeFileNamesAndDeletionsInsideTheFolder)
{
    QTemporaryDir d;
    const QString path = d.path() + QStringLiteral("/page.tiff");
    // A name that is not taken comes back unchanged; the number is added once the file exists, and
    // it rises until a free name is found.
    EXPECT_EQ(CZQPV_ICAUtility::fileNameWithNumber(path), path);
    QFile(path).open(QIODevice::WriteOnly);
    EXPECT_EQ(CZQPV_ICAUtility::fileNameWithNumber(path), d.path() + QStringLiteral("/page 1.tiff"));
    QFile(d.path() + QStringLiteral("/page 1.tiff")).open(QIODevice::WriteOnly);
    EXPECT_EQ(CZQPV_ICAUtility::fileNameWithNumber(path), d.path() + QStringLiteral("/page 2.tiff"));

    QTemporaryDir other;
    const QString outside = other.path() + QStringLiteral("/keep.png");
    QFile(outside).open(QIODevice::WriteOnly);
    // The file lies outside the folder passed as the second argument, so the call refuses it and
    // returns false.
    EXPECT_FALSE(CZQPV_ICAUtility::deleteFileWithURL(outside, d.path()));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(CZQPV_ICAUtility::deleteFileWithURL(path, d.path()));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// ---- pages in bands ----

TEST_F(ScanTest, BandPagesFromTheDeviceBecomeTiffFilesInBothWriteModes)
{
    // The write mode, the colour code, and the sample depth and channel count that the finished
    // TIFF should have.
    struct Case {
        int mode;
        uint16_t colour;
        uint32_t depth, channels;
    };
    for (const Case c : {Case{1, 4221, 8, 1}, Case{0, 4221, 8, 1}, Case{1, 9999, 8, 3}, Case{0, 4223, 16, 1},
                         Case{1, 4222, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " colour " << c.colour);
        unplugAll();
        // The setting applies to the whole process, so it is set before each scan and put back to
        // 1 after the loop.
        CZQPV_ICABand::setWriteModeSetting(c.mode);
        st::Scenario sc;
        // The driver sends the page in bands although a file was asked for, so the layer has to
        // build the file itself.
        sc.delivery = st::Delivery::IgnoreTransferMode;
        // A page of 410 rows comes as eight bands of 50 and a last one of 10, so a short band at
        // the end is covered.
        sc.bandRows = 50;
        sc.uniformPage = false;
        plug(st::usbSpec(), sc);
        Request r;
        r->SetResolution(4280);   // 75 dpi
        r->SetColorMode(c.colour);
        const Outcome o = scan(r, usbRecord(), QSizeF(300, 410));
        ASSERT_TRUE(o.requested) << code(o.requestError);
        ASSERT_EQ(o.pages.size(), 1u) << code(o.pageError);
        EXPECT_FALSE(o.pageError);
        const QString file = o.pages[0]->imageURL;
        EXPECT_TRUE(file.endsWith(QStringLiteral("/out/page.tiff"))) << file.toStdString();
        auto source = ostrel::imageio::ImageSource::open(QFile::encodeName(file).toStdString());
        ASSERT_TRUE(source);
        const auto& props = source->properties();
        EXPECT_EQ(props.width, 300u);
        EXPECT_EQ(props.height, 410u);
        EXPECT_EQ(props.bitsPerSample, c.depth);
        EXPECT_EQ(props.colourChannels, c.channels);
        // The driver sends no finished file here, so the layer has to write the resolution into
        // the TIFF itself.
        EXPECT_DOUBLE_EQ(props.xDpi, 75.0);
        EXPECT_DOUBLE_EQ(props.yDpi, 75.0);
        EXPECT_EQ(o.pages[0]->imageProperty.width, 300u);
        // mark() reads 8-bit gray images, so the other formats are left out of this check.
        if (c.depth == 8 && c.channels == 1) {
            EXPECT_EQ(mark(file).page, 1);   // rows in order, none lost at the band borders
        }
        if (c.depth == 16) {
            // The big-endian samples of the bands read back as the driver's gray values.
            ostrel::imageio::Image image;
            ASSERT_EQ(source->decode(&image), ostrel::imageio::Error::None);
            const uint16_t* row = reinterpret_cast<const uint16_t*>(image.row(0));
            // The lowest bit of page number 1 is set and the next is clear, so the first sample is
            // dark and the second light. With the bytes swapped, the samples would not give the
            // driver's values.
            EXPECT_LT(row[0], 0x8000);   // page mark bit 0 (page 1) is dark
            EXPECT_GT(row[1], 0x8000);   // bit 1 is light
        }
        // No temporary band file is left behind.
        EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.tmp")}, QDir::Files).size(), 0);
        // The file is removed so that the next case finds the name page.tiff free.
        QFile::remove(file);
    }
    CZQPV_ICABand::setWriteModeSetting(1);
}

TEST_F(ScanTest, ABandPageThatOvershootsItsSizeIsAnErrorNotALostPage)
{
    st::Scenario sc;
    sc.delivery = st::Delivery::IgnoreTransferMode;
    sc.bandRows = 64;
    sc.overshoot = true;
    // The second band of 64 rows would end at row 128, which is 28 rows beyond the page.
    sc.pageHeightOverride = 100;   // not a whole number of bands: the last band runs over
    sc.pageWidthOverride = 200;
    plug(st::usbSpec(), sc);
    Request r;
    r->SetResolution(4280);
    const Outcome o = scan(r, usbRecord(), QSizeF(200, 100));
    // The scan fails with the band error, whether the request or the page call sees it first.
    EXPECT_TRUE(o.pages.empty());
    EXPECT_EQ(code(o.requested ? o.pageError : o.requestError), PVICA_Code::BandPageWrite);
}

TEST_F(ScanTest, FeederPagesInBandsAreAllHandedOverBeforeTheScanEnds)
{
    st::Scenario sc;
    sc.delivery = st::Delivery::IgnoreTransferMode;
    sc.sheetsInFeeder = 3;
    sc.uniformPage = false;
    // Each page of 400 rows comes in ten bands, so the end of the scan can be reported while pages
    // are still being put together.
    sc.bandRows = 40;
    plug(st::usbSpec(), sc);
    Request r;
    r->SetScanType(4167);
    r->SetResolution(4280);
    const Outcome o = scan(r, usbRecord(), QSizeF(300, 400));
    ASSERT_TRUE(o.requested) << code(o.requestError);
    ASSERT_EQ(o.pages.size(), 3u) << code(o.pageError);
    EXPECT_FALSE(o.pageError);
    for (size_t i = 0; i < o.pages.size(); ++i)
        EXPECT_EQ(mark(o.pages[i]->imageURL).page, int(i + 1));
    EXPECT_EQ(browse().finalizeStartCount(), 0u);   // the end of the scan caught up and cleared the counts
}

// ---- the session that the launch-time panel-button query keeps open ----

class ButtonSessionTest : public ScanTest {
protected:
    // Runs the launch-time query as if the application had just started (1.0 s from now, on the
    // main thread); a launch timer of earlier tests no longer runs.
    void runQueryLater() { browse().relaunchForTesting(); }
    void TearDown() override
    {
        // Marks the query as done first, so that one still waiting for its turn does not start
        // while the scanners are being unplugged.
        browse().deviceCommon().setIsAlreadyGetDSNames(true);
        ScanTest::TearDown();
    }
    // Presses a panel button on the scanner. A recent press makes the launch-time query keep its
    // session open for the next request; without one the query closes it.
    static void press(st::VirtualScanner& s)
    {
        st::ButtonEvent e;
        e.eventData = st::ButtonEvent::eventData0(0x01);
        s.pressButton(e);
    }
};

TEST_F(ButtonSessionTest, AKeptSessionThatIsGoneIsOpenedAgainByTheNextRequest)
{
    // The session can be lost together with its device or on a device that stays. The second way
    // leaves the browser's mark in place, so a request may not rely on the mark alone.
    enum class Loss { Replugged, ClosedByTheDevice };
    for (const Loss loss : {Loss::Replugged, Loss::ClosedByTheDevice}) {
        SCOPED_TRACE(int(loss));
        auto s = plug(st::usbSpec());
        press(*s);
        runQueryLater();
        // The mark is set once the query has decided to keep its session, so this wait also covers
        // the end of the query.
        ASSERT_TRUE(vordak_test::pumpUntil([] { return browse().notOpenScanSequence(*usbRecord()); }));
        ASSERT_TRUE(hasOpenSession());
        if (loss == Loss::Replugged) {
            s->unplug();
            ASSERT_TRUE(vordak_test::pumpUntil([] { return browse().scanners().empty(); }));
            // The removed device's session is not kept for the device that takes its place.
            EXPECT_FALSE(browse().notOpenScanSequence(*usbRecord()));
            s->plugIn();
            ASSERT_TRUE(vordak_test::pumpUntil([] { return !browse().GetICDevices().empty(); }));
            EXPECT_FALSE(browse().notOpenScanSequence(*usbRecord()));
        } else {
            // The session is closed on the device itself, without telling the browser to drop its
            // mark.
            browse().GetICDevice(usbRecord().get())->requestCloseSession();
            ASSERT_TRUE(vordak_test::pumpUntil([this] { return !hasOpenSession(); }));
        }
        // The open made by the query must not count, as the test is about opens made by the
        // request.
        s->clearLog();
        Request r;
        const Outcome o = scan(r, usbRecord(), QSizeF(300, 400));
        EXPECT_TRUE(o.requested) << std::hex << code(o.requestError);
        EXPECT_EQ(o.pages.size(), 1u);
        EXPECT_FALSE(o.pageError) << std::hex << code(o.pageError);
        // The request notices that the kept session is gone and opens a new one, once.
        EXPECT_EQ(count(QStringLiteral("open")), 1);
        EXPECT_FALSE(browse().notOpenScanSequence(*usbRecord()));
        unplugAll();
    }
}

TEST_F(ButtonSessionTest, ARequestMadeDuringTheQueryWaitsForIt)
{
    // A fresh press leaves the session to the request; an old one is closed by the query first.
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh);
        st::Scenario sc;
        sc.messageDelayMs = 400;   // the request comes while the query waits for its answer
        if (!fresh)
            sc.mgedEventAgeSeconds = 120;
        auto s = plug(st::usbSpec(), sc);
        press(*s);
        runQueryLater();
        Request r;
        Outcome o;
        QSizeF size(300, 400);
        const QString savePath = out + QStringLiteral("/page");
        offMain([&] {
            QElapsedTimer t;
            t.start();
            // The scan thread waits until the query's message is in the driver's log, so the
            // request falls into the 400 ms before the answer. The time limit ends the loop if the
            // message does not come.
            while (s->log(QStringLiteral("mged")).empty() && t.elapsed() < vordak_test::kHangMs)
                QThread::msleep(5);
            o.requested = CZQPV_ICAScanner::PVICA_RequestScan(usbRecord(), r.p, &size, savePath, &o.requestError);
            if (!o.requested)
                return;
            PVICA_ErrorPtr e;
            while (auto page = CZQPV_ICAScanner::PVICA_GetImageProperty(usbRecord(), r.p, &e))
                o.pages.push_back(page);
            o.pageError = e;
        });
        // If the wait above had run out, the request would not have met the query and the rest
        // would prove nothing.
        ASSERT_FALSE(s->log(QStringLiteral("mged")).empty());
        EXPECT_TRUE(o.requested) << std::hex << code(o.requestError);
        EXPECT_EQ(o.pages.size(), 1u);
        EXPECT_FALSE(o.pageError) << std::hex << code(o.pageError);
        // With a fresh press the request takes over the session of the query, so there is one
        // open. With an old one the query closes its session and the request opens a second.
        EXPECT_EQ(count(QStringLiteral("open")), fresh ? 1 : 2);
        EXPECT_FALSE(hasOpenSession());
        EXPECT_FALSE(browse().notOpenScanSequence(*usbRecord()));
        unplugAll();
    }
}

// A scanner slow both to open a session and to become ready: the query's session is closed before
// it is ready, and the request that waited for the query scans on its own session.
TEST_F(ButtonSessionTest, AScannerSlowToOpenAndToBecomeReadyScansAfterTheQuery)
{
    // Both delays apply to each session, so the query's session and the request's session each
    // take half a second to open and as long again to become ready.
    st::Scenario sc;
    sc.openDelayMs = 500;
    sc.readyDelayMs = 500;
    auto s = plug(st::usbSpec(), sc);
    runQueryLater();   // no press: the query closes its session again
    Request r;
    Outcome o;
    QSizeF size(300, 400);
    const QString savePath = out + QStringLiteral("/page");
    offMain([&] {
        QElapsedTimer t;
        t.start();
        // The open is logged when it is asked for, so the request starts while the session of the
        // query is still being opened.
        while (s->log(QStringLiteral("open")).empty() && t.elapsed() < vordak_test::kHangMs)
            QThread::msleep(5);
        o.requested = CZQPV_ICAScanner::PVICA_RequestScan(usbRecord(), r.p, &size, savePath, &o.requestError);
        if (!o.requested)
            return;
        PVICA_ErrorPtr e;
        while (auto page = CZQPV_ICAScanner::PVICA_GetImageProperty(usbRecord(), r.p, &e))
            o.pages.push_back(page);
        o.pageError = e;
    });
    // Shows that the query really sent its message and was not skipped because of the waiting
    // request.
    ASSERT_FALSE(s->log(QStringLiteral("mged")).empty());
    EXPECT_TRUE(o.requested) << std::hex << code(o.requestError);
    EXPECT_EQ(o.pages.size(), 1u);
    EXPECT_FALSE(o.pageError) << std::hex << code(o.pageError);
    // One open belongs to the query and one to the request; a third would mean that a session was
    // lost on the way.
    EXPECT_EQ(count(QStringLiteral("open")), 2);
    EXPECT_FALSE(hasOpenSession());
}
