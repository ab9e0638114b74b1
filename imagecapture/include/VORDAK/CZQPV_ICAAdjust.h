// The scanner view's image corrections and free rotation of a page in bands.
#pragma once

#include <VORDAK/CZQPV_ICAPageRows.h>
#include <VORDAK/VORDAKExport.h>

#include <ostrel/imagecapture/types.h>
#include <ostrel/imageio/image.h>

#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

#include <cstdint>
#include <memory>

// The scanner view's image corrections (colour controls, hue, tint, temperature, threshold) and
// its free rotation, applied to a page in bands before it is written. Neither step applies when
// the requested area reaches too far beyond the platen or the resolution is above 600 dpi.
//
// Both steps work on the page's own samples a few rows at a time (each step is a reader over the
// rows of the step before), so a page of any size is corrected with the memory of some rows: the
// corrections act on each pixel alone, and the rotation holds only the rows of the page that the
// rows asked for turn across.
class VORDAK_CLASS CZQPV_ICAAdjust {
public:
    // Platen limits in 1/9600 inch.
    static constexpr double kPlatenLength = 112256;
    static constexpr double kPlatenWidth = 81664;

    CZQPV_ICAAdjust(const ostrel::icl::BandData& band, const QVariantMap& scanInfo);

    // Replaces *page by the corrected page (of the page's size; a 1-bit page comes out as 8-bit
    // gray); false, with *page left as it is, when the step does not apply.
    bool adjustRows(std::unique_ptr<CZQPV_ICAPageRows>* page) const;
    // Replaces *page by the page turned by "rotationAngle" and cut to the selection; false, with
    // *page left as it is, when the step does not apply.
    bool rotateRows(std::unique_ptr<CZQPV_ICAPageRows>* page) const;
    // The same two steps on a page held in memory.
    bool imageAdjust(const ostrel::imageio::Image& page, ostrel::imageio::Image* out) const;
    bool imageRotate(const ostrel::imageio::Image& page, ostrel::imageio::Image* out) const;

    // Angles (radians).
    double GetAngle() const;
    double GetAngleWithin360() const;
    double GetAngleWithin090() const;
    int GetAngleType() const;
    double GetExtraWidth() const { return 0; }
    double GetExtraWidthAfterRotation() const;
    bool isRotation90or270() const;

    // The requested area against the platen.
    double GetMinusX() const;
    double GetMinusY() const;
    double GetMargin() const;
    double GetMarginLow() const;
    bool isBeyondUp() const;
    bool isBeyondLow() const;
    bool isBeyondLeft() const;
    bool isBeyondRight() const;
    bool isAdjust() const;

    // Where the page lies in the work area (top-left origin, pixels): the requested area, white
    // where the platen did not reach.
    QRectF GetImageDrawRect() const;
    QSizeF workSize() const;
    const QRectF& nonClippedRectByPixel() const { return _nonClippedRectByPixel; }
    const QSizeF& selectUISizeByPixel() const { return _selectUISizeByPixel; }

    // The scan info's areas in pixels (a missing key leaves the target as it is).
    static void GetScanRectNonClippedInInchesByPixel(QRectF* rect, const QVariantMap& scanInfo);
    static void GetSelectionSizeByPixel(QSizeF* size, const QVariantMap& scanInfo);

private:
    // The channels of the work area: colour for an RGB page, else gray.
    uint32_t workChannels(const CZQPV_ICAPageShape& page) const;

    QVariantMap _scanInfo;
    ostrel::icl::BandData _bandData;
    QRectF _nonClippedRectByPixel;
    QSizeF _selectUISizeByPixel;
};
