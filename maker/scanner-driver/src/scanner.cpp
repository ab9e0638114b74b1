// The stand-in scanner driver: virtual flatbed, document-feeder and film scanners in a USB and a
// network variant, scripted by a Scenario.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "ostrel/standin/virtualscanner.h"
#include "pagewriter.h"
#include "scenariofile.h"

// Simulates scanners that an imaging layer can open, configure and scan from, with delays, errors
// and ways of delivery taken from a script. One provider for the whole process holds the devices
// and announces them to the layer's host, whether they are plugged in before or after it starts.
// Answers to session, unit and message requests are queued on a device's timer thread, while a
// scan runs on its own thread, renders its pages and hands them over as files or bands. Reports
// look up the host first and find none once the device is unplugged. The device state has one
// lock, which is released before the host is called.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace ostrel::standin {
namespace {

using Clock = std::chrono::steady_clock;
using icl::ErrorPtr;

// A description from the caller wins; the code chooses a text only when there is none. A code
// without a case, such as -9923, reads "Driver error -9923".
ErrorPtr driverError(int64_t code, QString description = {}) {
  if (description.isEmpty()) {
    switch (code) {
      case -9925:
      case -9926:
        description = QStringLiteral("Device busy");
        break;
      case -9922:
        description = QStringLiteral("Communication error");
        break;
      case -1:
        description = QStringLiteral("Canceled");
        break;
      case kErrorNoPaper:
        description = QStringLiteral("There is no paper in the document feeder.");
        break;
      case kErrorCoverOpen:
        description = QStringLiteral("The scanner cover is open.");
        break;
      default:
        description = QStringLiteral("Driver error %1").arg(code);
    }
  }
  return icl::makeError(icl::kDriverErrorDomain, code, description);
}

// Sends plain text over the error call with code 0. runScan() reports its source type and
// multipage markers this way.
ErrorPtr notice(const QString& text) { return icl::makeError(icl::kDriverErrorDomain, 0, text); }

// Runs actions on one thread at their due time, in due order (first in, first out among equals).
// The thread owns its state, so the timer may be destroyed from inside one of its own actions
// (the last owner of a scanner can let go there): the thread is then detached and ends by itself.
class Timer {
 public:
  // The thread's function holds its own reference to the state, so it can go on reading it after a
  // detach. state_ must stay declared before thread_, since members are built in that order and
  // the thread copies it.
  Timer() : state_(std::make_shared<State>()), thread_([st = state_] { run(st); }) {}
  ~Timer() {
    {
      std::lock_guard<std::mutex> lock(state_->m);
      // Waiting actions are dropped without being run. One that is already running finishes before
      // join() returns.
      state_->stop = true;
      state_->queue.clear();
    }
    state_->cv.notify_all();
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  void schedule(int delayMs, std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(state_->m);
      // A negative delay counts as zero. A multimap puts an equal key behind those already there,
      // which gives the first in, first out order.
      state_->queue.emplace(Clock::now() + std::chrono::milliseconds(std::max(0, delayMs)), std::move(fn));
    }
    // The thread may be waiting for a later action, so it is woken to look at the front of the
    // queue again.
    state_->cv.notify_all();
  }
  // Drops only what still waits; an action already taken from the queue runs to its end.
  void clear() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->queue.clear();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::multimap<Clock::time_point, std::function<void()>> queue;
    bool stop = false;
  };
  static void run(std::shared_ptr<State> st) {
    std::unique_lock<std::mutex> lock(st->m);
    while (!st->stop) {
      if (st->queue.empty()) {
        st->cv.wait(lock);
        continue;
      }
      auto it = st->queue.begin();
      if (it->first > Clock::now()) {
        // The wait can end early because a nearer action came in or clear() emptied the queue. The
        // loop therefore starts over and fetches the front again instead of using the old
        // iterator.
        st->cv.wait_until(lock, it->first);
        continue;
      }
      auto fn = std::move(it->second);
      st->queue.erase(it);
      // Actions run without the lock, so they may call schedule() or clear() themselves, as the
      // delayed answers of Scanner do.
      lock.unlock();
      fn();
      fn = nullptr;  // releases what the action held, outside the lock
      lock.lock();
    }
  }
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The largest area each kind of unit scans.
QSizeF physicalSizeInches(int unitType) {
  // The flatbed comes to about 8.51 by 11.69 inches, which just holds the length of an A4 sheet.
  // Types other than flatbed and feeder get the 1.5 by 9 inch area.
  if (unitType == icl::kUnitFlatbed) return QSizeF(81664.0 / 9600.0, 112256.0 / 9600.0);
  if (unitType == icl::kUnitDocumentFeeder) return QSizeF(8.5, 14.0);
  return QSizeF(1.5, 9.0);
}

// Inches of a length given in the unit's measurement unit.
double toInches(double v, uint32_t measurementUnit, uint32_t resolution) {
  // 2480 pixels at 300 dpi give about 8.27 inches. With a resolution of zero the pixel count is
  // returned as it is, which avoids a division by zero, and a measurement unit without a case
  // counts as inches.
  switch (measurementUnit) {
    case icl::kMeasurementUnitPixels:
      return resolution ? v / resolution : v;
    case icl::kMeasurementUnitCentimeters:
      return v / 2.54;
    case icl::kMeasurementUnitPoints:
      return v / 72.0;
    default:
      return v;
  }
}

icl::FeatureDescription boolFeature(const char* name, bool value) {
  icl::FeatureDescription f;
  // The type number tells the three kinds of feature apart: 2 is on or off, 0 a list of values and
  // 1 the range built in description().
  f.type = 2;
  f.internalName = QString::fromLatin1(name);
  f.humanReadableName = f.internalName;
  f.boolValue = value;
  return f;
}

icl::FeatureDescription enumFeature(const char* name, std::vector<double> values, double def) {
  icl::FeatureDescription f;
  f.type = 0;
  f.internalName = QString::fromLatin1(name);
  f.humanReadableName = f.internalName;
  f.values = std::move(values);
  f.defaultValue = def;
  // The feature starts out at its default.
  f.currentValue = def;
  return f;
}

class Provider;

// One virtual device with two faces: VirtualScanner scripts it, and DriverDevice is what the layer
// drives. It has to be owned by a shared_ptr, because later(), startScan() and the announcements
// take references to it from within.
class Scanner : public VirtualScanner, public icl::DriverDevice, public std::enable_shared_from_this<Scanner> {
 public:
  Scanner(Provider* provider, ScannerSpec spec, Scenario scenario)
      : provider_(provider), spec_(std::move(spec)), scenario_(std::move(scenario)), start_(Clock::now()) {
    // sheets_ is the live count that scans use up, while the scenario keeps the number it was
    // given.
    sheets_ = scenario_.sheetsInFeeder;
  }
  // Destroying a std::thread that is still joinable ends the process, so the scan thread is joined
  // or detached first.
  ~Scanner() override { stopScanThread(); }

