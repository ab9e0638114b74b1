// The scanner view: the driver's own dialog over a scanner device.
#include "ostrel/imagecapture/scannerview.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ostrel::icl {

// Runs a scan from the dialog's controls and shows its progress, with the device answering through
// delegate calls. simulateScan stores the request in pending and either selects the unit at once
// or opens a session first, in which case didBecomeReady goes on. Once the unit is selected,
// applyAndScan hands the settings over and starts the scan; the didScanTo calls then count pages
// and pass the results to the view's delegate, and didCompleteScan ends it. The view acts as the
// device's delegate from setScannerDevice until detach, which gives up that role and closes the
// session.
struct ScannerView::Private : DeviceDelegate {
  ScannerView* q = nullptr;
  std::shared_ptr<ScannerDevice> device;
  ScannerViewDelegate* delegate = nullptr;
  int transferMode = kTransferModeMemoryBased;
  bool simple = true, advanced = true;
  int mode = 0;
  bool downloadsControl = true, postProcessControl = true;
  std::optional<QString> postProcessApp;
  QString documentName;
  std::optional<ScanRequestByUser> pending;  // the scan being set up
  // Built when a scan starts and sent along with each band, because pending is already cleared by
  // then.
  Dict scanInfo;
  bool scanning = false;
  // Set when a session opens while the view is the delegate; it makes detach ask for a close even
  // if the device reports no open session.
  bool openedByView = false;
  QLabel* label = nullptr;
  QComboBox* unitBox = nullptr;
  QComboBox* resolutionBox = nullptr;
  QComboBox* colourBox = nullptr;
  QPushButton* scanButton = nullptr;
  QProgressBar* progress = nullptr;  // the page being scanned
  QLabel* status = nullptr;          // "Scanning page 2…", "2 pages scanned"
  int pagesTaken = 0;                // since the device was set

  // What the user sees of a scan: the page in progress, then the count of pages taken.
  void showScanning() {
    status->setText(ScannerView::tr("Scanning page %1…").arg(pagesTaken + 1));
    progress->setValue(0);
    progress->show();
    scanButton->setEnabled(false);
  }
  void showPagesTaken() {
    status->setText(pagesTaken == 1 ? ScannerView::tr("1 page scanned")
                                    : ScannerView::tr("%1 pages scanned").arg(pagesTaken));
  }
  void showEnd(ErrorPtr err) {
    progress->hide();
    scanButton->setEnabled(device != nullptr);
    // A cancelled scan is not shown as a failure: it falls through to the count of pages already
    // taken.
    if (err && err->code != kErrorCancelled)
      status->setText(ScannerView::tr("The scan stopped: %1").arg(err->description));
    else if (pagesTaken > 0)
      showPagesTaken();
  }
  void pageTaken() {
    ++pagesTaken;
    // The full bar also marks the page as done: didScanToBandData looks for it to tell that a band
    // at row 0 begins another page.
    progress->setValue(progress->maximum());
    showPagesTaken();
  }

  void fillUnits() {
    unitBox->clear();
    if (!device) return;
    for (int type : device->availableFunctionalUnitTypes()) {
      const char* name = type == kUnitFlatbed                ? "Flatbed"
                         : type == kUnitDocumentFeeder       ? "Document feeder"
                         : type == kUnitPositiveTransparency ? "Positive film"
                                                             : "Negative film";
      unitBox->addItem(ScannerView::tr(name), type);
    }
  }
  // The user's choice in the controls.
  ScanRequestByUser chosen() const {
    ScanRequestByUser r;
    // With no unit in the box the current data is invalid, and the flatbed is asked for.
    r.unitType = unitBox->currentData().isValid() ? unitBox->currentData().toInt() : kUnitFlatbed;
    r.resolution = resolutionBox->currentData().toUInt();
    const uint32_t colour = colourBox->currentData().toUInt();
    r.pixelDataType = colour;
    r.bitDepth = colour == kPixelDataTypeBW ? 1 : 8;
    return r;
  }

