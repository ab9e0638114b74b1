// Round trips through the writers and decoding of what other encoders produce.
#include <cstdio>
#include <cstring>
#include <functional>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "TestImages.h"
#include "HostileFiles.h"

using namespace ostrel::imageio;
using testutil::pattern;
using testutil::TempDir;

namespace {

// One sample layout for the lossless round trip. The name labels the failure trace and is also the
// file name, without a suffix, so opening has to recognise the type from the bytes.
struct Layout {
    FileType type;
    uint32_t bits, channels;
    const char* name;
};

// Writes raw samples as a TIFF with libtiff directly, for the decoder's side of the tests.
void writeTiffWith(const std::string& path, const Image& img, uint16_t compression, uint16_t photometric,
                   bool invert = false)
{
    // The fatal assertions in this helper return from the helper and not from the test that called
    // it; the caller notices a failed write when it opens or decodes the file.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(img.bitsPerSample));
    // The channel count includes alpha: an RGBA image has 4 here, just as a CMYK one has.
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(img.channels));
    // The codec has to be chosen before its own settings, because libtiff knows
    // TIFFTAG_JPEGQUALITY only once the compression is JPEG.
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // JPEG strips must hold whole rows of coding blocks, which 16 lines do. The odd 7 makes
    // several strips in small images and often a short last one: 30 rows become four strips of 7
    // and one of 2.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, compression == COMPRESSION_JPEG ? 16u : 7u);
    // Tells RGBA from CMYK: both carry four samples, and without this tag the fourth is not
    // declared as alpha. The tag takes a count and a pointer, hence the local variable.
    if (img.hasAlpha) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
    // Each row goes through a copy because the inversion works in place and the image is const.
    std::vector<uint8_t> line(img.rowBytes());
    for (uint32_t y = 0; y < img.height; ++y) {
        std::memcpy(line.data(), img.row(y), line.size());
        // Flips whole bytes, so an 8-bit or 16-bit sample v becomes its maximum minus v. In 1-bit
        // rows the padding bits flip too: a 41-pixel row has 7 of them, a 40-pixel row none.
        if (invert)
            for (auto& b : line) b = uint8_t(~b);
        ASSERT_GE(TIFFWriteScanline(t, line.data(), y, 0), 0);
    }
    TIFFClose(t);
}

// Mean difference per byte, which is a difference in gray levels only for 8-bit samples. Images of
// different sizes give 1e9, so that a comparison with a small limit fails instead of reading past
// the shorter one. Two empty images give NaN, which fails such a comparison as well.
double meanAbsDiff(const Image& a, const Image& b)
{
    if (a.data.size() != b.data.size()) return 1e9;
    double s = 0;
    for (size_t i = 0; i < a.data.size(); ++i) s += std::abs(int(a.data[i]) - int(b.data[i]));
    return s / double(a.data.size());
}

// A slow gradient that lossy coding can reproduce closely, unlike the jumps of pattern(). The
// pixel at x 10, y 5 is 25, 30, 35. At 40 x 30 the highest value is 78 + 87 = 165; at 64 x 48 the
// third channel reaches 267 and wraps to 11 in one corner, and larger images wrap more often.
Image smooth(uint32_t w, uint32_t h, uint32_t ch)
{
    Image img;
    img.allocate(w, h, 8, ch, false);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < ch; ++c) img.row(y)[x * ch + c] = uint8_t((x * 2 + y * (c + 1)) & 0xFF);
    return img;
}

}  // namespace

TEST(ImageCodecs, LosslessRoundTripKeepsPixelsAndProperties)
{
    // Lossless combinations only, since the test compares bytes; JPEG is checked elsewhere against
    // a mean difference.
    const Layout layouts[] = {
        {FileType::Tiff, 1, 1, "tiff1"},  {FileType::Tiff, 8, 1, "tiff8"},  {FileType::Tiff, 16, 1, "tiff16"},
        {FileType::Tiff, 8, 3, "tiff24"}, {FileType::Tiff, 16, 3, "tiff48"}, {FileType::Png, 8, 1, "png8"},
        {FileType::Png, 16, 1, "png16"},  {FileType::Png, 8, 3, "png24"},   {FileType::Png, 16, 3, "png48"},
    };
    TempDir dir;
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        // Odd sizes reach the row ends: 37 pixels of 1 bit stop 5 bits into the fifth byte.
        const Image img = pattern(37, 23, l.bits, l.channels);
        WriteOptions o;
        // The two resolutions differ so that swapped axes show.
        o.xDpi = 300;
        o.yDpi = 150;
        o.text.make = "Ostrel";
        o.text.software = "soft";
        const std::string path = dir.file(l.name);
        ASSERT_EQ(writeImage(path, l.type, img, o), Error::None);
        Error e;
        auto src = ImageSource::open(path, &e);
        ASSERT_TRUE(src) << errorText(e);
        const ImageProperties& p = src->properties();
        EXPECT_EQ(p.type, l.type);
        EXPECT_EQ(p.width, 37u);
        EXPECT_EQ(p.height, 23u);
        EXPECT_EQ(p.bitsPerSample, l.bits);
        EXPECT_EQ(p.colourChannels, l.channels);
        EXPECT_EQ(p.gray, l.channels == 1);
        ASSERT_TRUE(p.hasDpi);
        // The tolerance is for PNG, which stores whole pixels per metre: 150 dpi is 5905.51, and
        // rounded to 5906 it reads back as 150.012.
        EXPECT_NEAR(p.xDpi, 300, 0.02);
        EXPECT_NEAR(p.yDpi, 150, 0.02);
        // The texts are checked for TIFF alone. The value 1 is TIFF's code for no compression, so
        // this also pins what default options write.
        if (l.type == FileType::Tiff) {
            EXPECT_EQ(p.compression, 1);
            EXPECT_EQ(p.text.make, "Ostrel");
            EXPECT_EQ(p.text.software, "soft");
        }
        Image back;
        ASSERT_EQ(src->decode(&back), Error::None);
        EXPECT_EQ(back.bitsPerSample, l.bits);
        EXPECT_EQ(back.channels, l.channels);
        // Compares whole buffers, so the unused bits at the end of 1-bit rows have to match as
        // well.
        EXPECT_EQ(back.data, img.data);
    }
}

TEST(ImageCodecs, LzwTiffOnRequest)
{
    TempDir dir;
    WriteOptions o;
    // TIFF's code for LZW; the reader reports the same code back.
    o.tiffCompression = 5;
    const Image img = pattern(64, 30, 8, 3);
    ASSERT_EQ(writeImage(dir.file("l.tif"), FileType::Tiff, img, o), Error::None);
    auto src = ImageSource::open(dir.file("l.tif"));
    ASSERT_TRUE(src);
    EXPECT_EQ(src->properties().compression, 5);
    Image back;
    ASSERT_EQ(src->decode(&back), Error::None);
    EXPECT_EQ(back.data, img.data);
    // TIFF's code for JPEG, which the decoder reads but the writer refuses with Unsupported rather
    // than falling back to another coding.
    o.tiffCompression = 7;
    EXPECT_EQ(writeImage(dir.file("j.tif"), FileType::Tiff, img, o), Error::Unsupported);
}

