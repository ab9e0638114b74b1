// Whole save roads through the flat interface, and the conversions beneath them.
#include <png.h>
#include <tiffio.h>

#include "EngineFixture.h"

using namespace dox;
namespace io = ostrel::imageio;
using dt::lastError;

namespace {

// Fixture for one-file jobs through the flat interface. Outputs go into dir and temporaries into
// its subfolder tmp, so anything left in tmp after a job is a leftover of the engine. The engine
// is global: a further job in the same test is preceded by another initialisation and by setting
// the temporary folder again.
class Roads : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        std::filesystem::create_directory(tmp());
        dt::Str temp(tmp());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
    }
    void TearDown() override
    {
        // The engine is reset while the folders still exist, and the timing changed in SetUp is
        // put back for whatever runs next in this process.
        SM_InitializeSaveModule();
        g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 50);
    }
    std::string tmp() const { return dir.file("tmp"); }

    // One raw page through a whole job; returns the progress result.
    uint8_t rawJob(uint32_t out, const std::string& path, uint32_t w, uint32_t h, uint32_t bits, uint32_t samples,
                   int16_t resize = 4553, double xDpi = 300, double yDpi = 300)
    {
        // 4333 stands for raw lines as the input; out is the code of the output kind. With the
        // default resize code 4553 the page keeps its size, as the 620 pixel wide page below
        // shows.
        dt::Xform x(4333, out, resize);
        if (!SM_SetXformInformation(x.p) || !SM_StartXform()) return 0;
        const SM_ImageProperty_Struct prop{w, h, bits, samples, xDpi, yDpi};
        dt::ImageInfo info(prop, "", QString::fromStdString(path));
        if (!SM_CreateImageInstance(info.p)) return 0;
        // Rounds up to whole bytes: 250 pixels of 1 bit need 32 bytes, while 250 pixels of 16-bit
        // gray need exactly 500.
        const size_t bpl = (size_t(w) * bits * samples + 7) / 8;
        std::vector<uint8_t> page = dt::rawPage(w, h, bits * samples, bpl);
        // At most 100 lines go over in one call. For 877 lines that makes eight full bands and a
        // last one of 77, each starting at line y of the same buffer.
        for (uint32_t y = 0; y < h; y += 100) {
            const uint32_t n = std::min(100u, h - y);
            if (!SM_XferRawData(y, n, bpl, n * bpl, page.data() + y * bpl)) return 0;
        }
        dt::Options opt;
        if (!SM_ReleaseImageInstance(opt.p) || !SM_EndXform()) return 0;
        SM_ProgressInfo_struct info2;
        const uint8_t r = dt::waitForJob(&info2);
        // A finished job is not enough; exactly one file must have been counted as saved. The
        // count is looked at only when the wait succeeded.
        return r && info2.uiSavedFileNum == 1 ? 1 : 0;
    }

    // Like rawJob, but the engine reads the page from a file, so no lines are transferred between
    // create and release. The properties give 0 x 0 as the size, and the tests expect output sizes
    // that follow from the input file.
    uint8_t fileJob(uint32_t in, uint32_t out, const std::string& input, const std::string& output, int16_t rotation = 4750,
                    int16_t resize = 4553)
    {
        dt::Xform x(in, out, resize);
        if (!SM_SetXformInformation(x.p) || !SM_StartXform()) return 0;
        dt::ImageInfo info({0, 0, 8, 3, 300, 300}, QString::fromStdString(input), QString::fromStdString(output));
        if (!SM_CreateImageInstance(info.p)) return 0;
        dt::Options opt(rotation);
        if (!SM_ReleaseImageInstance(opt.p) || !SM_EndXform()) return 0;
        SM_ProgressInfo_struct p;
        const uint8_t r = dt::waitForJob(&p);
        return r && p.uiSavedFileNum == 1 ? 1 : 0;
    }

    // Every file still in the temporary folder is reported as a failure of its own without ending
    // the test, so one run names all leftovers.
    void expectNoTemporaries()
    {
        for (const auto& e : std::filesystem::directory_iterator(tmp())) ADD_FAILURE() << "left behind: " << e.path();
    }

    dt::TempDir dir;
};

// x counts bytes, not pixels, so neighbouring channels differ by 5: the second RGB pixel of row 0
// is 15, 20, 25. Values wrap at 256, which makes byte 52 of that row 4.
io::Image gradient(uint32_t w, uint32_t h, uint32_t ch)
{
    io::Image m;
    m.allocate(w, h, 8, ch, false);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * ch; ++x) m.row(y)[x] = uint8_t((x * 5 + y * 3) & 0xFF);
    return m;
}

// Gives null when the file cannot be opened as an image; callers assert on the pointer before they
// use it.
std::unique_ptr<io::ImageSource> openOut(const std::string& path)
{
    return io::ImageSource::open(path);
}

}  // namespace

