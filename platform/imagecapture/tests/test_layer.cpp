// The image-capture layer with an in-process driver double: delivery on the main thread, order,
// delegate swaps, nested waits, removal, messages, archives and the fake Bonjour backend.

#include <QCoreApplication>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>

#include "ostrel/imagecapture/browser.h"
#include "ostrel/imagecapture/clock.h"
#include "ostrel/imagecapture/driver.h"
#include "ostrel/imagecapture/netservice.h"
#include "ostrel/platform/plist.h"
#include "Waits.h"

using namespace ostrel;

namespace {

// Drives the capture layer through doubles and checks the callbacks that come back. The Layer
// fixture registers a provider double and starts a browser; appear() hands a device double to the
// layer, and the recorder adopts the device it is told about and logs each callback as a short
// string. A test's request goes through the layer's device to the double, whose answer returns
// through its host and is queued. Nothing is delivered until the main event loop turns, so tests
// wait on the log or on device state before they compare. Archives, the fake Bonjour backend and
// the clock are tested without the fixture; some of these tests change process-wide settings.
bool onMain() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

using icl_test::spin;       // only where nothing is to happen
using icl_test::waitUntil;

// A driver that answers at once, inside the request, to show that the layer still queues.
class FakeDevice : public icl::DriverDevice {
 public:
  icl::DeviceDescription desc;
  std::shared_ptr<icl::DeviceHost> host;
  // Read at each request, so a test can flip it midway. With false, open, close, select and
  // message requests stay pending until the test answers by hand through host or reports the
  // device gone.
  bool answer = true;
  std::vector<QString> calls;
  icl::Bytes reply;

  FakeDevice(const QString& name, icl::Transport t) {
    desc.name = name;
    desc.transport = t;
    // The browser mask test depends on this bit: a TCPIP double counts as a Bonjour device, one
    // with any other transport as local.
    desc.locationMask = t == icl::Transport::TCPIP ? icl::kLocationBonjour : icl::kLocationLocal;
    icl::UnitDescription flatbed;
    flatbed.type = icl::kUnitFlatbed;
    flatbed.physicalSizeInches = QSizeF(8.5, 11.0);
    icl::UnitDescription feeder;
    feeder.type = icl::kUnitDocumentFeeder;
    feeder.physicalSizeInches = QSizeF(8.5, 14.0);
    desc.units = {flatbed, feeder};
  }
  icl::DeviceDescription description() const override { return desc; }
  // Shared ownership lets a test go on reporting through the host after the layer has removed the
  // device, which the removal test does on purpose.
  void attach(std::shared_ptr<icl::DeviceHost> h) override { host = std::move(h); }
  void openSession() override {
    calls.push_back(QStringLiteral("open"));
    if (answer) host->sessionOpened(nullptr);
  }
  void closeSession() override {
    calls.push_back(QStringLiteral("close"));
    if (answer) host->sessionClosed(nullptr);
  }
  void selectFunctionalUnit(int type) override {
    calls.push_back(QStringLiteral("select"));
    if (answer) host->functionalUnitSelected(type, nullptr);
  }
  // Never answered, whatever the answer flag says, so a scan stays in progress until the test or a
  // removal ends it.
  void startScan(const icl::ScanSettings&) override { calls.push_back(QStringLiteral("scan")); }
  void cancelScan() override { calls.push_back(QStringLiteral("cancel")); }
  void sendMessage(uint64_t token, uint32_t code, const icl::Bytes&, uint32_t) override {
    calls.push_back(QStringLiteral("message"));
    if (answer) {
      host->messageCompleted(token, code, reply, nullptr);
      host->messageCompleted(token, code, reply, nullptr);  // a second answer is dropped
    }
  }
  void propertySet(int, const QString& name, const QVariant&) override { calls.push_back(QStringLiteral("set ") + name); }
  void featureValueSet(int, const QString&, const QVariant&) override {}
  bool documentLoaded(int) const override { return false; }
};

class FakeProvider : public icl::DriverProvider {
 public:
  // Not owned. It is null until the layer calls start(), and appear() uses it unchecked, so SetUp
  // asserts it first.
  icl::DriverProviderHost* host = nullptr;
  void start(icl::DriverProviderHost* h, const QString&) override { host = h; }
  void stop() override {}
};

// Serves as browser delegate and device delegate at once, so a single list shows the order between
// the two kinds of callback. A failure is logged with its code after a colon, as in "close:" plus
// the number; a success is the bare word.
struct Rec : icl::DeviceDelegate, icl::DeviceBrowserDelegate {
  QStringList events;
  // Goes false at the first callback on another thread and stays false, so one check at the end of
  // a test covers all the logged callbacks.
  bool allOnMain = true;
  // These pointers keep the devices alive; a test that expects a device to be freed must clear
  // them first.
  std::vector<std::shared_ptr<icl::Device>> added;
  // Taken from the device inside the callback, not afterwards, to show that the selection is
  // already in place when the delegate hears of it. It also holds the unit alive.
  std::shared_ptr<icl::FunctionalUnit> selectedAtCallback;
  bool adopt = true;  // become the delegate of added devices
  void note(const QString& s) {
    if (!onMain()) allOnMain = false;
    events << s;
  }
  void didAddDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device> d, bool) override {
    added.push_back(d);
    // Set within the add callback, before the test can make a request, so no answer is missed.
    // Recorders of additional browsers turn adopt off and so leave the device's delegate alone.
    if (adopt) d->setDelegate(this);
    note(QStringLiteral("add ") + d->name());
  }
  void didRemoveDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device>, bool) override { note(QStringLiteral("browserRemove")); }
  void didOpenSession(icl::Device&, icl::ErrorPtr e) override { note(e ? QStringLiteral("open:%1").arg(e->code) : QStringLiteral("open")); }
  void didCloseSession(icl::Device&, icl::ErrorPtr e) override { note(e ? QStringLiteral("close:%1").arg(e->code) : QStringLiteral("close")); }
  void didBecomeReady(icl::Device&) override { note(QStringLiteral("ready")); }
  void didEncounterError(icl::Device&, icl::ErrorPtr e) override { note(QStringLiteral("error ") + e->description); }
  void didRemoveDevice(icl::Device&) override { note(QStringLiteral("deviceRemove")); }
  void didSelectFunctionalUnit(icl::ScannerDevice& d, std::shared_ptr<icl::FunctionalUnit> u, icl::ErrorPtr e) override {
    selectedAtCallback = d.selectedFunctionalUnit();
    // The unit is read only when there is no error, so a refused selection need not bring one.
    note(e ? QStringLiteral("select:%1").arg(e->code) : QStringLiteral("select %1").arg(u->type()));
  }
  void didCompleteScan(icl::ScannerDevice&, icl::ErrorPtr e) override {
    note(e ? QStringLiteral("complete:%1").arg(e->code) : QStringLiteral("complete"));
  }
};

class Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    qputenv("OSTREL_ROOT", root.path().toUtf8());  // no driver bundles: only the double
    provider = std::make_shared<FakeProvider>();
    icl::registerDriverProvider(provider);
    browser = std::make_unique<icl::DeviceBrowser>();
    // Delegate and mask are set before start(), so that the first devices are already filtered and
    // reported to the recorder.
    browser->setDelegate(&rec);
    browser->setBrowsedDeviceTypeMask(icl::kBrowseScannersLocalAndBonjour);
    browser->start();
    ASSERT_TRUE(provider->host);
  }
  // Devices are reported gone first and the loop is turned, so the queued removal callbacks run
  // while the browser and the recorder still exist.
  void TearDown() override {
    for (auto& d : devices) provider->host->deviceDisappeared(d);
    spin(10);
    icl::unregisterDriverProvider(provider);
    // Members are destroyed in reverse order, which would end rec before the browser that points
    // to it; resetting the browser here avoids that.
    browser.reset();
  }
  // Returns before the layer has told anyone: the device is in rec.added only after the loop has
  // turned, so callers wait for that before they use scanner().
  std::shared_ptr<FakeDevice> appear(const QString& name, icl::Transport t = icl::Transport::USB) {
    auto d = std::make_shared<FakeDevice>(name, t);
    devices.push_back(d);
    provider->host->deviceAppeared(d);
    return d;
  }
  // The index follows the order in which the add callbacks arrived. at() throws if the device has
  // not been delivered yet, and the cast gives null for a device that is no scanner.
  std::shared_ptr<icl::ScannerDevice> scanner(size_t i = 0) {
    return std::dynamic_pointer_cast<icl::ScannerDevice>(rec.added.at(i));
  }

  QTemporaryDir root;
  std::shared_ptr<FakeProvider> provider;
  std::unique_ptr<icl::DeviceBrowser> browser;
  std::vector<std::shared_ptr<FakeDevice>> devices;
  Rec rec;
};

