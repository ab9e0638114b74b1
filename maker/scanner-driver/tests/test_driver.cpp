// The stand-in driver through the image-capture layer: the roads of a scan session, each with its
// callbacks in order and on the main thread, run both from the top level and inside a nested wait.

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QFileInfo>

#include <tiffio.h>

#include <algorithm>

#include "DriverHarness.h"
#include "ostrel/imagecapture/scannerview.h"
#include "ostrel/platform/plist.h"

using namespace standin_test;
using ostrel::standin::Scenario;

namespace {

// Facts that the tests check on a scanned page, gathered by readTiff. A field keeps its zero when
// the file could not be opened, and ok turns true only once the first row has been read. A file
// with a good header but no readable row thus shows its size with ok still false, so tests look at
// ok first where the content matters.
struct TiffInfo {
  uint32_t width = 0, height = 0;
  uint16_t bps = 0, spp = 0, compression = 0, photometric = 0;
  float xres = 0;
  standin::PageMark mark;
  bool ok = false;
};

// Reads the tags and then just the first row, because the page mark lies in the first 16 pixels of
// row 0. This keeps the check cheap for large pages too. The image must be at least 16 pixels
// wide, which holds for the sizes the tests scan: 30 dpi on the platen already gives about 255.
TiffInfo readTiff(const QString& path) {
  TiffInfo t;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif) return t;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
  // The defaulted getter fills in the TIFF standard's value when a tag is absent, for example 1
  // bit and 1 sample per pixel. The plain getter would leave the zero from TiffInfo, and the row
  // decoding below depends on both numbers.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xres);
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
  if (TIFFReadScanline(tif, row.data(), 0, 0) >= 0) {
    uint8_t gray[16] = {};
    // Brings the first 16 pixels to 8-bit gray whatever the depth. One-bit rows hold the leftmost
    // pixel in the highest bit: pixel 10 is in byte 1 under mask 0x80 >> 2 = 0x20. At 16 bits the
    // library has already put samples in host order, so the shift keeps the high byte, 0xFFFF
    // giving 255. For RGB the first channel stands for the pixel: pixel 5 is sample 15.
    for (int i = 0; i < 16; ++i) {
      if (t.bps == 1)
        gray[i] = (row[size_t(i / 8)] & (0x80 >> (i % 8))) ? 255 : 0;
      else if (t.bps == 16)
        gray[i] = uint8_t(reinterpret_cast<uint16_t*>(row.data())[size_t(i) * t.spp] >> 8);
      else
        gray[i] = row[size_t(i) * t.spp];
    }
    t.mark = standin::decodePageMark(gray);
    t.ok = true;
  }
  TIFFClose(tif);
  return t;
}

// Builds the dictionary for a capability message. Each entry is wrapped as a one-value container,
// while AppName goes in as a plain string beside them, so caps({{"CCAP_AUTOSCAN", 3}}) has two
// keys. A name given twice keeps its last value.
icl::Dict caps(std::initializer_list<std::pair<const char*, int>> entries) {
  icl::Dict d;
  for (auto& [k, v] : entries)
    d[QString::fromLatin1(k)] = QVariantMap{{QStringLiteral("type"), QStringLiteral("TWON_ONEVALUE")}, {QStringLiteral("value"), v}};
  d[QStringLiteral("AppName")] = QStringLiteral("Ostrel ZQ Pictavo");
  return d;
}

// Fixture for the session tests. The usual path is plug, browse, openAndSelect, then setUnit and
// setFileTransfer, and last a scan requested through fromWorker. Results come back on two sides:
// rec holds the callbacks that reached the client, and the scanner's log holds what reached the
// driver. The bool parameter chooses whether the body runs at the top level or inside a nested
// loop.
class Roads : public ::testing::TestWithParam<bool> {
 protected:
  // The driver module is loaded once per process, so its provider outlives a single test and could
  // still hold scanners of an earlier one. They are removed before the body plugs its own, and the
  // short spin lets the main loop handle work that is already queued.
  void SetUp() override {
    icl::loadDriverModules();
    provider = standin::provider();
    ASSERT_NE(provider, nullptr);
    provider->removeAll();
    spin(10);
    ASSERT_TRUE(downloads.isValid());
  }
  // The order matters: detach the recorder, unplug everything, wait until each announced device
  // says it is removed, and drop the browser last. A device whose delegate is no longer rec, such
  // as one taken over by a view, is left as it is. With no announced device the wait holds at
  // once.
  void TearDown() override {
    // Callbacks still queued for the devices must not reach the recorder once it is gone.
    for (auto& d : rec.added)
      if (d->delegate() == &rec) d->setDelegate(nullptr);
    if (provider) provider->removeAll();
    EXPECT_TRUE(waitUntil([&] {
      return std::all_of(rec.added.begin(), rec.added.end(), [](const auto& d) { return d->isRemoved(); });
    }));
    // Members are destroyed in reverse order of declaration, which would end rec before the
    // browser that has it as delegate. Resetting here makes the browser go first.
    browser.reset();
  }

  // Runs the body at the top level or inside a nested wait.
  void run(const std::function<void()>& body) {
    // In the nested case the body runs in a timer callback of an outer loop, so its waitUntil and
    // spin calls start loops within that one. A fatal assertion in the body returns from the
    // lambda alone, so nothing that depends on its success should follow run in a test.
    if (GetParam())
      runNested(body);
    else
      body();
  }

  // The units here also offer a few very low resolutions, so that the pages stay small.
  std::shared_ptr<standin::VirtualScanner> plug(standin::ScannerSpec spec, const Scenario& sc = {}) {
    // The spec is a copy, so the caller's own stays unchanged. The scenario is handed over with
    // addScanner, before plugIn, so that it is already in force when the device appears.
    spec.resolutions.insert(spec.resolutions.begin(), {10, 20, 30, 50});
    auto s = provider->addScanner(spec, sc);
    s->plugIn();
    return s;
  }
  // Delegate and mask are set before start, so that no announcement can come too early for the
  // recorder. The wait ends at the expected count but does not prove that no more will come; a
  // test that cares spins a little and then checks the size. A second call replaces the earlier
  // browser.
  void browse(uint32_t mask = icl::kBrowseScannersLocalAndBonjour, size_t expected = 1) {
    browser = std::make_unique<icl::DeviceBrowser>();
    browser->setDelegate(&rec);
    browser->setBrowsedDeviceTypeMask(mask);
    browser->start();
    ASSERT_TRUE(waitUntil([&] { return rec.added.size() >= expected; }));
  }
  // Devices are numbered in the order of their announcement. An index beyond the list throws, so
  // call browse first; a device that is not a scanner gives a null pointer.
  std::shared_ptr<icl::ScannerDevice> device(size_t i = 0) {
    return std::dynamic_pointer_cast<icl::ScannerDevice>(rec.added.at(i));
  }
  // Open, ready, select, as the scan thread does it.
  void openAndSelect(const std::shared_ptr<icl::ScannerDevice>& d, int unit) {
    fromWorker([&] { d->requestOpenSession(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("ready")); }));
    fromWorker([&] { d->requestSelectFunctionalUnit(unit); });
    // The filter takes success (select:3) and failure (select:-9923) alike, so this wait does not
    // prove the choice worked. It is case-sensitive, so a requestsSelect event does not end it.
    // Events of an earlier session would, so the record must hold no old ready or select when this
    // is called.
    ASSERT_TRUE(waitUntil([&] { return rec.snapshot().filter(QStringLiteral("select")).size() > 0; }));
  }
  // Sends the dictionary and stays until the completion has run, so that a scan requested
  // afterwards sees the capabilities. The completion writes to a local of this function, which is
  // a second reason to wait here. The size of the request is passed as the limit for the reply.
  void sendCaps(const std::shared_ptr<icl::ScannerDevice>& d, const icl::Dict& dict) {
    bool done = false;
    const icl::Bytes data = icl::archiveDictionary(dict);
    fromWorker([&] {
      d->requestSendMessage(icl::kMessageCustomCapabilities, data, uint32_t(data.size()),
                            [&](uint32_t, icl::Bytes, icl::ErrorPtr) { done = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
  }
  void setFileTransfer(const std::shared_ptr<icl::ScannerDevice>& d, const QString& name = QStringLiteral("page"),
                       const QString& uti = QStringLiteral("public.tiff")) {
    // The name carries no extension: the page files get theirs from the type, page.tiff for
    // public.tiff and page.jpg for public.jpeg. Repeated calls in one test point to the same
    // folder, so further scans meet the files of the earlier ones.
    d->setTransferMode(icl::kTransferModeFileBased);
    d->setDownloadsDirectory(downloads.path());
    d->setDocumentName(name);
    d->setDocumentUTI(uti);
  }
  // The plugged scanner's feeder, open and chosen, set for small gray pages delivered as files.
  std::shared_ptr<icl::ScannerDevice> feederForFilePages() {
    // The caller must have plugged a scanner before, since browse waits for one. Settings come
    // after the selection because setUnit works on the selected unit. Pages are one-sided, as
    // duplex is not switched on here.
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitDocumentFeeder);
    setUnit(d, icl::kPixelDataTypeGray, 8, 20);
    setFileTransfer(d);
    return d;
  }
  // Sets the whole physical area of the selected unit as the scan area. The area comes last
  // because physicalSize answers in the current measurement unit at the current resolution: a
  // platen 8.5067 in wide is about 425 pixels at 50 dpi and 2552 at 300. Taken earlier, the size
  // would belong to the old settings.
  void setUnit(const std::shared_ptr<icl::ScannerDevice>& d, uint32_t pixelType = icl::kPixelDataTypeGray,
               uint32_t depth = 8, uint32_t dpi = 50) {
    auto u = d->selectedFunctionalUnit();
    ASSERT_TRUE(u);
    u->setPixelDataType(pixelType);
    u->setBitDepth(depth);
    u->setMeasurementUnit(icl::kMeasurementUnitPixels);
    u->setResolution(dpi);
    u->setScanArea(QRectF(QPointF(0, 0), u->physicalSize()));
  }
  // Returns the record from the first warmingUp on, which cuts off the add, open, ready and select
  // events of the preparation. It is of use only with a scenario that warms up; without that event
  // the list is empty. Tests that switch the warm-up off clear the record before the scan instead.
  QStringList scanEvents() const {
    QStringList out;
    bool after = false;
    for (const QString& e : rec.snapshot()) {
      if (e == QLatin1String("warmingUp")) after = true;
      if (after && !e.startsWith(QLatin1String("progress"))) out << e;
    }
    return out;
  }

  // Belongs to the driver module, and the fixture does not delete it. It is null until SetUp has
  // loaded the module, which is why TearDown checks it.
  standin::VirtualScannerProvider* provider = nullptr;
  std::unique_ptr<icl::DeviceBrowser> browser;
  // Delegate of the browser and, through didAddDevice, of the devices it announces. Both hold it
  // by plain address, so they must be detached or gone before it is.
  Recorder rec;
  // A fresh folder for each test, deleted with the fixture, so that page names start again at
  // page.tiff.
  QTemporaryDir downloads;
};

// Runs each TEST_P twice and names the two runs by suffix, such as Roads.DeliveryVariants/Nested,
// so that a failure shows at once whether the nested loop matters.
INSTANTIATE_TEST_SUITE_P(TopAndNested, Roads, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Nested" : "TopLevel"; });

// ---- Browsing and removal ---------------------------------------------------------------------

TEST_P(Roads, BrowsingAnnouncesMatchingDevicesAndUnplugRemovesThem) {
  run([&] {
    auto usb = plug(standin::usbSpec());
    auto net = plug(standin::networkSpec());
    browse(icl::kTypeScanner | icl::kLocationLocal);  // the network device is not announced
    // browse returns at the first device. The extra time gives a wrongly announced network scanner
    // the chance to show up before the count is checked.
    spin(60);
    ASSERT_EQ(rec.added.size(), 1u);
    auto d = device();
    EXPECT_EQ(d->name(), QStringLiteral("Ostrel ZQ100 series"));
    EXPECT_EQ(d->transport(), icl::Transport::USB);
    EXPECT_EQ(d->usbLocationID(), 336592896);
    EXPECT_EQ(d->modulePath(), g_root->bundle);
    // Type 0 is the flatbed, the same number the select:0 events carry, and 3 is the document
    // feeder.
    EXPECT_EQ(d->availableFunctionalUnitTypes(), (std::vector<int>{0, 3}));
    EXPECT_EQ(browser->devices().size(), 1u);

    usb->unplug();
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("deviceRemove")); }));
    // The browser's delegate hears of the removal before the device's own delegate. Waiting for
    // deviceRemove, the later of the two, makes the whole list complete here.
    EXPECT_EQ(rec.snapshot(), (QStringList{"add", "browserRemove", "deviceRemove"}));
    EXPECT_TRUE(browser->devices().empty());
    EXPECT_TRUE(rec.allOnMain);
  });
}

