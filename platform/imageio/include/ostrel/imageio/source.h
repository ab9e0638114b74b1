// Reading image files: type, image count, properties of image 0, decoding and thumbnails.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ostrel/imageio/image.h"

namespace ostrel::imageio {

// Where a decode by rows puts its rows, in the layout of Image, top first. `begin` gets the
// image's layout (an Image without pixels) before the first row; `row` gives the memory that
// row y is decoded into (rowBytes long; null stops the decode with NoMemory), and `rowDone` takes
// the row once that memory holds it. A code other than None from `begin` or `rowDone` stops the
// decode with that code.
struct RowSink {
    std::function<Error(const Image& layout)> begin;
    std::function<uint8_t*(uint32_t y)> row;
    std::function<Error(uint32_t y)> rowDone;
};

// Guesses the type from the first bytes of a file (Unknown when none matches).
FileType sniffFileType(const std::string& path);

class ImageSource {
public:
    virtual ~ImageSource() = default;

    // Opens a file and reads the properties of its first image. Null with *error set when the
    // file is missing (NotFound), of no known type (Open) or its header is damaged (Corrupt),
    // which includes a TIFF or PNG header that claims a larger image than its data can hold.
    static std::unique_ptr<ImageSource> open(const std::string& path, Error* error = nullptr);

    virtual FileType type() const = 0;
    // Number of images: TIFF directories; 1 for JPEG and PNG.
    virtual size_t imageCount() const = 0;
    virtual const ImageProperties& properties() const = 0;

    // Decodes image 0 in the layout of Image (min-is-white normalised, palettes expanded,
    // CMYK turned into RGB, 16-bit samples little-endian). The orientation is not applied.
    // Data that ends early or that the decoder finds corrupt is Corrupt; the pixels are made
    // row by row as the data is decoded.
    virtual Error decode(Image* out) const = 0;
    // Decodes image 0 as decode() does, handing each row to `sink` as soon as it is decoded: a
    // TIFF of strips is never held whole (its rows may go straight into the caller's memory);
    // other files are decoded whole first.
    virtual Error decodeRows(const RowSink& sink) const;

    // A picture whose longer side is at most maxPixelSize (never enlarged), aspect kept,
    // 8 bits per sample, with the file's orientation applied.
    Error thumbnail(uint32_t maxPixelSize, Image* out) const;

protected:
    // Decoders that can shrink while decoding (JPEG) override this; the default decodes whole.
    virtual Error decodeForSize(uint32_t maxPixelSize, Image* out) const;
};

}  // namespace ostrel::imageio
