// Reading a JPEG file's size, components and resolution for a PDF page, without decoding it.
#include "JpegInfo.h"

#include <cstring>

namespace brevik {
namespace {

// The caller must have checked that two bytes are there. The bytes 01 2C give 300.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Reads numbers in the byte order the TIFF header names, at offsets counted from base. A read that
// would pass the end returns false and leaves *v as it was, so defaults set beforehand survive.
struct TiffReader {
    const uint8_t* base;
    size_t size;
    bool little;
    bool u16(size_t off, uint16_t* v) const {
        if (off + 2 > size) return false;
        *v = little ? uint16_t(base[off] | base[off + 1] << 8) : uint16_t(base[off] << 8 | base[off + 1]);
        return true;
    }
    bool u32(size_t off, uint32_t* v) const {
        if (off + 4 > size) return false;
        const uint8_t* p = base + off;
        *v = little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                    : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        return true;
    }
};

// X and Y resolution of IFD0 of an Exif segment (the bytes after "Exif\0\0").
void parseExifResolution(const uint8_t* p, size_t n, double* xDpi, double* yDpi) {
    if (n < 8) return;
    TiffReader t{p, n, false};
    if (p[0] == 'I' && p[1] == 'I') t.little = true;
    else if (!(p[0] == 'M' && p[1] == 'M')) return;
    uint16_t magic = 0;
    uint32_t ifd = 0;
    if (!t.u16(2, &magic) || magic != 42 || !t.u32(4, &ifd)) return;
    uint16_t count = 0;
    if (!t.u16(ifd, &count)) return;
    double x = 0, y = 0;
    // Inches hold when the directory has no unit entry.
    uint16_t unit = 2;
    for (uint32_t i = 0; i < count; ++i) {
        size_t e = size_t(ifd) + 2 + size_t(i) * 12;
        uint16_t tag = 0, type = 0;
        uint32_t cnt = 0, val = 0;
        // A truncated directory discards even values already found, since the results are written
        // only after the loop.
        if (!t.u16(e, &tag) || !t.u16(e + 2, &type) || !t.u32(e + 4, &cnt) || !t.u32(e + 8, &val)) return;
        // Type 5 is a fraction of two 32-bit numbers, too large for the entry's four-byte value
        // field, so val is the offset of the numerator and the denominator follows it.
        if ((tag == 0x011A || tag == 0x011B) && type == 5 && cnt >= 1) {
            uint32_t num = 0, den = 0;
            if (t.u32(val, &num) && t.u32(size_t(val) + 4, &den) && den != 0) {
                (tag == 0x011A ? x : y) = double(num) / double(den);
            }
        } else if (tag == 0x0128 && type == 3) {
            // A 16-bit value fills the first two bytes of the value field. Taking it from val
            // would go wrong in big-endian files, where unit 2 reads there as 0x00020000.
            t.u16(e + 8, &unit);
        }
    }
    // Unit 3 counts per centimetre: 118 becomes 118 * 2.54 = 299.72 dpi. Unknown units get factor
    // 0 and so set nothing.
    double factor = unit == 3 ? 2.54 : (unit == 2 || unit == 1 ? 1.0 : 0.0);
    if (unit == 1) return; // no absolute unit
    if (x > 0 && y <= 0) y = x;
    if (y > 0 && x <= 0) x = y;
    if (x > 0 && factor > 0) {
        *xDpi = x * factor;
        *yDpi = y * factor;
    }
}

} // namespace

// At the top of the outer loop i must stand on the 0xFF that begins a marker. The info is reset
// first and filled along the way, so after a failure it may hold partial values.
bool parseJpeg(const uint8_t* d, size_t n, JpegInfo* info, std::string* reason) {
    auto fail = [&](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    *info = JpegInfo{};
    if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return fail("not a JPEG stream");
    double jfifX = 0, jfifY = 0, exifX = 0, exifY = 0;
    bool haveFrame = false;
    size_t i = 2;
    for (;;) {
        // next marker (fill bytes 0xFF allowed)
        if (i >= n || d[i] != 0xFF) return fail("damaged marker structure");
        while (i < n && d[i] == 0xFF) ++i;
        if (i >= n) return fail("stream ends before its end marker");
        uint8_t m = d[i++];
        if (m == 0xD9) break; // end of image
        // These markers stand alone; reading a length after them would misplace everything that
        // follows.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
        // Frames, tables, restart interval, application data and comments; decoders refuse the rest.
        const bool known = (m >= 0xC0 && m <= 0xCF) || m == 0xDA || m == 0xDB || m == 0xDD || m == 0xDC ||
                           (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
        if (!known) return fail("unknown marker");
        if (i + 2 > n) return fail("stream ends inside a segment");
        size_t len = be16(d + i);
        // The length counts its own two bytes, so 2 is the smallest valid value and means an empty
        // segment.
        if (len < 2 || i + len > n) return fail("stream ends inside a segment");
        const uint8_t* seg = d + i + 2;
        size_t segLen = len - 2;
        // C4, C8 and CC lie within the frame range but do not begin a frame: C4 holds Huffman
        // tables, for instance.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (haveFrame) return fail("more than one frame");
            if (m != 0xC0 && m != 0xC1 && m != 0xC2) return fail("a JPEG coding that PDF readers do not show");
            if (segLen < 6) return fail("short frame header");
            if (seg[0] != 8) return fail("samples are not 8-bit");
            info->height = be16(seg + 1);
            info->width = be16(seg + 3);
            info->components = seg[5];
            info->progressive = m == 0xC2;
            if (info->width == 0 || info->height == 0) return fail("frame without a size");
            if (info->components != 1 && info->components != 3 && info->components != 4)
                return fail("unsupported component count");
            // Each component takes three bytes after the six fixed ones, so a colour frame needs
            // 15.
            if (segLen < size_t(6 + 3 * info->components)) return fail("short frame header");
            haveFrame = true;
        } else if (m == 0xE0 && segLen >= 12 && std::memcmp(seg, "JFIF\0", 5) == 0) {
            uint8_t unit = seg[7];
            double x = be16(seg + 8), y = be16(seg + 10);
            // Unit 0 gives only the pixel's aspect ratio, so factor 0 leaves the resolution unset
            // and Exif may still supply it.
            double factor = unit == 1 ? 1.0 : unit == 2 ? 2.54 : 0.0;
            if (factor > 0 && x > 0 && y > 0) {
                jfifX = x * factor;
                jfifY = y * factor;
            }
        } else if (m == 0xE1 && segLen > 6 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
            parseExifResolution(seg + 6, segLen - 6, &exifX, &exifY);
        } else if (m == 0xEE && segLen >= 12 && std::memcmp(seg, "Adobe", 5) == 0) {
            info->adobe = true;
        }
        // i still points at the length field, so adding len lands just past the segment.
        i += len;
        if (m == 0xDA) {
            if (!haveFrame) return fail("scan before the frame header");
            // entropy-coded data up to the next marker that is neither a stuffed 0xFF nor a restart
            for (;;) {
                const void* ff = std::memchr(d + i, 0xFF, n - i);
                if (!ff) return fail("stream ends inside the image data");
                i = size_t(static_cast<const uint8_t*>(ff) - d);
                if (i + 1 >= n) return fail("stream ends inside the image data");
                uint8_t next = d[i + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                    // After a doubled 0xFF only one byte is skipped, because the second may begin
                    // a marker: in FF FF D9 the next round finds FF D9 and stops.
                    i += next == 0xFF ? 1 : 2;
                    continue;
                }
                // i stays on the marker's 0xFF for the outer loop, which also handles further
                // scans of a progressive file.
                break;
            }
        }
    }
    if (!haveFrame) return fail("no frame header");
    // JFIF takes precedence over Exif. Testing X is enough, as both axes are always set together.
    if (jfifX > 0) {
        info->xDpi = jfifX;
        info->yDpi = jfifY;
    } else if (exifX > 0) {
        info->xDpi = exifX;
        info->yDpi = exifY;
    }
    return true;
}

void resolutionOrDefault(const JpegInfo& info, double* xDpi, double* yDpi) {
    *xDpi = info.xDpi > 0 ? info.xDpi : 300.0;
    *yDpi = info.yDpi > 0 ? info.yDpi : 300.0;
}

} // namespace brevik
