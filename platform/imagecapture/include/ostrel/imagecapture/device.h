// Scanner devices, their functional units and vendor features, and the device delegate.
//
// Threading: every property may be read and written, and every request made, from any thread;
// the layer guards the state with its own mutex. Every delegate callback, message completion and
// progress notification is delivered on the main thread through the Qt event loop as a queued
// event (also while the main thread sits in a nested QEventLoop), never inside the request that
// caused it. The callbacks of one device arrive in the order its driver emitted them; each goes to
// the delegate that is current when it is delivered. A value read after a callback has been
// delivered is the value as of that callback (for example the selected unit of didSelectFunctionalUnit).
//
// Once a device has been removed, pending requests end with an error of domain kLayerErrorDomain
// and code kErrorDeviceRemoved (before the removal callbacks), and so do requests made afterwards.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ostrel/imagecapture/types.h"

namespace ostrel::icl {

class Device;
class ScannerDevice;
class FunctionalUnit;
struct DeviceCore;
struct FeatureCore;

// ---- Vendor features ----------------------------------------------------------------------

class ICL_EXPORT Feature {
 public:
  enum Type { Enumeration = 0, Range = 1, Boolean = 2, Template = 3 };
  virtual ~Feature();
  Type type() const;
  QString internalName() const;
  QString humanReadableName() const;

  explicit Feature(std::shared_ptr<FeatureCore> core);  // made by the layer only

 protected:
  std::shared_ptr<FeatureCore> core_;
};

class ICL_EXPORT EnumerationFeature : public Feature {
 public:
  std::vector<double> values() const;
  double currentValue() const;
  void setCurrentValue(double value);  // the driver is told of every value set
  double defaultValue() const;
  using Feature::Feature;
};

class ICL_EXPORT BooleanFeature : public Feature {
 public:
  bool value() const;
  void setValue(bool value);
  using Feature::Feature;
};

class ICL_EXPORT RangeFeature : public Feature {
 public:
  double minValue() const;
  double maxValue() const;
  double stepSize() const;
  double currentValue() const;
  void setCurrentValue(double value);
  using Feature::Feature;
};

class ICL_EXPORT TemplateFeature : public Feature {
 public:
  using Feature::Feature;
};

// ---- Functional units -----------------------------------------------------------------------

// One functional unit of a scanner. The document-feeder properties are meaningful only on a unit
// of type kUnitDocumentFeeder. Sizes and areas are in the current measurement unit; a physical
// size in pixels is taken at the current resolution.
class ICL_EXPORT FunctionalUnit {
 public:
  ~FunctionalUnit();
  int type() const;

  uint32_t pixelDataType() const;
  void setPixelDataType(uint32_t v);
  uint32_t bitDepth() const;
  void setBitDepth(uint32_t v);
  uint32_t measurementUnit() const;
  void setMeasurementUnit(uint32_t v);
  uint32_t resolution() const;
  void setResolution(uint32_t dpi);
  uint32_t scaleFactor() const;
  void setScaleFactor(uint32_t v);
  std::vector<uint32_t> supportedResolutions() const;
  std::vector<uint32_t> supportedBitDepths() const;

  std::vector<std::shared_ptr<Feature>> vendorFeatures() const;

  QSizeF physicalSize() const;
  QRectF scanArea() const;
  void setScanArea(const QRectF& area);
  int scanAreaOrientation() const;
  void setScanAreaOrientation(int v);
  bool usesThresholdForBlackAndWhiteScanning() const;
  void setUsesThresholdForBlackAndWhiteScanning(bool v);
  uint8_t thresholdForBlackAndWhiteScanning() const;
  void setThresholdForBlackAndWhiteScanning(uint8_t v);
  uint32_t overviewResolution() const;
  void setOverviewResolution(uint32_t v);

  bool scanInProgress() const;
  double scanProgressPercentDone() const;

  // Document feeder.
  std::set<int> supportedDocumentTypes() const;
  int documentType() const;
  void setDocumentType(int v);
  bool documentLoaded() const;
  bool supportsDuplexScanning() const;
  bool duplexScanningEnabled() const;
  void setDuplexScanningEnabled(bool v);
  int oddPageOrientation() const;
  void setOddPageOrientation(int v);
  int evenPageOrientation() const;
  void setEvenPageOrientation(int v);

