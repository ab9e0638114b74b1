// The image layer's pixel operations: quarter turns, orientation, alpha, depth, scaling, previews.
#include "TestImages.h"

using namespace ostrel::imageio;
using testutil::pattern;

namespace {

// Reads pixel (x, y) of any layout as a vector of sample values.
std::vector<uint32_t> px(const Image& img, uint32_t x, uint32_t y)
{
    std::vector<uint32_t> v;
    const uint8_t* r = img.row(y);
    for (uint32_t c = 0; c < img.channels; ++c) {
        // Samples of a pixel lie side by side, so i counts samples rather than pixels from the
        // start of the row: with 3 channels, pixel 2 starts at sample 6.
        const size_t i = size_t(x) * img.channels + c;
        // One-bit samples are packed with the leftmost in the top bit: sample 9 is in byte 1,
        // shifted down by 6.
        if (img.bitsPerSample == 1) v.push_back((r[i / 8] >> (7 - i % 8)) & 1);
        else if (img.bitsPerSample == 8) v.push_back(r[i]);
        else v.push_back(reinterpret_cast<const uint16_t*>(r)[i]);
    }
    return v;
}

}  // namespace

// The sides 13 and 7 differ, so a turn that forgets to swap them fails, and 13 one-bit pixels end
// partway through a byte, which exercises the unused bits at a row's end.
TEST(ImageTransform, QuarterTurnsMoveEveryPixelExactly)
{
    for (uint32_t bits : {1u, 8u, 16u}) {
        const uint32_t ch = bits == 1 ? 1 : 3;
        const Image in = pattern(13, 7, bits, ch);
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " turns " << q);
            Image out;
            ASSERT_EQ(rotateQuarterTurns(in, q, &out), Error::None);
            const bool swap = q % 2 == 1;
            ASSERT_EQ(out.width, swap ? 7u : 13u);
            ASSERT_EQ(out.height, swap ? 13u : 7u);
            for (uint32_t y = 0; y < in.height; ++y)
                for (uint32_t x = 0; x < in.width; ++x) {
                    // where (x, y) lands after q clockwise quarter turns
                    uint32_t ox = x, oy = y;
                    // The top-left pixel (0, 0) of the 13 x 7 input goes to (6, 0) after one turn,
                    // (12, 6) after two and (0, 12) after three.
                    if (q == 1) { ox = in.height - 1 - y; oy = x; }
                    if (q == 2) { ox = in.width - 1 - x; oy = in.height - 1 - y; }
                    if (q == 3) { ox = y; oy = in.width - 1 - x; }
                    ASSERT_EQ(px(out, ox, oy), px(in, x, y)) << x << "," << y;
                }
        }
    }
    Image out;
    // A negative count turns counterclockwise; the 4 x 3 image comes out 3 wide.
    ASSERT_EQ(rotateQuarterTurns(pattern(4, 3, 8, 1), -1, &out), Error::None);
    EXPECT_EQ(out.width, 3u);
}

TEST(ImageTransform, OrientationMakesUpright)
{
    // A 3 x 2 image with distinct values; for each orientation, how the stored picture is turned
    // or mirrored relative to upright. Applying the orientation must give back the upright one.
    Image upright;
    upright.allocate(3, 2, 8, 1, false);
    for (uint8_t i = 0; i < 6; ++i) upright.data[i] = uint8_t(10 + i);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        // Build the stored image: the inverse of the correction.
        Image stored = upright, tmp;
        // Orientation 6 is corrected by one clockwise turn, so its stored image is made with
        // three. Cases 5 and 7 mirror first and then turn; swapping those two steps would build
        // each other's image. Orientation 1 keeps the plain copy.
        switch (o) {
        case 2: mirrorHorizontal(upright, &stored); break;
        case 3: rotateQuarterTurns(upright, 2, &stored); break;
        case 4: mirrorHorizontal(upright, &tmp); rotateQuarterTurns(tmp, 2, &stored); break;
        case 5: mirrorHorizontal(upright, &tmp); rotateQuarterTurns(tmp, 3, &stored); break;
        case 6: rotateQuarterTurns(upright, 3, &stored); break;
        case 7: mirrorHorizontal(upright, &tmp); rotateQuarterTurns(tmp, 1, &stored); break;
        case 8: rotateQuarterTurns(upright, 1, &stored); break;
        default: break;
        }
        Image fixed;
        ASSERT_EQ(applyOrientation(stored, o, &fixed), Error::None);
        // Orientations 5 to 8 are stored 2 x 3, so the width shows that the sides were swapped
        // back.
        EXPECT_EQ(fixed.width, 3u);
        EXPECT_EQ(fixed.data, upright.data);
    }
}