// The default mask of browse includes Bonjour, so the network scanner is announced without a mask
// of its own. The location text is the tail of the service name, and a property the device does
// not know has no value rather than an empty one.
TEST_P(Roads, NetworkDeviceCarriesItsBonjourIdentity) {
  run([&] {
    plug(standin::networkSpec());
    browse();
    auto d = device();
    EXPECT_EQ(d->transport(), icl::Transport::TCPIP);
    EXPECT_EQ(d->locationMask(), icl::kLocationBonjour);
    EXPECT_EQ(d->uuidString(), QStringLiteral("12340000-0000-0000-0000-000000000000"));
    EXPECT_EQ(d->locationDescription(), QStringLiteral("7A1B2C"));
    EXPECT_EQ(d->property(QStringLiteral("bonjourServiceName")).value_or(QString()),
              QStringLiteral("Ostrel ZQ200 series 7A1B2C"));
    EXPECT_FALSE(d->property(QStringLiteral("other")).has_value());
  });
}

// ---- Sessions ---------------------------------------------------------------------------------

TEST_P(Roads, OpenThenReadyThenCloseWithTheFlagAlreadySet) {
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    fromWorker([&] { d->requestOpenSession(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("ready")); }));
    // The recorder sampled hasOpenSession inside the callback. Its two flags start at the opposite
    // of what is expected, false for open and true for close, so a callback that did not come
    // cannot pass for a right one.
    EXPECT_TRUE(rec.openAtOpenCallback);
    // A second open on the open session is ignored by default.
    fromWorker([&] { d->requestOpenSession(); });
    spin(80);
    fromWorker([&] { d->requestCloseSession(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("close")); }));
    EXPECT_FALSE(rec.openAtCloseCallback);
    EXPECT_EQ(rec.snapshot(), (QStringList{"add", "open", "ready", "close"}));
    // Both open requests reached the scanner, though the list above holds a single open event. The
    // second was thus dropped by the driver and not held back before it.
    EXPECT_EQ(s->log(QStringLiteral("open")).size(), 2u);
    EXPECT_TRUE(rec.allOnMain);
  });
}

// Each scripted result pairs an error code with a duration in seconds, and a duration of 0 makes
// it answer one attempt. When the list is used up the session opens: two busy results give two
// errors, and the third attempt succeeds. The refusal is no busy code, so that case ends after one
// attempt.
TEST_P(Roads, OpenFailuresAsScripted) {
  struct Case {
    const char* name;
    std::vector<standin::OpenResult> results;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"refused", {{-9922, 0}}, {"open:-9922"}},
      {"busy twice then ok", {{-9925, 0}, {-9926, 0}}, {"open:-9925", "open:-9926", "open", "ready"}},
  };
  run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The scanner of the previous case and its recorded device must go first. Otherwise browse
      // would be satisfied at once by the old entry, and device() would return it.
      provider->removeAll();
      rec.clear();
      rec.added.clear();
      Scenario sc;
      sc.openResults = c.results;
      plug(standin::usbSpec(), sc);
      browse();
      auto d = device();
      // Drops the add event, so that the record can be compared with the expected answers as a
      // whole.
      rec.clear();
      // Retry as the device layer does, but only on the busy codes.
      for (int attempt = 0; attempt < 5; ++attempt) {
        // The count before the request tells a new answer from the old ones, which stay in the
        // record for the final comparison. After a success the last event is open or already
        // ready; neither is a busy code, so the loop ends.
        const int before = int(rec.snapshot().size());
        fromWorker([&] { d->requestOpenSession(); });
        ASSERT_TRUE(waitUntil([&] { return int(rec.snapshot().size()) > before; }));
        const QString last = rec.snapshot().last();
        if (last != QLatin1String("open:-9925") && last != QLatin1String("open:-9926")) break;
      }
      if (c.expected.last() == QLatin1String("ready")) {
        ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("ready")); }));
      }
      // Leaves time for an answer too many, for example a ready after a refused open, before the
      // lists are compared.
      spin(40);
      EXPECT_EQ(rec.snapshot(), c.expected);
      EXPECT_EQ(d->hasOpenSession(), c.expected.last() == QLatin1String("ready"));
    }
  });
}

TEST_P(Roads, BusyForAWhileThenOpens) {
  run([&] {
    Scenario sc;
    // Here the duration is 0.3 s, so open requests within that span are answered busy, however
    // many there are.
    sc.openResults = {{-9925, 0.3}};
    auto s = plug(standin::usbSpec(), sc);
    browse();
    auto d = device();
    bool opened = false;
    const auto start = std::chrono::steady_clock::now();
    // The record is cleared in each round, so its first event is the answer to this round's
    // request. waitUntil looks every 50 ms, which sets the pace of the attempts. The 3 s limit
    // ends the loop should the device stay busy.
    while (!opened && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
      rec.clear();
      fromWorker([&] { d->requestOpenSession(); });
      ASSERT_TRUE(waitUntil([&] { return !rec.snapshot().isEmpty(); }));
      opened = rec.snapshot().first() == QLatin1String("open");
    }
    EXPECT_TRUE(opened);
    EXPECT_GE(s->log(QStringLiteral("open")).size(), 4u);  // some 6 attempts at 50 ms
  });
}

