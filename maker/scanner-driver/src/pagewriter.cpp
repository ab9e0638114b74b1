// Rendering the stand-in scanner's test documents and writing them as TIFF, JPEG or PNG.
#include "pagewriter.h"

#include "textrender.h"

#include <QFile>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <tiffio.h>

namespace ostrel::standin {
namespace {

// Sample value of a page mark pixel (i in 0..15): dark for a set page-number bit or a back side.
bool markDark(const Page& p, uint32_t i) {
  // The page number is stored lowest bit first, one bit for each pixel: page 5 is binary 101, so
  // pixels 0 and 2 are dark and pixel 1 is light. Twelve bits hold numbers up to 4095.
  if (i < 12) return (p.pageNumber >> i) & 1;
  if (i < 16) return p.back;
  return false;
}

}  // namespace

// Takes row y from the image, or plain white on a uniform page, then puts the mark over the first
// 16 pixels of row 0. It writes exactly bytesPerRow() bytes and does not check y, so the caller
// keeps y below height and provides the room. For 16-bit pages out must be aligned for uint16_t.
void Page::row(uint32_t y, uint8_t* out) const {
  const size_t bpr = bytesPerRow();
  if (bitsPerSample == 1) {
    // Starting from all ones makes the row white, spare bits after the last pixel included, so the
    // loops below only clear bits for dark pixels.
    std::memset(out, 0xFF, bpr);
    if (!uniform) {
      const uint8_t* src = image.constScanLine(int(y));
      // Grey below 128 turns black. Pixel 10, for example, lies in byte 1 under the mask 0x80 >> 2
      // = 0x20.
      for (uint32_t x = 0; x < width; ++x)
        if (src[x] < 128) out[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
    }
    // The test against width keeps the mark inside rows narrower than 16 pixels.
    if (y == 0)
      for (uint32_t i = 0; i < 16 && i < width; ++i)
        if (markDark(*this, i)) out[i / 8] &= uint8_t(~(0x80 >> (i % 8)));
    return;
  }
  const uint32_t spp = samplesPerPixel;
  if (bitsPerSample == 8) {
    // QImage pads its scan lines to a multiple of four bytes, so only bpr bytes are copied and the
    // padding stays behind.
    if (uniform)
      std::memset(out, 0xFF, bpr);
    else
      std::memcpy(out, image.constScanLine(int(y)), bpr);
    // All samples of a mark pixel get the same value, which keeps it black or white in RGB too:
    // with three samples, pixel 2 covers bytes 6 to 8.
    if (y == 0)
      for (uint32_t i = 0; i < 16 && i < width; ++i)
        std::memset(out + i * spp, markDark(*this, i) ? 0 : 0xFF, spp);
    return;
  }
  // 16 bits: widen the 8-bit content (v * 257).
  auto* o = reinterpret_cast<uint16_t*>(out);
  // A uniform page has no image to read, so a null src stands for white in the loop below.
  const uint8_t* src = uniform ? nullptr : image.constScanLine(int(y));
  // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 0xFF becomes
  // 0xFFFF, so black and white reach the ends of the 16-bit range.
  for (size_t i = 0; i < size_t(width) * spp; ++i) o[i] = uint16_t((src ? src[i] : 0xFF) * 257);
  if (y == 0)
    for (uint32_t i = 0; i < 16 && i < width; ++i)
      for (uint32_t s = 0; s < spp; ++s) o[i * spp + s] = markDark(*this, i) ? 0 : 0xFFFF;
}

// Settles the sample layout first and draws only when there is something to draw. The drawing is
// done in 8 bits for any depth; row() converts it to 1 or 16 bits when a line is asked for.
Page renderPage(uint32_t width, uint32_t height, uint32_t resolution, uint32_t pixelDataType, uint32_t bitDepth,
                int pageNumber, bool back, bool uniform) {
  Page p;
  p.width = width;
  p.height = height;
  // The drawing measures below are multiples of the resolution, so zero would shrink them to
  // nothing.
  p.resolution = resolution ? resolution : 300;
  p.pixelDataType = pixelDataType;
  p.pageNumber = pageNumber;
  p.back = back;
  if (pixelDataType == 0) {
    p.bitsPerSample = 1;
    p.samplesPerPixel = 1;
  } else {
    p.bitsPerSample = bitDepth == 16 ? 16 : 8;
    p.samplesPerPixel = pixelDataType == 2 ? 3 : 1;
  }
  // Very large pages (the size-limit cases) stay plain: nothing looks at their content.
  p.uniform = uniform || uint64_t(width) * height > 60'000'000ull;
  // A uniform page leaves with a null image. That includes one of 10000 x 7000 = 70 million
  // pixels, which is over the limit above.
  if (p.uniform || width == 0 || height == 0) return p;

  const bool rgb = p.samplesPerPixel == 3;
  QImage img(int(width), int(height), rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  img.fill(Qt::white);
  QPainter painter(&img);
  const double u = p.resolution / 100.0;  // pixels per 1/100 inch
  // Grey gradient strip along the right edge.
  QLinearGradient grad(0, 0, 0, height);
  grad.setColorAt(0, QColor(230, 230, 230));
  grad.setColorAt(1, QColor(90, 90, 90));
  // At 300 dpi u is 3, so the strip is 90 pixels wide and ends 30 pixels short of the right edge.
  painter.fillRect(QRectF(width - 40 * u, 0, 30 * u, height), grad);
  // Photo area: a colour (or grey) gradient with a disc.
  QRectF photo(width * 0.55, height * 0.12, width * 0.35, height * 0.25);
  QLinearGradient pg(photo.topLeft(), photo.bottomRight());
  pg.setColorAt(0, QColor(30, 90, 200));
  pg.setColorAt(0.5, QColor(60, 170, 80));
  pg.setColorAt(1, QColor(220, 120, 40));
  painter.fillRect(photo, pg);
  painter.setBrush(QColor(250, 220, 60));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(photo.center(), photo.width() * 0.15, photo.width() * 0.15);
  // A QImage takes one active painter at a time, so this one must end before drawLine works on
  // img.
  painter.end();
  // Text in real words (at 300 dpi a 10-point face, which text recognition reads), set beside the
  // photo and, for the body, below it. Without a font the words are drawn as bars of their length.
  const double left = width * 0.08, lineH = 28 * u;
  // At 300 dpi this gives 42 pixels, and 42 / 300 * 72 is about 10 points. At 42 dpi and below the
  // floor of 6 pixels takes over.
  const int pixelSize = std::max(6, int(14 * u));
  auto drawLine = [&](const QString& line, double top) {
    if (drawTextLine(img, left, top + lineH * 0.7, pixelSize, line)) return;
    QPainter bars(&img);
    double x = left;
    for (const QString& word : line.split(QLatin1Char(' '))) {
      // A five-letter word at 300 dpi becomes a bar of 5 * 7 * 3 = 105 pixels, followed by a gap
      // of 15.
      const double w = word.size() * 7 * u;
      bars.fillRect(QRectF(x, top + lineH * 0.25, w, lineH * 0.45), Qt::black);
      x += w + 5 * u;
    }
  };
  const QStringList heading = {
      QStringLiteral("Test document page %1%2").arg(pageNumber).arg(back ? QStringLiteral(" (back)") : QString()),
      QStringLiteral("The quick brown fox jumps over the lazy dog."),
      QStringLiteral("Pack my box with five dozen liquor jugs."),
      QStringLiteral("Sphinx of black quartz, judge my vow."),
      QStringLiteral("How vexingly quick daft zebras jump!"),
      QStringLiteral("0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ")};
  const QStringList body = {
      QStringLiteral("Scanning turns paper into pictures that a computer can keep and share."),
      QStringLiteral("This page comes from a virtual scanner that stands in for a real device."),
      QStringLiteral("Its text and its photo area give recognition and corrections real work."),
      QStringLiteral("Each line is set in a plain face at ten points for the chosen resolution."),
      QStringLiteral("Numbers such as 2048, 3.14 and 42 appear beside words of every length."),
      QStringLiteral("The strip on the right runs from light to dark grey for tone checks."),
      QStringLiteral("The marks at the top left corner tell the page number and its side.")};
  double y = height * 0.12;
  for (const QString& line : heading) {
    // Stops before a line that would cross the bottom edge, so short pages simply carry fewer
    // lines.
    if (y + lineH > height) break;
    drawLine(line, y);
    y += lineH;
  }
  // The body starts one line below the heading or the photo, whichever reaches lower, so its
  // longer lines do not run across the photo.
  y = std::max(y, photo.bottom()) + lineH;
  for (const QString& line : body) {
    if (y + lineH > height) break;
    drawLine(line, y);
    y += lineH;
  }
  p.image = std::move(img);
  return p;
}

bool writeTiff(const Page& page, const QString& path, bool lzw, QString* error) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) {
    if (error) *error = QStringLiteral("cannot create %1").arg(path);
    return false;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(page.bitsPerSample));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(page.samplesPerPixel));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.samplesPerPixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.resolution));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.resolution));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // Set after the size and sample tags, because the library derives the default strip from the
  // bytes in a row.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<uint8_t> row(page.bytesPerRow() + 8);
  bool ok = true;
  for (uint32_t y = 0; y < page.height && ok; ++y) {
    // Samples can stay in host order, since a file opened with plain "w" is written in the host's
    // byte order.
    page.row(y, row.data());
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  if (!ok && error) *error = QStringLiteral("cannot write %1").arg(path);
  return ok;
}