TEST(ImageCodecs, TiffCarriesTheIccProfileItIsGiven)
{
    TempDir dir;
    WriteOptions o;
    o.iccProfile.assign(200, 0);
    // These bytes form no valid ICC profile, so the writer has to store what it is given without
    // parsing it. Multiplying by the odd 7 keeps the 200 values distinct, which makes a shifted or
    // repeated block show.
    for (size_t i = 0; i < o.iccProfile.size(); ++i) o.iccProfile[i] = uint8_t(i * 7);
    ASSERT_EQ(writeImage(dir.file("p.tif"), FileType::Tiff, pattern(16, 4, 16, 3), o), Error::None);
    ASSERT_EQ(writeImage(dir.file("n.tif"), FileType::Tiff, pattern(16, 4, 16, 3), WriteOptions()), Error::None);
    for (const bool withProfile : {true, false}) {
        // Reads the tag with libtiff itself, so the check does not depend on the layer's own
        // reader. The second file, written without a profile, shows that none is added by default.
        TIFF* t = TIFFOpen(dir.file(withProfile ? "p.tif" : "n.tif").c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint32_t length = 0;
        void* data = nullptr;
        // TIFFGetField returns 1 when the tag is set. The pointer it hands out belongs to the open
        // TIFF, so the bytes are compared before TIFFClose.
        const bool present = TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &data) == 1;
        EXPECT_EQ(present, withProfile);
        if (present) {
            // Fatal, because the comparison below reads this many bytes from both sides.
            ASSERT_EQ(length, o.iccProfile.size());
            EXPECT_EQ(std::memcmp(data, o.iccProfile.data(), length), 0);
        }
        TIFFClose(t);
    }
}

TEST(ImageCodecs, MutatedFilesNeverCrashTheDecoders)
{
    // Deterministic damage at many places of a valid file of each type: every outcome is fine
    // except a crash or a sanitizer report.
    TempDir dir;
    WriteOptions o;
    o.exif.present = true;
    o.text.make = "Ostrel";
    const Image img = pattern(48, 40, 8, 3);
    // The seed runs on across rounds and file types and is not reset, so the damage of one round
    // depends on the edits before it. Changing the number of rounds or the order of types changes
    // the later cases.
    uint32_t seed = 7;
    for (FileType t : {FileType::Jpeg, FileType::Tiff, FileType::Png}) {
        const std::string good = dir.file("good");
        ASSERT_EQ(writeImage(good, t, img, o), Error::None);
        const auto bytes = testutil::readFile(good);
        for (int round = 0; round < 150; ++round) {
            auto bad = bytes;
            const int edits = 1 + round % 4;
            for (int k = 0; k < edits; ++k) {
                // A linear congruential step modulo 2^32. The position and the value come from the
                // upper bits, since the low bits of such a generator repeat after short periods.
                seed = seed * 1103515245u + 12345u;
                // The first 100 rounds hit the first 400 bytes, where headers and tables are
                // dense; the last 50 spread over the whole file. The minimum keeps the index
                // inside files shorter than 400 bytes.
                const size_t at = (seed >> 8) % std::min<size_t>(bad.size(), round < 100 ? 400 : bad.size());
                bad[at] = uint8_t(seed >> 24);
            }
            // Every tenth round also cuts the file, to between 1/8 and 7/8 of its length: round 9
            // keeps 9 % 7 + 1 = 3 eighths, round 69 keeps 7.
            if (round % 10 == 9) bad.resize(bad.size() * size_t(round % 7 + 1) / 8);
            testutil::writeFile(dir.file("bad"), bad);
            auto src = ImageSource::open(dir.file("bad"));
            // Refusing the file at opening is a good outcome too; what opens goes through both the
            // full decode and the thumbnail path, whatever codes they return.
            if (!src) continue;
            Image out, thumb;
            (void)src->decode(&out);
            (void)src->thumbnail(16, &thumb);
        }
    }
}

TEST(ImageCodecs, NoResolutionMeansAbsent)
{
    TempDir dir;
    for (FileType t : {FileType::Jpeg, FileType::Tiff, FileType::Png}) {
        const std::string path = dir.file("x" + std::to_string(int(t)));
        ASSERT_EQ(writeImage(path, t, pattern(8, 8, 8, 1), WriteOptions()), Error::None);
        auto src = ImageSource::open(path);
        ASSERT_TRUE(src);
        // A resolution that was never given must not come back as some default number, so callers
        // have to look at hasDpi before they use xDpi or yDpi.
        EXPECT_FALSE(src->properties().hasDpi);
    }
}

