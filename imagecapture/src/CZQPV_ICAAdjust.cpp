// Image corrections and free rotation of pages from the scanner view.
#include <VORDAK/CZQPV_ICAAdjust.h>

#include <QThread>
#include <QThreadPool>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace icl = ostrel::icl;
namespace io = ostrel::imageio;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Without branches (min and max of the processor): page samples vary too much to predict.
float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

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

uint32_t CZQPV_ICAAdjust::workChannels(const CZQPV_ICAPageShape& page) const
{
    return _bandData.pixelDataType == icl::kPixelDataTypeRGB && page.channels >= 3 ? 3 : 1;
}

namespace {

// The threads that share the rows of a correction step; made once, so that a page does not pay
// for starting threads at every run of rows.
QThreadPool& correctionThreads()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;   // lives as long as the process; its threads wait idle
        p->setMaxThreadCount(std::max(1, std::min(8, QThread::idealThreadCount())));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// Runs work(first, end) over rows [0, count) split among a few threads (the calling one among
// them): every row of a step is computed on its own. The rows go in many small pieces that each
// thread takes in turn, so a thread the system leaves waiting on a busy machine holds up one
// piece, not a share of the rows.
void inParallel(uint32_t count, const std::function<void(uint32_t, uint32_t)>& work)
{
    QThreadPool& pool = correctionThreads();
    const uint32_t threads = uint32_t(std::max(1, pool.maxThreadCount()));
    const uint32_t pieces = std::min(count / 2, threads * 4);
    if (threads == 1 || pieces < 2) {
        work(0, count);
        return;
    }
    // Shared with the helpers: one that starts after the rows are done finds no piece left and
    // ends without touching `work`, which is gone by then.
    struct Pieces {
        std::atomic<uint32_t> next{0};
        uint32_t done = 0;
        std::mutex m;
        std::condition_variable cv;
    };
    const auto shared = std::make_shared<Pieces>();
    const auto* job = &work;
    const auto take = [shared, job, count, pieces] {
        for (uint32_t i; (i = shared->next.fetch_add(1)) < pieces;) {
            (*job)(uint32_t(uint64_t(count) * i / pieces), uint32_t(uint64_t(count) * (i + 1) / pieces));
            std::lock_guard<std::mutex> lock(shared->m);
            if (++shared->done == pieces)
                shared->cv.notify_all();
        }
    };
    for (uint32_t t = 1; t < threads; ++t)
        pool.start(take);
    take();
    std::unique_lock<std::mutex> lock(shared->m);
    shared->cv.wait(lock, [&] { return shared->done == pieces; });
}

// ---- samples ----

// The samples [x0, x0 + count) of a row as values from 0 (black) to 1 (white), in `channels`
// channels (channel 0 of a colour row for a gray work area).
void toValues(const uint8_t* row, const CZQPV_ICAPageShape& s, uint32_t channels, uint32_t x0, uint32_t count,
              float* out)
{
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = float(i) / 255.0f;
        return t;
    }();
    if (s.bitsPerSample == 8 && s.channels == channels) {   // the common case: straight through
        const uint8_t* in = row + size_t(x0) * channels;
        for (size_t i = 0, n = size_t(count) * channels; i < n; ++i)
            out[i] = table[in[i]];
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t x = x0 + i;
        for (uint32_t c = 0; c < channels; ++c) {
            const size_t sample = size_t(x) * s.channels + (s.channels >= 3 ? c : 0);
            float v;
            if (s.bitsPerSample == 1) {
                v = (row[x / 8] & (0x80 >> (x % 8))) ? 1.0f : 0.0f;
            } else if (s.bitsPerSample == 16) {
                uint16_t w;
                std::memcpy(&w, row + 2 * sample, 2);
                v = float(w) / 65535.0f;
            } else {
                v = table[row[sample]];
            }
            out[size_t(i) * channels + c] = v;
        }
    }
}

// Values back to samples of 8 or 16 bits.
void fromValues(const float* in, size_t samples, uint32_t bits, uint8_t* out)
{
    if (bits == 16) {
        for (size_t i = 0; i < samples; ++i) {
            const uint16_t w = uint16_t(clamp01(in[i]) * 65535.0f + 0.5f);
            std::memcpy(out + 2 * i, &w, 2);
        }
        return;
    }
    for (size_t i = 0; i < samples; ++i)
        out[i] = uint8_t(clamp01(in[i]) * 255.0f + 0.5f);
}

// One sample of a white pixel.
void fillWhite(uint8_t* out, size_t samples, uint32_t bits)
{
    std::memset(out, 0xFF, samples * (bits == 16 ? 2 : 1));
}

// ---- corrections ----

struct Filter {
    enum Kind { ColorControls, Hue, Tint, Temperature, Threshold } kind;
    float a = 0, b = 0, c = 0;
};

