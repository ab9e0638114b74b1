// Image corrections and free rotation of pages from the scanner view.
#include <VORDAK/CZQPV_ICAAdjust.h>

#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace icl = ostrel::icl;
namespace io = ostrel::imageio;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The largest work area the corrections take on (floats); larger pages are written as scanned.
constexpr uint64_t kMaxCanvasFloats = uint64_t(1) << 27;

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

float luminance(const float* p) { return 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2]; }

double number(const QVariantMap& m, const char* key, double fallback)
{
    const QVariant v = m.value(QLatin1String(key));
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : fallback;
}

}  // namespace

// ---- scan info in pixels ----

void CZQPV_ICAAdjust::GetScanRectNonClippedInInchesByPixel(QRectF* rect, const QVariantMap& scanInfo)
{
    const QVariant r = scanInfo.value(QStringLiteral("scanRectNonClippedInInches"));
    const QVariant res = scanInfo.value(QStringLiteral("scanResolution"));
    if (!r.isValid() || !res.isValid() || !r.canConvert<QRectF>())
        return;
    const QRectF in = r.toRectF();
    const double dpi = res.toDouble();
    *rect = QRectF(std::floor(in.x() * dpi), std::floor(in.y() * dpi), std::floor(in.width() * dpi),
                   std::floor(in.height() * dpi));
}

void CZQPV_ICAAdjust::GetSelectionSizeByPixel(QSizeF* size, const QVariantMap& scanInfo)
{
    const QVariant s = scanInfo.value(QStringLiteral("selectionSizeInInches"));
    const QVariant res = scanInfo.value(QStringLiteral("scanResolution"));
    if (!s.isValid() || !res.isValid() || !s.canConvert<QSizeF>())
        return;
    const QSizeF in = s.toSizeF();
    const double dpi = res.toDouble();
    *size = QSizeF(std::floor(in.width() * dpi), std::floor(in.height() * dpi));
}

CZQPV_ICAAdjust::CZQPV_ICAAdjust(const icl::BandData& band, const QVariantMap& scanInfo)
    : _scanInfo(scanInfo), _bandData(band)
{
    _bandData.dataBuffer.reset();   // only the page's description is kept
    _nonClippedRectByPixel = QRectF(0, 0, 0, 0);
    _selectUISizeByPixel = QSizeF(0, 0);
    GetScanRectNonClippedInInchesByPixel(&_nonClippedRectByPixel, scanInfo);
    GetSelectionSizeByPixel(&_selectUISizeByPixel, scanInfo);
    const double w = band.fullImageWidth, h = band.fullImageHeight;
    if (_nonClippedRectByPixel.width() < 1 || _nonClippedRectByPixel.height() < 1)
        _nonClippedRectByPixel.setSize(w > h ? QSizeF(h, w) : QSizeF(w, h));
    if (_selectUISizeByPixel.width() < 1 || _selectUISizeByPixel.height() < 1)
        _selectUISizeByPixel = QSizeF(w, h);
}

// ---- angles ----

double CZQPV_ICAAdjust::GetAngle() const { return number(_scanInfo, "rotationAngle", 0); }

double CZQPV_ICAAdjust::GetAngleWithin360() const
{
    const double a = GetAngle();
    const double q = std::trunc(a / (2 * kPi));
    return a >= 0 ? a - 2 * q * kPi : a + (2 * std::fabs(q) + 2) * kPi;
}

double CZQPV_ICAAdjust::GetAngleWithin090() const
{
    const double w = GetAngleWithin360();
    if (w < kPi / 2)
        return w;
    if (w < kPi)
        return w - kPi / 2;
    if (w < 3 * kPi / 2)
        return w - kPi;
    return w - 3 * kPi / 2;
}

int CZQPV_ICAAdjust::GetAngleType() const
{
    const double w = GetAngleWithin360();
    return w < kPi / 2 ? 0 : w < kPi ? 1 : w < 3 * kPi / 2 ? 2 : 3;
}

double CZQPV_ICAAdjust::GetExtraWidthAfterRotation() const
{
    const double a = GetAngleWithin090();
    const int t = GetAngleType();
    const double d = (t == 0 || t == 2) ? std::cos(a) : std::sin(a);
    return d == 0 ? 0 : GetExtraWidth() / d;
}