  // ---- VirtualScanner ----
  ScannerSpec spec() const override {
    std::lock_guard<std::mutex> lock(m_);
    return spec_;
  }
  Scenario scenario() const override {
    std::lock_guard<std::mutex> lock(m_);
    return scenario_;
  }
  // Refills the feeder and starts the scripted open results from the first again. A scan under way
  // goes on with the copy that startScan() took.
  void setScenario(const Scenario& s) override {
    std::lock_guard<std::mutex> lock(m_);
    scenario_ = s;
    sheets_ = s.sheetsInFeeder;
    openIndex_ = 0;
    openSince_.reset();
  }
  void plugIn() override;
  void unplug() override;
  void announce();
  bool isPluggedIn() const override {
    std::lock_guard<std::mutex> lock(m_);
    return plugged_;
  }
  void setDocumentsInFeeder(int n) override {
    std::lock_guard<std::mutex> lock(m_);
    sheets_ = std::max(0, n);
  }
  int documentsInFeeder() const override {
    std::lock_guard<std::mutex> lock(m_);
    return sheets_;
  }
  void pressButton(const ButtonEvent& event) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      // Stored before the host hears of the press, so a button message sent in answer already
      // finds it. A second press before that message replaces the first.
      button_ = event;
    }
    post("didReceiveButtonPress", [](icl::DeviceHost& h) { h.buttonPressed(QStringLiteral("ScanButton")); });
    if (event.selectRequest) post("requestsSelectDevice", [](icl::DeviceHost& h) { h.requestsSelect(); });
  }
  // Looked at when a scan starts, and only for the network variant; a running scan does not
  // change.
  void setPanelPushBusy(bool busy) override {
    std::lock_guard<std::mutex> lock(m_);
    pushBusy_ = busy;
  }
  std::vector<LogEntry> log() const override {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }
  void clearLog() override {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
  }

  // ---- DriverDevice ----
  icl::DeviceDescription description() const override;
  void attach(std::shared_ptr<icl::DeviceHost> host) override {
    double held;
    {
      std::lock_guard<std::mutex> lock(m_);
      host_ = std::move(host);
      // Read under the lock but used after it. A positive value plays another program that holds
      // the device: the open flag is raised at once through the timer and lowered after the time,
      // 2.5 seconds becoming 2500 ms.
      held = scenario_.heldOpenByOtherSeconds;
    }
    if (held > 0) {
      later(0, [this] { withHost([](icl::DeviceHost& h) { h.setSessionOpenFlag(true); }); });
      later(int(held * 1000), [this] { withHost([](icl::DeviceHost& h) { h.setSessionOpenFlag(false); }); });
    }
  }
  void openSession() override;
  void closeSession() override;
  void selectFunctionalUnit(int type) override;
  void startScan(const icl::ScanSettings& settings) override;
  // Only raises a flag that runScan() reads before each page, so a page already begun is still
  // delivered. pause() waits on abort_ alone and is not shortened by a cancel.
  void cancelScan() override {
    addLog("cancel", QString(), QVariant());
    cancel_ = true;
    wake_.notify_all();
  }
  void sendMessage(uint64_t token, uint32_t code, const icl::Bytes& data, uint32_t maxReturnedDataSize) override;
  // Recorded only. The settings a scan works with arrive whole in startScan().
  void propertySet(int unitType, const QString& name, const QVariant& value) override {
    addLog("set", name, value, unitType);
  }
  void featureValueSet(int unitType, const QString& name, const QVariant& value) override {
    addLog("feature", name, value, unitType);
  }
  bool documentLoaded(int unitType) const override {
    std::lock_guard<std::mutex> lock(m_);
    return unitType == icl::kUnitDocumentFeeder && sheets_ > 0;
  }

  // Runs fn on the timer thread after ms, with the scanner kept alive while it runs (and not run
  // at all when the scanner is gone).
  void later(int ms, std::function<void()> fn) {
    // A weak reference lets a queued action outlive its scanner without keeping it alive. Taking
    // the strong one before fn runs is what makes the bare this captured by the callers valid.
    std::weak_ptr<Scanner> weak = weak_from_this();
    timer_.schedule(ms, [weak, fn = std::move(fn)] {
      if (auto self = weak.lock()) fn();
    });
  }

  // Times are seconds since the scanner was built, and a unit of -1 means that the entry belongs
  // to no unit. The log has its own lock, so entries can be added whether or not m_ is held.
  void addLog(const QString& kind, const QString& name, const QVariant& value, int unit = -1) {
    const double t = std::chrono::duration<double>(Clock::now() - start_).count();
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.push_back(LogEntry{t, kind, name, value, unit});
  }

 private:
  // Null while unplugged, and this is how reports fall silent: withHost(), post() and postError()
  // all ask here first. The returned copy keeps the host alive after the lock is gone.
  std::shared_ptr<icl::DeviceHost> host() const {
    std::lock_guard<std::mutex> lock(m_);
    return plugged_ ? host_ : nullptr;
  }
  template <typename F>
  void withHost(F&& f) {
    if (auto h = host()) f(*h);
  }
  // Logs and makes one host call (the layer turns it into a callback on the main thread).
  template <typename F>
  void post(const char* callback, F&& f) {
    // The host is looked up before the entry is logged, so a callback with nobody to receive it
    // leaves no trace in the log.
    auto h = host();
    if (!h) return;
    addLog("callback", QString::fromLatin1(callback), QVariant());
    f(*h);
  }
  void postError(ErrorPtr e) {
    auto h = host();
    if (!h) return;
    // Does what post() does, but keeps the error text in the log entry.
    addLog("callback", QStringLiteral("didEncounterError"), e->description);
    h->encounteredError(e);
  }
  int64_t nextOpenResult();
  // Sleeps; false when the scan should stop at once (the device went away).
  bool pause(int ms) {
    std::unique_lock<std::mutex> lock(scanMutex_);
    // Waits out the full time unless abort_ is raised. The flag is tested even for a delay of
    // zero, so each call is also a point where the scan can stop.
    wake_.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [this] { return abort_.load(); });
    return !abort_;
  }
  // Why the unit cannot scan with these settings (a resolution it does not list, an area beyond
  // its size); empty when it can.
  QString unsupportedSetting(const icl::UnitSettings& u) const {
    std::lock_guard<std::mutex> lock(m_);
    const auto& list = spec_.resolutions;
    // The resolution must match a listed one exactly; nothing is rounded to the nearest.
    if (std::find(list.begin(), list.end(), u.resolution) == list.end())
      return QStringLiteral("The scanner does not offer %1 dpi").arg(u.resolution);
    const QSizeF most = physicalSizeInches(u.type);
    const QRectF a = u.scanArea;
    auto in = [&](double v) { return toInches(v, u.measurementUnit, u.resolution); };
    // A pixel of rounding is allowed at each edge.
    const double slack = u.resolution ? 1.0 / u.resolution : 0.0;
    // On the 8.5 inch feeder at 300 dpi the limit becomes 8.5033 inches: 2550 pixels pass, while
    // 2552 pixels, 8.5067 inches, are refused.
    if (in(a.x()) < -slack || in(a.y()) < -slack || in(a.x() + a.width()) > most.width() + slack ||
        in(a.y() + a.height()) > most.height() + slack)
      return QStringLiteral("The scan area lies beyond the unit");
    return QString();
  }
  void runScan(icl::ScanSettings settings, icl::Dict caps, Scenario sc, bool pushBusy);
  bool deliverPage(const icl::ScanSettings& settings, const Scenario& sc, int pageNumber, bool back);
  void sendBands(const Page& page, const Scenario& sc);
  void stopScanThread() {
    // Raised before the join, so that a scan waiting in pause() or between bands ends soon instead
    // of sitting out its scripted delays.
    abort_ = true;
    wake_.notify_all();
    if (scanThread_.joinable()) {
      // The scan thread may have held the last reference and be running this itself, and a thread
      // cannot join itself.
      if (scanThread_.get_id() == std::this_thread::get_id())
        scanThread_.detach();
      else
        scanThread_.join();
    }
    abort_ = false;
  }
  QString freeName(const QString& dir, const QString& name, const QString& ext) const {
    const QString base = QDir(dir).filePath(name);
    QString path = base + QLatin1Char('.') + ext;
    // Existing files are kept: after Scan.tiff come Scan 1.tiff, Scan 2.tiff and so on.
    for (int n = 1; QFileInfo::exists(path); ++n) path = QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(ext);
    return path;
  }

  // Not owned. The provider is never deleted, so the pointer stays good for the scanner's whole
  // life.
  Provider* provider_;
  // Guards the fields from here to button_. It is not recursive, so code that holds it must not
  // call host(), spec() or scenario(), which lock it again.
  mutable std::mutex m_;
  ScannerSpec spec_;
  Scenario scenario_;
  std::shared_ptr<icl::DeviceHost> host_;
  bool plugged_ = false;
  bool open_ = false;
  uint64_t session_ = 0;  // counts opens and closes: what a delayed report belongs to
  int selected_ = -1;
  int sheets_ = 0;
  bool pushBusy_ = false;
  size_t openIndex_ = 0;
  // When the current timed entry of openResults was first asked for; empty while none is running.
  std::optional<Clock::time_point> openSince_;
  // The capabilities last sent by message. They stay in force for later scans until another such
  // message replaces them.
  icl::Dict lastCaps_;
  // A press that no button message has collected yet.
  std::optional<ButtonEvent> button_;
  Clock::time_point start_;

  mutable std::mutex logMutex_;
  std::vector<LogEntry> log_;

  // Protects no data; the condition variable just needs a mutex for the waits in pause().
  std::mutex scanMutex_;
  std::condition_variable wake_;
  // The two flags end a scan differently: cancel_ stops it between pages and still reports
  // completion, while abort_ stops it without one.
  std::atomic<bool> cancel_{false};
  std::atomic<bool> abort_{false};
  std::thread scanThread_;
  ErrorPtr pageError_;  // scan thread only
  // Kept as the last member so that it is destroyed first, before the fields its actions use.
  Timer timer_;
};