TEST(ImageCodecs, JpegCarriesExifStraightAfterJfifAndNoProfile)
{
    TempDir dir;
    WriteOptions o;
    // Unequal again, so that the order of the two density fields is checked below.
    o.xDpi = 200;
    o.yDpi = 300;
    o.jpegQuality = 90;
    o.text.make = "Ostrel";
    o.text.model = "Model X";
    o.text.software = "App 2";
    o.text.dateTime = "2026:01:02 03:04:05";
    o.orientation = 6;
    o.exif.present = true;
    o.exif.colorSpace = 0xFFFF;
    const std::string path = dir.file("a.jpg");
    ASSERT_EQ(writeImage(path, FileType::Jpeg, smooth(64, 48, 3), o), Error::None);
    const auto bytes = testutil::readFile(path);
    ASSERT_GT(bytes.size(), 40u);
    ASSERT_EQ(bytes[0], 0xFF);
    ASSERT_EQ(bytes[1], 0xD8);
    ASSERT_EQ(bytes[2], 0xFF);
    ASSERT_EQ(bytes[3], 0xE0);
    // The segment length is big-endian and counts its own two bytes but not the marker. It starts
    // at byte 4, after the start-of-image and APP0 markers.
    const size_t app0 = size_t(bytes[4]) << 8 | bytes[5];
    // JFIF density in dots per inch.
    EXPECT_EQ(bytes[4 + 9], 1);
    // Offsets run from the length field: 2 bytes of length, 5 of "JFIF" with its zero and 2 of
    // version put the unit at 9, the x density at 10 and the y density at 12. 200 is stored as
    // 0x00, 0xC8.
    EXPECT_EQ((bytes[4 + 10] << 8) | bytes[4 + 11], 200);
    EXPECT_EQ((bytes[4 + 12] << 8) | bytes[4 + 13], 300);
    // The next marker follows directly: a JFIF segment of length 16 puts it at byte 20. Another
    // segment in between would fail the two assertions below.
    const size_t app1 = 4 + app0;
    ASSERT_EQ(bytes[app1], 0xFF);
    ASSERT_EQ(bytes[app1 + 1], 0xE1);
    // The payload starts behind the marker and the length, two bytes each. The count of 6 covers
    // both zeros after the name.
    EXPECT_EQ(std::memcmp(&bytes[app1 + 4], "Exif\0\0", 6), 0);
    // Looks at each byte pair up to the start-of-scan marker rather than stepping from segment to
    // segment, so a matching pair inside a payload would fail as well.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) break;
        else EXPECT_FALSE(bytes[i] == 0xFF && bytes[i + 1] == 0xE2) << "an ICC profile segment at " << i;
    auto src = ImageSource::open(path);
    ASSERT_TRUE(src);
    const ImageProperties& p = src->properties();
    EXPECT_EQ(p.text.make, "Ostrel");
    EXPECT_EQ(p.text.model, "Model X");
    EXPECT_EQ(p.text.software, "App 2");
    EXPECT_EQ(p.text.dateTime, "2026:01:02 03:04:05");
    EXPECT_TRUE(p.hasOrientation);
    EXPECT_EQ(p.orientation, 6);
    // The tolerance is almost nil because JPEG metadata can hold 200 dots per inch exactly, unlike
    // PNG's metres.
    EXPECT_NEAR(p.xDpi, 200, 1e-9);
    Image back;
    ASSERT_EQ(src->decode(&back), Error::None);
    // JPEG cannot return the exact bytes; an average error below 3 levels of 255 still catches
    // swapped channels or shifted rows.
    EXPECT_LT(meanAbsDiff(back, smooth(64, 48, 3)), 3.0);
    // The outside check runs where the tool is installed and is skipped silently elsewhere. The
    // second search depends on the exact column padding of the tool's report.
    if (testutil::toolPresent("exiftool")) {
        int rc = 0;
        const std::string out = testutil::runTool("exiftool -validate -warning -a " + path, &rc);
        EXPECT_NE(out.find("Validate"), std::string::npos) << out;
        EXPECT_NE(out.find("Validate                        : OK"), std::string::npos) << out;
    }
}

TEST(ImageCodecs, DecodesEveryTiffCompression)
{
    TempDir dir;
    // One coding with a sample layout to store in it. The lossy flag selects both the test image
    // and the way the result is compared.
    struct Case {
        uint16_t compression;
        uint32_t bits, channels;
        const char* name;
        bool lossy;
    };
    const Case cases[] = {
        {COMPRESSION_NONE, 8, 3, "none", false},       {COMPRESSION_LZW, 8, 3, "lzw", false},
        {COMPRESSION_PACKBITS, 8, 1, "packbits", false}, {COMPRESSION_ADOBE_DEFLATE, 16, 3, "deflate", false},
        {COMPRESSION_JPEG, 8, 3, "jpeg", true},        {COMPRESSION_CCITTFAX3, 1, 1, "g3", false},
        {COMPRESSION_CCITTFAX4, 1, 1, "g4", false},     {COMPRESSION_LZW, 1, 1, "lzw1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hard jumps of pattern() would not survive JPEG within the limit, so the lossy case
        // gets the gradient, which is always 8-bit.
        const Image img = c.lossy ? smooth(40, 30, c.channels) : pattern(40, 30, c.bits, c.channels);
        const std::string path = dir.file(std::string(c.name) + ".tif");
        // Fax codings are stored min-is-white, as scanners write them; the decoder normalises.
        const bool fax = c.bits == 1;
        // Despite its name the flag covers every 1-bit case, the LZW one included. Inverted bits
        // and the min-is-white tag cancel out: a 1 in the image is stored as 0, which means white,
        // and decodes to 1 again. The width of 40 fills whole bytes, so no padding bits disturb
        // the exact comparison.
        writeTiffWith(path, img, c.compression,
                      fax ? PHOTOMETRIC_MINISWHITE : (c.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB), fax);
        auto src = ImageSource::open(path);
        ASSERT_TRUE(src);
        EXPECT_EQ(src->properties().compression, c.compression);
        Image back;
        ASSERT_EQ(src->decode(&back), Error::None);
        EXPECT_EQ(back.bitsPerSample, c.bits);
        EXPECT_EQ(back.channels, c.channels);
        if (c.lossy) EXPECT_LT(meanAbsDiff(back, img), 3.0);
        else EXPECT_EQ(back.data, img.data);
    }
}

// Decoding by rows gives, row by row, what decode() gives, whatever the file and layout; a TIFF
// line whose samples are already the image's (8 or 16 bits, with or without alpha) and one that
// needs converting (min-is-white, 1-bit) alike. The sink's refusals stop the decode.
TEST(ImageCodecs, DecodingByRowsGivesTheRowsOfDecode)
{
    TempDir dir;
    // Each entry is a file name and the function that makes the file. The two ways of decoding are
    // compared with each other and not with the pattern, which is why the min-is-white files of 8
    // and 16 bits need no inversion. The 41-pixel fax file adds rows with padding bits.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> files = {
        {"rgb8.tif", [](const std::string& p) { writeTiffWith(p, pattern(300, 70, 8, 3), COMPRESSION_NONE, PHOTOMETRIC_RGB); }},
        {"rgb16lzw.tif", [](const std::string& p) { writeTiffWith(p, pattern(40, 30, 16, 3), COMPRESSION_LZW, PHOTOMETRIC_RGB); }},
        {"gray16.tif", [](const std::string& p) { writeTiffWith(p, pattern(40, 30, 16, 1), COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK); }},
        {"rgba8.tif", [](const std::string& p) { writeTiffWith(p, pattern(40, 30, 8, 4, true), COMPRESSION_NONE, PHOTOMETRIC_RGB); }},
        {"white8.tif", [](const std::string& p) { writeTiffWith(p, pattern(40, 30, 8, 1), COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE); }},
        {"white16.tif", [](const std::string& p) { writeTiffWith(p, pattern(40, 30, 16, 1), COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE); }},
        {"g4.tif", [](const std::string& p) { writeTiffWith(p, pattern(41, 30, 1, 1), COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, true); }},
        {"x.png", [](const std::string& p) { ASSERT_EQ(writeImage(p, FileType::Png, pattern(40, 30, 16, 3), {}), Error::None); }},
        {"x.jpg", [](const std::string& p) { ASSERT_EQ(writeImage(p, FileType::Jpeg, smooth(40, 30, 3), {}), Error::None); }},
    };
    for (const auto& [name, make] : files) {
        SCOPED_TRACE(name);
        make(dir.file(name));
        auto src = ImageSource::open(dir.file(name));
        ASSERT_TRUE(src);
        Image whole;
        ASSERT_EQ(src->decode(&whole), Error::None);
        Image layout, rows;
        std::vector<uint8_t> line;
        uint32_t done = 0;
        RowSink sink;
        // Begin comes before the rows and tells the layout, from which the line buffer gets its
        // size. The 0xEE filling makes bytes that the decoder leaves unwritten show in the
        // comparison.
        sink.begin = [&](const Image& l) {
            layout = l;
            line.assign(l.rowBytes(), 0xEE);
            return Error::None;
        };
        // Every row gets the same buffer, so the decoder has to finish a row and report it before
        // it asks for the next one. rowDone copies the line out before it is overwritten.
        sink.row = [&](uint32_t) { return line.data(); };
        sink.rowDone = [&](uint32_t y) {
            // The counter is compared before it is raised, so rows must arrive as 0, 1, 2 and so
            // on without gaps or repeats, and it ends as the number of rows.
            EXPECT_EQ(y, done++);
            rows.data.insert(rows.data.end(), line.begin(), line.end());
            return Error::None;
        };
        // The same source has already decoded once and is decoded again below after refused
        // attempts, so each decode must start from the first row whatever the previous one left
        // behind.
        ASSERT_EQ(src->decodeRows(sink), Error::None);
        EXPECT_EQ(done, whole.height);
        EXPECT_EQ(layout.width, whole.width);
        EXPECT_EQ(layout.bitsPerSample, whole.bitsPerSample);
        EXPECT_EQ(layout.channels, whole.channels);
        EXPECT_EQ(layout.hasAlpha, whole.hasAlpha);
        // The image passed to begin describes the layout and carries no pixels.
        EXPECT_TRUE(layout.data.empty());
        // A plain truth test, so that a failure does not print two long byte lists.
        EXPECT_TRUE(rows.data == whole.data);

        // The sink's refusals: a code from begin or from a row's end, no memory for a row.
        RowSink refuse = sink;
        // The copy keeps the other callbacks, which still refer to the same local buffers;
        // assigning the sink again below puts the replaced one back.
        refuse.begin = [](const Image&) { return Error::Unsupported; };
        EXPECT_EQ(src->decodeRows(refuse), Error::Unsupported);
        refuse = sink;
        done = 0;
        // Accepts rows 0 and 1 and refuses row 2, so the decode is stopped in the middle. The
        // sink's own code has to come back unchanged, not as a decoding error.
        refuse.rowDone = [&](uint32_t y) { return y == 2 ? Error::Write : Error::None; };
        EXPECT_EQ(src->decodeRows(refuse), Error::Write);
        refuse = sink;
        refuse.row = [](uint32_t) -> uint8_t* { return nullptr; };
        EXPECT_EQ(src->decodeRows(refuse), Error::NoMemory);
    }

    // A TIFF cut short hands over the rows it has, then fails as decode() does.
    writeTiffWith(dir.file("cut.tif"), pattern(300, 70, 8, 3), COMPRESSION_NONE, PHOTOMETRIC_RGB);
    std::vector<uint8_t> bytes = testutil::readFile(dir.file("cut.tif"));
    // The file is opened while it is whole and cut afterwards, so the checks made at opening see a
    // complete file and the missing data is met while decoding. Of the 300 x 3 x 70 = 63000 sample
    // bytes about half remain.
    auto src = ImageSource::open(dir.file("cut.tif"));
    ASSERT_TRUE(src);
    bytes.resize(bytes.size() / 2);
    testutil::writeFile(dir.file("cut.tif"), bytes);
    std::vector<uint8_t> line;
    RowSink sink;
    sink.begin = [&](const Image& l) {
        line.resize(l.rowBytes());
        return Error::None;
    };
    sink.row = [&](uint32_t) { return line.data(); };
    sink.rowDone = [](uint32_t) { return Error::None; };
    Image whole;
    EXPECT_EQ(src->decode(&whole), Error::Corrupt);
    EXPECT_EQ(src->decodeRows(sink), Error::Corrupt);
}

