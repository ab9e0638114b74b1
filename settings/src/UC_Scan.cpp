/*
 * Keeps the state of a scan, namely its own clone of the request and the bytes of a device button
 * event, and turns setting codes into the values a request needs. SavePushEvent has to run before
 * anything is decoded, because the decoders read fixed positions of the stored event and throw
 * kPushEventTooShort when it ends too early. Some conversions read the event only when the code
 * says the choice is made on the device, others only in a push scan whose setting is
 * PUSH_SETTABLE. In the remaining cases the given code comes back unchanged and no event is
 * needed.
 */
#include "UC_Scan.h"

#include <Brask/Brask.h>

#include "UC_Codes.h"
#include "UC_Utility.h"

namespace rbn {

namespace {

// Event byte positions.
constexpr size_t kScannerButtons0 = 0;
// Consulted only when no bit of byte 0 is set.
constexpr size_t kScannerButtons1 = 1;
// This byte and the next decide the page for a multifunction device; other devices use the button
// bits of bytes 0 and 1.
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

// Maps to the same output format as value 3, but also fixes the resolution at 300; GetHCPDF tells
// the two apart.
constexpr uint8_t kHighCompressionPDF = 4;

// Event values 1 to 12.
constexpr int32_t kPaperCodes[] = {
    CM_PAPER_A4,           CM_PAPER_LETTER,       CM_PAPER_LEGAL,
    CM_PAPER_L_PORTRAIT,   CM_PAPER_2L_PORTRAIT,  CM_PAPER_HAGAKI_PORTRAIT,
    CM_PAPER_4X6_PORTRAIT, CM_PAPER_4X6_PORTRAIT, CM_PAPER_2L_PORTRAIT_B,
    CM_PAPER_BUSINESS_CARD_PORTRAIT, CM_PAPER_MULTI_CROP, CM_PAPER_MULTI_CROP_PHOTO};
// Event values 1 to 8; the last one is out of step on purpose.
constexpr int32_t kResolutionCodes[] = {CM_RESOLUTION_75,   CM_RESOLUTION_150,  CM_RESOLUTION_300,
                                        CM_RESOLUTION_600,  CM_RESOLUTION_1200, CM_RESOLUTION_2400,
                                        CM_RESOLUTION_4800, CM_RESOLUTION_400};
// Indexed directly from 0 to 7, unlike the tables above, which are read at value minus 1. Index 0
// and index 4 both mean no change.
constexpr int32_t kBrightness[] = {0, -400, -200, -100, 0, 100, 200, 400};

// On when the byte is 2, off otherwise.
int32_t onWhenTwo(uint8_t b) { return b == 2 ? CM_ON : CM_OFF; }

// 1 gives `one`, 2 gives `two`, anything else keeps `code`.
int32_t pick(uint8_t b, int32_t one, int32_t two, int32_t code) {
  return b == 1 ? one : b == 2 ? two : code;
}

}  // namespace

UC_Scan::~UC_Scan() {
  // request_ is a clone owned by this object, so it is released here.
  if (request_) DELETE_SM_SCAN_PARAM(&request_);
}

// Resets only the flags of one scan. The kept request, the push event and the copy scaling
// survive.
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
  // A failed call may still have handed out an object, which is released before the error is
  // raised.
  if (rc != kOK && clone) DELETE_SM_SCAN_PARAM(&clone);
  UC_Utility::IsError(rc);
  // Covers a call that reports success without delivering a clone.
  if (!clone) throw kComOutOfMemory;
  request_ = clone;
}

// An empty event marks the scan as a push scan without adding bytes, so null data is allowed in
// that case only.
void UC_Scan::SavePushEvent(const uint8_t* data, uint32_t length) {
  if (length == 0) {
    pushScanning_ = true;
    return;
  }
  if (!data) throw kInvalidArgument;
  // Bytes are appended, so positions count from the first byte ever stored. If 8 bytes arrive
  // first and 11 later, the format byte at position 11 is the fourth byte of the second call.
  pushEvent_.insert(pushEvent_.end(), data, data + length);
  pushScanning_ = true;
}

// Stores the scaling in percent. Fit to page is marked by -1, a custom value is stored without a
// range check, and unknown codes mean 100.
void UC_Scan::SetCopyScaling(int32_t code, int32_t custom) {
  switch (code) {
    case CM_SCALE_25: copyScaling_ = 25; break;
    case CM_SCALE_47: copyScaling_ = 47; break;
    case CM_SCALE_70: copyScaling_ = 70; break;
    case CM_SCALE_86: copyScaling_ = 86; break;
    case CM_SCALE_115: copyScaling_ = 115; break;
    case CM_SCALE_141: copyScaling_ = 141; break;
    case CM_SCALE_200: copyScaling_ = 200; break;
    case CM_SCALE_400: copyScaling_ = 400; break;
    case CM_SCALE_FIT: copyScaling_ = -1; break;
    case CM_SCALE_CUSTOM: copyScaling_ = custom; break;
    default: copyScaling_ = 100; break;
  }
}

