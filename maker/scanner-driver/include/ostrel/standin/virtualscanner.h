// Control of the stand-in scanner driver (module "Ostrel ZQScanner2.app"), for tests and demos.
//
// The driver module is loaded by the image-capture layer from the devices folder. Its provider is
// reached with standin::provider() once a DeviceBrowser has started (or loadDriverModules() ran).
// Scanners are added with a spec and a scenario, then plugged in; every request, property set,
// message, file written and callback posted is logged for assertions.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

#include <memory>
#include <optional>
#include <vector>

#include "ostrel/imagecapture/browser.h"
#include "ostrel/imagecapture/driver.h"

namespace ostrel::standin {

enum class Variant { USB, Network, Film };

// The driver error that ends a scan whose resolution or area the unit does not offer (no page is
// made, as with a real driver).
inline constexpr int64_t kErrorUnsupportedSetting = -9929;
// The driver errors of a feeder scan with no sheets loaded, and of a scan with the cover open.
inline constexpr int64_t kErrorNoPaper = -9927;
inline constexpr int64_t kErrorCoverOpen = -9928;

struct ScannerSpec {
  Variant variant = Variant::USB;
  QString name;                 // device name (a model key of the bundle plist)
  QString modulePath;           // empty = the bundle folder the module was loaded from
  int32_t usbLocationID = 0;
  QString uuidString;
  QString locationDescription;
  std::optional<QString> bonjourServiceName;  // device property "bonjourServiceName"
  std::optional<icl::ServiceRecord> service;  // published while plugged in (network)
  std::vector<int> unitTypes;                 // e.g. {0, 3}
  // The resolutions every unit offers; a scan at any other is refused.
  std::vector<uint32_t> resolutions{75, 100, 150, 200, 300, 400, 600, 800, 1200, 1600, 2400, 3200, 4800};
  // Feature variants.
  std::vector<double> imageAdjustmentValues{0, 1, 2, 3, 4};
  bool calibrationAsEnumerationWithoutZero = false;
};

inline ScannerSpec usbSpec() {
  ScannerSpec s;
  s.variant = Variant::USB;
  s.name = QStringLiteral("Ostrel ZQ100 series");
  s.usbLocationID = 0x14100000;  // 336592896
  s.unitTypes = {icl::kUnitFlatbed, icl::kUnitDocumentFeeder};
  return s;
}

inline ScannerSpec networkSpec() {
  ScannerSpec s;
  s.variant = Variant::Network;
  s.name = QStringLiteral("Ostrel ZQ200 series");
  s.uuidString = QStringLiteral("12340000-0000-0000-0000-000000000000");
  s.locationDescription = QStringLiteral("7A1B2C");
  s.bonjourServiceName = QStringLiteral("Ostrel ZQ200 series 7A1B2C");
  icl::ServiceRecord r;
  r.name = QStringLiteral("Ostrel ZQ200 series 7A1B2C");
  r.txt = {{QStringLiteral("mdl"), QByteArray("ZQ200 series")}, {QStringLiteral("uuid"), QByteArray("1234")}};
  r.addresses = {{2 /*AF_INET*/, QByteArray::fromHex("c000020a"), 80},
                 {10 /*AF_INET6*/, QByteArray::fromHex("20010db8000000000000000000000010"), 80}};
  s.service = r;
  s.unitTypes = {icl::kUnitFlatbed, icl::kUnitDocumentFeeder};
  return s;
}

inline ScannerSpec filmSpec() {
  ScannerSpec s = usbSpec();
  s.variant = Variant::Film;
  s.name = QStringLiteral("Ostrel ZQ90 series");
  s.usbLocationID = 0x14200000;
  s.unitTypes = {icl::kUnitFlatbed, icl::kUnitPositiveTransparency, icl::kUnitNegativeTransparency};
  return s;
}

struct OpenResult {
  int64_t code = 0;        // 0 = ok, else the driver error code
  double forSeconds = 0;   // > 0: give this result to every open request during this many seconds
                           // (counted from the first request it answered); 0: answer one request
};

enum class WarmUp { First, EveryPage, None };
enum class NoticeTiming { Before, After, Never };
enum class Delivery { Url, UrlData, DataNoExt, Ica, Png, IgnoreTransferMode };
enum class ErrorVia { Encounter, Complete, Both };

// Scripted behaviour of one scanner. Besides these knobs the last 'czqs' dictionary steers a scan:
// CCAP_AUTOSCAN 3 or a non-zero CCAP_AUTO_IMAGE_PROCESS sends a source-type notice per page,
// CCAP_MULTIPAGE_SCAN 1 frames the pages with the multi-page notices, and CCAP_DUPLEXENABLED 1
// scans both sides on the feeder. Every other key is only logged.
struct Scenario {
  // Sessions.
  int openDelayMs = 10;
  int readyDelayMs = 10;
  std::vector<OpenResult> openResults;  // consumed in order; when used up every open succeeds
  bool openNoReply = false;
  bool readyNever = false;
  bool answerDuplicateOpen = false;     // an open request on an open session: ignored, or answered ok
  double heldOpenByOtherSeconds = 0;    // hasOpenSession() true for this long after plug-in
  bool closeNoReply = false;
  int closeDelayMs = 10;
  // Units.
  int selectDelayMs = 10;
  int64_t selectError = 0;
  bool selectNoReply = false;
  // Scanning.
  int sheetsInFeeder = 0;
  int feederPagesPerScan = 0;           // 0 = every loaded sheet in one scan; else sheets per scan
  bool progress = true;                 // 0, 25, 50, 75, 100 before each page
  WarmUp warmUp = WarmUp::First;
  std::vector<int> sourceTypeValues;    // per page; default 261
  NoticeTiming sourceNoticeTiming = NoticeTiming::Before;
  int sourceNoticeDelayMs = 200;        // for NoticeTiming::After
  int multipageEndValue = 1;
  int multipageFinalValue = 4;
  Delivery delivery = Delivery::Url;
  bool lzw = false;
  int pageDelayMs = 5;                  // between the steps of a page
  int completeDelayMs = 10;
  int errorAfterPage = -1;              // after this many pages, fail with errorCode
  int64_t errorCode = -9924;
  ErrorVia errorVia = ErrorVia::Both;
  bool errorBeforeFirstPage = false;
  bool coverOpen = false;               // every scan ends before its first page: kErrorCoverOpen
  int goneDuringPage = 0;               // > 0: the scanner is unplugged halfway through this page
  int64_t cancelCode = icl::kErrorCancelled;  // 0: a cancelled scan completes without error
  int pageWidthOverride = 0, pageHeightOverride = 0;  // pixels (oversize pages)
  bool uniformPage = false;             // plain page (fast; small LZW files for big sizes)
  // Bands.
  int bandRows = 64;
  int rowPadding = 0;                   // bytes added to each row
  bool overshoot = false;
  bool emptyBand = false;
  QString colorSyncProfilePath;
  // Messages.
  int messageDelayMs = 10;
  bool czqsNoReply = false;
  bool czqsError = false;
  bool mgedNoReply = false;
  bool mgedGarbage = false;
  std::optional<QString> mgedConnection;  // default "USB" / "LAN"
  std::optional<QString> mgedDeviceName;  // default the device name
  int mgedEventAgeSeconds = 0;
  bool mgedNoEventTime = false;
  bool mgedNoEventData = false;
};

struct ButtonEvent {
  QByteArray eventData = idleEventData();
  QDateTime eventTime = QDateTime::currentDateTime();
  bool selectRequest = false;