TEST(Archive, RoundTripsADictionaryAndRefusesEverythingElse) {
  // The values cover text, raw bytes, a nested dictionary, a 64-bit integer, a boolean and a
  // double, and the comparison below needs each to come back equal. The byte array is given its
  // length of 3 because its zero bytes would otherwise end it early.
  const icl::Dict d{{QStringLiteral("AppName"), QStringLiteral("Ostrel ZQ Pictavo")},
                    {QStringLiteral("EventData"), QByteArray("\x10\0\0", 3)},
                    {QStringLiteral("CCAP_AUTOSCAN"), QVariantMap{{QStringLiteral("type"), QStringLiteral("TWON_ONEVALUE")},
                                                                  {QStringLiteral("value"), qint64(3)}}},
                    {QStringLiteral("list"), QVariantList{true, 1.5}}};
  const icl::Bytes bytes = icl::archiveDictionary(d);
  EXPECT_TRUE(bytes.startsWith("bplist00"));
  auto back = icl::unarchiveDictionary(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);

  EXPECT_FALSE(icl::unarchiveDictionary(icl::Bytes()));
  EXPECT_FALSE(icl::unarchiveDictionary(icl::Bytes("garbage that is no property list")));
  // A well-formed property list, but its root is an array, and only a dictionary is accepted.
  EXPECT_FALSE(icl::unarchiveDictionary(platform::toPlistData(QVariantList{1, 2}, platform::PlistFormat::Binary)));
  // The first half still begins with the right signature, but a binary property list keeps its
  // trailer at the end, so the signature alone must not be enough.
  EXPECT_FALSE(icl::unarchiveDictionary(bytes.left(bytes.size() / 2)));
}

TEST_F(Layer, CallbacksAreQueuedForTheMainThreadEvenWhenTheDriverAnswersAtOnce) {
  auto fake = appear(QStringLiteral("Ostrel ZQ100 series"));
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 1; }));
  auto d = scanner();
  rec.events.clear();
  d->requestOpenSession();  // on main: the answer must not arrive inside the request
  EXPECT_TRUE(rec.events.isEmpty());
  EXPECT_FALSE(d->hasOpenSession());
  // The main thread blocks in join(), so the open answer is still waiting in the queue when this
  // request is made. The refusal is queued behind it, which gives the order checked below.
  std::thread([&] { d->requestSelectFunctionalUnit(icl::kUnitDocumentFeeder); }).join();
  ASSERT_TRUE(waitUntil([&] { return rec.events.size() == 2; }));
  // The unit request came before the open was delivered: refused as no session yet.
  EXPECT_EQ(rec.events, (QStringList{"open", QStringLiteral("select:%1").arg(icl::kErrorSessionNotOpen)}));
  // The same request once more, now that the open has been delivered, so it reaches the double and
  // succeeds.
  std::thread([&] { d->requestSelectFunctionalUnit(icl::kUnitDocumentFeeder); }).join();
  ASSERT_TRUE(waitUntil([&] { return rec.events.size() == 3; }));
  EXPECT_EQ(rec.events.last(), QStringLiteral("select 3"));
  ASSERT_TRUE(rec.selectedAtCallback);
  EXPECT_EQ(rec.selectedAtCallback->type(), icl::kUnitDocumentFeeder);
  EXPECT_TRUE(rec.allOnMain);
}