// Saves a colour and a gray page as 4321 and checks each file twice: with the image layer, and
// with exiftool if it is installed.
TEST_F(Roads, RawToExifJpegPassesTheIndependentChecker)
{
    for (uint32_t samples : {3u, 1u}) {
        SCOPED_TRACE(samples);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(tmp());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
        const std::string out = dir.file("page" + std::to_string(samples) + ".jpg");
        // The two resolutions differ so that swapped axes would show up in the report.
        ASSERT_EQ(rawJob(4321, out, 620, 877, 8, samples, 4553, 300, 400), 1) << std::hex << lastError();
        expectNoTemporaries();
        auto src = openOut(out);
        ASSERT_TRUE(src);
        EXPECT_EQ(src->properties().width, 620u);
        EXPECT_FALSE(src->properties().gray);  // widened to RGB for the engine's block
        EXPECT_EQ(src->properties().text.make, "Ostrel");
        EXPECT_EQ(src->properties().text.model, "Model Z100");
        const auto bytes = dt::readFile(out);
        // APP1 straight after APP0, and only one.
        const size_t app1 = 4 + (size_t(bytes[4]) << 8 | bytes[5]);
        // An APP0 length counts its own two bytes but not the marker. With the start marker and
        // the APP0 marker in front, the segment ends at 4 + length: a length of 16 puts the next
        // marker at byte 20 and its code at byte 21.
        ASSERT_EQ(bytes[app1 + 1], 0xE1);
        // Without the tool this pass ends here; the checks made so far have still counted.
        if (!dt::toolPresent("exiftool")) continue;
        int rc = 0;
        const std::string report = dt::runTool(
            "exiftool -validate -warning -error -a -Make -Model -Software -XResolution -YResolution -ExifVersion " + out, &rc);
        // The searched texts include the column padding that exiftool prints, so the blanks before
        // the colon are part of the match.
        EXPECT_NE(report.find("Validate                        : OK"), std::string::npos) << report;
        EXPECT_NE(report.find("Make                            : Ostrel"), std::string::npos) << report;
        EXPECT_NE(report.find("Camera Model Name               : Model Z100"), std::string::npos) << report;
        EXPECT_NE(report.find("Software                        : Pictavo 2.0"), std::string::npos) << report;
        EXPECT_NE(report.find("X Resolution                    : 300"), std::string::npos) << report;
        EXPECT_NE(report.find("Y Resolution                    : 400"), std::string::npos) << report;
        EXPECT_NE(report.find("Exif Version                    : 0221"), std::string::npos) << report;
        // With -b the tool writes the bare thumbnail bytes, which are redirected into a file and
        // opened like any other image.
        dt::runTool("exiftool -b -ThumbnailImage " + out + " > " + dir.file("thumb.jpg"));
        auto thumb = openOut(dir.file("thumb.jpg"));
        ASSERT_TRUE(thumb);
        EXPECT_EQ(std::max(thumb->properties().width, thumb->properties().height), 160u);
        // The height becomes 160 and the width 620 * 160 / 877 = 113.1, rounded to 113.
        EXPECT_EQ(thumb->properties().width, 113u);  // 620 x 877 fitted into 160
    }
}

// The head of a JPEG up to its first start-of-scan marker, and the rest.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> splitAtScan(const std::vector<uint8_t>& jpeg)
{
    // The scan marker itself goes to the second part. An Exif thumbnail is a JPEG with a scan of
    // its own inside the head, so the position must be that of the main image for the comparisons
    // below to hold.
    const size_t sos = getSOSPosFromBuffer(jpeg.data(), jpeg.size());
    return {std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(sos)), std::vector<uint8_t>(jpeg.begin() + long(sos), jpeg.end())};
}

// Builds a plain JPEG directly with the image layer, then makes the same page once from raw lines
// and once from a TIFF. Both results have to equal the plain file byte for byte, apart from the
// merged tables and the inserted APP1.
TEST_F(Roads, ExifJpegIsTheEncodingItselfWithTheBlockInItsHead)
{
    // Written once: behind the head, the file holds the encoder's own output for the same
    // pixels; the head is the encoder's with its tables merged and the block behind the APP0.
    const uint32_t w = 620, h = 877;
    // The same call as in rawJob, with 24 bits per pixel and 1860 bytes per line, so the reference
    // and the job encode identical pixels.
    const std::vector<uint8_t> raw = dt::rawPage(w, h, 24, size_t(w) * 3);
    io::Image pixels;
    ASSERT_EQ(pixels.allocate(w, h, 8, 3, false), io::Error::None);
    // allocate has set the dimensions; this replaces the bytes with 1860 * 877 = 1631220 bytes of
    // raw page, which fits because the rows are unpadded.
    pixels.data.assign(raw.begin(), raw.end());
    io::WriteOptions o;
    // The resolution must match the one given to the jobs, because the APP0 segment holds it and
    // is compared byte by byte.
    o.xDpi = 300;
    o.yDpi = 400;
    const std::string tif = dir.file("page.tif");
    ASSERT_EQ(io::writeImage(tif, io::FileType::Tiff, pixels, o), io::Error::None);
    // The quality decides the quantisation tables and the scan data, so the reference has to be
    // written with the same one as the jobs.
    o.jpegQuality = JpegQualityFor(4462);
    ASSERT_EQ(io::writeImage(dir.file("plain.jpg"), io::FileType::Jpeg, pixels, o), io::Error::None);
    auto [plainHead, plainRest] = splitAtScan(dt::readFile(dir.file("plain.jpg")));
    // Changes plainHead in place, which is why the pair is not const. From here on its length may
    // differ from what the file had.
    mergeTableSegments(plainHead, plainHead.size());
    const size_t app0End = 4 + (size_t(plainHead[4]) << 8 | plainHead[5]);

    ASSERT_EQ(rawJob(4321, dir.file("raw.jpg"), w, h, 8, 3, 4553, 300, 400), 1) << std::hex << lastError();
    ASSERT_EQ(fileJob(4322, 4321, tif, dir.file("file.jpg")), 1) << std::hex << lastError();
    for (const char* name : {"raw.jpg", "file.jpg"}) {
        SCOPED_TRACE(name);
        const auto [head, rest] = splitAtScan(dt::readFile(dir.file(name)));
        // Equal scan data shows that the pixels were encoded once from the original values;
        // decoding and encoding again on the way would not be expected to give the same bytes.
        EXPECT_EQ(rest, plainRest);
        ASSERT_GT(head.size(), app0End + 10);
        EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.begin() + long(app0End)),
                  std::vector<uint8_t>(plainHead.begin(), plainHead.begin() + long(app0End)));
        EXPECT_EQ(head[app0End + 1], 0xE1);
        // The payload starts four bytes behind the segment's start, after marker and length. It
        // must open with the Exif identifier and a little-endian TIFF header; the identifier
        // contains zero bytes, hence a memory comparison over nine bytes.
        EXPECT_EQ(std::memcmp(head.data() + app0End + 4, "Exif\0\0II*", 9), 0);
        // The marker adds 2, and the big-endian length already includes its own two bytes. A
        // length of 0x1234, or 4660, would put the end 4662 bytes after app0End.
        const size_t app1End = app0End + 2 + (size_t(head[app0End + 2]) << 8 | head[app0End + 3]);
        // Behind the inserted block the head goes on with what follows the APP0 in the plain file,
        // so nothing else was added, dropped or moved.
        EXPECT_EQ(std::vector<uint8_t>(head.begin() + long(app1End), head.end()),
                  std::vector<uint8_t>(plainHead.begin() + long(app0End), plainHead.end()));
    }
    expectNoTemporaries();
}

