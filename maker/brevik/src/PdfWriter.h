// A small PDF writer that streams one page at a time: each page's objects are written when the page
// arrives, only their byte offsets are kept, and the page tree, the document information, the
// cross-reference table and the trailer follow at the end. The file is written beside its final
// path under a hidden temporary name and renamed into place once complete, so the final path never
// holds a partial document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace brevik {

struct PdfImage {
    int width = 0;
    int height = 0;
    int bitsPerComponent = 8;
    int components = 3;          // 1 gray, 3 RGB, 4 CMYK
    bool dct = false;            // the data is a JPEG stream (else Flate-compressed samples)
    bool invertedCmyk = false;   // Adobe-style inverted CMYK JPEG
    bool oneIsBlack = false;     // 1-bit samples where 1 is black
    bool faxG4 = false;          // CCITT group 4 data of a 1-bit image
    bool faxBlackIs1 = false;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

struct PdfPage {
    PdfImage image;
    const PdfImage* thumbnail = nullptr;
    double widthPt = 0;          // the image's size on the page
    double heightPt = 0;
    int rotate = 0;              // clockwise, a multiple of 90
    std::string textLayer;       // content operators drawn after the image; needs the text font
};

class PdfWriter {
public:
    PdfWriter() = default;
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;
    ~PdfWriter();

    // Starts a document for the path. KOB_OK or KOB_ERR_FILE.
    int32_t open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    int pageCount() const { return int(pageIds_.size()); }

    // The /Info texts (UTF-8); empty texts are left out.
    void setInfo(const std::string& creator, const std::string& producer);

    // Writes one page. KOB_OK, KOB_ERR_FILE or KOB_ERR_MEMORY.
    int32_t addPage(const PdfPage& page);

    // Completes the document and moves it to its path. KOB_OK or KOB_ERR_FILE (then nothing is
    // left behind).
    int32_t close();
    // Drops the document; nothing appears at the path.
    void discard();

    // The font name used by text layers.
    static constexpr const char* kTextFont = "F1";

private:
    int newObject();
    void beginObject(int id);
    void put(const void* data, size_t size);
    void put(const std::string& s) { put(s.data(), s.size()); }
    void writeStream(int id, const std::string& dict, const uint8_t* data, size_t size);
    int32_t writeImage(int id, const PdfImage& image, bool thumbnail);
    int32_t ensureFont();

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string tempPath_;
    uint64_t offset_ = 0;
    bool failed_ = false;
    std::vector<uint64_t> offsets_;  // by object number; 0 = not written
    std::vector<int> pageIds_;
    int catalogId_ = 0;
    int pagesId_ = 0;
    int infoId_ = 0;
    int fontId_ = 0;
    std::string creator_;
    std::string producer_;
};

// Text helpers shared with the text layer.
std::u16string utf8ToUtf16(const std::string& s);
std::string pdfNumber(double v);
std::string pdfTextString(const std::string& utf8);

// Flate-compresses (zlib). False when out of memory.
bool deflateBytes(const uint8_t* data, size_t size, std::vector<uint8_t>* out, int level = 6);

} // namespace brevik