TEST_F(Layer, CallbacksOfADeviceKeepTheirOrderAndReachTheCurrentDelegate) {
  auto fake = appear(QStringLiteral("Ostrel ZQ100 series"));
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 1; }));
  auto d = scanner();
  // The reports come from another thread while main is blocked in join(), so all 200 are queued
  // and none is delivered before the delegate is swapped.
  std::thread([&] {
    for (int i = 0; i < 200; ++i) fake->host->encounteredError(icl::makeError(icl::kDriverErrorDomain, 0, QString::number(i)));
  }).join();
  // Swapped before delivery: everything goes to the new delegate, in order.
  Rec other;
  d->setDelegate(&other);
  ASSERT_TRUE(waitUntil([&] { return other.events.size() == 200; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(other.events[i], QStringLiteral("error %1").arg(i));
  EXPECT_EQ(rec.events, QStringList{"add Ostrel ZQ100 series"});
  EXPECT_TRUE(other.allOnMain);
  // The recorder is local to this test while the device lives on into TearDown, whose removal
  // callbacks would otherwise go to a dead object.
  d->setDelegate(nullptr);
}

TEST_F(Layer, CallbacksArriveInsideANestedWaitInsideACallback) {
  auto fake = appear(QStringLiteral("Ostrel ZQ100 series"));
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 1; }));
  auto d = scanner();
  // A delegate that waits for the close inside its open callback, as a nested loop.
  struct Waiting : Rec {
    std::shared_ptr<icl::ScannerDevice> dev;
    bool closedInsideOpen = false;
    void didOpenSession(icl::Device&, icl::ErrorPtr) override {
      note(QStringLiteral("open"));
      dev->requestCloseSession();
      // This wait turns a nested event loop while the open callback is still on the stack. If the
      // layer held callbacks back until the running one returned, the close would not arrive and
      // the wait would end at its bound with false.
      closedInsideOpen = waitUntil([&] { return events.contains(QStringLiteral("close")); });
    }
  } waiting;
  waiting.dev = d;
  d->setDelegate(&waiting);
  d->requestOpenSession();
  ASSERT_TRUE(waitUntil([&] { return waiting.events.size() == 2; }));
  EXPECT_TRUE(waiting.closedInsideOpen);
  EXPECT_EQ(waiting.events, (QStringList{"open", "close"}));
  EXPECT_FALSE(d->hasOpenSession());
  d->setDelegate(nullptr);
}

// A driver that reports ready late, after the session it belongs to was closed: the report would
// tell the next session's request that it is ready before it has even opened.
TEST_F(Layer, AReadyReportForAClosedSessionIsDropped) {
  auto fake = appear(QStringLiteral("Ostrel ZQ100 series"));
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 1; }));
  auto d = scanner();
  rec.events.clear();
  d->requestOpenSession();
  // Reported before the open has been delivered, but queued after it, so it belongs to the open
  // session and must arrive: "open ready".
  fake->host->becameReady();
  ASSERT_TRUE(waitUntil([&] { return rec.events.size() == 2; }));
  d->requestCloseSession();
  fake->host->becameReady();  // the late report of the closed session
  fake->answer = false;
  d->requestOpenSession();    // the next session, not open yet
  // This turn delivers the close and would also deliver the late report, had it been kept. With
  // answer false the second open adds nothing to the log.
  spin(50);
  EXPECT_EQ(rec.events.join(' '), QStringLiteral("open ready close"));
  fake->host->sessionOpened(nullptr);
  fake->host->becameReady();
  // Waits for at least five events, not exactly five, so that a surplus one shows up in the
  // comparison instead of stalling the wait.
  ASSERT_TRUE(waitUntil([&] { return rec.events.size() >= 5; }));
  EXPECT_EQ(rec.events.join(' '), QStringLiteral("open ready close open ready"));
}

TEST_F(Layer, MessageRepliesAreNotCutAndComeOnce) {
  auto fake = appear(QStringLiteral("Ostrel ZQ100 series"));
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 1; }));
  // Far longer than the 10 passed as the request's last argument; all 1000 bytes must still
  // arrive.
  fake->reply = icl::Bytes(1000, 'x');
  int calls = 0;
  icl::Bytes got;
  std::thread([&] {
    // The callback writes to locals by reference, so the test must not end before the reply has
    // come.
    scanner()->requestSendMessage(icl::kMessageButtonEvent, icl::Bytes(5, 'a'), 10, [&](uint32_t code, icl::Bytes r, icl::ErrorPtr e) {
      EXPECT_TRUE(onMain());
      EXPECT_EQ(code, icl::kMessageButtonEvent);
      EXPECT_FALSE(e);
      got = r;
      ++calls;
    });
  }).join();
  // The double answered inside the request, yet nothing has run: the reply waits for the main
  // loop, as delegate callbacks do.
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
  spin(30);   // and only once
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got.size(), 1000);
}