// Runs 16-bit gray, 8-bit RGB and 1-bit pages through a TIFF job and a PNG job each. The TIFF's
// pixels are compared with the raw lines, and tiffinfo and pngcheck judge the files where they are
// installed.
TEST_F(Roads, RawToTiffAndPngPassTheirCheckers)
{
    struct Case {
        uint32_t bits, samples;
        const char* tiffBits;
        const char* pngType;
    };
    const Case cases[] = {{16, 1, "Bits/Sample: 16", "grayscale"}, {8, 3, "Bits/Sample: 8", "RGB"}, {1, 1, "Bits/Sample: 1", "grayscale"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "x" << c.samples);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(tmp());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
        ASSERT_EQ(rawJob(4322, dir.file("p.tif"), 250, 120, c.bits, c.samples, 4553, 300, 150), 1) << std::hex << lastError();
        // The PNG is a second job, so the engine is initialised and given its folder again.
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
        ASSERT_EQ(rawJob(4323, dir.file("p.png"), 250, 120, c.bits, c.samples, 4553, 300, 150), 1) << std::hex << lastError();
        auto t = openOut(dir.file("p.tif"));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->properties().bitsPerSample, c.bits);
        io::Image img;
        ASSERT_EQ(t->decode(&img), io::Error::None);
        // The pixels are the raw lines (16-bit samples little-endian in both).
        std::vector<uint8_t> want = dt::rawPage(250, 120, c.bits * c.samples, img.rowBytes());
        // 250 pixels fill 31 bytes and two bits of the 32nd, so only the top two bits of the last
        // byte belong to the image and 0xC0 clears the other six in the expected data.
        if (c.bits == 1)  // the bits behind the last pixel of a row are not image data
            for (uint32_t y = 0; y < 120; ++y) want[y * img.rowBytes() + img.rowBytes() - 1] &= 0xC0;
        EXPECT_EQ(img.data, want);
        if (dt::toolPresent("tiffinfo")) {
            const std::string out = dt::runTool("tiffinfo -D " + dir.file("p.tif"));
            EXPECT_NE(out.find(c.tiffBits), std::string::npos) << out;
            EXPECT_NE(out.find("Samples/Pixel: " + std::to_string(c.samples)), std::string::npos) << out;
            EXPECT_NE(out.find("Resolution: 300, 150 pixels/inch"), std::string::npos) << out;
            // Leaving out the first letter finds both "Error" and "error".
            EXPECT_EQ(out.find("rror"), std::string::npos) << out;
        }
        if (dt::toolPresent("pngcheck")) {
            int rc = 0;
            const std::string out = dt::runTool("pngcheck -v " + dir.file("p.png"), &rc);
            EXPECT_EQ(rc, 0) << out;
            EXPECT_NE(out.find("No errors"), std::string::npos) << out;
            EXPECT_NE(out.find(c.pngType), std::string::npos) << out;
            // PNG stores pixels per metre: 300 / 0.0254 is 11811.02 and 150 / 0.0254 is 5905.51,
            // which rounds up to 5906.
            EXPECT_NE(out.find("11811x5906 pixels/meter"), std::string::npos) << out;  // round(dpi / 0.0254)
        }
    }
}

// Covers three chains with a resize in them: raw to plain JPEG, 16-bit raw to Exif JPEG, and a
// turned JPEG to TIFF. After each one the temporary folder must be empty.
TEST_F(Roads, ResizeChainsLeaveOnlyTheOutput)
{
    ASSERT_EQ(rawJob(4320, dir.file("small.jpg"), 1000, 500, 8, 3, 4550), 1) << std::hex << lastError();
    expectNoTemporaries();
    auto s = openOut(dir.file("small.jpg"));
    ASSERT_TRUE(s);
    // Code 4550 brings the longer side to 640 here: 1000 x 500 is scaled by 0.64 to 640 x 320.
    EXPECT_EQ(s->properties().width, 640u);
    EXPECT_EQ(s->properties().height, 320u);
    EXPECT_EQ(s->properties().text.make, "Ostrel");

    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    dt::Str temp(tmp());
    ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
    ASSERT_EQ(rawJob(4321, dir.file("small2.jpg"), 300, 600, 16, 1, 4555), 1) << std::hex << lastError();
    expectNoTemporaries();  // TF, SZ and EX are gone
    s = openOut(dir.file("small2.jpg"));
    ASSERT_TRUE(s);
    // Both sides shrink by the same factor: 600 becomes 106, and 300 * 106 / 600 gives 53.
    EXPECT_EQ(s->properties().width, 53u);
    EXPECT_EQ(s->properties().height, 106u);

    // A turned source is resized upright and says so (orientation 1).
    io::WriteOptions o;
    // Orientation 6 means the stored pixels need a clockwise quarter turn to be upright, so the
    // 800 x 400 file shows a page of 400 x 800.
    o.orientation = 6;
    o.exif.present = true;
    ASSERT_EQ(io::writeImage(dir.file("turned.jpg"), io::FileType::Jpeg, gradient(800, 400, 3), o), io::Error::None);
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
    ASSERT_EQ(fileJob(4320, 4322, dir.file("turned.jpg"), dir.file("upright.tif"), 4750, 4550), 1) << std::hex << lastError();
    s = openOut(dir.file("upright.tif"));
    ASSERT_TRUE(s);
    // The turn comes into the size as well: 400 x 800 upright is scaled by 0.8 to 320 x 640.
    EXPECT_EQ(s->properties().width, 320u);
    EXPECT_EQ(s->properties().height, 640u);
    EXPECT_EQ(s->properties().orientation, 1);
    expectNoTemporaries();
}

