// Devices, units and features over their driver: requests, the host's callbacks, removal.
#include <algorithm>

#include "internal.h"

namespace ostrel::icl {
namespace {

// Connects applications and drivers through one DeviceCore per device, which holds the state of
// the session, units, features and pending requests. A request checks and records that state under
// the core's mutex, then calls the driver with the mutex released. The driver answers through
// HostImpl, which queues the state change and the delegate call together for the main thread. Once
// a device is removed, pending requests are failed, new ones get an error without reaching the
// driver, and the driver's later reports are dropped. A session must be open before a unit can be
// selected, and a unit selected before a scan.
ErrorPtr layerError(int64_t code) {
  switch (code) {
    case kErrorDeviceRemoved:
      return makeError(kLayerErrorDomain, code, QStringLiteral("The device was removed."));
    case kErrorSessionNotOpen:
      return makeError(kLayerErrorDomain, code, QStringLiteral("The device has no open session."));
    case kErrorNoSuchUnit:
      return makeError(kLayerErrorDomain, code, QStringLiteral("The device has no such functional unit."));
    case kErrorScanInProgress:
      return makeError(kLayerErrorDomain, code, QStringLiteral("A scan is already in progress."));
    default:
      return makeError(kLayerErrorDomain, code, QStringLiteral("Image capture error %1.").arg(code));
  }
}

// For 8.5 inches this gives 21.59 centimeters, 612 points, or 2550 pixels at a resolution of 300;
// an unknown unit leaves inches.
double toUnit(double inches, uint32_t unit, uint32_t resolution) {
  switch (unit) {
    case kMeasurementUnitCentimeters:
      return inches * 2.54;
    case kMeasurementUnitPoints:
      return inches * 72.0;
    case kMeasurementUnitPixels:
      return inches * resolution;
    default:
      return inches;
  }
}

}  // namespace

// ---- DeviceCore -----------------------------------------------------------------------------

std::shared_ptr<ScannerDevice> DeviceCore::create(std::shared_ptr<DriverDevice> driver, const QString& bundlePath) {
  auto core = std::make_shared<DeviceCore>();
  core->driver = driver;
  core->desc = driver->description();
  // A module path given by the driver itself wins over the bundle it was loaded from.
  if (core->desc.modulePath.isEmpty()) core->desc.modulePath = bundlePath;
  for (const auto& u : core->desc.units) {
    UnitState s;
    s.desc = u;
    // This copy holds the values that change at run time; the features inside desc keep what the
    // driver first described.
    s.features = u.features;
    // The area starts as the whole bed, from the origin, in inches.
    s.scanArea = QRectF(QPointF(0, 0), u.physicalSizeInches);
    core->units.push_back(std::move(s));
  }
  // A second pass, made once all units are in place. The unit and feature objects refer to their
  // state by index, so the order of units and features must not change afterwards.
  for (size_t i = 0; i < core->units.size(); ++i) {
    core->unitObjects.push_back(std::unique_ptr<FunctionalUnit>(new FunctionalUnit(core.get(), int(i))));
    auto& unit = core->units[i];
    for (size_t f = 0; f < unit.features.size(); ++f) {
      // A feature reaches its device through a reference that it must lock first, so an
      // application may keep a Feature longer than the device.
      auto fc = std::make_shared<FeatureCore>(FeatureCore{core, int(i), int(f)});
      std::shared_ptr<Feature> obj;
      switch (unit.features[f].type) {
        case Feature::Enumeration:
          obj = std::shared_ptr<Feature>(new EnumerationFeature(fc));
          break;
        case Feature::Range:
          obj = std::shared_ptr<Feature>(new RangeFeature(fc));
          break;
        case Feature::Boolean:
          obj = std::shared_ptr<Feature>(new BooleanFeature(fc));
          break;
        default:
          obj = std::shared_ptr<Feature>(new TemplateFeature(fc));
          break;
      }
      unit.featureObjects.push_back(obj);
    }
  }
  auto device = std::shared_ptr<ScannerDevice>(new ScannerDevice(core));
  // Set before attach, because the driver may report through the host from inside that call, and
  // deliver drops reports while device() gives nothing.
  core->self = device;
  core->host = std::make_shared<HostImpl>(core);
  driver->attach(core->host);
  return device;
}

// Returns the first unit of that type, or -1 when there is none. The callers hold m.
int DeviceCore::unitIndexOfType(int type) const {
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i].desc.type == type) return int(i);
  return -1;
}

