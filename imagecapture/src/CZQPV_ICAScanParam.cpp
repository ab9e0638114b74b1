// The scan request turned into the driver's settings: unit, resolution, area, vendor features.
#include <VORDAK/CZQPV_ICAScanParam.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>
#include <VORDAK/PVICA_Error.h>

#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

#include <ostrel/imagecapture/device.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace icl = ostrel::icl;

namespace {

// The driver's resolution for a request's code; 300 dpi for a code outside the table.
uint32_t resolutionFor(uint16_t code)
{
    const uint32_t dpi = CMResolutionDpi(code);
    return dpi != 0 ? dpi : 300;
}

// The result goes through setValue, which throws when the unit's enumeration does not list it, so
// a new case needs a value the driver offers. Scan types without a case give 0, the same value
// that is used when there is no request.
uint32_t imageAdjustmentFor(uint32_t scanType)
{
    switch (scanType) {
    case CM_SCAN_TYPE_PHOTO: return 1;
    case CM_SCAN_TYPE_MAGAZINE: return 3;
    case CM_SCAN_TYPE_DOCUMENT: case CM_SCAN_TYPE_DOCUMENT_AUTO: return 2;
    case CM_SCAN_TYPE_FILM_NEGATIVE: case CM_SCAN_TYPE_FILM_POSITIVE: case CM_SCAN_TYPE_FILM_AUTO: return 1;
    case CM_SCAN_TYPE_ADF_SIMPLEX: case CM_SCAN_TYPE_ADF_MANUAL_DUPLEX: case CM_SCAN_TYPE_ADF_AUTO_DUPLEX: return 2;
    case CM_SCAN_TYPE_AUTO: return 4;
    case CM_SCAN_TYPE_ADF_DUPLEX: return 2;
    default: return 0;
    }
}

// The numbers are sent to the driver as they stand and do not follow the order of the request's
// constants. A type without a case is sent as 8.
int32_t pushButtonFor(uint16_t type)
{
    switch (type) {
    case CM_PUSH_SCANNER_AUTO: return 5;
    case CM_PUSH_SCANNER_COPY: return 6;
    case CM_PUSH_SCANNER_MAIL: return 7;
    case CM_PUSH_SCANNER_PDF: return 3;
    case CM_PUSH_SCANNER_PDF_1: return 0;
    case CM_PUSH_SCANNER_PDF_2: return 1;
    case CM_PUSH_SCANNER_PDF_3: return 2;
    case CM_PUSH_SCANNER_NO_SCAN: return 4;
    case CM_PUSH_SCANNER_SEND: return 9;
    default: return 8;
    }
}

}  // namespace

CZQPV_ICAScanParam::CZQPV_ICAScanParam() = default;

CZQPV_ICAScanParam::~CZQPV_ICAScanParam()
{
    if (_scanParam)
        DELETE_SM_SCAN_PARAM(&_scanParam);
}

// Copies the request and derives the fields that the other methods read, so it has to run before
// they are used for a scan. A null request returns true at once and leaves the earlier settings
// and save path untouched. False means that the copy failed, and then no setting has been derived
// from the new request.
bool CZQPV_ICAScanParam::setParameter(const ISM_SCAN_PARAM* p, const QSizeF* scanSize, const QString& savePath)
{
    if (!p)
        return true;
    // The object owns its copy, so the one from an earlier call is freed before the pointer is
    // overwritten.
    if (_scanParam)
        DELETE_SM_SCAN_PARAM(&_scanParam);
    if (NEW_SM_SCAN_PARAM_CLONE(&_scanParam, p) != 0 || !_scanParam) {
        // The pointer is cleared after a failed copy so that the destructor and the next call do
        // not try to delete it.
        _scanParam = nullptr;
        return false;
    }
    // The settings are taken from the request only when the driver dialog is off. With the dialog
    // on, resolution, pixel type, area and file type keep the values they had, and _isUION makes
    // checkUnitOffers skip its tests.
    if (p->GetUIMode() == CM_OFF) {
        _isUION = false;
        _isPageDisplay = IsPageDisplayValue(p);
        _resolution = resolutionFor(p->GetResolution());
        switch (p->GetColorMode()) {
        case CM_GRAY: _pixelDataType = icl::kPixelDataTypeGray; _bitDepth = 8; break;
        case CM_BLACK_AND_WHITE: _pixelDataType = icl::kPixelDataTypeBW; _bitDepth = 1; break;
        case CM_GRAY_16: _pixelDataType = icl::kPixelDataTypeGray; _bitDepth = 16; break;
        case CM_COLOR_48: _pixelDataType = icl::kPixelDataTypeRGB; _bitDepth = 16; break;
        default: _pixelDataType = icl::kPixelDataTypeRGB; _bitDepth = 8; break;   // CM_COLOR and unknown
        }
        // A missing size becomes an empty area, which isPlatenScan reads as a scan of the unit's
        // full size.
        _scanArea = QRectF(0, 0, scanSize ? scanSize->width() : 0.0, scanSize ? scanSize->height() : 0.0);
        _documentUTI = p->GetDeviceCompression() == CM_ON ? QStringLiteral("public.jpeg") : QStringLiteral("public.tiff");
    } else {
        _isUION = true;
    }
    _savePath = savePath;
    // The path is split at its last slash: "/tmp/scan/page" gives the folder "/tmp/scan" and the
    // name "page". A bare name gives "." as the folder.
    const QFileInfo info(savePath);
    _downloadsDirectory = info.path();
    _documentName = info.fileName();
    return true;
}