// Each rotation code is run on the same small TIFF and compared with the image layer's own quarter
// turns. The input belongs to the caller, so its bytes must be the same after every job.
TEST_F(Roads, RotationByEachCodeKeepsTheCallersFile)
{
    io::Image in;
    in.allocate(20, 10, 8, 1, false);
    // With x below 20 and y below 10 each pixel gets a value of its own, from 0 to 199. Any pixel
    // that lands in the wrong place therefore shows.
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 20; ++x) in.row(y)[x] = uint8_t(x * 10 + y);
    ASSERT_EQ(io::writeImage(dir.file("in.tif"), io::FileType::Tiff, in, {}), io::Error::None);
    const auto original = dt::readFile(dir.file("in.tif"));
    struct Case {
        int16_t code;
        int turns;
    };
    // The codes 4751 to 4753 stand for one to three quarter turns; 4750 and 4800 leave the page as
    // it is.
    const Case cases[] = {{4750, 0}, {4751, 1}, {4752, 2}, {4753, 3}, {4800, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(tmp());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
        const std::string out = dir.file("out" + std::to_string(c.code) + ".tif");
        ASSERT_EQ(fileJob(4322, 4322, dir.file("in.tif"), out, c.code), 1) << std::hex << lastError();
        auto s = openOut(out);
        ASSERT_TRUE(s);
        io::Image got, want;
        ASSERT_EQ(s->decode(&got), io::Error::None);
        ASSERT_EQ(io::rotateQuarterTurns(in, c.turns, &want), io::Error::None);
        // The width is compared too, because equal bytes alone would not tell 20 x 10 from 10 x
        // 20.
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.data, want.data);
        EXPECT_EQ(dt::readFile(dir.file("in.tif")), original);
        expectNoTemporaries();
    }
}

// A sequence of independent file jobs in one folder: a mirrored TIFF, a PNG with alpha to JPEG and
// to PNG, a gray JPEG to both JPEG codes, and a turned gray JPEG beside a user's file.
TEST_F(Roads, FileConversionsApplyMirrorsAndDropAlpha)
{
    // Orientation 2 (mirrored) is applied as a mirror, not dropped.
    io::Image in;
    in.allocate(4, 2, 8, 1, false);
    in.data = {1, 2, 3, 4, 5, 6, 7, 8};
    io::WriteOptions o;
    o.orientation = 2;
    ASSERT_EQ(io::writeImage(dir.file("m.tif"), io::FileType::Tiff, in, o), io::Error::None);
    ASSERT_EQ(fileJob(4322, 4322, dir.file("m.tif"), dir.file("m2.tif")), 1) << std::hex << lastError();
    auto s = openOut(dir.file("m2.tif"));
    ASSERT_TRUE(s);
    io::Image got;
    ASSERT_EQ(s->decode(&got), io::Error::None);
    EXPECT_EQ(got.data, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    // The mirror is now in the pixels, so the tag has to say 1; with the old value a viewer would
    // mirror the page a second time.
    EXPECT_EQ(s->properties().orientation, 1);

    // A PNG with alpha becomes an opaque JPEG with the default metadata.
    io::Image rgba;
    rgba.allocate(8, 8, 8, 4, true);
    // i steps over whole pixels of four bytes. The 256 bytes are split at 128, so rows 0 to 3 are
    // opaque and rows 4 to 7 transparent, all with red at 200.
    for (size_t i = 0; i < rgba.data.size(); i += 4) {
        rgba.data[i] = 200;
        rgba.data[i + 3] = i < rgba.data.size() / 2 ? 255 : 0;  // top half opaque
    }
    {
        FILE* f = fopen(dir.file("rgba.png").c_str(), "wb");
        ASSERT_TRUE(f);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop pinfo = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, pinfo, 8, 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, pinfo);
        for (uint32_t y = 0; y < 8; ++y) png_write_row(png, rgba.row(y));
        png_write_end(png, pinfo);
        png_destroy_write_struct(&png, &pinfo);
        fclose(f);
    }
    // Makes sure the input really carries alpha; otherwise the checks for an opaque result would
    // prove nothing.
    ASSERT_TRUE(io::ImageSource::open(dir.file("rgba.png"))->properties().hasAlpha);
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    dt::Str temp(tmp());
    ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
    // The input code is 4322 although the file is a PNG, and the job is still expected to save it.
    ASSERT_EQ(fileJob(4322, 4320, dir.file("rgba.png"), dir.file("rgb.jpg")), 1) << std::hex << lastError();
    s = openOut(dir.file("rgb.jpg"));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->properties().hasAlpha);
    EXPECT_EQ(s->properties().width, 8u);
    EXPECT_EQ(s->properties().text.make, "Ostrel");
    io::Image opaque;
    ASSERT_EQ(s->decode(&opaque), io::Error::None);
    // The tolerance is for JPEG's loss: the step between the two halves lies inside an 8 x 8
    // block, so quantisation touches both sides of it.
    EXPECT_NEAR(opaque.row(0)[0], 200, 6);  // opaque pixels keep their colour
    EXPECT_NEAR(opaque.row(7)[0], 0, 6);    // transparent ones are drawn on an empty page
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
    ASSERT_EQ(fileJob(4322, 4323, dir.file("rgba.png"), dir.file("rgb.png")), 1) << std::hex << lastError();
    EXPECT_FALSE(openOut(dir.file("rgb.png"))->properties().hasAlpha);

    // A gray JPEG as 4321 is widened to RGB; the same file as 4320 stays gray.
    ASSERT_EQ(io::writeImage(dir.file("g.jpg"), io::FileType::Jpeg, gradient(64, 32, 1), {}), io::Error::None);
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
    ASSERT_EQ(fileJob(4320, 4321, dir.file("g.jpg"), dir.file("g21.jpg")), 1) << std::hex << lastError();
    EXPECT_FALSE(openOut(dir.file("g21.jpg"))->properties().gray);
    // The input of a file job is the caller's and must still be there afterwards.
    EXPECT_TRUE(dt::exists(dir.file("g.jpg")));
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
    ASSERT_EQ(fileJob(4320, 4320, dir.file("g.jpg"), dir.file("g20.jpg")), 1) << std::hex << lastError();
    EXPECT_TRUE(openOut(dir.file("g20.jpg"))->properties().gray);
    if (dt::toolPresent("exiftool")) {
        const std::string r = dt::runTool("exiftool -ColorSpace " + dir.file("g20.jpg"));
        // Exif names sRGB with one value and marks other colour spaces as uncalibrated; the gray
        // output is expected to carry the latter.
        EXPECT_NE(r.find("Uncalibrated"), std::string::npos) << r;
    }
    expectNoTemporaries();

    // A turned gray source written as 4321 is turned in memory: a user's file named like the
    // output with ".tif" is left alone, and no such file appears.
    io::WriteOptions turned;
    turned.orientation = 6;
    turned.exif.present = true;
    ASSERT_EQ(io::writeImage(dir.file("t.jpg"), io::FileType::Jpeg, gradient(40, 20, 1), turned), io::Error::None);
    // These four bytes are no TIFF, so writing to or replacing this path would change them.
    dt::writeFile(dir.file("photo.tif"), {'m', 'i', 'n', 'e'});
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
    ASSERT_EQ(fileJob(4320, 4321, dir.file("t.jpg"), dir.file("photo.jpg")), 1) << std::hex << lastError();
    EXPECT_EQ(dt::readFile(dir.file("photo.tif")), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    auto p = openOut(dir.file("photo.jpg"));
    ASSERT_TRUE(p);
    // The stored image is 40 x 20 and orientation 6 stands it up, so the width is now 20.
    EXPECT_EQ(p->properties().width, 20u);  // upright
    EXPECT_EQ(p->properties().orientation, 1);
    expectNoTemporaries();
}