// Queues one delegate call. The before step runs first on the main thread, so state has changed by
// the time the delegate looks at it, and it runs even when no delegate is set. The queued call
// holds both the core and the device, so neither can go before it has run.
void DeviceCore::deliver(std::function<void(DeviceDelegate*, ScannerDevice&)> call, std::function<void()> before) {
  auto dev = device();
  if (!dev) return;
  auto self = shared_from_this();
  postToMain([self, dev, call = std::move(call), before = std::move(before)] {
    if (before) before();
    DeviceDelegate* d;
    {
      std::lock_guard<std::mutex> lock(self->m);
      // Read at delivery, so a delegate that was replaced or cleared after queuing is respected.
      // The lock is released before the call, as the delegate will usually call the device again.
      d = self->delegate;
    }
    if (d) call(d, *dev);
  });
}

// Gives every outstanding request its answer when the device goes. The counters and messages are
// taken over in the same locked step that sets removed; from then on live returns null, so a late
// driver answer cannot complete a request a second time.
void DeviceCore::markRemovedAndFailPending() {
  int opens, closes, selects;
  bool wasScanning;
  std::map<uint64_t, std::function<void(uint32_t, Bytes, ErrorPtr)>> messages;
  std::map<uint64_t, uint32_t> codes;
  {
    std::lock_guard<std::mutex> lock(m);
    if (removed) return;
    removed = true;
    opens = pendingOpen;
    closes = pendingClose;
    selects = pendingSelect;
    wasScanning = scanning;
    pendingOpen = pendingClose = pendingSelect = 0;
    messages.swap(pendingMessages);
    codes.swap(pendingMessageCodes);
  }
  ErrorPtr err = layerError(kErrorDeviceRemoved);
  auto self = shared_from_this();
  // One callback per request still waiting: with two opens pending, didOpenSession is delivered
  // twice with the removal error.
  for (int i = 0; i < opens; ++i)
    deliver([err](DeviceDelegate* d, ScannerDevice& dev) { d->didOpenSession(dev, err); });
  for (int i = 0; i < closes; ++i)
    deliver([err](DeviceDelegate* d, ScannerDevice& dev) { d->didCloseSession(dev, err); });
  for (int i = 0; i < selects; ++i)
    deliver([err](DeviceDelegate* d, ScannerDevice& dev) { d->didSelectFunctionalUnit(dev, nullptr, err); });
  // The scan counts as running until this is delivered, so scanInProgress turns false just before
  // didCompleteScan.
  if (wasScanning)
    deliver([err](DeviceDelegate* d, ScannerDevice& dev) { d->didCompleteScan(dev, err); },
            [self] {
              std::lock_guard<std::mutex> lock(self->m);
              self->scanning = false;
            });
  for (auto& [token, done] : messages) {
    // The failed message reports the code it was sent with, which is why the codes are kept in a
    // map with the same tokens.
    uint32_t code = codes[token];
    postToMain([done = std::move(done), code, err] { done(code, Bytes(), err); });
  }
  // Queued last, so the session still counts as open while the failures queued above are
  // delivered.
  postToMain([self] {
    std::lock_guard<std::mutex> lock(self->m);
    self->open = false;
  });
}

// Passes an already stored value on to the driver. An index of -1 means a property of the device
// itself, and the driver then gets -1 as unit type. The driver is called without the lock, because
// it may answer through the host, which takes it.
void DeviceCore::forwardProperty(int unitIndex, const char* name, const QVariant& value) {
  std::shared_ptr<DriverDevice> drv;
  int unitType = -1;
  {
    std::lock_guard<std::mutex> lock(m);
    if (removed) return;
    drv = driver;
    if (unitIndex >= 0) unitType = units[size_t(unitIndex)].desc.type;
  }
  drv->propertySet(unitType, QString::fromLatin1(name), value);
}

// ---- HostImpl -------------------------------------------------------------------------------

std::shared_ptr<DeviceCore> HostImpl::live() const {
  // Null when the core is gone or the device is removed, and each report from the driver stops
  // there. A device removed after this check can still get the call that was queued.
  auto core = core_.lock();
  if (!core) return nullptr;
  std::lock_guard<std::mutex> lock(core->m);
  return core->removed ? nullptr : core;
}

void HostImpl::sessionOpened(ErrorPtr error) {
  auto c = live();
  if (!c) return;
  {
    std::lock_guard<std::mutex> lock(c->m);
    // Kept at zero or above, since a driver may report a session nobody asked for; a negative
    // count would hide a later request from markRemovedAndFailPending.
    c->pendingOpen = std::max(0, c->pendingOpen - 1);
  }
  c->deliver([error](DeviceDelegate* d, ScannerDevice& dev) { d->didOpenSession(dev, error); },
             [c, error] {
               // A failed open leaves the flag as it was. On success it changes on the main thread
               // just before didOpenSession, so the delegate sees hasOpenSession true and may
               // select a unit at once.
               if (error) return;
               std::lock_guard<std::mutex> lock(c->m);
               c->open = true;
             });
}

