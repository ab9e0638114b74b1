// The device browser: announces the scanners that the loaded drivers present.
//
// Drivers are modules loaded from the Image Capture devices folder
// "/Library/Image Capture/Devices/" (resolved under $OSTREL_ROOT): every entry of that folder that
// is a bundle folder with shared libraries in "Contents/MacOS/" exporting the entry point
// `ostrel_icl_driver_provider` (see driver.h). In-process drivers can be registered as well.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "ostrel/imagecapture/device.h"

namespace ostrel::icl {

class DeviceBrowser;
class DriverProvider;
struct BrowserCore;

struct DeviceBrowserDelegate {
  virtual ~DeviceBrowserDelegate() = default;
  virtual void didAddDevice(DeviceBrowser&, std::shared_ptr<Device>, bool moreComing) = 0;
  virtual void didRemoveDevice(DeviceBrowser&, std::shared_ptr<Device>, bool moreGoing) = 0;
  // A device asks to be selected (for example from its panel button).
  virtual void requestsSelectDevice(DeviceBrowser&, std::shared_ptr<Device>) {}
};

class ICL_EXPORT DeviceBrowser {
 public:
  DeviceBrowser();
  ~DeviceBrowser();
  DeviceBrowser(const DeviceBrowser&) = delete;
  DeviceBrowser& operator=(const DeviceBrowser&) = delete;

  DeviceBrowserDelegate* delegate() const;
  // One delegate, not owned; clear it before destroying it (destroying the browser also does).
  void setDelegate(DeviceBrowserDelegate* delegate);

  uint32_t browsedDeviceTypeMask() const;
  void setBrowsedDeviceTypeMask(uint32_t mask);

  // Loads the driver modules (once per process each), starts the drivers and announces every
  // present device whose type and location match the mask with didAddDevice (queued, on main).
  void start();
  // Stops the announcements; devices() is empty until the next start, which announces again.
  void stop();
  bool isBrowsing() const;

  // The matching devices announced so far and not removed.
  std::vector<std::shared_ptr<ScannerDevice>> devices() const;

 private:
  std::shared_ptr<BrowserCore> core_;
};

// The devices folder, resolved under $OSTREL_ROOT.
ICL_EXPORT QString imageCaptureDevicesFolder();

// Loads every driver module of the devices folder that is not loaded yet (DeviceBrowser::start
// does this); returns the bundle folders of the modules loaded now or before.
ICL_EXPORT std::vector<QString> loadDriverModules();

// An exported symbol of a loaded driver module (for test and control entry points), or nullptr.
ICL_EXPORT void* driverModuleSymbol(const char* symbol);

// In-process drivers (for example a test double); started with the next DeviceBrowser::start.
ICL_EXPORT void registerDriverProvider(std::shared_ptr<DriverProvider> provider);
ICL_EXPORT void unregisterDriverProvider(const std::shared_ptr<DriverProvider>& provider);

}  // namespace ostrel::icl
