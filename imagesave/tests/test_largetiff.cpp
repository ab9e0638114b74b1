// The engine's own large TIFF: layout, writing through the save road, reading it back, and
// the TIFF reader facing foreign, damaged and hostile files.
#include <sys/stat.h>

#include <random>

#include "LargeTiffXform.h"
#include "EngineFixture.h"

using namespace dox;
namespace io = ostrel::imageio;
using dt::lastError;

namespace {

uint32_t be32(const std::vector<uint8_t>& f, size_t at)
{
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& f, size_t at)
{
    return uint16_t(f[at] << 8 | f[at + 1]);
}

struct Page {
    SM_ImageProperty_Struct prop;
    std::vector<uint8_t> lines;  // L bytes a line, as the bands reach the writer
    uint64_t L;
};

Page makePage(uint32_t w, uint32_t h, uint32_t bits, uint32_t samples, double dpi = 300)
{
    Page p{{w, h, bits, samples, dpi, dpi}, {}, 0};
    p.L = bits == 1 ? (uint64_t(w) + 7) / 8 : uint64_t(bits / 8) * samples * w;
    p.lines.resize(p.L * h);
    uint32_t x = 12345;
    for (auto& b : p.lines) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    if (bits == 1 && w % 8)  // the bits past the last pixel of a line are 0
        for (uint32_t y = 0; y < h; ++y) p.lines[(y + 1) * p.L - 1] &= uint8_t(0xFF << (8 - w % 8));
    return p;
}

// Writes a page through the writer in bands of `band` lines.
StatusCode writePage(const Page& p, const std::string& out, uint32_t band, uint32_t linesToSend = ~0u)
{
    dt::Xform x(4333, 4330);
    dt::ImageInfo img(p.prop, QString(), QString::fromStdString(out));
    LargeTiffXform w;
    w.Initialize();
    if (StatusCode c = w.PrepareRawDataXform(x.p, img.p)) return c;
    std::vector<uint8_t> copy = p.lines;
    const uint32_t total = std::min(linesToSend, p.prop.height);
    for (uint32_t y = 0; y < total; y += band) {
        const uint32_t n = std::min(band, total - y);
        if (StatusCode c = w.ExecXferRawData(y, n, p.L, n * p.L, copy.data() + y * p.L)) return c;
    }
    EXPECT_EQ(copy, p.lines) << "the caller's band was changed";
    return w.FinishRawDataXform();
}

constexpr StatusCode kRequestTooSmall = 0x5A11;

// Reads a file back through the large TIFF engine in requests of `request` bytes.
StatusCode readBack(const std::string& path, uint32_t request, std::vector<uint8_t>* out, SM_ImageProperty_Struct* prop)
{
    LargeTiffXform r;
    dt::ImageInfo img({}, QString::fromStdString(path), QString());
    uint8_t flag = 9;
    if (StatusCode c = r.GetRawDataImageInfo(img.p, 0, &flag)) return c;
    EXPECT_EQ(flag, 0);
    if (prop) *prop = *img.p->RefImageProperty();
    std::vector<uint8_t> buf(request);
    for (int guard = 0; guard < 10000000; ++guard) {
        uint32_t got = 0;
        int8_t end = 0;
        if (StatusCode c = r.GetRawData(buf.data(), request, &got, &end)) return c;
        out->insert(out->end(), buf.begin(), buf.begin() + got);
        if (end) return 0;
        if (got == 0) return kRequestTooSmall;
    }
    return 0xDEAD;
}

class LargeTiff : public ::testing::Test {
protected:
    void SetUp() override
    {
        SM_InitializeSaveModule();
        g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
        dt::Str folder(dir.path());
        ASSERT_EQ(SM_SetTempFolderPath(folder.p), 1);
    }
    void TearDown() override
    {
        SM_InitializeSaveModule();
        g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 50);
    }
    dt::TempDir dir;
};