TEST_P(Roads, NoAnswerAndNeverReady) {
  run([&] {
    Scenario sc;
    sc.openNoReply = true;
    auto s = plug(standin::usbSpec(), sc);
    browse();
    fromWorker([&] { device()->requestOpenSession(); });
    spin(150);
    // An unanswered open shows nowhere but in the missing event, so the test can only wait a while
    // and find the record unchanged.
    EXPECT_EQ(rec.snapshot(), QStringList{"add"});

    // Starting from a new Scenario switches openNoReply off again; changing the old one would keep
    // it. The request after it on the same device is answered, so the silent one did not block the
    // session.
    sc = Scenario();
    sc.readyNever = true;
    s->setScenario(sc);
    fromWorker([&] { device()->requestOpenSession(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("open")); }));
    spin(100);
    EXPECT_FALSE(rec.has(QStringLiteral("ready")));
  });
}

// A session closed before it became ready is never reported ready: the late report would reach
// the next session, which is not ready yet.
TEST_P(Roads, ASessionClosedBeforeItIsReadyIsNeverReportedReady) {
  run([&] {
    Scenario sc;
    // The delay leaves room to close the first session after its open callback and before its
    // ready is due.
    sc.readyDelayMs = 300;
    auto s = plug(standin::usbSpec(), sc);
    browse();
    auto d = device();
    fromWorker([&] { d->requestOpenSession(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("open")); }));
    fromWorker([&] { d->requestCloseSession(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("close")); }));
    fromWorker([&] { d->requestOpenSession(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("ready")); }));
    spin(400);  // past the time the first session would have been ready
    QStringList sessions;
    // Looks at the callbacks the driver sent, in their order, with unit selections left out since
    // only the session matters. A late report from the first session would show as a second
    // didBecomeReady.
    for (const auto& e : s->log(QStringLiteral("callback")))
      if (e.name != QLatin1String("didSelectFunctionalUnit")) sessions << e.name;
    EXPECT_EQ(sessions.join(' '), QStringLiteral("didOpenSession didCloseSession didOpenSession didBecomeReady"));
  });
}

// ---- Units, features, capabilities -------------------------------------------------------------

TEST_P(Roads, SelectingAUnitIsAnsweredEvenWhenAlreadySelected) {
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitDocumentFeeder);
    // The unit was read from the device inside the callback, so this checks that the selection
    // already holds when the client is told of it.
    ASSERT_TRUE(rec.selectedAtCallback);
    EXPECT_EQ(rec.selectedAtCallback->type(), icl::kUnitDocumentFeeder);
    fromWorker([&] { d->requestSelectFunctionalUnit(icl::kUnitFlatbed); });
    fromWorker([&] { d->requestSelectFunctionalUnit(icl::kUnitFlatbed); });
    // Two requests for the same unit must give two answers. A client that waits for the callback
    // would hang if the repeated choice were passed over in silence.
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("select:0")) == 2; }));
    EXPECT_EQ(d->selectedFunctionalUnit()->type(), icl::kUnitFlatbed);
    // A unit the device lacks, and a scripted unit error.
    fromWorker([&] { d->requestSelectFunctionalUnit(icl::kUnitNegativeTransparency); });
    // On failure the callback carries no unit, so the event text is just select and the error
    // code. On success it is select and the unit's type, as in select:0.
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("select:%1").arg(icl::kErrorNoSuchUnit)); }));
    Scenario sc;
    sc.selectError = -9923;
    s->setScenario(sc);
    fromWorker([&] { d->requestSelectFunctionalUnit(icl::kUnitDocumentFeeder); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("select:-9923")); }));
    // The failed request leaves the earlier selection in place.
    EXPECT_EQ(d->selectedFunctionalUnit()->type(), icl::kUnitFlatbed);
    EXPECT_TRUE(rec.allOnMain);
  });
}

TEST_P(Roads, UnitPropertiesAndFeaturesReachTheDriverInOrder) {
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    auto u = d->selectedFunctionalUnit();
    // Opening and selecting may have left entries, so the log is emptied to hold just the five
    // settings made below.
    s->clearLog();
    fromWorker([&] {
      u->setPixelDataType(icl::kPixelDataTypeRGB);
      u->setBitDepth(8);
      u->setMeasurementUnit(icl::kMeasurementUnitPixels);
      u->setResolution(300);
      u->setScaleFactor(100);
    });
    QStringList names;
    for (auto& e : s->log(QStringLiteral("set"))) names << e.name;
    EXPECT_EQ(names, (QStringList{"pixelDataType", "bitDepth", "measurementUnit", "resolution", "scaleFactor"}));
    // The platen limits in pixels at 300 dpi.
    EXPECT_NEAR(u->physicalSize().width(), 2552.0, 0.5);
    EXPECT_NEAR(u->physicalSize().height(), 3508.0, 0.5);

    std::map<QString, std::shared_ptr<icl::Feature>> byName;
    // Features are looked up by internal name, not by position. The lookups below use at, which
    // throws for a missing name, so a lacking feature fails the test there.
    for (auto& f : u->vendorFeatures()) byName[f->internalName()] = f;
    auto adj = std::dynamic_pointer_cast<icl::EnumerationFeature>(byName.at(QStringLiteral("CVF_IMAGE_ADJUSTMENT")));
    ASSERT_TRUE(adj);
    EXPECT_EQ(adj->values(), (std::vector<double>{0, 1, 2, 3, 4}));
    adj->setCurrentValue(4);
    adj->setCurrentValue(9);  // not offered: ignored
    EXPECT_EQ(adj->currentValue(), 4);
    auto standinBool = std::dynamic_pointer_cast<icl::BooleanFeature>(byName.at(QStringLiteral("CVF_STANDIN_BOOL")));
    ASSERT_TRUE(standinBool);
    EXPECT_TRUE(standinBool->value());
    standinBool->setValue(false);
    EXPECT_EQ(byName.at(QStringLiteral("CVF_STANDIN_RANGE"))->type(), icl::Feature::Range);
    auto features = s->log(QStringLiteral("feature"));
    // Three values were set but two are logged: the value 9, which the enumeration does not offer,
    // did not get as far as the driver.
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].name, QStringLiteral("CVF_IMAGE_ADJUSTMENT"));
    EXPECT_EQ(features[0].value.toDouble(), 4.0);
    EXPECT_EQ(features[1].value.toBool(), false);
  });
}

TEST_P(Roads, CapabilityMessageIsLoggedAndCompleted) {
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    const icl::Dict dict = caps({{"CCAP_AUTOSCAN", 3}, {"CCAP_PULL_PUSH", 2}});
    sendCaps(d, dict);
    auto czqs = s->log(QStringLiteral("czqs"));
    ASSERT_EQ(czqs.size(), 1u);
    const QVariantMap logged = czqs[0].value.toMap();
    EXPECT_EQ(logged.value(QStringLiteral("dictionary")).toMap(), dict);
    // sendCaps passes the size of its own archive as the limit. Archiving the same dictionary
    // again must give that size, which shows that the limit arrives unchanged.
    EXPECT_EQ(logged.value(QStringLiteral("maxReturnedDataSize")).toUInt(), uint32_t(icl::archiveDictionary(dict).size()));
  });
}

// ---- Scans --------------------------------------------------------------------------------------

TEST_P(Roads, OneFlatbedPageWithFileTransfer) {
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    sendCaps(d, caps({{"CCAP_AUTOSCAN", 3}}));
    setUnit(d, icl::kPixelDataTypeGray, 8, 50);
    setFileTransfer(d);
    std::vector<double> progress;
    d->setProgressObserver([&](double p) {
      EXPECT_TRUE(onMain());
      progress.push_back(p);
    });
    fromWorker([&] { d->requestScan(); });
    // No main loop has run since the request was made, so the flag must have been set by
    // requestScan itself and not by a later callback.
    EXPECT_TRUE(d->selectedFunctionalUnit()->scanInProgress());
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
    // Notices of the driver come through the error callback with code 0 and their text as
    // description, which is why the source type stands among the events as an error although the
    // scan goes well.
    EXPECT_EQ(scanEvents(), (QStringList{"warmingUp", "warmUpDone", "error:CCAP_SOURCE_TYPE,261", "page", "complete"}));
    EXPECT_EQ(progress, (std::vector<double>{25, 50, 75, 100}));  // 0 is no change from the start
    EXPECT_FALSE(d->selectedFunctionalUnit()->scanInProgress());
    ASSERT_EQ(rec.pages.size(), 1);
    EXPECT_EQ(rec.pages[0], QDir(downloads.path()).filePath(QStringLiteral("page.tiff")));
    const TiffInfo t = readTiff(rec.pages[0]);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.width, 425u);  // 8.5067 in at 50 dpi
    // The platen is 112256/9600 = 11.693 in long, which is 584.67 pixels at 50 dpi and rounds to
    // 585. The width, 425.33, rounds down to 425.
    EXPECT_EQ(t.height, 585u);
    EXPECT_EQ(t.bps, 8);
    EXPECT_EQ(t.spp, 1);
    EXPECT_EQ(t.xres, 50.0f);
    EXPECT_EQ(t.mark.page, 1);
    EXPECT_TRUE(rec.allOnMain);
  });
}