bool CZQPV_ICAAdjust::isRotation90or270() const
{
    if (!(GetAngle() < 1.0))
        return false;
    const double bw = _bandData.fullImageWidth, bh = _bandData.fullImageHeight;
    const double rw = _nonClippedRectByPixel.width(), rh = _nonClippedRectByPixel.height();
    return (bw > bh && rh > rw) || (bh > bw && rw > rh);
}

// ---- the requested area ----

double CZQPV_ICAAdjust::GetMinusX() const { return _nonClippedRectByPixel.x() < 0 ? -_nonClippedRectByPixel.x() : 0; }
double CZQPV_ICAAdjust::GetMinusY() const { return _nonClippedRectByPixel.y() < 0 ? -_nonClippedRectByPixel.y() : 0; }
double CZQPV_ICAAdjust::GetMargin() const { return number(_scanInfo, "scanResolution", 0); }
double CZQPV_ICAAdjust::GetMarginLow() const { return 3 * number(_scanInfo, "scanResolution", 0); }

bool CZQPV_ICAAdjust::isBeyondUp() const
{
    return GetMinusY() > GetMargin() || GetMinusY() > _nonClippedRectByPixel.height() * 0.5;
}

bool CZQPV_ICAAdjust::isBeyondLow() const
{
    const double l = GetMargin() / 9600 * kPlatenLength;
    const double b = _nonClippedRectByPixel.y() + _nonClippedRectByPixel.height();
    return b > GetMarginLow() + l || b - l > _nonClippedRectByPixel.height() * 0.5;
}

bool CZQPV_ICAAdjust::isBeyondLeft() const
{
    return GetMinusX() > GetMargin() || GetMinusX() > _nonClippedRectByPixel.width() * 0.5;
}

bool CZQPV_ICAAdjust::isBeyondRight() const
{
    const double w = GetMargin() / 9600 * kPlatenWidth;
    const double e = _nonClippedRectByPixel.x() + _nonClippedRectByPixel.width();
    return e > GetMargin() + w || e - w > _nonClippedRectByPixel.width() * 0.5;
}

bool CZQPV_ICAAdjust::isAdjust() const
{
    if (GetMargin() > 600)
        return false;
    return !(isBeyondUp() || isBeyondLow() || isBeyondLeft() || isBeyondRight());
}

// ---- the work area ----

QSizeF CZQPV_ICAAdjust::workSize() const
{
    const QSizeF s = _nonClippedRectByPixel.size();
    return isRotation90or270() ? QSizeF(s.height(), s.width()) : s;
}

QRectF CZQPV_ICAAdjust::GetImageDrawRect() const
{
    // The scanned part sits where it lies within the requested area: moved right by the part of
    // the area left of the platen, and at the top of the area unless the area starts above the
    // platen (then the white part above the platen comes first).
    const double ctxH = std::trunc(workSize().height());
    const double bh = _bandData.fullImageHeight;
    const double below = ctxH - bh;
    const double y = (below > 0 && !(_nonClippedRectByPixel.y() > 0)) ? below : 0;
    return QRectF(GetMinusX(), y, _bandData.fullImageWidth, bh);
}

bool CZQPV_ICAAdjust::makeWorkCanvas(const io::Image& page, Canvas* canvas) const
{
    if (page.empty())
        return false;
    const QSizeF size = workSize();
    const uint32_t w = uint32_t(std::max(0.0, std::trunc(size.width())));
    const uint32_t h = uint32_t(std::max(0.0, std::trunc(size.height())));
    const uint32_t ch = _bandData.pixelDataType == icl::kPixelDataTypeRGB && page.channels >= 3 ? 3 : 1;
    if (w == 0 || h == 0 || uint64_t(w) * h * ch > kMaxCanvasFloats)
        return false;
    canvas->width = w;
    canvas->height = h;
    canvas->channels = ch;
    canvas->px.assign(size_t(w) * h * ch, 1.0f);
    const QRectF r = GetImageDrawRect();
    const int64_t x0 = int64_t(r.x()), y0 = int64_t(r.y());
    for (uint32_t y = 0; y < page.height; ++y) {
        const int64_t ty = y0 + y;
        if (ty < 0 || ty >= h)
            continue;
        const uint8_t* row = page.row(y);
        for (uint32_t x = 0; x < page.width; ++x) {
            const int64_t tx = x0 + x;
            if (tx < 0 || tx >= w)
                continue;
            float* out = canvas->at(uint32_t(tx), uint32_t(ty));
            for (uint32_t c = 0; c < ch; ++c) {
                const uint32_t s = page.channels >= 3 ? c : 0;
                float v;
                if (page.bitsPerSample == 1)
                    v = (row[x / 8] & (0x80 >> (x % 8))) ? 1.0f : 0.0f;
                else if (page.bitsPerSample == 16)
                    v = reinterpret_cast<const uint16_t*>(row)[size_t(x) * page.channels + s] / 65535.0f;
                else
                    v = row[size_t(x) * page.channels + s] / 255.0f;
                out[c] = v;
            }
        }
    }
    return true;
}