// The corrections of the scan info in their order; unknown filters are left out.
std::vector<Filter> filtersOf(const QVariantMap& scanInfo, uint32_t bitsPerComponent)
{
    std::vector<Filter> filters;
    for (const QVariant& v : scanInfo.value(QStringLiteral("imageCorrection")).toList()) {
        const QVariantMap f = v.toMap();
        const QString name = f.value(QStringLiteral("ciFilterClass")).toString();
        if (name == QLatin1String("CIColorControls"))
            filters.push_back({Filter::ColorControls, float(number(f, "inputSaturation", 1)),
                               float(number(f, "inputBrightness", 0)), float(number(f, "inputContrast", 1))});
        else if (name == QLatin1String("CIHueAdjust"))
            filters.push_back({Filter::Hue, float(number(f, "inputAngle", 0))});
        else if (name == QLatin1String("IKTintCorrection"))
            filters.push_back({Filter::Tint, float(number(f, "inputPower", 0)) * 0.1f});
        else if (name == QLatin1String("IKTemperatureCorrection"))
            filters.push_back({Filter::Temperature, float(number(f, "inputPower", 0)) * 0.1f});
        else if (name == QLatin1String("IKThresholdCorrection") && bitsPerComponent != 1)
            filters.push_back({Filter::Threshold, float(number(f, "inputPower", 0.5))});
    }
    return filters;
}

// Applies one filter to n pixels of `ch` channels; each pixel is corrected on its own.
void applyFilter(const Filter& f, float* px, size_t n, uint32_t ch)
{
    switch (f.kind) {
    case Filter::ColorControls:
        if (ch == 3) {
            for (size_t i = 0; i < n; ++i) {
                float* p = px + i * 3;
                const float r = ((p[0] + f.b) - 0.5f) * f.c + 0.5f, g = ((p[1] + f.b) - 0.5f) * f.c + 0.5f,
                            b = ((p[2] + f.b) - 0.5f) * f.c + 0.5f;
                const float l = 0.2125f * r + 0.7154f * g + 0.0721f * b;
                p[0] = clamp01(l + f.a * (r - l));
                p[1] = clamp01(l + f.a * (g - l));
                p[2] = clamp01(l + f.a * (b - l));
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                px[i] = clamp01(((px[i] + f.b) - 0.5f) * f.c + 0.5f);
        }
        break;
    case Filter::Hue: {
        if (ch != 3)
            return;
        const float cs = std::cos(f.a), sn = std::sin(f.a);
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
        break;
    }
    case Filter::Tint:   // green against magenta
        if (ch != 3)
            return;
        for (size_t i = 0; i < n; ++i) {
            float* p = px + i * 3;
            p[0] = clamp01(p[0] - f.a * 0.5f);
            p[1] = clamp01(p[1] + f.a);
            p[2] = clamp01(p[2] - f.a * 0.5f);
        }
        break;
    case Filter::Temperature:   // warm against cool
        if (ch != 3)
            return;
        for (size_t i = 0; i < n; ++i) {
            float* p = px + i * 3;
            p[0] = clamp01(p[0] + f.a);
            p[2] = clamp01(p[2] - f.a);
        }
        break;
    case Filter::Threshold:
        for (size_t i = 0; i < n; ++i) {
            float* p = px + i * ch;
            const float l = ch == 3 ? luminance(p) : p[0];
            const float v = l >= f.a ? 1.0f : 0.0f;
            for (uint32_t k = 0; k < ch; ++k)
                p[k] = v;
        }
        break;
    }
}

// The two common cases of 8-bit pages, each pixel corrected by a few integer steps: on gray
// every filter turns one sample value into another, so the whole chain is a table of 256
// values; on colour the colour controls alone make each sample a sum of the pixel's three
// samples with weights (their share of the luminance, plus the sample itself), worked in 16-bit
// fixed point so that eight samples go at once where the processor can.
class FastCorrection {
public:
    FastCorrection() = default;
    // The correction by `filters` of a page of shape `in` worked in `channels` channels; none()
    // when it takes the general road.
    FastCorrection(const std::vector<Filter>& filters, const CZQPV_ICAPageShape& in, uint32_t channels)
    {
        if (in.bitsPerSample != 8 || in.channels != channels)
            return;
        if (channels == 1) {
            for (int i = 0; i < 256; ++i) {
                float v = float(i) / 255.0f;
                for (const Filter& f : filters)
                    applyFilter(f, &v, 1, 1);
                fromValues(&v, 1, 8, &_gray[size_t(i)]);
            }
            _kind = Kind::GrayTable;
        } else if (filters.size() == 1 && filters[0].kind == Filter::ColorControls) {
            // p' = A v + B' per channel; l' = A l + B'; out = l' + s (p' - l')
            //    = B' + A (1 - s) l + A s v
            const Filter& f = filters[0];
            const double A = f.c, B = (double(f.b) - 0.5) * f.c + 0.5, sat = f.a;
            const double luminanceWeight = A * (1.0 - sat), ownWeight = A * sat;
            const double luminance[3] = {0.2125, 0.7154, 0.0721};
            double reach = 0;   // the largest sum of a channel, in levels
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < 3; ++k) {
                    const double w = luminanceWeight * luminance[k] + (k == c ? ownWeight : 0);
                    // The negated compares also send NaN to the general road.
                    if (!(std::fabs(w) < 7.99))
                        return;
                    _weights[size_t(c)][size_t(k)] = int16_t(std::lround(w * kWeightOne));
                    sum += std::fabs(w) * 255;
                }
                reach = std::max(reach, sum);
            }
            // Half a level, and the mean of what each product's cut-off drops.
            const double offset = 255.0 * B + 0.5 + 1.5 / kSumOne;
            // Settings far outside what a user picks would overflow the 16-bit sums: those take
            // the general road.
            if (!(reach + std::fabs(offset) < 32767.0 / kSumOne - 1))
                return;
            _offset = int16_t(std::lround(offset * kSumOne));
#if defined(__SSE2__)
            for (int j = 0; j < 48; ++j)
                for (int k = 0; k < 5; ++k) {
                    // Lane j of a run of 16 pixels is channel j % 3; tap k takes sample j + k - 2.
                    const int c = j % 3, source = c + k - 2;
                    _taps[size_t(j / 8)][size_t(k)][size_t(j % 8)] =
                        source >= 0 && source < 3 ? _weights[size_t(c)][size_t(source)] : int16_t(0);
                }
#endif
            _kind = Kind::ColourControls;
        }
    }
    bool none() const { return _kind == Kind::None; }
    // Corrects `pixels` pixels of in into out; in and out do not overlap, or pixels is 1.
    void apply(const uint8_t* in, uint8_t* out, uint32_t pixels) const
    {
        if (_kind == Kind::GrayTable) {
            const std::array<uint8_t, 256> table = _gray;   // a local: the stores could alias a member
            for (uint32_t x = 0; x < pixels; ++x)
                out[x] = table[in[x]];
            return;
        }
        uint32_t x = 0;
#if defined(__SSE2__)
        // Runs of 16 pixels, between the first pixel and the last one: a run reads two samples
        // on either side of its own.
        if (pixels > 17) {
            applyScalar(in, out, 1);
            for (x = 1; x + 17 <= pixels; x += 16)
                applyRun(in + 3 * size_t(x), out + 3 * size_t(x));
        }
#endif
        applyScalar(in + 3 * size_t(x), out + 3 * size_t(x), pixels - x);
    }

