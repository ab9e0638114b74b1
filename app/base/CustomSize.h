// The custom document size and scale: the ranges their fields take, the sizes of the fixed paper
// sizes, and the values the custom dialogs open with when the settings hold none (or one outside
// the range, such as the -1 of a size never set).
#pragma once

#include <cstdint>
#include <optional>

namespace CustomSize {

// Lengths in 1/19200 inch: 1 inch to 8.5 inches wide, 1 inch to A4's 297 mm long.
constexpr int32_t kLengthMin = 19200;
constexpr int32_t kWidthMax = 163200;
constexpr int32_t kHeightMax = 224504;
// Percent.
constexpr int32_t kScaleMin = 25;
constexpr int32_t kScaleMax = 400;
constexpr int32_t kScaleDefault = 100;

struct Size {
    int32_t width;
    int32_t height;
    bool operator==(const Size&) const = default;
};

// The size of a fixed paper size code (A4, Letter, ...), in 1/19200 inch; none for the codes
// without a size (the platen, automatic, the custom size itself).
std::optional<Size> PaperSize(int paperCode);

// `stored` when both lengths lie in the range; otherwise the paper size in use brought into the
// range, or the smallest size when that paper has no size.
Size SizeToOpen(Size stored, int paperInUse);
// `stored` inside the range, else the default scale.
int32_t ScaleToOpen(int32_t stored);

}  // namespace CustomSize