TEST(ImageCodecs, TiffPaletteCmykAlphaAndGrayNormalise)
{
    TempDir dir;
    {  // 4-bit palette expands to RGB through the colour map (16-bit entries)
        TIFF* t = TIFFOpen(dir.file("pal.tif").c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3u);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 4);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // Four-bit indices need 16 entries for each colour; libtiff takes that count from the bit
        // depth, so shorter tables would be read past their end.
        std::vector<uint16_t> r(16, 0), g(16, 0), b(16, 0);
        // Each used entry sets one colour, which shows a mix-up of the three tables. The high byte
        // is what remains: 0x8000 becomes 0x80, 0x1200 becomes 0x12.
        r[1] = 0xFF00; g[2] = 0x8000; b[3] = 0x1200;
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        // Two pixels to a byte, the high half first: indices 1 and 2, then 3 and an unused half
        // that fills up the row.
        uint8_t line[2] = {0x12, 0x30};
        TIFFWriteScanline(t, line, 0, 0);
        TIFFClose(t);
        auto src = ImageSource::open(dir.file("pal.tif"));
        ASSERT_TRUE(src);
        // One sample per pixel does not make it gray: the palette decides.
        EXPECT_FALSE(src->properties().gray);
        Image img;
        ASSERT_EQ(src->decode(&img), Error::None);
        ASSERT_EQ(img.channels, 3u);
        const std::vector<uint8_t> want = {0xFF, 0, 0, 0, 0x80, 0, 0, 0, 0x12};
        EXPECT_EQ(img.data, want);
    }
    {  // CMYK becomes RGB
        Image cmyk;
        // Four channels without alpha, so the helper writes no extra-sample tag and the fourth
        // sample stays black ink.
        cmyk.allocate(2, 1, 8, 4, false);
        const uint8_t px[8] = {0, 0, 0, 0, 255, 0, 0, 0};  // white, cyan ink
        std::memcpy(cmyk.data.data(), px, 8);
        writeTiffWith(dir.file("cmyk.tif"), cmyk, COMPRESSION_NONE, PHOTOMETRIC_SEPARATED);
        auto src = ImageSource::open(dir.file("cmyk.tif"));
        ASSERT_TRUE(src);
        Image img;
        ASSERT_EQ(src->decode(&img), Error::None);
        // In TIFF, 0 is no ink and 255 is full ink. Without black, each colour is 255 minus its
        // ink: cyan 255 gives red 0 and leaves green and blue at 255.
        const std::vector<uint8_t> want = {255, 255, 255, 0, 255, 255};
        EXPECT_EQ(img.data, want);
    }
    {  // RGBA keeps its alpha; min-is-white 8-bit gray is inverted
        const Image rgba = pattern(5, 4, 8, 4, true);
        writeTiffWith(dir.file("rgba.tif"), rgba, COMPRESSION_LZW, PHOTOMETRIC_RGB);
        auto src = ImageSource::open(dir.file("rgba.tif"));
        ASSERT_TRUE(src);
        EXPECT_TRUE(src->properties().hasAlpha);
        Image img;
        ASSERT_EQ(src->decode(&img), Error::None);
        EXPECT_TRUE(img.hasAlpha);
        EXPECT_EQ(img.data, rgba.data);
        const Image gray = pattern(5, 4, 8, 1);
        // The inverted samples and the tag cancel out: the first sample, 11, is stored as 244 and
        // decodes to 11. The image reused here last held RGBA, so decode() has to replace its size
        // and layout, not only its bytes.
        writeTiffWith(dir.file("white.tif"), gray, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, true);
        auto w = ImageSource::open(dir.file("white.tif"));
        ASSERT_TRUE(w);
        ASSERT_EQ(w->decode(&img), Error::None);
        EXPECT_EQ(img.data, gray.data);
    }
}

