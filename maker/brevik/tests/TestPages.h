// Test pages for the page-analysis library: rendered text, page records, JPEG files and the
// independent PDF tools.
#pragma once

#include "Brevik/Brevik.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace testpages {

// A page record with its own pixels.
struct OwnedPage {
    std::vector<uint8_t> bytes;
    PATIMG page{};
    OwnedPage() = default;
    OwnedPage(const OwnedPage&) = delete;
    OwnedPage& operator=(const OwnedPage&) = delete;
};

// Black text on white, one line per entry.
QImage textPage(int width, int height, const QStringList& lines, int pixelSize);
// The lines most tests use.
QStringList sampleLines();
// Turned clockwise by `degrees` about the centre on a white canvas of the same size.
QImage slanted(const QImage& image, double degrees);
// Turned clockwise by a multiple of 90 degrees.
QImage quarterTurned(const QImage& image, int degreesClockwise);

// Into a page record of the given type (colour lines blue-green-red; black and white 1 = black),
// with `padding` extra bytes at the end of each line.
void fillPage(OwnedPage* out, const QImage& image, int32_t type, int dpi, int padding = 0);
// A page record back to an image (RGB888 or Grayscale8).
QImage imageOf(const PATIMG& page);

struct JpegOptions {
    int quality = 90;
    int densityUnit = 1;   // JFIF: 0 none, 1 dpi, 2 dots per cm
    int xDensity = 300;
    int yDensity = 300;
    bool jfif = true;
    int exifDpi = 0;       // > 0: an Exif segment with this X/Y resolution (dpi)
    bool cmyk = false;     // Adobe inverted CMYK (from the RGB image)
    bool gray = false;
};
std::vector<uint8_t> jpegBytes(const QImage& image, const JpegOptions& options = {});
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);

// Runs a program; stdout (and the exit code) of the run.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
RunResult run(const QString& program, const QStringList& args);
bool haveTool(const QString& program);

// A document made with one call sequence: mode, options, optional creator/producer.
struct DocumentOptions {
    int32_t mode = KOB_MODE_PDF;
    uint32_t language1 = 2, language2 = 0;
    uint32_t options = 0;
    std::string creator = "Ostrel SC1001";
    std::string producer = "Ostrel ZQ Pictavo2";
};
// exmodeset, exopen, submodeset(150); the result of the first failing call.
int32_t openPdf(const std::string& path, const DocumentOptions& options);

// Words of a text, lower-cased, letters only.
std::vector<std::string> wordsOf(const std::string& text);
// How many of the wanted words occur in the text.
int foundWords(const std::string& text, const std::vector<std::string>& wanted);

} // namespace testpages