// Owns the scanners and links them to the layer's host. Scanners can be added and plugged in
// before start() brings that host.
class Provider : public VirtualScannerProvider {
 public:
  void start(icl::DriverProviderHost* host, const QString& bundlePath) override {
    bool loadScenarioFile;
    {
      std::lock_guard<std::mutex> lock(m_);
      host_ = host;
      // An empty path leaves the one from an earlier start in place.
      if (!bundlePath.isEmpty()) bundlePath_ = bundlePath;
      // The scenario file is considered only on the first start, and only when no scanner was
      // added before it. The flag is set in either case, so later starts do not load it.
      loadScenarioFile = !scenarioLoaded_ && scanners_.empty();
      scenarioLoaded_ = true;
    }
    // Called without the lock, because addScanner() and host() take it again on the way.
    if (loadScenarioFile) loadScenarioFromEnvironment();
    // Scanners plugged in before the layer started the driver are announced now (the layer
    // ignores a device it already knows).
    for (auto& s : scanners()) static_cast<Scanner&>(*s).announce();
  }
  void stop() override {}
  // The scanner is only stored here; the layer hears of it once plugIn() is called.
  std::shared_ptr<VirtualScanner> addScanner(const ScannerSpec& spec, const Scenario& scenario) override {
    auto s = std::make_shared<Scanner>(this, spec, scenario);
    std::lock_guard<std::mutex> lock(m_);
    scanners_.push_back(s);
    return s;
  }
  void removeAll() override {
    std::vector<std::shared_ptr<Scanner>> all;
    {
      std::lock_guard<std::mutex> lock(m_);
      // The list is emptied under the lock and the scanners are unplugged outside it, since
      // unplug() asks for the host and that takes the same lock.
      all.swap(scanners_);
    }
    for (auto& s : all) s->unplug();
  }
  std::vector<std::shared_ptr<VirtualScanner>> scanners() const override {
    std::lock_guard<std::mutex> lock(m_);
    return {scanners_.begin(), scanners_.end()};
  }
  QString bundlePath() const override {
    std::lock_guard<std::mutex> lock(m_);
    return bundlePath_;
  }
  icl::DriverProviderHost* host() const {
    std::lock_guard<std::mutex> lock(m_);
    return host_;
  }

