// The page-analysis tests' pages: rendered text, page records, JPEG files, the outside PDF tools.
#include "TestPages.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTransform>

#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace testpages {

namespace {
// Text rendering needs the application's font database; tests and benchmarks run without a
// display, so Qt's offscreen platform unless the caller named another.
void ensureApplication() {
    // QGuiApplication exists once per process, so an application made by the test program, or by
    // an earlier call here, is kept and the rest is skipped.
    if (QCoreApplication::instance()) return;
    // This has to precede the application object below, because Qt picks its platform plugin while
    // that object is constructed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps a reference to argc and uses argv for as long as the application lives, so both are
    // static like the application itself. Locals would dangle after the first call.
    static int argc = 1;
    static char name[] = "brevik-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}
} // namespace

QImage textPage(int width, int height, const QStringList& lines, int pixelSize) {
    ensureApplication();
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font("DejaVu Sans");
    // A size in pixels rather than points keeps the text equally large whatever resolution the
    // platform reports.
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(Qt::black);
    // y is the baseline of a line. With a pixel size of 44 the baselines fall at 88, 176, 264 and
    // so on; lines beyond the bottom or right edge are simply clipped.
    int y = pixelSize * 2;
    for (const QString& line : lines) {
        p.drawText(pixelSize, y, line);
        y += pixelSize * 2;
    }
    return image;
}

QStringList sampleLines() {
    return {"The quick brown fox jumps over", "the lazy dog while seven happy",
            "children watch from the garden", "window and laugh about the noise",
            "Every morning the baker opens", "his small shop near the river"};
}

QImage slanted(const QImage& image, double degrees) {
    QImage out(image.size(), QImage::Format_RGB888);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The painter applies the last transform first: the image centre moves to the origin, the turn
    // happens there, and the centre moves back. The canvas keeps its size, so turned corners are
    // cut off and uncovered areas stay white.
    p.translate(image.width() / 2.0, image.height() / 2.0);
    p.rotate(degrees);
    p.translate(-image.width() / 2.0, -image.height() / 2.0);
    p.drawImage(0, 0, image);
    return out;
}

QImage quarterTurned(const QImage& image, int degreesClockwise) {
    QTransform t;
    t.rotate(degreesClockwise);
    // A quarter turn swaps width and height and moves whole pixels without interpolation, so tests
    // may compare the result exactly.
    return image.transformed(t).convertToFormat(QImage::Format_RGB888);
}

// Converts pixel by pixel through RGB888. The record points into out->bytes, so it is valid only
// while that vector lives and is not refilled.
void fillPage(OwnedPage* out, const QImage& source, int32_t type, int dpi, int padding) {
    QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    // Bytes that carry pixels in one line: a page 3 pixels wide takes 9 in colour, 3 in gray and 1
    // in black and white, where the bits are rounded up to whole bytes.
    int payload = type == PATIMG_TYPE_COLOR ? 3 * w : type == PATIMG_TYPE_GRAY ? w : (w + 7) / 8;
    int bpl = payload + padding;
    // The zero fill matters for black and white, where only black pixels set a bit below; it also
    // gives the padding bytes a fixed value.
    out->bytes.assign(size_t(bpl) * h, 0);
    for (int y = 0; y < h; ++y) {
        const uchar* src = rgb.constScanLine(y);
        uint8_t* dst = out->bytes.data() + size_t(y) * bpl;
        for (int x = 0; x < w; ++x) {
            uint8_t r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
            if (type == PATIMG_TYPE_COLOR) {
                dst[3 * x] = b;
                dst[3 * x + 1] = g;
                dst[3 * x + 2] = r;
            } else {
                // Integer luma with weights that add up to 1000, so white stays 255. RGB 220, 20,
                // 30 gives 80940 / 1000 = 80.
                uint8_t gray = uint8_t((r * 299 + g * 587 + b * 114) / 1000);
                if (type == PATIMG_TYPE_GRAY) dst[x] = gray;
                else if (gray < 128) dst[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    out->page = PATIMG{out->bytes.data(), bpl, w, h, dpi, dpi, type, 0, 0};
}

// The reverse of fillPage. Lines are found through bytesPerLine, and bytes after the last pixel
// are ignored, so pages with different padding compare equal when their pixels do.
QImage imageOf(const PATIMG& page) {
    if (page.type == PATIMG_TYPE_COLOR) {
        QImage out(page.width, page.height, QImage::Format_RGB888);
        for (int y = 0; y < page.height; ++y) {
            const uint8_t* src = page.data + size_t(y) * page.bytesPerLine;
            uchar* dst = out.scanLine(y);
            for (int x = 0; x < page.width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        }
        return out;
    }
    QImage out(page.width, page.height, QImage::Format_Grayscale8);
    for (int y = 0; y < page.height; ++y) {
        const uint8_t* src = page.data + size_t(y) * page.bytesPerLine;
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < page.width; ++x)
            dst[x] = page.type == PATIMG_TYPE_GRAY ? src[x] : ((src[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
    }
    return out;
}

namespace {
// High byte first, to match the big-endian "MM" header of the Exif segment: put32 of 240 appends
// 0, 0, 0, 240.
void put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x >> 16);
    put16(v, x & 0xFFFF);
}
} // namespace

std::vector<uint8_t> jpegBytes(const QImage& source, const JpegOptions& o) {
    QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows this buffer itself. mem and size are final only after
    // jpeg_finish_compress, and the caller must free the buffer.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(rgb.width());
    c.image_height = JDIMENSION(rgb.height());
    c.input_components = o.cmyk ? 4 : o.gray ? 1 : 3;
    c.in_color_space = o.cmyk ? JCS_CMYK : o.gray ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space already set, and resets the density and JFIF fields, so those are
    // assigned only afterwards.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, o.quality, TRUE);
    c.write_JFIF_header = o.jfif && !o.cmyk ? TRUE : FALSE;
    c.density_unit = UINT8(o.densityUnit);
    c.X_density = UINT16(o.xDensity);
    c.Y_density = UINT16(o.yDensity);
    jpeg_start_compress(&c, TRUE);
    // Extra markers are allowed only between jpeg_start_compress and the first scan line. The JFIF
    // header, if enabled, is already written by then.
    if (o.exifDpi > 0) {
        // "Exif\0\0", big-endian TIFF header, IFD0 with XResolution, YResolution, ResolutionUnit.
        std::vector<uint8_t> e = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
        put32(e, 8);
        put16(e, 3);
        // Offsets count from "MM", not from "Exif": 8 header bytes, 2 for the entry count, three
        // entries of 12 and 4 for the next-IFD link make 50. The X resolution lies at 50 and the Y
        // resolution 8 bytes later, at 58.
        const uint32_t valueOffset = 8 + 2 + 3 * 12 + 4;
        put16(e, 0x011A); put16(e, 5); put32(e, 1); put32(e, valueOffset);
        put16(e, 0x011B); put16(e, 5); put32(e, 1); put32(e, valueOffset + 8);
        // A 16-bit value sits in the first half of the 4-byte value field, so 2 (inches) is
        // followed by a zero half.
        put16(e, 0x0128); put16(e, 3); put32(e, 1); put16(e, 2); put16(e, 0);
        put32(e, 0);
        // A rational is a numerator and a denominator, so the dpi is stored over 1.
        put32(e, uint32_t(o.exifDpi)); put32(e, 1);
        put32(e, uint32_t(o.exifDpi)); put32(e, 1);
        jpeg_write_marker(&c, JPEG_APP0 + 1, e.data(), unsigned(e.size()));
    }
    // Four bytes a pixel is the widest case, CMYK; gray and RGB lines use only the front part.
    std::vector<uint8_t> line(size_t(rgb.width()) * 4);
    while (c.next_scanline < c.image_height) {
        const uchar* src = rgb.constScanLine(int(c.next_scanline));
        for (int x = 0; x < rgb.width(); ++x) {
            int r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
            if (o.cmyk) {
                // Adobe CMYK is stored inverted: 255 means no ink.
                int k = 255 - std::max({r, g, b});
                // Pure black makes denom 0, and the inks are then 0 instead of a division by zero.
                // RGB 220, 20, 30 gives k 35, cc 0, mm 231, yy 220, stored inverted as 255, 24,
                // 35, 220.
                int denom = 255 - k;
                int cc = denom ? (255 - r - k) * 255 / denom : 0;
                int mm = denom ? (255 - g - k) * 255 / denom : 0;
                int yy = denom ? (255 - b - k) * 255 / denom : 0;
                line[4 * x] = uint8_t(255 - cc);
                line[4 * x + 1] = uint8_t(255 - mm);
                line[4 * x + 2] = uint8_t(255 - yy);
                line[4 * x + 3] = uint8_t(255 - k);
            } else if (o.gray) {
                line[x] = uint8_t((r * 299 + g * 587 + b * 114) / 1000);
            } else {
                line[3 * x] = uint8_t(r);
                line[3 * x + 1] = uint8_t(g);
                line[3 * x + 2] = uint8_t(b);
            }
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty vector, not as an error.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

RunResult run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    RunResult r;
    // The bounds only catch a hang.
    if (!p.waitForStarted(5 * 60 * 1000)) return r;
    p.waitForFinished(5 * 60 * 1000);
    // A crash gives -1, the same value as a program that never started.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

bool haveTool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// The mode is set before the document is opened, and the information texts go in last. Only
// negative results stop the sequence.
int32_t openPdf(const std::string& path, const DocumentOptions& o) {
    int32_t rc = KOBC_exmodeset(o.mode, o.language1, o.language2);
    if (rc < 0) return rc;
    rc = KOBC_exopen(path.empty() ? nullptr : path.c_str(), o.options, 4);
    if (rc < 0) return rc;
    char creator[64] = {}, producer[64] = {};
    // The buffers start zeroed and at most 63 bytes are copied, so the texts stay terminated;
    // longer ones are cut.
    std::strncpy(creator, o.creator.c_str(), 63);
    std::strncpy(producer, o.producer.c_str(), 63);
    KOB_PDFINFO_RECORD info{1, 16, 17, creator, producer};
    return KOBC_submodeset(KOB_SUBMODE_PDFINFO, &info);
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    // The added space ends the last word, which would otherwise be lost when the text stops on a
    // letter. Any other non-letter splits too: "it's" gives "it" and "s".
    for (char ch : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(ch))) {
            cur += char(std::tolower(static_cast<unsigned char>(ch)));
        } else if (!cur.empty()) {
            out.push_back(cur);
            cur.clear();
        }
    }
    return out;
}

// The wanted words must be lower case, as wordsOf makes them. Repeats in the text count once,
// repeats in the wanted list count each time.
int foundWords(const std::string& text, const std::vector<std::string>& wanted) {
    auto words = wordsOf(text);
    std::set<std::string> have(words.begin(), words.end());
    int n = 0;
    for (const auto& w : wanted) n += have.count(w) ? 1 : 0;
    return n;
}

} // namespace testpages