bool CZQPV_ICAScanParam::IsPageDisplayValue(const ISM_SCAN_PARAM* p)
{
    if (!p)
        return true;
    const uint16_t type = p->GetPullPushButtonType();
    // Only the driver dialog and stitch buttons turn the page display off; other types, and a null
    // request, leave it on.
    return type != CM_FUNCTION_DRIVER_DIALOG && type != CM_FUNCTION_STITCH;
}

void CZQPV_ICAScanParam::setICScannerDevice(icl::ScannerDevice& device) const
{
    // With file-based transfer the driver writes the page itself, so folder, name and file type
    // must be the ones setParameter derived.
    device.setTransferMode(icl::kTransferModeFileBased);
    device.setDownloadsDirectory(_downloadsDirectory);
    device.setDocumentName(_documentName);
    device.setDocumentUTI(_documentUTI);
}

// True when the unit's own size is to be scanned instead of _scanArea. The paper size or the
// automatic scan type can decide this even if an area was given. An area counts as missing only
// when both sides are 0, so 0 by 3000 does not qualify by itself.
bool CZQPV_ICAScanParam::isPlatenScan() const
{
    if (!_scanParam)
        return _scanArea.width() == 0 && _scanArea.height() == 0;
    const uint16_t paper = _scanParam->GetPaperSize();
    return paper == CM_PAPER_MULTI_CROP || paper == CM_PAPER_MULTI_CROP_PHOTO || paper == CM_PAPER_PLATEN ||
           paper == CM_PAPER_AUTO || _scanParam->GetScanType() == CM_SCAN_TYPE_AUTO ||
           (_scanArea.width() == 0 && _scanArea.height() == 0);
}

namespace {

// The unit's physical size in inches, whatever measurement unit it is set to now.
QSizeF physicalSizeInInches(const icl::FunctionalUnit& unit)
{
    const QSizeF size = unit.physicalSize();
    switch (unit.measurementUnit()) {
    case icl::kMeasurementUnitPixels:
        // 2550 by 3300 pixels at 300 dpi give 8.5 by 11 inches. At resolution 0 the default QSizeF
        // has sides of -1, so the limit in checkUnitOffers turns negative and an area of ordinary
        // size is refused.
        return unit.resolution() ? size / double(unit.resolution()) : QSizeF();
    case icl::kMeasurementUnitCentimeters:
        return size / 2.54;
    case icl::kMeasurementUnitPoints:
        return size / 72.0;
    default:
        return size;
    }
}

}  // namespace

// Compares the derived settings with what the unit offers and changes nothing on it. Null means
// that the scan can go ahead; otherwise the error is FeatureValueMissing, for a wrong resolution
// and for too large an area alike.
PVICA_ErrorPtr CZQPV_ICAScanParam::checkUnitOffers(const icl::FunctionalUnit& unit) const
{
    if (_isUION)   // the driver dialog lets the user choose among what the unit offers
        return nullptr;
    auto refuse = [] { return CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::FeatureValueMissing); };
    const std::vector<uint32_t> offered = unit.supportedResolutions();
    // The resolution must be listed exactly; no nearby value is chosen in its place.
    if (std::find(offered.begin(), offered.end(), _resolution) == offered.end())
        return refuse();
    if (isPlatenScan())   // scans the unit's own size
        return nullptr;
    // The area in pixels at the scan's resolution; a part of a pixel beyond the unit is rounding.
    const QSizeF most = physicalSizeInInches(unit) * double(_resolution);
    // A unit 8.268 inches wide holds 2480.4 pixels at 300 dpi, which is rounded up to 2481. A
    // width of 2481 therefore passes and 2482 is refused.
    if (_scanArea.width() > std::ceil(most.width()) || _scanArea.height() > std::ceil(most.height()))
        return refuse();
    return nullptr;
}

