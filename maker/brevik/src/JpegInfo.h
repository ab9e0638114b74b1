// What a PDF page needs to know about a JPEG file without decoding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brevik {

struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0;       // 1 gray, 3 colour, 4 CMYK
    bool adobe = false;       // an Adobe APP14 segment: CMYK samples are stored inverted
    bool progressive = false;
    double xDpi = 0;          // 0 when the file names no resolution
    double yDpi = 0;
};

// Walks the markers of a JPEG stream. Fails (false, with a reason) on anything a PDF reader could
// not show: no frame header, a frame other than 8-bit baseline, extended or progressive Huffman,
// a component count other than 1, 3 or 4, or a stream that ends before its end-of-image marker.
bool parseJpeg(const uint8_t* data, size_t size, JpegInfo* info, std::string* reason = nullptr);

// The resolution of the file, 300 dpi when it names none.
void resolutionOrDefault(const JpegInfo& info, double* xDpi, double* yDpi);

} // namespace brevik
