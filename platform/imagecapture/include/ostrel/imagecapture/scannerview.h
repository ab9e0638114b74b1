// The scanner view: a widget that drives a scanner device by itself (the driver's own dialog).
// Target OstrelImageCaptureUI (Qt Widgets).
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "ostrel/imagecapture/device.h"

namespace ostrel::icl {

class ScannerView;

struct ScannerViewDelegate {
  virtual ~ScannerViewDelegate() = default;
  virtual void didScanToURLWithData(ScannerView&, const QString& /*url*/, const Bytes&, ErrorPtr) {}
  virtual void didScanToURL(ScannerView&, const QString& /*url*/, ErrorPtr) {}
  virtual void didScanToBandData(ScannerView&, const BandData&, const Dict& /*scanInfo*/, ErrorPtr) {}
  virtual void didEncounterError(ScannerView&, ErrorPtr) {}
};

// What the user chose in the view before pressing "Scan" (tests use it in place of the user).
struct ScanRequestByUser {
  int unitType = kUnitFlatbed;
  uint32_t resolution = 300;
  uint32_t pixelDataType = kPixelDataTypeRGB;
  uint32_t bitDepth = 8;
  QRectF selectionInches{0, 0, 8.0, 10.0};           // the selection on the platen
  QRectF scanRectNonClippedInches{-0.1, 0, 8.5, 11.0};
  QVariantList imageCorrection;                       // [{"ciFilterClass": ..., inputs ...}]
  double rotationAngle = 0;                           // radians
};

class ICL_EXPORT ScannerView : public QWidget {
  Q_OBJECT
 public:
  explicit ScannerView(QWidget* parent = nullptr);
  ~ScannerView() override;

  void setTransferMode(int mode);
  int transferMode() const;
  void setHasDisplayModeSimple(bool v);
  void setHasDisplayModeAdvanced(bool v);
  void setMode(int mode);  // 1 = advanced
  void setDisplaysDownloadsDirectoryControl(bool v);
  void setDisplaysPostProcessApplicationControl(bool v);
  void setPostProcessApplication(std::optional<QString> app);
  void setDocumentName(const QString& name);

  // Takes over the device's delegate; nullptr detaches and closes the view's session.
  void setScannerDevice(std::shared_ptr<ScannerDevice> device);
  std::shared_ptr<ScannerDevice> scannerDevice() const;
  void setDelegate(ScannerViewDelegate* delegate);
  ScannerViewDelegate* delegate() const;

  // Stands in for the user pressing "Scan": opens the session when none is open, selects the
  // unit, applies the settings, sets the transfer mode and requests the scan. Bands go to the
  // view's delegate with the scan information.
  void simulateScan(const ScanRequestByUser& request);
  bool isScanning() const;

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

}  // namespace ostrel::icl