  FunctionalUnit(const FunctionalUnit&) = delete;
  FunctionalUnit& operator=(const FunctionalUnit&) = delete;

 private:
  // Units are owned by their device; the shared pointers handed out keep the device alive.
  FunctionalUnit(DeviceCore* core, int index);
  DeviceCore* core_;
  int index_;
  friend struct DeviceCore;
};

// ---- Delegate ---------------------------------------------------------------------------------

struct DeviceDelegate {
  virtual ~DeviceDelegate() = default;
  virtual void didOpenSession(Device&, ErrorPtr) {}
  virtual void didCloseSession(Device&, ErrorPtr) {}
  virtual void didBecomeReady(Device&) {}
  virtual void didReceiveStatusInformation(Device&, const StatusInfo&) {}
  virtual void didEncounterError(Device&, ErrorPtr) {}  // real errors and the driver's notices
  virtual void didReceiveButtonPress(Device&, const QString& /*button*/) {}
  virtual void didRemoveDevice(Device&) {}
  virtual void didSelectFunctionalUnit(ScannerDevice&, std::shared_ptr<FunctionalUnit>, ErrorPtr) {}
  virtual void didScanToURL(ScannerDevice&, const QString& /*path*/) {}
  virtual void didScanToURLWithData(ScannerDevice&, const QString& /*path*/, const Bytes& /*data*/) {}
  virtual void didScanToBandData(ScannerDevice&, const BandData&) {}
  virtual void didCompleteScan(ScannerDevice&, ErrorPtr) {}
};

// ---- Devices ----------------------------------------------------------------------------------

class ICL_EXPORT Device : public std::enable_shared_from_this<Device> {
 public:
  virtual ~Device();

  QString name() const;
  uint32_t type() const;          // contains kTypeScanner
  uint32_t locationMask() const;  // kLocationLocal or kLocationBonjour
  Transport transport() const;
  QString modulePath() const;     // the driver bundle folder
  int32_t usbLocationID() const;
  QString uuidString() const;
  QString locationDescription() const;
  std::optional<QString> property(const QString& key) const;  // e.g. "bonjourServiceName"

  bool hasOpenSession() const;
  bool isRemoved() const;

  DeviceDelegate* delegate() const;
  // Not owned. A delegate must be replaced (or cleared) before it is destroyed: queued callbacks
  // go to whatever delegate is set when they are delivered.
  void setDelegate(DeviceDelegate* delegate);

  // Answered by didOpenSession, then didBecomeReady (never once the session has closed).
  void requestOpenSession();
  // Answered by didCloseSession; hasOpenSession() is already false when it arrives.
  void requestCloseSession();
  // done(code, reply, error) is called once on the main thread. The reply is never cut to
  // maxReturnedDataSize (the size is passed to the driver as a hint).
  void requestSendMessage(uint32_t code, const Bytes& data, uint32_t maxReturnedDataSize,
                          std::function<void(uint32_t code, Bytes reply, ErrorPtr error)> done);

 protected:
  explicit Device(std::shared_ptr<DeviceCore> core);
  std::shared_ptr<DeviceCore> core_;
  friend struct DeviceCore;
};

class ICL_EXPORT ScannerDevice : public Device {
 public:
  ~ScannerDevice() override;

  std::vector<int> availableFunctionalUnitTypes() const;
  std::shared_ptr<FunctionalUnit> selectedFunctionalUnit() const;  // null before the first selection

  int transferMode() const;
  void setTransferMode(int mode);
  QString downloadsDirectory() const;
  void setDownloadsDirectory(const QString& path);
  QString documentName() const;
  void setDocumentName(const QString& name);
  QString documentUTI() const;
  void setDocumentUTI(const QString& uti);  // "public.tiff" or "public.jpeg"

  // Answered by didSelectFunctionalUnit, also when the unit is already selected.
  void requestSelectFunctionalUnit(int type);
  // Status, progress, notices and pages, then didCompleteScan.
  void requestScan();
  // No further pages, then didCompleteScan.
  void cancelScan();

  // Called on the main thread with the selected unit's scanProgressPercentDone at every change.
  // nullptr removes the observer.
  void setProgressObserver(std::function<void(double percent)> observer);

 private:
  explicit ScannerDevice(std::shared_ptr<DeviceCore> core);
  friend struct DeviceCore;
};

}  // namespace ostrel::icl
