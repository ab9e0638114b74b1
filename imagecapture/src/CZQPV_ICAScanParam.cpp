#include <VORDAK/CZQPV_ICAScanParam.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>
#include <VORDAK/PVICA_Error.h>

#include <Brask/SMScanParam.h>

#include <ostrel/imagecapture/device.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace icl = ostrel::icl;

namespace {

constexpr uint16_t kOn = 4080;
constexpr uint16_t kUIModeNone = 4081;
constexpr uint16_t kPush = 4771;
constexpr uint16_t kColourBW = 4222;

uint32_t resolutionFor(uint16_t code)
{
    switch (code) {
    case 4280: return 75;
    case 4281: return 100;
    case 4282: return 150;
    case 4283: return 200;
    case 4285: return 400;
    case 4286: return 600;
    case 4287: return 800;
    case 4288: return 1200;
    case 4289: return 1600;
    case 4290: return 2400;
    case 4291: return 3200;
    case 4292: return 4800;
    case 4293: return 6400;
    case 4294: return 9600;
    case 4295: return 12800;
    default: return 300;   // 4284 and anything unknown
    }
}

uint32_t imageAdjustmentFor(uint32_t scanType)
{
    switch (scanType) {
    case 4160: return 1;
    case 4161: return 3;
    case 4162: case 4163: return 2;
    case 4164: case 4165: case 4166: return 1;
    case 4167: case 4168: case 4169: return 2;
    case 4170: return 4;
    case 4171: return 2;
    default: return 0;
    }
}

int32_t pushButtonFor(uint16_t type)
{
    switch (type) {
    case 3316: return 5;
    case 3317: return 6;
    case 3318: return 7;
    case 3319: return 3;
    case 3320: return 0;
    case 3321: return 1;
    case 3322: return 2;
    case 3334: return 4;
    case 3339: return 9;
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

bool CZQPV_ICAScanParam::setParameter(const ISM_SCAN_PARAM* p, const QSizeF* scanSize, const QString& savePath)
{
    if (!p)
        return true;
    if (_scanParam)
        DELETE_SM_SCAN_PARAM(&_scanParam);
    if (NEW_SM_SCAN_PARAM_CLONE(&_scanParam, p) != 0 || !_scanParam) {
        _scanParam = nullptr;
        return false;
    }
    if (p->GetUIMode() == kUIModeNone) {
        _isUION = false;
        _isPageDisplay = IsPageDisplayValue(p);
        _resolution = resolutionFor(p->GetResolution());
        switch (p->GetColorMode()) {
        case 4221: _pixelDataType = icl::kPixelDataTypeGray; _bitDepth = 8; break;
        case 4222: _pixelDataType = icl::kPixelDataTypeBW; _bitDepth = 1; break;
        case 4223: _pixelDataType = icl::kPixelDataTypeGray; _bitDepth = 16; break;
        case 4224: _pixelDataType = icl::kPixelDataTypeRGB; _bitDepth = 16; break;
        default: _pixelDataType = icl::kPixelDataTypeRGB; _bitDepth = 8; break;   // 4220 and unknown
        }
        _scanArea = QRectF(0, 0, scanSize ? scanSize->width() : 0.0, scanSize ? scanSize->height() : 0.0);
        _documentUTI = p->GetDeviceCompression() == kOn ? QStringLiteral("public.jpeg") : QStringLiteral("public.tiff");
    } else {
        _isUION = true;
    }
    _savePath = savePath;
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
    return type != 3305 && type != 3306;
}

void CZQPV_ICAScanParam::setICScannerDevice(icl::ScannerDevice& device) const
{
    device.setTransferMode(icl::kTransferModeFileBased);
    device.setDownloadsDirectory(_downloadsDirectory);
    device.setDocumentName(_documentName);
    device.setDocumentUTI(_documentUTI);
}

bool CZQPV_ICAScanParam::isPlatenScan() const
{
    if (!_scanParam)
        return _scanArea.width() == 0 && _scanArea.height() == 0;
    const uint16_t paper = _scanParam->GetPaperSize();
    return paper == 4240 || paper == 4241 || paper == 4261 || paper == 4264 || _scanParam->GetScanType() == 4170 ||
           (_scanArea.width() == 0 && _scanArea.height() == 0);
}

namespace {

// The unit's physical size in inches, whatever measurement unit it is set to now.
QSizeF physicalSizeInInches(const icl::FunctionalUnit& unit)
{
    const QSizeF size = unit.physicalSize();
    switch (unit.measurementUnit()) {
    case icl::kMeasurementUnitPixels:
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

PVICA_ErrorPtr CZQPV_ICAScanParam::checkUnitOffers(const icl::FunctionalUnit& unit) const
{
    if (_isUION)   // the driver dialog lets the user choose among what the unit offers
        return nullptr;
    auto refuse = [] { return CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::FeatureValueMissing); };
    const std::vector<uint32_t> offered = unit.supportedResolutions();
    if (std::find(offered.begin(), offered.end(), _resolution) == offered.end())
        return refuse();
    if (isPlatenScan())   // scans the unit's own size
        return nullptr;
    // The area in pixels at the scan's resolution; a part of a pixel beyond the unit is rounding.
    const QSizeF most = physicalSizeInInches(unit) * double(_resolution);
    if (_scanArea.width() > std::ceil(most.width()) || _scanArea.height() > std::ceil(most.height()))
        return refuse();
    return nullptr;
}

void CZQPV_ICAScanParam::setFunctionUtnit(icl::FunctionalUnit& unit, const ISM_SCAN_PARAM* p) const
{
    unit.setPixelDataType(_pixelDataType);
    unit.setBitDepth(_bitDepth);
    unit.setMeasurementUnit(icl::kMeasurementUnitPixels);
    unit.setResolution(_resolution);
    unit.setScaleFactor(100);
    setVendorFeature(unit.vendorFeatures());
    if (isPlatenScan())
        unit.setScanArea(QRectF(QPointF(0, 0), unit.physicalSize()));
    else
        unit.setScanArea(_scanArea);
    unit.setScanAreaOrientation(icl::kOrientationTop);
    unit.setUsesThresholdForBlackAndWhiteScanning(_bitDepth == 1);
    unit.setThresholdForBlackAndWhiteScanning(uint8_t(p ? (p->GetThreshold() & 0xFF) : 0));
    unit.setOverviewResolution(75);
    if (unit.type() == icl::kUnitDocumentFeeder) {
        int documentType = CZQPV_ICAUtility::GetICScannerDocumentTypeWithScanParam(p);
        if (!unit.supportedDocumentTypes().count(documentType))
            documentType = icl::kDocumentTypeA4;
        unit.setDocumentType(documentType);
        const bool duplex = p && (p->GetADFDuplexForAutoScan() == kOn || p->GetScanType() == 4169 ||
                                  p->GetScanType() == 4171);
        unit.setDuplexScanningEnabled(duplex);
        unit.setOddPageOrientation(icl::kOrientationTop);
        unit.setEvenPageOrientation(icl::kOrientationTop);
    }
}

void CZQPV_ICAScanParam::setVendorFeature(const std::vector<std::shared_ptr<icl::Feature>>& features) const
{
    const ISM_SCAN_PARAM* p = _scanParam;
    auto on = [](uint16_t v) { return v == kOn ? 1u : 0u; };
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
            setValue(*feature, 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_CUBS)) {
            if (type == icl::Feature::Enumeration)
                setValue(*feature, p && p->GetCuBS() == kOn ? 2 : 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_USM)) {
            setValue(*feature, p ? on(p->GetUSM()) : 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_DESCREEN)) {
            setValue(*feature, p ? on(p->GetDescreen()) : 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_REDUCE_SHOW_THROGHT)) {
            setValue(*feature, p ? on(p->GetReduceShowThrough()) : 0);
        } else if (name == QLatin1String(PVICA_CVF_NAME_ADF_REJECTION)) {
            setValue(*feature, p && p->GetADFRejection() == 3618 ? 1 : 0);
        } else if (type == icl::Feature::Boolean) {
            static_cast<icl::BooleanFeature&>(*feature).setValue(false);
        } else if (type == icl::Feature::Enumeration) {
            auto& e = static_cast<icl::EnumerationFeature&>(*feature);
            e.setCurrentValue(e.defaultValue());
        }
    }
}

void CZQPV_ICAScanParam::setValue(icl::Feature& feature, uint32_t value)
{
    if (feature.type() == icl::Feature::Boolean) {
        static_cast<icl::BooleanFeature&>(feature).setValue(value != 0);
    } else if (feature.type() == icl::Feature::Enumeration) {
        auto& e = static_cast<icl::EnumerationFeature&>(feature);
        const auto offered = getEnumerationObject(e.values(), value);
        if (!offered)
            throw PVICA_Error(*CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::FeatureValueMissing));
        e.setCurrentValue(*offered);
    }
}

std::optional<double> CZQPV_ICAScanParam::getEnumerationObject(const std::vector<double>& values, uint32_t value)
{
    for (double v : values)
        if (v >= 0 && v <= 4294967295.0 && uint32_t(v) == value)
            return v;
    return std::nullopt;
}

QVariantMap CZQPV_ICAScanParam::dictionayOfCCapWithType(const QString& type, int32_t value)
{
    return QVariantMap{{QLatin1String(PVICA_CAP_TYP), type}, {QLatin1String(PVICA_CAP_VAL), qint64(value)}};
}

std::optional<QVariantMap> CZQPV_ICAScanParam::dictionaryOfCustomCapability(const icl::ScannerDevice& device,
                                                                            uint32_t docAutoDetect) const
{
    QVariantMap caps;
    const ISM_SCAN_PARAM* p = _scanParam;
    auto add = [&](const char* name, int32_t value) {
        caps.insert(QLatin1String(name), dictionayOfCCapWithType(QStringLiteral("TWON_ONEVALUE"), value));
    };
    if (p && p->GetUIMode() == kUIModeNone) {
        const uint32_t scanType = p->GetScanType();
        const uint16_t table = p->GetPVTorvexNumber();
        uint32_t xfer;
        if (scanType == 4163 || scanType == 4170)
            xfer = docAutoDetect == 2 ? p->GetXferTypeAutoADF() : p->GetXferTypeAutoBook();
        else
            xfer = p->GetDeviceXferType();
        const bool compressed = p->GetDeviceCompression() == kOn;

        add(PVICA_CCAP_MSG_AUTO_IMAGE_PROCESS, p->GetAutoImageProcess() != kOn ? 0 : (scanType == 4170 ? 3 : 2));
        add(PVICA_CCAP_MSG_COLOR_MATCHING, 0);
        if (table <= 4) {
            if (compressed)
                add(PVICA_CCAP_MSG_DATA_FORMAT, 1);
            if (compressed)
                add(PVICA_CCAP_MSG_JPEG_COMPRESSION, 1);
        } else {
            add(PVICA_CCAP_MSG_DATA_FORMAT, xfer == 5151 ? 2 : 0);
            if (xfer == 5151) {
                const uint32_t q = p->GetJPEGXferQuality();
                add(PVICA_CCAP_MSG_JPEG_COMPRESSION, q == 5162 ? 3 : (q == 5161 ? 2 : 1));
            }
        }
        add(PVICA_CCAP_MSG_AUTOSCAN, scanType == 4170 ? 3 : 0);
        const uint16_t paper = p->GetPaperSize();
        add(PVICA_CCAP_MSG_MULTICROP_SLANT, paper == 4241 ? 2 : (paper == 4240 ? 1 : 0));
        if (scanType == 4164 || scanType == 4165 || scanType == 4166) {
            const uint16_t colour = p->GetColorMode();
            int32_t film = 4;
            if (scanType == 4164 && colour == 4220) film = 0;
            else if (scanType == 4165 && colour == 4220) film = 1;
            else if (scanType == 4164 && colour == 4221) film = 2;
            else if (scanType == 4165 && colour == 4221) film = 3;
            add(PVICA_CCAP_MSG_FILMTYPE, film);
            add(PVICA_CCAP_MSG_FILMSCAN, p->GetShowThumbnailWizard() == kOn ? 1 : 0);
        }
        if (paper == 4242)
            add(PVICA_CCAP_MSG_AUTOROTATE_IMAGE, 3);
        if (CZQPV_ICAUtility::isBothADFPossibility(p)) {
            const auto unit = device.selectedFunctionalUnit();
            const bool flatbedSelected = unit && unit->type() == icl::kUnitFlatbed;
            if (!(scanType == 4163 && flatbedSelected))
                add(PVICA_CCAP_MSG_ROTATE_REAR_IMAGE, 0);
        }
        add(PVICA_CCAP_MSG_ADF_ASYNCHRONOUS_READ, p->GetADFAsynchronousRead() == kOn ? 1 : 0);
        const bool push = p->GetPullPushScan() == kPush;
        add(PVICA_CCAP_MSG_PULL_PUSH, push ? 1 : 2);
        const bool mpdf = CZQPV_ICAUtility::isPushMultiPagePDF(p) &&
                          (scanType == 4160 || scanType == 4161 || scanType == 4162);
        add(PVICA_CCAP_MSG_MULTIPAGE_SCAN, mpdf ? 1 : 0);
        if (push)
            add(PVICA_CCAP_MSG_PUSH_BUTTON, pushButtonFor(p->GetPullPushButtonType()));
        if (CZQPV_ICAUtility::isADFSupport(device.availableFunctionalUnitTypes()) && scanType == 4170)
            add(PVICA_CCAP_MSG_DUPLEXENABLED, p->GetADFDuplexForAutoScan() == kOn ? 1 : 0);
        if (p->GetColorMode() != kColourBW)
            add(PVICA_CCAP_MSG_BRIGHTNESS, p->GetBrightness());
    }
    caps.insert(QLatin1String(PVICA_MESSAGE_PV_KEY), QLatin1String(PVICA_MESSAGE_PV_OBJ));
    return caps;
}