TEST_F(Layer, RemovalEndsEveryPendingRequestBeforeTheRemovalCallbacks) {
  auto fake = appear(QStringLiteral("Ostrel ZQ100 series"));
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 1; }));
  auto d = scanner();
  d->requestOpenSession();
  d->requestSelectFunctionalUnit(icl::kUnitFlatbed);  // refused: not open yet
  ASSERT_TRUE(waitUntil([&] { return d->hasOpenSession(); }));
  d->requestSelectFunctionalUnit(icl::kUnitFlatbed);
  ASSERT_TRUE(waitUntil([&] { return d->selectedFunctionalUnit() != nullptr; }));
  fake->answer = false;  // from now on the driver never answers
  d->requestScan();
  d->requestSelectFunctionalUnit(icl::kUnitDocumentFeeder);
  d->requestCloseSession();
  // The optional tells a callback that never ran (empty) from one that ran without an error
  // (holding null).
  std::optional<icl::ErrorPtr> messageError;
  d->requestSendMessage(icl::kMessageCustomCapabilities, {}, 0, [&](uint32_t, icl::Bytes, icl::ErrorPtr e) { messageError = e; });
  EXPECT_TRUE(d->selectedFunctionalUnit()->scanInProgress());
  // Drops the earlier events, among them the refused selection, so that the list below holds only
  // what the removal causes.
  rec.events.clear();
  provider->host->deviceDisappeared(fake);
  ASSERT_TRUE(waitUntil([&] { return rec.events.contains(QStringLiteral("deviceRemove")); }));
  const QString code = QString::number(icl::kErrorDeviceRemoved);
  // Pending requests end in a fixed order, close, select, scan, although they were made as scan,
  // select, close. Only then do the browser and the device report the removal. The message ends
  // through its own callback and so is not in this list.
  EXPECT_EQ(rec.events, (QStringList{"close:" + code, "select:" + code, "complete:" + code, "browserRemove", "deviceRemove"}));
  ASSERT_TRUE(messageError && *messageError);
  EXPECT_EQ((*messageError)->domain, QString::fromLatin1(icl::kLayerErrorDomain));
  EXPECT_TRUE(d->isRemoved());
  EXPECT_FALSE(d->hasOpenSession());
  EXPECT_FALSE(d->selectedFunctionalUnit()->scanInProgress());
  // Driver calls after the removal are dropped.
  rec.events.clear();
  fake->host->scanCompleted(nullptr);
  spin(30);
  EXPECT_TRUE(rec.events.isEmpty());
  // The device is already gone, so TearDown must not report it a second time.
  devices.clear();
  // Once nobody holds the device or its units any more, it is freed.
  std::weak_ptr<icl::ScannerDevice> weak = d;
  std::weak_ptr<icl::FunctionalUnit> weakUnit = d->selectedFunctionalUnit();
  EXPECT_FALSE(weakUnit.expired());
  // Lets go of the remaining holders one by one: the list, the unit kept from the callback, then
  // the local pointer. Both weak pointers must then be expired, which a reference cycle between
  // device and units would prevent.
  rec.added.clear();
  rec.selectedAtCallback.reset();
  d.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(weakUnit.expired());
}

TEST_F(Layer, BrowserMaskSelectsTypeAndLocation) {
  appear(QStringLiteral("usb"));
  appear(QStringLiteral("net"), icl::Transport::TCPIP);
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 2; }));
  Rec bonjourOnly;
  bonjourOnly.adopt = false;
  icl::DeviceBrowser second;
  second.setDelegate(&bonjourOnly);
  // One type bit and one location bit: the USB double is a scanner too, but its location is local,
  // so only "net" passes.
  second.setBrowsedDeviceTypeMask(icl::kTypeScanner | icl::kLocationBonjour);
  second.start();
  ASSERT_TRUE(waitUntil([&] { return !bonjourOnly.events.isEmpty(); }));
  spin(30);   // and nothing else
  EXPECT_EQ(bonjourOnly.events, QStringList{"add net"});
  ASSERT_EQ(second.devices().size(), 1u);
  EXPECT_EQ(second.devices()[0]->name(), QStringLiteral("net"));
  // Stopping empties the list, and a restart reports the device afresh, which makes the second
  // "add net" event.
  second.stop();
  EXPECT_TRUE(second.devices().empty());
  second.start();
  ASSERT_TRUE(waitUntil([&] { return bonjourOnly.events.size() == 2; }));
  EXPECT_EQ(bonjourOnly.events.last(), QStringLiteral("add net"));
  // A browser that goes away with callbacks still queued is not called.
  {
    Rec gone;
    gone.adopt = false;
    auto third = std::make_unique<icl::DeviceBrowser>();
    third->setDelegate(&gone);
    third->setBrowsedDeviceTypeMask(icl::kBrowseScannersLocalAndBonjour);
    third->start();
    // Destroyed before the loop has turned since start(), so the adds for the two known devices
    // cannot have been delivered yet.
    third.reset();
    spin(30);
    EXPECT_TRUE(gone.events.isEmpty());
  }
}

