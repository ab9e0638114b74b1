// The settings of one scan request as the device layer sends them to the driver.
#pragma once

#include <VORDAK/PVICA_Error.h>
#include <VORDAK/VORDAKExport.h>

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ISM_SCAN_PARAM;

namespace ostrel::icl {
class Feature;
class FunctionalUnit;
class ScannerDevice;
}  // namespace ostrel::icl

// The settings of one scan request: a private clone of the caller's request, the image-capture
// settings derived from it and the names of the page files.
class VORDAK_CLASS CZQPV_ICAScanParam {
public:
    CZQPV_ICAScanParam();
    ~CZQPV_ICAScanParam();
    CZQPV_ICAScanParam(const CZQPV_ICAScanParam&) = delete;
    CZQPV_ICAScanParam& operator=(const CZQPV_ICAScanParam&) = delete;

    // Fills the object from the request; false when the request could not be cloned. A null
    // request sets nothing (and is not an error).
    bool setParameter(const ISM_SCAN_PARAM* scanParam, const QSizeF* scanSize, const QString& savePath);
    // Page numbers are shown in the status unless the request runs from the driver dialog or
    // stitches.
    static bool IsPageDisplayValue(const ISM_SCAN_PARAM* scanParam);

    // File transfer into the folder of the save path, under its last component, as TIFF or JPEG.
    void setICScannerDevice(ostrel::icl::ScannerDevice& device) const;
    // The request's settings on the selected unit, in the order the driver expects them. Throws
    // a PVICA_Error 0xFCA07 when a vendor feature does not offer the value to be set.
    void setFunctionUtnit(ostrel::icl::FunctionalUnit& unit, const ISM_SCAN_PARAM* scanParam) const;
    // 0xFCA07 when the unit does not offer the request's resolution, or its area is larger than
    // the unit (a platen scan takes the unit's own size); checked before the driver is asked to
    // scan, so that no page is made. Nothing for the driver dialog, where the user chooses.
    PVICA_ErrorPtr checkUnitOffers(const ostrel::icl::FunctionalUnit& unit) const;
    // The whole platen is scanned (multi-crop paper, automatic scan or no size given).
    bool isPlatenScan() const;
    void setVendorFeature(const std::vector<std::shared_ptr<ostrel::icl::Feature>>& features) const;
    static void setValue(ostrel::icl::Feature& feature, uint32_t value);
    // The offered number whose unsigned value equals the wanted one.
    static std::optional<double> getEnumerationObject(const std::vector<double>& values, uint32_t value);

    // The custom capabilities for the driver; nothing when no capability entry could be made.
    // docAutoDetect is the feeder check result of the running scan.
    std::optional<QVariantMap> dictionaryOfCustomCapability(const ostrel::icl::ScannerDevice& device,
                                                            uint32_t docAutoDetect) const;
    static QVariantMap dictionayOfCCapWithType(const QString& type, int32_t value);

    const ISM_SCAN_PARAM* scanParam() const { return _scanParam; }
    bool isUION() const { return _isUION; }
    bool isPageDisplay() const { return _isPageDisplay; }
    uint32_t resolution() const { return _resolution; }
    uint32_t pixelDataType() const { return _pixelDataType; }
    uint32_t bitDepth() const { return _bitDepth; }
    QRectF scanArea() const { return _scanArea; }
    const QString& savePath() const { return _savePath; }
    const QString& downloadsDirectory() const { return _downloadsDirectory; }
    const QString& documentName() const { return _documentName; }
    const QString& documentUTI() const { return _documentUTI; }

private:
    ISM_SCAN_PARAM* _scanParam = nullptr;
    bool _isUION = false;
    bool _isPageDisplay = false;
    uint32_t _resolution = 300;
    uint32_t _pixelDataType = 1;
    uint32_t _bitDepth = 8;
    QRectF _scanArea;
    QString _savePath;
    QString _downloadsDirectory;
    QString _documentName;
    QString _documentUTI;
};