TEST(ImageCodecs, TiffDirectoriesOrientationAndCentimetres)
{
    TempDir dir;
    const std::string path = dir.file("multi.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // The tags are set again for each page because TIFFWriteDirectory closes the current directory
    // and starts an empty one. After the third page nothing is pending, so TIFFClose adds no
    // fourth.
    for (int page = 0; page < 3; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 100.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 40.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        uint8_t line[4] = {1, 2, 3, 4};
        TIFFWriteScanline(t, line, 0, 0);
        TIFFWriteScanline(t, line, 1, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    auto src = ImageSource::open(path);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->imageCount(), 3u);
    // ORIENTATION_RIGHTTOP is 6 in the numbering that TIFF and Exif share.
    EXPECT_EQ(src->properties().orientation, 6);
    // Values per centimetre become values per inch: 100 x 2.54 = 254, and 40 x 2.54 = 101.6.
    EXPECT_NEAR(src->properties().xDpi, 254, 0.01);
    EXPECT_NEAR(src->properties().yDpi, 101.6, 0.01);
}

TEST(ImageCodecs, PngColourTypesExpand)
{
    TempDir dir;
    // Writes rows already packed at the given depth. The row length is derived as the size of the
    // data over the height, so all rows must be equally long, padding included.
    auto writePng = [&](const std::string& path, int colorType, int depth, const PixelBytes& rows,
                        uint32_t w, uint32_t h, bool interlace, bool trns) {
        FILE* f = fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, w, h, depth, colorType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The palette and its alpha values have to be set before png_write_info, which writes the
        // chunks in front of the image data.
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_color pal[2] = {{10, 20, 30}, {200, 100, 50}};
            png_set_PLTE(png, info, pal, 2);
            if (trns) {
                png_byte alpha[2] = {0, 255};
                png_set_tRNS(png, info, alpha, 2, nullptr);
            }
        }
        png_write_info(png, info);
        const size_t rb = rows.size() / h;
        // Gives 7 passes for an interlaced file and 1 otherwise. Each pass is fed all the rows,
        // and libpng picks the pixels that belong to it.
        const int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < h; ++y) png_write_row(png, rows.data() + y * rb);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        fclose(f);
    };
    {
        // One bit per pixel, from the top: 0x40 is entries 0 and 1, 0x80 is entries 1 and 0. Entry
        // 0 is transparent, so colour and alpha change together and the result has four channels.
        writePng(dir.file("pal.png"), PNG_COLOR_TYPE_PALETTE, 1, {0x40, 0x80}, 2, 2, false, true);
        auto src = ImageSource::open(dir.file("pal.png"));
        ASSERT_TRUE(src);
        EXPECT_TRUE(src->properties().hasAlpha);
        Image img;
        ASSERT_EQ(src->decode(&img), Error::None);
        ASSERT_EQ(img.channels, 4u);
        const std::vector<uint8_t> want = {10, 20, 30, 0, 200, 100, 50, 255, 200, 100, 50, 255, 10, 20, 30, 0};
        EXPECT_EQ(img.data, want);
    }
    {
        writePng(dir.file("g2.png"), PNG_COLOR_TYPE_GRAY, 2, {0x1B}, 4, 1, false, false);  // 0,1,2,3
        auto src = ImageSource::open(dir.file("g2.png"));
        Image img;
        ASSERT_EQ(src->decode(&img), Error::None);
        // Two-bit gray is spread over the full range by a factor of 255 / 3 = 85, not shifted, so
        // that 3 becomes pure white.
        const std::vector<uint8_t> want = {0, 85, 170, 255};
        EXPECT_EQ(img.data, want);
    }
    {
        // One-bit gray stays at 1 bit, unlike the 2-bit case. Nine pixels take two bytes a row,
        // which leaves 7 padding bits, and the odd size gives the interlace passes uneven parts.
        const Image gray = pattern(9, 9, 1, 1);
        writePng(dir.file("g1i.png"), PNG_COLOR_TYPE_GRAY, 1, gray.data, 9, 9, true, false);
        auto src = ImageSource::open(dir.file("g1i.png"));
        Image img;
        ASSERT_EQ(src->decode(&img), Error::None);
        EXPECT_EQ(img.bitsPerSample, 1u);
        EXPECT_EQ(img.data, gray.data);
    }
}

TEST(ImageCodecs, ProgressiveAndCmykJpegDecode)
{
    TempDir dir;
    auto encode = [&](const std::string& path, J_COLOR_SPACE space, int comps, bool progressive,
                      const PixelBytes& pixels, uint32_t w, uint32_t h) {
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        // The error manager goes in first, because creating the compressor can already report
        // errors through it.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        FILE* f = fopen(path.c_str(), "wb");
        jpeg_stdio_dest(&c, f);
        c.image_width = w;
        c.image_height = h;
        c.input_components = comps;
        c.in_color_space = space;
        // Reads the input colour space, so that comes before; it also resets the tables and the
        // scan layout, so quality and progression come after.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 98, TRUE);
        if (progressive) jpeg_simple_progression(&c);
        jpeg_start_compress(&c, TRUE);
        for (uint32_t y = 0; y < h; ++y) {
            // libjpeg's row type is not const, though the compressor only reads the pixels.
            JSAMPROW r = const_cast<JSAMPROW>(pixels.data() + y * w * comps);
            jpeg_write_scanlines(&c, &r, 1);
        }
        // Writes what is still buffered and the end marker, so the file must stay open until it
        // returns.
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        fclose(f);
    };
    const Image rgb = smooth(32, 16, 3);
    encode(dir.file("p.jpg"), JCS_RGB, 3, true, rgb.data, 32, 16);
    auto src = ImageSource::open(dir.file("p.jpg"));
    ASSERT_TRUE(src);
    Image img;
    ASSERT_EQ(src->decode(&img), Error::None);
    EXPECT_LT(meanAbsDiff(img, rgb), 3.0);
    // libjpeg marks CMYK files with an Adobe segment, whose convention stores 255 - ink.
    PixelBytes cmyk(16 * 16 * 4, 255);
    // Stored as 255 minus ink, 0 is full cyan and 255 means none of the other inks. The expected
    // colour is therefore red 0, green and blue 255, the reverse of how the TIFF test stores its
    // inks.
    for (size_t i = 0; i < cmyk.size(); i += 4) cmyk[i] = 0;  // full cyan ink
    encode(dir.file("c.jpg"), JCS_CMYK, 4, false, cmyk, 16, 16);
    src = ImageSource::open(dir.file("c.jpg"));
    ASSERT_TRUE(src);
    ASSERT_EQ(src->decode(&img), Error::None);
    ASSERT_EQ(img.channels, 3u);
    EXPECT_NEAR(img.data[0], 0, 3);
    EXPECT_NEAR(img.data[1], 255, 3);
    EXPECT_NEAR(img.data[2], 255, 3);
}