TEST_F(Layer, PhysicalSizeFollowsTheMeasurementUnit) {
  appear(QStringLiteral("usb"));
  ASSERT_TRUE(waitUntil([&] { return rec.added.size() == 1; }));
  auto d = scanner();
  d->requestOpenSession();
  ASSERT_TRUE(waitUntil([&] { return d->hasOpenSession(); }));
  d->requestSelectFunctionalUnit(icl::kUnitFlatbed);
  ASSERT_TRUE(waitUntil([&] { return d->selectedFunctionalUnit() != nullptr; }));
  auto u = d->selectedFunctionalUnit();
  // Sizes are in inches until another unit is set.
  EXPECT_EQ(u->physicalSize(), QSizeF(8.5, 11.0));
  u->setMeasurementUnit(icl::kMeasurementUnitPixels);
  u->setResolution(300);
  // Pixels are inches times resolution: 8.5 x 300 = 2550 and 11 x 300 = 3300.
  EXPECT_EQ(u->physicalSize(), QSizeF(2550, 3300));
  u->setMeasurementUnit(icl::kMeasurementUnitCentimeters);
  // 8.5 x 2.54 = 21.59, compared with a tolerance because the product need not be exact in binary.
  EXPECT_NEAR(u->physicalSize().width(), 21.59, 1e-9);
}

// ---- Fake Bonjour -----------------------------------------------------------------------------

struct BonjourRec : icl::NetServiceBrowserDelegate, icl::NetServiceDelegate {
  QStringList events;
  std::vector<std::shared_ptr<icl::NetService>> services;
  void didFindService(icl::NetServiceBrowser&, std::shared_ptr<icl::NetService> s, bool) override {
    services.push_back(s);
    // The finder becomes the service's delegate at once, so the results of later resolve() calls
    // land in the same list as the find and remove events.
    s->setDelegate(this);
    events << QStringLiteral("found ") + s->name();
  }
  void didRemoveService(icl::NetServiceBrowser&, std::shared_ptr<icl::NetService> s, bool) override {
    events << QStringLiteral("removed ") + s->name();
  }
  void didResolveAddress(icl::NetService& s) override { events << QStringLiteral("resolved %1").arg(s.addresses().size()); }
  void didNotResolve(icl::NetService&, long code) override { events << QStringLiteral("notResolved %1").arg(code); }
};

TEST(FakeBonjour, FindResolveTimeOutAndWithdraw) {
  // Keeps the failing resolves below from taking the 5 seconds they ask for. The setting outlives
  // the test, so it is put back at the end.
  icl::setFakeResolveTimeoutCap(0.02);
  icl::ServiceRecord r;
  r.name = QStringLiteral("Ostrel ZQ200 series 7A1B2C");
  r.txt = {{QStringLiteral("mdl"), QByteArray("ZQ200 series")}};
  r.addresses = {{2, QByteArray::fromHex("c000020a"), 80}, {10, QByteArray(16, '\1'), 80}};
  // The first two resolves time out and the third succeeds, which is why the loop below runs three
  // times.
  r.resolveTimeouts = 2;
  icl::publishFakeService(r);
  BonjourRec rec;
  icl::NetServiceBrowser browser;
  browser.setDelegate(&rec);
  browser.searchForServices(QStringLiteral("_scanner._tcp."), QString());
  ASSERT_TRUE(waitUntil([&] { return rec.services.size() == 1; }));
  auto s = rec.services[0];
  EXPECT_TRUE(s->txtRecord().empty());  // nothing before it is resolved
  for (int i = 0; i < 3; ++i) {
    s->resolve(5.0);
    // Pass i ends with i + 2 events: the one "found" and i + 1 results. Waiting here keeps a new
    // resolve from starting before the last has reported.
    ASSERT_TRUE(waitUntil([&] { return rec.events.size() == qsizetype(i + 2); }));
  }
  EXPECT_EQ(rec.events, (QStringList{"found Ostrel ZQ200 series 7A1B2C", "notResolved -72007", "notResolved -72007", "resolved 2"}));
  EXPECT_EQ(s->txtRecord().at(QStringLiteral("mdl")), QByteArray("ZQ200 series"));
  EXPECT_EQ(s->type(), QStringLiteral("_scanner._tcp."));
  // The test never sets r.type; its default is the type searched for, as the check above shows.
  icl::withdrawFakeService(r.name, r.type);
  ASSERT_TRUE(waitUntil([&] { return rec.events.size() == 5; }));
  EXPECT_EQ(rec.events.last(), QStringLiteral("removed Ostrel ZQ200 series 7A1B2C"));
  icl::setFakeResolveTimeoutCap(-1);
}