private:
    enum class Kind { None, GrayTable, ColourControls };
    // A weight is kept in units of 1/4096 and a sum in eighths of a level; a sample enters a
    // product as v * 128, whose product with a weight keeps its upper 16 bits (v * w * 8).
    static constexpr double kWeightOne = 4096, kSumOne = 8;
    static int32_t product(int32_t v, int32_t w) { return (v * 128 * w) >> 16; }
    static uint8_t toByte(int32_t sum) { return uint8_t(std::min(std::max(sum >> 3, 0), 255)); }
    // The same sums one pixel at a time, to the bit.
    void applyScalar(const uint8_t* in, uint8_t* out, uint32_t pixels) const
    {
        for (uint32_t x = 0; x < pixels; ++x) {
            const int32_t r = in[3 * size_t(x)], g = in[3 * size_t(x) + 1], b = in[3 * size_t(x) + 2];
            uint8_t corrected[3];
            for (size_t c = 0; c < 3; ++c) {
                const auto& w = _weights[c];
                corrected[c] = toByte(_offset + product(r, w[0]) + product(g, w[1]) + product(b, w[2]));
            }
            std::memcpy(out + 3 * size_t(x), corrected, 3);
        }
    }
#if defined(__SSE2__)
    void applyRun(const uint8_t* in, uint8_t* out) const
    {
        const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(_offset);
        __m128i sums[6];
        for (int v = 0; v < 6; ++v) {
            __m128i sum = offset;
            for (int k = 0; k < 5; ++k) {
                __m128i samples = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + v * 8 + k - 2));
                samples = _mm_slli_epi16(_mm_unpacklo_epi8(samples, zero), 7);
                const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_taps[size_t(v)][size_t(k)].data()));
                sum = _mm_add_epi16(sum, _mm_mulhi_epi16(samples, taps));
            }
            sums[v] = _mm_srai_epi16(sum, 3);
        }
        for (int v = 0; v < 6; v += 2)   // cut to 0..255 on the way
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + v * 8), _mm_packus_epi16(sums[v], sums[v + 1]));
    }
    std::array<std::array<std::array<int16_t, 8>, 5>, 6> _taps{};
