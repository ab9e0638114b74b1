// Line re-layout of raw bands, the page image header and the resize presets.
#pragma once

#include <Brask/Brask.h>

#include <cstdint>

#include "DOX/DOX.h"

namespace dox {

StatusCode SortOneLine1(const uint8_t* src, uint64_t srcBytes, uint64_t width, uint8_t* dst, uint64_t dstBytes,
                        int8_t inPlace, int8_t grayToRGB, int8_t blackWhiteToGray, int8_t invert);
StatusCode SortOneLine8(const uint8_t* src, uint64_t width, uint8_t* dst, uint64_t dstBytes, int8_t grayToRGB);
StatusCode SortOneLine16(const uint8_t* src, uint64_t srcBytes, uint8_t* dst, uint64_t dstBytes, int8_t grayToRGB,
                         int8_t sixteenToEight);
StatusCode SortOneLine24(const uint8_t* src, uint64_t srcBytes, uint8_t* dst, uint64_t dstBytes, int8_t inPlace,
                         int8_t swapRedBlue);
StatusCode SortOneLine48(const uint8_t* src, uint64_t srcBytes, uint8_t* dst, uint64_t dstBytes, int8_t sixteenToEight,
                         int8_t swapRedBlue);
StatusCode AlignmentData(uint8_t* src, uint64_t width, uint32_t lineCount, uint32_t bitsPerPixel,
                         uint64_t srcBytesPerLine, uint8_t* dst, uint64_t dstBytesPerLine, int8_t inPlace,
                         int8_t grayToRGB, int8_t sixteenToEight, int8_t swapRedBlue, int8_t blackWhiteToGray,
                         int8_t invert);
StatusCode SetPATIMGParam(const SM_ImageProperty_Struct* property, PATIMG* record);
StatusCode CalcResizeRect(uint16_t resizeCode, uint32_t width, uint32_t height, uint32_t* newWidth,
                          uint32_t* newHeight);

// Whether raw bands for this write target are gathered in the slot's page image in memory (a PDF
// page, or a page for the corrections) rather than written into a file.
constexpr bool GathersIntoPageImage(uint32_t target)
{
    return CMIsPDFFormat(target) || target == SM_FORMAT_PAGE_IMAGE;
}

// The conversion a band needs for its write target (the target code as the intake decides it).
struct LinePlan {
    uint64_t dstBytesPerLine;
    int8_t grayToRGB, sixteenToEight, swapRedBlue, blackWhiteToGray, invert;
};
StatusCode PlanLines(uint32_t bitsPerPixel, uint32_t width, uint32_t target, LinePlan* plan);

}  // namespace dox