 private:
  void loadScenarioFromEnvironment();
  mutable std::mutex m_;
  icl::DriverProviderHost* host_ = nullptr;
  QString bundlePath_;
  bool scenarioLoaded_ = false;
  std::vector<std::shared_ptr<Scanner>> scanners_;
};

Provider& theProvider() {
  static Provider* p = new Provider;  // lives as long as the process
  return *p;
}

// ---- Scanner ----------------------------------------------------------------------------------

icl::DeviceDescription Scanner::description() const {
  std::lock_guard<std::mutex> lock(m_);
  icl::DeviceDescription d;
  d.name = spec_.name;
  d.type = icl::kTypeScanner;
  const bool network = spec_.variant == Variant::Network;
  d.locationMask = network ? icl::kLocationBonjour : icl::kLocationLocal;
  d.transport = network ? icl::Transport::TCPIP : icl::Transport::USB;
  // The provider's lock is taken here while the scanner's own is held. Provider code must
  // therefore not call into a scanner while holding its lock, or the two could block each other.
  d.modulePath = spec_.modulePath.isEmpty() ? provider_->bundlePath() : spec_.modulePath;
  d.usbLocationID = spec_.usbLocationID;
  d.uuidString = spec_.uuidString;
  d.locationDescription = spec_.locationDescription;
  if (spec_.bonjourServiceName) d.properties[QStringLiteral("bonjourServiceName")] = *spec_.bonjourServiceName;
  for (int type : spec_.unitTypes) {
    icl::UnitDescription u;
    u.type = type;
    u.physicalSizeInches = physicalSizeInches(type);
    if (type == icl::kUnitDocumentFeeder) {
      u.supportedDocumentTypes = {1, 2, 3, 4, 5};
      u.supportsDuplex = true;
    }
    u.resolutions = spec_.resolutions;
    u.features.push_back(enumFeature("CVF_IMAGE_ADJUSTMENT", spec_.imageAdjustmentValues, 0));
    u.features.push_back(enumFeature("CVF_CUBS", {0, 2}, 0));
    for (const char* n : {"CVF_ZORF", "CVF_REDUCE_DUST", "CVF_FADING_CORRECTION", "CVF_GRAIN_CORRECTION"})
      u.features.push_back(boolFeature(n, true));
    // Calibration comes in two shapes, a plain switch or a list of 1 and 2 that has no value for
    // off.
    if (spec_.calibrationAsEnumerationWithoutZero)
      u.features.push_back(enumFeature("CVF_CALIBRATION", {1, 2}, 1));
    else
      u.features.push_back(boolFeature("CVF_CALIBRATION", true));
    for (const char* n : {"CVF_USM", "CVF_DESCREEN", "CVF_REDUCE_SHOW_THROGHT", "CVF_ADF_REJECTION"})
      u.features.push_back(boolFeature(n, false));
    u.features.push_back(boolFeature("CVF_STANDIN_BOOL", true));
    u.features.push_back(enumFeature("CVF_STANDIN_ENUM", {5, 6}, 6));
    icl::FeatureDescription range;
    range.type = 1;
    range.internalName = range.humanReadableName = QStringLiteral("CVF_STANDIN_RANGE");
    range.minValue = 0;
    range.maxValue = 10;
    range.stepSize = 1;
    range.currentValue = range.defaultValue = 5;
    u.features.push_back(range);
    d.units.push_back(u);
  }
  return d;
}

void Scanner::plugIn() {
  std::optional<icl::ServiceRecord> service;
  {
    std::lock_guard<std::mutex> lock(m_);
    // A second call does nothing. The first one resets the session fields, so a device plugged in
    // again starts closed and with no unit selected.
    if (plugged_) return;
    plugged_ = true;
    open_ = false;
    selected_ = -1;
    service = spec_.service;
  }
  auto* host = provider_->host();
  if (!host) return;  // announced when the layer starts the driver
  // The service goes out before the device; unplug() takes them back in the opposite order.
  if (service) host->servicePublished(*service);
  host->deviceAppeared(shared_from_this());
}

// Repeats the report of plugIn() without touching the session, for scanners that were plugged in
// before the host was known.
void Scanner::announce() {
  std::optional<icl::ServiceRecord> service;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!plugged_) return;
    service = spec_.service;
  }
  auto* host = provider_->host();
  if (!host) return;
  if (service) host->servicePublished(*service);
  host->deviceAppeared(shared_from_this());
}

void Scanner::unplug() {
  std::optional<icl::ServiceRecord> service;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!plugged_) return;
    // Cleared first: from here on host() returns null, so the timer actions and the scan thread
    // find nobody to report to.
    plugged_ = false;
    open_ = false;
    service = spec_.service;
  }
  addLog("unplug", QString(), QVariant());
  timer_.clear();
  // The scan is told to stop but not joined, since runScan() calls unplug() from the scan thread
  // itself to play a removal in the middle of a page.
  abort_ = true;
  wake_.notify_all();
  if (auto* host = provider_->host()) {
    // Called directly on the provider's host, because post() would already find the device
    // unplugged.
    host->deviceDisappeared(shared_from_this());
    if (service) host->serviceWithdrawn(service->name, service->type);
  }
}

// Works through the scripted answers. An entry without a time is used once; one with a time
// repeats until that time has passed since it was first asked for. With -9925 untimed and then
// -9926 for 2 seconds, the first open gets -9925, those in the next 2 seconds get -9926, and later
// ones get 0, which means success.
int64_t Scanner::nextOpenResult() {
  // Under m_.
  while (openIndex_ < scenario_.openResults.size()) {
    const OpenResult& r = scenario_.openResults[openIndex_];
    if (r.forSeconds <= 0) {
      ++openIndex_;
      return r.code;
    }
    if (!openSince_) openSince_ = Clock::now();
    if (std::chrono::duration<double>(Clock::now() - *openSince_).count() < r.forSeconds) return r.code;
    ++openIndex_;
    // Lets the next timed entry start its own clock.
    openSince_.reset();
  }
  return 0;
}