TEST_P(Roads, PageNamesNeverOverwriteAndFormatsFollowTheSettings) {
  struct Case {
    uint32_t type, depth;
    QString uti;
    QString file;
    uint16_t bps, spp;
  };
  // The order of the cases counts, because they share one folder and one base name: each further
  // TIFF finds the earlier ones and takes the next number. The JPEG gets no number, as its
  // extension makes page.jpg a new name. Zero for bps marks the case that is not read as TIFF.
  const std::vector<Case> cases = {
      {icl::kPixelDataTypeBW, 1, "public.tiff", "page.tiff", 1, 1},
      {icl::kPixelDataTypeGray, 16, "public.tiff", "page 1.tiff", 16, 1},
      {icl::kPixelDataTypeRGB, 8, "public.tiff", "page 2.tiff", 8, 3},
      {icl::kPixelDataTypeRGB, 16, "public.tiff", "page 3.tiff", 16, 3},
      {icl::kPixelDataTypeRGB, 8, "public.jpeg", "page.jpg", 0, 0},
  };
  run([&] {
    plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file.toStdString());
      rec.clear();
      setUnit(d, c.type, c.depth, 30);
      setFileTransfer(d, QStringLiteral("page"), c.uti);
      fromWorker([&] { d->requestScan(); });
      ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
      ASSERT_EQ(rec.pages.size(), 1);
      EXPECT_EQ(QFileInfo(rec.pages[0]).fileName(), c.file);
      if (c.bps) {
        const TiffInfo t = readTiff(rec.pages[0]);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.bps, c.bps);
        EXPECT_EQ(t.spp, c.spp);
        // With black as the minimum a set bit or a high sample is white, which is what readTiff
        // assumes when it decodes the mark.
        EXPECT_EQ(t.photometric, c.spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(t.mark.page, 1);
      } else {
        QFile f(rec.pages[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(20);
        // Checks the fixed start of a JFIF file: start marker and first segment marker, the name
        // at byte 6, the density unit at 13 and the horizontal density at 14 and 15, high byte
        // first. For 30 dpi those two bytes are 0x00 and 0x1E.
        EXPECT_TRUE(head.startsWith("\xFF\xD8\xFF"));
        EXPECT_EQ(head.mid(6, 4), QByteArray("JFIF"));
        EXPECT_EQ(uint8_t(head[13]), 1);  // density in dots per inch
        EXPECT_EQ((uint8_t(head[14]) << 8) | uint8_t(head[15]), 30);
      }
    }
  });
}

TEST_P(Roads, FeederDuplexDeliversEveryPageInOrderThenOneCompletion) {
  run([&] {
    Scenario sc;
    sc.sheetsInFeeder = 3;
    auto s = plug(standin::usbSpec(), sc);
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitDocumentFeeder);
    auto u = d->selectedFunctionalUnit();
    EXPECT_TRUE(u->documentLoaded());
    EXPECT_EQ(u->supportedDocumentTypes(), (std::set<int>{1, 2, 3, 4, 5}));
    setUnit(d, icl::kPixelDataTypeGray, 8, 20);
    u->setDuplexScanningEnabled(true);
    setFileTransfer(d);
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
    // Three sheets scanned on both sides give six pages and a single completion after the last of
    // them.
    EXPECT_EQ(scanEvents(), (QStringList{"warmingUp", "warmUpDone", "page", "page", "page", "page", "page", "page", "complete"}));
    ASSERT_EQ(rec.pages.size(), 6);
    for (int i = 0; i < 6; ++i) {
      const TiffInfo t = readTiff(rec.pages[i]);
      // Pages count from 1 and the back follows its front, so index 0 is page 1, a front, and
      // index 1 is page 2, its back.
      EXPECT_EQ(t.mark.page, i + 1);
      EXPECT_EQ(t.mark.back, i % 2 == 1);
      EXPECT_EQ(t.height, 280u);  // 14 in at 20 dpi
    }
    EXPECT_FALSE(u->documentLoaded());
    // Duplex asked for by the capabilities alone.
    s->setDocumentsInFeeder(1);
    // The unit's own duplex flag must be off here, otherwise two pages from one sheet would not
    // show that the capability caused them.
    u->setDuplexScanningEnabled(false);
    sendCaps(d, caps({{"CCAP_DUPLEXENABLED", 1}}));
    rec.clear();
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
    EXPECT_EQ(rec.count(QStringLiteral("page")), 2);
  });
}

TEST_P(Roads, PushMultiPageNoticesFrameEachPage) {
  run([&] {
    Scenario sc;
    sc.sheetsInFeeder = 2;
    plug(standin::usbSpec(), sc);
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitDocumentFeeder);
    sendCaps(d, caps({{"CCAP_MULTIPAGE_SCAN", 1}, {"CCAP_PUSH_BUTTON", 5}, {"CCAP_PULL_PUSH", 1}}));
    setUnit(d, icl::kPixelDataTypeGray, 8, 20);
    setFileTransfer(d);
    rec.clear();
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
    QStringList ev = rec.snapshot();
    // Warm-up events are taken out because this test is about the notices around the pages. What
    // is left must match exactly: one start, an end notice with 1 after each page, and one with 4
    // after the last sheet.
    ev.erase(std::remove_if(ev.begin(), ev.end(), [](const QString& e) { return e.startsWith(QLatin1String("warm")); }),
             ev.end());
    EXPECT_EQ(ev, (QStringList{"error:CCAP_MULTIPAGE_SCAN_START", "page", "error:CCAP_MULTIPAGE_SCAN_END,1", "page",
                               "error:CCAP_MULTIPAGE_SCAN_END,1", "error:CCAP_MULTIPAGE_SCAN_END,4", "complete"}));
    EXPECT_TRUE(d->hasOpenSession());
  });
}

TEST_P(Roads, SourceNoticeTimingBeforeAfterOrNever) {
  struct Case {
    standin::NoticeTiming timing;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {standin::NoticeTiming::Before, {"error:CCAP_SOURCE_TYPE,6", "page", "complete"}},
      {standin::NoticeTiming::After, {"page", "complete", "error:CCAP_SOURCE_TYPE,6"}},
      {standin::NoticeTiming::Never, {"page", "complete"}},
  };
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    // Sent once before the loop. The scenario is replaced for each case while the session, the
    // unit settings and these capabilities stay.
    sendCaps(d, caps({{"CCAP_AUTOSCAN", 0}, {"CCAP_AUTO_IMAGE_PROCESS", 3}}));
    setUnit(d, icl::kPixelDataTypeGray, 8, 20);
    setFileTransfer(d);
    for (const Case& c : cases) {
      Scenario sc;
      sc.warmUp = standin::WarmUp::None;
      sc.sourceTypeValues = {6};
      sc.sourceNoticeTiming = c.timing;
      // Shorter than the 200 ms spin after each scan, so a notice that should not come would still
      // fall inside the check.
      sc.sourceNoticeDelayMs = 100;
      s->setScenario(sc);
      rec.clear();
      fromWorker([&] { d->requestScan(); });
      // A notice after the page may follow the completion.
      ASSERT_TRUE(waitUntil([&] { return rec.snapshot().size() >= c.expected.size(); }));
      spin(200);   // and nothing more
      EXPECT_EQ(rec.snapshot(), c.expected);
    }
  });
}

TEST_P(Roads, NetworkPushBusyEndsQuietlyWithoutPages) {
  run([&] {
    auto s = plug(standin::networkSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    setUnit(d);
    setFileTransfer(d);
    // Set after the session is open and the unit chosen, so that the scan is what meets the busy
    // state.
    s->setPanelPushBusy(true);
    rec.clear();
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
    ASSERT_EQ(rec.snapshot().size(), 2);
    // The completion has no error code in this case, so the notice text is the one sign that the
    // scan brought nothing. A client that looks at the completion alone would take it for success.
    EXPECT_TRUE(rec.snapshot()[0].startsWith(QLatin1String("error:ERROR: Network Push Scan")));
    EXPECT_EQ(rec.snapshot()[1], QStringLiteral("complete"));
    EXPECT_TRUE(QDir(downloads.path()).isEmpty());
  });
}

TEST_P(Roads, CancelStopsAfterTheCurrentPage) {
  run([&] {
    // Far more sheets than the scan reaches before the cancel, also on a busy machine.
    Scenario sc;
    sc.sheetsInFeeder = 20;
    sc.pageDelayMs = 50;
    auto s = plug(standin::usbSpec(), sc);
    auto d = feederForFilePages();
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("page")); }));
    fromWorker([&] { d->cancelScan(); });
    // The completion of a cancelled scan carries the code -1, so a plain complete does not end
    // this wait.
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete:-1")); }));
    spin(100);   // nothing follows the completion
    EXPECT_EQ(rec.snapshot().last(), QStringLiteral("complete:-1"));
    EXPECT_EQ(s->log(QStringLiteral("cancel")).size(), 1u);
    // The page being scanned when the cancel came is the last one the driver writes.
    int filesAfterCancel = 0, files = 0;
    bool cancelled = false;
    // The log is in order of time, so files written after the cancel entry can be told from those
    // before. One is allowed, for the page already under way.
    for (const auto& e : s->log()) {
      cancelled |= e.kind == QLatin1String("cancel");
      if (e.kind == QLatin1String("file")) {
        ++files;
        filesAfterCancel += cancelled ? 1 : 0;
      }
    }
    EXPECT_LE(filesAfterCancel, 1);
    // Each written file was also delivered, and each took one sheet from the feeder: after three
    // files, three page events and 17 sheets are expected. A mismatch would mean a lost page or a
    // sheet drawn in without a result.
    EXPECT_EQ(rec.count(QStringLiteral("page")), files);
    EXPECT_EQ(s->documentsInFeeder(), 20 - files);
  });
}