void HostImpl::sessionClosed(ErrorPtr error) {
  auto c = live();
  if (!c) return;
  {
    std::lock_guard<std::mutex> lock(c->m);
    // Lowered as soon as the driver answers, while open changes only at delivery; a removal in
    // between therefore does not answer the same close twice.
    c->pendingClose = std::max(0, c->pendingClose - 1);
  }
  c->deliver([error](DeviceDelegate* d, ScannerDevice& dev) { d->didCloseSession(dev, error); },
             [c, error] {
               if (error) return;
               std::lock_guard<std::mutex> lock(c->m);
               c->open = false;
             });
}

void HostImpl::becameReady() {
  // Judged when it is delivered, after the session callbacks queued before it: a report for a
  // session that has been closed meanwhile would tell the next request that a session it is
  // still waiting for is ready.
  if (auto c = live())
    c->deliver([](DeviceDelegate* d, ScannerDevice& dev) {
      if (dev.hasOpenSession()) d->didBecomeReady(dev);
    });
}

// Changes the flag at once, on the caller's thread, with no delegate call and without touching the
// pending counts.
void HostImpl::setSessionOpenFlag(bool open) {
  if (auto c = live()) {
    std::lock_guard<std::mutex> lock(c->m);
    c->open = open;
  }
}

void HostImpl::functionalUnitSelected(int type, ErrorPtr error) {
  auto c = live();
  if (!c) return;
  {
    std::lock_guard<std::mutex> lock(c->m);
    c->pendingSelect = std::max(0, c->pendingSelect - 1);
  }
  // Carries the unit from the before step to the delegate call. It stays null when the device has
  // no unit of that type, and the selection is then unchanged.
  auto unit = std::make_shared<std::shared_ptr<FunctionalUnit>>();
  c->deliver([error, unit](DeviceDelegate* d, ScannerDevice& dev) { d->didSelectFunctionalUnit(dev, *unit, error); },
             [c, type, unit] {
               std::lock_guard<std::mutex> lock(c->m);
               int idx = c->unitIndexOfType(type);
               if (idx >= 0) {
                 c->selectedIndex = idx;
                 *unit = c->unitAt(idx);
               }
             });
}

void HostImpl::statusInformation(const StatusInfo& info) {
  if (auto c = live())
    c->deliver([info](DeviceDelegate* d, ScannerDevice& dev) { d->didReceiveStatusInformation(dev, info); });
}

void HostImpl::encounteredError(ErrorPtr error) {
  if (auto c = live()) c->deliver([error](DeviceDelegate* d, ScannerDevice& dev) { d->didEncounterError(dev, error); });
}

void HostImpl::buttonPressed(const QString& button) {
  if (auto c = live())
    c->deliver([button](DeviceDelegate* d, ScannerDevice& dev) { d->didReceiveButtonPress(dev, button); });
}

// Goes to the browsers that announced the device, not to the device's own delegate, and does
// nothing once the device is removed.
void HostImpl::requestsSelect() {
  if (auto c = live())
    if (auto dev = c->device()) registryRequestsSelect(dev);
}

void HostImpl::scanProgress(double percent) {
  auto c = live();
  if (!c) return;
  postToMain([c, percent] {
    std::function<void(double)> observer;
    {
      std::lock_guard<std::mutex> lock(c->m);
      // Progress belongs to the selected unit, so without a selection there is nowhere to store
      // it.
      if (c->selectedIndex < 0) return;
      auto& unit = c->units[size_t(c->selectedIndex)];
      // A repeated value is not reported: 10, 10, 20 reaches the observer as 10 and 20, provided
      // it differs from the stored progress.
      if (unit.progress == percent) return;
      unit.progress = percent;
      // Copied so that it can run without the lock; it may then read the unit or install another
      // observer.
      observer = c->progressObserver;
    }
    if (observer) observer(percent);
  });
}

void HostImpl::scannedToURL(const QString& path) {
  if (auto c = live()) c->deliver([path](DeviceDelegate* d, ScannerDevice& dev) { d->didScanToURL(dev, path); });
}

void HostImpl::scannedToURLWithData(const QString& path, const Bytes& data) {
  // Both are captured by value, because the driver's references may end before the queued call
  // runs.
  if (auto c = live())
    c->deliver([path, data](DeviceDelegate* d, ScannerDevice& dev) { d->didScanToURLWithData(dev, path, data); });
}

