// Writing JPEG, TIFF and PNG files, whole or row by row.
//
// Every writer writes into a temporary file beside the target and renames it onto the target
// only when the last row is in and the encoder has finished, so a failed or abandoned write
// never leaves a partial file and never damages a file that was already there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/imageio/image.h"

namespace ostrel::imageio {

// The Exif record that a JPEG carries in its APP1 segment (no thumbnail).
struct ExifRecord {
    bool present = false;
    uint16_t colorSpace = 1;  // 1 sRGB, 0xFFFF uncalibrated
    std::string dateTimeDigitized;
    uint32_t pixelXDimension = 0;
    uint32_t pixelYDimension = 0;
};

struct WriteOptions {
    // Resolution in dots per inch; 0 writes none. JPEG: JFIF density in dpi; TIFF: resolution
    // in inches; PNG: pHYs in pixels per metre, round(dpi / 0.0254).
    double xDpi = 0;
    double yDpi = 0;
    int jpegQuality = 99;     // 0 to 100
    uint16_t orientation = 0;  // 0 writes none, else TIFF 274 / Exif 0x0112
    uint16_t tiffCompression = 1;  // TIFF only: 1 none, 5 LZW
    std::vector<uint8_t> iccProfile;  // TIFF only: the ICC profile's bytes (tag 34675); empty writes none
    TextTags text;            // TIFF text tags; Exif IFD0 of a JPEG when exif.present
    ExifRecord exif;          // JPEG only: APP1 "Exif" straight after the JFIF APP0
    // JPEG only: set, the encoded file is held in memory until the encoder has finished; then
    // this gets the file's head (every byte up to and including the start-of-scan header) to
    // rewrite, and the file is written once, as that head followed by the entropy-coded data.
    // Anything but Error::None abandons the file.
    std::function<Error(std::vector<uint8_t>* head)> rewriteHead;
};

// A row feed: the page is handed over in runs of rows, top first.
// Layouts: JPEG 8 bits with 1 or 3 channels; TIFF 1, 8 or 16 bits with 1 or 3 channels;
// PNG 8 or 16 bits with 1 or 3 channels, or 1-bit gray. Rows are in the layout of Image.
class ImageWriter {
public:
    virtual ~ImageWriter() = default;  // an unfinished writer is abandoned (no file left)

    static std::unique_ptr<ImageWriter> create(const std::string& path, FileType type, uint32_t width,
                                               uint32_t height, uint32_t bitsPerSample, uint32_t channels,
                                               const WriteOptions& options, Error* error = nullptr);

    // count rows, each rowBytes() long, consecutive rows stride bytes apart.
    virtual Error writeRows(const uint8_t* rows, uint32_t count, size_t stride) = 0;
    // Completes the file; BadArgument when not every row was written.
    virtual Error finish() = 0;
    // Abandons the file: nothing is left at the target path.
    virtual void abort() = 0;
    virtual uint32_t rowsWritten() const = 0;
};

// Writes a whole image; converts what the format needs (1 or 16 bits to 8 for JPEG). An alpha channel is refused (remove it first).
Error writeImage(const std::string& path, FileType type, const Image& image, const WriteOptions& options);

}  // namespace ostrel::imageio
