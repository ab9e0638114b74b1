// The model's scanning companion: the push-button event handed in before the first
// update and what it decodes to (the push page, the settings the device panel
// decides), the conversion of UI value codes into scan-request codes, a clone of the
// last scan request, the copy scaling and the flags that the request building and
// the save parameters share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RBNStatus.h"

class ISM_SCAN_PARAM;

namespace rbn {

// A conversion that needs an event byte the stored event does not hold (no event, or
// one shorter than the device's layout) fails with this code; nothing is read past
// the stored bytes.
inline constexpr StatusCode kPushEventTooShort = kInvalidArgument;

class UC_Scan {
 public:
  UC_Scan() = default;
  ~UC_Scan();
  UC_Scan(const UC_Scan&) = delete;
  UC_Scan& operator=(const UC_Scan&) = delete;

  void Initialize() { pushEvent_.reserve(32); }
  // Start of every scan request: clears the per-scan flags and the film auto-detect
  // result; the event, push scanning, scan page, copy scaling and request stay.
  void InitParameter();

  // Frees the kept request and keeps a clone of `param`. A clone that cannot be made
  // throws its code, and no request is kept then.
  void SetScanningParam(const ISM_SCAN_PARAM* param);
  // The kept request (the model's own clone), null before the first.
  ISM_SCAN_PARAM* GetSMScanParamRef() const { return request_; }

  // Appends exactly `length` bytes of `data` to the event and turns push scanning on.
  // Null data with a non-zero length throws kInvalidArgument and keeps nothing.
  void SavePushEvent(const uint8_t* data, uint32_t length);
  void SetPushScan(const uint8_t* data, uint32_t length) { SavePushEvent(data, length); }
  bool GetPushScanning() const { return pushScanning_; }
  const std::vector<uint8_t>& pushEvent() const { return pushEvent_; }

  bool GetHugeImage() const { return hugeImage_; }
  void SetHugeImage(bool on) { hugeImage_ = on; }
  bool GetLXHPDF() const { return lxHPDF_; }
  void SetLXHPDF(bool on) { lxHPDF_ = on; }
  bool GetPVAskNextPage() const { return askNextPage_; }
  void SetPVAskNextPage(bool on) { askNextPage_ = on; }
  uint32_t GetAutoFilmDetect() const { return filmAutoDetect_; }
  void SetAutoFilmDetect(uint32_t result) { filmAutoDetect_ = result; }
  uint32_t GetFilmAutoDetect() const { return filmAutoDetect_; }
  int32_t GetScanPageID() const { return scanPage_; }
  void SetScanPageID(int32_t page) { scanPage_ = page; }

  // Percent; -1 for the fit-to-page code 4509, `custom` for 4510, 100 for any code
  // without a scaling of its own.
  int32_t GetCopyScaling() const { return copyScaling_; }
  void SetCopyScaling(int32_t code, int32_t custom);

  // The push page the event names for a device of the given type (4620: a
  // multifunction printer, anything else a single-function scanner); 0 for none.
  int32_t GetPushScanPageID(int32_t deviceType) const;
  // True when the event asks for the high-compression PDF (byte 11 is 4).
  bool GetHCPDF() const;

  // Device-code conversions: the code that means "set on the device" becomes the
  // decoded event byte; any other code passes through without reading the event.
  int32_t ExchangeSMCodeColorMode(int32_t code) const;
  int32_t ExchangeSMCodeScanType(int32_t code, int32_t page) const;
  int32_t ExchangeSMCodePaperSize(int32_t code) const;
  int32_t ExchangeSMCodeOutFormat(int32_t code) const;
  int32_t ExchangeSMCodeResolution(int32_t code) const;

  // Support conversions: decoded only while push scanning and when the device table
  // says the setting is made on the device (PUSH_SETTABLE); otherwise `code` passes.
  int32_t ExchangeSMCodeScanSide(int32_t code, int32_t support) const;
  int32_t ExchangeSMCodeShowThrough(int32_t code, int32_t support) const;
  int32_t ExchangeSMCodeDescreen(int32_t code, int32_t support) const;
  int32_t ExchangeSMCodeUsm(int32_t code, int32_t support) const;
  int32_t ExchangeSMCodeDocDirect(int32_t code, int32_t support) const;
  int32_t ExchangeSMCodeDuplexBind(int32_t code, int32_t support) const;
  int32_t ExchangeSMCodeDuplexOutPut(int32_t code, int32_t support) const;

  // Brightness index 0 to 7 into the request's signed brightness; any other index
  // throws kInvalidArgument.
  static int32_t ExchangeSMCodeBrightness(int32_t index);

  // Byte conversions: an event byte in, a request code out, 0 for a byte outside the
  // known values. The resolution also reads event byte 11: the high-compression PDF
  // always scans at CM_RESOLUTION_300.
  int32_t ExchangeSMCodePScanResolution(uint8_t b) const;
  static int32_t ExchangeSMCodePScanColorMode(uint8_t b);
  static int32_t ExchangeSMCodePScannerType(uint8_t b, uint8_t duplex);
  static int32_t ExchangeSMCodePScanPaperSize(uint8_t b);
  static int32_t ExchangeSMCodePScanDataFormat(uint8_t b);
  static int32_t ExchangeSMCodePScanDocumentType(uint8_t b);

 private:
  // Event byte `i`; throws kPushEventTooShort when the event does not hold it.
  uint8_t eventByte(size_t i) const;
  bool decodesOnDevice(int32_t support) const;
  static int32_t resolutionCode(uint8_t b);

  ISM_SCAN_PARAM* request_ = nullptr;
  std::vector<uint8_t> pushEvent_;
  bool pushScanning_ = false;
  bool hugeImage_ = false;
  bool lxHPDF_ = false;
  bool askNextPage_ = false;
  uint32_t filmAutoDetect_ = 0;
  int32_t scanPage_ = 0;
  int32_t copyScaling_ = 100;
};

}  // namespace rbn
