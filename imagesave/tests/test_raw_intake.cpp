// Line re-layout of raw bands, page image headers and resize presets.
#include "RawIntake.h"
#include "EngineFixture.h"

using namespace dox;

// Each row gives one source line and the bytes it must become for a target code. The switches
// PlanLines chooses go straight into AlignmentData, so a row passes only when the plan and the
// copying agree.
TEST(RawIntake, EveryBitDepthIsReLaidForItsTarget)
{
    struct Case {
        uint32_t bpp, width, target;
        std::vector<uint8_t> line;  // one source line (payload only)
        std::vector<uint8_t> want;  // the destination line
    };
    // Packed pixels run from the high bit down: 0xA0 is 10100000 and 0x40 is 01000000. Targets of
    // the opposite polarity turn over whole bytes, including the six spare bits after pixel 9,
    // which is why they expect 0x5F and 0xBF.
    const std::vector<uint8_t> bw = {0xA0, 0x40};  // pixels 0, 2 and 9 white of 10
    const std::vector<uint8_t> bwGray = {255, 0, 255, 0, 0, 0, 0, 0, 0, 255};
    std::vector<uint8_t> bwRgb;
    for (uint8_t v : bwGray) bwRgb.insert(bwRgb.end(), {v, v, v});
    // Samples of 16 bits have their low byte first, so narrowing keeps the second byte of each
    // pair: 01 02 03 04 becomes 02 04. In the same way s48 becomes 2 4 6, or 6 4 2 where red and
    // blue change places too.
    const std::vector<uint8_t> s16 = {0x01, 0x02, 0x03, 0x04};
    const std::vector<uint8_t> s24 = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> s48 = {1, 2, 3, 4, 5, 6};
    const Case cases[] = {
        {1, 10, 4320, bw, bwGray},
        {1, 10, 4321, bw, bwRgb},
        {1, 10, 4325, bw, {0x5F, 0xBF}},
        {1, 10, 4326, bw, {0x5F, 0xBF}},
        {1, 10, 4329, bw, {0x5F, 0xBF}},
        {1, 10, 4322, bw, bw},
        {8, 2, 4321, {10, 20}, {10, 10, 10, 20, 20, 20}},
        {8, 2, 4322, {10, 20}, {10, 20}},
        {8, 2, 4329, {10, 20}, {10, 20}},
        {16, 2, 4320, s16, {0x02, 0x04}},
        {16, 2, 4324, s16, {0x02, 0x04}},
        {16, 2, 4325, s16, {0x02, 0x04}},
        {16, 2, 4329, s16, {0x02, 0x04}},
        {16, 2, 4321, s16, {2, 2, 2, 4, 4, 4}},
        {16, 2, 4322, s16, s16},
        {16, 2, 4323, s16, s16},
        {24, 2, 4325, s24, {3, 2, 1, 6, 5, 4}},
        {24, 2, 4329, s24, {3, 2, 1, 6, 5, 4}},
        {24, 2, 4321, s24, s24},
        {24, 2, 4322, s24, s24},
        {48, 1, 4329, s48, {6, 4, 2}},
        {48, 1, 4326, s48, {6, 4, 2}},
        {48, 1, 4324, s48, {6, 4, 2}},
        {48, 1, 4320, s48, {2, 4, 6}},
        {48, 1, 4321, s48, {2, 4, 6}},
        {48, 1, 4322, s48, s48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits to " << c.target);
        LinePlan plan;
        ASSERT_EQ(PlanLines(c.bpp, c.width, c.target, &plan), 0u);
        // Destination lines carry no alignment padding: two 8-bit gray pixels take 2 bytes as gray
        // and 6 as RGB. The buffer and both comparisons below are sized from this value, so it is
        // settled first.
        ASSERT_EQ(plan.dstBytesPerLine, c.want.size());
        // Two lines with 3 bytes of caller padding each; the padding must not reach the output.
        const size_t srcBpl = c.line.size() + 3;
        std::vector<uint8_t> src(2 * srcBpl, 0xCC);
        std::copy(c.line.begin(), c.line.end(), src.begin());
        std::copy(c.line.begin(), c.line.end(), src.begin() + long(srcBpl));
        // No expected line contains 0x77, so a destination byte that was never written cannot pass
        // for a correct one.
        std::vector<uint8_t> dst(2 * plan.dstBytesPerLine, 0x77);
        ASSERT_EQ(AlignmentData(src.data(), c.width, 2, c.bpp, srcBpl, dst.data(), plan.dstBytesPerLine, 0, plan.grayToRGB,
                                plan.sixteenToEight, plan.swapRedBlue, plan.blackWhiteToGray, plan.invert),
                  0u);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + long(plan.dstBytesPerLine)), c.want);
        // The second line proves the strides: with the 1-bit source it starts at byte 5 of the
        // input (2 + 3) and, for the gray target, at byte 10 of the output.
        EXPECT_EQ(std::vector<uint8_t>(dst.begin() + long(plan.dstBytesPerLine), dst.end()), c.want);
    }
    LinePlan plan;
    // Depths outside the table are refused with 0xACA03, while the null buffers below give
    // 0xACA02.
    EXPECT_EQ(PlanLines(32, 4, 4322, &plan), 0xACA03u);
    EXPECT_EQ(PlanLines(2, 4, 4322, &plan), 0xACA03u);
    EXPECT_EQ(AlignmentData(nullptr, 1, 1, 8, 1, nullptr, 1, 0, 0, 0, 0, 0, 0), 0xACA02u);
    EXPECT_EQ(SortOneLine24(nullptr, 3, nullptr, 3, 0, 1), 0xACA02u);
}

