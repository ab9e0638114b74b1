// Choosing the writer for a file type, and writing a whole image.
#include "ostrel/imageio/writer.h"

#include <algorithm>

#include "internal.h"
#include "ostrel/imageio/transform.h"

namespace ostrel::imageio {

std::unique_ptr<ImageWriter> ImageWriter::create(const std::string& path, FileType type, uint32_t width,
                                                 uint32_t height, uint32_t bitsPerSample, uint32_t channels,
                                                 const WriteOptions& options, Error* error)
{
    // Clears the caller's error first, so an old value is not mistaken for a result of this call.
    detail::setError(error, Error::None);
    switch (type) {
    case FileType::Jpeg:
        // JPEG is accepted at 8 bits per sample only; other depths leave the switch and end as
        // Unsupported, like an unknown type.
        if (bitsPerSample != 8) break;
        return detail::createJpegWriter(path, width, height, channels, options, error);
    case FileType::Tiff: return detail::createTiffWriter(path, width, height, bitsPerSample, channels, options, error);
    case FileType::Png: return detail::createPngWriter(path, width, height, bitsPerSample, channels, options, error);
    case FileType::Unknown: break;
    }
    detail::setError(error, Error::Unsupported);
    return nullptr;
}

// Accepts grey or three-channel images without alpha, so callers flatten with removeAlpha
// beforehand.
Error writeImage(const std::string& path, FileType type, const Image& image, const WriteOptions& options)
{
    if (image.empty() || image.hasAlpha || (image.channels != 1 && image.channels != 3)) return Error::Unsupported;
    const Image* src = &image;
    Image converted;
    // Other depths are reduced here for JPEG, because create would refuse them; the remaining
    // types get the image at its own depth.
    const bool needEight = type == FileType::Jpeg && image.bitsPerSample != 8;
    if (needEight) {
        const Error e = toEightBit(image, &converted);
        if (e != Error::None) return e;
        src = &converted;
    }
    Error e = Error::None;
    auto w = ImageWriter::create(path, type, src->width, src->height, src->bitsPerSample, src->channels, options, &e);
    if (!w) return e;
    // Hand the rows over in runs, as a scanner band would arrive.
    const uint32_t run = 256;
    for (uint32_t y = 0; y < src->height; y += run) {
        // The last run is whatever is left: 600 rows go out as 256, 256 and 88.
        const uint32_t n = std::min(run, src->height - y);
        // A failed write returns at once without calling finish, and the unique_ptr destroys the
        // writer.
        if ((e = w->writeRows(src->row(y), n, src->rowBytes())) != Error::None) return e;
    }
    // The file counts as written only if finish succeeds too, so its result is passed on.
    return w->finish();
}

}  // namespace ostrel::imageio