#endif

    Kind _kind = Kind::None;
    std::array<uint8_t, 256> _gray{};
    std::array<std::array<int16_t, 3>, 3> _weights{};
    int16_t _offset = 0;
};

// The corrected page: each pixel of the page that lies inside the work area goes through the
// filters; the part of the page beyond the work area comes out white.
class AdjustedRows final : public CZQPV_ICAPageRows {
public:
    AdjustedRows(std::unique_ptr<CZQPV_ICAPageRows> page, std::vector<Filter> filters, uint32_t channels,
                 uint32_t insideWidth, uint32_t insideHeight)
        : _page(std::move(page)), _filters(std::move(filters)), _insideWidth(insideWidth), _insideHeight(insideHeight)
    {
        const CZQPV_ICAPageShape& in = _page->shape();
        _shape = in;
        _shape.bitsPerSample = in.bitsPerSample == 16 ? 16 : 8;
        _shape.channels = channels;
        _fast = FastCorrection(_filters, in, channels);
    }
    // A page corrected on the fast road handed to a step that takes each pixel on its own: *page
    // becomes the uncorrected page, with the correction and the part of the page it applies to
    // (the rest is white). False, and nothing changed, for any other page.
    static bool unwrap(std::unique_ptr<CZQPV_ICAPageRows>* page, FastCorrection* fast, uint32_t* insideWidth,
                       uint32_t* insideHeight)
    {
        auto* self = dynamic_cast<AdjustedRows*>(page->get());
        if (!self || self->_fast.none())
            return false;
        *fast = self->_fast;
        *insideWidth = self->_insideWidth;
        *insideHeight = self->_insideHeight;
        std::unique_ptr<CZQPV_ICAPageRows> inner = std::move(self->_page);
        *page = std::move(inner);   // self is gone from here on
        return true;
    }
    const CZQPV_ICAPageShape& shape() const override { return _shape; }
    bool readRows(uint32_t y, uint32_t count, uint8_t* out) override
    {
        const CZQPV_ICAPageShape& in = _page->shape();
        const size_t inBytes = in.rowBytes(), outBytes = _shape.rowBytes();
        _input.resize(size_t(count) * inBytes);
        if (!_page->readRows(y, count, _input.data()))
            return false;
        const uint32_t ch = _shape.channels;
        const size_t sampleBytes = _shape.bitsPerSample == 16 ? 2 : 1;
        if (!_fast.none()) {
            inParallel(count, [&](uint32_t first, uint32_t end) {
                for (uint32_t r = first; r < end; ++r) {
                    uint8_t* row = out + size_t(r) * outBytes;
                    const uint32_t inside = y + r < _insideHeight ? _insideWidth : 0;
                    _fast.apply(_input.data() + size_t(r) * inBytes, row, inside);
                    std::memset(row + size_t(inside) * ch, 0xFF, size_t(_shape.width - inside) * ch);
                }
            });
            return true;
        }
        inParallel(count, [&](uint32_t first, uint32_t end) {
            // A row goes through all the filters a block at a time, which stays in the cache.
            constexpr uint32_t kBlock = 512;
            std::vector<float> values(size_t(kBlock) * ch);
            for (uint32_t r = first; r < end; ++r) {
                const uint8_t* source = _input.data() + size_t(r) * inBytes;
                uint8_t* row = out + size_t(r) * outBytes;
                const uint32_t inside = y + r < _insideHeight ? _insideWidth : 0;
                for (uint32_t x = 0; x < inside; x += kBlock) {
                    const uint32_t n = std::min(kBlock, inside - x);
                    toValues(source, in, ch, x, n, values.data());
                    for (const Filter& f : _filters)
                        applyFilter(f, values.data(), n, ch);
                    fromValues(values.data(), size_t(n) * ch, _shape.bitsPerSample, row + size_t(x) * ch * sampleBytes);
                }
                fillWhite(row + size_t(inside) * ch * sampleBytes, size_t(_shape.width - inside) * ch,
                          _shape.bitsPerSample);
            }
        });
        return true;
    }

private:
    std::unique_ptr<CZQPV_ICAPageRows> _page;
    std::vector<Filter> _filters;
    uint32_t _insideWidth, _insideHeight;
    CZQPV_ICAPageShape _shape;
    std::vector<uint8_t> _input;
    FastCorrection _fast;
};

// ---- rotation ----

// Where each pixel of the turned page comes from: the point (x + 0.5, y + 0.5) of the output,
// moved by the crop and turned back onto the work area (nearest pixel).
struct Turn {
    double c0 = 1, s0 = 0;        // the angle's cosine and sine
    double x0 = 0, y0 = 0;        // output origin on the turned work area (crop and extent)
    double workWidth = 0, workHeight = 0;
    int64_t pageX = 0, pageY = 0;   // where the page lies on the work area
    double sourceX(double X, double Y) const { return X * c0 + Y * s0; }
    double sourceY(double X, double Y) const { return -X * s0 + Y * c0; }
};

