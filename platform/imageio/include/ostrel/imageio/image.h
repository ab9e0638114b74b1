// Pixel buffers, file properties and error kinds of the image layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::imageio {

// Makes pixel bytes without setting them: a decoder writes every byte of each row it adds, so
// setting them to zero first would be a pass over the image for nothing. A value given is
// still stored (assign(n, 0) zeroes).
template <typename T>
struct UnsetBytesAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetBytesAllocator<U>;
    };
    UnsetBytesAllocator() = default;
    template <typename U>
    UnsetBytesAllocator(const UnsetBytesAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelBytes = std::vector<uint8_t, UnsetBytesAllocator<uint8_t>>;

inline bool operator==(const PixelBytes& a, const std::vector<uint8_t>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
inline bool operator==(const std::vector<uint8_t>& a, const PixelBytes& b) { return b == a; }

enum class Error {
    None = 0,
    NotFound,     // the file does not exist
    Open,         // the file cannot be opened or is no image of a known type
    Unsupported,  // a layout (bit depth, samples, compression) that the layer does not handle
    Corrupt,      // damaged or truncated data
    Write,        // the output could not be written
    NoMemory,     // the pixels could not be allocated (or the size is absurd)
    BadArgument   // a call outside the contract (rows beyond the height, wrong layout ...)
};
const char* errorText(Error e);

enum class FileType { Unknown, Jpeg, Tiff, Png };

// One decoded image. Rows run top to bottom and are not padded:
// rowBytes = (width * bitsPerSample * channels + 7) / 8.
// Samples: 1-bit rows are packed most significant bit first with 1 = white (min-is-black);
// 16-bit samples are stored little-endian. Colour is R,G,B; an alpha channel comes last.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerSample = 8;  // 1, 8 or 16
    uint32_t channels = 1;       // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
    bool hasAlpha = false;
    PixelBytes data;

    uint32_t colourChannels() const { return hasAlpha ? channels - 1 : channels; }
    size_t rowBytes() const { return rowBytesFor(width, bitsPerSample, channels); }
    uint8_t* row(uint32_t y) { return data.data() + size_t(y) * rowBytes(); }
    const uint8_t* row(uint32_t y) const { return data.data() + size_t(y) * rowBytes(); }
    bool empty() const { return width == 0 || height == 0 || data.empty(); }

    // Sets the layout and allocates zeroed pixels; NoMemory when the size overflows,
    // exceeds the layer's limit (2 GiB) or cannot be allocated.
    Error allocate(uint32_t w, uint32_t h, uint32_t bits, uint32_t ch, bool alpha);

    static size_t rowBytesFor(uint32_t w, uint32_t bits, uint32_t ch)
    {
        return (size_t(w) * bits * ch + 7) / 8;
    }
};

// The texts of the TIFF record (TIFF tags 271, 272, 305, 306; Exif IFD0 in a JPEG).
struct TextTags {
    std::string make;
    std::string model;
    std::string software;
    std::string dateTime;
};

// Properties of image 0 of a file.
struct ImageProperties {
    FileType type = FileType::Unknown;
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasDpi = false;  // false when the file carries no resolution
    double xDpi = 0;
    double yDpi = 0;
    uint32_t bitsPerSample = 8;   // of the decoded pixels: 1, 8 or 16
    uint32_t colourChannels = 1;  // 1 gray or 3 RGB (palettes expand to RGB)
    bool gray = true;
    bool hasAlpha = false;
    bool hasOrientation = false;
    uint16_t orientation = 1;  // TIFF tag 274 or Exif 0x0112, 1-8
    uint16_t compression = 0;  // TIFF tag 259 (1 = none); 0 for JPEG and PNG
    TextTags text;
};

}  // namespace ostrel::imageio