void HostImpl::scannedToBandData(const BandData& band) {
  if (auto c = live()) c->deliver([band](DeviceDelegate* d, ScannerDevice& dev) { d->didScanToBandData(dev, band); });
}

void HostImpl::scanCompleted(ErrorPtr error) {
  auto c = live();
  if (!c) return;
  c->deliver([error](DeviceDelegate* d, ScannerDevice& dev) { d->didCompleteScan(dev, error); },
             [c] {
               std::lock_guard<std::mutex> lock(c->m);
               // Cleared before the delegate hears of the end, so it can request the next scan
               // from within didCompleteScan.
               c->scanning = false;
             });
}

void HostImpl::messageCompleted(uint64_t token, uint32_t code, const Bytes& reply, ErrorPtr error) {
  auto c = live();
  if (!c) return;
  std::function<void(uint32_t, Bytes, ErrorPtr)> done;
  {
    std::lock_guard<std::mutex> lock(c->m);
    auto it = c->pendingMessages.find(token);
    if (it == c->pendingMessages.end()) return;  // answered twice: only the first counts
    done = std::move(it->second);
    // Taken out under the lock, and from both maps together, so that removal does not fail a
    // message that has been answered.
    c->pendingMessages.erase(it);
    c->pendingMessageCodes.erase(token);
  }
  postToMain([done = std::move(done), code, reply, error] { done(code, reply, error); });
}

// ---- Features -------------------------------------------------------------------------------

namespace {
// Runs f on the feature's state with the device locked, so f must not call anything that takes
// that lock again. When the device is gone, f gets a default description instead: getters return
// its defaults and setters change nothing that lasts.
template <typename F>
auto withFeature(const std::shared_ptr<FeatureCore>& fc, F&& f) {
  auto dev = fc->device.lock();
  using R = decltype(f(std::declval<FeatureDescription&>()));
  if (!dev) {
    FeatureDescription dummy;
    return R(f(dummy));
  }
  std::lock_guard<std::mutex> lock(dev->m);
  return R(f(dev->units[size_t(fc->unitIndex)].features[size_t(fc->featureIndex)]));
}

void forwardFeature(const std::shared_ptr<FeatureCore>& fc, const QVariant& value) {
  auto dev = fc->device.lock();
  if (!dev) return;
  std::shared_ptr<DriverDevice> drv;
  int unitType;
  QString name;
  {
    std::lock_guard<std::mutex> lock(dev->m);
    if (dev->removed) return;
    drv = dev->driver;
    unitType = dev->units[size_t(fc->unitIndex)].desc.type;
    // Everything the driver needs is copied under the lock, and the driver is then called without
    // it.
    name = dev->units[size_t(fc->unitIndex)].features[size_t(fc->featureIndex)].internalName;
  }
  drv->featureValueSet(unitType, name, value);
}
}  // namespace

Feature::Feature(std::shared_ptr<FeatureCore> core) : core_(std::move(core)) {}
Feature::~Feature() = default;
Feature::Type Feature::type() const {
  return withFeature(core_, [](FeatureDescription& f) { return Type(f.type); });
}
QString Feature::internalName() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.internalName; });
}
QString Feature::humanReadableName() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.humanReadableName; });
}

std::vector<double> EnumerationFeature::values() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.values; });
}
double EnumerationFeature::currentValue() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.currentValue; });
}
double EnumerationFeature::defaultValue() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.defaultValue; });
}
void EnumerationFeature::setCurrentValue(double value) {
  // Only an offered value is taken; the driver hears of it.
  bool ok = withFeature(core_, [value](FeatureDescription& f) {
    // Compared exactly, so with 1 and 2 on offer a value of 1.5 is ignored, the old one stays and
    // the driver is not called.
    if (std::find(f.values.begin(), f.values.end(), value) == f.values.end()) return false;
    f.currentValue = value;
    return true;
  });
  if (ok) forwardFeature(core_, value);
}

bool BooleanFeature::value() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.boolValue; });
}
void BooleanFeature::setValue(bool value) {
  withFeature(core_, [value](FeatureDescription& f) {
    f.boolValue = value;
    return true;
  });
  // Forwarded on every call, even when the value did not change.
  forwardFeature(core_, value);
}

double RangeFeature::minValue() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.minValue; });
}
double RangeFeature::maxValue() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.maxValue; });
}
double RangeFeature::stepSize() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.stepSize; });
}
double RangeFeature::currentValue() const {
  return withFeature(core_, [](FeatureDescription& f) { return f.currentValue; });
}
void RangeFeature::setCurrentValue(double value) {
  double v = withFeature(core_, [value](FeatureDescription& f) {
    // With a range of 0 to 100, 130 becomes 100. The inner max guards against a maximum below the
    // minimum, for which std::clamp is undefined; everything then becomes the minimum.
    f.currentValue = std::clamp(value, f.minValue, std::max(f.minValue, f.maxValue));
    return f.currentValue;
  });
  // The driver gets the value after clamping, the same one that currentValue returns.
  forwardFeature(core_, v);
}