// The turned page. It keeps a window of the page's rows: those that the rows being read turn
// across, taken from the page in order and dropped once no later row needs them. With a
// correction, the page is one that was still to be corrected: each pixel taken from it inside
// [0, insideWidth) x [0, insideHeight) is corrected on its way, and the rest of it is white, as
// on the corrected page.
class RotatedRows final : public CZQPV_ICAPageRows {
public:
    RotatedRows(std::unique_ptr<CZQPV_ICAPageRows> page, const Turn& turn, uint32_t width, uint32_t height,
                uint32_t channels, const FastCorrection& correction = {}, uint32_t insideWidth = UINT32_MAX,
                uint32_t insideHeight = UINT32_MAX)
        : _page(std::move(page)), _turn(turn), _correction(correction), _insideWidth(insideWidth),
          _insideHeight(insideHeight)
    {
        const CZQPV_ICAPageShape& in = _page->shape();
        _shape.width = width;
        _shape.height = height;
        _shape.bitsPerSample = in.bitsPerSample == 16 ? 16 : 8;
        _shape.channels = channels;
    }
    const CZQPV_ICAPageShape& shape() const override { return _shape; }
    bool readRows(uint32_t y, uint32_t count, uint8_t* out) override
    {
        if (uint64_t(y) + count > _shape.height)
            return false;
        if (!loadWindow(y, count))
            return false;
        const CZQPV_ICAPageShape& in = _page->shape();
        const uint32_t ch = _shape.channels;
        const size_t sampleBytes = _shape.bitsPerSample == 16 ? 2 : 1, outBytes = _shape.rowBytes();
        std::vector<const uint8_t*> held;   // the rows held, from the first one on
        const size_t inBytes = in.rowBytes();
        for (const Block& block : _blocks)
            for (uint32_t i = 0; i < block.rows; ++i)
                held.push_back(block.data.data() + size_t(i) * inBytes);
        const int64_t firstHeld = _blocks.empty() ? 0 : _blocks.front().first;
        const bool straight = in.bitsPerSample == 8 && in.channels == ch;
        // A pixel comes from the page where the point lies both on the work area and on the page.
        const int64_t xLow = std::max<int64_t>(0, _turn.pageX), yLow = std::max<int64_t>(0, _turn.pageY);
        // What lies beyond the corrected part is white, as what lies beyond the page.
        const int64_t xHigh = std::min<int64_t>(int64_t(_turn.workWidth),
                                                _turn.pageX + int64_t(std::min(in.width, _insideWidth)));
        const int64_t yHigh = std::min<int64_t>(int64_t(_turn.workHeight),
                                                _turn.pageY + int64_t(std::min(in.height, _insideHeight)));
        const uint64_t xSpan = xHigh > xLow ? uint64_t(xHigh - xLow) : 0, ySpan = yHigh > yLow ? uint64_t(yHigh - yLow) : 0;
        // The points step along a row in fixed point with 32 fraction bits: exact to far below a
        // pixel over a run, and one compare per axis.
        constexpr double kOne = 4294967296.0;
        const int64_t stepX = int64_t(std::llround(_turn.c0 * kOne)), stepY = int64_t(std::llround(-_turn.s0 * kOne));
        const Turn turn = _turn;
        const uint32_t width = _shape.width;
        const int64_t rowBase = _turn.pageY + firstHeld;   // the work-area row of held[0]
        const uint8_t* const* rowsHeld = held.data();
        const FastCorrection* correction = _correction.none() ? nullptr : &_correction;
        readAhead(y + count, count);   // while these rows are worked on
        constexpr double kAheadRows = 4;
        const int64_t aheadX = int64_t(std::llround(kAheadRows * _turn.s0 * kOne));
        const int64_t aheadY = int64_t(std::llround(kAheadRows * _turn.c0 * kOne));
        const uint64_t heldRows = held.size();
        // The threads share out blocks of a few columns, each across all the rows asked for: the
        // page pixels of a block lie close together, and each page row that a block reads is
        // read again for the next few output rows while it is still in the cache.
        constexpr uint32_t kColumns = 128;
        inParallel((width + kColumns - 1) / kColumns, [=, &in](uint32_t firstBlock, uint32_t endBlock) {
            const size_t pixelBytes = ch * sampleBytes;
            for (uint32_t x0 = firstBlock * kColumns; x0 < std::min(width, endBlock * kColumns); x0 += kColumns) {
                const uint32_t x1 = std::min(width, x0 + kColumns);
                for (uint32_t r = 0; r < count; ++r) {
                    uint8_t* row = out + size_t(r) * outBytes;
                    const double Y = turn.y0 + (y + r) + 0.5, X = turn.x0 + x0 + 0.5;
                    int64_t fx = int64_t(std::floor(turn.sourceX(X, Y) * kOne));
                    int64_t fy = int64_t(std::floor(turn.sourceY(X, Y) * kOne));
                    // The points of a run lie on a line, so the part of the run on the page is
                    // one stretch: when both ends lie on it, so does every point between, and
                    // the run goes without a test per pixel.
                    const int64_t steps = int64_t(x1 - x0 - 1);
                    const auto onPage = [&](int64_t px, int64_t py) {
                        return uint64_t((px >> 32) - xLow) < xSpan && uint64_t((py >> 32) - yLow) < ySpan;
                    };
                    if (straight) {
                        // The page pixels this run takes a few output rows further on are asked
                        // of the memory now: they lie along a slanted line across many page rows,
                        // which the processor cannot guess, and each would otherwise be waited for.
                        const int64_t ax = fx + aheadX, ay = fy + aheadY;
                        for (int64_t i = 0; i <= steps; i += 8) {
                            const int64_t px = ax + i * stepX, py = ay + i * stepY;
                            if (onPage(px, py) && uint64_t((py >> 32) - rowBase) < heldRows)
                                __builtin_prefetch(rowsHeld[size_t((py >> 32) - rowBase)] +
                                                   size_t((px >> 32) - turn.pageX) * ch);
                        }
                    }
                    if (straight && onPage(fx, fy) && onPage(fx + steps * stepX, fy + steps * stepY)) {
                        // Pixels to correct are taken aside first and corrected into place
                        // while they are in the cache.
                        uint8_t taken[kColumns * 3];
                        uint8_t* pixel = correction ? taken : row + size_t(x0) * ch;
                        takeRun(rowsHeld, rowBase, turn.pageX, fx, fy, stepX, stepY, x1 - x0, ch, pixel);
                        if (correction)
                            correction->apply(taken, row + size_t(x0) * ch, x1 - x0);
                        continue;
                    }
                    for (uint32_t x = x0; x < x1; ++x, fx += stepX, fy += stepY) {
                        uint8_t* pixel = row + size_t(x) * pixelBytes;
                        if (!onPage(fx, fy)) {
                            for (size_t k = 0; k < pixelBytes; ++k)
                                pixel[k] = 0xFF;
                            continue;
                        }
                        const int64_t px = (fx >> 32) - turn.pageX;
                        const uint8_t* source = rowsHeld[size_t((fy >> 32) - rowBase)];
                        if (straight) {
                            const uint8_t* p = source + size_t(px) * ch;
                            pixel[0] = p[0];
                            if (ch == 3) {
                                pixel[1] = p[1];
                                pixel[2] = p[2];
                            }
                            if (correction)
                                correction->apply(pixel, pixel, 1);
                        } else {
                            copyPixel(source, in, uint32_t(px), ch, pixel);
                        }
                    }
                }
            }
        });
        return true;
    }

private:
    // The pixels of a run that lies wholly on the page: the n points from (fx, fy) on by (stepX,
    // stepY), in fixed point with 32 fraction bits, in held rows whose first is page row rowBase.
    // Every value is a parameter, so that the byte stores cannot make the compiler read it again.
    static void takeRun(const uint8_t* const* rows, int64_t rowBase, int64_t pageX, int64_t fx, int64_t fy,
                        int64_t stepX, int64_t stepY, uint32_t n, uint32_t ch, uint8_t* out)
    {
        if (ch == 3) {
            // Four bytes a pixel, one store instead of three: the fourth is the next pixel's,
            // written again right after (held rows have room for the read past the last pixel),
            // except at the end of the run, whose next pixel may be another thread's.
            for (uint32_t i = 0; i + 1 < n; ++i, fx += stepX, fy += stepY, out += 3)
                std::memcpy(out, rows[size_t((fy >> 32) - rowBase)] + size_t((fx >> 32) - pageX) * 3, 4);
            if (n > 0)
                std::memcpy(out, rows[size_t((fy >> 32) - rowBase)] + size_t((fx >> 32) - pageX) * 3, 3);
            return;
        }
        for (uint32_t i = 0; i < n; ++i, fx += stepX, fy += stepY)
            out[i] = rows[size_t((fy >> 32) - rowBase)][size_t((fx >> 32) - pageX)];
    }
    // Bytes after the rows of a block: a pixel is read as four bytes.
    static constexpr size_t kSlack = 4;
    // Page rows [first, first + rows) as they were read.
    struct Block {
        int64_t first = 0;
        uint32_t rows = 0;
        std::vector<uint8_t> data;
    };
    // The page rows [first, last] that output rows [y, y + count) turn across (empty when none).
    bool rowsFor(uint32_t y, uint32_t count, int64_t* first, int64_t* last) const
    {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const double X : {_turn.x0, _turn.x0 + _shape.width + 1.0})
            for (const double Y : {_turn.y0 + y, _turn.y0 + y + count + 1.0}) {
                const double sy = _turn.sourceY(X, Y);
                lo = std::min(lo, sy);
                hi = std::max(hi, sy);
            }
        const int64_t pageRows = int64_t(_page->shape().height);
        *first = std::max<int64_t>(0, int64_t(std::floor(lo)) - 1 - _turn.pageY);
        *last = std::min<int64_t>(pageRows - 1, int64_t(std::ceil(hi)) + 1 - _turn.pageY);
        return *first <= *last;
    }
    bool loadWindow(uint32_t y, uint32_t count)
    {
        int64_t first, last;
        if (!rowsFor(y, count, &first, &last)) {
            _blocks.clear();
            return true;
        }
        // Blocks of rows still needed are kept; the missing rows are read, above or below them,
        // each run in one read (which the step before shares among its threads).
        while (!_blocks.empty() && _blocks.front().first + int64_t(_blocks.front().rows) - 1 < first) {
            _spare.push_back(std::move(_blocks.front().data));
            _blocks.pop_front();
        }
        while (!_blocks.empty() && _blocks.back().first > last) {
            _spare.push_back(std::move(_blocks.back().data));
            _blocks.pop_back();
        }
        takeAhead(first, last);
        if (_blocks.empty())
            return readBlock(first, last, false);
        const int64_t held = _blocks.front().first, heldLast = _blocks.back().first + _blocks.back().rows - 1;
        if (first < held && !readBlock(first, held - 1, true))
            return false;
        if (last > heldLast && !readBlock(heldLast + 1, last, false))
            return false;
        return true;
    }
    // A block for page rows [first, last]. The memory of blocks let go is used again: a page is
    // read into a few buffers only.
    Block newBlock(int64_t first, int64_t last)
    {
        Block block;
        block.first = first;
        block.rows = uint32_t(last - first + 1);
        if (!_spare.empty()) {
            block.data = std::move(_spare.back());
            _spare.pop_back();
        }
        const size_t bytes = size_t(block.rows) * _page->shape().rowBytes() + kSlack;
        if (block.data.size() < bytes)
            block.data.resize(bytes);
        return block;
    }
    // The rows are asked for from the top down, a run at a time: while the caller works on one
    // run, the page rows that the next run of the same size needs beyond those held are read
    // on a thread of their own (the rows held are not touched meanwhile).
    void readAhead(uint32_t y, uint32_t count)
    {
        if (y >= _shape.height || _blocks.empty())
            return;
        int64_t first, last;
        if (!rowsFor(y, std::min(count, _shape.height - y), &first, &last))
            return;
        first = std::max(first, _blocks.back().first + int64_t(_blocks.back().rows));
        if (first > last)
            return;
        _ahead = newBlock(first, last);
        _aheadRead = std::async(std::launch::async, [page = _page.get(), block = &_ahead] {
            return page->readRows(uint32_t(block->first), block->rows, block->data.data());
        });
    }
    // The block read ahead joins the rows held when it follows them and is still needed; a
    // block that was not read, or not in time for these rows, is let go.
    void takeAhead(int64_t first, int64_t last)
    {
        if (!_aheadRead.valid())
            return;
        const bool read = _aheadRead.get();
        const bool follows = _blocks.empty() ? _ahead.first == first
                                             : _ahead.first == _blocks.back().first + int64_t(_blocks.back().rows);
        if (read && follows && _ahead.first <= last)
            _blocks.push_back(std::move(_ahead));
        else
            _spare.push_back(std::move(_ahead.data));
        _ahead = Block();
    }
    bool readBlock(int64_t first, int64_t last, bool atFront)
    {
        Block block = newBlock(first, last);
        if (!_page->readRows(uint32_t(first), block.rows, block.data.data()))
            return false;
        if (atFront)
            _blocks.push_front(std::move(block));
        else
            _blocks.push_back(std::move(block));
        return true;
    }
    // One pixel of the page in the output's layout: 1-bit samples become 0 or 255, a gray output
    // of a colour page takes its first channel.
    static void copyPixel(const uint8_t* row, const CZQPV_ICAPageShape& in, uint32_t x, uint32_t ch, uint8_t* out)
    {
        for (uint32_t c = 0; c < ch; ++c) {
            const size_t sample = size_t(x) * in.channels + (in.channels >= 3 ? c : 0);
            if (in.bitsPerSample == 1)
                out[c] = (row[x / 8] & (0x80 >> (x % 8))) ? 0xFF : 0;
            else if (in.bitsPerSample == 16)
                std::memcpy(out + 2 * c, row + 2 * sample, 2);
            else
                out[c] = row[sample];
        }
    }

    std::unique_ptr<CZQPV_ICAPageRows> _page;
    Turn _turn;
    FastCorrection _correction;
    uint32_t _insideWidth, _insideHeight;
    CZQPV_ICAPageShape _shape;
    std::deque<Block> _blocks;   // the page rows held, in row order
    std::vector<std::vector<uint8_t>> _spare;
    // The block being read ahead and its read, last so that the read ends before anything it
    // uses is gone.
    Block _ahead;
    std::future<bool> _aheadRead;
};

}  // namespace