// A cancel in the middle of a long page stops it there, as a scanner stops its carriage: the scan
// ends long before that page would have, and the page leaves no file.
TEST_P(Roads, CancelStopsALongPageMidway) {
  run([&] {
    Scenario sc;
    sc.sheetsInFeeder = 2;
    sc.pageDelayMs = 30 * 60 * 1000;   // far beyond the wait's bound
    auto s = plug(standin::usbSpec(), sc);
    auto d = feederForFilePages();
    fromWorker([&] { d->requestScan(); });
    // Waits until the scanner has logged the scan, so that the cancel meets a scan under way and
    // not one still to begin.
    ASSERT_TRUE(waitUntil([&] { return !s->log(QStringLiteral("scan")).empty(); }));
    fromWorker([&] { d->cancelScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete:-1")); }));
    EXPECT_TRUE(s->log(QStringLiteral("file")).empty());
    EXPECT_EQ(rec.count(QStringLiteral("page")), 0);
    // The sheet of the unfinished page still counts as being in the feeder, so a repeated scan
    // starts with it.
    EXPECT_EQ(s->documentsInFeeder(), 2);
  });
}

TEST_P(Roads, ErrorInTheMiddleOfAScan) {
  // The last three members have defaults, so most cases name just the way of reporting and the
  // expected events. The way decides who learns of the error: the error callback, the completion,
  // or both. With Encounter the completion looks like a success.
  struct Case {
    standin::ErrorVia via;
    QStringList tail;
    bool beforeFirstPage = false;
    int sheets = 3;
    bool coverOpen = false;
  };
  const std::vector<Case> cases = {
      {standin::ErrorVia::Both, {"page", "error:-9924", "complete:-9924"}},
      {standin::ErrorVia::Encounter, {"page", "error:-9924", "complete"}},
      {standin::ErrorVia::Complete, {"page", "complete:-9924"}},
      {standin::ErrorVia::Both, {"error:-9924", "complete:-9924"}, true},
      {standin::ErrorVia::Both, {"error:-9927", "complete:-9927"}, false, 0},  // empty feeder
      {standin::ErrorVia::Both, {"error:-9928", "complete:-9928"}, false, 3, true},  // cover open
  };
  run([&] {
    auto s = plug(standin::usbSpec());
    auto d = feederForFilePages();
    for (const Case& c : cases) {
      Scenario sc;
      sc.sheetsInFeeder = c.sheets;
      // Set for all cases, but the empty feeder and the open cover take precedence: they report
      // their own codes, and no page comes first.
      sc.errorAfterPage = 1;
      sc.errorBeforeFirstPage = c.beforeFirstPage;
      sc.coverOpen = c.coverOpen;
      sc.errorVia = c.via;
      sc.warmUp = standin::WarmUp::None;
      s->setScenario(sc);
      rec.clear();
      fromWorker([&] { d->requestScan(); });
      // Some cases end with a plain complete and others with a code, so the wait matches the
      // beginning they share.
      ASSERT_TRUE(waitUntil([&] { return rec.snapshot().filter(QStringLiteral("complete")).size() > 0; }));
      spin(30);
      EXPECT_EQ(rec.snapshot(), c.tail);
    }
  });
}

TEST_P(Roads, DeliveryVariants) {
  struct Case {
    standin::Delivery delivery;
    QString event;
    QString fileName;  // "" = no file named
  };
  // The 1 in pageData:1 says that bytes came along. UrlData gives both a file and its bytes,
  // DataNoExt the bytes without naming a file. The named files differ in extension, so the shared
  // folder leads to no numbered names.
  const std::vector<Case> cases = {
      {standin::Delivery::UrlData, "pageData:1", "page.tiff"},
      {standin::Delivery::DataNoExt, "pageData:1", ""},
      {standin::Delivery::Ica, "page", "page.ica"},
      {standin::Delivery::Png, "page", "page.png"},
  };
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    setUnit(d, icl::kPixelDataTypeGray, 8, 20);
    setFileTransfer(d);
    for (const Case& c : cases) {
      Scenario sc;
      sc.delivery = c.delivery;
      sc.warmUp = standin::WarmUp::None;
      s->setScenario(sc);
      rec.clear();
      fromWorker([&] { d->requestScan(); });
      ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
      EXPECT_EQ(rec.snapshot(), (QStringList{c.event, "complete"}));
      ASSERT_EQ(rec.pages.size(), 1);
      EXPECT_EQ(QFileInfo(rec.pages[0]).fileName(), c.fileName);
      if (!c.fileName.isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(rec.pages[0]));
      }
    }
  });
}

TEST_P(Roads, APageThatCannotBeWrittenEndsTheScanWithAnError) {
  run([&] {
    plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    setUnit(d, icl::kPixelDataTypeGray, 8, 20);
    setFileTransfer(d);
    // Replaces the good folder that setFileTransfer has just set. The missing folders are not
    // created by the driver: the scan warms up as usual, fails on writing and reports the same
    // code through both callbacks, without a page event.
    d->setDownloadsDirectory(downloads.filePath(QStringLiteral("missing/folder")));
    rec.clear();
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete:-9923")); }));
    EXPECT_EQ(rec.snapshot(), (QStringList{"warmingUp", "warmUpDone", "error:-9923", "complete:-9923"}));
  });
}

TEST_P(Roads, BandsFromTheDeviceWhenItIgnoresFileTransfer) {
  run([&] {
    Scenario sc;
    // The client asks for files below, yet the data comes as bands. A client must therefore be
    // ready for band callbacks whatever transfer mode it has set.
    sc.delivery = standin::Delivery::IgnoreTransferMode;
    sc.bandRows = 16;
    sc.warmUp = standin::WarmUp::None;
    plug(standin::usbSpec(), sc);
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    setUnit(d, icl::kPixelDataTypeGray, 16, 10);
    setFileTransfer(d);
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
    EXPECT_EQ(rec.snapshot().last(), QStringLiteral("complete"));
    ASSERT_FALSE(rec.bands.empty());
    const icl::BandData& b0 = rec.bands[0];
    EXPECT_EQ(b0.fullImageWidth, 85u);
    EXPECT_EQ(b0.fullImageHeight, 117u);
    EXPECT_EQ(b0.bitsPerPixel, 16u);
    EXPECT_TRUE(b0.bigEndian);
    // 85 pixels of two bytes each, with no padding. The page has 117 rows, which in bands of 16
    // makes seven full bands and one of 5 rows.
    EXPECT_EQ(b0.bytesPerRow, 170u);
    uint64_t total = 0;
    uint32_t nextRow = 0;
    // Bands must follow one another without gap or overlap. Together with the total, 170 * 117 =
    // 19890 bytes, this shows that they cover the page exactly once.
    for (const auto& b : rec.bands) {
      EXPECT_EQ(b.dataStartRow, nextRow);
      EXPECT_EQ(b.dataSize, b.bytesPerRow * b.dataNumRows);
      nextRow += b.dataNumRows;
      total += b.dataSize;
    }
    EXPECT_EQ(total, uint64_t(b0.bytesPerRow) * b0.fullImageHeight);
    // Big-endian samples: the page mark's first pixel (page 1, bit 0 set) is 0x0000, pixel 1 white 0xFFFF,
    // and a white sample of the page is FF FF either way; check the mark's dark/white pattern by bytes.
    const auto* p = reinterpret_cast<const uint8_t*>(b0.dataBuffer->constData());
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[2], 0xFF);
  });
}

// ---- Buttons ----------------------------------------------------------------------------------

TEST_P(Roads, ButtonPressThenButtonQueryGivesTheEventOnce) {
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    standin::ButtonEvent ev;
    ev.eventData = standin::ButtonEvent::eventData0(0x01);
    ev.selectRequest = true;
    // Pressed before a session is open: the button and the request to select the device are
    // reported all the same, the button first.
    s->pressButton(ev);
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("requestsSelect")); }));
    EXPECT_EQ(rec.snapshot(), (QStringList{"add", "button:ScanButton", "requestsSelect"}));
    fromWorker([&] { d->requestOpenSession(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("ready")); }));

    const icl::Dict request{{QStringLiteral("AppName"), QStringLiteral("Ostrel ZQ Pictavo")},
                            {QStringLiteral("EventData"), QByteArray()},
                            {QStringLiteral("Connection"), QString()},
                            {QStringLiteral("DeviceName"), QString()},
                            {QStringLiteral("FileID"), QString()},
                            {QStringLiteral("PortName"), QString()},
                            {QStringLiteral("Version"), QString()},
                            {QStringLiteral("EventTime"), QString()}};
    const icl::Bytes data = icl::archiveDictionary(request);
    // Sends the same request each time and waits for its reply. The completion writes to a local,
    // so the lambda does not return before the reply is there, except when the wait runs into its
    // bound.
    auto query = [&] {
      std::optional<icl::Bytes> reply;
      fromWorker([&] {
        d->requestSendMessage(icl::kMessageButtonEvent, data, uint32_t(data.size()),
                              [&](uint32_t code, icl::Bytes r, icl::ErrorPtr e) {
                                EXPECT_TRUE(onMain());
                                EXPECT_EQ(code, icl::kMessageButtonEvent);
                                EXPECT_FALSE(e);
                                reply = r;
                              });
      });
      EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
      return reply.value_or(icl::Bytes());
    };
    const icl::Bytes first = query();
    EXPECT_GT(first.size(), data.size());  // the reply is not cut to maxReturnedDataSize
    auto info = icl::unarchiveDictionary(first);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(QStringLiteral("Connection")).toString(), QStringLiteral("USB"));
    EXPECT_EQ(info->value(QStringLiteral("DeviceName")).toString(), QStringLiteral("Ostrel ZQ100 series"));
    // For a USB device the port name is its location ID in decimal, the same number that
    // usbLocationID gives.
    EXPECT_EQ(info->value(QStringLiteral("PortName")).toString(), QStringLiteral("336592896"));
    EXPECT_EQ(info->value(QStringLiteral("EventData")).toByteArray(), ev.eventData);
    // Fourteen characters are a time as yyyyMMddHHmmss: four for the year and two each for the
    // other five parts.
    EXPECT_EQ(info->value(QStringLiteral("EventTime")).toString().size(), 14);
    // The event is given once; the next query answers idle.
    auto idle = icl::unarchiveDictionary(query());
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->value(QStringLiteral("EventData")).toByteArray(), standin::ButtonEvent::idleEventData());
    EXPECT_FALSE(idle->contains(QStringLiteral("EventTime")));   // no press, no time of one
    // The idle query reached the driver as well, so its answer was not made up on the client's
    // side.
    EXPECT_EQ(s->log(QStringLiteral("mged")).size(), 2u);
  });
}