// ---- Functional units -----------------------------------------------------------------------

FunctionalUnit::FunctionalUnit(DeviceCore* core, int index) : core_(core), index_(index) {}
// Units are owned by the core they point to, so the plain core_ pointer is valid as long as the
// core lives.
FunctionalUnit::~FunctionalUnit() = default;

// Reads one field of this unit's state under the device lock and returns a copy, so the result
// does not follow later changes.
#define ICL_UNIT_GET(Type, getter, field)                \
  Type FunctionalUnit::getter() const {                  \
    std::lock_guard<std::mutex> lock(core_->m);          \
    return core_->units[size_t(index_)].field;           \
  }
// Stores first and then tells the driver, in an inner block so that the lock is gone before
// forwardProperty takes it again; the mutex is not recursive. The name is the string the driver
// receives, and the value is not checked against the supported ones.
#define ICL_UNIT_SET(Type, setter, field, name)          \
  void FunctionalUnit::setter(Type v) {                  \
    {                                                    \
      std::lock_guard<std::mutex> lock(core_->m);        \
      core_->units[size_t(index_)].field = v;            \
    }                                                    \
    core_->forwardProperty(index_, name, QVariant::fromValue(v)); \
  }

// Fields under desc come from the driver's description and have no setter here; the others are the
// current settings that requestScan hands to the driver.
ICL_UNIT_GET(int, type, desc.type)
ICL_UNIT_GET(uint32_t, pixelDataType, pixelDataType)
ICL_UNIT_SET(uint32_t, setPixelDataType, pixelDataType, "pixelDataType")
ICL_UNIT_GET(uint32_t, bitDepth, bitDepth)
ICL_UNIT_SET(uint32_t, setBitDepth, bitDepth, "bitDepth")
ICL_UNIT_GET(uint32_t, measurementUnit, measurementUnit)
ICL_UNIT_SET(uint32_t, setMeasurementUnit, measurementUnit, "measurementUnit")
ICL_UNIT_GET(uint32_t, resolution, resolution)
ICL_UNIT_SET(uint32_t, setResolution, resolution, "resolution")
ICL_UNIT_GET(uint32_t, scaleFactor, scaleFactor)
ICL_UNIT_SET(uint32_t, setScaleFactor, scaleFactor, "scaleFactor")
ICL_UNIT_GET(std::vector<uint32_t>, supportedResolutions, desc.resolutions)
ICL_UNIT_GET(std::vector<uint32_t>, supportedBitDepths, desc.bitDepths)
ICL_UNIT_GET(std::vector<std::shared_ptr<Feature>>, vendorFeatures, featureObjects)
ICL_UNIT_GET(QRectF, scanArea, scanArea)
ICL_UNIT_GET(int, scanAreaOrientation, scanAreaOrientation)
ICL_UNIT_SET(int, setScanAreaOrientation, scanAreaOrientation, "scanAreaOrientation")
ICL_UNIT_GET(bool, usesThresholdForBlackAndWhiteScanning, usesThreshold)
ICL_UNIT_SET(bool, setUsesThresholdForBlackAndWhiteScanning, usesThreshold, "usesThresholdForBlackAndWhiteScanning")
ICL_UNIT_GET(uint8_t, thresholdForBlackAndWhiteScanning, threshold)
ICL_UNIT_GET(uint32_t, overviewResolution, overviewResolution)
ICL_UNIT_SET(uint32_t, setOverviewResolution, overviewResolution, "overviewResolution")
ICL_UNIT_GET(double, scanProgressPercentDone, progress)
ICL_UNIT_GET(std::set<int>, supportedDocumentTypes, desc.supportedDocumentTypes)
ICL_UNIT_GET(int, documentType, documentType)
ICL_UNIT_SET(int, setDocumentType, documentType, "documentType")
ICL_UNIT_GET(bool, supportsDuplexScanning, desc.supportsDuplex)
ICL_UNIT_GET(bool, duplexScanningEnabled, duplex)
ICL_UNIT_SET(bool, setDuplexScanningEnabled, duplex, "duplexScanningEnabled")
ICL_UNIT_GET(int, oddPageOrientation, oddOrientation)
ICL_UNIT_SET(int, setOddPageOrientation, oddOrientation, "oddPageOrientation")
ICL_UNIT_GET(int, evenPageOrientation, evenOrientation)
ICL_UNIT_SET(int, setEvenPageOrientation, evenOrientation, "evenPageOrientation")

