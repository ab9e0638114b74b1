// The DC coefficients of a baseline JPEG decoded on several threads: a picture of one pixel per
// 8 x 8 block (what a decoder gives at the scale 1/8), for thumbnails of whole pages.
//
// Huffman-coded data resynchronises a few blocks after any bit position, so each thread decodes
// its own share of the data from an arbitrary start, and the shares are joined where the decoding
// of the share before meets them in the same state (bit position and block of the MCU): from
// there on both decode the same symbols. Nothing is guessed: a share that is never met is decoded
// by the share before it, and any fault in the data fails the whole decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/imageio/image.h"

namespace dox {

// Decodes an 8-bit baseline JPEG of one interleaved scan, gray or YCbCr, without restart markers,
// into 8-bit gray or RGB rows of (width + 7) / 8 x (height + 7) / 8 pixels, in the orientation as
// stored. False for any other kind of JPEG and for damaged data; the caller decodes it another way.
bool DecodeJpegDc(const uint8_t* jpeg, size_t size, unsigned threads, ostrel::imageio::Image* out);

}  // namespace dox