// The single access point to the event, which turns a short event into an exception. Reading the
// highest position, 18, takes at least 19 bytes.
uint8_t UC_Scan::eventByte(size_t i) const {
  if (i >= pushEvent_.size()) throw kPushEventTooShort;
  return pushEvent_[i];
}

// Both conditions must hold before the optional panel settings are read; otherwise their
// converters return the code they were given.
bool UC_Scan::decodesOnDevice(int32_t support) const {
  return pushScanning_ && support == PUSH_SETTABLE;
}

int32_t UC_Scan::GetPushScanPageID(int32_t deviceType) const {
  // Only the bytes that decide the page are read, so a scanner event whose first
  // byte names a button needs no second byte.
  if (deviceType == CM_DEVICE_MFP) {
    static constexpr int32_t kMode1[] = {CM_PUSH_MFP_PC_1, CM_PUSH_MFP_PC_2, CM_PUSH_MFP_PC_3,
                                         CM_PUSH_MFP_PC_4};
    static constexpr int32_t kMode2[] = {CM_PUSH_MFP_MAIL_1, CM_PUSH_MFP_MAIL_2, CM_PUSH_MFP_MAIL_3,
                                         CM_PUSH_MFP_MAIL_4};
    const uint8_t mode = eventByte(kPushMode);
    // Checked before the function byte is read, so an unknown mode gives 0 even if the event ends
    // here.
    if (mode > 2) return 0;
    const uint8_t function = eventByte(kPushFunction);
    if (mode == 0) return function == 0 ? CM_PUSH_MFP_PC_3 : 0;
    if (function < 1 || function > 4) return 0;
    // Functions count from 1, the tables from 0: mode 2 with function 3 reads kMode2[2], which is
    // CM_PUSH_MFP_MAIL_3.
    return mode == 1 ? kMode1[function - 1] : kMode2[function - 1];
  }
  static constexpr int32_t kByte0[] = {CM_PUSH_SCANNER_AUTO,    CM_PUSH_SCANNER_PDF_1,
                                       CM_PUSH_SCANNER_PDF_2,   CM_PUSH_SCANNER_PDF_3,
                                       CM_PUSH_SCANNER_NO_SCAN, CM_PUSH_SCANNER_COPY,
                                       CM_PUSH_SCANNER_MAIL,    CM_PUSH_SCANNER_PDF};
  const uint8_t b0 = eventByte(kScannerButtons0);
  // The lowest set bit wins. With 0x60, bits 5 and 6 are set and the result is
  // CM_PUSH_SCANNER_COPY, not the mail page.
  for (int bit = 0; bit < 8; ++bit)
    if (b0 & (1u << bit)) return kByte0[bit];
  const uint8_t b1 = eventByte(kScannerButtons1);
  if (b1 & 1u) return CM_PUSH_SCANNER_SEND;
  if (b1 & 2u) return CM_PUSH_SCANNER_PDF;
  // No recognised bit in either byte gives the same page as bit 0 of byte 0.
  return CM_PUSH_SCANNER_AUTO;
}

// Needs a stored event of at least 12 bytes, even if the caller's format is not left to the
// device.
bool UC_Scan::GetHCPDF() const { return eventByte(kFormatByte) == kHighCompressionPDF; }

int32_t UC_Scan::ExchangeSMCodeColorMode(int32_t code) const {
  if (code != CM_COLOR_ON_DEVICE) return code;
  return ExchangeSMCodePScanColorMode(eventByte(kColorByte));
}

int32_t UC_Scan::ExchangeSMCodeScanType(int32_t code, int32_t page) const {
  // Only the panel pages whose source is chosen on the device read the event.
  if (code != CM_SCAN_TYPE_DOCUMENT_AUTO ||
      (page != CM_PUSH_MFP_PC_1 && page != CM_PUSH_MFP_MAIL_1))
    return code;
  // A source of 1 or 2 is recognised; others end up as 0 in the conversion below.
  const uint8_t source = eventByte(kSourceByte);
  // The duplex byte only matters for the feeder.
  const uint8_t duplex = source == 2 ? eventByte(kDuplexByte) : 0;
  return ExchangeSMCodePScannerType(source, duplex);
}