io::Image CZQPV_ICAAdjust::toImage(const Canvas& canvas, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                                   uint32_t depth) const
{
    io::Image out;
    const uint32_t bits = depth == 16 ? 16 : 8;
    if (out.allocate(w, h, bits, canvas.channels, false) != io::Error::None)
        return io::Image();
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = out.row(y);
        for (uint32_t x = 0; x < w; ++x) {
            const bool inside = x0 + x < canvas.width && y0 + y < canvas.height;
            const float* p = inside ? canvas.at(x0 + x, y0 + y) : nullptr;
            for (uint32_t c = 0; c < canvas.channels; ++c) {
                const float v = p ? clamp01(p[c]) : 1.0f;
                if (bits == 16)
                    reinterpret_cast<uint16_t*>(row)[size_t(x) * canvas.channels + c] = uint16_t(std::lround(v * 65535));
                else
                    row[size_t(x) * canvas.channels + c] = uint8_t(std::lround(v * 255));
            }
        }
    }
    return out;
}

// ---- corrections ----

void CZQPV_ICAAdjust::applyFilter(Canvas& canvas, const QVariantMap& f) const
{
    const QString name = f.value(QStringLiteral("ciFilterClass")).toString();
    const size_t n = size_t(canvas.width) * canvas.height;
    const uint32_t ch = canvas.channels;
    float* px = canvas.px.data();
    if (name == QLatin1String("CIColorControls")) {
        const float s = float(number(f, "inputSaturation", 1)), b = float(number(f, "inputBrightness", 0)),
                    c = float(number(f, "inputContrast", 1));
        for (size_t i = 0; i < n; ++i) {
            float* p = px + i * ch;
            for (uint32_t k = 0; k < ch; ++k)
                p[k] = ((p[k] + b) - 0.5f) * c + 0.5f;
            if (ch == 3) {
                const float l = luminance(p);
                for (uint32_t k = 0; k < 3; ++k)
                    p[k] = l + s * (p[k] - l);
            }
            for (uint32_t k = 0; k < ch; ++k)
                p[k] = clamp01(p[k]);
        }
    } else if (name == QLatin1String("CIHueAdjust")) {
        if (ch != 3)
            return;
        const float a = float(number(f, "inputAngle", 0));
        const float cs = std::cos(a), sn = std::sin(a);
        for (size_t i = 0; i < n; ++i) {
            float* p = px + i * 3;
            // Turn the colour around the gray axis in YIQ.
            const float y = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
            const float ii = 0.596f * p[0] - 0.274f * p[1] - 0.322f * p[2];
            const float q = 0.211f * p[0] - 0.523f * p[1] + 0.312f * p[2];
            const float i2 = ii * cs - q * sn, q2 = ii * sn + q * cs;
            p[0] = clamp01(y + 0.956f * i2 + 0.621f * q2);
            p[1] = clamp01(y - 0.272f * i2 - 0.647f * q2);
            p[2] = clamp01(y - 1.106f * i2 + 1.703f * q2);
        }
    } else if (name == QLatin1String("IKTintCorrection") || name == QLatin1String("IKTemperatureCorrection")) {
        if (ch != 3)
            return;
        const float power = float(number(f, "inputPower", 0)) * 0.1f;
        const bool tint = name == QLatin1String("IKTintCorrection");
        for (size_t i = 0; i < n; ++i) {
            float* p = px + i * 3;
            if (tint) {   // green against magenta
                p[0] = clamp01(p[0] - power * 0.5f);
                p[1] = clamp01(p[1] + power);
                p[2] = clamp01(p[2] - power * 0.5f);
            } else {      // warm against cool
                p[0] = clamp01(p[0] + power);
                p[2] = clamp01(p[2] - power);
            }
        }
    } else if (name == QLatin1String("IKThresholdCorrection")) {
        if (_bandData.bitsPerComponent == 1)
            return;
        const float t = float(number(f, "inputPower", 0.5));
        for (size_t i = 0; i < n; ++i) {
            float* p = px + i * ch;
            const float l = ch == 3 ? luminance(p) : p[0];
            const float v = l >= t ? 1.0f : 0.0f;
            for (uint32_t k = 0; k < ch; ++k)
                p[k] = v;
        }
    }
}

