// The page image record exchanged between the save engine and the page-analysis library.
#pragma once

#include <cstddef>
#include <cstdint>

// Colour lines are blue, green, red; black-and-white lines are packed most significant bit
// first, 1 = black.
struct PATIMG {
    uint8_t* data;          // lines, top first
    int32_t bytesPerLine;
    int32_t width;
    int32_t height;
    int32_t xResolution;    // dots per inch
    int32_t yResolution;
    int32_t type;           // 0x88 24-bit colour, 8 gray, 0x21 black and white
    int32_t reserved1;
    int32_t reserved2;
};
constexpr int32_t PATIMG_TYPE_COLOR = 0x88;
constexpr int32_t PATIMG_TYPE_GRAY = 8;
constexpr int32_t PATIMG_TYPE_BW = 0x21;

// The library relies on this layout: the pixel pointer (native width) and then eight 32-bit fields.
static_assert(offsetof(PATIMG, bytesPerLine) == sizeof(uint8_t*));
static_assert(offsetof(PATIMG, type) == sizeof(uint8_t*) + 5 * sizeof(int32_t));
static_assert(sizeof(PATIMG) == sizeof(uint8_t*) + 8 * sizeof(int32_t));