// Stops a page after half of its lines and then sends another one within the same job, without a
// new start. The stopped page must leave no file, no error and no count behind.
TEST_F(Roads, StoppedRawPageLeavesNothingAndTheNextPageIsSaved)
{
    dt::Xform x(4333, 4321);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    const SM_ImageProperty_Struct prop{200, 100, 8, 3, 300, 300};
    dt::ImageInfo first(prop, "", dir.qfile("first.jpg"));
    ASSERT_EQ(SM_CreateImageInstance(first.p), 1);
    // 200 pixels of 24 bits make lines of 600 bytes. The buffer serves both pages.
    std::vector<uint8_t> page = dt::rawPage(200, 100, 24, 600);
    // Only 50 of the 100 announced lines are sent, so the page is still open when it is stopped.
    ASSERT_EQ(SM_XferRawData(0, 50, 600, 50 * 600, page.data()), 1);
    ASSERT_EQ(SM_StopXferRawData(), 1);
    expectNoTemporaries();  // the page's temporary JPEG is gone
    EXPECT_EQ(lastError(), 0u);
    // A stopped page is not released; the next create follows directly.
    dt::ImageInfo second(prop, "", dir.qfile("second.jpg"));
    ASSERT_EQ(SM_CreateImageInstance(second.p), 1);
    ASSERT_EQ(SM_XferRawData(0, 100, 600, 100 * 600, page.data()), 1);
    dt::Options opt;
    ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    ASSERT_EQ(SM_EndXform(), 1);
    SM_ProgressInfo_struct info;
    ASSERT_EQ(dt::waitForJob(&info), 1);
    // The total is 1 as well, so the stopped page is not counted as a file that failed to be
    // saved.
    EXPECT_EQ(info.uiTotalFileNum, 1u);
    EXPECT_EQ(info.uiSavedFileNum, 1u);
    EXPECT_FALSE(dt::exists(dir.file("first.jpg")));
    EXPECT_TRUE(dt::exists(dir.file("second.jpg")));
    expectNoTemporaries();
}