TEST_P(Roads, ButtonQueryFailureScripts) {
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    const icl::Bytes data = icl::archiveDictionary({{QStringLiteral("AppName"), QStringLiteral("Ostrel ZQ Pictavo")}});
    auto query = [&](int waitMs) {
      // The completion may come after this query gave up (at the removal): it owns its result.
      auto reply = std::make_shared<std::optional<icl::Bytes>>();
      fromWorker([&] {
        d->requestSendMessage(icl::kMessageButtonEvent, data, uint32_t(data.size()),
                              [reply](uint32_t, icl::Bytes r, icl::ErrorPtr e) {
                                if (!e) *reply = r;
                              });
      });
      // The result of the wait is not needed: on a timeout, or after a completion with an error,
      // the optional is still empty, and that is what the caller tests.
      waitUntil([&] { return reply->has_value(); }, waitMs);
      return *reply;
    };
    Scenario sc;
    sc.mgedGarbage = true;
    s->setScenario(sc);
    auto garbage = query(1000);
    ASSERT_TRUE(garbage);
    // The reply itself arrives without an error; its bytes just do not form a dictionary. A client
    // has to check the decoding and not only the error.
    EXPECT_FALSE(icl::unarchiveDictionary(*garbage));

    sc = Scenario();
    sc.mgedConnection = QStringLiteral("WIFI");
    sc.mgedEventAgeSeconds = 61;
    sc.mgedNoEventData = true;
    s->setScenario(sc);
    auto foreign = icl::unarchiveDictionary(query(1000).value_or(icl::Bytes()));
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->value(QStringLiteral("Connection")).toString(), QStringLiteral("WIFI"));
    EXPECT_FALSE(foreign->contains(QStringLiteral("EventData")));
    const QDateTime t = QDateTime::fromString(foreign->value(QStringLiteral("EventTime")).toString(), QStringLiteral("yyyyMMddHHmmss"));
    // The event is scripted to be 61 s old when asked for. The tolerance of 2 s covers the time
    // stamp's whole seconds and the time that passes before the comparison.
    EXPECT_NEAR(double(t.secsTo(QDateTime::currentDateTime())), 61.0, 2.0);

    sc = Scenario();
    sc.mgedNoReply = true;
    s->setScenario(sc);
    EXPECT_FALSE(query(200));
  });
}

// ---- Removal ----------------------------------------------------------------------------------

TEST_P(Roads, RemovalDuringAScanEndsThePendingWaitsWithAnError) {
  run([&] {
    Scenario sc;
    sc.sheetsInFeeder = 5;
    sc.pageDelayMs = 30;
    auto s = plug(standin::usbSpec(), sc);
    auto d = feederForFilePages();
    // A copy, so that the sheets and the page delay stay as they were. It is set after the feeder
    // is ready and just makes the capability message go unanswered, which leaves that message
    // pending when the scanner is pulled out.
    Scenario noReply = sc;
    noReply.czqsNoReply = true;
    s->setScenario(noReply);
    // The outer optional tells whether the completion ran at all, the pointer inside whether it
    // brought an error. Without that layer a completion without error would look like none.
    std::optional<icl::ErrorPtr> messageError;
    const icl::Bytes data = icl::archiveDictionary(caps({{"CCAP_AUTOSCAN", 0}}));
    fromWorker([&] {
      d->requestSendMessage(icl::kMessageCustomCapabilities, data, 10, [&](uint32_t, icl::Bytes, icl::ErrorPtr e) { messageError = e; });
    });
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("page")); }));
    s->unplug();
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("deviceRemove")); }));
    const QStringList ev = rec.snapshot();
    const QString removed = QStringLiteral("complete:%1").arg(icl::kErrorDeviceRemoved);
    ASSERT_TRUE(ev.contains(removed));
    // The pending scan ends before anyone is told that the device is gone, so a client can finish
    // its own work while it still holds the device as present.
    EXPECT_LT(ev.indexOf(removed), ev.indexOf(QStringLiteral("browserRemove")));
    EXPECT_EQ(ev.last(), QStringLiteral("deviceRemove"));
    ASSERT_TRUE(messageError.has_value());
    ASSERT_TRUE(*messageError);
    EXPECT_EQ((*messageError)->code, icl::kErrorDeviceRemoved);
    EXPECT_FALSE(d->hasOpenSession());
    // Later requests on the removed device end with the same error.
    rec.clear();
    fromWorker([&] {
      d->requestOpenSession();
      d->requestScan();
    });
    // Both requests are answered although the device is gone, so a caller waiting for a callback
    // does not hang. The answers come in the order of the requests.
    ASSERT_TRUE(waitUntil([&] { return rec.snapshot().size() == 2; }));
    EXPECT_EQ(rec.snapshot(), (QStringList{QStringLiteral("open:%1").arg(icl::kErrorDeviceRemoved), removed}));
    EXPECT_TRUE(rec.allOnMain);
  });
}

// Pulled out halfway through the second page: the first page stays, the second leaves no file, and
// the scan ends with the removal.
TEST_P(Roads, AScannerGoneHalfwayThroughAPageLeavesNoFileOfIt) {
  run([&] {
    Scenario sc;
    sc.sheetsInFeeder = 3;
    // The second of three sheets, so that there is a finished page before the break and another
    // sheet waiting after it.
    sc.goneDuringPage = 2;
    auto s = plug(standin::usbSpec(), sc);
    auto d = feederForFilePages();
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("deviceRemove")); }));
    // The removal callback is the last event, so the counts are final once it has come.
    EXPECT_EQ(rec.count(QStringLiteral("page")), 1);
    EXPECT_TRUE(rec.has(QStringLiteral("complete:%1").arg(icl::kErrorDeviceRemoved)));
    EXPECT_EQ(s->log(QStringLiteral("file")).size(), 1u);
    EXPECT_FALSE(s->isPluggedIn());
  });
}

TEST_P(Roads, BandVariantsShapeThePage) {
  struct Case {
    const char* name;
    bool emptyBand, overshoot;
    int rowPadding;
    uint32_t pixelType, depth;
    uint32_t bitsPerPixel, components;
  };
  const std::vector<Case> cases = {
      {"bw", false, false, 0, icl::kPixelDataTypeBW, 1, 1, 1},
      {"rgb48", false, false, 0, icl::kPixelDataTypeRGB, 16, 48, 3},
      {"empty band first", true, false, 0, icl::kPixelDataTypeGray, 8, 8, 1},
      {"overshoot", false, true, 0, icl::kPixelDataTypeGray, 8, 8, 1},
      {"padded rows", false, false, 3, icl::kPixelDataTypeRGB, 8, 24, 3},
  };
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Scenario sc;
      sc.delivery = standin::Delivery::IgnoreTransferMode;
      sc.warmUp = standin::WarmUp::None;
      sc.progress = false;
      // The page of 117 rows comes as bands of 40, 40 and 37 rows. The same 40 is the size of the
      // surplus band in the overshoot case.
      sc.bandRows = 40;
      sc.emptyBand = c.emptyBand;
      sc.overshoot = c.overshoot;
      sc.rowPadding = c.rowPadding;
      sc.colorSyncProfilePath = QStringLiteral("/nowhere/profile.icc");
      s->setScenario(sc);
      setUnit(d, c.pixelType, c.depth, 10);  // 85 x 117
      rec.clear();
      fromWorker([&] { d->requestScan(); });
      ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
      ASSERT_FALSE(rec.bands.empty());
      // The layout is read from the last band because the first may be the empty one.
      const icl::BandData& last = rec.bands.back();
      EXPECT_EQ(last.bitsPerPixel, c.bitsPerPixel);
      EXPECT_EQ(last.numComponents, c.components);
      EXPECT_EQ(last.pixelDataType, c.pixelType);
      EXPECT_EQ(last.colorSyncProfilePath, QStringLiteral("/nowhere/profile.icc"));
      // A row is rounded up to whole bytes and then padded: 85 one-bit pixels take (85 + 7) / 8 =
      // 11 bytes, 85 of 24 bits take 255, and with 3 bytes of padding 258.
      EXPECT_EQ(last.bytesPerRow, (85u * c.bitsPerPixel + 7) / 8 + uint32_t(c.rowPadding));
      uint64_t total = 0;
      for (const auto& b : rec.bands) total += b.dataSize;
      const uint64_t page = uint64_t(last.bytesPerRow) * last.fullImageHeight;
      EXPECT_EQ(rec.bands.front().dataSize == 0, c.emptyBand);
      // In the overshoot case one more full band follows the page: 40 rows beyond the 117, or 157
      // * 85 = 13345 bytes instead of 9945. A client that trusts the band sizes alone would write
      // past an image of fullImageHeight rows.
      if (c.overshoot)
        EXPECT_EQ(total, page + uint64_t(last.bytesPerRow) * 40);
      else
        EXPECT_EQ(total, page);
    }
  });
}

