// The device browser and the process-wide registry of driver modules, providers and devices.
#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <set>

#include "internal.h"
#include "ostrel/platform/fixedpath.h"

namespace ostrel::icl {

// Keeps one process-wide list of driver modules and devices, and tells browsers about the matching
// devices that come and go. Starting a browser loads the modules and starts their providers; these
// report devices to Registry, which wraps each in a ScannerDevice and queues the announcements for
// the main thread. A queued call holds the shared BrowserCore, which can therefore outlive its
// DeviceBrowser, so the call checks owner before using it. The registry's lists are guarded by its
// own mutex and each core's fields by that core's mutex.
struct BrowserCore : std::enable_shared_from_this<BrowserCore> {
  std::mutex m;
  DeviceBrowser* owner = nullptr;  // cleared when the browser object goes
  DeviceBrowserDelegate* delegate = nullptr;
  uint32_t mask = 0;
  bool browsing = false;
  std::vector<std::shared_ptr<ScannerDevice>> announced;  // as delivered

  // Needs a common bit in both halves of the mask: 0x102 matches type 2 at location 0x100, while
  // 0x002 matches nothing because it names no location. The caller holds m, and the device's lock
  // is taken inside, so code that holds a device lock must not take m.
  bool matches(const ScannerDevice& d) const {
    uint32_t type = d.type(), loc = d.locationMask();
    uint32_t typeBits = mask & 0xFF, locBits = mask & 0xFFFFFF00u;
    return (type & typeBits) != 0 && (loc & locBits) != 0;
  }
  void postAdd(std::shared_ptr<ScannerDevice> dev, bool moreComing);
  void postRemove(std::shared_ptr<ScannerDevice> dev, bool moreGoing);
};

namespace {

// The library handle stays open once its provider is accepted, as the provider's code lives in it.
// bundlePath is empty until loadAndStart picks an entry, which is what makes a new module start.
struct Module {
  void* handle = nullptr;
  DriverProvider* provider = nullptr;
  QString bundlePath;
};

class Registry : public DriverProviderHost {
 public:
  static Registry& instance() {
    static Registry* r = new Registry;  // lives as long as the process (modules are never unloaded)
    return *r;
  }

  // The same thread may take this again: driver code (the module's entry function, description and
  // attach) runs while it is held and can call back into the registry.
  std::recursive_mutex m;
  std::map<QString, Module> modules;  // canonical library path -> module
  std::vector<std::shared_ptr<DriverProvider>> inProcess;
  // Keeps loadAndStart from starting an in-process provider twice; unregistering removes the
  // entry, so the provider can be started again after a new registration.
  std::set<DriverProvider*> startedInProcess;
  std::vector<std::pair<std::shared_ptr<DriverDevice>, std::shared_ptr<ScannerDevice>>> devices;
  std::vector<std::weak_ptr<BrowserCore>> browsers;
  QString loadingBundle;  // the bundle whose provider is being started

  // Drops the cores whose browsers are gone and returns strong references, so callers can loop
  // over the result without holding the registry lock.
  std::vector<std::shared_ptr<BrowserCore>> liveBrowsers() {
    std::vector<std::shared_ptr<BrowserCore>> out;
    std::lock_guard<std::recursive_mutex> lock(m);
    browsers.erase(std::remove_if(browsers.begin(), browsers.end(), [](auto& w) { return w.expired(); }),
                   browsers.end());
    for (auto& w : browsers)
      if (auto b = w.lock()) out.push_back(b);
    return out;
  }

  void deviceAppeared(std::shared_ptr<DriverDevice> driver) override {
    if (!driver) return;
    std::shared_ptr<ScannerDevice> dev;
    {
      std::lock_guard<std::recursive_mutex> lock(m);
      // The search and the insertion share one lock, so a driver reported by two threads at once
      // still gets a single ScannerDevice.
      for (auto& [d, s] : devices)
        if (d == driver) return;
      dev = DeviceCore::create(driver, loadingBundleFor(driver));
      devices.emplace_back(driver, dev);
    }
    // The device is already in the list here, so a browser starting at the same moment may pick it
    // up from presentDevices too; postAdd drops the second announcement.
    for (auto& b : liveBrowsers()) {
      bool browsing;
      {
        std::lock_guard<std::mutex> lock(b->m);
        browsing = b->browsing && b->matches(*dev);
      }
      if (browsing) b->postAdd(dev, false);
    }
  }