// Drives the conversion class directly instead of through a job. The blocks share the folder and
// the quarter-turn options, and each uses its own instances because an instance takes one
// conversion.
TEST(Conversions, RotationAndScalingRefuseWhatTheyCannotRead)
{
    dt::TempDir dir;
    dt::Str temp(dir.path());
    dt::Options turn(4751);
    {  // an input that no source can open is an error and writes nothing
        ImageToImageXform x;
        x.Initialize();
        x.SetTempFolderPath(temp.p);
        dt::Xform s(4322, 4322);
        dt::ImageInfo img({}, dir.qfile("missing.tif"), dir.qfile("out.tif"));
        // Preparing succeeds although the input does not exist; the missing file is reported only
        // when the rotation is executed.
        ASSERT_EQ(x.PrepareImageRotation(s.p, img.p, turn.p), 0u);
        EXPECT_EQ(x.ExecImageRotation(), 0xAF307u);
        EXPECT_FALSE(dt::exists(dir.file("out.tif")));
        EXPECT_EQ(x.PrepareImageRotation(s.p, img.p, turn.p), 0xACA00u);  // one conversion per instance
    }
    {  // a 1-bit TIFF turned by 90 degrees comes out as 8-bit gray
        io::Image bw;
        bw.allocate(20, 10, 1, 1, false);
        // The highest bit of a byte is its leftmost pixel, so this sets the top-left one, and a
        // set bit is white here.
        bw.data[0] = 0x80;
        ASSERT_EQ(io::writeImage(dir.file("bw.tif"), io::FileType::Tiff, bw, {}), io::Error::None);
        ImageToImageXform x;
        dt::Xform s(4322, 4322);
        dt::ImageInfo img({}, dir.qfile("bw.tif"), dir.qfile("bw90.tif"));
        ASSERT_EQ(x.PrepareImageRotation(s.p, img.p, turn.p), 0u);
        ASSERT_EQ(x.ExecImageRotation(), 0u);
        auto src = io::ImageSource::open(dir.file("bw90.tif"));
        ASSERT_TRUE(src);
        EXPECT_EQ(src->properties().bitsPerSample, 8u);
        // The sides are swapped by the quarter turn, from 20 x 10 to 10 x 20.
        EXPECT_EQ(src->properties().width, 10u);
        io::Image got;
        ASSERT_EQ(src->decode(&got), io::Error::None);
        // A clockwise turn moves the pixel at x, y to 9 - y, x, so 0, 0 goes to column 9 of row 0.
        // The single bit is widened to the full 255.
        EXPECT_EQ(got.row(0)[9], 255);  // the top-left white pixel is now top right
    }
    {  // a TIFF of two pages cannot be scaled as one image
        TIFF* t = TIFFOpen(dir.file("two.tif").c_str(), "w");
        for (int p = 0; p < 2; ++p) {
            // TIFFSetField takes variable arguments, so the type passed matters: width and length
            // are 32-bit fields and get unsigned values.
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            uint8_t line[4] = {};
            TIFFWriteScanline(t, line, 0, 0);
            // Closes the current page and begins the next, which is what gives the file two
            // directories.
            TIFFWriteDirectory(t);
        }
        TIFFClose(t);
        ImageToImageXform x;
        dt::Xform s(4322, 4322, 4550);
        dt::ImageInfo img({}, dir.qfile("two.tif"), dir.qfile("two-small.tif"));
        ASSERT_EQ(x.PrepareScaleChange(s.p, img.p), 0u);
        EXPECT_EQ(x.ExecScaleChange(), 0xACA01u);
        // A fresh instance is needed, since the first one has already been prepared. Here the
        // refusal comes from preparing: scaling from 4322 to 4321 is not accepted as one step.
        ImageToImageXform y;
        dt::Xform bad(4322, 4321, 4550);
        EXPECT_EQ(y.PrepareScaleChange(bad.p, img.p), 0xACA03u);
    }
    {  // resolution probe
        ImageToImageXform x;
        io::WriteOptions o;
        // Fractional values show the rounding to the nearest whole number: 299.6 is reported as
        // 300 and 150.2 as 150.
        o.xDpi = 299.6;
        o.yDpi = 150.2;
        ASSERT_EQ(io::writeImage(dir.file("r.tif"), io::FileType::Tiff, gradient(2, 2, 1), o), io::Error::None);
        ASSERT_EQ(io::writeImage(dir.file("n.png"), io::FileType::Png, gradient(2, 2, 1), {}), io::Error::None);
        int xd = 0, yd = 0;
        dt::Str r(dir.file("r.tif")), n(dir.file("n.png")), m(dir.file("none"));
        ASSERT_EQ(x.GetResolutionImageIO(r.p, xd, yd), 0u);
        EXPECT_EQ(xd, 300);
        EXPECT_EQ(yd, 150);
        // The PNG was written without a resolution, and the probe answers 300 x 300 with no error.
        // yd still held 150 from the call before, so the default is really written.
        ASSERT_EQ(x.GetResolutionImageIO(n.p, xd, yd), 0u);
        EXPECT_EQ(xd, 300);
        EXPECT_EQ(yd, 300);
        EXPECT_EQ(x.GetResolutionImageIO(m.p, xd, yd), 0xAF200u);
    }
    EXPECT_EQ(JpegQualityFor(4460), 42);
    EXPECT_EQ(JpegQualityFor(4461), 67);
    EXPECT_EQ(JpegQualityFor(4462), 99);
    // 4463 gives the same quality as 4462.
    EXPECT_EQ(JpegQualityFor(4463), 99);
    EXPECT_EQ(SelectFileFormat(4324), io::FileType::Unknown);
    EXPECT_EQ(SelectFileFormat(4330), io::FileType::Tiff);
}

// Loads a TIFF into a page image and saves that page as a TIFF again, for gray and for RGB. Code
// 4329 stands for the page image, once as the target and once as the source.
TEST(Conversions, PageImagesRoundTripThroughTiff)
{
    dt::TempDir dir;
    for (uint32_t samples : {1u, 3u}) {
        SCOPED_TRACE(samples);
        io::Image in = gradient(9, 5, samples);
        io::WriteOptions o;
        o.xDpi = o.yDpi = 200;
        ASSERT_EQ(io::writeImage(dir.file("in.tif"), io::FileType::Tiff, in, o), io::Error::None);
        ImageToImageXform load;
        dt::Xform s(4322, 4329);
        dt::ImageInfo img({}, dir.qfile("in.tif"), "");
        ASSERT_EQ(load.PrepareFileToPatImgXform(s.p, img.p), 0u);
        PATIMG page{};
        ASSERT_EQ(load.ExecXferFileToPatImg(&page), 0u);
        // The type is 0x88 for colour and 8 for gray.
        EXPECT_EQ(page.type, samples == 3 ? 0x88 : 8);
        EXPECT_EQ(page.xResolution, 200);
        if (samples == 3) {
            // The first gradient pixel is 0, 5, 10, so the page must begin with 10.
            EXPECT_EQ(page.data[0], in.data[2]);  // blue first
        }
        ImageToImageXform save;
        dt::Xform t(4329, 4322);
        dt::ImageInfo out({}, "", dir.qfile("back.tif"));
        ASSERT_EQ(save.PreparePatImgToTiffXform(t.p, out.p), 0u);
        ASSERT_EQ(save.ExecXferPatImgToTiffXform(&page), 0u);
        // The page's memory comes from the load and is released by the caller with free, here once
        // the save no longer needs it.
        std::free(page.data);
        io::Image back;
        ASSERT_EQ(io::ImageSource::open(dir.file("back.tif"))->decode(&back), io::Error::None);
        // Equality holds only if the save undoes the change of channel order made by the load.
        EXPECT_EQ(back.data, in.data);
    }
}