TEST(LargeTiffLayout, StripsAndLimits)
{
    struct Case {
        uint32_t w, h, bits, samples;
        uint64_t L;
        uint32_t rowsPerStrip, strips;
    } cases[] = {
        {10000, 14000, 1, 1, 1250, 104, 135},     // the A-series page at 1 bit
        {100, 100, 8, 1, 100, 100, 1},            // fits one strip
        {362, 362, 8, 1, 362, 362, 1},            // 131044 bytes + 8 still one strip
        {0x20000 / 3 + 1, 1, 8, 3, 131073, 1, 1}, // one line longer than the strip limit
        {50000, 3, 16, 3, 300000, 1, 3},          // such lines one strip each
        {640, 480, 16, 1, 1280, 102, 5},
    };
    for (const Case& c : cases) {
        LargeTiffXform::Layout l;
        ASSERT_EQ(LargeTiffXform::LayoutFor({c.w, c.h, c.bits, c.samples, 300, 300}, &l), 0u);
        EXPECT_EQ(l.bytesPerLine, c.L) << c.w;
        EXPECT_EQ(l.rowsPerStrip, c.rowsPerStrip) << c.w;
        EXPECT_EQ(l.stripCount, c.strips) << c.w;
    }
    LargeTiffXform::Layout l;
    EXPECT_EQ(LargeTiffXform::LayoutFor({10, 10, 8, 2, 300, 300}, &l), 0xACA01u);
    EXPECT_EQ(LargeTiffXform::LayoutFor({10, 10, 1, 3, 300, 300}, &l), 0xACA01u);
    EXPECT_EQ(LargeTiffXform::LayoutFor({0, 10, 8, 1, 300, 300}, &l), 0xACA01u);
}

