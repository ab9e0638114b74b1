// Opening an image file: its type by its first bytes, decoding and thumbnails.
#include "ostrel/imageio/source.h"

#include <cstdio>
#include <cstring>

#include "internal.h"
#include "ostrel/imageio/transform.h"

namespace ostrel::imageio {

// Goes by content, so the file's extension plays no part. A file that can't be opened gives
// Unknown, just like an unfamiliar one.
FileType sniffFileType(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return FileType::Unknown;
    unsigned char b[8] = {};
    const size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    // The count read is checked along with the bytes, so a file too short for a signature doesn't
    // match it.
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return FileType::Jpeg;
    // Both byte orders, each with 42 for classic TIFF or 43 for BigTIFF.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42) ||
                   (b[0] == 'I' && b[1] == 'I' && b[2] == 43 && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 43)))
        return FileType::Tiff;
    if (n >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && b[4] == '\r' && b[5] == '\n' &&
        b[6] == 0x1A && b[7] == '\n')
        return FileType::Png;
    return FileType::Unknown;
}

std::unique_ptr<ImageSource> ImageSource::open(const std::string& path, Error* error)
{
    // Clears what an earlier call may have left in the caller's variable.
    detail::setError(error, Error::None);
    // Tells a missing file (NotFound) from one that is there but of no known type (Open).
    if (!detail::fileExists(path)) {
        detail::setError(error, Error::NotFound);
        return nullptr;
    }
    switch (sniffFileType(path)) {
    case FileType::Jpeg: return detail::openJpeg(path, error);
    case FileType::Tiff: return detail::openTiff(path, error);
    case FileType::Png: return detail::openPng(path, error);
    case FileType::Unknown: break;
    }
    detail::setError(error, Error::Open);
    return nullptr;
}

// The general way to deliver rows: decode the whole image, then copy it out row by row. It saves
// no memory; a source that can read by rows overrides it.
Error ImageSource::decodeRows(const RowSink& sink) const
{
    Image img;
    if (Error e = decode(&img); e != Error::None) return e;
    // Carries the sizes alone, without pixels, so that the sink can prepare its rows.
    Image layout;
    layout.width = img.width;
    layout.height = img.height;
    layout.bitsPerSample = img.bitsPerSample;
    layout.channels = img.channels;
    layout.hasAlpha = img.hasAlpha;
    if (Error e = sink.begin(layout); e != Error::None) return e;
    for (uint32_t y = 0; y < img.height; ++y) {
        uint8_t* d = sink.row(y);
        if (!d) return Error::NoMemory;
        std::memcpy(d, img.row(y), img.rowBytes());
        // The sink can end the delivery early by returning an error.
        if (Error e = sink.rowDone(y); e != Error::None) return e;
    }
    return Error::None;
}

// The size is only a hint, and here it is ignored: the caller gets the full image and has to scale
// it.
Error ImageSource::decodeForSize(uint32_t, Image* out) const
{
    return decode(out);
}

// Converts to 8 bits, scales, then turns the result. Turning comes last so that it handles the few
// pixels of the small image.
Error ImageSource::thumbnail(uint32_t maxPixelSize, Image* out) const
{
    if (!out || maxPixelSize == 0) return Error::BadArgument;
    Image full;
    Error e = decodeForSize(maxPixelSize, &full);
    if (e != Error::None) return e;
    Image eight;
    if ((e = toEightBit(full, &eight)) != Error::None) return e;
    // Each stage's input is dropped once it is used, so the large images don't pile up in memory.
    full = Image();
    Image small;
    if ((e = scaleToFit(eight, maxPixelSize, &small)) != Error::None) return e;
    eight = Image();
    const ImageProperties& p = properties();
    // Orientation 1 means the pixels are already upright as stored.
    if (p.hasOrientation && p.orientation != 1) return applyOrientation(small, p.orientation, out);
    *out = std::move(small);
    return Error::None;
}

}  // namespace ostrel::imageio
