// The interface between the image-capture layer and a scanner driver.
//
// A driver module is a shared library that exports
//     extern "C" ostrel::icl::DriverProvider* ostrel_icl_driver_provider();
// returning a provider that lives as long as the process. The layer starts the provider with a
// host through which the driver announces devices; each device gets its own DeviceHost, through
// which the driver reports everything that happens. Both sides call each other through the virtual
// functions below; a module links the layer only for the helpers of types.h (the archives).
//
// Host calls may be made from any thread, also from inside a request; the layer turns each into a
// callback queued for the main thread, in the order of the calls. Requests reach the driver on the
// requesting thread, so a driver must be thread-safe.
#pragma once

#include <QSizeF>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ostrel/imagecapture/types.h"

namespace ostrel::icl {

struct FeatureDescription {
  int type = 2;  // Feature::Type
  QString internalName;
  QString humanReadableName;
  std::vector<double> values;  // enumeration
  double defaultValue = 0;     // enumeration, range
  double currentValue = 0;     // enumeration, range
  bool boolValue = false;      // boolean
  double minValue = 0, maxValue = 0, stepSize = 0;  // range
};

struct UnitDescription {
  int type = 0;
  QSizeF physicalSizeInches;
  std::vector<uint32_t> resolutions{75, 100, 150, 200, 300, 600, 1200, 2400, 4800};
  std::vector<uint32_t> bitDepths{1, 8, 16};
  std::set<int> supportedDocumentTypes;  // feeder
  bool supportsDuplex = false;           // feeder
  std::vector<FeatureDescription> features;
};

struct DeviceDescription {
  QString name;
  uint32_t type = kTypeScanner;
  uint32_t locationMask = kLocationLocal;
  Transport transport = Transport::USB;
  QString modulePath;  // empty = the bundle folder the module was loaded from
  int32_t usbLocationID = 0;
  QString uuidString;
  QString locationDescription;
  std::map<QString, QString> properties;  // e.g. "bonjourServiceName"
  std::vector<UnitDescription> units;
};

// The selected unit's settings as they stand when a scan is requested.
struct UnitSettings {
  int type = 0;
  uint32_t pixelDataType = kPixelDataTypeGray;
  uint32_t bitDepth = 8;
  uint32_t measurementUnit = kMeasurementUnitInches;
  uint32_t resolution = 100;
  uint32_t scaleFactor = 100;
  QRectF scanArea;  // in the measurement unit
  QSizeF physicalSizeInches;
  int scanAreaOrientation = 1;
  bool usesThreshold = false;
  uint8_t threshold = 128;
  uint32_t overviewResolution = 75;
  int documentType = 1;
  bool duplexScanningEnabled = false;
  int oddPageOrientation = 1, evenPageOrientation = 1;
  std::map<QString, QVariant> featureValues;  // internalName -> current value (double or bool)
};

struct ScanSettings {
  UnitSettings unit;
  int transferMode = kTransferModeFileBased;
  QString downloadsDirectory;
  QString documentName;
  QString documentUTI;
};

// Implemented by the layer, one per device.
class DeviceHost {
 public:
  virtual ~DeviceHost() = default;
  virtual void sessionOpened(ErrorPtr error) = 0;  // no error: hasOpenSession() turns true first
  virtual void sessionClosed(ErrorPtr error) = 0;  // hasOpenSession() turns false first
  virtual void becameReady() = 0;
  // Sets hasOpenSession() without a callback (a session held by somebody else).
  virtual void setSessionOpenFlag(bool open) = 0;
  virtual void functionalUnitSelected(int type, ErrorPtr error) = 0;  // the unit is selected first (unless error and type < 0)
  virtual void statusInformation(const StatusInfo& info) = 0;
  virtual void encounteredError(ErrorPtr error) = 0;
  virtual void buttonPressed(const QString& button) = 0;
  virtual void requestsSelect() = 0;  // the browser's requestsSelectDevice
  virtual void scanProgress(double percent) = 0;
  virtual void scannedToURL(const QString& path) = 0;
  virtual void scannedToURLWithData(const QString& path, const Bytes& data) = 0;
  virtual void scannedToBandData(const BandData& band) = 0;
  virtual void scanCompleted(ErrorPtr error) = 0;  // scanInProgress() turns false first
  virtual void messageCompleted(uint64_t token, uint32_t code, const Bytes& reply, ErrorPtr error) = 0;
};

// Implemented by the driver, one per device.
class DriverDevice {
 public:
  virtual ~DriverDevice() = default;
  virtual DeviceDescription description() const = 0;
  virtual void attach(std::shared_ptr<DeviceHost> host) = 0;  // before any request
  virtual void openSession() = 0;
  virtual void closeSession() = 0;
  virtual void selectFunctionalUnit(int type) = 0;
  virtual void startScan(const ScanSettings& settings) = 0;
  virtual void cancelScan() = 0;
  virtual void sendMessage(uint64_t token, uint32_t code, const Bytes& data, uint32_t maxReturnedDataSize) = 0;
  // Every property set on the device or a unit, in order (name and value), for the driver's log.
  virtual void propertySet(int unitType, const QString& name, const QVariant& value) = 0;  // unitType -1: the device
  virtual void featureValueSet(int unitType, const QString& internalName, const QVariant& value) = 0;
  virtual bool documentLoaded(int unitType) const = 0;
};

// A Bonjour service record for the fake backend (netservice.h).
struct ServiceRecord {
  QString name;
  QString type = QStringLiteral("_scanner._tcp.");
  QString domain = QStringLiteral("local.");
  struct Address {
    int family = 0;  // AF_INET or AF_INET6
    QByteArray bytes;
    uint16_t port = 0;
  };
  std::vector<Address> addresses;
  std::map<QString, QByteArray> txt;
  int resolveTimeouts = 0;  // this many resolves time out before one succeeds
};

// Implemented by the layer: where a driver announces its devices and services.
class DriverProviderHost {
 public:
  virtual ~DriverProviderHost() = default;
  virtual void deviceAppeared(std::shared_ptr<DriverDevice> device) = 0;
  virtual void deviceDisappeared(const std::shared_ptr<DriverDevice>& device) = 0;
  virtual void servicePublished(const ServiceRecord& record) = 0;
  virtual void serviceWithdrawn(const QString& name, const QString& type) = 0;
};

class DriverProvider {
 public:
  virtual ~DriverProvider() = default;
  // bundlePath: the bundle folder the module was loaded from (empty for in-process drivers).
  // Called again with another bundle path when the same module is found under another root; the
  // provider keeps its devices (they stay announced) and uses the new path from then on.
  virtual void start(DriverProviderHost* host, const QString& bundlePath) = 0;
  virtual void stop() = 0;
};

}  // namespace ostrel::icl

extern "C" {
using OstrelIclDriverProviderFn = ostrel::icl::DriverProvider* (*)();
}