  void deviceDisappeared(const std::shared_ptr<DriverDevice>& driver) override {
    std::shared_ptr<ScannerDevice> dev;
    {
      std::lock_guard<std::recursive_mutex> lock(m);
      auto it = std::find_if(devices.begin(), devices.end(), [&](auto& p) { return p.first == driver; });
      if (it == devices.end()) return;
      // This reference keeps the device alive through the calls below, after the registry has let
      // go of it.
      dev = it->second;
      devices.erase(it);
    }
    // Pending requests end first, while the device still has its delegate; then the browsers
    // hear of the removal, then the device's delegate.
    coreOf(*dev)->markRemovedAndFailPending();
    // The mask is not consulted, because it may have changed since the device was announced;
    // postRemove goes by the announced list instead.
    for (auto& b : liveBrowsers()) b->postRemove(dev, false);
    coreOf(*dev)->deliver([](DeviceDelegate* d, ScannerDevice& s) { d->didRemoveDevice(s); });
  }

  void servicePublished(const ServiceRecord& record) override { fakeServicePublished(record); }
  void serviceWithdrawn(const QString& name, const QString& type) override { fakeServiceWithdrawn(name, type); }

  std::vector<std::shared_ptr<ScannerDevice>> presentDevices() {
    std::lock_guard<std::recursive_mutex> lock(m);
    std::vector<std::shared_ptr<ScannerDevice>> out;
    for (auto& [d, s] : devices) out.push_back(s);
    return out;
  }

  // Loads the modules of the devices folder and starts every provider not started yet (or whose
  // module is now found under another bundle path).
  std::vector<QString> loadAndStart() {
    // Providers are collected under the lock but started after it is released, since start runs
    // driver code that may report devices at once.
    std::vector<std::pair<DriverProvider*, QString>> toStart;
    std::vector<QString> bundles;
    std::map<QString, std::vector<QString>> seen;  // module -> entries that hold it, in listing order
    QDir folder(imageCaptureDevicesFolder());
    const auto entries = folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    {
      std::lock_guard<std::recursive_mutex> lock(m);
      for (const QFileInfo& entry : entries) {
        QDir macos(entry.filePath() + QStringLiteral("/Contents/MacOS"));
        const auto libs = macos.entryInfoList({QStringLiteral("*.so"), QStringLiteral("*.so.*")}, QDir::Files, QDir::Name);
        for (const QFileInfo& lib : libs) {
          // Keyed by the canonical path, so a library reached through several symbolic links is
          // loaded only once.
          const QString canonical = lib.canonicalFilePath();
          auto it = modules.find(canonical);
          if (it == modules.end()) {
            // RTLD_NOW makes unresolved functions fail here rather than during a scan. RTLD_LOCAL
            // keeps the modules' symbols apart, which is why symbol asks each handle in turn.
            void* h = dlopen(QFile::encodeName(lib.filePath()).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!h) {
              qWarning("image capture: cannot load driver %s: %s", qPrintable(lib.filePath()), dlerror());
              continue;
            }
            auto fn = reinterpret_cast<OstrelIclDriverProviderFn>(dlsym(h, "ostrel_icl_driver_provider"));
            DriverProvider* p = fn ? fn() : nullptr;
            if (!p) {
              // A library without the entry function, or whose function returns null, is closed
              // and not remembered, so the next call tries it again.
              dlclose(h);
              continue;
            }
            it = modules.emplace(canonical, Module{h, p, QString()}).first;
          }
          bundles.push_back(entry.filePath());
          seen[canonical].push_back(entry.filePath());
        }
      }
      // A module reached through several entries keeps the entry it has, when that is still
      // listed; else it takes the first one listed (and its provider is told).
      for (auto& [canonical, entriesOfModule] : seen) {
        Module& mod = modules[canonical];
        // With entries A and B leading to one module, A is taken first. If a later listing holds
        // only B, the path becomes B and the provider is started again with it.
        if (std::find(entriesOfModule.begin(), entriesOfModule.end(), mod.bundlePath) != entriesOfModule.end()) continue;
        mod.bundlePath = entriesOfModule.front();
        toStart.emplace_back(mod.provider, mod.bundlePath);
      }
      for (auto& p : inProcess)
        if (startedInProcess.insert(p.get()).second) toStart.emplace_back(p.get(), QString());
    }
    for (auto& [p, bundle] : toStart) {
      {
        std::lock_guard<std::recursive_mutex> lock(m);
        // Set for the length of one start call, so devices reported from inside it get this bundle
        // as their module path; in-process providers leave it empty.
        loadingBundle = bundle;
      }
      p->start(this, bundle);
      std::lock_guard<std::recursive_mutex> lock(m);
      loadingBundle.clear();
    }
    // Holds one item per usable library, so a bundle with two of them is listed twice.
    return bundles;
  }

