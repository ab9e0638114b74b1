// Pages read a few rows at a time: the reader over an image in memory.
#include <VORDAK/CZQPV_ICAPageRows.h>

#include <cstring>

namespace io = ostrel::imageio;

// Serves rows by copying them out of an image in memory, whose shape is taken once at
// construction, and can fill a whole image from a row reader in a single read.
CZQPV_ICAImageRows::CZQPV_ICAImageRows(const io::Image& image) : _image(image)
{
    _shape.width = image.width;
    _shape.height = image.height;
    _shape.bitsPerSample = image.bitsPerSample;
    _shape.channels = image.channels;
}

bool CZQPV_ICAImageRows::readRows(uint32_t y, uint32_t count, uint8_t* out)
{
    // The sum is made in 64 bits so that a large y cannot wrap past the check. At height 100, y 90
    // with count 10 passes and count 11 fails.
    if (uint64_t(y) + count > _image.height || _image.empty())
        return false;
    // One copy covers the whole range, which needs the rows to lie back to back, rowBytes apart.
    std::memcpy(out, _image.row(y), size_t(count) * _shape.rowBytes());
    return true;
}

bool PVICA_ReadAllRows(CZQPV_ICAPageRows& rows, io::Image* image)
{
    const CZQPV_ICAPageShape& s = rows.shape();
    if (image->allocate(s.width, s.height, s.bitsPerSample, s.channels, false) != io::Error::None)
        return false;
    return rows.readRows(0, s.height, image->data.data());
}