void CZQPV_ICAScanParam::setFunctionUtnit(icl::FunctionalUnit& unit, const ISM_SCAN_PARAM* p) const
{
    unit.setPixelDataType(_pixelDataType);
    unit.setBitDepth(_bitDepth);
    // The measurement unit and the resolution come before the area, because _scanArea is in pixels
    // and physicalSize is expressed in the unit set at that moment.
    unit.setMeasurementUnit(icl::kMeasurementUnitPixels);
    unit.setResolution(_resolution);
    unit.setScaleFactor(100);
    // This throws when an enumeration lacks a needed value. The unit then already has the new
    // pixel type and resolution but not yet the new area.
    setVendorFeature(unit.vendorFeatures());
    if (isPlatenScan())
        unit.setScanArea(QRectF(QPointF(0, 0), unit.physicalSize()));
    else
        unit.setScanArea(_scanArea);
    unit.setScanAreaOrientation(icl::kOrientationTop);
    // The threshold applies to one-bit scans only. For other depths it is still written below but
    // not switched on.
    unit.setUsesThresholdForBlackAndWhiteScanning(_bitDepth == 1);
    // Only the low byte is kept, so 0x180 is sent as 0x80, which is 128.
    unit.setThresholdForBlackAndWhiteScanning(uint8_t(p ? (p->GetThreshold() & 0xFF) : 0));
    unit.setOverviewResolution(75);
    if (unit.type() == icl::kUnitDocumentFeeder) {
        int documentType = CZQPV_ICAUtility::GetICScannerDocumentTypeWithScanParam(p);
        // A document type that the feeder does not list is replaced by A4 and not reported as an
        // error.
        if (!unit.supportedDocumentTypes().count(documentType))
            documentType = icl::kDocumentTypeA4;
        unit.setDocumentType(documentType);
        // Manual duplex is left out on purpose of this test's three cases, so it runs the feeder
        // with duplex scanning off.
        const bool duplex = p && (p->GetADFDuplexForAutoScan() == CM_ON ||
                                  p->GetScanType() == CM_SCAN_TYPE_ADF_AUTO_DUPLEX ||
                                  p->GetScanType() == CM_SCAN_TYPE_ADF_DUPLEX);
        unit.setDuplexScanningEnabled(duplex);
        unit.setOddPageOrientation(icl::kOrientationTop);
        unit.setEvenPageOrientation(icl::kOrientationTop);
    }
}

// Finds features by internal name and gives each a value from the request, or 0 when there is no
// request. The named cases must stay ahead of the two type cases at the end, which switch unknown
// Boolean features off and return unknown enumerations to their default. This keeps a value set
// for an earlier scan from carrying over in those features.
void CZQPV_ICAScanParam::setVendorFeature(const std::vector<std::shared_ptr<icl::Feature>>& features) const
{
    const ISM_SCAN_PARAM* p = _scanParam;
    auto on = [](uint16_t v) { return v == CM_ON ? 1u : 0u; };
    for (const auto& feature : features) {
        if (!feature)
            continue;
        const QString name = feature->internalName();
        const auto type = feature->type();
        if (name == QLatin1String(PVICA_CVF_NAME_IMAGE_ADJUSTMENT)) {
            if (type == icl::Feature::Enumeration)
                setValue(*feature, p ? imageAdjustmentFor(p->GetScanType()) : 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_ZORF) || name == QLatin1String(PVICA_CVF_NAME_REDUCE_DUST) ||
                   name == QLatin1String(PVICA_CVF_NAME_FADING_CORRECTION) ||
                   name == QLatin1String(PVICA_CVF_NAME_GRAIN_CORRECTION) ||
                   name == QLatin1String(PVICA_CVF_NAME_CALIBRATION)) {
            // These features are switched off whatever the request says, and an enumeration among
            // them must therefore offer 0.
            setValue(*feature, 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_CUBS)) {
            if (type == icl::Feature::Enumeration)
                setValue(*feature, p && p->GetCuBS() == CM_ON ? 2 : 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_USM)) {
            setValue(*feature, p ? on(p->GetUSM()) : 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_DESCREEN)) {
            setValue(*feature, p ? on(p->GetDescreen()) : 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_REDUCE_SHOW_THROGHT)) {
            setValue(*feature, p ? on(p->GetReduceShowThrough()) : 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_ADF_REJECTION)) {
            setValue(*feature, p && p->GetADFRejection() == CM_DUPLEX_OUTPUT_2 ? 1 : 0);
        } else if (type == icl::Feature::Boolean) {
            static_cast<icl::BooleanFeature&>(*feature).setValue(false);
        } else if (type == icl::Feature::Enumeration) {
            auto& e = static_cast<icl::EnumerationFeature&>(*feature);
            e.setCurrentValue(e.defaultValue());
        }
    }
}