  void startSelect() {
    // didBecomeReady comes here too, and a device can become ready with no scan waiting; then
    // nothing is selected.
    if (!pending || !device) return;
    device->requestSelectFunctionalUnit(pending->unitType);
  }
  void applyAndScan() {
    if (!pending || !device) return;
    auto unit = device->selectedFunctionalUnit();
    if (!unit) return;
    const ScanRequestByUser r = *pending;
    unit->setPixelDataType(r.pixelDataType);
    unit->setBitDepth(r.bitDepth);
    unit->setMeasurementUnit(kMeasurementUnitPixels);
    unit->setResolution(r.resolution);
    // The selection is in inches and the unit is set to pixels, so each value is multiplied by the
    // resolution and rounded down: 8.5 inches at 75 dpi gives 637.5, hence 637 pixels.
    unit->setScanArea(QRectF(std::floor(r.selectionInches.x() * r.resolution), std::floor(r.selectionInches.y() * r.resolution),
                             std::floor(r.selectionInches.width() * r.resolution),
                             std::floor(r.selectionInches.height() * r.resolution)));
    device->setTransferMode(transferMode);
    if (!documentName.isEmpty()) device->setDocumentName(documentName);
    scanInfo = Dict{{QStringLiteral("scanResolution"), int(r.resolution)},
                    {QStringLiteral("selectionSizeInInches"), r.selectionInches.size()},
                    {QStringLiteral("scanRectNonClippedInInches"), r.scanRectNonClippedInches},
                    {QStringLiteral("rotationAngle"), r.rotationAngle}};
    if (!r.imageCorrection.isEmpty()) scanInfo[QStringLiteral("imageCorrection")] = r.imageCorrection;
    pending.reset();
    // Set before the request, so that a completion reported from inside requestScan is not
    // overwritten. With pending just cleared, this flag is what keeps isScanning() true.
    scanning = true;
    device->requestScan();
  }

  void didOpenSession(Device&, ErrorPtr err) override {
    if (err) {
      pending.reset();
      showEnd(err);
      if (delegate) delegate->didEncounterError(*q, err);
      return;
    }
    // Nothing is selected yet: the scan goes on from didBecomeReady.
    openedByView = true;
  }
  void didBecomeReady(Device&) override { startSelect(); }
  void didCloseSession(Device&, ErrorPtr) override { openedByView = false; }
  void didEncounterError(Device&, ErrorPtr err) override {
    if (delegate) delegate->didEncounterError(*q, err);
  }
  void didSelectFunctionalUnit(ScannerDevice&, std::shared_ptr<FunctionalUnit> unit, ErrorPtr err) override {
    if (err || !unit) {
      pending.reset();
      showEnd(err);
      if (delegate && err) delegate->didEncounterError(*q, err);
      return;
    }
    applyAndScan();
  }
  void didScanToURL(ScannerDevice&, const QString& path) override {
    pageTaken();
    if (delegate) delegate->didScanToURL(*q, path, nullptr);
  }
  void didScanToURLWithData(ScannerDevice&, const QString& path, const Bytes& data) override {
    pageTaken();
    if (delegate) delegate->didScanToURLWithData(*q, path, data, nullptr);
  }
  void didScanToBandData(ScannerDevice&, const BandData& band) override {
    // The first band of the next page from the feeder.
    if (band.dataStartRow == 0 && !progress->isHidden() && progress->value() == progress->maximum()) showScanning();
    // Widened to 64 bits so that neither the sum nor the multiplication by the bar's maximum
    // overflows. Rows 800 to 824 of 3300 give 825 * 100 / 3300, so the bar shows 25.
    const uint64_t rows = uint64_t(band.dataStartRow) + band.dataNumRows;
    if (band.fullImageHeight > 0)
      progress->setValue(int(std::min<uint64_t>(rows * progress->maximum() / band.fullImageHeight, progress->maximum())));
    // The band that reaches the last row finishes the page. With a full height of 0 neither the
    // bar nor the count moves.
    if (band.fullImageHeight > 0 && rows >= band.fullImageHeight) pageTaken();
    if (delegate) delegate->didScanToBandData(*q, band, scanInfo, nullptr);
  }
  // The end of a scan stays with the view: the browser is not told.
  void didCompleteScan(ScannerDevice&, ErrorPtr err) override {
    scanning = false;
    showEnd(err);
    if (err && err->code != kErrorCancelled && delegate) delegate->didEncounterError(*q, err);
  }
  void didRemoveDevice(Device&) override {
    scanning = false;
    showEnd(nullptr);
  }

  void detach() {
    if (!device) return;
    // The device is shared and may outlive the view, so its pointer to this object has to go; a
    // delegate set by someone else is left alone. Once it is cleared, the close below is not
    // reported here, so the flags are reset by hand.
    if (device->delegate() == this) device->setDelegate(nullptr);
    if (device->hasOpenSession() || openedByView) device->requestCloseSession();
    device.reset();
    pending.reset();
    scanning = false;
    openedByView = false;
  }
};