TEST(ImageCodecs, DamagedFilesGiveErrorsNotCrashes)
{
    TempDir dir;
    // JPEG cut in half.
    ASSERT_EQ(writeImage(dir.file("a.jpg"), FileType::Jpeg, smooth(200, 200, 3), WriteOptions()), Error::None);
    auto bytes = testutil::readFile(dir.file("a.jpg"));
    bytes.resize(bytes.size() / 2);
    testutil::writeFile(dir.file("half.jpg"), bytes);
    Error e = Error::None;
    auto src = ImageSource::open(dir.file("half.jpg"), &e);
    ASSERT_TRUE(src);  // the header is intact
    Image img;
    EXPECT_EQ(src->decode(&img), Error::Corrupt);
    Image thumb;
    // A reduced decode must report the damage too and not pass off the half it could read as a
    // thumbnail.
    EXPECT_EQ(src->thumbnail(50, &thumb), Error::Corrupt);

    // TIFF whose first directory offset points outside the file.
    ASSERT_EQ(writeImage(dir.file("a.tif"), FileType::Tiff, pattern(20, 20, 8, 1), WriteOptions()), Error::None);
    bytes = testutil::readFile(dir.file("a.tif"));
    // Bytes 4 to 7 of a TIFF hold the offset of its first directory. In little-endian order these
    // make 0x7FFFFFF0, far beyond this small file.
    bytes[4] = 0xF0; bytes[5] = 0xFF; bytes[6] = 0xFF; bytes[7] = 0x7F;
    testutil::writeFile(dir.file("baddir.tif"), bytes);
    src = ImageSource::open(dir.file("baddir.tif"), &e);
    EXPECT_FALSE(src);
    EXPECT_EQ(e, Error::Corrupt);
    // TIFF whose strip lies beyond the end of the file.
    bytes = testutil::readFile(dir.file("a.tif"));
    // Keeps the 8-byte header and little more. Whether the file still opens depends on where its
    // directory lies, so both a refusal at opening and a failing decode are accepted.
    bytes.resize(60);
    testutil::writeFile(dir.file("cut.tif"), bytes);
    src = ImageSource::open(dir.file("cut.tif"), &e);
    if (src) {
        EXPECT_NE(src->decode(&img), Error::None);
    }

    // PNG with a bad CRC in its image data.
    ASSERT_EQ(writeImage(dir.file("a.png"), FileType::Png, pattern(20, 20, 8, 3), WriteOptions()), Error::None);
    bytes = testutil::readFile(dir.file("a.png"));
    // Steps through the chunks behind the 8-byte signature. Each has 4 bytes of length, 4 of type,
    // the data and 4 of checksum, so the next one starts 12 + len further on: the 13-byte header
    // chunk at 8 leads to 33.
    for (size_t i = 8; i + 8 < bytes.size();) {
        // Only the top byte needs the cast: shifted by 24 as an int, a value of 128 or more would
        // overflow.
        const uint32_t len = uint32_t(bytes[i]) << 24 | bytes[i + 1] << 16 | bytes[i + 2] << 8 | bytes[i + 3];
        if (std::memcmp(&bytes[i + 4], "IDAT", 4) == 0) {
            // The checksum starts right behind the chunk's data. XOR with a non-zero value is
            // certain to change it, while the compressed data stays intact.
            bytes[i + 8 + len] ^= 0x55;
            break;
        }
        i += 12 + len;
    }
    testutil::writeFile(dir.file("crc.png"), bytes);
    src = ImageSource::open(dir.file("crc.png"), &e);
    // Opening succeeds because the damage lies in the image data; the checksum error has to come
    // from decode().
    ASSERT_TRUE(src);
    EXPECT_EQ(src->decode(&img), Error::Corrupt);

    // Missing file and a file of no known type.
    EXPECT_FALSE(ImageSource::open(dir.file("none.png"), &e));
    // A missing file and an unrecognised one give different codes, NotFound here and Open below,
    // so callers can tell the user which it is.
    EXPECT_EQ(e, Error::NotFound);
    testutil::writeFile(dir.file("text.txt"), {'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(ImageSource::open(dir.file("text.txt"), &e));
    EXPECT_EQ(e, Error::Open);
}

TEST(ImageCodecs, ClaimedSizesAreCheckedAgainstTheDataBeforeAnyPixelIsMade)
{
    TempDir dir;
    // Headers that claim far more than the file holds: refused when the file is opened.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"TIFF 581 bytes, 16-bit line 0x7E000021 wide", testutil::claimingTiff(0x7E000021, 1, 16, COMPRESSION_NONE, 459)},
        {"TIFF 46000 x 46000", testutil::claimingTiff(46000, 46000, 8, COMPRESSION_NONE, 308)},
        {"LZW TIFF 46000 x 46000", testutil::claimingTiff(46000, 46000, 8, COMPRESSION_LZW, 308)},
        {"PackBits TIFF 46000 x 46000", testutil::claimingTiff(46000, 46000, 8, COMPRESSION_PACKBITS, 308)},
        {"G4 TIFF 46000 x 46000", testutil::claimingTiff(46000, 46000, 1, COMPRESSION_CCITTFAX4, 308)},
        {"PNG 46000 x 46000", testutil::claimingPng(dir.file("small.png"), 46000, 46000)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        testutil::writeFile(dir.file("claim"), c.bytes);
        // Starts as None, so the comparison below passes only if open() sets the code itself.
        Error e = Error::None;
        EXPECT_FALSE(ImageSource::open(dir.file("claim"), &e));
        EXPECT_EQ(e, Error::Corrupt);
    }
    // A size beyond the layer's limit is refused before the decoder's line buffer is made from
    // it, even where the data could carry it.
    testutil::writeFile(dir.file("wide.tif"), testutil::claimingTiff(0x7E000021, 1, 1, COMPRESSION_CCITTFAX4, 459));
    // At 1 bit the claimed line would take about 264 million bytes. A fax code can describe long
    // runs in a few bits, so the amount of data does not rule the width out and the file still
    // opens.
    auto wide = ImageSource::open(dir.file("wide.tif"));
    ASSERT_TRUE(wide);
    Image img;
    EXPECT_NE(wide->decode(&img), Error::None);

    // A JPEG of 64 x 48 that claims 26000 x 26000: its data ends early, which is damage, and
    // a file already at the output path stays as it was.
    testutil::writeFile(dir.file("claim.jpg"), testutil::claimingJpeg(dir.file("small.jpg"), 26000, 26000));
    auto jpeg = ImageSource::open(dir.file("claim.jpg"));
    ASSERT_TRUE(jpeg);
    // Properties repeat the header's claim, unproven until the pixels are decoded. As RGB this
    // image would take 26000 x 26000 x 3 = 2028 million bytes, so a caller should not reserve
    // memory from these numbers alone.
    EXPECT_EQ(jpeg->properties().width, 26000u);
    const std::string output = dir.file("out.tif");
    testutil::writeFile(output, {'k', 'e', 'p', 't'});
    Error decoded = jpeg->decode(&img);
    EXPECT_EQ(decoded, Error::Corrupt);
    // Follows the flow of a converter, which writes only after a good decode; the four bytes
    // already at the output path show whether anything touched it.
    if (decoded == Error::None) (void)writeImage(output, FileType::Tiff, img, WriteOptions());
    EXPECT_EQ(testutil::readFile(output), (std::vector<uint8_t> {'k', 'e', 'p', 't'}));
    Image thumb;
    EXPECT_EQ(jpeg->thumbnail(100, &thumb), Error::Corrupt);

    // Bytes that are no data before the end marker: the decoder calls them corrupt data.
    auto padded = testutil::claimingJpeg(dir.file("small.jpg"), 64, 48);
    // The last two bytes are the end-of-image marker, so the filling lands between the coded data
    // and the marker. The claimed size is the true 64 x 48, which leaves the padding as the only
    // damage.
    padded.insert(padded.end() - 2, 64, 0x5A);
    testutil::writeFile(dir.file("padded.jpg"), padded);
    auto extra = ImageSource::open(dir.file("padded.jpg"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->decode(&img), Error::Corrupt);
    // Untouched, the same file decodes.
    testutil::writeFile(dir.file("fine.jpg"), testutil::claimingJpeg(dir.file("small.jpg"), 64, 48));
    auto fine = ImageSource::open(dir.file("fine.jpg"));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->decode(&img), Error::None);
    EXPECT_EQ(img.width, 64u);
}

TEST(ImageCodecs, RowFeedLeavesNothingUnlessComplete)
{
    TempDir dir;
    const Image img = pattern(50, 40, 8, 3);
    for (FileType t : {FileType::Jpeg, FileType::Tiff, FileType::Png}) {
        SCOPED_TRACE(int(t));
        const std::string path = dir.file("out");
        testutil::writeFile(path, {'o', 'l', 'd'});
        Error e;
        auto w = ImageWriter::create(path, t, 50, 40, 8, 3, WriteOptions(), &e);
        ASSERT_TRUE(w) << errorText(e);
        ASSERT_EQ(w->writeRows(img.row(0), 20, img.rowBytes()), Error::None);
        // 20 + 21 = 41 rows exceed the height of 40. The run has to be refused before its pixels
        // are read, since the image has only 20 rows from here on, and none of it may count as
        // written.
        EXPECT_EQ(w->writeRows(img.row(20), 21, img.rowBytes()), Error::BadArgument);  // beyond the height
        EXPECT_EQ(w->finish(), Error::BadArgument);  // rows missing
        EXPECT_EQ(testutil::readFile(path), (std::vector<uint8_t>{'o', 'l', 'd'}));  // old file untouched
        // The writer object still exists, yet only the old file is in the folder: the failed
        // finish() has already removed whatever it had been writing.
        EXPECT_EQ(dir.entries().size(), 1u);
        // The new writer is created before the assignment destroys the old one, so for a moment
        // two exist for the same path. The old one's clean-up must not touch the new one's output.
        w = ImageWriter::create(path, t, 50, 40, 8, 3, WriteOptions(), &e);
        ASSERT_EQ(w->writeRows(img.row(0), 10, img.rowBytes()), Error::None);
        // Destroying a writer without finish() has to discard the rows it was given.
        w.reset();  // abandoned
        EXPECT_EQ(dir.entries().size(), 1u);
        w = ImageWriter::create(path, t, 50, 40, 8, 3, WriteOptions(), &e);
        // Runs of 13, 13, 13 and 1 row; the minimum keeps the last run, which starts at row 39,
        // inside the image.
        for (uint32_t y = 0; y < 40; y += 13) ASSERT_EQ(w->writeRows(img.row(y), std::min(13u, 40 - y), img.rowBytes()), Error::None);
        ASSERT_EQ(w->finish(), Error::None);
        auto src = ImageSource::open(path);
        ASSERT_TRUE(src);
        EXPECT_EQ(src->properties().type, t);
        EXPECT_EQ(dir.entries().size(), 1u);
        std::filesystem::remove(path);
    }
    Error e;
    // Layouts a format cannot take are refused at creation, before any row is handed over: JPEG
    // with 16 bits, and below PNG with four channels.
    EXPECT_FALSE(ImageWriter::create(dir.file("x"), FileType::Jpeg, 5, 5, 16, 3, WriteOptions(), &e));
    EXPECT_EQ(e, Error::Unsupported);
    EXPECT_FALSE(ImageWriter::create(dir.file("x"), FileType::Png, 5, 5, 8, 4, WriteOptions(), &e));
    // A folder that does not exist is also reported at creation rather than by finish(), so a
    // caller learns of it before producing pixels.
    EXPECT_FALSE(ImageWriter::create(dir.path() + "/no/such/folder/x.tif", FileType::Tiff, 5, 5, 8, 1, WriteOptions(), &e));
    EXPECT_EQ(e, Error::Write);
}

// Whole strips (and large parts of uncompressed ones) are written straight from the caller's rows
// and the rest gathered: whatever runs the rows come in, packed or with longer lines or the two
// taking turns, the file is the one a row-by-row feed makes.
TEST(ImageCodecs, TiffRowFeedGivesOneFileWhateverTheRuns)
{
    TempDir dir;
    for (const auto& [bits, channels] : {std::pair{8u, 3u}, {8u, 1u}, {1u, 1u}, {16u, 3u}}) {
        for (uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_LZW)}) {
            SCOPED_TRACE(std::to_string(bits) + "x" + std::to_string(channels) + " compression " + std::to_string(compression));
            const Image img = pattern(1000, 413, bits, channels);  // strips of several rows, the last one short
            WriteOptions o;
            o.tiffCompression = compression;
            // `padding` makes the lines longer: of every run, or (`turns`) of every second one.
            auto feed = [&](const std::string& name, uint32_t run, size_t padding, bool turns = false) {
                const std::string path = dir.file(name);
                Error e;
                auto w = ImageWriter::create(path, FileType::Tiff, img.width, img.height, bits, channels, o, &e);
                EXPECT_TRUE(w) << errorText(e);
                if (!w) return std::vector<uint8_t>();
                // Sized for the longer lines even when some runs are packed. The gaps keep 0xEE or
                // leftovers of earlier runs, so padding that leaked into the file would make it
                // differ.
                std::vector<uint8_t> lines((img.rowBytes() + padding) * run, 0xEE);
                for (uint32_t y = 0; y < img.height; y += run) {
                    // With turns, runs 0, 2, 4 are packed and the others padded. For 8-bit RGB a
                    // line is 3000 bytes, so the stride alternates between 3000 and 3005.
                    const size_t stride = img.rowBytes() + (turns && (y / run) % 2 == 0 ? 0 : padding);
                    // The last run is usually short: 413 rows in runs of 100 end with 13, in runs
                    // of 37 with 6.
                    const uint32_t n = std::min(run, img.height - y);
                    for (uint32_t i = 0; i < n; ++i) std::memcpy(&lines[i * stride], img.row(y + i), img.rowBytes());
                    EXPECT_EQ(w->writeRows(lines.data(), n, stride), Error::None);
                }
                EXPECT_EQ(w->finish(), Error::None);
                return testutil::readFile(path);
            };
            // The reference for every other feed: one row a call, packed. An empty result would
            // compare equal to other failed feeds, hence the fatal check that follows.
            const std::vector<uint8_t> byRow = feed("rows.tif", 1, 0);
            ASSERT_FALSE(byRow.empty());
            for (const auto& [run, padding] : {std::pair{413u, size_t(0)}, {100u, size_t(0)}, {37u, size_t(0)}, {200u, size_t(3)}})
                EXPECT_TRUE(feed("runs.tif", run, padding) == byRow) << run << " rows a run, lines " << padding << " longer";
            for (uint32_t run : {100u, 37u, 11u})
                EXPECT_TRUE(feed("turns.tif", run, 5, true) == byRow) << run << " rows a run, packed and longer lines in turn";
            // Equal files could still be equally wrong, so the last one written, with runs of 200
            // and padded lines, is decoded and compared with the source.
            auto src = ImageSource::open(dir.file("runs.tif"));
            ASSERT_TRUE(src);
            Image back;
            ASSERT_EQ(src->decode(&back), Error::None);
            EXPECT_TRUE(back.data == img.data);
        }
    }
}

