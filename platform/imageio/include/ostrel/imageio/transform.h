// Pixel operations: exact quarter turns, mirrors, orientation, scaling, depth and alpha.
#pragma once

#include <vector>

#include "ostrel/imageio/image.h"

namespace ostrel::imageio {

// Turns clockwise by quarterTurns x 90 degrees (any integer; taken modulo 4). Exact: no
// resampling. Works for every layout, 1-bit included.
Error rotateQuarterTurns(const Image& in, int quarterTurns, Image* out);
Error mirrorHorizontal(const Image& in, Image* out);

// Makes the image upright for an Exif/TIFF orientation 1-8 (mirrored ones included); other
// values leave it unchanged.
Error applyOrientation(const Image& in, int orientation, Image* out);

// 1-bit and 16-bit images become 8 bits per sample (1 -> 255, 0 -> 0; the upper byte of a
// 16-bit sample); 8-bit images are copied.
Error toEightBit(const Image& in, Image* out);
// Gray (with or without alpha) becomes RGB with three equal samples.
Error grayToRgb(const Image& in, Image* out);

// Drops the alpha channel as drawing onto an empty (black) opaque page does: each colour
// sample is multiplied by its alpha. Images without alpha are copied.
Error removeAlpha(const Image& in, Image* out);

// Area-averaging resize of an 8- or 16-bit image (1-bit images are widened to 8 bits first).
Error scaleTo(const Image& in, uint32_t width, uint32_t height, Image* out);
// Shrinks so that the longer side is at most maxPixelSize, aspect kept; never enlarges.
Error scaleToFit(const Image& in, uint32_t maxPixelSize, Image* out);

// Builds a small picture (longer side at most maxPixelSize, as scaleToFit sizes it) from rows as
// they pass, without holding the image: each small pixel averages a regular sample of the
// pixels it covers (at most about 4 x 4 of them). 1-bit rows count 1 as 255; 16-bit rows use
// their upper bytes; the result has 8 bits per sample and the source's channels.
class PreviewBuilder {
public:
    PreviewBuilder(uint32_t width, uint32_t height, uint32_t bitsPerSample, uint32_t channels, uint32_t maxPixelSize);
    void addRows(const uint8_t* rows, uint32_t count, size_t stride);
    // The picture once every row has been added; BadArgument before that.
    Error take(Image* out);

private:
    void flushRow();
    uint32_t m_w, m_h, m_bits, m_ch, m_tw, m_th, m_stepX, m_stepY;
    uint32_t m_row = 0, m_outRow = 0;
    std::vector<uint32_t> m_srcX;    // sampled source columns
    std::vector<uint32_t> m_dstX;    // their small column
    std::vector<uint32_t> m_sum;     // per small pixel and channel
    std::vector<uint32_t> m_count;   // samples per small pixel
    Image m_out;
    bool m_ok = false;
};

}  // namespace ostrel::imageio