  static QByteArray idleEventData() {
    QByteArray b(32, '\0');
    b[0] = 0x10;
    return b;
  }
  static QByteArray eventData0(uint8_t byte0, uint8_t byte1 = 0) {
    QByteArray b(32, '\0');
    b[0] = char(byte0);
    b[1] = char(byte1);
    return b;
  }
  // 32 bytes, zero but for the given {index, value} pairs (e.g. {{5, 2}, {6, 3}}).
  static QByteArray eventDataWith(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    QByteArray b(32, '\0');
    for (const auto& [i, v] : bytes)
      if (i >= 0 && i < 32) b[i] = char(v);
    return b;
  }
};

struct LogEntry {
  double seconds = 0;  // since the scanner was added
  // "open", "close", "select", "scan", "cancel", "set", "feature", "czqs", "mged", "file", "callback"
  QString kind;
  QString name;        // property, feature, callback or file path
  QVariant value;      // value set, message dictionary, {"width","height","format"} of a file, ...
  int unitType = -1;
};

class VirtualScanner {
 public:
  virtual ~VirtualScanner() = default;
  virtual ScannerSpec spec() const = 0;
  virtual Scenario scenario() const = 0;
  virtual void setScenario(const Scenario& scenario) = 0;
  virtual void plugIn() = 0;
  virtual void unplug() = 0;  // removal callbacks only; pending requests are ended by the layer
  virtual bool isPluggedIn() const = 0;
  virtual void setDocumentsInFeeder(int sheets) = 0;
  virtual int documentsInFeeder() const = 0;
  virtual void pressButton(const ButtonEvent& event) = 0;
  virtual void setPanelPushBusy(bool busy) = 0;
  virtual std::vector<LogEntry> log() const = 0;
  virtual void clearLog() = 0;
  virtual std::vector<LogEntry> log(const QString& kind) const {
    std::vector<LogEntry> out;
    for (const auto& e : log())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
};

class VirtualScannerProvider : public icl::DriverProvider {
 public:
  // A new scanner, not yet plugged in.
  virtual std::shared_ptr<VirtualScanner> addScanner(const ScannerSpec& spec, const Scenario& scenario = {}) = 0;
  // Unplugs and forgets every scanner.
  virtual void removeAll() = 0;
  virtual std::vector<std::shared_ptr<VirtualScanner>> scanners() const = 0;
  virtual QString bundlePath() const = 0;
};

// Pages are TIFF (uncompressed, or LZW by the knob, and always LZW for plain oversize pages) with
// the resolution as XResolution/YResolution, or JPEG (quality 90, JFIF density = resolution) for
// "public.jpeg" at 8 bits. Black-and-white pages are 1-bit MinIsBlack (a set bit is white).
//
// Page marks: the first 16 pixels of row 0 carry the page number (pixels 0-11, bit i dark = 1)
// and the sheet side (pixels 12-15 dark = back side). Gray samples below 128 count as dark.
struct PageMark {
  int page = 0;
  bool back = false;
};
inline PageMark decodePageMark(const uint8_t* gray16) {
  PageMark m;
  for (int i = 0; i < 12; ++i)
    if (gray16[i] < 128) m.page |= 1 << i;
  m.back = gray16[12] < 128;
  return m;
}

}  // namespace ostrel::standin

extern "C" {
using OstrelStandinProviderFn = ostrel::standin::VirtualScannerProvider* (*)();
}

namespace ostrel::standin {
// The stand-in driver's provider, once its module is loaded; nullptr otherwise.
inline VirtualScannerProvider* provider() {
  auto fn = reinterpret_cast<OstrelStandinProviderFn>(icl::driverModuleSymbol("ostrel_standin_provider"));
  return fn ? fn() : nullptr;
}
}  // namespace ostrel::standin