TEST_F(LargeTiff, PrepareRefusals)
{
    LargeTiffXform w;
    const std::string out = dir.file("p.tif");
    {  // a 48-bit page of 4 GiB and a little more, before anything is written
        dt::Xform x(4333, 4330);
        dt::ImageInfo img({65536, 10923, 16, 3, 300, 300}, QString(), QString::fromStdString(out));
        EXPECT_EQ(w.PrepareRawDataXform(x.p, img.p), 0xAF200u);
        dt::ImageInfo fits({65536, 10922, 16, 3, 300, 300}, QString(), QString::fromStdString(out));
        EXPECT_EQ(w.PrepareRawDataXform(x.p, fits.p), 0u);
        EXPECT_EQ(w.StopXferRawData(), 0u);
    }
    {
        dt::Xform x(4333, 4322);
        dt::ImageInfo img({10, 10, 8, 1, 300, 300}, QString(), QString::fromStdString(out));
        EXPECT_EQ(w.PrepareRawDataXform(x.p, img.p), 0xACA03u);
        EXPECT_EQ(w.PrepareRawDataXform(nullptr, img.p), 0xACA04u);
        dt::Xform y(4333, 4330);
        dt::ImageInfo noPath({10, 10, 8, 1, 300, 300}, QString(), QString());
        EXPECT_EQ(w.PrepareRawDataXform(y.p, noPath.p), 0xACA03u);
        EXPECT_EQ(w.FinishRawDataXform(), 0xACA03u);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// The page of the A-series at 1 bit through the whole save road: the layout as other programs
// read it, and the read-back of the engine returning the bands byte for byte.
TEST_F(LargeTiff, BigBlackAndWhitePageThroughTheSaveRoad)
{
    const Page p = makePage(10000, 14000, 1, 1, 600);
    const std::string out = dir.file("page.tif");
    dt::Xform x(4333, 4330);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    dt::ImageInfo img(p.prop, QString(), QString::fromStdString(out));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    // The scan engine's lines are a little longer than the pixels.
    const uint64_t callerLine = p.L + 6;
    std::vector<uint8_t> band(callerLine * 1000);
    for (uint32_t y = 0; y < p.prop.height; y += 1000) {
        for (uint32_t i = 0; i < 1000; ++i) std::memcpy(&band[i * callerLine], &p.lines[(y + i) * p.L], p.L);
        ASSERT_EQ(SM_XferRawData(y, 1000, callerLine, band.size(), band.data()), 1) << lastError();
    }
    dt::Options opt;
    ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1) << std::hex << lastError();
    ASSERT_EQ(SM_EndXform(), 1);
    SM_ProgressInfo_struct info{};
    ASSERT_EQ(dt::waitForJob(&info), 1) << std::hex << lastError();
    EXPECT_EQ(info.uiSavedFileNum, 1u);

    const std::vector<uint8_t> f = dt::readFile(out);
    const uint32_t D = 8 + 17500000;
    ASSERT_EQ(f.size(), D + 198 + 8 * 135 + 16);
    EXPECT_EQ(f[0], 'M');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(be16(f, 2), 42);
    EXPECT_EQ(be32(f, 4), D);
    EXPECT_TRUE(std::equal(p.lines.begin(), p.lines.end(), f.begin() + 8));
    ASSERT_EQ(be16(f, D), 16);
    const uint16_t tags[16] = {254, 256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 282, 283, 284, 296, 317};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(be16(f, D + 2 + 12 * i), tags[i]) << i;
    const size_t E = D + 198;
    EXPECT_EQ(be32(f, D + 2 + 12 * 9 + 8), 104u);           // RowsPerStrip
    EXPECT_EQ(be32(f, D + 2 + 12 * 6 + 4), 135u);           // StripOffsets count
    EXPECT_EQ(be32(f, D + 2 + 12 * 6 + 8), E);
    EXPECT_EQ(be32(f, E + 4 * 134), 8u + 134 * 130000);     // last strip offset
    EXPECT_EQ(be32(f, E + 4 * 135 + 4 * 134), 80000u);      // last strip bytes
    EXPECT_EQ(be32(f, E + 8 * 135), 600u);                  // XResolution 600 / 1
    EXPECT_EQ(be32(f, E + 8 * 135 + 4), 1u);

    if (dt::toolPresent("tiffdump")) {
        const std::string dump = dt::runTool("tiffdump '" + out + "'");
        EXPECT_NE(dump.find("big-endian"), std::string::npos) << dump;
        EXPECT_NE(dump.find("offset 17500008"), std::string::npos) << dump;
        EXPECT_NE(dump.find("RowsPerStrip (278) LONG (4) 1<104>"), std::string::npos) << dump;
    }
    if (dt::toolPresent("tiffinfo")) {
        int status = -1;
        const std::string text = dt::runTool("tiffinfo -D '" + out + "' >/dev/null", &status);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    }

    dt::Xform rb(4330, 4322);
    ASSERT_EQ(SM_SetXformInformation(rb.p), 1);
    dt::ImageInfo back({}, QString::fromStdString(out), QString());
    uint8_t flag = 7;
    ASSERT_EQ(SM_GetRawDataImageInfo(back.p, 0, &flag), 1) << std::hex << lastError();
    EXPECT_EQ(back.p->RefImageProperty()->width, 10000u);
    EXPECT_EQ(back.p->RefImageProperty()->height, 14000u);
    EXPECT_EQ(back.p->RefImageProperty()->bitsPerSample, 1u);
    EXPECT_EQ(back.p->RefImageProperty()->xResolution, 600.0);
    std::vector<uint8_t> got, buf(1 << 20);
    int8_t end = 0;
    while (!end) {
        uint32_t n = 0;
        ASSERT_EQ(SM_GetRawData(buf.data(), uint32_t(buf.size()), &n, &end), 1) << std::hex << lastError();
        EXPECT_EQ(n % 1250, 0u);
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_TRUE(got == p.lines);
    uint32_t n = 0;
    EXPECT_EQ(SM_GetRawData(buf.data(), 100, &n, &end), 0);
    EXPECT_EQ(lastError(), 0xACA04u);
}

// 16-bit gray and 48-bit colour pages through the save road and its read-back: the samples
// come back in the scanner's byte order.
TEST_F(LargeTiff, SixteenBitPagesThroughTheSaveRoad)
{
    for (uint32_t samples : {1u, 3u}) {
        SCOPED_TRACE(samples);
        const Page p = makePage(321, 123, 16, samples);
        const std::string out = dir.file("s16.tif");
        SM_InitializeSaveModule();
        dt::Str folder(dir.path());
        ASSERT_EQ(SM_SetTempFolderPath(folder.p), 1);
        dt::Xform x(4333, 4330);
        ASSERT_EQ(SM_SetXformInformation(x.p), 1);
        ASSERT_EQ(SM_StartXform(), 1);
        dt::ImageInfo img(p.prop, QString(), QString::fromStdString(out));
        ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
        std::vector<uint8_t> copy = p.lines;
        for (uint32_t y = 0; y < 123; y += 50) {
            const uint32_t n = std::min(50u, 123 - y);
            ASSERT_EQ(SM_XferRawData(y, n, p.L, n * p.L, copy.data() + y * p.L), 1) << std::hex << lastError();
        }
        dt::Options opt;
        ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1) << std::hex << lastError();
        ASSERT_EQ(SM_EndXform(), 1);
        SM_ProgressInfo_struct info{};
        ASSERT_EQ(dt::waitForJob(&info), 1);
        dt::Xform rb(4330, 4322);
        ASSERT_EQ(SM_SetXformInformation(rb.p), 1);
        dt::ImageInfo back({}, QString::fromStdString(out), QString());
        uint8_t flag = 0;
        ASSERT_EQ(SM_GetRawDataImageInfo(back.p, 0, &flag), 1);
        EXPECT_EQ(back.p->RefImageProperty()->samplesPerPixel, samples);
        std::vector<uint8_t> got(p.lines.size());
        uint32_t n = 0;
        int8_t end = 0;
        ASSERT_EQ(SM_GetRawData(got.data(), uint32_t(got.size()), &n, &end), 1);
        EXPECT_EQ(end, 1);
        EXPECT_TRUE(got == p.lines);
        std::filesystem::remove(out);
    }
}

// Every depth: the bands come back byte for byte, other programs read the same pixels, and
// 16-bit samples are stored most significant byte first.
TEST_F(LargeTiff, EveryDepthRoundTrips)
{
    struct Case {
        uint32_t w, h, bits, samples;
    } cases[] = {{300, 200, 8, 1}, {301, 500, 16, 1}, {200, 300, 8, 3}, {150, 400, 16, 3}, {33, 7, 1, 1}, {40, 20, 16, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "x" << c.samples);
        const Page p = makePage(c.w, c.h, c.bits, c.samples);
        const std::string out = dir.file("d.tif");
        ASSERT_EQ(writePage(p, out, 37), 0u);
        std::vector<uint8_t> got;
        SM_ImageProperty_Struct prop{};
        ASSERT_EQ(readBack(out, uint32_t(p.L * 3 + 1), &got, &prop), 0u);
        EXPECT_TRUE(got == p.lines);
        EXPECT_EQ(prop.bitsPerSample, c.bits);
        EXPECT_EQ(prop.samplesPerPixel, c.samples);
        const std::vector<uint8_t> f = dt::readFile(out);
        if (c.bits == 16) {
            EXPECT_EQ(f[8], p.lines[1]);
            EXPECT_EQ(f[9], p.lines[0]);
        }
        if (c.w == 40) {  // one strip: the resolutions sit at D + 198 and D + 206
            const uint32_t D = be32(f, 4);
            EXPECT_EQ(be32(f, D + 198), 300u);
            EXPECT_EQ(be32(f, D + 206), 300u);
            EXPECT_EQ(be32(f, D + 2 + 12 * 6 + 8), 8u);   // StripOffsets inline
            EXPECT_EQ(be32(f, D + 2 + 12 * 10 + 8), 1600u);  // StripByteCounts = image bytes
        }
        auto src = io::ImageSource::open(out);
        ASSERT_TRUE(src);
        io::Image img;
        ASSERT_EQ(src->decode(&img), io::Error::None);
        EXPECT_TRUE(img.data == p.lines);  // the image layer's samples are least significant first too
        std::filesystem::remove(out);
    }
}

TEST_F(LargeTiff, LineLongerThanAStripStillGivesAValidFile)
{
    for (uint32_t h : {1u, 3u}) {
        const Page p = makePage(50000, h, 8, 3);
        const std::string out = dir.file("wide.tif");
        ASSERT_EQ(writePage(p, out, 2), 0u);
        auto src = io::ImageSource::open(out);
        ASSERT_TRUE(src) << h;
        io::Image img;
        ASSERT_EQ(src->decode(&img), io::Error::None) << h;
        EXPECT_TRUE(img.data == p.lines) << h;
        if (dt::toolPresent("tiffinfo")) {
            int status = -1;
            const std::string text = dt::runTool("tiffinfo -D '" + out + "' >/dev/null", &status);
            EXPECT_EQ(status, 0) << text;
        }
    }
}

// A page short of lines, a band beyond the page or out of order, and a stopped page leave
// nothing behind and never replace a file that was there.
TEST_F(LargeTiff, IncompletePagesLeaveNothing)
{
    const Page p = makePage(200, 1000, 8, 1);
    const std::string out = dir.file("keep.tif");
    dt::writeFile(out, {1, 2, 3});
    EXPECT_EQ(writePage(p, out, 100, 900), 0xAF207u);
    EXPECT_EQ(dt::readFile(out), (std::vector<uint8_t>{1, 2, 3}));

    dt::Xform x(4333, 4330);
    dt::ImageInfo img(p.prop, QString(), QString::fromStdString(out));
    LargeTiffXform w;
    std::vector<uint8_t> copy = p.lines;
    ASSERT_EQ(w.PrepareRawDataXform(x.p, img.p), 0u);
    EXPECT_EQ(w.ExecXferRawData(0, 1001, p.L, 0, copy.data()), 0xACA01u);  // past the page
    EXPECT_EQ(w.FinishRawDataXform(), 0xACA03u);                           // the page is gone
    ASSERT_EQ(w.PrepareRawDataXform(x.p, img.p), 0u);
    EXPECT_EQ(w.ExecXferRawData(100, 10, p.L, 0, copy.data()), 0xACA01u);  // not the next band
    ASSERT_EQ(w.PrepareRawDataXform(x.p, img.p), 0u);
    EXPECT_EQ(w.ExecXferRawData(0, 10, p.L - 1, 0, copy.data()), 0xACA02u);
    ASSERT_EQ(w.PrepareRawDataXform(x.p, img.p), 0u);
    EXPECT_EQ(w.ExecXferRawData(0, 500, p.L, 0, copy.data()), 0u);
    EXPECT_EQ(w.StopXferRawData(), 0u);
    EXPECT_EQ(w.StopXferRawData(), 0xACA04u);
    ASSERT_EQ(w.PrepareRawDataXform(x.p, img.p), 0u);
    EXPECT_EQ(w.ExecXferRawData(0, 500, p.L, 0, copy.data()), 0u);
    w.Initialize();
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.tif"});
    EXPECT_EQ(dt::readFile(out), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(LargeTiff, StoppedRawPageThroughTheRoadLeavesNothing)
{
    const Page p = makePage(100, 100, 8, 1);
    dt::Xform x(4333, 4330);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    dt::ImageInfo img(p.prop, QString(), dir.qfile("s.tif"));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    std::vector<uint8_t> copy = p.lines;
    ASSERT_EQ(SM_XferRawData(0, 50, p.L, 50 * p.L, copy.data()), 1);
    ASSERT_EQ(SM_StopXferRawData(), 1);
    ASSERT_EQ(SM_EndXform(), 1);
    SM_ProgressInfo_struct info{};
    EXPECT_EQ(dt::waitForJob(&info), 1);
    EXPECT_EQ(info.uiSavedFileNum, 0u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST_F(LargeTiff, ReadBackRequestSizes)
{
    const Page p = makePage(100, 10, 8, 1);
    const std::string out = dir.file("r.tif");
    ASSERT_EQ(writePage(p, out, 10), 0u);
    LargeTiffXform r;
    dt::ImageInfo img({}, QString::fromStdString(out), QString());
    uint8_t flag = 1;
    uint32_t got = 7;
    int8_t end = 5;
    std::vector<uint8_t> buf(1000);
    EXPECT_EQ(r.GetRawData(buf.data(), 100, &got, &end), 0xACA04u);  // nothing open
    ASSERT_EQ(r.GetRawDataImageInfo(img.p, 1, nullptr), 0u);         // the property only
    EXPECT_EQ(img.p->RefImageProperty()->width, 100u);
    EXPECT_EQ(r.GetRawData(buf.data(), 100, &got, &end), 0xACA04u);  // and nothing stays open
    ASSERT_EQ(r.GetRawDataImageInfo(img.p, 0, &flag), 0u);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(r.GetRawData(buf.data(), 99, &got, &end), 0u);  // less than a line
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(end, 0);
    ASSERT_EQ(r.GetRawData(buf.data(), 250, &got, &end), 0u);  // 2.5 lines give 2
    EXPECT_EQ(got, 200u);
    EXPECT_EQ(end, 0);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 200, p.lines.begin()));
    ASSERT_EQ(r.GetRawData(buf.data(), 800, &got, &end), 0u);  // exactly the rest
    EXPECT_EQ(got, 800u);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 800, p.lines.begin() + 200));
    EXPECT_EQ(r.GetRawData(buf.data(), 800, &got, &end), 0xACA04u);
    EXPECT_EQ(r.StopGetRawData(), 0u);
}

// A little-endian TIFF of another program, a second image, and directories with many or
// oversized entries.
TEST_F(LargeTiff, ReaderTakesForeignFilesAndRefusesWhatItCannotRead)
{
    io::Image m;
    ASSERT_EQ(m.allocate(64, 20, 16, 1, false), io::Error::None);
    for (size_t i = 0; i < m.data.size(); ++i) m.data[i] = uint8_t(i * 7);
    io::WriteOptions o;
    o.xDpi = o.yDpi = 150;
    const std::string le = dir.file("le.tif");
    ASSERT_EQ(io::writeImage(le, io::FileType::Tiff, m, o), io::Error::None);
    std::vector<uint8_t> got;
    SM_ImageProperty_Struct prop{};
    ASSERT_EQ(readBack(le, 4096, &got, &prop), 0u);
    EXPECT_TRUE(got == m.data);  // little-endian samples are delivered as they are
    EXPECT_EQ(prop.bitsPerSample, 16u);
    EXPECT_EQ(prop.xResolution, 150.0);

    // Hand-made little-endian directories: w = 4, h = 2, 8-bit gray, pixels at offset 8.
    auto build = [](const std::vector<std::array<uint32_t, 4>>& entries, uint32_t next, size_t extra) {
        std::vector<uint8_t> f = {'I', 'I', 42, 0, 16, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        auto p16 = [&](uint32_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
        auto p32 = [&](uint32_t v) { p16(v & 0xFFFF); p16(v >> 16); };
        p16(uint32_t(entries.size()));
        for (const auto& e : entries) {
            p16(e[0]);
            p16(e[1]);
            p32(e[2]);
            p32(e[3]);
        }
        p32(next);
        f.resize(f.size() + extra, 0);
        return f;
    };
    const std::vector<std::array<uint32_t, 4>> base = {
        {256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {273, 4, 1, 8}, {277, 3, 1, 1}};
    const std::string path = dir.file("hand.tif");
    auto openIt = [&](const std::vector<uint8_t>& bytes, TiffRecord* rec) {
        dt::writeFile(path, bytes);
        TiffRecord r;
        NEW_CMFILE_CLASS(&r.file);
        const QString q = QString::fromStdString(path);
        const StatusCode c = TiffOpenRead(&q, r);
        TiffClose(r);
        DELETE_CMFILE_CLASS(&r.file);
        if (rec) *rec = r;
        return c;
    };
    TiffRecord rec;
    ASSERT_EQ(openIt(build(base, 0, 0), &rec), 0u);
    EXPECT_EQ(rec.width, 4u);
    EXPECT_EQ(rec.height, 2u);
    EXPECT_EQ(rec.bitsClass, 8u);
    EXPECT_EQ(rec.byteOrder, 1u);
    EXPECT_EQ(openIt(build(base, 200, 0), nullptr), 0xAF200u);  // a second image
    {  // BitsPerSample written as LONG values by some programs
        auto longBits = base;
        longBits[2] = {258, 4, 1, 16};
        ASSERT_EQ(openIt(build(longBits, 0, 0), &rec), 0u);
        EXPECT_EQ(rec.bits, 16u);
        EXPECT_EQ(rec.bitsClass, 16u);
    }
    {  // more than 32 entries, and a resolution list far larger than any scratch buffer
        auto many = base;
        for (uint32_t t = 0; t < 300; ++t) many.push_back({uint32_t(40000 + t), 3, 1, t});
        many.push_back({282, 5, 1000, 0x7FFFFFF0u});  // data beyond the file
        EXPECT_EQ(openIt(build(many, 0, 0), nullptr), 0xAF200u);
        const uint32_t dataAt = 16 + 2 + 12 * uint32_t(many.size()) + 4;
        many.back() = {282, 5, 1000, dataAt};  // inside the file: 8000 bytes of rationals
        auto bytes = build(many, 0, 8000);
        bytes[dataAt] = 72;  // first numerator 72, denominator 0 ...
        EXPECT_EQ(openIt(bytes, &rec), 0u);
        EXPECT_EQ(rec.width, 4u);
        EXPECT_EQ(rec.xResolution, 0u);  // ... gives no resolution rather than a wild value
        bytes[dataAt + 4] = 1;
        EXPECT_EQ(openIt(bytes, &rec), 0u);
        EXPECT_EQ(rec.xResolution, 72u);
    }
    {  // a type this reader does not size is passed over; a huge count is read no further
        auto odd = base;
        odd.push_back({282, 99, 1, 0});
        odd.push_back({283, 5, 0x40000000u, 8});
        ASSERT_EQ(openIt(build(odd, 0, 0), &rec), 0u);
        EXPECT_EQ(rec.xResolution, 0u);
        EXPECT_EQ(rec.yResolution, uint32_t(float(0x04030201u) / float(0x08070605u)));
        odd.back() = {283, 5, 0x40000000u, 0xFFFFFFF0u};
        EXPECT_EQ(openIt(build(odd, 0, 0), nullptr), 0xAF200u);
    }
    EXPECT_EQ(openIt({'I', 'I', 43, 0, 8, 0, 0, 0}, nullptr), 0xAF200u);  // not a TIFF
    TiffRecord none;
    const QString q = QString::fromStdString(path);
    EXPECT_EQ(TiffOpenRead(&q, none), 0xDF300u);
    EXPECT_EQ(freadOjc(nullptr, 1, 1, nullptr), 0xDF300u);
}

// Seeded mutations and cuts of an engine file and of another program's TIFF: every one gives
// a code or a clean read, never a crash, an overrun or an endless read.
TEST_F(LargeTiff, DamagedAndHostileFilesGiveCodes)
{
    const Page p = makePage(30, 40, 16, 3);
    const std::string engine = dir.file("e.tif");
    ASSERT_EQ(writePage(p, engine, 9), 0u);
    io::Image m;
    ASSERT_EQ(m.allocate(300, 300, 8, 1, false), io::Error::None);
    const std::string other = dir.file("o.tif");
    io::WriteOptions o;
    o.xDpi = o.yDpi = 96;
    ASSERT_EQ(io::writeImage(other, io::FileType::Tiff, m, o), io::Error::None);
    const std::string victim = dir.file("v.tif");
    std::mt19937 rng(20261218);
    for (const std::string& seed : {engine, other}) {
        const std::vector<uint8_t> good = dt::readFile(seed);
        const uint32_t D = good[0] == 'M' ? be32(good, 4) : uint32_t(good[4] | good[5] << 8 | good[6] << 16 | good[7] << 24);
        for (int round = 0; round < 1500; ++round) {
            std::vector<uint8_t> bad = good;
            if (round % 5 == 0) {
                bad.resize(rng() % good.size());  // cut anywhere
            } else {
                // Mostly the header and the directory, where the reader looks.
                const int hits = 1 + int(rng() % 6);
                for (int i = 0; i < hits; ++i) {
                    const size_t at = rng() % 3 ? std::min<size_t>(bad.size() - 1, D + rng() % 220) : rng() % 8;
                    bad[at] = rng() % 4 ? uint8_t(rng()) : uint8_t(0xFF);
                }
            }
            dt::writeFile(victim, bad);
            std::vector<uint8_t> got;
            const StatusCode c = readBack(victim, 1 + rng() % 5000, &got, nullptr);
            ASSERT_NE(c, 0xDEADu) << round;  // every read ends
            if (c == 0) {
                EXPECT_LE(got.size(), bad.size());
            }
            if (round % 10 == 0) {  // the conversion into an ordinary file reads the same way
                dt::Xform x(4330, 4322);
                dt::ImageInfo img({}, QString::fromStdString(victim), dir.qfile("conv.tif"));
                ImageToImageXform xf;
                ASSERT_EQ(xf.PrepareLTiffXform(x.p, img.p), 0u);
                xf.ExecXferLTiffData();
                std::filesystem::remove(dir.file("conv.tif"));
            }
        }
    }
}

// A large TIFF becomes an ordinary file line by line: a 16-bit gray page an 8-bit gray JPEG
// from its more significant bytes, a colour page an ordinary TIFF with the same pixels.
TEST_F(LargeTiff, ConvertedToOrdinaryFiles)
{
    Page gray = makePage(120, 90, 16, 1, 200);
    for (uint32_t y = 0; y < 90; ++y)  // smooth, so that the JPEG keeps it closely
        for (uint32_t x = 0; x < 120; ++x) {
            gray.lines[(y * 120 + x) * 2] = uint8_t(x * 3);
            gray.lines[(y * 120 + x) * 2 + 1] = uint8_t(x + y);
        }
    const Page colour = makePage(70, 50, 8, 3, 200);
    const std::string g = dir.file("g.tif"), c = dir.file("c.tif");
    ASSERT_EQ(writePage(gray, g, 13), 0u);
    ASSERT_EQ(writePage(colour, c, 13), 0u);
    {
        dt::Xform x(4330, 4320);
        dt::ImageInfo img(gray.prop, QString::fromStdString(g), dir.qfile("g.jpg"));
        ImageToImageXform xf;
        ASSERT_EQ(xf.PrepareLTiffXform(x.p, img.p), 0u);
        ASSERT_EQ(xf.ExecXferLTiffData(), 0u);
        auto src = io::ImageSource::open(dir.file("g.jpg"));
        ASSERT_TRUE(src);
        EXPECT_EQ(src->properties().colourChannels, 1u);
        EXPECT_EQ(src->properties().bitsPerSample, 8u);
        EXPECT_EQ(src->properties().xDpi, 200.0);
        EXPECT_EQ(src->properties().text.make, "Ostrel");
        io::Image img8;
        ASSERT_EQ(src->decode(&img8), io::Error::None);
        int worst = 0;
        for (size_t i = 0; i < img8.data.size(); ++i) worst = std::max(worst, std::abs(int(img8.data[i]) - int(gray.lines[2 * i + 1])));
        EXPECT_LE(worst, 4);  // the more significant bytes, through a lossy coder
    }
    {
        dt::Xform x(4330, 4322);
        dt::ImageInfo img(colour.prop, QString::fromStdString(c), dir.qfile("c2.tif"));
        ImageToImageXform xf;
        ASSERT_EQ(xf.PrepareLTiffXform(x.p, img.p), 0u);
        EXPECT_EQ(xf.PrepareLTiffXform(x.p, img.p), 0xACA00u);
        ASSERT_EQ(xf.ExecXferLTiffData(), 0u);
        auto src = io::ImageSource::open(dir.file("c2.tif"));
        ASSERT_TRUE(src);
        io::Image out;
        ASSERT_EQ(src->decode(&out), io::Error::None);
        EXPECT_TRUE(out.data == colour.lines);
    }
    {
        dt::Xform x(4330, 4325);
        dt::ImageInfo img(colour.prop, QString::fromStdString(c), dir.qfile("c.pdf"));
        ImageToImageXform xf;
        EXPECT_EQ(xf.PrepareLTiffXform(x.p, img.p), 0xACA03u);
    }
}

// A large TIFF handed to the save road as a file: the job writes an ordinary image of it.
TEST_F(LargeTiff, LargeTiffInputThroughTheFileRoad)
{
    const Page p = makePage(90, 60, 16, 3, 150);
    const std::string in = dir.file("in.tif");
    ASSERT_EQ(writePage(p, in, 60), 0u);
    dt::Xform x(4330, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1) << std::hex << lastError();
    dt::ImageInfo img(p.prop, QString::fromStdString(in), dir.qfile("out.tif"));
    ASSERT_EQ(SM_CreateImageInstance(img.p), 1);
    dt::Options opt;
    ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    ASSERT_EQ(SM_EndXform(), 1);
    SM_ProgressInfo_struct info{};
    ASSERT_EQ(dt::waitForJob(&info), 1) << std::hex << lastError();
    EXPECT_EQ(info.uiSavedFileNum, 1u);
    auto src = io::ImageSource::open(dir.file("out.tif"));
    ASSERT_TRUE(src);
    io::Image out;
    ASSERT_EQ(src->decode(&out), io::Error::None);
    EXPECT_TRUE(out.data == p.lines);
    EXPECT_TRUE(dt::exists(in));  // the caller's file stays
}

}  // namespace
