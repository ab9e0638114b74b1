// The custom size's ranges and the values its dialogs open with.
#include "base/CustomSize.h"

#include <Brask/Codes.h>

#include <algorithm>

namespace CustomSize {

namespace {

// An inch holds 19200 units and 25.4 mm, so a millimetre is about 755.9 units and metric sizes
// rarely come out whole.
constexpr double kUnitsPerMillimetre = 19200.0 / 25.4;

// Rounded up: lengths are shown rounded down, so that A4 shows as 210.0 mm and not 209.9.
constexpr int32_t fromMillimetres(double mm)
{
    // 297 mm gives 224503.94 and becomes 224504, exactly kHeightMax, so A4 passes inRange without
    // being cut.
    const double units = mm * kUnitsPerMillimetre;
    const auto whole = static_cast<int32_t>(units);
    return units > whole ? whole + 1 : whole;
}
constexpr int32_t fromInches(double in)
{
    // Adding a half before the cast rounds to the nearest unit, which holds for positive lengths
    // only.
    return static_cast<int32_t>(in * 19200.0 + 0.5);
}

struct Paper {
    int code;
    Size size;
};

// Legal is the one entry outside the dialog's range: 14 inches is 268800 units, above kHeightMax,
// so SizeToOpen has to clamp it.
constexpr Paper kPapers[] = {
    {CM_PAPER_BUSINESS_CARD_PORTRAIT, {fromMillimetres(55), fromMillimetres(91)}},
    {CM_PAPER_BUSINESS_CARD_LANDSCAPE, {fromMillimetres(91), fromMillimetres(55)}},
    {CM_PAPER_BUSINESS_CARD_AUTO, {fromMillimetres(91), fromMillimetres(55)}},
    {CM_PAPER_4X6_PORTRAIT, {fromInches(4), fromInches(6)}},
    {CM_PAPER_4X6_LANDSCAPE, {fromInches(6), fromInches(4)}},
    {CM_PAPER_L_PORTRAIT, {fromMillimetres(89), fromMillimetres(127)}},
    {CM_PAPER_L_LANDSCAPE, {fromMillimetres(127), fromMillimetres(89)}},
    {CM_PAPER_HAGAKI_PORTRAIT, {fromMillimetres(100), fromMillimetres(148)}},
    {CM_PAPER_HAGAKI_LANDSCAPE, {fromMillimetres(148), fromMillimetres(100)}},
    {CM_PAPER_2L_PORTRAIT, {fromMillimetres(127), fromMillimetres(178)}},
    {CM_PAPER_2L_LANDSCAPE, {fromMillimetres(178), fromMillimetres(127)}},
    {CM_PAPER_2L_PORTRAIT_B, {fromMillimetres(127), fromMillimetres(178)}},
    {CM_PAPER_2L_LANDSCAPE_B, {fromMillimetres(178), fromMillimetres(127)}},
    {CM_PAPER_A5_PORTRAIT, {fromMillimetres(148), fromMillimetres(210)}},
    {CM_PAPER_A5_LANDSCAPE, {fromMillimetres(210), fromMillimetres(148)}},
    {CM_PAPER_B5, {fromMillimetres(182), fromMillimetres(257)}},
    {CM_PAPER_A4, {fromMillimetres(210), fromMillimetres(297)}},
    {CM_PAPER_LETTER, {fromInches(8.5), fromInches(11)}},
    {CM_PAPER_LEGAL, {fromInches(8.5), fromInches(14)}},
};

// Both ends count as inside; a stored -1 fails the lower bound.
bool inRange(Size s)
{
    return s.width >= kLengthMin && s.width <= kWidthMax && s.height >= kLengthMin && s.height <= kHeightMax;
}

}  // namespace

std::optional<Size> PaperSize(int paperCode)
{
    for (const Paper& p : kPapers)
        if (p.code == paperCode)
            return p.size;
    return std::nullopt;
}

Size SizeToOpen(Size stored, int paperInUse)
{
    // One bad length discards both: 30000 by -1 with A4 in use opens as 158741 by 224504, not with
    // the 30000 kept.
    if (inRange(stored))
        return stored;
    const Size paper = PaperSize(paperInUse).value_or(Size{kLengthMin, kLengthMin});
    // Each side is clamped by itself, so proportions may change: Legal opens as 163200 by 224504.
    return {std::clamp(paper.width, kLengthMin, kWidthMax), std::clamp(paper.height, kLengthMin, kHeightMax)};
}

int32_t ScaleToOpen(int32_t stored)
{
    // A value outside the range is not moved to the nearest limit: 500 opens as 100, not 400.
    return stored >= kScaleMin && stored <= kScaleMax ? stored : kScaleDefault;
}

}  // namespace CustomSize