// A file decoded into a page image, row by row, holds what its whole decoding gives in the page's
// layout (B, G, R; 1 = black; 8 bits; alpha taken away), for every layout a page takes; a file
// without a resolution or cut short gives no page.
TEST(Conversions, PageImagesOfEveryLayoutHoldTheDecodedRows)
{
    dt::TempDir dir;
    auto pixel = [](uint32_t w, uint32_t h, uint32_t bits, uint32_t ch, bool alpha) {
        io::Image m;
        m.allocate(w, h, bits, ch, alpha);
        // 37 is odd, so the first term alone would repeat every 256 bytes; i / 101 shifts the
        // pattern along the way, and rows mixed up with others are easier to notice.
        for (size_t i = 0; i < m.data.size(); ++i) m.data[i] = uint8_t((i * 37 + i / 101) & 0xFF);
        return m;
    };
    struct Case {
        const char* name;
        io::FileType type;
        io::Image image;
    };
    const Case cases[] = {
        {"bw.tif", io::FileType::Tiff, pixel(101, 40, 1, 1, false)},
        {"gray8.tif", io::FileType::Tiff, pixel(101, 40, 8, 1, false)},
        {"gray16.tif", io::FileType::Tiff, pixel(101, 40, 16, 1, false)},
        {"rgb8.tif", io::FileType::Tiff, pixel(101, 40, 8, 3, false)},
        {"rgb16.tif", io::FileType::Tiff, pixel(101, 40, 16, 3, false)},
        {"rgb16.png", io::FileType::Png, pixel(101, 40, 16, 3, false)},
    };
    io::WriteOptions o;
    // Needed for all cases, because a file without a resolution gives no page, as the end of this
    // test shows.
    o.xDpi = o.yDpi = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(io::writeImage(dir.file(c.name), c.type, c.image, o), io::Error::None);
        io::Image decoded;
        // The expected bytes come from decoding the written file as a whole, so only the way into
        // the page is under test, not the writing.
        ASSERT_EQ(io::ImageSource::open(dir.file(c.name))->decode(&decoded), io::Error::None);
        ImageToImageXform load;
        dt::Xform s(4322, 4329);
        dt::ImageInfo img({}, dir.qfile(c.name), "");
        ASSERT_EQ(load.PrepareFileToPatImgXform(s.p, img.p), 0u);
        PATIMG page{};
        ASSERT_EQ(load.ExecXferFileToPatImg(&page), 0u);
        const uint32_t bits = decoded.bitsPerSample, ch = decoded.channels;
        // The type depends on channels and on whether there is a single bit: 16-bit gray counts as
        // gray and 16-bit RGB as colour, since pages hold 8 bits.
        EXPECT_EQ(page.type, ch == 3 ? PATIMG_TYPE_COLOR : bits == 1 ? PATIMG_TYPE_BW : PATIMG_TYPE_GRAY);
        EXPECT_EQ(page.width, 101);
        EXPECT_EQ(page.height, 40);
        EXPECT_EQ(page.xResolution, 300);
        // 101 one-bit pixels need 13 bytes, the last with five of its bits in use. The other lines
        // have 101 or 303 bytes, also for 16-bit sources, because those are cut to 8 bits.
        const size_t line = bits == 1 ? 13 : 101 * size_t(ch);
        EXPECT_EQ(page.bytesPerLine, int32_t(line));
        std::vector<uint8_t> want;
        for (uint32_t y = 0; y < decoded.height; ++y) {
            const uint8_t* r = decoded.row(y);
            for (size_t i = 0; i < line; ++i) {
                // The decoded image has 1 for white and the page 1 for black, so whole bytes are
                // inverted. That includes the unused bits at the end of a row, which are compared
                // as well.
                if (bits == 1) want.push_back(uint8_t(~r[i]));
                else if (ch == 1) want.push_back(bits == 16 ? r[2 * i + 1] : r[i]);
                else {
                    // i runs over the page's bytes and c is the channel to fetch from the decoded
                    // row. For i = 3, 4, 5 the pixel is 1 and c is 2, 1, 0.
                    const size_t px = i / 3, c = 2 - i % 3;  // blue first
                    want.push_back(bits == 16 ? r[2 * (3 * px + c) + 1] : r[3 * px + c]);
                }
            }
        }
        EXPECT_TRUE(std::vector<uint8_t>(page.data, page.data + want.size()) == want);
        std::free(page.data);
    }

    // Alpha is taken away as the image layer takes it away.
    {
        io::Image rgba = pixel(64, 20, 8, 4, true);
        const std::string path = dir.file("rgba.tif");
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        // Unassociated alpha means the colours are not multiplied by it in advance. The tag takes
        // a count and a pointer to 16-bit values.
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64u);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 20u);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        // Without these two fields the file would be refused. No unit is set, and TIFF then takes
        // inches.
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
        for (uint32_t y = 0; y < 20; ++y) ASSERT_GE(TIFFWriteScanline(t, rgba.row(y), y, 0), 0);
        TIFFClose(t);
        io::Image opaque;
        // Removing alpha from the pixels in memory gives the expected colours, independent of the
        // file just written.
        ASSERT_EQ(io::removeAlpha(rgba, &opaque), io::Error::None);
        ImageToImageXform load;
        dt::Xform s(4322, 4329);
        dt::ImageInfo img({}, dir.qfile("rgba.tif"), "");
        ASSERT_EQ(load.PrepareFileToPatImgXform(s.p, img.p), 0u);
        PATIMG page{};
        ASSERT_EQ(load.ExecXferFileToPatImg(&page), 0u);
        ASSERT_EQ(page.type, PATIMG_TYPE_COLOR);
        // A page line is 64 * 3 = 192 bytes and the channels run backwards: for x = 1 and c = 0
        // the page's byte 3 of the row is compared with byte 5 of the opaque row.
        for (uint32_t y = 0; y < 20; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    ASSERT_EQ(page.data[y * 192 + 3 * x + c], opaque.row(y)[3 * x + 2 - c]) << x << "," << y;
        std::free(page.data);
    }

    // No resolution, or cut short: no page.
    ASSERT_EQ(io::writeImage(dir.file("nodpi.tif"), io::FileType::Tiff, pixel(64, 20, 8, 3, false), {}), io::Error::None);
    // Half of a file that loaded well above and has a resolution, so the cut is the only reason
    // left for it to fail.
    std::vector<uint8_t> cut = dt::readFile(dir.file("rgb8.tif"));
    cut.resize(cut.size() / 2);
    dt::writeFile(dir.file("cut.tif"), cut);
    for (const char* name : {"nodpi.tif", "cut.tif"}) {
        SCOPED_TRACE(name);
        ImageToImageXform load;
        dt::Xform s(4322, 4329);
        dt::ImageInfo img({}, dir.qfile(name), "");
        // Neither fault is noticed while preparing; both come out in the execution, with the same
        // error code.
        ASSERT_EQ(load.PrepareFileToPatImgXform(s.p, img.p), 0u);
        PATIMG page{};
        EXPECT_EQ(load.ExecXferFileToPatImg(&page), 0xAF207u);
        // After a failure the page holds no memory, so there is nothing to free.
        EXPECT_EQ(page.data, nullptr);
    }
}