// The header describes the page as it is held after intake, not as the source delivers it, so
// 16-bit samples are counted as one byte each.
TEST(RawIntake, PageImageHeaderFromProperty)
{
    struct Case {
        uint32_t bits, samples;
        int32_t type, bytesPerLine;
        StatusCode code;
    };
    // With a width of 101, three samples give 303 bytes per line at either depth, one 8-bit or
    // 16-bit sample gives 101, and 1-bit pixels round up to 13 bytes (101 / 8 = 12.6). Two samples
    // per pixel have no page type and are refused.
    const Case cases[] = {
        {16, 3, 0x88, 3 * 101, 0}, {8, 3, 0x88, 3 * 101, 0}, {1, 1, 0x21, 13, 0},
        {8, 1, 8, 101, 0},         {16, 1, 8, 101, 0},       {8, 2, 0, 0, 0xACA03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "x" << c.samples);
        // The fractional resolutions show that the header cuts to whole numbers: 300.9 becomes
        // 300, not 301.
        SM_ImageProperty_Struct p{101, 50, c.bits, c.samples, 300.9, 150.2};
        PATIMG page{};
        uint8_t marker = 0;
        page.data = &marker;
        page.reserved1 = page.reserved2 = 9;
        ASSERT_EQ(SetPATIMGParam(&p, &page), c.code);
        if (c.code) continue;
        EXPECT_EQ(page.type, c.type);
        EXPECT_EQ(page.bytesPerLine, c.bytesPerLine);
        EXPECT_EQ(page.width, 101);
        EXPECT_EQ(page.height, 50);
        EXPECT_EQ(page.xResolution, 300);
        EXPECT_EQ(page.yResolution, 150);
        EXPECT_EQ(page.reserved1, 0);
        EXPECT_EQ(page.data, &marker);  // the pixels are not the header's business
    }
    EXPECT_EQ(SetPATIMGParam(nullptr, nullptr), 0xACA05u);
}

// The page is shrunk until both sides fit the preset's box, keeping its proportions; a page that
// already fits keeps its size.
TEST(RawIntake, CalcResizeRectFitsWithoutEnlarging)
{
    struct Case {
        uint16_t code;
        uint32_t w, h, nw, nh;
        StatusCode result;
    };
    // The tighter side decides: for 4550, 2000x1000 is limited by the width 640, but 480x640 by
    // the height 480. The other side is rounded down: 4554 turns 2480x3508 into 84x120, although
    // 2480 * 120 / 3508 is 84.8. Codes 4553 and 4556 are refused.
    const Case cases[] = {
        {4550, 640, 480, 640, 480, 0},  {4550, 2000, 1000, 640, 320, 0}, {4555, 300, 600, 53, 106, 0},
        {4550, 100, 50, 100, 50, 0},    {4551, 3000, 2000, 800, 533, 0}, {4552, 1000, 3000, 256, 768, 0},
        {4554, 2480, 3508, 84, 120, 0}, {4550, 480, 640, 360, 480, 0},   {4553, 2000, 1000, 0, 0, 0xACA02},
        {4556, 2000, 1000, 0, 0, 0xACA02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.w << "x" << c.h);
        uint32_t nw = 0, nh = 0;
        ASSERT_EQ(CalcResizeRect(c.code, c.w, c.h, &nw, &nh), c.result);
        if (c.result) continue;
        EXPECT_EQ(nw, c.nw);
        EXPECT_EQ(nh, c.nh);
    }
}

// Intake into a page held in memory: the engine needs its temporary folder and settings in place
// before the image instance that creates the page buffer.
TEST(RawIntake, PageBufferBandsAreBoundedAndInvertedInPlace)
{
    dt::TempDir dir;
    SaveModuleCore engine;
    ASSERT_EQ(engine.Initialize(), 0u);
    dt::Str temp(dir.path());
    ASSERT_EQ(engine.SetTempFolderPath(temp.p), 0u);
    dt::Xform x(4333, 4325);
    ASSERT_EQ(engine.SetXformInfo(x.p), 0u);
    const SM_ImageProperty_Struct prop{16, 4, 1, 1, 300, 300};
    dt::ImageInfo info(prop, "", dir.qfile("out.pdf"));
    ASSERT_EQ(engine.CreateImageInstance(info.p), 0u);
    PATIMG* page = engine.RefPatImg(0);
    ASSERT_TRUE(page && page->data);
    ASSERT_EQ(page->bytesPerLine, 2);
    std::vector<uint8_t> band = {0xF0, 0x0F, 0x00, 0xFF, 0x12, 0x34};
    // The arguments are the first line, the line count, the bytes per line, the byte count and the
    // data. Three lines of 2 bytes fill bytes 0 to 5 of the page.
    ASSERT_EQ(engine.XferRawData(0, 3, 2, band.size(), band.data()), 0u);
    // The caller's bytes per line equal the page's: the band is inverted where it lies.
    EXPECT_EQ(band, (std::vector<uint8_t>{0x0F, 0xF0, 0xFF, 0x00, 0xED, 0xCB}));
    EXPECT_EQ(std::vector<uint8_t>(page->data, page->data + 6), band);
    std::vector<uint8_t> last = {0xAA, 0x55};
    EXPECT_EQ(engine.XferRawData(3, 1, 2, 2, last.data()), 0u);  // ends exactly at the height
    EXPECT_EQ(page->data[6], 0x55);
    EXPECT_EQ(engine.XferRawData(3, 2, 2, 4, band.data()), 0xACA01u);  // one line beyond
    // Stopping gives up the page, so the pointer taken above must not be used from here on.
    engine.StopXferRawData();
    EXPECT_EQ(engine.RefPatImg(0), nullptr);
    EXPECT_EQ(engine.XferRawData(0, 1, 2, 2, last.data()), 0xACA04u);  // no page buffer any more
}