void FunctionalUnit::setThresholdForBlackAndWhiteScanning(uint8_t v) {
  {
    std::lock_guard<std::mutex> lock(core_->m);
    core_->units[size_t(index_)].threshold = v;
  }
  // Written out instead of using ICL_UNIT_SET so that the driver gets an unsigned int in the
  // QVariant rather than a single byte.
  core_->forwardProperty(index_, "thresholdForBlackAndWhiteScanning", uint32_t(v));
}

void FunctionalUnit::setScanArea(const QRectF& area) {
  {
    std::lock_guard<std::mutex> lock(core_->m);
    // Stored as given, without conversion or a check against the physical size.
    core_->units[size_t(index_)].scanArea = area;
  }
  core_->forwardProperty(index_, "scanArea", area);
}

QSizeF FunctionalUnit::physicalSize() const {
  std::lock_guard<std::mutex> lock(core_->m);
  const auto& u = core_->units[size_t(index_)];
  // Computed on each call from the size in inches, so it follows the measurement unit and, for
  // pixels, the resolution. The scan area is not converted when these change.
  return QSizeF(toUnit(u.desc.physicalSizeInches.width(), u.measurementUnit, u.resolution),
                toUnit(u.desc.physicalSizeInches.height(), u.measurementUnit, u.resolution));
}

bool FunctionalUnit::scanInProgress() const {
  std::lock_guard<std::mutex> lock(core_->m);
  // The scanning flag belongs to the whole device, so the unit also has to be the selected one.
  return core_->scanning && core_->selectedIndex == index_;
}

bool FunctionalUnit::documentLoaded() const {
  std::shared_ptr<DriverDevice> drv;
  int type;
  {
    std::lock_guard<std::mutex> lock(core_->m);
    // A removed device reports no document instead of asking a driver whose hardware is gone.
    if (core_->removed) return false;
    drv = core_->driver;
    type = core_->units[size_t(index_)].desc.type;
  }
  // Asked afresh on each call and without the lock, so the answer is as current as the driver's.
  return drv->documentLoaded(type);
}

// ---- Device ---------------------------------------------------------------------------------

Device::Device(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}
Device::~Device() = default;

// The expression is evaluated while the lock is held, so it may read any field of core_ but must
// not call a method that locks.
#define ICL_DEV_GET(Type, getter, expr)         \
  Type Device::getter() const {                 \
    std::lock_guard<std::mutex> lock(core_->m); \
    return expr;                                \
  }
ICL_DEV_GET(QString, name, core_->desc.name)
ICL_DEV_GET(uint32_t, type, core_->desc.type)
ICL_DEV_GET(uint32_t, locationMask, core_->desc.locationMask)
ICL_DEV_GET(Transport, transport, core_->desc.transport)
ICL_DEV_GET(QString, modulePath, core_->desc.modulePath)
ICL_DEV_GET(int32_t, usbLocationID, core_->desc.usbLocationID)
ICL_DEV_GET(QString, uuidString, core_->desc.uuidString)
ICL_DEV_GET(QString, locationDescription, core_->desc.locationDescription)
ICL_DEV_GET(bool, hasOpenSession, core_->open)
ICL_DEV_GET(bool, isRemoved, core_->removed)
ICL_DEV_GET(DeviceDelegate*, delegate, core_->delegate)

std::optional<QString> Device::property(const QString& key) const {
  std::lock_guard<std::mutex> lock(core_->m);
  auto it = core_->desc.properties.find(key);
  // An absent key gives nullopt, which callers can tell apart from a property with an empty value.
  if (it == core_->desc.properties.end()) return std::nullopt;
  return it->second;
}

void Device::setDelegate(DeviceDelegate* delegate) {
  std::lock_guard<std::mutex> lock(core_->m);
  // Only the pointer is kept, and deliver uses it later on the main thread, so it has to be set to
  // null before the delegate is destroyed.
  core_->delegate = delegate;
}

void Device::requestOpenSession() {
  std::shared_ptr<DriverDevice> drv;
  {
    std::lock_guard<std::mutex> lock(core_->m);
    if (!core_->removed) {
      // A request made while the session is open still goes to the driver but is not counted, so
      // removal reports no failed open for it.
      if (!core_->open) ++core_->pendingOpen;
      drv = core_->driver;
    }
  }
  // drv stays null only when the device was removed. The error is queued like any other answer, so
  // the delegate is not called from inside the request.
  if (!drv) {
    auto err = layerError(kErrorDeviceRemoved);
    core_->deliver([err](DeviceDelegate* d, ScannerDevice& dev) { d->didOpenSession(dev, err); });
    return;
  }
  drv->openSession();
}

