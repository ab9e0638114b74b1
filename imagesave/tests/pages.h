// Test pages for the PDF, correction and OCR roads: rendered text, turned and slanted copies,
// written as image files or handed over as raw bands, and small job drivers.
#pragma once

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <Brevik/Brevik.h>

#include "helpers.h"

namespace pt {

namespace io = ostrel::imageio;

// Qt can lay out text only while an application object exists, so this creates one on the first
// call and returns at once when the process already has one. QGuiApplication keeps references to
// argc and argv for its whole life, which is why the count, the name and the array are static like
// the object itself.
inline void ensureApplication()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "dox-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

inline QStringList sampleLines()
{
    return {"The quick brown fox jumps over", "the lazy dog while seven happy", "children watch from the garden",
            "window and laugh about the noise"};
}

// Black text on white.
inline QImage textPage(int width, int height, const QStringList& lines = sampleLines(), int pixelSize = 22)
{
    // This has to run before the painter and the font are used; text drawing in Qt needs the
    // application object.
    ensureApplication();
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(Qt::black);
    // drawText takes the baseline, not the top of the letters. With 22 pixels the baselines lie at
    // 66, 110, 154 and 198, and the left margin is 44. Nothing is wrapped or scaled, so text
    // beyond the width or height given is cut off.
    int y = pixelSize * 3;
    for (const QString& line : lines) {
        p.drawText(pixelSize * 2, y, line);
        y += pixelSize * 2;
    }
    return image;
}

// Turned clockwise by `degrees` about the centre, on white.
inline QImage slanted(const QImage& image, double degrees)
{
    // The canvas keeps the size of the source, so corners turned past its edge are lost and the
    // wedges that open up stay white.
    QImage out(image.size(), QImage::Format_RGB888);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The painter applies the last transform first: a point is moved so that the centre is the
    // origin, then turned, then moved back. Without the two translations the page would turn about
    // its top-left corner. Positive angles run clockwise because y grows downwards.
    p.translate(image.width() / 2.0, image.height() / 2.0);
    p.rotate(degrees);
    p.translate(-image.width() / 2.0, -image.height() / 2.0);
    p.drawImage(0, 0, image);
    return out;
}

// Unlike slanted, the canvas follows the turn, so 600 x 800 becomes 800 x 600 after 90 degrees and
// no content is cut. The conversion at the end restores RGB888 whatever format the transform
// chose.
inline QImage quarterTurned(const QImage& image, int degreesClockwise)
{
    QTransform t;
    t.rotate(degreesClockwise);
    return image.transformed(t).convertToFormat(QImage::Format_RGB888);
}

inline io::Image toImage(const QImage& q, bool gray = false)
{
    const QImage rgb = q.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    io::Image img;
    img.allocate(uint32_t(rgb.width()), uint32_t(rgb.height()), 8, gray ? 1 : 3, false);
    // Qt pads scan lines to a multiple of four bytes: 101 RGB pixels are 303 bytes in a 304-byte
    // line. Copying row by row with the target's own row length leaves the padding behind.
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(img.row(uint32_t(y)), rgb.constScanLine(y), img.rowBytes());
    return img;
}

// Writes the page as a JPEG, TIFF or PNG with the given resolution (0: none recorded).
inline void writePage(const std::string& path, io::FileType type, const QImage& q, double dpi = 200, bool gray = false)
{
    io::WriteOptions o;
    o.xDpi = o.yDpi = dpi;
    o.jpegQuality = 90;
    // A failed assertion leaves only this helper. The failure is recorded, but the calling test
    // goes on unless it checks for it.
    ASSERT_EQ(io::writeImage(path, type, toImage(q, gray), o), io::Error::None) << path;
}

// The page as raw RGB lines, as a scanner delivers them.
inline std::vector<uint8_t> rawLines(const QImage& q)
{
    const QImage rgb = q.convertToFormat(QImage::Format_RGB888);
    // Lines lie one after the other, top row first and without Qt's padding, so line y starts at y
    // * width * 3. The job drivers rely on that when they cut bands out of the buffer.
    std::vector<uint8_t> d(size_t(rgb.width()) * 3 * size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(d.data() + size_t(y) * rgb.width() * 3, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return d;
}

// A page record over an image's pixels (blue-green-red, as the library takes them).
struct Page {
    // Owns the pixels that the record below points into, so the Page must live as long as its
    // record is in use.
    std::vector<uint8_t> bytes;
    PATIMG page{};
    explicit Page(const QImage& q, int dpi = 200)
    {
        const QImage rgb = q.convertToFormat(QImage::Format_RGB888);
        const int w = rgb.width(), h = rgb.height();
        bytes.resize(size_t(w) * 3 * size_t(h));
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = rgb.constScanLine(y);
            uint8_t* d = bytes.data() + size_t(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                // Red and blue change places and green stays: source bytes R, G, B become B, G, R.
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        }
        // The line length of 3 * w has no padding and must agree with the row offsets used in the
        // loop above.
        page = PATIMG{bytes.data(), 3 * w, w, h, dpi, dpi, PATIMG_TYPE_COLOR, 0, 0};
    }
};

// Direction (counter-clockwise turn that uprights it) and slant in degrees of an image file, as
// the library sees them.
struct Analysis {
    // Stays at -1 when the analysis did not succeed, so a caller can tell a failure from a
    // detected direction of 0.
    int direction = -1;
    double degrees = 0;
    uint32_t width = 0, height = 0;
};
// The file is decoded, brought to 8 bits and RGB, and handed to the detection as a Page. If
// opening, decoding or detection fails, the result still has its defaults, since the fields are
// filled only after the last check.
inline Analysis analyse(const std::string& path)
{
    Analysis a;
    auto src = io::ImageSource::open(path);
    if (!src) return a;
    io::Image img;
    if (src->decode(&img) != io::Error::None) return a;
    io::Image eight, rgb;
    io::toEightBit(img, &eight);
    if (eight.colourChannels() == 1) io::grayToRgb(eight, &rgb);
    else rgb = eight;
    // This QImage only borrows the buffer of rgb. The row length is passed because Qt would
    // otherwise assume lines padded to four bytes and shear an image whose rows are not.
    QImage q(rgb.data.data(), int(rgb.width), int(rgb.height), int(rgb.rowBytes()), QImage::Format_RGB888);
    // The resolution is set to 200 whatever the file records.
    Page page(q.copy(), 200);
    int32_t dir = 0;
    double angle = 0;
    if (KOBD_spdetect(&page.page, &dir, &angle) < 0) return a;
    a.direction = dir;
    // The detection reports radians; 0.1 becomes about 5.73 degrees.
    a.degrees = angle * 180.0 / M_PI;
    a.width = rgb.width;
    a.height = rgb.height;
    return a;
}

// Fixture for whole jobs through the SM_ functions. The engine is one global object, so each test
// sets it up afresh with a temporary folder inside its own directory, and a second job in the same
// test calls restart first.
class JobTest : public ::testing::Test {
protected:
    // A fresh engine with its folders, between two jobs of one test.
    void restart()
    {
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(tmp());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
        dt::Str dict(dir.path());
        ASSERT_EQ(SM_SetKOBDictionaryFolderPath(dict.p), 1);
    }
    void SetUp() override
    {
        dox::g_SaveModule.SetTimingForTest(dox::SaveModuleCore::kJoinTimeoutMs, 1);
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        // The folder is made once per test, before its path is given to the engine; restart relies
        // on it still being there.
        std::filesystem::create_directory(tmp());
        dt::Str temp(tmp());
        ASSERT_EQ(SM_SetTempFolderPath(temp.p), 1);
        dt::Str dict(dir.path());
        ASSERT_EQ(SM_SetKOBDictionaryFolderPath(dict.p), 1);
    }
    void TearDown() override
    {
        // Runs while dir still exists, because members of the fixture are destroyed after
        // TearDown. The timing set for the tests is then put back, as the global engine outlives
        // them.
        SM_InitializeSaveModule();
        dox::g_SaveModule.SetTimingForTest(dox::SaveModuleCore::kJoinTimeoutMs, 50);
    }
    std::string tmp() const { return dir.file("tmp"); }
    // A file job over the given inputs; the outputs are named out<i>.<ext>.
    uint8_t fileJob(dt::Xform& x, const std::vector<std::string>& inputs, const std::string& ext,
                    int16_t rotation = 4750, SM_ImageProperty_Struct prop = {100, 100, 8, 3, 200, 200})
    {
        // The calls have a fixed order: job information, start, create and release for each image,
        // end, then waiting. The first refusal returns 0 at once, without waiting for anything.
        if (!SM_SetXformInformation(x.p) || !SM_StartXform()) return 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            dt::ImageInfo info(prop, QString::fromStdString(inputs[i]), dir.qfile("out" + std::to_string(i) + "." + ext));
            dt::Options opt(rotation);
            if (!SM_CreateImageInstance(info.p) || !SM_ReleaseImageInstance(opt.p)) return 0;
        }
        if (!SM_EndXform()) return 0;
        SM_ProgressInfo_struct progress{};
        return dt::waitForJob(&progress);
    }
    // Raw RGB pages through a whole job, page i into outs[i].
    uint8_t rawJob(dt::Xform& x, const std::vector<QImage>& pages, const std::vector<std::string>& outs,
                   double dpi = 200, int16_t rotation = 4750)
    {
        if (!SM_SetXformInformation(x.p) || !SM_StartXform()) return 0;
        // outs is indexed along with pages and must have at least as many entries.
        for (size_t i = 0; i < pages.size(); ++i) {
            const QImage& page = pages[i];
            const SM_ImageProperty_Struct prop{uint32_t(page.width()), uint32_t(page.height()), 8, 3, dpi, dpi};
            dt::ImageInfo info(prop, "", QString::fromStdString(outs[i]));
            if (!SM_CreateImageInstance(info.p)) return 0;
            std::vector<uint8_t> lines = pt::rawLines(page);
            const uint64_t bpl = uint64_t(page.width()) * 3;
            // Lines go over in bands of at most 100, as from a scanner. A page of 250 lines is
            // sent as bands starting at 0, 100 and 200, the last with 50 lines.
            for (int y = 0; y < page.height(); y += 100) {
                const uint32_t n = uint32_t(std::min(100, page.height() - y));
                if (!SM_XferRawData(uint32_t(y), n, bpl, n * bpl, lines.data() + size_t(y) * bpl)) return 0;
            }
            dt::Options opt(rotation);
            if (!SM_ReleaseImageInstance(opt.p)) return 0;
        }
        if (!SM_EndXform()) return 0;
        SM_ProgressInfo_struct progress{};
        return dt::waitForJob(&progress);
    }
    uint8_t rawJob(dt::Xform& x, const QImage& page, const std::string& out, double dpi = 200)
    {
        return rawJob(x, std::vector<QImage>{page}, std::vector<std::string>{out}, dpi);
    }
    dt::TempDir dir;
};

// Names only, without descending into subfolders. The order is whatever the file system gives, so
// sort before comparing with a list of several names.
inline std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
}

inline std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

}  // namespace pt
