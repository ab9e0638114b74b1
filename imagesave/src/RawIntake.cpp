// Raw band lines laid out for the page image, the page image header and the resize presets.
#include "RawIntake.h"

#include <cstring>

#include "SaveModuleCodes.h"

namespace dox {

// Expands one line of 1-bit pixels to one byte or three equal bytes each, inverts it, or copies
// it. Expansion wins over invert when both are set. It reads src while writing dst, so the two
// must not overlap, and dst needs width or 3 * width bytes.
StatusCode SortOneLine1(const uint8_t* src, uint64_t srcBytes, uint64_t width, uint8_t* dst, uint64_t,
                        int8_t inPlace, int8_t grayToRGB, int8_t blackWhiteToGray, int8_t invert)
{
    if (!src || !dst) return SM_ERR_INVALID;
    const uint64_t payload = (width + 7) / 8;
    if (grayToRGB || blackWhiteToGray) {
        const unsigned n = grayToRGB ? 3 : 1;
        for (uint64_t x = 0; x < width; ++x) {
            // The leftmost pixel is the top bit: byte 0xA0 gives 255, 0, 255 and five zeros, and
            // pixel 9 is bit 6 of byte 1.
            const uint8_t v = (src[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            for (unsigned c = 0; c < n; ++c) dst[x * n + c] = v;
        }
    } else if (invert) {
        // Whole bytes are flipped, padding included: at width 10 the low six bits of byte 1 change
        // too.
        for (uint64_t i = 0; i < payload; ++i) dst[i] = uint8_t(~src[i]);
    } else if (!inPlace) {
        std::memcpy(dst, src, std::min(payload, srcBytes));
    }
    return 0;
}

StatusCode SortOneLine8(const uint8_t* src, uint64_t width, uint8_t* dst, uint64_t, int8_t grayToRGB)
{
    if (!src || !dst) return SM_ERR_INVALID;
    if (grayToRGB) {
        for (uint64_t x = 0; x < width; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
    } else {
        std::memcpy(dst, src, width);
    }
    return 0;
}

// The reduction to 8 bits keeps the second byte of each sample, the high one in little-endian
// order: 0x34 0x12 gives 0x12. grayToRGB counts only together with sixteenToEight, and PlanLines
// sets it that way for this depth.
StatusCode SortOneLine16(const uint8_t* src, uint64_t srcBytes, uint8_t* dst, uint64_t, int8_t grayToRGB,
                         int8_t sixteenToEight)
{
    if (!src || !dst) return SM_ERR_INVALID;
    const uint64_t samples = srcBytes / 2;
    if (grayToRGB && sixteenToEight) {
        for (uint64_t x = 0; x < samples; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[2 * x + 1];
    } else if (sixteenToEight) {
        for (uint64_t x = 0; x < samples; ++x) dst[x] = src[2 * x + 1];
    } else {
        std::memcpy(dst, src, srcBytes);
    }
    return 0;
}

StatusCode SortOneLine24(const uint8_t* src, uint64_t srcBytes, uint8_t* dst, uint64_t, int8_t inPlace,
                         int8_t swapRedBlue)
{
    if (!src || !dst) return SM_ERR_INVALID;
    const uint64_t pixels = srcBytes / 3;
    if (swapRedBlue) {
        for (uint64_t x = 0; x < pixels; ++x) {
            // All three bytes are read before one is written, so the swap also works when src and
            // dst are the same line.
            const uint8_t r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
            dst[3 * x] = b;
            dst[3 * x + 1] = g;
            dst[3 * x + 2] = r;
        }
    } else if (!inPlace) {
        std::memcpy(dst, src, srcBytes);
    }
    return 0;
}

StatusCode SortOneLine48(const uint8_t* src, uint64_t srcBytes, uint8_t* dst, uint64_t, int8_t sixteenToEight,
                         int8_t swapRedBlue)
{
    if (!src || !dst) return SM_ERR_INVALID;
    const uint64_t pixels = srcBytes / 6;
    // Source bytes 1 2 3 4 5 6 become 6 4 2 here and 2 4 6 in the next branch. Without
    // sixteenToEight, swapRedBlue has no effect.
    if (sixteenToEight && swapRedBlue) {
        for (uint64_t x = 0; x < pixels; ++x) {
            dst[3 * x] = src[6 * x + 5];
            dst[3 * x + 1] = src[6 * x + 3];
            dst[3 * x + 2] = src[6 * x + 1];
        }
    } else if (sixteenToEight) {
        for (uint64_t x = 0; x < pixels; ++x) {
            dst[3 * x] = src[6 * x + 1];
            dst[3 * x + 1] = src[6 * x + 3];
            dst[3 * x + 2] = src[6 * x + 5];
        }
    } else {
        std::memcpy(dst, src, srcBytes);
    }
    return 0;
}

// Converts a band line by line and stops at the first failing line, with the earlier ones already
// written. In place, depths 8, 16 and 48 are skipped, as memcpy must not get overlapping buffers;
// 1 and 24 still run because inverting and swapping work within one buffer.
StatusCode AlignmentData(uint8_t* src, uint64_t width, uint32_t lineCount, uint32_t bpp, uint64_t srcBpl,
                         uint8_t* dst, uint64_t dstBpl, int8_t inPlace, int8_t grayToRGB, int8_t sixteenToEight,
                         int8_t swapRedBlue, int8_t blackWhiteToGray, int8_t invert)
{
    if (!dst) return SM_ERR_INVALID;
    for (uint32_t i = 0; i < lineCount; ++i) {
        uint8_t* s = src + uint64_t(i) * srcBpl;
        uint8_t* d = dst + uint64_t(i) * dstBpl;
        StatusCode c = 0;
        switch (bpp) {
        case 1: c = SortOneLine1(s, (width + 7) / 8, width, d, dstBpl, inPlace, grayToRGB, blackWhiteToGray, invert); break;
        case 8: if (!inPlace) c = SortOneLine8(s, width, d, dstBpl, grayToRGB); break;
        case 16: if (!inPlace) c = SortOneLine16(s, 2 * width, d, dstBpl, grayToRGB, sixteenToEight); break;
        case 24: c = SortOneLine24(s, 3 * width, d, dstBpl, inPlace, swapRedBlue); break;
        case 48: if (!inPlace) c = SortOneLine48(s, 6 * width, d, dstBpl, sixteenToEight, swapRedBlue); break;
        default: break;
        }
        if (c) return c;
    }
    return 0;
}

// Chooses the line size and flags that AlignmentData needs for a target. The plan is cleared
// first, so flags not set below are 0, also when the depth is refused. The width is widened to 64
// bits so that 3 * w and 6 * w cannot wrap.
StatusCode PlanLines(uint32_t bpp, uint32_t width, uint32_t t, LinePlan* p)
{
    *p = LinePlan{};
    const uint64_t w = width;
    const bool pdfOrPage = GathersIntoPageImage(t);
    switch (bpp) {
    case 1:
        // At width 10 a line takes 10 bytes for JPEG, 30 for SM_FORMAT_JPEG_EXIF and 2 for the
        // rest, inverted only for a PDF or page image.
        if (t == SM_FORMAT_JPEG) { p->dstBytesPerLine = w; p->blackWhiteToGray = 1; }
        else if (t == SM_FORMAT_JPEG_EXIF) { p->dstBytesPerLine = 3 * w; p->grayToRGB = 1; }
        else { p->dstBytesPerLine = (w + 7) / 8; p->invert = pdfOrPage ? 1 : 0; }
        break;
    case 8:
        if (t == SM_FORMAT_JPEG_EXIF) { p->dstBytesPerLine = 3 * w; p->grayToRGB = 1; }
        else p->dstBytesPerLine = w;
        break;
    case 16:
        if (t == SM_FORMAT_JPEG || t == SM_FORMAT_PICT || pdfOrPage) { p->dstBytesPerLine = w; p->sixteenToEight = 1; }
        else if (t == SM_FORMAT_JPEG_EXIF) { p->dstBytesPerLine = 3 * w; p->grayToRGB = 1; p->sixteenToEight = 1; }
        else p->dstBytesPerLine = 2 * w;
        break;
    case 24:
        p->dstBytesPerLine = 3 * w;
        p->swapRedBlue = pdfOrPage ? 1 : 0;
        break;
    case 48:
        if (t == SM_FORMAT_PICT || pdfOrPage) { p->dstBytesPerLine = 3 * w; p->sixteenToEight = 1; p->swapRedBlue = 1; }
        else if (t == SM_FORMAT_JPEG || t == SM_FORMAT_JPEG_EXIF) { p->dstBytesPerLine = 3 * w; p->sixteenToEight = 1; }
        else p->dstBytesPerLine = 6 * w;
        break;
    default: return SM_ERR_NOT_ALLOWED;
    }
    return 0;
}

// Fills the page header but does not touch its data pointer. The line sizes must equal those
// PlanLines gives for a page image: 16-bit samples are already reduced to 8 there, so colour is 3
// bytes a pixel and gray 1. On an error the record stays unchanged.
StatusCode SetPATIMGParam(const SM_ImageProperty_Struct* p, PATIMG* r)
{
    if (!p || !r) return SM_ERR_MISSING;
    int32_t type, bpl;
    if (p->samplesPerPixel == 3) {
        type = PATIMG_TYPE_COLOR;
        bpl = int32_t(3 * p->width);
    } else if (p->samplesPerPixel == 1 && p->bitsPerSample == 1) {
        type = PATIMG_TYPE_BW;
        bpl = int32_t((p->width + 7) / 8);
    } else if (p->samplesPerPixel == 1) {
        type = PATIMG_TYPE_GRAY;
        bpl = int32_t(p->width);
    } else {
        return SM_ERR_NOT_ALLOWED;
    }
    r->width = int32_t(p->width);
    r->height = int32_t(p->height);
    r->xResolution = int32_t(p->xResolution);
    r->yResolution = int32_t(p->yResolution);
    r->reserved1 = r->reserved2 = 0;
    r->type = type;
    r->bytesPerLine = bpl;
    return 0;
}

// Fits a size into the preset's box, keeping the proportions and never enlarging. The box is not
// turned for upright pages.
StatusCode CalcResizeRect(uint16_t code, uint32_t width, uint32_t height, uint32_t* newWidth, uint32_t* newHeight)
{
    uint32_t bw, bh;
    switch (code) {
    case CM_RESIZE_640: bw = 640; bh = 480; break;
    case CM_RESIZE_800: bw = 800; bh = 600; break;
    case CM_RESIZE_1024: bw = 1024; bh = 768; break;
    case CM_RESIZE_160: bw = 160; bh = 120; break;
    case CM_RESIZE_106: bw = 106; bh = 106; break;
    default: return SM_ERR_INVALID;
    }
    if (!newWidth || !newHeight) return SM_ERR_INVALID;
    if (width == 0 || height == 0) {  // nothing to fit: keep it as it is
        *newWidth = width;
        *newHeight = height;
        return 0;
    }
    if (width <= bw && height <= bh) {
        *newWidth = width;
        *newHeight = height;
        return 0;
    }
    // Full box width is tried first, then full box height. With the 640 preset, 4000 x 3000 gives
    // h = 480 and fits as 640 x 480; 3000 x 4000 gives h = 853, too tall, so w = 360 and the
    // result is 360 x 480. The 64-bit products keep large sizes from wrapping.
    const uint32_t h = uint32_t(uint64_t(bw) * height / width);
    if (h <= bh) {
        *newWidth = bw;
        *newHeight = h;
        return 0;
    }
    const uint32_t w = uint32_t(uint64_t(width) * bh / height);
    if (w > bw) return SM_ERR_RANGE;
    *newWidth = w;
    *newHeight = bh;
    return 0;
}

}  // namespace dox