TEST(FakeBonjour, RecordsFileIsFollowedAsItChanges) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("records.plist"));
  auto write = [&](const QVariantList& records) {
    ASSERT_TRUE(platform::writePlistFile(file, records));
  };
  const QVariantMap a{{QStringLiteral("name"), QStringLiteral("Ostrel ZQ300 A")},
                      {QStringLiteral("addresses"), QVariantList{QStringLiteral("127.0.0.2"), QStringLiteral("::1")}}};
  const QVariantMap b{{QStringLiteral("name"), QStringLiteral("Ostrel ZQ300 B")},
                      {QStringLiteral("addresses"), QVariantList{QStringLiteral("127.0.0.3")}}};
  write({a, b});
  // Set after the file is written and before the search starts, so the browser finds both records
  // at its first look.
  qputenv("OSTREL_BONJOUR_FAKE_RECORDS", QFile::encodeName(file));
  BonjourRec rec;
  icl::NetServiceBrowser browser;
  browser.setDelegate(&rec);
  browser.searchForServices(QStringLiteral("_scanner._tcp."), QString());
  ASSERT_TRUE(waitUntil([&] { return rec.services.size() == 2; }, 60000));
  // Picked by name because the two services may be found in either order.
  auto found = rec.services[0]->name() == a.value("name").toString() ? rec.services[0] : rec.services[1];
  found->resolve(5.0);
  ASSERT_TRUE(waitUntil([&] { return found->addresses().size() == 2; }, 60000));
  EXPECT_EQ(found->addresses()[0].family, AF_INET);
  // The text address from the file is held as raw bytes in network order, and the addresses keep
  // the order of the file.
  EXPECT_EQ(found->addresses()[0].bytes, QByteArray::fromHex("7f000002"));
  EXPECT_EQ(found->addresses()[1].family, AF_INET6);

  write({b});  // A goes away; B stays as it was
  ASSERT_TRUE(waitUntil([&] { return rec.events.contains(QStringLiteral("removed Ostrel ZQ300 A")); }, 60000));
  // Time for a wrong removal of B to show: rewriting the file must withdraw only the record that
  // is missing from it.
  spin(500);
  EXPECT_FALSE(rec.events.contains(QStringLiteral("removed Ostrel ZQ300 B")));
  // With the variable gone its records go too, so the running browser must now report B as
  // removed. It also leaves the environment clear for later tests.
  qunsetenv("OSTREL_BONJOUR_FAKE_RECORDS");
  ASSERT_TRUE(waitUntil([&] { return rec.events.contains(QStringLiteral("removed Ostrel ZQ300 B")); }, 60000));
}

}  // namespace

namespace {
TEST(Clock, IsMonotonicAndCanBeMovedForward) {
  const double a = icl::clockSeconds();
  icl::advanceClockForTesting(31.0);
  // Were this step back applied, the difference below would be about -69 instead of 31.
  icl::advanceClockForTesting(-100.0);  // ignored
  const double b = icl::clockSeconds();
  EXPECT_GE(b - a, 31.0);
  // The upper bound leaves one second for the real time that passes between the two readings.
  EXPECT_LT(b - a, 32.0);
}
}  // namespace