void Scanner::openSession() {
  addLog("open", QString(), QVariant());
  int64_t result = 0;
  int openDelay, readyDelay;
  bool readyNever;
  {
    std::lock_guard<std::mutex> lock(m_);
    openDelay = scenario_.openDelayMs;
    readyDelay = scenario_.readyDelayMs;
    readyNever = scenario_.readyNever;
    // Opening a session that is already open uses up no scripted result. It is confirmed if the
    // scenario says so and otherwise goes unanswered.
    if (open_) {
      if (scenario_.answerDuplicateOpen)
        later(openDelay, [this] { post("didOpenSession", [](icl::DeviceHost& h) { h.sessionOpened(nullptr); }); });
      return;
    }
    if (scenario_.openNoReply) return;
    // Chosen when the request comes in, not when the answer is due, so each request that gets this
    // far takes its result in order of arrival.
    result = nextOpenResult();
  }
  later(openDelay, [this, result, readyDelay, readyNever] {
    if (result != 0) {
      post("didOpenSession", [result](icl::DeviceHost& h) { h.sessionOpened(driverError(result)); });
      return;
    }
    uint64_t session;
    {
      std::lock_guard<std::mutex> lock(m_);
      open_ = true;
      // The number is captured by the readiness report below, which compares it when it falls due.
      session = ++session_;
    }
    post("didOpenSession", [](icl::DeviceHost& h) { h.sessionOpened(nullptr); });
    if (!readyNever)
      later(readyDelay, [this, session] {
        // A session closed before it became ready is never reported ready: the report would
        // count for the next session, which is not ready yet.
        {
          std::lock_guard<std::mutex> lock(m_);
          if (!open_ || session_ != session) return;
        }
        post("didBecomeReady", [](icl::DeviceHost& h) { h.becameReady(); });
      });
  });
}

void Scanner::closeSession() {
  addLog("close", QString(), QVariant());
  int delay;
  {
    std::lock_guard<std::mutex> lock(m_);
    // Without a reply the session also stays open, since the state changes only together with the
    // answer.
    if (scenario_.closeNoReply) return;
    delay = scenario_.closeDelayMs;
  }
  later(delay, [this] {
    {
      std::lock_guard<std::mutex> lock(m_);
      open_ = false;
      // Counting the close makes a readiness report still queued for this session fail its
      // comparison.
      ++session_;
      selected_ = -1;
    }
    post("didCloseSession", [](icl::DeviceHost& h) { h.sessionClosed(nullptr); });
  });
}

void Scanner::selectFunctionalUnit(int type) {
  addLog("select", QString(), type, type);
  int delay;
  int64_t error;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (scenario_.selectNoReply) return;
    delay = scenario_.selectDelayMs;
    error = scenario_.selectError;
  }
  later(delay, [this, type, error] {
    if (error) {
      // A scripted error reports unit -1 and leaves the earlier selection as it was.
      post("didSelectFunctionalUnit", [error](icl::DeviceHost& h) { h.functionalUnitSelected(-1, driverError(error)); });
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      selected_ = type;
    }
    post("didSelectFunctionalUnit", [type](icl::DeviceHost& h) { h.functionalUnitSelected(type, nullptr); });
  });
}