bool writeJpeg(const Page& page, const QString& path, int quality, QString* error) {
  if (page.bitsPerSample != 8) {
    if (error) *error = QStringLiteral("JPEG needs 8-bit samples");
    return false;
  }
  FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!f) {
    if (error) *error = QStringLiteral("cannot create %1").arg(path);
    return false;
  }
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler has to be in place before jpeg_create_compress(), which already reports
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = page.width;
  c.image_height = page.height;
  c.input_components = int(page.samplesPerPixel);
  c.in_color_space = page.samplesPerPixel == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults depend on the colour space set above and would overwrite quality and density, so
  // they come between the two.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.write_JFIF_header = TRUE;
  c.density_unit = 1;  // dots per inch
  c.X_density = uint16_t(page.resolution);
  c.Y_density = uint16_t(page.resolution);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(page.bytesPerRow());
  for (uint32_t y = 0; y < page.height; ++y) {
    page.row(y, row.data());
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Finishing writes out what the compressor still buffers, so the file is closed only afterwards.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return true;
}

// Takes only the size from the page: the file is a white grey sheet whatever the page's depth,
// colour or mark.
bool writePng(const Page& page, const QString& path, QString* error) {
  QImage img(int(page.width), int(page.height), QImage::Format_Grayscale8);
  img.fill(Qt::white);
  if (!img.save(path, "PNG")) {
    if (error) *error = QStringLiteral("cannot write %1").arg(path);
    return false;
  }
  return true;
}

}  // namespace ostrel::standin
