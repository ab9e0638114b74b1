// Group 4 fax coding in memory: leptonica writes the image as a G4 TIFF into memory, and the one
// strip of that TIFF is the G4 data.
#include "FaxG4.h"

#include <allheaders.h>

#include <cstdlib>
#include <cstring>

namespace brevik {
namespace {

constexpr uint16_t kTagCompression = 259, kTagPhotometric = 262, kTagStripOffsets = 273, kTagStripByteCounts = 279;
constexpr uint32_t kCompressionG4 = 4, kPhotometricMinIsBlack = 1;

// A classic TIFF's first directory, read within its bytes.
class TiffReader {
public:
    TiffReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {
        if (size >= 8 && bytes[0] == bytes[1] && (bytes[0] == 'I' || bytes[0] == 'M')) {
            little_ = bytes[0] == 'I';
            ok_ = u16(2) == 42;
        }
    }
    // The single value of a tag (SHORT or LONG, count 1) in the first directory.
    bool value(uint16_t tag, uint32_t* out) const {
        if (!ok_) return false;
        const uint32_t ifd = u32(4);
        if (ifd > size_ || size_ - ifd < 2) return false;
        const uint16_t entries = u16(ifd);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint64_t at = uint64_t(ifd) + 2 + uint64_t(i) * 12;
            if (at + 12 > size_) return false;
            if (u16(uint32_t(at)) != tag) continue;
            const uint16_t type = u16(uint32_t(at) + 2);
            if (u32(uint32_t(at) + 4) != 1) return false;
            if (type == 3) *out = u16(uint32_t(at) + 8);
            else if (type == 4) *out = u32(uint32_t(at) + 8);
            else return false;
            return true;
        }
        return false;
    }

private:
    uint16_t u16(uint32_t at) const {
        const uint8_t* p = bytes_ + at;
        return little_ ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t u32(uint32_t at) const {
        const uint8_t* p = bytes_ + at;
        return little_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    const uint8_t* bytes_;
    size_t size_;
    bool little_ = true;
    bool ok_ = false;
};

} // namespace

bool encodeFaxG4(Pix* pix, std::vector<uint8_t>* data, bool* blackIs1) {
    if (!pix || pixGetDepth(pix) != 1) return false;
    l_uint8* tiff = nullptr;
    size_t size = 0;
    // One strip of the whole image (leptonica's G4 TIFF writes its rows as one strip).
    if (pixWriteMemTiff(&tiff, &size, pix, IFF_TIFF_G4) != 0 || !tiff) return false;
    struct Free {
        l_uint8* p;
        ~Free() { lept_free(p); }
    } freeTiff{tiff};
    const TiffReader reader(tiff, size);
    uint32_t compression = 0, photometric = 0, offset = 0, count = 0;
    if (!reader.value(kTagCompression, &compression) || compression != kCompressionG4 ||
        !reader.value(kTagStripOffsets, &offset) || !reader.value(kTagStripByteCounts, &count) ||
        offset > size || count > size - offset || count == 0)
        return false;
    reader.value(kTagPhotometric, &photometric);
    try {
        data->assign(tiff + offset, tiff + offset + count);
    } catch (...) {
        return false;
    }
    *blackIs1 = photometric == kPhotometricMinIsBlack;
    return true;
}

} // namespace brevik
