// Image files whose headers claim far more than they carry, built from small real files: for
// the tests and the benchmark of reading them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "ostrel/imageio/imageio.h"

namespace testutil {

inline void putLe(std::vector<uint8_t>& b, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline void putBe(uint8_t* at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

// A little-endian TIFF of one strip of gray samples that claims width x height and carries
// `dataBytes` bytes of data.
inline std::vector<uint8_t> claimingTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression,
                                         uint32_t dataBytes)
{
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
    const Entry entries[] = {{256, 4, width},       {257, 4, height}, {258, 3, bits},
                             {259, 3, compression}, {262, 3, 1},      {273, 4, dataAt},
                             {277, 3, 1},           {278, 4, height}, {279, 4, dataBytes}};
    std::vector<uint8_t> b = {'I', 'I', 42, 0};
    putLe(b, 8, 4);
    putLe(b, 9, 2);
    for (const Entry& e : entries) {
        putLe(b, e.tag, 2);
        putLe(b, e.type, 2);
        putLe(b, 1, 4);
        putLe(b, e.value, 4);
    }
    putLe(b, 0, 4);
    for (uint32_t i = 0; i < dataBytes; ++i) b.push_back(uint8_t(i * 37));
    return b;
}

// A small real file of `type` (a gradient of w x h), written at `scratch` and read back.
inline std::vector<uint8_t> smallFile(const std::string& scratch, ostrel::imageio::FileType type, uint32_t w,
                                      uint32_t h, uint32_t channels)
{
    ostrel::imageio::Image img;
    img.allocate(w, h, 8, channels, false);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t i = 0; i < w * channels; ++i) img.row(y)[i] = uint8_t(i * 2 + y);
    if (ostrel::imageio::writeImage(scratch, type, img, ostrel::imageio::WriteOptions()) != ostrel::imageio::Error::None)
        return {};
    std::ifstream f(scratch, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A 16 x 16 PNG whose header claims width x height (its checksum made to match).
inline std::vector<uint8_t> claimingPng(const std::string& scratch, uint32_t width, uint32_t height)
{
    auto b = smallFile(scratch, ostrel::imageio::FileType::Png, 16, 16, 1);
    if (b.size() < 33) return b;
    putBe(&b[16], width, 4);
    putBe(&b[20], height, 4);
    putBe(&b[29], uint32_t(crc32(0, &b[12], 17)), 4);  // over "IHDR" and its 13 bytes
    return b;
}

// A 64 x 48 JPEG whose frame header claims width x height.
inline std::vector<uint8_t> claimingJpeg(const std::string& scratch, uint16_t width, uint16_t height)
{
    auto b = smallFile(scratch, ostrel::imageio::FileType::Jpeg, 64, 48, 3);
    for (size_t i = 2; i + 9 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            putBe(&b[i + 5], height, 2);
            putBe(&b[i + 7], width, 2);
            break;
        }
    }
    return b;
}

}  // namespace testutil