void Device::requestCloseSession() {
  std::shared_ptr<DriverDevice> drv;
  {
    std::lock_guard<std::mutex> lock(core_->m);
    if (!core_->removed) {
      // Counted whether or not a session is open, so a removal answers each close the driver has
      // not answered yet.
      ++core_->pendingClose;
      drv = core_->driver;
    }
  }
  if (!drv) {
    auto err = layerError(kErrorDeviceRemoved);
    core_->deliver([err](DeviceDelegate* d, ScannerDevice& dev) { d->didCloseSession(dev, err); });
    return;
  }
  drv->closeSession();
}

void Device::requestSendMessage(uint32_t code, const Bytes& data, uint32_t maxReturnedDataSize,
                                std::function<void(uint32_t, Bytes, ErrorPtr)> done) {
  // An empty function would throw when called, so a missing one is replaced by one that does
  // nothing.
  if (!done) done = [](uint32_t, Bytes, ErrorPtr) {};
  std::shared_ptr<DriverDevice> drv;
  uint64_t token = 0;
  {
    std::lock_guard<std::mutex> lock(core_->m);
    if (!core_->removed) {
      token = core_->nextToken++;
      // Recorded before the driver is called, as it may answer from inside sendMessage and
      // messageCompleted ignores unknown tokens.
      core_->pendingMessages[token] = done;
      core_->pendingMessageCodes[token] = code;
      drv = core_->driver;
    }
  }
  if (!drv) {
    auto err = layerError(kErrorDeviceRemoved);
    // Messages are answered through done rather than the delegate, here with the original code and
    // no data.
    postToMain([done, code, err] { done(code, Bytes(), err); });
    return;
  }
  drv->sendMessage(token, code, data, maxReturnedDataSize);
}

// ---- ScannerDevice --------------------------------------------------------------------------

ScannerDevice::ScannerDevice(std::shared_ptr<DeviceCore> core) : Device(std::move(core)) {}
ScannerDevice::~ScannerDevice() = default;

std::vector<int> ScannerDevice::availableFunctionalUnitTypes() const {
  std::lock_guard<std::mutex> lock(core_->m);
  std::vector<int> out;
  // Listed in the driver's order; a type held by two units appears twice, though selection by type
  // reaches only the first.
  for (const auto& u : core_->units) out.push_back(u.desc.type);
  return out;
}

std::shared_ptr<FunctionalUnit> ScannerDevice::selectedFunctionalUnit() const {
  std::lock_guard<std::mutex> lock(core_->m);
  // Null until a selection has been delivered.
  if (core_->selectedIndex < 0) return nullptr;
  return core_->unitAt(core_->selectedIndex);
}

// Works like the unit macros, but for fields of the whole device, hence the -1 passed to
// forwardProperty.
#define ICL_SCAN_PROP(Type, getter, setter, field, name)                 \
  Type ScannerDevice::getter() const {                                   \
    std::lock_guard<std::mutex> lock(core_->m);                          \
    return core_->field;                                                 \
  }                                                                      \
  void ScannerDevice::setter(Type v) {                                   \
    {                                                                    \
      std::lock_guard<std::mutex> lock(core_->m);                        \
      core_->field = v;                                                  \
    }                                                                    \
    core_->forwardProperty(-1, name, QVariant::fromValue(v));            \
  }
ICL_SCAN_PROP(int, transferMode, setTransferMode, transferMode, "transferMode")

QString ScannerDevice::downloadsDirectory() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->downloadsDirectory;
}
void ScannerDevice::setDownloadsDirectory(const QString& v) {
  {
    std::lock_guard<std::mutex> lock(core_->m);
    core_->downloadsDirectory = v;
  }
  core_->forwardProperty(-1, "downloadsDirectory", v);
}
QString ScannerDevice::documentName() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->documentName;
}
void ScannerDevice::setDocumentName(const QString& v) {
  {
    std::lock_guard<std::mutex> lock(core_->m);
    core_->documentName = v;
  }
  core_->forwardProperty(-1, "documentName", v);
}
QString ScannerDevice::documentUTI() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->documentUTI;
}
void ScannerDevice::setDocumentUTI(const QString& v) {
  {
    std::lock_guard<std::mutex> lock(core_->m);
    core_->documentUTI = v;
  }
  core_->forwardProperty(-1, "documentUTI", v);
}

