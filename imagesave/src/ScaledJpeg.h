// Decoding a JPEG at a reduced scale with libjpeg-turbo's DCT scaling, for thumbnails: the page is
// never decoded whole (at 1/8 only one sample of every 8 x 8 block is computed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/imageio/image.h"

namespace dox {

// The size a JPEG's header gives; false when the header cannot be read.
bool JpegDimensions(const uint8_t* jpeg, size_t size, uint32_t* width, uint32_t* height);

// Decodes at the smallest scale from 1/8 to 1/1 that still gives at least minWidth x minHeight
// pixels: 8-bit gray or RGB, in the orientation as stored. False for what it does not decode
// plainly (CMYK, a damaged or truncated stream, any warning of the decoder, an absurd size); the
// caller then decodes the file the ordinary way, which reports the fault as it always has.
bool DecodeJpegScaled(const uint8_t* jpeg, size_t size, uint32_t minWidth, uint32_t minHeight,
                      ostrel::imageio::Image* out);

}  // namespace dox