TEST_P(Roads, OversizePagesStayPlainAndSmall) {
  run([&] {
    Scenario sc;
    // The override stands in for the area the unit would give, about 2552 x 3508 pixels at 300
    // dpi.
    sc.pageWidthOverride = 10300;
    sc.pageHeightOverride = 10000;
    sc.warmUp = standin::WarmUp::None;
    sc.progress = false;
    auto s = plug(standin::usbSpec(), sc);
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    setUnit(d, icl::kPixelDataTypeGray, 8, 300);
    setFileTransfer(d);
    fromWorker([&] { d->requestScan(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("complete")); }));
    ASSERT_EQ(rec.pages.size(), 1);
    const TiffInfo t = readTiff(rec.pages[0]);
    EXPECT_EQ(t.width, 10300u);
    EXPECT_EQ(t.height, 10000u);
    EXPECT_EQ(t.compression, COMPRESSION_LZW);
    // Uncompressed, this page would take 103 million bytes. The limit of 4 MB holds because plain
    // content shrinks well under LZW.
    EXPECT_LT(QFileInfo(rec.pages[0]).size(), 4 * 1024 * 1024);
    auto files = s->log(QStringLiteral("file"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].value.toMap().value(QStringLiteral("width")).toUInt(), 10300u);
  });
}

TEST_P(Roads, SettingsTheUnitDoesNotOfferAreRefusedWithoutAPage) {
  struct Case {
    const char* what;
    uint32_t dpi;
    QSizeF inches;
    bool refused;
  };
  run([&] {
    auto s = plug(standin::usbSpec());
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    setFileTransfer(d);
    // The platen is 8.5067 x 11.693 in. At 300 dpi that is 2552 x 3508 pixels, so 9 in (2700) is
    // too wide and 12 in (3600) too long. The last case asks for exactly the platen, 638 x 877
    // pixels at 75 dpi, and must pass. It has to stay last, since the refused cases check that the
    // folder is still empty.
    for (const Case& c : {Case{"12800 dpi", 12800, QSizeF(1, 1), true},
                          Case{"wider than the platen", 300, QSizeF(9.0, 11.0), true},
                          Case{"longer than the platen", 300, QSizeF(8.5, 12.0), true},
                          Case{"the whole platen", 75, QSizeF(81664.0 / 9600, 112256.0 / 9600), false}}) {
      SCOPED_TRACE(c.what);
      rec.clear();
      s->clearLog();
      auto u = d->selectedFunctionalUnit();
      u->setPixelDataType(icl::kPixelDataTypeGray);
      u->setBitDepth(8);
      u->setMeasurementUnit(icl::kMeasurementUnitPixels);
      u->setResolution(c.dpi);
      // The area is given in pixels, the unit set above, so the inches are multiplied by the
      // resolution. Rounding keeps the whole platen from landing a fraction beyond its limit.
      u->setScanArea(QRectF(0, 0, std::round(c.inches.width() * c.dpi), std::round(c.inches.height() * c.dpi)));
      fromWorker([&] { d->requestScan(); });
      ASSERT_TRUE(waitUntil([&] { return rec.snapshot().filter(QStringLiteral("complete")).size() > 0; }));
      if (c.refused) {
        EXPECT_TRUE(rec.has(QStringLiteral("complete:%1").arg(standin::kErrorUnsupportedSetting)));
        EXPECT_TRUE(rec.pages.empty());
        EXPECT_TRUE(s->log(QStringLiteral("file")).empty());
        EXPECT_TRUE(QDir(downloads.path()).entryList(QDir::Files).isEmpty());
      } else {
        EXPECT_TRUE(rec.has(QStringLiteral("complete")));
        EXPECT_EQ(rec.pages.size(), 1);
      }
    }
  });
}

TEST_P(Roads, FilmModelOffersTheFilmUnits) {
  run([&] {
    plug(standin::filmSpec());
    browse();
    auto d = device();
    EXPECT_EQ(d->availableFunctionalUnitTypes(), (std::vector<int>{0, 1, 2}));
    openAndSelect(d, icl::kUnitNegativeTransparency);
    auto u = d->selectedFunctionalUnit();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->type(), icl::kUnitNegativeTransparency);
    // Read without setting a measurement unit first, so the size is not in pixels as it is in
    // tests that call setUnit.
    EXPECT_EQ(u->physicalSize(), QSizeF(1.5, 9.0));
  });
}

TEST_P(Roads, SessionKnobs) {
  run([&] {
    Scenario sc;
    sc.heldOpenByOtherSeconds = 2.0;   // long enough to be seen on a busy machine
    sc.answerDuplicateOpen = true;
    auto s = plug(standin::usbSpec(), sc);
    browse();
    auto d = device();
    // Somebody else holds the session for a while: the flag is set without any callback.
    ASSERT_TRUE(waitUntil([&] { return d->hasOpenSession(); }));
    ASSERT_TRUE(waitUntil([&] { return !d->hasOpenSession(); }));
    // The flag has gone on and off again without a callback, so a client that wants to notice a
    // foreign session has to ask hasOpenSession.
    EXPECT_EQ(rec.snapshot(), QStringList{"add"});
    fromWorker([&] { d->requestOpenSession(); });
    ASSERT_TRUE(waitUntil([&] { return rec.has(QStringLiteral("ready")); }));
    fromWorker([&] { d->requestOpenSession(); });  // answered with success this time
    // With answerDuplicateOpen the second request gets its own open callback, whereas by default
    // it is ignored.
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("open")) == 2; }));
    sc.closeNoReply = true;
    s->setScenario(sc);
    fromWorker([&] { d->requestCloseSession(); });
    spin(100);
    // Without an answer to the close the session still counts as open; the request alone does not
    // clear the flag.
    EXPECT_TRUE(d->hasOpenSession());
    EXPECT_FALSE(rec.has(QStringLiteral("close")));
  });
}

TEST_P(Roads, FeatureVariants) {
  run([&] {
    standin::ScannerSpec spec = standin::usbSpec();
    // The spec is changed before plug, because the features are part of the scanner it describes
    // and not of the scenario.
    spec.imageAdjustmentValues = {0, 1, 2};
    spec.calibrationAsEnumerationWithoutZero = true;
    plug(spec);
    browse();
    auto d = device();
    openAndSelect(d, icl::kUnitFlatbed);
    std::map<QString, std::shared_ptr<icl::Feature>> byName;
    for (auto& f : d->selectedFunctionalUnit()->vendorFeatures()) byName[f->internalName()] = f;
    auto adj = std::dynamic_pointer_cast<icl::EnumerationFeature>(byName.at(QStringLiteral("CVF_IMAGE_ADJUSTMENT")));
    ASSERT_TRUE(adj);
    EXPECT_EQ(adj->values(), (std::vector<double>{0, 1, 2}));
    auto cal = std::dynamic_pointer_cast<icl::EnumerationFeature>(byName.at(QStringLiteral("CVF_CALIBRATION")));
    ASSERT_TRUE(cal);
    // The list has no zero, so a client cannot take 0 for a value that is on offer without
    // looking.
    EXPECT_EQ(cal->values(), (std::vector<double>{1, 2}));
    auto standinEnum = std::dynamic_pointer_cast<icl::EnumerationFeature>(byName.at(QStringLiteral("CVF_STANDIN_ENUM")));
    ASSERT_TRUE(standinEnum);
    EXPECT_EQ(standinEnum->defaultValue(), 6);
  });
}

// ---- Driver dialog ------------------------------------------------------------------------------

struct ViewRec : icl::ScannerViewDelegate {
  // Filled together with infos in one callback, so an index means the same band in both. The
  // callback also expects a null error, so this recorder fits scans that go well.
  std::vector<icl::BandData> bands;
  std::vector<icl::Dict> infos;
  QStringList errors;
  void didScanToBandData(icl::ScannerView&, const icl::BandData& b, const icl::Dict& info, icl::ErrorPtr e) override {
    EXPECT_FALSE(e);
    EXPECT_TRUE(onMain());
    bands.push_back(b);
    infos.push_back(info);
  }
  void didEncounterError(icl::ScannerView&, icl::ErrorPtr e) override { errors << e->description; }
};

