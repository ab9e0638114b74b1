// Group 4 fax coding of a 1-bit page for the PDF's CCITTFax filter, in memory.
#pragma once

#include <cstdint>
#include <vector>

struct Pix;

namespace brevik {

// The G4 data of a 1-bit image and whether a set bit in it is black (leptonica's image, 1 = black).
// Made without a file: leptonica's own CCITT route writes a temporary file into /tmp, whatever
// the process's temporary folder. False when out of memory or the image cannot be coded.
bool encodeFaxG4(Pix* pix, std::vector<uint8_t>* data, bool* blackIs1);

} // namespace brevik