ScannerView::ScannerView(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>()) {
  d->q = this;
  auto* layout = new QVBoxLayout(this);
  d->label = new QLabel(tr("No scanner"), this);
  auto* form = new QFormLayout;
  d->unitBox = new QComboBox(this);
  d->resolutionBox = new QComboBox(this);
  for (uint32_t dpi : {75u, 150u, 200u, 300u, 600u, 1200u}) d->resolutionBox->addItem(tr("%1 dpi").arg(dpi), dpi);
  // Index 3 of the list above is 300 dpi.
  d->resolutionBox->setCurrentIndex(3);
  d->colourBox = new QComboBox(this);
  d->colourBox->addItem(tr("Colour"), kPixelDataTypeRGB);
  d->colourBox->addItem(tr("Gray"), kPixelDataTypeGray);
  d->colourBox->addItem(tr("Black and white"), kPixelDataTypeBW);
  form->addRow(tr("Source:"), d->unitBox);
  form->addRow(tr("Resolution:"), d->resolutionBox);
  form->addRow(tr("Kind:"), d->colourBox);
  d->scanButton = new QPushButton(tr("Scan"), this);
  d->scanButton->setEnabled(false);
  d->progress = new QProgressBar(this);
  d->progress->setObjectName(QStringLiteral("scanProgress"));
  d->progress->setRange(0, 100);
  d->progress->hide();
  d->status = new QLabel(this);
  d->status->setObjectName(QStringLiteral("scanStatus"));
  layout->addWidget(d->label);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addWidget(d->status);
  layout->addWidget(d->progress);
  layout->addWidget(d->scanButton);
  connect(d->scanButton, &QPushButton::clicked, this, [this] { simulateScan(d->chosen()); });
}

// Detaching here, while d still exists, keeps the device from calling into a destroyed delegate.
ScannerView::~ScannerView() { d->detach(); }

void ScannerView::setTransferMode(int mode) { d->transferMode = mode; }
int ScannerView::transferMode() const { return d->transferMode; }
void ScannerView::setHasDisplayModeSimple(bool v) { d->simple = v; }
void ScannerView::setHasDisplayModeAdvanced(bool v) { d->advanced = v; }
void ScannerView::setMode(int mode) { d->mode = mode; }
void ScannerView::setDisplaysDownloadsDirectoryControl(bool v) { d->downloadsControl = v; }
void ScannerView::setDisplaysPostProcessApplicationControl(bool v) { d->postProcessControl = v; }
void ScannerView::setPostProcessApplication(std::optional<QString> app) { d->postProcessApp = std::move(app); }
void ScannerView::setDocumentName(const QString& name) { d->documentName = name; }

void ScannerView::setScannerDevice(std::shared_ptr<ScannerDevice> device) {
  // Setting the same device again keeps its session and page count.
  if (device == d->device) return;
  // Must come before the assignment, as detach works on the old d->device.
  d->detach();
  d->device = std::move(device);
  if (d->device) {
    d->device->setDelegate(d.get());
    d->label->setText(d->device->name());
  } else {
    d->label->setText(tr("No scanner"));
  }
  // Reads d->device, so it follows the assignment; with no device the box is left empty.
  d->fillUnits();
  d->pagesTaken = 0;
  d->status->clear();
  d->progress->hide();
  d->scanButton->setEnabled(d->device != nullptr);
}

std::shared_ptr<ScannerDevice> ScannerView::scannerDevice() const { return d->device; }
void ScannerView::setDelegate(ScannerViewDelegate* delegate) { d->delegate = delegate; }
ScannerViewDelegate* ScannerView::delegate() const { return d->delegate; }
// pending covers opening the session and selecting the unit, scanning the time from requestScan to
// completion.
bool ScannerView::isScanning() const { return d->scanning || d->pending.has_value(); }

void ScannerView::simulateScan(const ScanRequestByUser& request) {
  // A request without a device, or while another is in progress, is dropped without notice to the
  // caller.
  if (!d->device || isScanning()) return;
  // Stored before the device is asked for anything, since startSelect and the callbacks take the
  // request from here.
  d->pending = request;
  d->showScanning();
  if (d->device->hasOpenSession())
    d->startSelect();
  else
    d->device->requestOpenSession();
}

}  // namespace ostrel::icl