// Each request gets either a driver call or one queued error. The tests run from removal through
// missing unit to closed session, so a wrong type is reported as such even when no session is
// open.
void ScannerDevice::requestSelectFunctionalUnit(int type) {
  std::shared_ptr<DriverDevice> drv;
  int64_t failure = 0;
  {
    std::lock_guard<std::mutex> lock(core_->m);
    if (core_->removed)
      failure = kErrorDeviceRemoved;
    else if (core_->unitIndexOfType(type) < 0)
      failure = kErrorNoSuchUnit;
    else if (!core_->open)
      failure = kErrorSessionNotOpen;
    else {
      // The selection itself does not change yet; that happens in functionalUnitSelected once the
      // driver has confirmed it.
      ++core_->pendingSelect;
      drv = core_->driver;
    }
  }
  if (failure) {
    auto err = layerError(failure);
    core_->deliver([err](DeviceDelegate* d, ScannerDevice& dev) { d->didSelectFunctionalUnit(dev, nullptr, err); });
    return;
  }
  drv->selectFunctionalUnit(type);
}

// Takes a snapshot of all settings under one lock and passes it to the driver, so changes made
// while scanning do not alter this copy.
void ScannerDevice::requestScan() {
  std::shared_ptr<DriverDevice> drv;
  int64_t failure = 0;
  ScanSettings settings;
  {
    std::lock_guard<std::mutex> lock(core_->m);
    if (core_->removed)
      failure = kErrorDeviceRemoved;
    else if (!core_->open)
      failure = kErrorSessionNotOpen;
    else if (core_->selectedIndex < 0)
      failure = kErrorNoSuchUnit;
    else if (core_->scanning)
      failure = kErrorScanInProgress;
    else {
      auto& u = core_->units[size_t(core_->selectedIndex)];
      // Set in the same locked step as the test above, so of two simultaneous requests only one
      // reaches the driver. It precedes startScan because the driver may report completion from
      // inside that call.
      core_->scanning = true;
      // Reset without calling the observer, so the first report that is not 0 counts as a change.
      u.progress = 0;
      UnitSettings& s = settings.unit;
      s.type = u.desc.type;
      s.pixelDataType = u.pixelDataType;
      s.bitDepth = u.bitDepth;
      s.measurementUnit = u.measurementUnit;
      s.resolution = u.resolution;
      s.scaleFactor = u.scaleFactor;
      s.scanArea = u.scanArea;
      s.physicalSizeInches = u.desc.physicalSizeInches;
      s.scanAreaOrientation = u.scanAreaOrientation;
      s.usesThreshold = u.usesThreshold;
      s.threshold = u.threshold;
      s.overviewResolution = u.overviewResolution;
      s.documentType = u.documentType;
      s.duplexScanningEnabled = u.duplex;
      s.oddPageOrientation = u.oddOrientation;
      s.evenPageOrientation = u.evenOrientation;
      // Features of other types, such as templates, are left out of the values.
      for (const auto& f : u.features) {
        if (f.type == Feature::Boolean)
          s.featureValues[f.internalName] = f.boolValue;
        else if (f.type == Feature::Enumeration || f.type == Feature::Range)
          s.featureValues[f.internalName] = f.currentValue;
      }
      settings.transferMode = core_->transferMode;
      settings.downloadsDirectory = core_->downloadsDirectory;
      settings.documentName = core_->documentName;
      settings.documentUTI = core_->documentUTI;
      drv = core_->driver;
    }
  }
  // Reported as a general error, because didCompleteScan would look like the end of the scan that
  // is still running.
  if (failure == kErrorScanInProgress) {
    auto err = layerError(failure);
    core_->deliver([err](DeviceDelegate* d, ScannerDevice& dev) { d->didEncounterError(dev, err); });
    return;
  }
  if (failure) {
    auto err = layerError(failure);
    // Here no scan was started, so the completion callback carries the failure and the scanning
    // flag is left alone.
    core_->deliver([err](DeviceDelegate* d, ScannerDevice& dev) { d->didCompleteScan(dev, err); });
    return;
  }
  drv->startScan(settings);
}

void ScannerDevice::cancelScan() {
  std::shared_ptr<DriverDevice> drv;
  {
    std::lock_guard<std::mutex> lock(core_->m);
    // Without a running scan there is nothing to cancel, and the call ends without a callback.
    if (core_->removed || !core_->scanning) return;
    drv = core_->driver;
  }
  // The scanning flag stays set until the driver reports scanCompleted, so a new scan is refused
  // until then.
  drv->cancelScan();
}

void ScannerDevice::setProgressObserver(std::function<void(double)> observer) {
  std::lock_guard<std::mutex> lock(core_->m);
  // Replaces the earlier observer, and an empty function turns reporting off. A progress call
  // already under way finishes with the copy it took.
  core_->progressObserver = std::move(observer);
}

}  // namespace ostrel::icl
