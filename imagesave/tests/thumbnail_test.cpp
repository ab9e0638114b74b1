// The first page's thumbnail of a PDF job, made from the page in memory or from a JPEG decoded at
// a reduced scale: the size, orientation and picture of scaling the whole decoded page, for every
// kind of page the PDF roads take; nothing written to the temporary folder on the way.
#include <cmath>

#include "PageAnalysis.h"
#include "RawIntake.h"
#include "pages.h"

using namespace dox;
using dt::lastError;
namespace io = ostrel::imageio;

namespace {

// What the engine hands the library as the thumbnail.
struct Handed {
    std::vector<uint8_t> jpeg;
    int32_t width = 0, height = 0, colour = -1;
    int calls = 0;
} g_thumb;

// The library itself, but for the thumbnail, which is kept as well.
KobCalls recordingThumbnails()
{
    KobCalls calls = LibraryKobCalls();
    calls.thumbnail = [](const uint8_t* bytes, uint32_t size, int32_t w, int32_t h, int32_t colour, int32_t count) {
        g_thumb.jpeg.assign(bytes, bytes + size);
        g_thumb.width = w;
        g_thumb.height = h;
        g_thumb.colour = colour;
        ++g_thumb.calls;
        return LibraryKobCalls().thumbnail(bytes, size, w, h, colour, count);
    };
    return calls;
}

// A page that shows its orientation: a red band along the top, a blue block at the bottom left,
// text between.
QImage markedPage(int w, int h)
{
    QImage q = pt::textPage(w, h);
    QPainter p(&q);
    p.fillRect(0, 0, w, h / 5, Qt::red);
    p.fillRect(0, h * 3 / 4, w / 3, h / 4, Qt::blue);
    return q;
}

// Scaling the whole decoded page the way the thumbnail always was: to the longer side of the
// 4555 fit, by area averaging.
io::Image reference(const io::Image& whole)
{
    uint32_t w = 0, h = 0;
    EXPECT_EQ(CalcResizeRect(4555, whole.width, whole.height, &w, &h), 0u);
    io::Image eight, small;
    EXPECT_EQ(io::toEightBit(whole, &eight), io::Error::None);
    EXPECT_EQ(io::scaleToFit(eight, std::max(w, h), &small), io::Error::None);
    return small;
}

// Mean absolute difference of two pictures of the same layout, per sample.
double difference(const io::Image& a, const io::Image& b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int(a.data[i]) - int(b.data[i]));
    return sum / double(a.data.size());
}

// A 1-bit TIFF of the page (dark samples black).
void writeBlackAndWhite(const std::string& path, const QImage& q)
{
    const io::Image gray = pt::toImage(q, true);
    io::Image bw;
    ASSERT_EQ(bw.allocate(gray.width, gray.height, 1, 1, false), io::Error::None);
    for (uint32_t y = 0; y < gray.height; ++y)
        for (uint32_t x = 0; x < gray.width; ++x)
            if (gray.row(y)[x] >= 128) bw.row(y)[x / 8] |= uint8_t(0x80 >> (x % 8));  // 1 = white
    io::WriteOptions o;
    o.xDpi = o.yDpi = 200;
    ASSERT_EQ(io::writeImage(path, io::FileType::Tiff, bw, o), io::Error::None);
}

io::Image decodeHanded()
{
    dt::TempDir d;
    dt::writeFile(d.file("t.jpg"), g_thumb.jpeg);
    io::Image img;
    auto src = io::ImageSource::open(d.file("t.jpg"));
    EXPECT_TRUE(src);
    if (src) {
        EXPECT_EQ(src->decode(&img), io::Error::None);
    }
    return img;
}

class Thumbnails : public pt::JobTest {
protected:
    void SetUp() override
    {
        pt::JobTest::SetUp();
        g_thumb = Handed();
        calls = recordingThumbnails();
        SetKobCallsForTest(&calls);
    }
    void TearDown() override
    {
        SetKobCallsForTest(nullptr);
        pt::JobTest::TearDown();
    }
    static void pdfSettings(dt::Xform& x)
    {
        x.p->SetPDFCompression(4480);
        x.p->SetSearchablePDF(4081);
        x.p->SetImageRotationByPDFTag(4081);
        x.p->SetOCRLanguage(4423);
        x.p->SetMaxPDFPrintWidth(100000);
        x.p->SetMaxPDFPrintLength(100000);
    }
    // The handed thumbnail against the reference of the whole page.
    void expectThumbnailOf(const io::Image& whole, double tolerance)
    {
        ASSERT_EQ(g_thumb.calls, 1);
        uint32_t w = 0, h = 0;
        ASSERT_EQ(CalcResizeRect(4555, whole.width, whole.height, &w, &h), 0u);
        EXPECT_EQ(g_thumb.width, int32_t(w));  // the size the library is told
        EXPECT_EQ(g_thumb.height, int32_t(h));
        EXPECT_EQ(g_thumb.colour, whole.colourChannels() == 3 ? 1 : 0);
        const io::Image got = decodeHanded(), want = reference(whole);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.channels, want.channels);
        EXPECT_LT(difference(got, want), tolerance);
        EXPECT_TRUE(std::filesystem::is_empty(tmp())) << "something was left in the temporary folder";
    }
    KobCalls calls{};
};

}  // namespace

