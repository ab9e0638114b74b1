// Page images of the stand-in scanner: rendered test documents, read row by row for bands or
// written as TIFF, JPEG or PNG.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace ostrel::standin {

// A page in the sample layout of the scan: rows of bytesPerRow bytes (no padding), 1-bit rows
// packed most significant bit first with 1 = white (the TIFF is written MinIsBlack), 16-bit
// samples in host order.
struct Page {
  uint32_t width = 0, height = 0;
  uint32_t bitsPerSample = 8, samplesPerPixel = 1;
  uint32_t resolution = 300;
  uint32_t pixelDataType = 1;
  int pageNumber = 1;
  bool back = false;
  bool uniform = false;  // plain white page (rows made on the fly)
  QImage image;          // rendered content (Grayscale8 or RGB888) unless uniform

  uint32_t bitsPerPixel() const { return bitsPerSample * samplesPerPixel; }
  size_t bytesPerRow() const { return (size_t(width) * bitsPerPixel() + 7) / 8; }
  // Row y in the page's sample layout, page mark included.
  void row(uint32_t y, uint8_t* out) const;
};

// Renders a test document: white paper, a grey gradient strip, lines of text and a photo area.
Page renderPage(uint32_t width, uint32_t height, uint32_t resolution, uint32_t pixelDataType, uint32_t bitDepth,
                int pageNumber, bool back, bool uniform);

bool writeTiff(const Page& page, const QString& path, bool lzw, QString* error);
bool writeJpeg(const Page& page, const QString& path, int quality, QString* error);
bool writePng(const Page& page, const QString& path, QString* error);

}  // namespace ostrel::standin
