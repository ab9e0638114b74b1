// Internal parts shared by the layer's sources.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel/imagecapture/browser.h"
#include "ostrel/imagecapture/device.h"
#include "ostrel/imagecapture/driver.h"

namespace ostrel::icl {

// Queues fn for the main thread (the thread of QCoreApplication). Events are delivered in the
// order they were posted, also inside nested event loops.
void postToMain(std::function<void()> fn);
// Runs fn on the main thread after delayMs.
void postToMainDelayed(int delayMs, std::function<void()> fn);
bool onMainThread();

struct UnitState {
  UnitDescription desc;
  uint32_t pixelDataType = kPixelDataTypeGray;
  uint32_t bitDepth = 8;
  uint32_t measurementUnit = kMeasurementUnitInches;
  uint32_t resolution = 100;
  uint32_t scaleFactor = 100;
  QRectF scanArea;
  int scanAreaOrientation = 1;
  bool usesThreshold = false;
  uint8_t threshold = 128;
  uint32_t overviewResolution = 75;
  int documentType = 1;
  bool duplex = false;
  int oddOrientation = 1, evenOrientation = 1;
  double progress = 0;
  std::vector<FeatureDescription> features;  // current values live here
  std::vector<std::shared_ptr<Feature>> featureObjects;
};

struct FeatureCore {
  std::weak_ptr<DeviceCore> device;
  int unitIndex = 0;
  int featureIndex = 0;
};

class HostImpl;

struct DeviceCore : std::enable_shared_from_this<DeviceCore> {
  mutable std::mutex m;
  std::shared_ptr<DriverDevice> driver;
  std::shared_ptr<HostImpl> host;
  DeviceDescription desc;
  std::weak_ptr<ScannerDevice> self;
  DeviceDelegate* delegate = nullptr;
  bool open = false;
  bool removed = false;
  bool scanning = false;
  int selectedIndex = -1;
  std::vector<UnitState> units;
  std::vector<std::unique_ptr<FunctionalUnit>> unitObjects;
  // The unit object of index i, sharing the ownership of this core.
  std::shared_ptr<FunctionalUnit> unitAt(int i) { return std::shared_ptr<FunctionalUnit>(shared_from_this(), unitObjects[size_t(i)].get()); }
  int transferMode = kTransferModeFileBased;
  QString downloadsDirectory, documentName, documentUTI = QStringLiteral("public.tiff");
  std::function<void(double)> progressObserver;
  // Requests not yet answered by the driver; ended with an error when the device goes.
  int pendingOpen = 0, pendingClose = 0, pendingSelect = 0;
  std::map<uint64_t, std::function<void(uint32_t, Bytes, ErrorPtr)>> pendingMessages;
  std::map<uint64_t, uint32_t> pendingMessageCodes;
  uint64_t nextToken = 1;

  static std::shared_ptr<ScannerDevice> create(std::shared_ptr<DriverDevice> driver, const QString& bundlePath);
  int unitIndexOfType(int type) const;  // under m
  static std::shared_ptr<DeviceCore> of(Device& d) { return d.core_; }
  std::shared_ptr<ScannerDevice> device() const { return self.lock(); }
  // Delivers a callback to the delegate that is current at delivery, on the main thread.
  void deliver(std::function<void(DeviceDelegate*, ScannerDevice&)> call, std::function<void()> before = {});
  void markRemovedAndFailPending();
  void forwardProperty(int unitIndex, const char* name, const QVariant& value);
};

class HostImpl : public DeviceHost {
 public:
  explicit HostImpl(std::weak_ptr<DeviceCore> core) : core_(std::move(core)) {}
  void sessionOpened(ErrorPtr error) override;
  void sessionClosed(ErrorPtr error) override;
  void becameReady() override;
  void setSessionOpenFlag(bool open) override;
  void functionalUnitSelected(int type, ErrorPtr error) override;
  void statusInformation(const StatusInfo& info) override;
  void encounteredError(ErrorPtr error) override;
  void buttonPressed(const QString& button) override;
  void requestsSelect() override;
  void scanProgress(double percent) override;
  void scannedToURL(const QString& path) override;
  void scannedToURLWithData(const QString& path, const Bytes& data) override;
  void scannedToBandData(const BandData& band) override;
  void scanCompleted(ErrorPtr error) override;
  void messageCompleted(uint64_t token, uint32_t code, const Bytes& reply, ErrorPtr error) override;

 private:
  // The core, unless the device is gone.
  std::shared_ptr<DeviceCore> live() const;
  std::weak_ptr<DeviceCore> core_;
};

// Fake Bonjour registry.
void fakeServicePublished(const ServiceRecord& record);
void fakeServiceWithdrawn(const QString& name, const QString& type);

// The browsers' side of the device registry.
void registryRequestsSelect(const std::shared_ptr<ScannerDevice>& device);

}  // namespace ostrel::icl