TEST_F(Thumbnails, FromARawPageInMemory)
{
    const QImage page = markedPage(620, 877);
    dt::Xform x(4333, 4325);
    pdfSettings(x);
    ASSERT_EQ(rawJob(x, page, dir.file("raw.pdf")), 1) << std::hex << lastError();
    expectThumbnailOf(pt::toImage(page), 8);
}

TEST_F(Thumbnails, FromJpegAndTiffFiles)
{
    struct Case {
        const char* name;
        io::FileType type;
        bool gray;
        int width, height;
        bool blackAndWhite = false;
    };
    for (const Case& c : {Case{"colour.jpg", io::FileType::Jpeg, false, 1240, 1754},
                          Case{"gray.jpg", io::FileType::Jpeg, true, 1240, 1754},
                          Case{"small.jpg", io::FileType::Jpeg, false, 90, 60},  // below the thumbnail's size
                          Case{"wide.jpg", io::FileType::Jpeg, false, 1754, 1240},
                          Case{"colour.tif", io::FileType::Tiff, false, 620, 877},
                          Case{"gray.tif", io::FileType::Tiff, true, 620, 877},
                          Case{"bw.tif", io::FileType::Tiff, true, 620, 877, true}}) {
        SCOPED_TRACE(c.name);
        restart();
        g_thumb = Handed();
        const std::string in = dir.file(c.name);
        if (c.blackAndWhite) {
            writeBlackAndWhite(in, markedPage(c.width, c.height));
        } else {
            pt::writePage(in, c.type, markedPage(c.width, c.height), 200, c.gray);
        }
        auto src = io::ImageSource::open(in);
        ASSERT_TRUE(src);
        io::Image whole;
        ASSERT_EQ(src->decode(&whole), io::Error::None);
        const uint32_t code = c.type == io::FileType::Jpeg ? 4320 : c.type == io::FileType::Tiff ? 4322 : 4323;
        dt::Xform x(code, 4325);
        pdfSettings(x);
        ASSERT_EQ(fileJob(x, {in}, "pdf"), 1) << std::hex << lastError();
        // A JPEG's thumbnail comes from its reduced decoding, so it may differ a little more.
        expectThumbnailOf(whole, c.type == io::FileType::Jpeg ? 10 : 8);
    }
}

TEST_F(Thumbnails, JpegKeepsTheOrientationAsStored)
{
    // The page goes into the document as the file's bytes, unturned; so does its thumbnail.
    const std::string in = dir.file("turned.jpg");
    io::WriteOptions o;
    o.xDpi = o.yDpi = 200;
    o.jpegQuality = 90;
    o.orientation = 6;
    o.exif.present = true;
    ASSERT_EQ(io::writeImage(in, io::FileType::Jpeg, pt::toImage(markedPage(1240, 1754)), o), io::Error::None);
    auto src = io::ImageSource::open(in);
    ASSERT_TRUE(src && src->properties().orientation == 6);
    io::Image whole;
    ASSERT_EQ(src->decode(&whole), io::Error::None);  // as stored
    dt::Xform x(4320, 4325);
    pdfSettings(x);
    ASSERT_EQ(fileJob(x, {in}, "pdf"), 1) << std::hex << lastError();
    expectThumbnailOf(whole, 10);
}

TEST_F(Thumbnails, DirectionCorrectedJpegStillDecodedWhole)
{
    // The direction check needs the whole page: a page scanned a quarter turn off is uprighted,
    // and its thumbnail with it.
    QImage upright = pt::textPage(900, 420);
    QPainter(&upright).fillRect(0, 0, 40, 40, Qt::red);
    const std::string in = dir.file("turned.jpg");
    pt::writePage(in, io::FileType::Jpeg, pt::quarterTurned(upright, 90));
    dt::Xform x(4320, 4325);
    pdfSettings(x);
    x.p->SetAdjustDocumentDirection(4080);
    ASSERT_EQ(fileJob(x, {in}, "pdf"), 1) << std::hex << lastError();
    expectThumbnailOf(pt::toImage(upright), 12);
}

TEST_F(Thumbnails, DamagedJpegFailsAsBefore)
{
    // A file that the reduced decoding refuses goes the ordinary way, which reports it.
    const std::string in = dir.file("cut.jpg");
    pt::writePage(in, io::FileType::Jpeg, markedPage(620, 877));
    std::vector<uint8_t> bytes = dt::readFile(in);
    bytes.resize(bytes.size() / 2);
    dt::writeFile(in, bytes);
    dt::Xform x(4320, 4325);
    pdfSettings(x);
    fileJob(x, {in}, "pdf");
    EXPECT_EQ(lastError(), 0xAF200u);
    EXPECT_EQ(g_thumb.calls, 0);
    EXPECT_FALSE(dt::exists(dir.file("out0.pdf")));
}