TEST(ImageTransform, AlphaRemovalKeepsSizeAndLayout)
{
    Image rgba;
    rgba.allocate(2, 1, 8, 4, true);
    // Both pixels have the same colour, but one is opaque and the other fully transparent.
    const uint8_t v[8] = {200, 100, 50, 255, 200, 100, 50, 0};
    std::copy(v, v + 8, rgba.data.begin());
    Image out;
    ASSERT_EQ(removeAlpha(rgba, &out), Error::None);
    EXPECT_FALSE(out.hasAlpha);
    EXPECT_EQ(out.channels, 3u);
    EXPECT_EQ(out.width, 2u);
    EXPECT_EQ(out.rowBytes(), 6u);
    // The transparent pixel must come out black, so merely dropping the alpha sample and keeping
    // 200, 100, 50 would fail.
    EXPECT_EQ(out.data, (std::vector<uint8_t>{200, 100, 50, 0, 0, 0}));
    Image ga = pattern(3, 3, 16, 2, true);
    ASSERT_EQ(removeAlpha(ga, &out), Error::None);
    EXPECT_EQ(out.channels, 1u);
    EXPECT_EQ(out.bitsPerSample, 16u);
}

TEST(ImageTransform, DepthAndScale)
{
    Image one;
    one.allocate(10, 1, 1, 1, false);
    // Ten pixels take two bytes: 0x80 sets pixel 0 and 0x40 sets pixel 9. The last six bits are
    // padding and must not appear in the output.
    one.data = {0x80, 0x40};
    Image eight;
    ASSERT_EQ(toEightBit(one, &eight), Error::None);
    EXPECT_EQ(eight.data, (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 0, 0, 0, 255}));
    Image sixteen;
    sixteen.allocate(1, 1, 16, 1, false);
    sixteen.data = {0x34, 0x12};  // 0x1234 little-endian
    ASSERT_EQ(toEightBit(sixteen, &eight), Error::None);
    EXPECT_EQ(eight.data[0], 0x12);
    Image rgb;
    // The one-bit image goes in directly, so this covers the widening to 8 bits as well as the
    // tripling of channels.
    ASSERT_EQ(grayToRgb(one, &rgb), Error::None);
    EXPECT_EQ(rgb.channels, 3u);
    EXPECT_EQ(rgb.data[0], 255);
    EXPECT_EQ(rgb.data[2], 255);
    EXPECT_EQ(rgb.data[3], 0);

    Image flat;
    flat.allocate(300, 100, 8, 3, false);
    std::fill(flat.data.begin(), flat.data.end(), 77);
    Image small;
    ASSERT_EQ(scaleToFit(flat, 160, &small), Error::None);
    EXPECT_EQ(small.width, 160u);
    // 100 * 160 / 300 is 53.3, which gives 53 rows.
    EXPECT_EQ(small.height, 53u);
    // Scaling one flat colour must return exactly that colour, so weights that don't add up or a
    // rounding drift show here.
    for (uint8_t b : small.data) ASSERT_EQ(b, 77);
    ASSERT_EQ(scaleToFit(flat, 1000, &small), Error::None);  // never enlarged
    EXPECT_EQ(small.width, 300u);
}

TEST(ImageTransform, PreviewFromPassingRowsMatchesTheFittedSize)
{
    struct Case {
        uint32_t w, h, bits, ch, tw, th;
    };
    // The first case is limited by its height (2480 * 160 / 3508 gives 113), the second by its
    // width, and the third already fits and keeps its size.
    const Case cases[] = {{2480, 3508, 8, 3, 113, 160}, {300, 100, 16, 1, 160, 53}, {100, 40, 1, 1, 100, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bits);
        Image flat;
        ASSERT_EQ(flat.allocate(c.w, c.h, c.bits, c.ch, false), Error::None);
        std::fill(flat.data.begin(), flat.data.end(), 0xC8);  // 1-bit: 1100 1000 repeated
        PreviewBuilder p(c.w, c.h, c.bits, c.ch, 160);
        Image out;
        // The early call must also leave the builder usable, since the same one receives the rows
        // next.
        EXPECT_EQ(p.take(&out), Error::BadArgument);  // not every row yet
        // Rows arrive in batches of 37, and the last batch is shorter: 3508 rows end with one of
        // 30. Without the minimum it would read past the image.
        for (uint32_t y = 0; y < c.h; y += 37) p.addRows(flat.row(y), std::min(37u, c.h - y), flat.rowBytes());
        ASSERT_EQ(p.take(&out), Error::None);
        EXPECT_EQ(out.width, c.tw);
        EXPECT_EQ(out.height, c.th);
        EXPECT_EQ(out.bitsPerSample, 8u);
        Image eight;
        ASSERT_EQ(toEightBit(flat, &eight), Error::None);
        // The 8-bit and 16-bit fills are uniform, so every preview byte must equal what toEightBit
        // gives. The one-bit fill is a pattern, so only its first pixel, a set bit, is checked.
        if (c.bits != 1)
            for (uint8_t b : out.data) ASSERT_EQ(b, eight.data[0]);
        else
            EXPECT_EQ(out.row(0)[0], 255);
    }
}