// Runs the Exif step alone on a finished JPEG, with no preview handed over, so the thumbnail has
// to come from decoding the file itself.
TEST(Conversions, ExifFinishingDecodesWhenNoPreviewWasMade)
{
    dt::TempDir dir;
    dt::Str temp(dir.path());
    io::WriteOptions o;
    o.exif.present = true;  // a plain Exif segment, as the image layer writes for 4320
    o.xDpi = o.yDpi = 200;
    ASSERT_EQ(io::writeImage(dir.file("in.jpg"), io::FileType::Jpeg, gradient(400, 300, 3), o), io::Error::None);
    ImageToImageXform x;
    ASSERT_EQ(x.Initialize(), 0u);
    // The temporary folder is also the output folder, so the listing further down would reveal a
    // leftover as well.
    ASSERT_EQ(x.SetTempFolderPath(temp.p), 0u);
    dt::Xform s(4320, 4321);
    dt::ImageInfo img({}, dir.qfile("in.jpg"), dir.qfile("out.jpg"));
    dt::Options opt;
    const QString make = "Ostrel";
    // Takes a pointer, so the string is a local that lives until after the execution.
    opt.p->SetExifMake(&make);
    ASSERT_EQ(x.PrepareExifImgXform(s.p, img.p, opt.p), 0u);
    // The image information was passed in empty. Size and resolution are therefore read from the
    // input file, and already while preparing.
    EXPECT_EQ(x.GetImageInfo()->RefImageProperty()->width, 400u);
    EXPECT_EQ(x.GetImageInfo()->RefImageProperty()->xResolution, 200.0);
    ASSERT_EQ(x.ExecXferExifImg(), 0u);
    EXPECT_FALSE(dt::exists(dir.file("in.jpg")));  // the intermediate is consumed
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.jpg"});
    const auto bytes = dt::readFile(dir.file("out.jpg"));
    size_t app1 = 0;
    // Encoded image data follows each 0xFF with a zero or a restart marker, so this pair does not
    // turn up there by chance. Writing the bound as i + 1 also keeps an empty file from wrapping
    // the unsigned size.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xE1) ++app1;
    EXPECT_EQ(app1, 1u);  // the plain segment was replaced, not kept beside the new one
    auto src = io::ImageSource::open(dir.file("out.jpg"));
    ASSERT_TRUE(src);
    EXPECT_EQ(src->properties().text.make, "Ostrel");
    io::Image back;
    // Decoding the whole file shows that the image data survived the exchange of the segment.
    EXPECT_EQ(src->decode(&back), io::Error::None);
    if (dt::toolPresent("exiftool")) {
        const std::string r = dt::runTool("exiftool -validate -warning -a -ThumbnailImage " + dir.file("out.jpg"));
        EXPECT_NE(r.find("Validate                        : OK"), std::string::npos) << r;
        EXPECT_NE(r.find("Thumbnail Image"), std::string::npos) << r;
    }
}

TEST(Conversions, ExifFinishingThatFailsKeepsTheFileAtItsOutput)
{
    // The intermediate cannot be read as an image, so no thumbnail can be made: the step
    // fails before it writes anything, and a file already at the output path stays.
    dt::TempDir dir;
    dt::Str temp(dir.path());
    // Neither file is an image. The different fill bytes and lengths make it plain whose content
    // is at the output path afterwards.
    dt::writeFile(dir.file("in.jpg"), std::vector<uint8_t>(64, 0x5A));
    dt::writeFile(dir.file("out.jpg"), std::vector<uint8_t>(10, 0x33));
    ImageToImageXform x;
    ASSERT_EQ(x.Initialize(), 0u);
    ASSERT_EQ(x.SetTempFolderPath(temp.p), 0u);
    dt::Xform s(4320, 4321);
    dt::ImageInfo img({}, dir.qfile("in.jpg"), dir.qfile("out.jpg"));
    dt::Options opt;
    // Preparing accepts the unreadable file, so the failure has to come from the execution.
    ASSERT_EQ(x.PrepareExifImgXform(s.p, img.p, opt.p), 0u);
    // Only the fact of a failure is checked here, not its code.
    EXPECT_NE(x.ExecXferExifImg(), 0u);
    EXPECT_EQ(dt::readFile(dir.file("out.jpg")), std::vector<uint8_t>(10, 0x33));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.jpg"});  // the intermediate is gone
}
