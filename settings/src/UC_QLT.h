// Usage reports: collects the launch and scan data while the model works and hands
// each report to the usage counters in one short exchange (open a counter handle for
// the current device, count, close it).
#pragma once

#include <Tesmer/Tesmer.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class ICMSTR_CLASS;
class ISM_SCAN_PARAM;
class ISM_XFORM_INFO;

namespace rbn {

class UC_QLT {
 public:
  UC_QLT() = default;
  ~UC_QLT();
  UC_QLT(const UC_QLT&) = delete;
  UC_QLT& operator=(const UC_QLT&) = delete;

  // Creates the two records when absent and copies each given text (null = none).
  void Initialize(const QString* deviceName, const QString* altName, const QString* version);
  void InitParameter() { reported_ = false; }
  void SetVersion(const QString* text);
  // The object's text when it exists and is not empty, else none.
  void SetLaunchApp(const ICMSTR_CLASS* app);
  void IncrementHelpMain() { if (boot_) ++boot_->helpMain; }
  void IncrementHelpScan() { if (boot_) ++boot_->helpScan; }
  void IncrementHelpStitch() { if (boot_) ++boot_->helpStitch; }
  void IncrementHelpSpecial() { if (boot_) ++boot_->helpSpecial; }
  void SetScannedPage(uint32_t n) { if (scan_) scan_->scannedPages = n; }
  void SetImageType(uint32_t t) { if (scan_) scan_->imageType = t; }
  void SetSelectOpenApp(uint32_t code) { if (scan_) scan_->afterScanAction = code; }
  void SetOpenAppName(const QString* text);
  void SetRotateImage(uint8_t flag) { if (scan_) scan_->imageRotated = flag; }

  void CountUpBootData(uint8_t flag);
  void CountUpScanData(const ISM_SCAN_PARAM* scan, const ISM_XFORM_INFO* xform);

  void LoadQLTLibrary(const QString* path);
  void UnLoadQLTLibrary();
  void Terminate();

  // Read access for tests.
  const PVQLT_BootData* bootRecord() const { return boot_.get(); }
  const PVQLT_ScanExtraData* scanRecord() const { return scan_.get(); }
  bool reported() const { return reported_; }

 private:
  static void assign(std::optional<QString>& slot, const QString* text);
  static const QString* ptr(const std::optional<QString>& s) { return s ? &*s : nullptr; }
  void relink();

  void* library_ = nullptr;
  std::unique_ptr<PVQLT_BootData> boot_;
  std::unique_ptr<PVQLT_ScanExtraData> scan_;
  bool reported_ = false;
  std::optional<QString> deviceName_, altName_, version_;
  // The records point into these copies, so a caller's string may go away before the
  // report.
  std::optional<QString> bootVersion_, launchApp_, openAppName_;
  PVQLT_Handler* handler_ = nullptr;
};

}  // namespace rbn