bool CZQPV_ICAAdjust::imageAdjust(const io::Image& page, io::Image* out)
{
    if (!isAdjust() || page.empty())
        return false;
    Canvas canvas;
    if (!makeWorkCanvas(page, &canvas))
        return false;
    for (const QVariant& c : _scanInfo.value(QStringLiteral("imageCorrection")).toList())
        applyFilter(canvas, c.toMap());
    // The corrected page is taken back from where it was drawn.
    const QRectF r = GetImageDrawRect();
    io::Image result = toImage(canvas, uint32_t(std::ceil(r.x())), uint32_t(std::ceil(r.y())), page.width,
                               page.height, page.bitsPerSample);
    if (result.empty())
        return false;
    *out = std::move(result);
    return true;
}

// ---- rotation ----

bool CZQPV_ICAAdjust::imageRotate(const io::Image& page, io::Image* out)
{
    if (!isAdjust() || page.empty())
        return false;
    Canvas source;
    if (!makeWorkCanvas(page, &source))
        return false;
    const double sw = _selectUISizeByPixel.width(), sh = _selectUISizeByPixel.height();
    // Turned clockwise on the page by the angle; the turned area is moved to the origin.
    const double angle = GetAngle();
    const double c0 = std::cos(angle), s0 = std::sin(angle);
    const double W = source.width, H = source.height;
    const double xs[4] = {0, W * c0, -H * s0, W * c0 - H * s0};
    const double ys[4] = {0, W * s0, H * c0, W * s0 + H * c0};
    const double minX = *std::min_element(xs, xs + 4), minY = *std::min_element(ys, ys + 4);
    const double a = GetAngleWithin090(), s = std::sin(a), c = std::cos(a);
    const double e = GetExtraWidthAfterRotation();
    const int t = GetAngleType();
    const double cropX = sh * s * c + ((t == 1 || t == 2) ? e : 0);
    const double cropY = sw * s * c;
    const double cw = sw - 1 - e, chgt = sh - 1;
    if (!(cw >= 1) || !(chgt >= 1))
        return false;
    const uint32_t ow = uint32_t(std::trunc(cw)), oh = uint32_t(std::trunc(chgt));
    const double ox = std::ceil(cropX), oy = std::ceil(cropY);
    Canvas turned;
    turned.width = ow;
    turned.height = oh;
    turned.channels = source.channels;
    if (uint64_t(ow) * oh * source.channels > kMaxCanvasFloats)
        return false;
    turned.px.assign(size_t(ow) * oh * source.channels, 1.0f);
    for (uint32_t y = 0; y < oh; ++y) {
        for (uint32_t x = 0; x < ow; ++x) {
            // The point of the turned area, back in the source (nearest pixel, white outside).
            const double X = ox + x + 0.5 + minX, Y = oy + y + 0.5 + minY;
            const double sx = X * c0 + Y * s0, sy = -X * s0 + Y * c0;
            if (sx < 0 || sy < 0 || sx >= W || sy >= H)
                continue;
            std::memcpy(turned.at(x, y), source.at(uint32_t(sx), uint32_t(sy)), sizeof(float) * source.channels);
        }
    }
    io::Image result = toImage(turned, 0, 0, ow, oh, page.bitsPerSample);
    if (result.empty())
        return false;
    *out = std::move(result);
    return true;
}