  // Searches the modules in the order of their canonical paths; the first that has the symbol
  // wins.
  void* symbol(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(m);
    for (auto& [path, mod] : modules)
      if (void* s = dlsym(mod.handle, name)) return s;
    return nullptr;
  }

 private:
  // Devices announced while a module's provider starts take that bundle as their module path;
  // a module's later announcements take the module's current bundle path.
  QString loadingBundleFor(const std::shared_ptr<DriverDevice>&) {
    if (!loadingBundle.isEmpty()) return loadingBundle;
    // Outside a start call the path is certain only with a single module; with several the device
    // gets an empty one.
    if (modules.size() == 1) return modules.begin()->second.bundlePath;
    return QString();
  }
  static std::shared_ptr<DeviceCore> coreOf(ScannerDevice& d);
};

}  // namespace

std::shared_ptr<DeviceCore> Registry::coreOf(ScannerDevice& d) { return DeviceCore::of(d); }

void BrowserCore::postAdd(std::shared_ptr<ScannerDevice> dev, bool moreComing) {
  auto self = shared_from_this();
  postToMain([self, dev, moreComing] {
    DeviceBrowser* owner;
    DeviceBrowserDelegate* d;
    {
      std::lock_guard<std::mutex> lock(self->m);
      // Checked when the call runs, not when it is queued, so a browser stopped or destroyed in
      // between hears nothing.
      if (!self->owner || !self->browsing) return;
      if (std::find(self->announced.begin(), self->announced.end(), dev) != self->announced.end()) return;
      self->announced.push_back(dev);
      owner = self->owner;
      d = self->delegate;
    }
    // The delegate is called with the lock released, because it may call back into the browser,
    // whose methods take the same mutex.
    if (d) d->didAddDevice(*owner, dev, moreComing);
  });
}

// Only a device this browser has announced is reported as removed, so each removal follows an
// addition and a repeated report does nothing.
void BrowserCore::postRemove(std::shared_ptr<ScannerDevice> dev, bool moreGoing) {
  auto self = shared_from_this();
  postToMain([self, dev, moreGoing] {
    DeviceBrowser* owner;
    DeviceBrowserDelegate* d;
    {
      std::lock_guard<std::mutex> lock(self->m);
      auto it = std::find(self->announced.begin(), self->announced.end(), dev);
      if (!self->owner || it == self->announced.end()) return;
      self->announced.erase(it);
      owner = self->owner;
      d = self->delegate;
    }
    if (d) d->didRemoveDevice(*owner, dev, moreGoing);
  });
}

void registryRequestsSelect(const std::shared_ptr<ScannerDevice>& device) {
  for (auto& b : Registry::instance().liveBrowsers()) {
    postToMain([b, device] {
      DeviceBrowser* owner;
      DeviceBrowserDelegate* d;
      {
        std::lock_guard<std::mutex> lock(b->m);
        // Browsers that have not announced the device stay silent, as their delegates do not know
        // it.
        if (!b->owner || std::find(b->announced.begin(), b->announced.end(), device) == b->announced.end()) return;
        owner = b->owner;
        d = b->delegate;
      }
      if (d) d->requestsSelectDevice(*owner, device);
    });
  }
}

DeviceBrowser::DeviceBrowser() : core_(std::make_shared<BrowserCore>()) {
  core_->owner = this;
  auto& r = Registry::instance();
  std::lock_guard<std::recursive_mutex> lock(r.m);
  r.browsers.push_back(core_);
}

DeviceBrowser::~DeviceBrowser() {
  // Queued calls may still hold the core after this; with owner cleared under the lock they return
  // without touching the destroyed browser.
  std::lock_guard<std::mutex> lock(core_->m);
  core_->owner = nullptr;
  core_->browsing = false;
  core_->delegate = nullptr;
}

DeviceBrowserDelegate* DeviceBrowser::delegate() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->delegate;
}
void DeviceBrowser::setDelegate(DeviceBrowserDelegate* delegate) {
  std::lock_guard<std::mutex> lock(core_->m);
  core_->delegate = delegate;
}
uint32_t DeviceBrowser::browsedDeviceTypeMask() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->mask;
}
void DeviceBrowser::setBrowsedDeviceTypeMask(uint32_t mask) {
  std::lock_guard<std::mutex> lock(core_->m);
  core_->mask = mask;
}
bool DeviceBrowser::isBrowsing() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->browsing;
}

