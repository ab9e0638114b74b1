#include "UC_Scan.h"

#include <Brask/Brask.h>

#include "UC_Utility.h"

namespace rbn {

namespace {

// Event byte positions.
constexpr size_t kScannerButtons0 = 0;
constexpr size_t kScannerButtons1 = 1;
constexpr size_t kPushMode = 5;
constexpr size_t kPushFunction = 6;
constexpr size_t kColorByte = 7;
constexpr size_t kSourceByte = 8;
constexpr size_t kDuplexByte = 9;
constexpr size_t kPaperByte = 10;
constexpr size_t kFormatByte = 11;
constexpr size_t kResolutionByte = 12;
constexpr size_t kShowThroughByte = 13;
constexpr size_t kDescreenByte = 14;
constexpr size_t kUsmByte = 15;
constexpr size_t kDocDirectionByte = 16;
constexpr size_t kDuplexBindByte = 17;
constexpr size_t kDuplexOutputByte = 18;

constexpr uint8_t kHighCompressionPDF = 4;

constexpr int32_t kMultifunctionPrinter = 4620;
constexpr int32_t kSetOnDevice = 4710;

constexpr int32_t kOn = 4080;
constexpr int32_t kOff = 4081;

// UI codes meaning "the device panel decides".
constexpr int32_t kColorOnDevice = 4225;
constexpr int32_t kScanTypeOnDevice = 4163;
constexpr int32_t kPaperOnDevice = 4265;
constexpr int32_t kFormatOnDevice = 4332;
constexpr int32_t kResolutionOnDevice = 4297;

// Event values 1 to 12.
constexpr int32_t kPaperCodes[] = {4258, 4259, 4260, 4247, 4251, 4249,
                                   4245, 4245, 4253, 4243, 4240, 4241};
// Event values 1 to 8; the last one is out of step on purpose.
constexpr int32_t kResolutionCodes[] = {4280, 4282, 4284, 4286, 4288, 4290, 4292, 4285};
constexpr int32_t kBrightness[] = {0, -400, -200, -100, 0, 100, 200, 400};

// On when the byte is 2, off otherwise.
int32_t onWhenTwo(uint8_t b) { return b == 2 ? kOn : kOff; }

// 1 gives `one`, 2 gives `two`, anything else keeps `code`.
int32_t pick(uint8_t b, int32_t one, int32_t two, int32_t code) {
  return b == 1 ? one : b == 2 ? two : code;
}

}  // namespace

UC_Scan::~UC_Scan() {
  if (request_) DELETE_SM_SCAN_PARAM(&request_);
}

void UC_Scan::InitParameter() {
  hugeImage_ = false;
  lxHPDF_ = false;
  askNextPage_ = false;
  filmAutoDetect_ = 0;
}

void UC_Scan::SetScanningParam(const ISM_SCAN_PARAM* param) {
  // The clone is made before the old request goes, so that handing back the kept
  // request itself never reads freed memory; a failed clone still leaves none kept.
  ISM_SCAN_PARAM* clone = nullptr;
  const StatusCode rc = NEW_SM_SCAN_PARAM_CLONE(&clone, param);
  if (request_) DELETE_SM_SCAN_PARAM(&request_);
  if (rc != kOK && clone) DELETE_SM_SCAN_PARAM(&clone);
  UC_Utility::IsError(rc);
  if (!clone) throw kComOutOfMemory;
  request_ = clone;
}

void UC_Scan::SavePushEvent(const uint8_t* data, uint32_t length) {
  if (length == 0) {
    pushScanning_ = true;
    return;
  }
  if (!data) throw kInvalidArgument;
  pushEvent_.insert(pushEvent_.end(), data, data + length);
  pushScanning_ = true;
}

void UC_Scan::SetCopyScaling(int32_t code, int32_t custom) {
  switch (code) {
    case 4500: copyScaling_ = 25; break;
    case 4501: copyScaling_ = 47; break;
    case 4502: copyScaling_ = 70; break;
    case 4503: copyScaling_ = 86; break;
    case 4505: copyScaling_ = 115; break;
    case 4506: copyScaling_ = 141; break;
    case 4507: copyScaling_ = 200; break;
    case 4508: copyScaling_ = 400; break;
    case 4509: copyScaling_ = -1; break;
    case 4510: copyScaling_ = custom; break;
    default: copyScaling_ = 100; break;
  }
}

uint8_t UC_Scan::eventByte(size_t i) const {
  if (i >= pushEvent_.size()) throw kPushEventTooShort;
  return pushEvent_[i];
}

bool UC_Scan::decodesOnDevice(int32_t support) const {
  return pushScanning_ && support == kSetOnDevice;
}

int32_t UC_Scan::GetPushScanPageID(int32_t deviceType) const {
  // Only the bytes that decide the page are read, so a scanner event whose first
  // byte names a button needs no second byte.
  if (deviceType == kMultifunctionPrinter) {
    static constexpr int32_t kMode1[] = {3311, 3310, 3309, 3312};
    static constexpr int32_t kMode2[] = {3314, 3313, 3340, 3315};
    const uint8_t mode = eventByte(kPushMode);
    if (mode > 2) return 0;
    const uint8_t function = eventByte(kPushFunction);
    if (mode == 0) return function == 0 ? 3309 : 0;
    if (function < 1 || function > 4) return 0;
    return mode == 1 ? kMode1[function - 1] : kMode2[function - 1];
  }
  static constexpr int32_t kByte0[] = {3316, 3320, 3321, 3322, 3334, 3317, 3318, 3319};
  const uint8_t b0 = eventByte(kScannerButtons0);
  for (int bit = 0; bit < 8; ++bit)
    if (b0 & (1u << bit)) return kByte0[bit];
  const uint8_t b1 = eventByte(kScannerButtons1);
  if (b1 & 1u) return 3339;
  if (b1 & 2u) return 3319;
  return 3316;
}

bool UC_Scan::GetHCPDF() const { return eventByte(kFormatByte) == kHighCompressionPDF; }

int32_t UC_Scan::ExchangeSMCodeColorMode(int32_t code) const {
  if (code != kColorOnDevice) return code;
  return ExchangeSMCodePScanColorMode(eventByte(kColorByte));
}

int32_t UC_Scan::ExchangeSMCodeScanType(int32_t code, int32_t page) const {
  if (code != kScanTypeOnDevice || (page != 3311 && page != 3314)) return code;
  const uint8_t source = eventByte(kSourceByte);
  // The duplex byte only matters for the feeder.
  const uint8_t duplex = source == 2 ? eventByte(kDuplexByte) : 0;
  return ExchangeSMCodePScannerType(source, duplex);
}

int32_t UC_Scan::ExchangeSMCodePaperSize(int32_t code) const {
  if (code != kPaperOnDevice) return code;
  return ExchangeSMCodePScanPaperSize(eventByte(kPaperByte));
}

int32_t UC_Scan::ExchangeSMCodeOutFormat(int32_t code) const {
  if (code != kFormatOnDevice) return code;
  return ExchangeSMCodePScanDataFormat(eventByte(kFormatByte));
}

int32_t UC_Scan::ExchangeSMCodeResolution(int32_t code) const {
  if (code != kResolutionOnDevice) return code;
  // The high-compression PDF fixes the resolution, so byte 12 is not needed then.
  if (GetHCPDF()) return 4284;
  return resolutionCode(eventByte(kResolutionByte));
}

int32_t UC_Scan::ExchangeSMCodeScanSide(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  return pick(eventByte(kDuplexByte), kOff, kOn, code);
}

int32_t UC_Scan::ExchangeSMCodeShowThrough(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  return onWhenTwo(eventByte(kShowThroughByte));
}

int32_t UC_Scan::ExchangeSMCodeDescreen(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  return onWhenTwo(eventByte(kDescreenByte));
}

int32_t UC_Scan::ExchangeSMCodeUsm(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  return onWhenTwo(eventByte(kUsmByte));
}

int32_t UC_Scan::ExchangeSMCodeDocDirect(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  return pick(eventByte(kDocDirectionByte), 3613, 3614, code);
}

int32_t UC_Scan::ExchangeSMCodeDuplexBind(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  return pick(eventByte(kDuplexBindByte), 3615, 3616, code);
}

int32_t UC_Scan::ExchangeSMCodeDuplexOutPut(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  // The panel's 1 is the request's second choice, unlike the two above.
  return pick(eventByte(kDuplexOutputByte), 3618, 3617, code);
}

int32_t UC_Scan::ExchangeSMCodeBrightness(int32_t index) {
  if (index < 0 || index > 7) throw kInvalidArgument;
  return kBrightness[index];
}

int32_t UC_Scan::resolutionCode(uint8_t b) {
  return b >= 1 && b <= 8 ? kResolutionCodes[b - 1] : 0;
}

int32_t UC_Scan::ExchangeSMCodePScanResolution(uint8_t b) const {
  if (GetHCPDF()) return 4284;
  return resolutionCode(b);
}

int32_t UC_Scan::ExchangeSMCodePScanColorMode(uint8_t b) {
  return b <= 1 ? 4220 : b == 2 ? 4221 : 0;
}

int32_t UC_Scan::ExchangeSMCodePScannerType(uint8_t b, uint8_t duplex) {
  if (b == 1) return 4162;
  if (b == 2) return duplex == 2 ? 4169 : 4167;
  return 0;
}

int32_t UC_Scan::ExchangeSMCodePScanPaperSize(uint8_t b) {
  return b >= 1 && b <= 12 ? kPaperCodes[b - 1] : 0;
}

int32_t UC_Scan::ExchangeSMCodePScanDataFormat(uint8_t b) {
  switch (b) {
    case 1: return 4321;
    case 2: return 4322;
    case 3:
    case 4: return 4326;
    default: return 0;
  }
}

int32_t UC_Scan::ExchangeSMCodePScanDocumentType(uint8_t b) {
  switch (b) {
    case 1: return 4162;
    case 2: return 4160;
    case 3: return 4170;
    default: return 0;
  }
}

}  // namespace rbn