// A Boolean feature takes each nonzero value as true. An enumeration must offer the value, or a
// PVICA_Error is thrown, which callers have to expect. Features of other types are left alone.
void CZQPV_ICAScanParam::setValue(icl::Feature& feature, uint32_t value)
{
    if (feature.type() == icl::Feature::Boolean) {
        static_cast<icl::BooleanFeature&>(feature).setValue(value != 0);
    } else if (feature.type() == icl::Feature::Enumeration) {
        auto& e = static_cast<icl::EnumerationFeature&>(feature);
        const auto offered = getEnumerationObject(e.values(), value);
        if (!offered)
            throw PVICA_Error(*CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::FeatureValueMissing));
        // The listed number is set, not the requested one: a request for 2 that matched a listed
        // 2.3 sets 2.3.
        e.setCurrentValue(*offered);
    }
}

std::optional<double> CZQPV_ICAScanParam::getEnumerationObject(const std::vector<double>& values, uint32_t value)
{
    // The range is tested before the cast because converting a double that does not fit into
    // uint32_t is undefined in C++. NaN fails the comparisons and is passed over.
    for (double v : values)
        if (v >= 0 && v <= 4294967295.0 && uint32_t(v) == value)
            return v;
    return std::nullopt;
}

QVariantMap CZQPV_ICAScanParam::dictionayOfCCapWithType(const QString& type, int32_t value)
{
    return QVariantMap{{QLatin1String(PVICA_CAP_TYP), type}, {QLatin1String(PVICA_CAP_VAL), qint64(value)}};
}

