// Values, errors, constants and the plain records of the image-capture layer.
//
// Strings are QString, binary data QByteArray and dictionaries QVariantMap, the way the rest of
// the system carries them. Every callback of the layer arrives on the application's main thread
// (the thread of QCoreApplication) as a queued event; requests may be made from any thread.
#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

#include "ostrel/imagecapture/export.h"

namespace ostrel::icl {

using Bytes = QByteArray;
using Value = QVariant;
using Dict = QVariantMap;

// Device type and location bits.
inline constexpr uint32_t kTypeScanner = 0x00000002;
inline constexpr uint32_t kLocationLocal = 0x00000100;
inline constexpr uint32_t kLocationBonjour = 0x00000400;
inline constexpr uint32_t kBrowseScannersLocalAndBonjour = kTypeScanner | kLocationLocal | kLocationBonjour;  // 0x502

enum class Transport { USB, TCPIP, Other };

// Functional unit types.
inline constexpr int kUnitFlatbed = 0;
inline constexpr int kUnitPositiveTransparency = 1;
inline constexpr int kUnitNegativeTransparency = 2;
inline constexpr int kUnitDocumentFeeder = 3;

// Pixel data types.
inline constexpr uint32_t kPixelDataTypeBW = 0;
inline constexpr uint32_t kPixelDataTypeGray = 1;
inline constexpr uint32_t kPixelDataTypeRGB = 2;

// Measurement units.
inline constexpr uint32_t kMeasurementUnitInches = 0;
inline constexpr uint32_t kMeasurementUnitCentimeters = 1;
inline constexpr uint32_t kMeasurementUnitPoints = 3;
inline constexpr uint32_t kMeasurementUnitPixels = 5;

// Transfer modes.
inline constexpr int kTransferModeFileBased = 0;
inline constexpr int kTransferModeMemoryBased = 1;

// Driver message codes (four-character codes).
inline constexpr uint32_t kMessageCustomCapabilities = 0x637A7173;  // 'czqs'
inline constexpr uint32_t kMessageButtonEvent = 0x6D676564;         // 'mged'

// Document types of a feeder unit.
inline constexpr int kDocumentTypeA4 = 1;
inline constexpr int kDocumentTypeB5 = 2;
inline constexpr int kDocumentTypeUSLetter = 3;
inline constexpr int kDocumentTypeUSLegal = 4;
inline constexpr int kDocumentTypeA5 = 5;
inline constexpr int kDocumentTypeBusinessCard = 53;

inline constexpr int kOrientationTop = 1;

// An error as a driver or the layer reports it. Notices of the maker's driver arrive as errors
// too and are recognised by their description.
struct Error {
  QString domain;
  int64_t code = 0;
  QString description;  // read as the localized description
  Dict userInfo;        // passed on unchanged
};
using ErrorPtr = std::shared_ptr<const Error>;  // nullptr = no error

// Domain of errors made by drivers (any text other than the device layer's own domain).
inline constexpr const char* kDriverErrorDomain = "icl.driver";
// Domain of the errors this layer makes itself.
inline constexpr const char* kLayerErrorDomain = "icl";

// Codes of the layer's own errors (domain kLayerErrorDomain).
inline constexpr int64_t kErrorDeviceRemoved = -9950;   // the device went away; pending requests end with this
inline constexpr int64_t kErrorSessionNotOpen = -9951;  // the request needs an open session
inline constexpr int64_t kErrorNoSuchUnit = -9952;      // the device has no functional unit of that type
inline constexpr int64_t kErrorScanInProgress = -9953;  // a scan was requested while one runs
inline constexpr int64_t kErrorCancelled = -1;          // drivers end a cancelled scan with this code

inline ErrorPtr makeError(const QString& domain, int64_t code, const QString& description, const Dict& userInfo = {}) {
  return std::make_shared<const Error>(Error{domain, code, description, userInfo});
}

// Keyed archive of a dictionary, as the driver messages carry it: a binary property list.
ICL_EXPORT Bytes archiveDictionary(const Dict& dict);
// The dictionary of an archive; nullopt unless the bytes are a property list whose top level is a dictionary.
ICL_EXPORT std::optional<Dict> unarchiveDictionary(const Bytes& bytes);

// Scanner status information.
struct StatusInfo {
  enum Kind { WarmingUp, WarmUpDone, Other };
  Kind kind = Other;
  Dict raw;
};

// One band of a page in memory transfer. Sixteen-bit samples are big-endian.
struct BandData {
  uint32_t fullImageWidth = 0, fullImageHeight = 0;  // pixels of the whole page
  uint32_t bitsPerPixel = 0, bitsPerComponent = 0, numComponents = 0;
  bool bigEndian = true;
  uint32_t pixelDataType = kPixelDataTypeGray;
  QString colorSyncProfilePath;  // optional ICC profile file; empty = none
  uint32_t bytesPerRow = 0;
  uint32_t dataStartRow = 0, dataNumRows = 0;
  uint32_t dataSize = 0;                       // bytes of this band
  std::shared_ptr<const Bytes> dataBuffer;     // may be null or empty
};

}  // namespace ostrel::icl