// ---- the two steps ----

bool CZQPV_ICAAdjust::adjustRows(std::unique_ptr<CZQPV_ICAPageRows>* page) const
{
    if (!isAdjust() || !page || !*page)
        return false;
    const CZQPV_ICAPageShape& in = (*page)->shape();
    const QSizeF size = workSize();
    const double workW = std::max(0.0, std::trunc(size.width())), workH = std::max(0.0, std::trunc(size.height()));
    if (in.width == 0 || in.height == 0 || workW < 1 || workH < 1)
        return false;
    // The page is taken back from where it was drawn on the work area; what lies beyond the area
    // stays white.
    const QRectF r = GetImageDrawRect();
    const double x0 = std::ceil(r.x()), y0 = std::ceil(r.y());
    const uint32_t insideW = uint32_t(std::clamp(workW - x0, 0.0, double(in.width)));
    const uint32_t insideH = uint32_t(std::clamp(workH - y0, 0.0, double(in.height)));
    *page = std::make_unique<AdjustedRows>(std::move(*page), filtersOf(_scanInfo, _bandData.bitsPerComponent),
                                           workChannels(in), insideW, insideH);
    return true;
}

bool CZQPV_ICAAdjust::rotateRows(std::unique_ptr<CZQPV_ICAPageRows>* page) const
{
    if (!isAdjust() || !page || !*page)
        return false;
    const CZQPV_ICAPageShape& in = (*page)->shape();
    const QSizeF size = workSize();
    const double W = std::max(0.0, std::trunc(size.width())), H = std::max(0.0, std::trunc(size.height()));
    if (in.width == 0 || in.height == 0 || W < 1 || H < 1)
        return false;
    const double sw = _selectUISizeByPixel.width(), sh = _selectUISizeByPixel.height();
    // Turned clockwise on the page by the angle; the turned area is moved to the origin.
    const double angle = GetAngle();
    Turn turn;
    turn.c0 = std::cos(angle);
    turn.s0 = std::sin(angle);
    const double xs[4] = {0, W * turn.c0, -H * turn.s0, W * turn.c0 - H * turn.s0};
    const double ys[4] = {0, W * turn.s0, H * turn.c0, W * turn.s0 + H * turn.c0};
    const double minX = *std::min_element(xs, xs + 4), minY = *std::min_element(ys, ys + 4);
    // The crop of the turned area to the selection.
    const double a = GetAngleWithin090(), s = std::sin(a), c = std::cos(a);
    const double e = GetExtraWidthAfterRotation();
    const int t = GetAngleType();
    const double cropX = sh * s * c + ((t == 1 || t == 2) ? e : 0);
    const double cropY = sw * s * c;
    const double cw = sw - 1 - e, chgt = sh - 1;
    if (!(cw >= 1) || !(chgt >= 1) || cw > double(UINT32_MAX) || chgt > double(UINT32_MAX))
        return false;
    turn.x0 = std::ceil(cropX) + minX;
    turn.y0 = std::ceil(cropY) + minY;
    turn.workWidth = W;
    turn.workHeight = H;
    const QRectF r = GetImageDrawRect();
    turn.pageX = int64_t(r.x());
    turn.pageY = int64_t(r.y());
    const uint32_t channels = workChannels(in);
    // A page corrected pixel by pixel is turned straight from its own samples, each pixel
    // corrected as it is taken: one pass over the page instead of two, with the same result.
    FastCorrection correction;
    uint32_t insideW = UINT32_MAX, insideH = UINT32_MAX;
    AdjustedRows::unwrap(page, &correction, &insideW, &insideH);
    *page = std::make_unique<RotatedRows>(std::move(*page), turn, uint32_t(std::trunc(cw)), uint32_t(std::trunc(chgt)),
                                          channels, correction, insideW, insideH);
    return true;
}

bool CZQPV_ICAAdjust::imageAdjust(const io::Image& page, io::Image* out) const
{
    if (page.empty())
        return false;
    std::unique_ptr<CZQPV_ICAPageRows> rows = std::make_unique<CZQPV_ICAImageRows>(page);
    return adjustRows(&rows) && PVICA_ReadAllRows(*rows, out);
}

bool CZQPV_ICAAdjust::imageRotate(const io::Image& page, io::Image* out) const
{
    if (page.empty())
        return false;
    std::unique_ptr<CZQPV_ICAPageRows> rows = std::make_unique<CZQPV_ICAImageRows>(page);
    return rotateRows(&rows) && PVICA_ReadAllRows(*rows, out);
}
