// Image files for the tests: TIFF pages with samples given per pixel, written by the image layer.
#pragma once

#include <ostrel/imageio/imageio.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>

namespace apptest {

namespace io = ostrel::imageio;

// A TIFF of w x h pixels whose samples `sample(x, y, channel)` gives (16-bit samples in full).
inline QString writeTiff(const QString& path, uint32_t w, uint32_t h, uint32_t bits, uint32_t channels, double dpi,
                         const std::function<uint32_t(uint32_t, uint32_t, uint32_t)>& sample)
{
    io::Image img;
    EXPECT_EQ(img.allocate(w, h, bits, channels, false), io::Error::None);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = img.row(y);
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t v = sample(x, y, c);
                const size_t i = size_t(x) * channels + c;
                if (bits == 1) {
                    if (v)
                        row[x / 8] |= uint8_t(0x80 >> (x % 8));
                } else if (bits == 8) {
                    row[i] = uint8_t(v);
                } else {
                    row[2 * i] = uint8_t(v);
                    row[2 * i + 1] = uint8_t(v >> 8);
                }
            }
    }
    io::WriteOptions options;
    options.xDpi = options.yDpi = dpi;
    EXPECT_EQ(io::writeImage(QFile::encodeName(path).toStdString(), io::FileType::Tiff, img, options),
              io::Error::None);
    return path;
}

}  // namespace apptest