TEST_P(Roads, ScannerViewScansInBandsAndKeepsTheEndOfScanToItself) {
  run([&] {
    Scenario sc;
    sc.bandRows = 50;
    auto s = plug(standin::usbSpec(), sc);
    browse();
    auto d = device();
    icl::ScannerView view;
    ViewRec vrec;
    view.setDelegate(&vrec);
    view.setDocumentName(QStringLiteral("p"));
    view.setScannerDevice(d);
    EXPECT_NE(d->delegate(), nullptr);
    // Attaching the view makes it take the device over from the recorder. From here on the view
    // receives the device's callbacks, and rec is expected to stay empty.
    EXPECT_NE(d->delegate(), static_cast<icl::DeviceDelegate*>(&rec));
    rec.clear();
    // The view shows each page's progress and then the count of pages it took.
    auto* status = view.findChild<QLabel*>(QStringLiteral("scanStatus"));
    auto* progress = view.findChild<QProgressBar*>(QStringLiteral("scanProgress"));
    ASSERT_TRUE(status && progress);
    QList<int> shown;
    // The signal comes only when the value changes, so the list holds steps and not repeated
    // reports. The 0 between the two scans shows that the bar is set back for each page.
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) { shown << v; });
    const QStringList counts{QStringLiteral("1 page scanned"), QStringLiteral("2 pages scanned")};
    for (int scan = 0; scan < 2; ++scan) {
      icl::ScanRequestByUser req;
      req.resolution = 20;
      req.pixelDataType = icl::kPixelDataTypeGray;
      req.selectionInches = QRectF(0, 0, 4.0, 5.0);
      req.rotationAngle = 0.1;
      req.imageCorrection = {QVariantMap{{QStringLiteral("ciFilterClass"), QStringLiteral("CIColorControls")},
                                         {QStringLiteral("inputContrast"), 1.1}}};
      view.simulateScan(req);
      // Checked before any loop has run, so the text and the disabled button must be set by
      // simulateScan itself.
      EXPECT_EQ(status->text(), QStringLiteral("Scanning page %1…").arg(scan + 1));
      EXPECT_FALSE(view.findChild<QPushButton*>()->isEnabled());
      // The bands of the first scan are still in the list during the second, so there the end of
      // isScanning is what the wait depends on.
      ASSERT_TRUE(waitUntil([&] { return !view.isScanning() && !vrec.bands.empty(); }));
      EXPECT_EQ(status->text(), counts[scan]);
      EXPECT_TRUE(view.findChild<QPushButton*>()->isEnabled());
    }
    EXPECT_EQ(shown, (QList<int>{0, 50, 100, 0, 50, 100}));  // two bands a page
    // 5 in at 20 dpi are 100 rows, hence two bands a page, and 4 in give the width of 80 pixels.
    // The two bands are also why the progress moves in steps of 50.
    ASSERT_EQ(vrec.bands.size(), 4u);  // 100 rows in bands of 50, twice
    EXPECT_EQ(vrec.bands[0].fullImageWidth, 80u);
    EXPECT_EQ(vrec.bands[0].fullImageHeight, 100u);
    EXPECT_EQ(vrec.bands[1].dataStartRow, 50u);
    const icl::Dict& info = vrec.infos[0];
    EXPECT_EQ(info.value(QStringLiteral("scanResolution")).toInt(), 20);
    EXPECT_EQ(info.value(QStringLiteral("selectionSizeInInches")).toSizeF(), QSizeF(4.0, 5.0));
    EXPECT_EQ(info.value(QStringLiteral("rotationAngle")).toDouble(), 0.1);
    EXPECT_EQ(info.value(QStringLiteral("imageCorrection")).toList().size(), 1);
    EXPECT_EQ(s->log(QStringLiteral("open")).size(), 1u);  // the second scan reuses the session
    bool memory = false;
    // Goes through all settings and keeps the verdict on the last transferMode, since that one was
    // in force for the scans.
    for (auto& e : s->log(QStringLiteral("set")))
      if (e.name == QLatin1String("transferMode")) memory = e.value.toInt() == icl::kTransferModeMemoryBased;
    EXPECT_TRUE(memory);
    // Nothing reached the browser's delegate, not even the end of the scans.
    EXPECT_TRUE(rec.snapshot().isEmpty());
    // The view's own controls: feeder, 75 dpi, gray, then its Scan button.
    const auto boxes = view.findChildren<QComboBox*>();
    // The boxes are told apart by position: unit, resolution, pixel type. A new box in the view,
    // or another order, changes what the next lines set.
    ASSERT_EQ(boxes.size(), 3);
    boxes[0]->setCurrentIndex(boxes[0]->findData(icl::kUnitDocumentFeeder));
    boxes[1]->setCurrentIndex(boxes[1]->findData(75u));
    boxes[2]->setCurrentIndex(boxes[2]->findData(icl::kPixelDataTypeGray));
    s->setDocumentsInFeeder(1);
    vrec.bands.clear();
    view.findChild<QPushButton*>()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isScanning() && !vrec.bands.empty(); }));
    // The count goes on from the two scans before; it belongs to the view and does not start anew
    // with a scan.
    EXPECT_EQ(status->text(), QStringLiteral("3 pages scanned"));
    // 8 in and 10 in at 75 dpi are 600 and 750 pixels.
    EXPECT_EQ(vrec.bands[0].fullImageWidth, 600u);  // the default selection, 8 x 10 in
    EXPECT_EQ(vrec.bands[0].fullImageHeight, 750u);
    EXPECT_EQ(vrec.bands[0].numComponents, 1u);
    EXPECT_EQ(s->log(QStringLiteral("select")).back().value.toInt(), icl::kUnitDocumentFeeder);
    // Detaching closes the view's session.
    view.setScannerDevice(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !d->hasOpenSession(); }));
    EXPECT_EQ(s->log(QStringLiteral("close")).size(), 1u);
    // Gives the device back to the recorder, which is the delegate TearDown looks for when it
    // detaches the devices.
    d->setDelegate(&rec);
    EXPECT_TRUE(vrec.errors.isEmpty());
  });
}

TEST(Bundle, ModuleReachedThroughTwoEntriesKeepsItsModulePath) {
  icl::loadDriverModules();
  auto* provider = standin::provider();
  ASSERT_TRUE(provider);
  const QString other = standin::installBundle(g_root->dir.path(), QStringLiteral(OSTREL_STANDIN_DRIVER_BUNDLE),
                                               QStringLiteral("ostrel zqscanner2.app"));
  ASSERT_FALSE(other.isEmpty());
  const auto bundles = icl::loadDriverModules();
  EXPECT_EQ(bundles.size(), 2u);
  // The second entry leads to the module already loaded. It is counted among the bundles, but the
  // module keeps the path through which it was first reached.
  EXPECT_EQ(provider->bundlePath(), g_root->bundle);
  // The bundle tests share one root for the whole program, and the next one expects a single
  // bundle, so the extra entry must go.
  QFile::remove(other);
}

TEST(Bundle, ABrokenModuleIsSkipped) {
  // The folders follow the bundle layout, so that the loader comes upon the file as it would upon
  // a real module and fails on its content.
  const QString macos = g_root->dir.path() + QStringLiteral("/Library/Image Capture/Devices/Broken.app/Contents/MacOS");
  ASSERT_TRUE(QDir().mkpath(macos));
  QFile f(macos + QStringLiteral("/libbroken.so"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a shared library");
  f.close();
  const auto bundles = icl::loadDriverModules();
  // The bad module neither appears in the list nor keeps the good one out of it.
  EXPECT_EQ(bundles, std::vector<QString>{g_root->bundle});
  EXPECT_TRUE(standin::provider());
  QDir(g_root->dir.path() + QStringLiteral("/Library/Image Capture/Devices/Broken.app")).removeRecursively();
}

TEST(Bundle, StagedBundleHoldsTheModelList) {
  QVariant plist;
  ASSERT_TRUE(platform::readPlistFile(g_root->bundle + QStringLiteral("/Contents/Resources/OstrelDevice.plist"), &plist));
  const QVariantMap models = plist.toMap();
  // The three stand-in models carry their capability tables.
  for (const char* model : {"ZQ100", "ZQ200", "ZQ90"}) {
    // For ZQ100 the key is "Ostrel ZQ100 series" and the table file OVZQ100.TBL. A model missing
    // from the list gives empty maps down the chain, so the checks below fail with the model's
    // name instead of crashing.
    const QString key = QStringLiteral("Ostrel %1 series").arg(QLatin1String(model));
    const QVariantMap czqsdl = models.value(key).toMap().value(QStringLiteral("CZQSDL")).toMap();
    EXPECT_TRUE(czqsdl.contains(QStringLiteral("Pictavo"))) << model;
    EXPECT_TRUE(czqsdl.contains(QStringLiteral("LLD_YEAR"))) << model;
    EXPECT_EQ(czqsdl.value(QStringLiteral("TORVEX")).toString(),
              QStringLiteral("/Library/Printers/Ostrel/ZQScanner/Frameworks/CZQSDC.framework/OV%1.TBL").arg(QLatin1String(model)));
    EXPECT_EQ(czqsdl.value(QStringLiteral("TORVEX_UI")).toString(), QStringLiteral("OVUI007.TBL"));
  }
  EXPECT_TRUE(QFileInfo(g_root->bundle).fileName().startsWith(QLatin1String("Ostrel ZQScanner")));
}

}  // namespace