int32_t UC_Scan::ExchangeSMCodePaperSize(int32_t code) const {
  if (code != CM_PAPER_ON_DEVICE) return code;
  return ExchangeSMCodePScanPaperSize(eventByte(kPaperByte));
}

int32_t UC_Scan::ExchangeSMCodeOutFormat(int32_t code) const {
  if (code != CM_FORMAT_ON_DEVICE) return code;
  return ExchangeSMCodePScanDataFormat(eventByte(kFormatByte));
}

int32_t UC_Scan::ExchangeSMCodeResolution(int32_t code) const {
  if (code != CM_RESOLUTION_ON_DEVICE) return code;
  // The high-compression PDF fixes the resolution, so byte 12 is not needed then.
  if (GetHCPDF()) return CM_RESOLUTION_300;
  return resolutionCode(eventByte(kResolutionByte));
}

int32_t UC_Scan::ExchangeSMCodeScanSide(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  // Only 1 and 2 replace the setting; any other byte keeps the caller's code.
  return pick(eventByte(kDuplexByte), CM_OFF, CM_ON, code);
}

int32_t UC_Scan::ExchangeSMCodeShowThrough(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  // Unlike the scan side, an unexpected byte does not keep the caller's code here but turns the
  // setting off.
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
  return pick(eventByte(kDocDirectionByte), CM_FEEDER_UPRIGHT, CM_FEEDER_TURNED, code);
}

int32_t UC_Scan::ExchangeSMCodeDuplexBind(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  return pick(eventByte(kDuplexBindByte), CM_BINDING_1, CM_BINDING_2, code);
}

int32_t UC_Scan::ExchangeSMCodeDuplexOutPut(int32_t code, int32_t support) const {
  if (!decodesOnDevice(support)) return code;
  // The panel's 1 is the request's second choice, unlike the two above.
  return pick(eventByte(kDuplexOutputByte), CM_DUPLEX_OUTPUT_2, CM_DUPLEX_OUTPUT_1, code);
}

int32_t UC_Scan::ExchangeSMCodeBrightness(int32_t index) {
  // An index outside the table is an error here, whereas the byte converters below answer unknown
  // values with 0.
  if (index < 0 || index > 7) throw kInvalidArgument;
  return kBrightness[index];
}

int32_t UC_Scan::resolutionCode(uint8_t b) {
  // Byte 3 reads entry 2, which is 300, and byte 8 the closing 400. Byte 0 and anything above 8
  // give 0.
  return b >= 1 && b <= 8 ? kResolutionCodes[b - 1] : 0;
}

// Converts a byte supplied by the caller but still looks at the stored event's format first, so it
// needs that event and ignores b for a high-compression PDF.
int32_t UC_Scan::ExchangeSMCodePScanResolution(uint8_t b) const {
  if (GetHCPDF()) return CM_RESOLUTION_300;
  return resolutionCode(b);
}

int32_t UC_Scan::ExchangeSMCodePScanColorMode(uint8_t b) {
  // Both 0 and 1 mean colour, so an unset byte is not treated as unknown.
  return b <= 1 ? CM_COLOR : b == 2 ? CM_GRAY : 0;
}

int32_t UC_Scan::ExchangeSMCodePScannerType(uint8_t b, uint8_t duplex) {
  if (b == 1) return CM_SCAN_TYPE_DOCUMENT;
  // Only a duplex byte of 2 selects two-sided feeding; every other value, including the 0 passed
  // when it was not read, means one side.
  if (b == 2) return duplex == 2 ? CM_SCAN_TYPE_ADF_AUTO_DUPLEX : CM_SCAN_TYPE_ADF_SIMPLEX;
  return 0;
}

int32_t UC_Scan::ExchangeSMCodePScanPaperSize(uint8_t b) {
  // Values 1 to 12 are shifted by one to index the table; outside that range the result is 0 and
  // nothing is read.
  return b >= 1 && b <= 12 ? kPaperCodes[b - 1] : 0;
}

int32_t UC_Scan::ExchangeSMCodePScanDataFormat(uint8_t b) {
  switch (b) {
    case 1: return CM_FORMAT_JPEG_EXIF;
    case 2: return CM_FORMAT_TIFF;
    case 3:
    case 4: return CM_FORMAT_PDF_MULTI;
    default: return 0;
  }
}

int32_t UC_Scan::ExchangeSMCodePScanDocumentType(uint8_t b) {
  switch (b) {
    case 1: return CM_SCAN_TYPE_DOCUMENT;
    case 2: return CM_SCAN_TYPE_PHOTO;
    case 3: return CM_SCAN_TYPE_AUTO;
    default: return 0;
  }
}

}  // namespace rbn
