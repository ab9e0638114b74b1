#pragma once

#include <VORDAK/VORDAKExport.h>

#include <ostrel/imagecapture/types.h>
#include <ostrel/imageio/image.h>

#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

#include <cstdint>
#include <vector>

// The scanner view's image corrections (colour controls, hue, tint, temperature, threshold) and
// its free rotation, applied to a page in bands before it is written. Neither step applies when
// the requested area reaches too far beyond the platen or the resolution is above 600 dpi.
class VORDAK_CLASS CZQPV_ICAAdjust {
public:
    // Platen limits in 1/9600 inch.
    static constexpr double kPlatenLength = 112256;
    static constexpr double kPlatenWidth = 81664;

    CZQPV_ICAAdjust(const ostrel::icl::BandData& band, const QVariantMap& scanInfo);

    // The corrected page (of the page's size); false when the step does not apply.
    bool imageAdjust(const ostrel::imageio::Image& page, ostrel::imageio::Image* out);
    // The page rotated by "rotationAngle" and cut to the selection; false when it does not apply.
    bool imageRotate(const ostrel::imageio::Image& page, ostrel::imageio::Image* out);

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

    // Where the page lies in the work area (top-left origin, pixels).
    QRectF GetImageDrawRect() const;
    QSizeF workSize() const;
    const QRectF& nonClippedRectByPixel() const { return _nonClippedRectByPixel; }
    const QSizeF& selectUISizeByPixel() const { return _selectUISizeByPixel; }

    // The scan info's areas in pixels (a missing key leaves the target as it is).
    static void GetScanRectNonClippedInInchesByPixel(QRectF* rect, const QVariantMap& scanInfo);
    static void GetSelectionSizeByPixel(QSizeF* size, const QVariantMap& scanInfo);

private:
    struct Canvas {
        uint32_t width = 0, height = 0, channels = 1;
        std::vector<float> px;   // 0 black to 1 white
        float* at(uint32_t x, uint32_t y) { return px.data() + (size_t(y) * width + x) * channels; }
        const float* at(uint32_t x, uint32_t y) const { return px.data() + (size_t(y) * width + x) * channels; }
    };
    bool makeWorkCanvas(const ostrel::imageio::Image& page, Canvas* canvas) const;
    void applyFilter(Canvas& canvas, const QVariantMap& correction) const;
    ostrel::imageio::Image toImage(const Canvas& canvas, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                                   uint32_t depth) const;

    QVariantMap _scanInfo;
    ostrel::icl::BandData _bandData;
    QRectF _nonClippedRectByPixel;
    QSizeF _selectUISizeByPixel;
};