// Answers two message codes, capabilities and button events, and refuses others with -9923. A
// message is logged before the script can hold back its reply, so the log shows it either way.
void Scanner::sendMessage(uint64_t token, uint32_t code, const icl::Bytes& data, uint32_t maxReturnedDataSize) {
  const std::optional<icl::Dict> dict = icl::unarchiveDictionary(data);
  // One copy of the script serves the whole message, so a change made meanwhile cannot mix two
  // scenarios in a reply.
  Scenario sc = scenario();
  QVariantMap logged{{QStringLiteral("dictionary"), dict ? QVariant(*dict) : QVariant()},
                     {QStringLiteral("maxReturnedDataSize"), maxReturnedDataSize}};
  if (code == icl::kMessageCustomCapabilities) {
    addLog("czqs", QString(), logged);
    {
      std::lock_guard<std::mutex> lock(m_);
      // Stored even when the scripted answer is an error or no reply at all. Data that holds no
      // dictionary clears the earlier capabilities.
      lastCaps_ = dict.value_or(icl::Dict());
    }
    if (sc.czqsNoReply) return;
    ErrorPtr err = sc.czqsError ? driverError(-9923, QStringLiteral("Capability not accepted")) : nullptr;
    later(sc.messageDelayMs, [this, token, code, err] {
      post("messageCompleted", [=](icl::DeviceHost& h) { h.messageCompleted(token, code, icl::Bytes(), err); });
    });
    return;
  }
  if (code == icl::kMessageButtonEvent) {
    addLog("mged", QString(), logged);
    if (sc.mgedNoReply) return;
    // A request without the expected application name is refused before button_ is read, so a
    // waiting press is kept for the next valid request.
    if (!dict || dict->value(QStringLiteral("AppName")).toString() != QLatin1String("Ostrel ZQ Pictavo")) {
      later(sc.messageDelayMs, [this, token, code] {
        post("messageCompleted", [=](icl::DeviceHost& h) {
          h.messageCompleted(token, code, icl::Bytes(), driverError(-9923, QStringLiteral("Unknown application")));
        });
      });
      return;
    }
    icl::Bytes reply;
    if (sc.mgedGarbage) {
      reply = QByteArray("this is not a property list");
    } else {
      ButtonEvent ev;
      bool pressed = false;
      {
        std::lock_guard<std::mutex> lock(m_);
        // Reading and clearing happen under one lock, so a press is handed out once. Without one,
        // ev keeps its default values and goes out as the idle event.
        if (button_) ev = *button_;
        pressed = button_.has_value();
        button_.reset();
      }
      const ScannerSpec sp = spec();
      // A positive age moves the time back: with 30 seconds, a press at 12:00:40 is reported as
      // 12:00:10.
      const QDateTime when = ev.eventTime.addSecs(-sc.mgedEventAgeSeconds);
      icl::Dict r{{QStringLiteral("AppName"), QStringLiteral("Ostrel ZQ Pictavo")},
                  {QStringLiteral("Connection"),
                   sc.mgedConnection.value_or(sp.variant == Variant::Network ? QStringLiteral("LAN") : QStringLiteral("USB"))},
                  {QStringLiteral("DeviceName"), sc.mgedDeviceName.value_or(sp.name)},
                  {QStringLiteral("EventData"), ev.eventData},
                  {QStringLiteral("FileID"), QStringLiteral("0")},
                  {QStringLiteral("PortName"), QString::number(uint32_t(sp.usbLocationID))},
                  {QStringLiteral("Version"), QStringLiteral("1.00")},
                  {QStringLiteral("EventTime"), when.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss"))}};
      // With no press since the last answer there is no event, and so no time of one: the idle
      // event alone (a dated idle answer would read as a fresh press), unless an age is scripted.
      if (sc.mgedNoEventTime || (!pressed && sc.mgedEventAgeSeconds == 0)) r.remove(QStringLiteral("EventTime"));
      if (sc.mgedNoEventData) r.remove(QStringLiteral("EventData"));
      reply = icl::archiveDictionary(r);
    }
    later(sc.messageDelayMs, [this, token, code, reply] {
      post("messageCompleted", [=](icl::DeviceHost& h) { h.messageCompleted(token, code, reply, nullptr); });
    });
    return;
  }
  // The code is logged in hexadecimal.
  addLog("message", QString::number(code, 16), logged);
  later(sc.messageDelayMs, [this, token, code] {
    post("messageCompleted", [=](icl::DeviceHost& h) {
      h.messageCompleted(token, code, icl::Bytes(), driverError(-9923, QStringLiteral("Unsupported message")));
    });
  });
}

// Checks the settings, then starts a thread with copies of all it needs. Changes to the scenario
// or the capabilities after that reach only the next scan.
void Scanner::startScan(const icl::ScanSettings& settings) {
  QVariantMap summary{{QStringLiteral("unit"), settings.unit.type},
                      {QStringLiteral("transferMode"), settings.transferMode},
                      {QStringLiteral("documentUTI"), settings.documentUTI},
                      {QStringLiteral("documentName"), settings.documentName},
                      {QStringLiteral("downloadsDirectory"), settings.downloadsDirectory},
                      {QStringLiteral("resolution"), settings.unit.resolution},
                      {QStringLiteral("duplex"), settings.unit.duplexScanningEnabled}};
  addLog("scan", QString(), summary, settings.unit.type);
  if (const QString refused = unsupportedSetting(settings.unit); !refused.isEmpty()) {
    // Refused before anything is scanned, as a real driver does: no page, the scan ends at once.
    ErrorPtr e = driverError(kErrorUnsupportedSetting, refused);
    // The refusal is reported twice, as an error on its own and as the result of the scan.
    postError(e);
    post("didCompleteScan", [e](icl::DeviceHost& h) { h.scanCompleted(e); });
    return;
  }
  // Assigning over a joinable std::thread ends the process, so the previous scan is waited for
  // here. The flags are cleared only afterwards, which lets that scan still see its own cancel.
  if (scanThread_.joinable()) scanThread_.join();
  cancel_ = false;
  abort_ = false;
  icl::Dict caps;
  Scenario sc;
  bool busy;
  {
    std::lock_guard<std::mutex> lock(m_);
    caps = lastCaps_;
    sc = scenario_;
    busy = pushBusy_ && spec_.variant == Variant::Network;
  }
  // The scan keeps its scanner alive; when it lets go of the last reference, the destructor runs on
  // this thread and detaches it.
  scanThread_ = std::thread([self = shared_from_this(), settings, caps, sc, busy]() mutable {
    self->runScan(settings, caps, sc, busy);
    self.reset();
  });
}

// An entry is a map with its setting under "value". A missing key or value reads as 0, so a
// capability never sent looks the same as one set to 0.
int capValue(const icl::Dict& caps, const char* key) {
  return caps.value(QString::fromLatin1(key)).toMap().value(QStringLiteral("value")).toInt();
}

// Runs on the scan thread: first the refusals that need no page, then the page loop, then the
// completion. Where pause() returns false the device has gone away, and the scan leaves without
// reporting an end.
void Scanner::runScan(icl::ScanSettings settings, icl::Dict caps, Scenario sc, bool pushBusy) {
  auto complete = [this](ErrorPtr e) {
    post("didCompleteScan", [e](icl::DeviceHost& h) { h.scanCompleted(e); });
  };
  if (pushBusy) {
    postError(notice(QStringLiteral("ERROR: Network Push Scan is in progress on the device.")));
    // The scan ends without a page and without an error in its completion; only the notice tells
    // why.
    if (pause(sc.completeDelayMs)) complete(nullptr);
    return;
  }
  const bool autoSource = capValue(caps, "CCAP_AUTOSCAN") == 3 || capValue(caps, "CCAP_AUTO_IMAGE_PROCESS") != 0;
  const bool multipage = capValue(caps, "CCAP_MULTIPAGE_SCAN") == 1;
  auto fail = [&](int64_t code) {
    ErrorPtr e = driverError(code);
    // errorVia chooses the channel: Complete puts the error in the completion alone, Encounter
    // reports it separately and completes without one, and any other value does both.
    if (sc.errorVia != ErrorVia::Complete) postError(e);
    if (!pause(sc.completeDelayMs)) return;
    complete(sc.errorVia == ErrorVia::Encounter ? nullptr : e);
  };
  if (multipage) postError(notice(QStringLiteral("CCAP_MULTIPAGE_SCAN_START")));
  if (sc.errorBeforeFirstPage || sc.coverOpen) {
    // An open cover takes precedence over the scripted error code.
    fail(sc.coverOpen ? kErrorCoverOpen : sc.errorCode);
    return;
  }
  // Pages of this scan.
  const bool feeder = settings.unit.type == icl::kUnitDocumentFeeder;
  // Either the unit's setting or the capability message turns duplex on, but only for the feeder.
  const bool duplex = feeder && (settings.unit.duplexScanningEnabled || capValue(caps, "CCAP_DUPLEXENABLED") == 1);
  int sheets = 1;
  if (feeder) {
    std::lock_guard<std::mutex> lock(m_);
    // A limit of 0 or less takes the whole feeder. With 10 sheets loaded and 4 per scan, this scan
    // takes 4 and leaves 6 for the next.
    sheets = sc.feederPagesPerScan > 0 ? std::min(sheets_, sc.feederPagesPerScan) : sheets_;
  }
  if (feeder && sheets == 0) {
    fail(kErrorNoPaper);
    return;
  }
  // Three sheets in duplex give six pages: even i is a front and odd i its back.
  const int pages = sheets * (duplex ? 2 : 1);
  int delivered = 0;
  for (int i = 0; i < pages; ++i) {
    if (cancel_ || abort_) break;
    if ((sc.warmUp == WarmUp::First && i == 0) || sc.warmUp == WarmUp::EveryPage) {
      post("didReceiveStatusInformation", [](icl::DeviceHost& h) { h.statusInformation({icl::StatusInfo::WarmingUp, {}}); });
      if (!pause(sc.pageDelayMs)) return;
      post("didReceiveStatusInformation", [](icl::DeviceHost& h) { h.statusInformation({icl::StatusInfo::WarmUpDone, {}}); });
    }
    // goneDuringPage counts pages from 1. The progress steps run for that page even when progress
    // is off, because the removal happens at the 50 percent step.
    const bool goneHere = sc.goneDuringPage == i + 1;
    if (sc.progress || goneHere)
      for (double p : {0.0, 25.0, 50.0, 75.0, 100.0}) {
        if (!pause(sc.pageDelayMs)) return;
        post("scanProgress", [p](icl::DeviceHost& h) { h.scanProgress(p); });
        if (goneHere && p == 50.0) {
          // Pulled out halfway through the page: no file, no end of the scan, only the removal.
          unplug();
          return;
        }
      }
    // Values are matched to pages by position; pages beyond the list get 261.
    const int v = size_t(i) < sc.sourceTypeValues.size() ? sc.sourceTypeValues[size_t(i)] : 261;
    const QString sourceText = QStringLiteral("CCAP_SOURCE_TYPE,%1").arg(v);
    if (autoSource && sc.sourceNoticeTiming == NoticeTiming::Before) postError(notice(sourceText));
    if (!pause(sc.pageDelayMs)) return;
    if (!deliverPage(settings, sc, i + 1, duplex && (i % 2) == 1)) {
      // A page that could not be written ends the scan with that error (the device went away: nothing).
      if (!abort_ && pause(sc.completeDelayMs)) complete(pageError_);
      return;
    }
    ++delivered;
    // Sent through the timer, so the scan does not wait for it and the notice can arrive while a
    // later page is under way.
    if (autoSource && sc.sourceNoticeTiming == NoticeTiming::After)
      later(sc.sourceNoticeDelayMs, [this, sourceText] { postError(notice(sourceText)); });
    if (multipage) postError(notice(QStringLiteral("CCAP_MULTIPAGE_SCAN_END,%1").arg(sc.multipageEndValue)));
    // A sheet leaves the feeder after its last side, which in duplex is the back. A scan cancelled
    // between the sides therefore leaves the sheet counted.
    if (feeder && (!duplex || (i % 2) == 1)) {
      std::lock_guard<std::mutex> lock(m_);
      sheets_ = std::max(0, sheets_ - 1);
    }
    // Counts delivered pages: with 2, the scan fails after the second page, whose sheet is already
    // taken off above.
    if (sc.errorAfterPage >= 0 && delivered == sc.errorAfterPage) {
      fail(sc.errorCode);
      return;
    }
  }
  if (abort_) return;
  if (multipage) postError(notice(QStringLiteral("CCAP_MULTIPAGE_SCAN_END,%1").arg(sc.multipageFinalValue)));
  if (!pause(sc.completeDelayMs)) return;
  // A cancelled scan with a cancelCode of 0 completes like a normal one.
  if (cancel_ && sc.cancelCode != 0)
    complete(driverError(sc.cancelCode));
  else
    complete(nullptr);
}

// Works out the page size in pixels, renders the page and hands it over as bands or as a file.
// False means that the scan must end: after an abort, or after a failed write, whose error is left
// in pageError_ for runScan() to complete with.
bool Scanner::deliverPage(const icl::ScanSettings& settings, const Scenario& sc, int pageNumber, bool back) {
  const icl::UnitSettings& u = settings.unit;
  const uint32_t res = u.resolution ? u.resolution : 100;
  // Page size: the scan area in pixels (at the resolution), the whole unit when none is set.
  auto toPixels = [&](double v) -> double {
    switch (u.measurementUnit) {
      case icl::kMeasurementUnitPixels:
        return v;
      case icl::kMeasurementUnitCentimeters:
        return v / 2.54 * res;
      case icl::kMeasurementUnitPoints:
        return v / 72.0 * res;
      default:
        return v * res;
    }
  };
  // A width of 21 cm at 300 dpi is 21 / 2.54 * 300 = 2480.3, rounded to 2480 pixels.
  uint32_t w = uint32_t(std::lround(toPixels(u.scanArea.width())));
  uint32_t h = uint32_t(std::lround(toPixels(u.scanArea.height())));
  // If either side is zero, both are taken from the unit, so a half-set area is not mixed with the
  // unit's size.
  if (w == 0 || h == 0) {
    w = uint32_t(std::lround(u.physicalSizeInches.width() * res));
    h = uint32_t(std::lround(u.physicalSizeInches.height() * res));
  }
  // Applied last, so a scripted size replaces whatever the settings asked for.
  if (sc.pageWidthOverride > 0) w = uint32_t(sc.pageWidthOverride);
  if (sc.pageHeightOverride > 0) h = uint32_t(sc.pageHeightOverride);
  const Page page = renderPage(w, h, res, u.pixelDataType, u.bitDepth, pageNumber, back, sc.uniformPage);

  // The script can force bands even when the settings ask for a file.
  const bool bands = sc.delivery == Delivery::IgnoreTransferMode || settings.transferMode == icl::kTransferModeMemoryBased;
  if (bands) {
    sendBands(page, sc);
    return !abort_;
  }
  // Other depths fall back to TIFF although JPEG was asked for, because writeJpeg() takes only
  // 8-bit samples.
  const bool jpeg = settings.documentUTI == QLatin1String("public.jpeg") && page.bitsPerSample == 8;
  QString ext = jpeg ? QStringLiteral("jpg") : QStringLiteral("tiff");
  // Changes the extension only; the content is still the JPEG or TIFF chosen above.
  if (sc.delivery == Delivery::Ica) ext = QStringLiteral("ica");
  if (sc.delivery == Delivery::Png) ext = QStringLiteral("png");
  const QString name = settings.documentName.isEmpty() ? QStringLiteral("Scan") : settings.documentName;
  QString dir = settings.downloadsDirectory;
  std::unique_ptr<QTemporaryDir> tmp;
  if (sc.delivery == Delivery::DataNoExt || dir.isEmpty()) {
    tmp = std::make_unique<QTemporaryDir>();
    dir = tmp->path();
  }
  const QString path = freeName(dir, name, ext);
  QString error;
  bool ok;
  // A uniform page is written with LZW even when the script does not ask for it, as its white rows
  // compress to very little.
  if (sc.delivery == Delivery::Png)
    ok = writePng(page, path, &error);
  else if (jpeg)
    ok = writeJpeg(page, path, 90, &error);
  else
    ok = writeTiff(page, path, sc.lzw || page.uniform, &error);
  if (!ok) {
    // Reported here as an encountered error and kept, so that the completion carries the same one.
    pageError_ = driverError(-9923, error);
    postError(pageError_);
    return false;
  }
  if (sc.delivery != Delivery::DataNoExt)
    addLog("file", path,
           QVariantMap{{QStringLiteral("width"), page.width},
                       {QStringLiteral("height"), page.height},
                       {QStringLiteral("format"), ext},
                       {QStringLiteral("page"), pageNumber},
                       {QStringLiteral("back"), back}});
  // The device went away while the file was being written: the file is not reported.
  if (abort_) return false;
  if (sc.delivery == Delivery::UrlData || sc.delivery == Delivery::DataNoExt) {
    QFile f(path);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    f.close();
    if (sc.delivery == Delivery::DataNoExt) {
      // The bytes are already in memory, so the file can go; the host gets the data with an empty
      // path.
      QFile::remove(path);
      post("didScanToURLWithData", [bytes](icl::DeviceHost& h) { h.scannedToURLWithData(QString(), bytes); });
    } else {
      post("didScanToURLWithData", [path, bytes](icl::DeviceHost& h) { h.scannedToURLWithData(path, bytes); });
    }
  } else {
    post("didScanToURL", [path](icl::DeviceHost& h) { h.scannedToURL(path); });
  }
  return true;
}

// Cuts the page into bands of bandRows rows and posts them from top to bottom. The fields that are
// the same for all bands are filled once in base, and each band adds its start, row count and
// buffer.
void Scanner::sendBands(const Page& page, const Scenario& sc) {
  icl::BandData base;
  base.fullImageWidth = page.width;
  base.fullImageHeight = page.height;
  base.bitsPerPixel = page.bitsPerPixel();
  base.bitsPerComponent = page.bitsPerSample;
  base.numComponents = page.samplesPerPixel;
  base.bigEndian = true;
  base.pixelDataType = page.pixelDataType;
  base.colorSyncProfilePath = sc.colorSyncProfilePath;
  const size_t rowBytes = page.bytesPerRow();
  // Padding widens each row in the band: 1001 RGB pixels of 8 bits take 3003 bytes, and a padding
  // of 5 makes the stride 3008.
  base.bytesPerRow = uint32_t(rowBytes + size_t(std::max(0, sc.rowPadding)));
  const uint32_t rowsPerBand = uint32_t(std::max(1, sc.bandRows));
  // An extra band with no rows and no buffer goes out ahead of the real ones.
  if (sc.emptyBand) {
    icl::BandData empty = base;
    empty.dataStartRow = 0;
    empty.dataNumRows = 0;
    empty.dataSize = 0;
    post("didScanToBandData", [empty](icl::DeviceHost& h) { h.scannedToBandData(empty); });
  }
  // Overshoot adds one band's worth of white rows below the page. With 100 rows in bands of 32 the
  // total is 132, so bands start at 0, 32, 64, 96 and 128, and the last holds 4 rows.
  const uint32_t totalRows = page.height + (sc.overshoot ? rowsPerBand : 0);
  std::vector<uint8_t> row(rowBytes + 8);
  for (uint32_t start = 0; start < totalRows; start += rowsPerBand) {
    // Checked for each band, so a removal stops the transfer partway through the page.
    if (abort_) return;
    const uint32_t n = std::min(rowsPerBand, totalRows - start);
    // The zero fill is what the padding bytes keep. The buffer is shared, so copying the band into
    // the callback does not copy the pixels.
    auto buf = std::make_shared<icl::Bytes>(qsizetype(size_t(base.bytesPerRow) * n), '\0');
    for (uint32_t r = 0; r < n; ++r) {
      uint8_t* out = reinterpret_cast<uint8_t*>(buf->data()) + size_t(base.bytesPerRow) * r;
      const uint32_t y = start + r;
      if (y < page.height) {
        // The row is built in a separate buffer and then copied, since odd padding can put out at
        // an odd address while row() writes 16-bit values.
        page.row(y, row.data());
        std::memcpy(out, row.data(), rowBytes);
      } else {
        std::memset(out, 0xFF, rowBytes);
      }
      // On a little-endian host the sample 0x1234 lies in memory as 34 12 and leaves as 12 34.
      // Only rowBytes are swapped, so the padding is left alone.
      if (page.bitsPerSample == 16)  // bands carry big-endian samples
        for (size_t i = 0; i + 1 < rowBytes; i += 2) std::swap(out[i], out[i + 1]);
    }
    icl::BandData band = base;
    band.dataStartRow = start;
    band.dataNumRows = n;
    band.dataSize = uint32_t(buf->size());
    band.dataBuffer = buf;
    post("didScanToBandData", [band](icl::DeviceHost& h) { h.scannedToBandData(band); });
  }
}

// ---- Scenario file ------------------------------------------------------------------------------

// A demo build scans from the virtual devices of the file named in $OSTREL_STANDIN_SCENARIO.
void Provider::loadScenarioFromEnvironment() {
  const QString path = qEnvironmentVariable("OSTREL_STANDIN_SCENARIO");
  if (path.isEmpty()) return;
  ScenarioFile file;
  QString error;
  // A file that cannot be read is reported and adds no scanners; the driver goes on without them.
  if (!readScenarioFile(path, &file, &error)) {
    qWarning("stand-in scanner: cannot read the scenario file %s: %s", qPrintable(path), qPrintable(error));
    return;
  }
  // Warnings do not stop the load: the scanners that were read are still added.
  for (const QString& warning : file.warnings)
    qWarning("stand-in scanner: %s: %s", qPrintable(path), qPrintable(warning));
  // start() has stored the host by now, so plugging in announces each device straight away.
  for (const auto& [spec, sc] : file.scanners) addScanner(spec, sc)->plugIn();
}

}  // namespace
}  // namespace ostrel::standin

// C linkage keeps the name unmangled, so the function can be found by name in the loaded library.
// Both exported functions return the same provider, so scanners added through one are those the
// layer sees through the other.
STANDIN_EXPORT ostrel::icl::DriverProvider* ostrel_icl_driver_provider() { return &ostrel::standin::theProvider(); }
STANDIN_EXPORT ostrel::standin::VirtualScannerProvider* ostrel_standin_provider() {
  return &ostrel::standin::theProvider();
}