// Builds the message of vendor capabilities as a map from name to a small map of type and value.
// With the driver dialog on, or without a request, it holds only the entry added at the end.
// Several capabilities are left out instead of being sent as 0, so a missing name and a 0 are
// different messages.
std::optional<QVariantMap> CZQPV_ICAScanParam::dictionaryOfCustomCapability(const icl::ScannerDevice& device,
                                                                            uint32_t docAutoDetect) const
{
    QVariantMap caps;
    const ISM_SCAN_PARAM* p = _scanParam;
    auto add = [&](const char* name, int32_t value) {
        caps.insert(QLatin1String(name), dictionayOfCCapWithType(QStringLiteral("TWON_ONEVALUE"), value));
    };
    if (p && p->GetUIMode() == CM_OFF) {
        const uint32_t scanType = p->GetScanType();
        const uint16_t table = p->GetPVTorvexNumber();
        uint32_t xfer;
        // The two automatic types carry separate transfer types for feeder and book, and the
        // detected source picks one. A source other than the feeder counts as book.
        if (scanType == CM_SCAN_TYPE_DOCUMENT_AUTO || scanType == CM_SCAN_TYPE_AUTO)
            xfer = docAutoDetect == CM_SOURCE_FEEDER ? p->GetXferTypeAutoADF() : p->GetXferTypeAutoBook();
        else
            xfer = p->GetDeviceXferType();
        const bool compressed = p->GetDeviceCompression() == CM_ON;

        // Off gives 0; on gives 3 for the automatic scan type and 2 for the others.
        add(PVICA_CCAP_MSG_AUTO_IMAGE_PROCESS, p->GetAutoImageProcess() != CM_ON ? 0 : (scanType == CM_SCAN_TYPE_AUTO ? 3 : 2));
        add(PVICA_CCAP_MSG_COLOR_MATCHING, 0);
        // Up to table 4 the two entries depend on the compression flag and are absent without it.
        // Above that the format is always sent and depends on the transfer type: table 5 with JPEG
        // at medium quality sends format 2 and compression 2.
        if (table <= 4) {
            if (compressed)
                add(PVICA_CCAP_MSG_DATA_FORMAT, 1);
            if (compressed)
                add(PVICA_CCAP_MSG_JPEG_COMPRESSION, 1);
        } else {
            add(PVICA_CCAP_MSG_DATA_FORMAT, xfer == CM_XFER_JPEG ? 2 : 0);
            if (xfer == CM_XFER_JPEG) {
                const uint32_t q = p->GetJPEGXferQuality();
                add(PVICA_CCAP_MSG_JPEG_COMPRESSION, q == CM_XFER_QUALITY_HIGH ? 3 : (q == CM_XFER_QUALITY_MEDIUM ? 2 : 1));
            }
        }
        add(PVICA_CCAP_MSG_AUTOSCAN, scanType == CM_SCAN_TYPE_AUTO ? 3 : 0);
        const uint16_t paper = p->GetPaperSize();
        add(PVICA_CCAP_MSG_MULTICROP_SLANT, paper == CM_PAPER_MULTI_CROP_PHOTO ? 2 : (paper == CM_PAPER_MULTI_CROP ? 1 : 0));
        if (scanType == CM_SCAN_TYPE_FILM_NEGATIVE || scanType == CM_SCAN_TYPE_FILM_POSITIVE ||
            scanType == CM_SCAN_TYPE_FILM_AUTO) {
            const uint16_t colour = p->GetColorMode();
            // 4 remains for automatic film and for colour modes other than CM_COLOR and CM_GRAY,
            // so a negative in CM_COLOR_48 sends 4.
            int32_t film = 4;
            if (scanType == CM_SCAN_TYPE_FILM_NEGATIVE && colour == CM_COLOR) film = 0;
            else if (scanType == CM_SCAN_TYPE_FILM_POSITIVE && colour == CM_COLOR) film = 1;
            else if (scanType == CM_SCAN_TYPE_FILM_NEGATIVE && colour == CM_GRAY) film = 2;
            else if (scanType == CM_SCAN_TYPE_FILM_POSITIVE && colour == CM_GRAY) film = 3;
            add(PVICA_CCAP_MSG_FILMTYPE, film);
            add(PVICA_CCAP_MSG_FILMSCAN, p->GetShowThumbnailWizard() == CM_ON ? 1 : 0);
        }
        if (paper == CM_PAPER_BUSINESS_CARD_AUTO)
            add(PVICA_CCAP_MSG_AUTOROTATE_IMAGE, 3);
        if (CZQPV_ICAUtility::isBothADFPossibility(p)) {
            const auto unit = device.selectedFunctionalUnit();
            const bool flatbedSelected = unit && unit->type() == icl::kUnitFlatbed;
            // The entry is dropped only when automatic document detection ended on the flatbed.
            // Without a selected unit flatbedSelected is false and the entry is sent.
            if (!(scanType == CM_SCAN_TYPE_DOCUMENT_AUTO && flatbedSelected))
                add(PVICA_CCAP_MSG_ROTATE_REAR_IMAGE, 0);
        }
        add(PVICA_CCAP_MSG_ADF_ASYNCHRONOUS_READ, p->GetADFAsynchronousRead() == CM_ON ? 1 : 0);
        const bool push = p->GetPullPushScan() == CM_PUSH;
        add(PVICA_CCAP_MSG_PULL_PUSH, push ? 1 : 2);
        // The multi-page PDF button alone is not enough; the scan type must also be photo,
        // magazine or document, otherwise 0 is sent.
        const bool mpdf = CZQPV_ICAUtility::isPushMultiPagePDF(p) &&
                          (scanType == CM_SCAN_TYPE_PHOTO || scanType == CM_SCAN_TYPE_MAGAZINE ||
                           scanType == CM_SCAN_TYPE_DOCUMENT);
        add(PVICA_CCAP_MSG_MULTIPAGE_SCAN, mpdf ? 1 : 0);
        if (push)
            add(PVICA_CCAP_MSG_PUSH_BUTTON, pushButtonFor(p->GetPullPushButtonType()));
        if (CZQPV_ICAUtility::isADFSupport(device.availableFunctionalUnitTypes()) && scanType == CM_SCAN_TYPE_AUTO)
            add(PVICA_CCAP_MSG_DUPLEXENABLED, p->GetADFDuplexForAutoScan() == CM_ON ? 1 : 0);
        // Brightness is left out for black and white, where setFunctionUtnit sends a threshold.
        if (p->GetColorMode() != CM_BLACK_AND_WHITE)
            add(PVICA_CCAP_MSG_BRIGHTNESS, p->GetBrightness());
    }
    // Added on every path, so the message is never empty.
    caps.insert(QLatin1String(PVICA_MESSAGE_PV_KEY), QLatin1String(PVICA_MESSAGE_PV_OBJ));
    return caps;
}
