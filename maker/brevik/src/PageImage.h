// Page images: checks, conversion to and from leptonica images, turning, straightening, and the
// JPEG codec.
#pragma once

#include "Brevik/Brevik.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Pix;

namespace brevik {

struct PixDeleter {
    void operator()(Pix* p) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The bytes of one line's pixels for a page type, 0 for an unknown type.
int64_t payloadBytes(int32_t type, int32_t width);

// A page the library can read: data, a known type, a positive size, lines long enough.
bool validPage(const PATIMG* page);

// A resolution usable for page sizes: the page's own when positive, else 300 dpi.
double usableDpi(int32_t dpi);

// Page image <-> leptonica image (32-bit colour, 8-bit gray or 1-bit, 1 = black).
// Null when out of memory.
PixPtr pixFromPage(const PATIMG& page);
// The page as recognition takes it: a colour page as 8-bit gray (the luminance that tesseract
// would take from the colour image itself), made a line at a time so that the page is never held
// in colour once more; a gray or 1-bit page as pixFromPage gives it. Null when out of memory.
PixPtr recognitionPixFromPage(const PATIMG& page);
// A 32-bit colour image as recognition takes it (see recognitionPixFromPage); any other depth as
// it is. The image given goes.
PixPtr forRecognition(PixPtr pix);
// Fills the page record with pixels allocated by malloc, in the given type. KOB_OK or an error.
int32_t pageFromPix(Pix* pix, int32_t type, PATIMG* out);

// Turns counter-clockwise by a multiple of 90 degrees (any other value: null).
PixPtr turnCounterClockwise(Pix* pix, int degrees);
// Straightens by an angle measured by findSkew (radians).
PixPtr straighten(Pix* pix, double radians);
// The slant of the text lines in radians, 0 when it cannot be measured with confidence.
double findSkew(Pix* pix);

// Normalises a direction to 0, 90, 180 or 270; false when it is not a multiple of 90.
bool normaliseDirection(int32_t direction, int* degrees);

// JPEG decoding into a page (type 8 or 0x88, pixels by malloc). KOB_OK, KOB_ERR_FILE for data that
// is not a complete JPEG image, KOB_ERR_MEMORY.
int32_t decodeJpeg(const uint8_t* data, size_t size, PATIMG* out);

// JPEG decoding straight into the image recognition takes (recognitionPixFromPage of what
// decodeJpeg gives), a line at a time, so that a colour page is never held in colour; with the
// given resolution. KOB_OK or the codes of decodeJpeg.
int32_t decodeJpegForRecognition(const uint8_t* data, size_t size, int32_t xDpi, int32_t yDpi, PixPtr* out);

// Whether a decoder accepts the stream's headers and tables (without decoding its pixels).
bool jpegTablesUsable(const uint8_t* data, size_t size);

// JPEG encoding of a gray or colour page (quality 1..100). False when out of memory.
bool encodeJpeg(const PATIMG& page, int quality, std::vector<uint8_t>* out);

} // namespace brevik
