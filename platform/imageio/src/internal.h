// Shared internals of the image layer's codecs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ostrel/imageio/image.h"
#include "ostrel/imageio/source.h"
#include "ostrel/imageio/writer.h"

namespace ostrel::imageio::detail {

// What the layer reads from an Exif block (the TIFF structure behind "Exif\0\0").
struct ExifInfo {
    bool hasOrientation = false;
    uint16_t orientation = 1;
    bool hasResolution = false;
    double xResolution = 0;
    double yResolution = 0;
    uint16_t resolutionUnit = 2;  // 1 none, 2 inch, 3 centimetre
    TextTags text;
};
// Parses the TIFF structure of an Exif block; false when it is malformed. Every offset is
// checked against the block's length.
bool parseExif(const uint8_t* tiff, size_t length, ExifInfo* info);
// The APP1 payload ("Exif\0\0" + TIFF structure, no thumbnail) for a JPEG.
std::vector<uint8_t> buildExifPayload(const WriteOptions& options, uint32_t width, uint32_t height);

// Whether an image of this layout stays within the layer's limit (2 GiB of pixels); checked
// before any buffer is sized from a file's header.
Error checkImageSize(uint32_t w, uint32_t h, uint32_t bits, uint32_t ch);

// Pixels made as the rows are decoded. The whole image is reserved at once (address space,
// which costs nothing until it is written) and a row is added only when the decoder reaches
// it, so a file that claims a large image but carries little data fails having touched no
// more memory than its data filled.
class RowBuffer {
public:
    Error start(uint32_t w, uint32_t h, uint32_t bits, uint32_t ch, bool alpha);
    // The next row, its bytes unset (the decoder writes every one of them); null once every row
    // is there.
    uint8_t* addRow();
    uint8_t* row(uint32_t y) { return m_image.row(y); }
    uint32_t rows() const { return m_rows; }
    // Hands the image over once every row is there.
    Error finish(Image* out);

private:
    Image m_image;
    uint32_t m_rows = 0;
};

Error readWholeFile(const std::string& path, std::vector<uint8_t>* out);
bool fileExists(const std::string& path);

std::unique_ptr<ImageSource> openJpeg(const std::string& path, Error* error);
std::unique_ptr<ImageSource> openTiff(const std::string& path, Error* error);
std::unique_ptr<ImageSource> openPng(const std::string& path, Error* error);

// A temporary file beside the target, renamed onto the target by commit(); removed otherwise.
class TempTarget {
public:
    ~TempTarget() { discard(); }
    Error create(const std::string& target);
    Error commit();
    void discard();
    const std::string& path() const { return m_temp; }
    int fd() const { return m_fd; }
    int releaseFd() { int f = m_fd; m_fd = -1; return f; }

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
};

std::unique_ptr<ImageWriter> createJpegWriter(const std::string& path, uint32_t width, uint32_t height,
                                              uint32_t channels, const WriteOptions& options, Error* error);
std::unique_ptr<ImageWriter> createTiffWriter(const std::string& path, uint32_t width, uint32_t height,
                                              uint32_t bits, uint32_t channels, const WriteOptions& options,
                                              Error* error);
std::unique_ptr<ImageWriter> createPngWriter(const std::string& path, uint32_t width, uint32_t height,
                                             uint32_t bits, uint32_t channels, const WriteOptions& options,
                                             Error* error);

inline void setError(Error* out, Error e)
{
    if (out) *out = e;
}

}  // namespace ostrel::imageio::detail
