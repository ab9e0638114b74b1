// The DC coefficients of a baseline JPEG decoded on several threads: a picture of one pixel per
// 8 x 8 block (what a decoder gives at the scale 1/8), for thumbnails of whole pages.
//
// Huffman-coded data resynchronises a few blocks after any bit position, so helper threads each
// decode a share of the data from an arbitrary start, while the calling thread decodes from the
// beginning and takes over a helper's results where it meets them in the same state (bit
// position and block of the MCU): from there on both decode the same symbols. Nothing is
// guessed and nothing waits: a share that is not met, or not yet decoded, is decoded by the
// calling thread itself, and any fault in the data fails the whole decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/imageio/image.h"

namespace dox {

// Decodes an 8-bit baseline JPEG of one interleaved scan, gray or YCbCr, without restart markers,
// into 8-bit gray or RGB rows of width x height pixels, in the orientation as stored: the picture
// at the scale 1/8 ((image width + 7) / 8 x (image height + 7) / 8), or that picture averaged
// into fewer pixels. False for any other kind of JPEG, for a larger size, and for damaged data;
// the caller decodes it another way.
bool DecodeJpegDc(const uint8_t* jpeg, size_t size, unsigned threads, uint32_t width, uint32_t height,
                  ostrel::imageio::Image* out);

}  // namespace dox
