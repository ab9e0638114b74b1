// A page read a few rows at a time, so that a band page is corrected, turned and written without
// ever being held whole in memory.
#pragma once

#include <VORDAK/VORDAKExport.h>

#include <ostrel/imageio/image.h>

#include <cstddef>
#include <cstdint>

// The layout of a page's rows: not padded, 1-bit rows packed most significant bit first with
// 1 = white, 16-bit samples in host order (the layout of ostrel::imageio::Image).
struct VORDAK_CLASS CZQPV_ICAPageShape {
    uint32_t width = 0, height = 0;
    uint32_t bitsPerSample = 8;   // 1, 8 or 16
    uint32_t channels = 1;        // 1 gray or 3 RGB
    size_t rowBytes() const { return ostrel::imageio::Image::rowBytesFor(width, bitsPerSample, channels); }
};

class VORDAK_CLASS CZQPV_ICAPageRows {
public:
    virtual ~CZQPV_ICAPageRows() = default;
    virtual const CZQPV_ICAPageShape& shape() const = 0;
    // Reads rows [y, y + count) into out (count * rowBytes bytes); false when they cannot be
    // read. Reading from the top down is the fast order.
    virtual bool readRows(uint32_t y, uint32_t count, uint8_t* out) = 0;
};

// The rows of an image held in memory (not owned; it must outlive the reader).
class VORDAK_CLASS CZQPV_ICAImageRows final : public CZQPV_ICAPageRows {
public:
    explicit CZQPV_ICAImageRows(const ostrel::imageio::Image& image);
    const CZQPV_ICAPageShape& shape() const override { return _shape; }
    bool readRows(uint32_t y, uint32_t count, uint8_t* out) override;

private:
    const ostrel::imageio::Image& _image;
    CZQPV_ICAPageShape _shape;
};

// Reads a whole page into an image; false when it cannot be allocated or read.
VORDAK_CLASS bool PVICA_ReadAllRows(CZQPV_ICAPageRows& rows, ostrel::imageio::Image* image);
