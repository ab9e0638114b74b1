// Pixel operations: quarter turns, mirrors, orientation, depth, alpha, scaling and previews.
#include "ostrel/imageio/transform.h"

#include <algorithm>
#include <cstring>

namespace ostrel::imageio {

namespace {

// Builds out (outW x outH, same layout as in) from a map of each output pixel to its source.
template <typename Map>
Error remap(const Image& in, uint32_t outW, uint32_t outH, Map map, Image* out)
{
    // The result is built in a local image and moved to out only at the end, so a failed call
    // leaves out as it was, and out may be the same image as in.
    if (!out || in.empty()) return Error::BadArgument;
    Image r;
    Error e = r.allocate(outW, outH, in.bitsPerSample, in.channels, in.hasAlpha);
    if (e != Error::None) return e;
    // One-bit pixels are packed eight to a byte, highest bit first, so each is moved by mask and
    // not by memcpy. Pixel 10 sits in byte 1 under mask 0x20. Bits are only ever switched on here,
    // which relies on the new rows starting out as zero.
    if (in.bitsPerSample == 1) {
        for (uint32_t y = 0; y < outH; ++y) {
            uint8_t* d = r.row(y);
            for (uint32_t x = 0; x < outW; ++x) {
                uint32_t sx, sy;
                map(x, y, &sx, &sy);
                const uint8_t* s = in.row(sy);
                if (s[sx >> 3] & (0x80 >> (sx & 7))) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
    } else {
        // From here a pixel is a whole number of bytes, for example 6 for three 16-bit channels,
        // and is copied as one block whatever its channels mean.
        const size_t px = size_t(in.bitsPerSample / 8) * in.channels;
        for (uint32_t y = 0; y < outH; ++y) {
            uint8_t* d = r.row(y);
            for (uint32_t x = 0; x < outW; ++x) {
                uint32_t sx, sy;
                map(x, y, &sx, &sy);
                std::memcpy(d + x * px, in.row(sy) + sx * px, px);
            }
        }
    }
    *out = std::move(r);
    return Error::None;
}

}  // namespace

// Turns clockwise for positive counts. Odd turns swap width and height, and each lambda answers
// the inverse question: which source pixel lands at output (x, y).
Error rotateQuarterTurns(const Image& in, int quarterTurns, Image* out)
{
    // The % operator keeps the sign of its left operand, so -1 % 4 is -1; adding 4 and reducing
    // again gives 3, the same as three clockwise turns.
    const int q = ((quarterTurns % 4) + 4) % 4;
    const uint32_t w = in.width, h = in.height;
    switch (q) {
    case 1:  // the top-left corner goes to the top right
        // Check with the output's top right pixel, x = h - 1 and y = 0: it reads sx = 0, sy = 0,
        // the source's top left.
        return remap(in, h, w, [&](uint32_t x, uint32_t y, uint32_t* sx, uint32_t* sy) { *sx = y; *sy = h - 1 - x; }, out);
    case 2:
        return remap(in, w, h, [&](uint32_t x, uint32_t y, uint32_t* sx, uint32_t* sy) { *sx = w - 1 - x; *sy = h - 1 - y; }, out);
    case 3:
        return remap(in, h, w, [&](uint32_t x, uint32_t y, uint32_t* sx, uint32_t* sy) { *sx = w - 1 - y; *sy = x; }, out);
    default:
        if (!out || in.empty()) return Error::BadArgument;
        *out = in;
        return Error::None;
    }
}

Error mirrorHorizontal(const Image& in, Image* out)
{
    const uint32_t w = in.width;
    return remap(in, in.width, in.height, [&](uint32_t x, uint32_t y, uint32_t* sx, uint32_t* sy) { *sx = w - 1 - x; *sy = y; }, out);
}

// Values outside 2 to 8, including 1, give a plain copy and no error.
Error applyOrientation(const Image& in, int orientation, Image* out)
{
    if (!out || in.empty()) return Error::BadArgument;
    // Each orientation is a turn, then for the mirrored ones (2, 4, 5, 7) a left-right mirror.
    int turns = 0;
    bool mirror = false;
    switch (orientation) {
    case 2: mirror = true; break;
    case 3: turns = 2; break;
    case 4: turns = 2; mirror = true; break;
    case 5: turns = 1; mirror = true; break;
    case 6: turns = 1; break;
    case 7: turns = 3; mirror = true; break;
    case 8: turns = 3; break;
    default: break;
    }
    Image turned;
    Error e = rotateQuarterTurns(in, turns, &turned);
    if (e != Error::None || !mirror) {
        if (e == Error::None) *out = std::move(turned);
        return e;
    }
    return mirrorHorizontal(turned, out);
}

// Gives 8 bits per sample and keeps the size, channels and alpha flag. One-bit samples become 0 or
// 255; 16-bit samples are cut, not rounded, so 0x12FF becomes 0x12.
Error toEightBit(const Image& in, Image* out)
{
    if (!out || in.empty()) return Error::BadArgument;
    if (in.bitsPerSample == 8) {
        *out = in;
        return Error::None;
    }
    Image r;
    Error e = r.allocate(in.width, in.height, 8, in.channels, in.hasAlpha);
    if (e != Error::None) return e;
    // Counted in samples, not pixels, because the loops below treat all channels alike.
    const size_t samples = size_t(in.width) * in.channels;
    for (uint32_t y = 0; y < in.height; ++y) {
        const uint8_t* s = in.row(y);
        uint8_t* d = r.row(y);
        if (in.bitsPerSample == 1) {
            for (size_t i = 0; i < samples; ++i) d[i] = (s[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
        } else {
            for (size_t i = 0; i < samples; ++i) d[i] = s[2 * i + 1];  // upper byte, little-endian
        }
    }
    *out = std::move(r);
    return Error::None;
}

// Repeats the single grey sample into three channels and carries alpha over as the fourth. Images
// that already have colour are copied unchanged, and 16-bit depth is kept.
Error grayToRgb(const Image& in, Image* out)
{
    if (!out || in.empty()) return Error::BadArgument;
    if (in.colourChannels() != 1) {
        *out = in;
        return Error::None;
    }
    Image eight;
    const Image* src = &in;
    // The copy loop moves whole bytes, and bitsPerSample / 8 would be 0 for one-bit data, so that
    // is widened to 8 bits first.
    if (in.bitsPerSample == 1) {
        Error e = toEightBit(in, &eight);
        if (e != Error::None) return e;
        src = &eight;
    }
    Image r;
    const uint32_t ch = src->hasAlpha ? 4 : 3;
    Error e = r.allocate(src->width, src->height, src->bitsPerSample, ch, src->hasAlpha);
    if (e != Error::None) return e;
    const size_t bps = src->bitsPerSample / 8;
    for (uint32_t y = 0; y < src->height; ++y) {
        const uint8_t* s = src->row(y);
        uint8_t* d = r.row(y);
        for (uint32_t x = 0; x < src->width; ++x) {
            const uint8_t* sp = s + x * src->channels * bps;
            uint8_t* dp = d + x * ch * bps;
            for (int c = 0; c < 3; ++c) std::memcpy(dp + c * bps, sp, bps);
            // In the source, alpha directly follows the one grey sample, hence the offset of a
            // single sample.
            if (src->hasAlpha) std::memcpy(dp + 3 * bps, sp + bps, bps);
        }
    }
    *out = std::move(r);
    return Error::None;
}

// Drops the last channel after multiplying the colours by it, which is the same as laying the
// image over black: full alpha keeps a colour, zero alpha turns it to 0.
Error removeAlpha(const Image& in, Image* out)
{
    if (!out || in.empty()) return Error::BadArgument;
    if (!in.hasAlpha) {
        *out = in;
        return Error::None;
    }
    const uint32_t colour = in.channels - 1;
    Image r;
    Error e = r.allocate(in.width, in.height, in.bitsPerSample, colour, false);
    if (e != Error::None) return e;
    for (uint32_t y = 0; y < in.height; ++y) {
        const uint8_t* s = in.row(y);
        uint8_t* d = r.row(y);
        if (in.bitsPerSample == 16) {
            const auto* s16 = reinterpret_cast<const uint16_t*>(s);
            auto* d16 = reinterpret_cast<uint16_t*>(d);
            for (uint32_t x = 0; x < in.width; ++x) {
                // The largest product, 65535 * 65535 plus the rounding term 32767, is 4294868992
                // and still fits in 32 bits.
                const uint32_t a = s16[x * in.channels + colour];
                for (uint32_t c = 0; c < colour; ++c)
                    d16[x * colour + c] = uint16_t((s16[x * in.channels + c] * a + 32767) / 65535);
            }
        } else {
            for (uint32_t x = 0; x < in.width; ++x) {
                // Adding 127 before the division rounds to nearest: colour 200 with alpha 128
                // gives (25600 + 127) / 255 = 100.
                const uint32_t a = s[x * in.channels + colour];
                for (uint32_t c = 0; c < colour; ++c)
                    d[x * colour + c] = uint8_t((s[x * in.channels + c] * a + 127) / 255);
            }
        }
    }
    *out = std::move(r);
    return Error::None;
}

// Averages, for each output pixel, the block of source pixels it covers. The aspect ratio is not
// kept; scaleToFit works out matching sides before calling this. One-bit input comes out as 8-bit
// grey levels, since an average needs them.
Error scaleTo(const Image& in, uint32_t width, uint32_t height, Image* out)
{
    if (!out || in.empty() || width == 0 || height == 0) return Error::BadArgument;
    Image eight;
    const Image* src = &in;
    if (in.bitsPerSample == 1) {
        Error e = toEightBit(in, &eight);
        if (e != Error::None) return e;
        src = &eight;
    }
    Image r;
    Error e = r.allocate(width, height, src->bitsPerSample, src->channels, src->hasAlpha);
    if (e != Error::None) return e;
    const uint32_t ch = src->channels;
    const bool wide = src->bitsPerSample == 16;
    // Column x covers source columns x0 up to but not including x1. Going from 10 to 4 columns
    // gives 0-2, 2-5, 5-7 and 7-10, with no gap or overlap. When enlarging, the ranges would be
    // empty, so max forces one column, and source pixels are repeated.
    std::vector<uint32_t> x0(width), x1(width);
    for (uint32_t x = 0; x < width; ++x) {
        x0[x] = uint32_t(uint64_t(x) * src->width / width);
        x1[x] = std::max(x0[x] + 1, uint32_t(uint64_t(x + 1) * src->width / width));
    }
    // One output row of running sums, 64 bits wide so that large blocks of 16-bit samples do not
    // overflow.
    std::vector<uint64_t> acc(size_t(width) * ch);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t y0 = uint32_t(uint64_t(y) * src->height / height);
        const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * src->height / height));
        std::fill(acc.begin(), acc.end(), 0);
        for (uint32_t sy = y0; sy < y1; ++sy) {
            const uint8_t* s = src->row(sy);
            for (uint32_t x = 0; x < width; ++x) {
                uint64_t* a = &acc[size_t(x) * ch];
                for (uint32_t sx = x0[x]; sx < x1[x]; ++sx)
                    for (uint32_t c = 0; c < ch; ++c)
                        a[c] += wide ? reinterpret_cast<const uint16_t*>(s)[size_t(sx) * ch + c] : s[size_t(sx) * ch + c];
            }
        }
        uint8_t* d = r.row(y);
        for (uint32_t x = 0; x < width; ++x) {
            // The block's pixel count is at least 1 because both ranges hold at least one entry; n
            // / 2 rounds the average to nearest.
            const uint64_t n = uint64_t(x1[x] - x0[x]) * (y1 - y0);
            for (uint32_t c = 0; c < ch; ++c) {
                const uint64_t v = (acc[size_t(x) * ch + c] + n / 2) / n;
                if (wide) reinterpret_cast<uint16_t*>(d)[size_t(x) * ch + c] = uint16_t(v);
                else d[size_t(x) * ch + c] = uint8_t(v);
            }
        }
    }
    *out = std::move(r);
    return Error::None;
}

// Shrinks so that the longer side equals maxPixelSize; an image that already fits is copied, not
// enlarged.
Error scaleToFit(const Image& in, uint32_t maxPixelSize, Image* out)
{
    if (!out || in.empty() || maxPixelSize == 0) return Error::BadArgument;
    const uint32_t longer = std::max(in.width, in.height);
    if (longer <= maxPixelSize) {
        *out = in;
        return Error::None;
    }
    uint32_t w, h;
    if (in.width >= in.height) {
        w = maxPixelSize;
        // Rounded to nearest: 300 x 200 with a limit of 100 gives (20000 + 150) / 300 = 67. A very
        // thin image, such as 5000 x 1, would round to 0, so the side is held at 1 or more.
        h = std::max<uint32_t>(1, uint32_t((uint64_t(in.height) * maxPixelSize + in.width / 2) / in.width));
    } else {
        h = maxPixelSize;
        w = std::max<uint32_t>(1, uint32_t((uint64_t(in.width) * maxPixelSize + in.height / 2) / in.height));
    }
    return scaleTo(in, w, h, out);
}

}  // namespace ostrel::imageio

namespace ostrel::imageio {

// Prepares a reduced 8-bit preview that is filled while rows arrive, so the full image need not be
// in memory. The sides follow the same rule as scaleToFit.
PreviewBuilder::PreviewBuilder(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels, uint32_t maxPixelSize)
    : m_w(width), m_h(height), m_bits(bits), m_ch(channels)
{
    if (width == 0 || height == 0 || maxPixelSize == 0 || channels == 0 || channels > 4 ||
        (bits != 1 && bits != 8 && bits != 16))
        return;
    m_tw = width;
    m_th = height;
    if (std::max(width, height) > maxPixelSize) {
        if (width >= height) {
            m_tw = maxPixelSize;
            m_th = std::max<uint32_t>(1, uint32_t((uint64_t(height) * maxPixelSize + width / 2) / width));
        } else {
            m_th = maxPixelSize;
            m_tw = std::max<uint32_t>(1, uint32_t((uint64_t(width) * maxPixelSize + height / 2) / height));
        }
    }
    // Sampling steps that keep at least four samples across each output pixel once the reduction
    // is fourfold or more. From 4000 to 200 columns the ratio is 20 and the step 5. Below an
    // eightfold reduction the step is 1 and every column is read.
    m_stepX = std::max<uint32_t>(1, width / m_tw / 4);
    m_stepY = std::max<uint32_t>(1, height / m_th / 4);
    // The column mapping is worked out once, so addRows does no division per pixel.
    for (uint32_t x = 0; x < width; x += m_stepX) {
        m_srcX.push_back(x);
        m_dstX.push_back(uint32_t(uint64_t(x) * m_tw / width));
    }
    // Sums and counts for the one output row in progress. The steps above allow at most 8 x 8
    // samples per output pixel, so 32-bit sums are ample.
    m_sum.assign(size_t(m_tw) * channels, 0);
    m_count.assign(m_tw, 0);
    m_ok = m_out.allocate(m_tw, m_th, 8, channels, channels == 2 || channels == 4) == Error::None;
}

// Writes the averages to row m_outRow and clears the sums for the next one. It does not advance
// m_outRow; addRows does that.
void PreviewBuilder::flushRow()
{
    uint8_t* d = m_out.row(m_outRow);
    for (uint32_t x = 0; x < m_tw; ++x)
        for (uint32_t c = 0; c < m_ch; ++c) {
            const uint32_t n = m_count[x];
            d[size_t(x) * m_ch + c] = n ? uint8_t((m_sum[size_t(x) * m_ch + c] + n / 2) / n) : 0;
        }
    std::fill(m_sum.begin(), m_sum.end(), 0);
    std::fill(m_count.begin(), m_count.end(), 0);
}

// Rows must come from top to bottom, in batches of any size, since m_row carries the position
// between calls. Rows beyond the declared height are ignored.
void PreviewBuilder::addRows(const uint8_t* rows, uint32_t count, size_t stride)
{
    if (!m_ok || !rows) return;
    for (uint32_t i = 0; i < count && m_row < m_h; ++i, ++m_row) {
        const uint32_t oy = uint32_t(uint64_t(m_row) * m_th / m_h);
        // A source row belonging to a later output row means the current one is complete, so it
        // must be flushed before new samples are added.
        while (oy > m_outRow) {
            flushRow();
            ++m_outRow;
        }
        // Skipped rows still count in m_row, which keeps the vertical mapping right.
        if (m_row % m_stepY) continue;
        const uint8_t* r = rows + size_t(i) * stride;
        for (size_t k = 0; k < m_srcX.size(); ++k) {
            const uint32_t x = m_srcX[k], ox = m_dstX[k];
            uint32_t* s = &m_sum[size_t(ox) * m_ch];
            for (uint32_t c = 0; c < m_ch; ++c) {
                const size_t idx = size_t(x) * m_ch + c;
                uint32_t v;
                if (m_bits == 8) v = r[idx];
                else if (m_bits == 16) v = r[2 * idx + 1];
                else v = (r[idx >> 3] & (0x80 >> (idx & 7))) ? 255 : 0;
                s[c] += v;
            }
            ++m_count[ox];
        }
    }
}

// Hands over the preview once all m_h rows have been added, and works only once: the image is
// moved out and m_ok cleared, so later calls to take fail and addRows does nothing.
Error PreviewBuilder::take(Image* out)
{
    if (!m_ok || !out || m_row < m_h) return Error::BadArgument;
    // No later row arrives to trigger the flush of the last output row, so it is done here.
    flushRow();
    *out = std::move(m_out);
    m_ok = false;
    return Error::None;
}

}  // namespace ostrel::imageio