TEST(ImageCodecs, IndependentCheckersAcceptOutput)
{
    TempDir dir;
    WriteOptions o;
    o.xDpi = o.yDpi = 300;
    // The outside tools are optional, and each block is skipped where its tool is absent. The
    // searches match the wording of the tools' reports, so a tool that words them differently
    // fails the test.
    if (testutil::toolPresent("tiffinfo")) {
        ASSERT_EQ(writeImage(dir.file("a.tif"), FileType::Tiff, pattern(30, 20, 16, 3), o), Error::None);
        const std::string out = testutil::runTool("tiffinfo -D " + dir.file("a.tif"));
        EXPECT_NE(out.find("Bits/Sample: 16"), std::string::npos) << out;
        EXPECT_NE(out.find("Samples/Pixel: 3"), std::string::npos) << out;
        EXPECT_NE(out.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << out;
        // Leaves out the first letter so that both "Error" and "error" are found.
        EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    }
    if (testutil::toolPresent("pngcheck")) {
        ASSERT_EQ(writeImage(dir.file("a.png"), FileType::Png, pattern(30, 20, 8, 1), o), Error::None);
        int rc = 0;
        const std::string out = testutil::runTool("pngcheck -v " + dir.file("a.png"), &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("No errors"), std::string::npos) << out;
        EXPECT_NE(out.find("grayscale"), std::string::npos) << out;
        // PNG counts in metres: 300 / 0.0254 = 11811.02, stored as 11811.
        EXPECT_NE(out.find("11811x11811 pixels/meter"), std::string::npos) << out;
    }
}

TEST(ImageCodecs, JpegHeadRewrittenBeforeTheFileIsWritten)
{
    TempDir dir;
    const Image img = pattern(300, 2200, 8, 3);  // more than a megabyte of entropy-coded data
    WriteOptions o;
    o.xDpi = o.yDpi = 300;
    ASSERT_EQ(writeImage(dir.file("plain.jpg"), FileType::Jpeg, img, o), Error::None);
    const std::vector<uint8_t> plain = testutil::readFile(dir.file("plain.jpg"));
    ASSERT_GT(plain.size(), size_t(1) << 20);

    std::vector<uint8_t> seen;
    // A JPEG comment segment: the marker, then the length 7, which counts its own two bytes and
    // the five letters.
    const std::vector<uint8_t> comment = {0xFF, 0xFE, 0x00, 0x07, 'h', 'e', 'l', 'l', 'o'};
    // The callback gets the head by pointer and may change it in place, length included. The copy
    // is taken first, to be compared with the file written without a callback.
    o.rewriteHead = [&](std::vector<uint8_t>* head) {
        seen = *head;
        // Inserted behind the two bytes of the start-of-image marker, which has to stay first in
        // the file.
        head->insert(head->begin() + 2, comment.begin(), comment.end());
        return Error::None;
    };
    ASSERT_EQ(writeImage(dir.file("rewritten.jpg"), FileType::Jpeg, img, o), Error::None);
    // The head is every byte up to the entropy-coded data: it ends with the start-of-scan header.
    ASSERT_GT(seen.size(), 14u);
    // The callback must see exactly the bytes a plain write puts at the front of the file.
    ASSERT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + long(seen.size())), seen);
    // The header's 12 bytes are 2 of length, 1 of component count, 3 x 2 for the components and 3
    // of scan parameters; the marker adds 2.
    const size_t sos = seen.size() - 14;  // three components: a 12-byte header behind the marker
    EXPECT_EQ(seen[sos], 0xFF);
    EXPECT_EQ(seen[sos + 1], 0xDA);
    // The expected file is the plain one with the nine comment bytes after the first two, so the
    // coded data must be the same byte for byte.
    std::vector<uint8_t> expected(plain.begin(), plain.begin() + 2);
    expected.insert(expected.end(), comment.begin(), comment.end());
    expected.insert(expected.end(), plain.begin() + 2, plain.end());
    EXPECT_EQ(testutil::readFile(dir.file("rewritten.jpg")), expected);

    // A rewrite that fails leaves no file, and the one that was there stays.
    testutil::writeFile(dir.file("kept.jpg"), {'o', 'l', 'd'});
    // The callback's own code has to come back from writeImage().
    o.rewriteHead = [](std::vector<uint8_t>*) { return Error::Write; };
    EXPECT_EQ(writeImage(dir.file("kept.jpg"), FileType::Jpeg, img, o), Error::Write);
    EXPECT_EQ(testutil::readFile(dir.file("kept.jpg")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The plain, the rewritten and the kept file: a fourth name would be a leftover of the failed
    // write.
    EXPECT_EQ(dir.entries().size(), 3u);
}
