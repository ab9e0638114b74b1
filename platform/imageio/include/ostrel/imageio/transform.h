// Pixel operations: exact quarter turns, mirrors, orientation, scaling, depth and alpha.
#pragma once

#include "ostrel/imageio/image.h"

namespace ostrel::imageio {

// Turns clockwise by quarterTurns x 90 degrees (any integer; taken modulo 4). Exact: no
// resampling. Works for every layout, 1-bit included.
Error rotateQuarterTurns(const Image& in, int quarterTurns, Image* out);
Error mirrorHorizontal(const Image& in, Image* out);

// Makes the image upright for an Exif/TIFF orientation 1-8 (mirrored ones included); other
// values leave it unchanged.
Error applyOrientation(const Image& in, int orientation, Image* out);

// 1-bit and 16-bit images become 8 bits per sample (1 -> 255, 0 -> 0; the upper byte of a
// 16-bit sample); 8-bit images are copied.
Error toEightBit(const Image& in, Image* out);
// Gray (with or without alpha) becomes RGB with three equal samples.
Error grayToRgb(const Image& in, Image* out);

// Drops the alpha channel as drawing onto an empty (black) opaque page does: each colour
// sample is multiplied by its alpha. Images without alpha are copied.
Error removeAlpha(const Image& in, Image* out);

// Area-averaging resize of an 8- or 16-bit image (1-bit images are widened to 8 bits first).
Error scaleTo(const Image& in, uint32_t width, uint32_t height, Image* out);
// Shrinks so that the longer side is at most maxPixelSize, aspect kept; never enlarges.
Error scaleToFit(const Image& in, uint32_t maxPixelSize, Image* out);

}  // namespace ostrel::imageio