void DeviceBrowser::start() {
  {
    std::lock_guard<std::mutex> lock(core_->m);
    if (core_->browsing) return;
    // Set before the providers start, so devices they report meanwhile are announced by
    // deviceAppeared. Such a device is also found in presentDevices below, and postAdd sorts out
    // the duplicate.
    core_->browsing = true;
  }
  auto& r = Registry::instance();
  r.loadAndStart();
  std::vector<std::shared_ptr<ScannerDevice>> matching;
  for (auto& d : r.presentDevices()) {
    std::lock_guard<std::mutex> lock(core_->m);
    if (core_->matches(*d)) matching.push_back(d);
  }
  // The flag tells the delegate whether more follow: three matching devices are posted with true,
  // true and false.
  for (size_t i = 0; i < matching.size(); ++i) core_->postAdd(matching[i], i + 1 < matching.size());
}

void DeviceBrowser::stop() {
  // A stopped browser tells nothing more; a new start announces the present devices again.
  std::lock_guard<std::mutex> lock(core_->m);
  core_->browsing = false;
  core_->announced.clear();
}

std::vector<std::shared_ptr<ScannerDevice>> DeviceBrowser::devices() const {
  std::lock_guard<std::mutex> lock(core_->m);
  std::vector<std::shared_ptr<ScannerDevice>> out;
  for (auto& d : core_->announced)
    if (!d->isRemoved()) out.push_back(d);
  return out;
}

QString imageCaptureDevicesFolder() {
  return platform::resolveFixedPath(QStringLiteral("/Library/Image Capture/Devices/"));
}

std::vector<QString> loadDriverModules() { return Registry::instance().loadAndStart(); }

void* driverModuleSymbol(const char* symbol) { return Registry::instance().symbol(symbol); }

void registerDriverProvider(std::shared_ptr<DriverProvider> provider) {
  if (!provider) return;
  auto& r = Registry::instance();
  std::lock_guard<std::recursive_mutex> lock(r.m);
  // Nothing is started here; the provider waits for the next browser start or loadDriverModules
  // call.
  r.inProcess.push_back(std::move(provider));
}

void unregisterDriverProvider(const std::shared_ptr<DriverProvider>& provider) {
  auto& r = Registry::instance();
  {
    std::lock_guard<std::recursive_mutex> lock(r.m);
    auto it = std::find(r.inProcess.begin(), r.inProcess.end(), provider);
    if (it == r.inProcess.end()) return;
    r.inProcess.erase(it);
    r.startedInProcess.erase(provider.get());
  }
  // Called after the lock is released, since stopping runs the provider's code, which may report
  // its devices gone.
  provider->stop();
}

}  // namespace ostrel::icl
