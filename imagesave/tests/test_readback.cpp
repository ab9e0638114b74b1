// Read-back of image files as raw lines: the image-file engine and the engine's dispatch.
#include <png.h>

#include "EngineFixture.h"

using namespace dox;
namespace io = ostrel::imageio;
using dt::lastError;

namespace {

// Makes an image whose bytes can be predicted and compared after a round trip through a file.
io::Image pattern(uint32_t w, uint32_t h, uint32_t bits, uint32_t ch, bool alpha = false)
{
    io::Image m;
    m.allocate(w, h, bits, ch, alpha);
    // The term i * 13 alone would repeat every 256 bytes; adding i / 7 shifts each repeat (byte 0
    // is 0, byte 256 is 36), so misplaced blocks show up in a comparison.
    for (size_t i = 0; i < m.data.size(); ++i) m.data[i] = uint8_t(i * 13 + i / 7);
    // The unused low bits of a packed row's last byte are cleared, so that they cannot upset the
    // whole-buffer comparison. A width of 37 leaves 5 used bits and the mask 0xF8. Widths
    // divisible by 8 must be skipped, as the shift by 8 would wipe a full byte.
    if (bits == 1 && w % 8)
        for (uint32_t y = 0; y < h; ++y) m.row(y)[m.rowBytes() - 1] &= uint8_t(0xFF << (8 - w % 8));
    return m;
}

// The flat interface works on one global engine, so it is reset before and after each test to keep
// settings and latched codes from leaking into the next.
class ReadBack : public ::testing::Test {
protected:
    void SetUp() override { SM_InitializeSaveModule(); }
    void TearDown() override { SM_InitializeSaveModule(); }
    std::string write(const std::string& name, io::FileType type, const io::Image& m, double dpi = 200)
    {
        io::WriteOptions o;
        o.xDpi = o.yDpi = dpi;
        // An ASSERT cannot be used in a function that returns a value, so a failed write is
        // recorded here and the test goes on with the path.
        EXPECT_EQ(io::writeImage(dir.file(name), type, m, o), io::Error::None);
        return dir.file(name);
    }
    dt::TempDir dir;
};

// Every depth of a TIFF or PNG comes back as the image's unpadded rows, in requests of any
// size: every call but the last fills the buffer, the last sets the end flag.
TEST_F(ReadBack, ImageFilesComeBackAsRawLines)
{
    // The request sizes meet the rows differently: 5 bytes is exactly one row of 37 packed pixels,
    // 1200 the whole 40x30 page, 77 cuts across the 66-byte rows and leaves 11 bytes for the last
    // call, 1000 leaves 275 of 1275, and 4096 exceeds all 1134.
    struct Case {
        uint32_t w, h, bits, ch;
        io::FileType type;
        uint32_t request;
    } cases[] = {
        {37, 11, 1, 1, io::FileType::Tiff, 5},   {40, 30, 8, 1, io::FileType::Png, 1200},
        {33, 20, 16, 1, io::FileType::Tiff, 77}, {25, 17, 8, 3, io::FileType::Png, 1000},
        {21, 9, 16, 3, io::FileType::Tiff, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "x" << c.ch);
        const io::Image m = pattern(c.w, c.h, c.bits, c.ch);
        // The name has no extension, so it gives the reader no hint whether it is a TIFF or a PNG.
        const std::string path = write("rb", c.type, m);
        ImageToImageXform xf;
        // The properties start out empty; what is checked below must have been filled in from the
        // file.
        dt::ImageInfo img({}, QString::fromStdString(path), QString());
        // A starting value of 3 shows that the call really sets the flag to 0.
        uint8_t flag = 3;
        ASSERT_EQ(xf.GetRawDataImageInfo(img.p, 0, &flag), 0u);
        EXPECT_EQ(flag, 0);
        const SM_ImageProperty_Struct* p = img.p->RefImageProperty();
        EXPECT_EQ(p->width, c.w);
        EXPECT_EQ(p->height, c.h);
        EXPECT_EQ(p->bitsPerSample, c.bits);
        EXPECT_EQ(p->samplesPerPixel, c.ch);
        // PNG stores whole pixels per metre: 200 dpi becomes 7874, which reads back as 199.9996,
        // hence the tolerance.
        EXPECT_NEAR(p->xResolution, 200.0, 0.01);
        std::vector<uint8_t> got, buf(c.request);
        int8_t end = 0;
        while (!end) {
            uint32_t n = 0;
            ASSERT_EQ(xf.GetRawData(buf.data(), c.request, &n, &end), 0u);
            if (!end) {
                EXPECT_EQ(n, c.request);
            }
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
        EXPECT_TRUE(got == m.data);
        uint32_t n = 0;
        // The end is final: another request is an error rather than an empty success, yet stopping
        // afterwards still succeeds.
        EXPECT_EQ(xf.GetRawData(buf.data(), c.request, &n, &end), 0xACA04u);
        EXPECT_EQ(xf.StopGetRawData(), 0u);
    }
}

// One engine object goes through all the refusals and then reads normally, so a refused file
// neither blocks the next one nor leaves a read open.
TEST_F(ReadBack, ImageFileRefusalsAndReportOnly)
{
    ImageToImageXform xf;
    uint8_t flag = 0;
    {  // no resolution, an alpha channel, no file, no path
        io::Image m = pattern(8, 8, 8, 3);
        dt::ImageInfo noDpi({}, QString::fromStdString(write("nodpi.png", io::FileType::Png, m, 0)), QString());
        EXPECT_EQ(xf.GetRawDataImageInfo(noDpi.p, 0, &flag), 0xAF207u);
        const io::Image px = pattern(8, 8, 8, 4, true);
        FILE* f = fopen(dir.file("a.png").c_str(), "wb");
        ASSERT_TRUE(f);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, 8, 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // The resolution has to be present, or the file could be refused for lacking it (0xAF207)
        // and the alpha channel would go untested.
        png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);  // 300 dpi
        png_write_info(png, info);
        for (uint32_t y = 0; y < 8; ++y) png_write_row(png, px.row(y));
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        // Closing flushes the buffered bytes; the reader opens the file by its path just below.
        fclose(f);
        dt::ImageInfo alpha({}, dir.qfile("a.png"), QString());
        EXPECT_EQ(xf.GetRawDataImageInfo(alpha.p, 0, &flag), 0xACA03u);
        dt::ImageInfo missing({}, dir.qfile("none.png"), QString());
        EXPECT_EQ(xf.GetRawDataImageInfo(missing.p, 0, &flag), 0xAF200u);
        dt::ImageInfo empty({}, QString(), QString());
        EXPECT_EQ(xf.GetRawDataImageInfo(empty.p, 0, &flag), 0xACA03u);
    }
    uint8_t buf[64];
    uint32_t n = 0;
    int8_t end = 0;
    EXPECT_EQ(xf.GetRawData(buf, 64, &n, &end), 0xACA04u);  // nothing open
    // A report of another file while a read is open changes nothing of the read.
    const io::Image a = pattern(4, 4, 8, 1), b = pattern(6, 6, 16, 3);
    dt::ImageInfo first({}, QString::fromStdString(write("a.tif", io::FileType::Tiff, a)), QString());
    dt::ImageInfo second({}, QString::fromStdString(write("b.tif", io::FileType::Tiff, b)), QString());
    ASSERT_EQ(xf.GetRawDataImageInfo(first.p, 0, &flag), 0u);
    // The second argument 1 asks for a report only, where 0 opens the file for reading.
    ASSERT_EQ(xf.GetRawDataImageInfo(second.p, 1, &flag), 0u);
    EXPECT_EQ(second.p->RefImageProperty()->width, 6u);
    ASSERT_EQ(xf.GetRawData(buf, 64, &n, &end), 0u);
    // The 16 bytes are all of the 4x4 gray image. Had the report switched files, the 6x6 image's
    // 216 bytes would have filled the 64-byte buffer without reaching the end.
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(std::equal(buf, buf + 16, a.data.begin()));
}

// The flat interface picks the reader by the input code of the kept settings and latches
// the reader's code.
TEST_F(ReadBack, DispatchByTheKeptSettings)
{
    const io::Image m = pattern(10, 5, 8, 3);
    const std::string path = write("d.tif", io::FileType::Tiff, m);
    dt::ImageInfo img({}, QString::fromStdString(path), QString());
    uint8_t flag = 0;
    // These functions return 1 or 0 and leave the code to lastError. Missing settings are reported
    // ahead of the null arguments.
    EXPECT_EQ(SM_GetRawData(nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(lastError(), 0xACA00u);  // no settings kept
    SM_InitializeSaveModule();
    // A JPEG input code has no raw reader, so the call is refused although the file itself is a
    // readable TIFF.
    dt::Xform jpeg(4320, 4322);
    ASSERT_EQ(SM_SetXformInformation(jpeg.p), 1);
    EXPECT_EQ(SM_GetRawDataImageInfo(img.p, 0, &flag), 0);
    EXPECT_EQ(lastError(), 0xACA03u);
    SM_InitializeSaveModule();
    // No settings have been made since the reset, yet the null flag is what gets reported.
    EXPECT_EQ(SM_GetRawDataImageInfo(img.p, 0, nullptr), 0);
    EXPECT_EQ(lastError(), 0xACA02u);

    SM_InitializeSaveModule();
    dt::Xform file(4322, 4322);
    ASSERT_EQ(SM_SetXformInformation(file.p), 1);
    ASSERT_EQ(SM_GetRawDataImageInfo(img.p, 0, &flag), 1);
    std::vector<uint8_t> buf(m.data.size());
    uint32_t n = 0;
    int8_t end = 0;
    // The buffer holds exactly the 150 bytes of the image (10 * 5 * 3), and the end flag comes
    // with that same call, not with an extra empty one.
    ASSERT_EQ(SM_GetRawData(buf.data(), uint32_t(buf.size()), &n, &end), 1);  // exactly the whole
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(buf == m.data);
    EXPECT_EQ(SM_StopGetRawData(), 1);

    // The same TIFF through the large TIFF reader (4330): an ordinary uncompressed TIFF reads
    // back the same way.
    SM_InitializeSaveModule();
    dt::Xform large(4330, 4322);
    ASSERT_EQ(SM_SetXformInformation(large.p), 1);
    ASSERT_EQ(SM_GetRawDataImageInfo(img.p, 0, &flag), 1) << std::hex << lastError();
    ASSERT_EQ(SM_GetRawData(buf.data(), uint32_t(buf.size()), &n, &end), 1);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(buf == m.data);
    // This reader treats a request after the end like the image-file reader does, with 0xACA04.
    EXPECT_EQ(SM_GetRawData(buf.data(), uint32_t(buf.size()), &n, &end), 0);
    EXPECT_EQ(lastError(), 0xACA04u);
}

}  // namespace
