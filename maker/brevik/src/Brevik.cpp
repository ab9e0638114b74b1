// The library's calls: one document at a time (a PDF file, an OCR text file or an analysis-only
// context), its pages, and the page analysis calls.
#include "Brevik/Brevik.h"

#include "FaxG4.h"
#include "Files.h"
#include "JpegInfo.h"
#include "Ocr.h"
#include "PageImage.h"
#include "PdfWriter.h"

#include <allheaders.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unistd.h>
#include <unordered_set>

namespace brevik {
namespace {

// JPEG quality of page images by document mode.
constexpr int kQualityStandard = 85;
constexpr int kQualityHigh = 60;
// Pages slanted less than this are left as they are (a smaller turn only blurs the page).
constexpr double kMinDeskewRadians = 0.1 * M_PI / 180.0;
constexpr size_t kMaxPathBytes = 1023;

// The OCR text output: one UTF-8 file for the document, pages ended by a form feed. It appears at
// its path when the document is closed, and is empty when no page had text.
class TextOutput {
public:
    ~TextOutput() { discard(); }
    bool isOpen() const { return fd_ >= 0; }
    int32_t open(const std::string& path) {
        discard();
        fd_ = createHiddenTemp(path, &temp_);
        if (fd_ < 0) return KOB_ERR_FILE;
        path_ = path;
        anyText_ = false;
        failed_ = false;
        return KOB_OK;
    }
    void appendPage(const std::string& text) {
        bool hasText = false;
        for (unsigned char c : text)
            if (!std::isspace(c)) hasText = true;
        if (!hasText) return;
        anyText_ = true;
        std::string page = text;
        while (!page.empty() && (page.back() == '\n' || page.back() == ' ')) page.pop_back();
        page += "\n\f";
        writeAll(page.data(), page.size());
    }
    int32_t close() {
        if (fd_ < 0) return KOB_OK;
        bool ok = !failed_;
        if (ok && !anyText_) ok = ::ftruncate(fd_, 0) == 0;
        ok = ok && ::fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        ok = ok && ::rename(temp_.c_str(), path_.c_str()) == 0;
        if (!ok) ::unlink(temp_.c_str());
        temp_.clear();
        return ok ? KOB_OK : KOB_ERR_FILE;
    }
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }

private:
    void writeAll(const char* p, size_t n) {
        while (n > 0 && !failed_) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                failed_ = true;
                break;
            }
            p += w;
            n -= size_t(w);
        }
    }
    int fd_ = -1;
    std::string path_, temp_;
    bool anyText_ = false;
    bool failed_ = false;
};

enum class DocKind { None, Pdf, Analysis, OcrText };

// What a page's preparation needs of its document, taken under the lock.
struct PageWork {
    uint32_t options = 0;
    int32_t docMode = KOB_MODE_PDF;
    std::string language;
};

// A page analysed, recognised and encoded, not yet written into its document.
struct PreparedPage {
    PdfPage pdf;               // its image data is `data`
    std::vector<uint8_t> data;
    std::string text;          // OCR text mode
};

struct State {
    std::mutex mutex;
    // settings for the next document
    int32_t mode = KOB_MODE_PDF;
    uint32_t language1 = 2, language2 = 0;
    // the open document
    DocKind kind = DocKind::None;
    int32_t docMode = KOB_MODE_PDF;
    std::string language = "eng";
    uint32_t options = 0;
    PdfWriter pdf;
    TextOutput text;
    std::vector<uint8_t> thumbnail;
    JpegInfo thumbnailInfo;
    // pixels handed out to the caller, so that only those are ever freed
    std::unordered_set<void*> ownedPixels;
    // pages prepared ahead for the open document, by handle
    uint64_t document = 0;     // changes with every document
    std::map<int32_t, PreparedPage> prepared;
    int32_t lastHandle = 0;
    int preparing = 0;         // preparations running outside the lock
    std::condition_variable preparedOne;
    bool stopping = false;

    // At exit: running recognitions are stopped and awaited, so that nothing they use goes under
    // them; an unfinished document leaves no file. The loaded engines are left to the process's
    // end: tesseract's own shared state (its dictionary cache) is made when the first engine
    // loads, after this state, and so is gone by now; an engine taken apart after it frees what
    // that cache already freed.
    ~State() {
        stopRecognitions();
        std::unique_lock lock(mutex);
        stopping = true;
        preparedOne.wait(lock, [&] { return preparing == 0; });
        prepared.clear();
        pdf.discard();
        text.discard();
    }
};

// Made when the library loads, so that it goes after the libraries that use it (they end their
// work in their own exit handlers first).
State gState;

State& state() { return gState; }

// Ends the open document: a PDF with pages is completed, one without pages leaves no file.
int32_t endDocument(State& s) {
    int32_t rc = KOB_OK;
    if (s.kind == DocKind::Pdf) {
        if (s.pdf.pageCount() > 0) rc = s.pdf.close();
        else s.pdf.discard();
    } else if (s.kind == DocKind::OcrText) {
        rc = s.text.close();
    }
    s.kind = DocKind::None;
    s.thumbnail.clear();
    s.prepared.clear();
    ++s.document;
    return rc;
}

// /Rotate (clockwise) of the option bits; 0 without page rotation.
int rotationOf(uint32_t options) {
    if (!(options & KOB_OPTION_ROTATE_ON)) return 0;
    int k = int((options >> 9) & 3);
    return ((4 - k) % 4) * 90;
}

// The matrix from the page as shown upright (its image turned `turn` degrees counter-clockwise)
// back to the page's own space, so that text recognised on the upright image lies over the
// unturned image.
std::string uprightToPage(int turn, double widthPt, double heightPt) {
    switch (turn) {
    case 90: return "0 -1 1 0 0 " + pdfNumber(heightPt) + " cm ";
    case 180: return "-1 0 0 -1 " + pdfNumber(widthPt) + " " + pdfNumber(heightPt) + " cm ";
    case 270: return "0 1 -1 0 " + pdfNumber(widthPt) + " 0 cm ";
    default: return "";
    }
}

// Invisible text (render mode 3) over the words: each word's run is scaled to its box, and a space
// ends each word so that text extraction sees the breaks.
std::string textLayer(const std::vector<Word>& words, int heightPx, double xDpi, double yDpi, const std::string& cm) {
    if (words.empty()) return {};
    static const char* hex = "0123456789ABCDEF";
    std::string out = "q " + cm + "BT 3 Tr\n";
    for (const Word& w : words) {
        std::u16string units = utf8ToUtf16(w.text);
        if (units.empty()) continue;
        double size = std::max(1.0, (w.bottom - w.top) * 72.0 / yDpi);
        double width = (w.right - w.left) * 72.0 / xDpi;
        double natural = double(units.size()) * size * 0.5; // the font's advance is 500/1000
        double scale = std::clamp(100.0 * width / natural, 1.0, 10000.0);
        double x = w.left * 72.0 / xDpi;
        double y = (heightPx - w.bottom) * 72.0 / yDpi;
        out += "/" + std::string(PdfWriter::kTextFont) + " " + pdfNumber(size) + " Tf " + pdfNumber(scale) +
               " Tz 1 0 0 1 " + pdfNumber(x) + " " + pdfNumber(y) + " Tm <";
        units.push_back(u' ');
        for (char16_t u : units)
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
        out += "> Tj\n";
    }
    return out + "ET Q\n";
}

// Samples of a 1-bit page packed without line padding.
std::vector<uint8_t> packedLines(const PATIMG& page) {
    size_t payload = size_t(payloadBytes(page.type, page.width));
    std::vector<uint8_t> out(payload * size_t(page.height));
    for (int32_t y = 0; y < page.height; ++y)
        std::memcpy(out.data() + size_t(y) * payload, page.data + int64_t(y) * page.bytesPerLine, payload);
    return out;
}

struct TurnResult {
    int32_t rc = KOB_OK;
    bool known = false; // the direction was detected with confidence
    int degrees = 0;    // counter-clockwise turn that makes the text upright
};

TurnResult detectTurn(Pix* pix) {
    TurnResult r;
    float confidence = 0;
    r.rc = detectDirection(pix, &r.degrees, &confidence);
    r.known = r.rc == KOB_OK && confidence >= kDirectionConfidence;
    if (!r.known) r.degrees = 0;
    return r;
}

void takeThumbnail(State& s, PdfImage* thumb, PdfPage* page) {
    if (s.thumbnail.empty()) return;
    thumb->width = s.thumbnailInfo.width;
    thumb->height = s.thumbnailInfo.height;
    thumb->components = s.thumbnailInfo.components;
    thumb->dct = true;
    thumb->data = s.thumbnail.data();
    thumb->size = s.thumbnail.size();
    page->thumbnail = thumb;
}

bool pathArgument(const char* p) { return p && *p && std::strlen(p) <= 4096; }

PageWork workOf(const State& s, uint32_t options) { return PageWork{options, s.docMode, s.language}; }

// A prepared page into the PDF, with the thumbnail given for it.
int32_t commitPdfPage(State& s, PreparedPage& p) {
    if (!p.data.empty()) {
        p.pdf.image.data = p.data.data();
        p.pdf.image.size = p.data.size();
    }
    PdfImage thumb;
    takeThumbnail(s, &thumb, &p.pdf);
    int32_t rc = s.pdf.addPage(p.pdf);
    s.thumbnail.clear();
    return rc;
}

// A page image for the PDF, corrected first when the options ask for it. Touches no state: it
// runs outside the lock when pages are prepared ahead.
int32_t prepareRaster(const PageWork& w, const PATIMG& page, PreparedPage* prepared) {
    const uint32_t opt = w.options;
    const bool searchable = opt & KOB_OPTION_SEARCHABLE, deskew = opt & KOB_OPTION_DESKEW,
               direction = opt & KOB_OPTION_DIRECTION;
    int rotate = rotationOf(opt);
    PixPtr pix;
    bool changed = false;
    if (searchable && !languageAvailable(w.language)) return KOB_ERR_DICTIONARY;
    if (searchable || deskew || direction) {
        // A page that is only recognised is taken as recognition takes it; one that may be
        // corrected keeps its colour for the corrected image.
        pix = deskew || direction ? pixFromPage(page) : recognitionPixFromPage(page);
        if (!pix) return KOB_ERR_MEMORY;
    }
    if (direction) {
        TurnResult t = detectTurn(pix.get());
        if (t.rc != KOB_OK) return t.rc;
        if (t.known) {
            // The page is shown with its text upright, whatever rotation it was given.
            rotate = 0;
            if (t.degrees) {
                pix = turnCounterClockwise(pix.get(), t.degrees);
                if (!pix) return KOB_ERR_MEMORY;
                changed = true;
            }
        }
    }
    if (deskew) {
        double angle = findSkew(pix.get());
        if (std::fabs(angle) >= kMinDeskewRadians) {
            pix = straighten(pix.get(), angle);
            if (!pix) return KOB_ERR_MEMORY;
            changed = true;
        }
    }
    PATIMG corrected{};
    const PATIMG* out = &page;
    if (changed) {
        int32_t rc = pageFromPix(pix.get(), page.type, &corrected);
        if (rc != KOB_OK) return rc;
        out = &corrected;
    }
    struct Free {
        PATIMG* p;
        ~Free() { std::free(p->data); }
    } freeCorrected{&corrected};

    const double xDpi = usableDpi(out->xResolution), yDpi = usableDpi(out->yResolution);
    PdfPage& pdfPage = prepared->pdf;
    pdfPage.widthPt = out->width * 72.0 / xDpi;
    pdfPage.heightPt = out->height * 72.0 / yDpi;
    pdfPage.rotate = rotate;
    std::vector<uint8_t>& encoded = prepared->data;
    PdfImage& img = pdfPage.image;
    img.width = out->width;
    img.height = out->height;
    if (out->type == PATIMG_TYPE_BW && w.docMode == KOB_MODE_PDF_HIGH) {
        // Group 4 fax coding: several times smaller than Flate for scanned text.
        if (!pix) pix = pixFromPage(*out); // else it already holds the page as it is embedded
        bool blackIs1 = false;
        if (!pix || !encodeFaxG4(pix.get(), &encoded, &blackIs1))
            return KOB_ERR_MEMORY;
        img.bitsPerComponent = 1;
        img.components = 1;
        img.faxG4 = true;
        img.faxBlackIs1 = blackIs1;
    } else if (out->type == PATIMG_TYPE_BW) {
        try {
            encoded = packedLines(*out);
        } catch (...) {
            return KOB_ERR_MEMORY;
        }
        img.bitsPerComponent = 1;
        img.components = 1;
        img.oneIsBlack = true;
    } else {
        if (!encodeJpeg(*out, w.docMode == KOB_MODE_PDF_HIGH ? kQualityHigh : kQualityStandard, &encoded))
            return KOB_ERR_MEMORY;
        img.components = out->type == PATIMG_TYPE_GRAY ? 1 : 3;
        img.dct = true;
    }
    if (searchable) {
        // The page image is encoded; recognition needs no colour of its own from here on.
        pix = forRecognition(std::move(pix));
        if (!pix) return KOB_ERR_MEMORY;
        std::vector<Word> words;
        Pix* recognised = pix.release();
        int32_t rc = recognise(&recognised, w.language, int(xDpi), &words, nullptr);
        if (rc != KOB_OK) return rc;
        pdfPage.textLayer = textLayer(words, out->height, xDpi, yDpi, "");
    }
    return KOB_OK;
}

// A JPEG file for the PDF with its bytes unchanged; direction correction is done by the page's
// rotation. Touches no state, as prepareRaster.
int32_t prepareJpeg(const PageWork& w, std::vector<uint8_t> bytes, const JpegInfo& info, PreparedPage* prepared) {
    const uint32_t opt = w.options;
    const bool searchable = opt & KOB_OPTION_SEARCHABLE, direction = opt & KOB_OPTION_DIRECTION;
    double xDpi = 0, yDpi = 0;
    resolutionOrDefault(info, &xDpi, &yDpi);
    PdfPage& page = prepared->pdf;
    page.widthPt = info.width * 72.0 / xDpi;
    page.heightPt = info.height * 72.0 / yDpi;
    page.rotate = rotationOf(opt);
    page.image.width = info.width;
    page.image.height = info.height;
    page.image.components = info.components;
    page.image.invertedCmyk = info.components == 4 && info.adobe;
    page.image.dct = true;
    if (searchable && !languageAvailable(w.language)) return KOB_ERR_DICTIONARY;
    if (searchable || direction) {
        // The text direction is found on the colour page; recognition alone takes the page as it
        // would take it, decoded straight into that.
        PixPtr pix;
        int32_t rc = KOB_OK;
        if (direction) {
            PATIMG decoded{};
            rc = decodeJpeg(bytes.data(), bytes.size(), &decoded);
            if (rc != KOB_OK) return rc;
            decoded.xResolution = int32_t(xDpi);
            decoded.yResolution = int32_t(yDpi);
            pix = pixFromPage(decoded);
            std::free(decoded.data);
            if (!pix) return KOB_ERR_MEMORY;
        } else {
            rc = decodeJpegForRecognition(bytes.data(), bytes.size(), int32_t(xDpi), int32_t(yDpi), &pix);
            if (rc != KOB_OK) return rc;
        }
        int turn = 0;
        if (direction) {
            TurnResult t = detectTurn(pix.get());
            if (t.rc != KOB_OK) return t.rc;
            if (t.known) {
                turn = t.degrees;
                page.rotate = (360 - turn) % 360;
                if (turn) {
                    pix = turnCounterClockwise(pix.get(), turn);
                    if (!pix) return KOB_ERR_MEMORY;
                }
            }
        }
        if (searchable) {
            pix = forRecognition(std::move(pix));
            if (!pix) return KOB_ERR_MEMORY;
            std::vector<Word> words;
            bool quarter = turn == 90 || turn == 270;
            double ux = quarter ? yDpi : xDpi, uy = quarter ? xDpi : yDpi;
            const int height = int(pixGetHeight(pix.get()));
            Pix* recognised = pix.release();
            rc = recognise(&recognised, w.language, int(ux), &words, nullptr);
            if (rc != KOB_OK) return rc;
            page.textLayer = textLayer(words, height, ux, uy, uprightToPage(turn, page.widthPt, page.heightPt));
        }
    }
    prepared->data = std::move(bytes);
    return KOB_OK;
}

// The recognised text of a page for the OCR text output.
int32_t prepareText(const PageWork& w, const PATIMG& page, PreparedPage* prepared) {
    Pix* pix = recognitionPixFromPage(page).release();
    if (!pix) return KOB_ERR_MEMORY;
    return recognise(&pix, w.language, int(usableDpi(page.xResolution)), nullptr, &prepared->text);
}

// A JPEG file's bytes, checked as the library reads them.
int32_t readJpeg(const char* path, std::vector<uint8_t>* bytes, JpegInfo* info) {
    if (!readWholeFile(path, bytes)) return KOB_ERR_FILE;
    if (!parseJpeg(bytes->data(), bytes->size(), info) || !jpegTablesUsable(bytes->data(), bytes->size()))
        return KOB_ERR_FILE;
    return KOB_OK;
}

// A JPEG file decoded for recognition, with the file's resolution (else 300 dpi).
int32_t prepareJpegText(const PageWork& w, const std::vector<uint8_t>& bytes, const JpegInfo& info,
                        PreparedPage* prepared) {
    double xDpi = 0, yDpi = 0;
    resolutionOrDefault(info, &xDpi, &yDpi);
    PixPtr pix;
    const int32_t rc = decodeJpegForRecognition(bytes.data(), bytes.size(), int32_t(xDpi), int32_t(yDpi), &pix);
    if (rc != KOB_OK) return rc;
    Pix* recognised = pix.release();
    return recognise(&recognised, w.language, int(usableDpi(int32_t(xDpi))), nullptr, &prepared->text);
}

// A page prepared of the open document (PDF or OCR text), through `prepare`, which touches no
// state. With `ahead` it runs outside the lock and the page is kept under a new handle; else
// under the lock and the page is written at once.
template <typename Prepare>
int32_t preparePage(uint32_t options, bool useOptions, int32_t* handle, Prepare prepare) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (s.stopping || (s.kind != DocKind::Pdf && s.kind != DocKind::OcrText)) return KOB_ERR_PARAMETER;
    if (s.kind == DocKind::OcrText && !s.text.isOpen()) return KOB_ERR_PARAMETER;
    const PageWork work = workOf(s, useOptions ? options : s.options);
    const DocKind kind = s.kind;
    PreparedPage page;
    auto run = [&] {
        try {
            return prepare(kind, work, &page);
        } catch (const std::bad_alloc&) {
            return KOB_ERR_MEMORY;
        }
    };
    if (!handle) {
        int32_t rc = run();
        if (rc != KOB_OK) return rc;
        if (kind == DocKind::Pdf) return commitPdfPage(s, page);
        s.text.appendPage(page.text);
        return KOB_OK;
    }
    const uint64_t document = s.document;
    ++s.preparing;
    lock.unlock();
    int32_t rc = run();
    lock.lock();
    --s.preparing;
    s.preparedOne.notify_all();
    if (rc != KOB_OK) return rc;
    // The document was closed or replaced meanwhile: the page has nowhere to go.
    if (s.document != document || s.stopping) return KOB_ERR_PARAMETER;
    s.lastHandle = s.lastHandle == INT32_MAX ? 1 : s.lastHandle + 1;
    s.prepared.insert_or_assign(s.lastHandle, std::move(page));
    *handle = s.lastHandle;
    return KOB_OK;
}

int32_t makePage(const PATIMG* page, uint32_t options, bool useOptions, int32_t* handle) {
    if (!validPage(page)) return KOB_ERR_PARAMETER;
    return preparePage(options, useOptions, handle, [page](DocKind kind, const PageWork& w, PreparedPage* p) {
        return kind == DocKind::Pdf ? prepareRaster(w, *page, p) : prepareText(w, *page, p);
    });
}

int32_t addJpegFile(const char* jpegPath, uint32_t options, bool useOptions, int32_t* handle) {
    if (!pathArgument(jpegPath)) return KOB_ERR_PARAMETER;
    return preparePage(options, useOptions, handle, [jpegPath](DocKind kind, const PageWork& w, PreparedPage* p) {
        std::vector<uint8_t> bytes;
        JpegInfo info;
        int32_t rc = readJpeg(jpegPath, &bytes, &info);
        if (rc != KOB_OK) return rc;
        return kind == DocKind::Pdf ? prepareJpeg(w, std::move(bytes), info, p) : prepareJpegText(w, bytes, info, p);
    });
}

} // namespace
} // namespace brevik

using namespace brevik;

BREVIK_API int32_t KOBC_changepath(const char* folder) {
    if (!folder || std::strlen(folder) > kMaxPathBytes) return KOB_ERR_PARAMETER;
    State& s = state();
    std::lock_guard lock(s.mutex);
    setDictionaryFolder(folder);
    return KOB_OK;
}

BREVIK_API int32_t KOBC_exmodeset(int32_t mode, uint32_t language1, uint32_t language2) {
    if (mode != KOB_MODE_PDF && mode != KOB_MODE_OCR_TEXT && mode != KOB_MODE_PDF_HIGH) return KOB_ERR_PARAMETER;
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.mode = mode;
    s.language1 = language1;
    s.language2 = language2;
    return KOB_OK;
}

BREVIK_API int32_t KOBC_exopen(const char* path, uint32_t options, int32_t) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // A document left open is replaced (a caller that only analysed pages never closes one).
    endDocument(s);
    s.docMode = s.mode;
    s.language = languageFor(s.language1, s.language2);
    s.options = options;
    const bool withFile = path && *path;
    if (s.docMode == KOB_MODE_OCR_TEXT) {
        if (!languageAvailable(s.language)) return KOB_ERR_DICTIONARY;
        s.kind = DocKind::OcrText;
        return KOB_OK;
    }
    if (!withFile) {
        s.kind = DocKind::Analysis;
        return KOB_OK;
    }
    if (!pathArgument(path)) return KOB_ERR_PARAMETER;
    if ((options & KOB_OPTION_SEARCHABLE) && !languageAvailable(s.language)) return KOB_ERR_DICTIONARY;
    int32_t rc = s.pdf.open(path);
    if (rc != KOB_OK) return rc;
    s.kind = DocKind::Pdf;
    return KOB_OK;
}

BREVIK_API int32_t KOBC_submodeset(int32_t kind, const void* record) {
    if (!record) return KOB_ERR_PARAMETER;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.kind == DocKind::None) return KOB_ERR_PARAMETER;
    switch (kind) {
    case KOB_SUBMODE_PDFINFO: {
        auto* r = static_cast<const KOB_PDFINFO_RECORD*>(record);
        auto text = [](const char* p) { return p ? std::string(p, strnlen(p, 64)) : std::string(); };
        if (s.kind == DocKind::Pdf) s.pdf.setInfo(text(r->creator), text(r->producer));
        return KOB_OK;
    }
    case KOB_SUBMODE_OCROUTPUT: {
        auto* r = static_cast<const KOB_OCROUTPUT_RECORD*>(record);
        if (s.kind != DocKind::OcrText || !pathArgument(r->path)) return KOB_ERR_PARAMETER;
        if (s.text.isOpen()) {
            int32_t rc = s.text.close();
            if (rc != KOB_OK) return rc;
        }
        return s.text.open(r->path);
    }
    case KOB_SUBMODE_BWPAGE:
        return KOB_OK;
    default:
        return KOB_ERR_PARAMETER;
    }
}

BREVIK_API int32_t KOBC_changeoption(uint32_t options) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.kind == DocKind::None) return KOB_ERR_PARAMETER;
    s.options = options;
    return KOB_OK;
}

BREVIK_API int32_t KOBC_spmake(const PATIMG* page, const PATIMG_RECT*) { return makePage(page, 0, false, nullptr); }

BREVIK_API int32_t KOBC_addimage(const char* jpegPath) { return addJpegFile(jpegPath, 0, false, nullptr); }

BREVIK_API int32_t KOBC_spprepare(const PATIMG* page, uint32_t options, int32_t* handle) {
    if (!handle) return KOB_ERR_PARAMETER;
    return makePage(page, options, true, handle);
}

BREVIK_API int32_t KOBC_addimageprepare(const char* jpegPath, uint32_t options, int32_t* handle) {
    if (!handle) return KOB_ERR_PARAMETER;
    return addJpegFile(jpegPath, options, true, handle);
}

BREVIK_API int32_t KOBC_spcommit(int32_t handle) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.prepared.find(handle);
    if (it == s.prepared.end()) return KOB_ERR_PARAMETER;
    PreparedPage page = std::move(it->second);
    s.prepared.erase(it);
    if (s.kind == DocKind::Pdf) return commitPdfPage(s, page);
    s.text.appendPage(page.text);
    return KOB_OK;
}

BREVIK_API int32_t KOBC_spdrop(int32_t handle) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.prepared.erase(handle) ? KOB_OK : KOB_ERR_PARAMETER;
}

BREVIK_API int32_t KOBC_PDFthumbnail(const uint8_t* jpegBytes, uint32_t size, int32_t, int32_t, int32_t, int32_t) {
    if (!jpegBytes || size == 0) return KOB_ERR_PARAMETER;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.kind != DocKind::Pdf) return KOB_ERR_PARAMETER;
    JpegInfo info;
    // Thumbnails are gray or RGB; the colour space comes from the image itself.
    if (!parseJpeg(jpegBytes, size, &info) || info.components == 4 || !jpegTablesUsable(jpegBytes, size))
        return KOB_ERR_PARAMETER;
    try {
        s.thumbnail.assign(jpegBytes, jpegBytes + size);
    } catch (...) {
        return KOB_ERR_MEMORY;
    }
    s.thumbnailInfo = info;
    return KOB_OK;
}

BREVIK_API int32_t KOBC_exclose(uint32_t*) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.kind == DocKind::None) return KOB_ERR_PARAMETER;
    return endDocument(s);
}

BREVIK_API int32_t KOBD_spdetect(const PATIMG* page, int32_t* direction, double* angle) {
    if (!validPage(page)) return KOB_ERR_PARAMETER;
    if (!direction && !angle) return KOB_OK;
    State& s = state();
    std::lock_guard lock(s.mutex);
    PixPtr pix = pixFromPage(*page);
    if (!pix) return KOB_ERR_MEMORY;
    int turn = 0;
    if (direction) {
        TurnResult t = detectTurn(pix.get());
        if (t.rc != KOB_OK) return t.rc;
        turn = t.degrees;
        *direction = turn;
    }
    if (angle) {
        // The slant is measured on the upright page (its text lines horizontal); quarter turns do
        // not change it.
        if (turn) {
            pix = turnCounterClockwise(pix.get(), turn);
            if (!pix) return KOB_ERR_MEMORY;
        }
        *angle = findSkew(pix.get());
    }
    return KOB_OK;
}

BREVIK_API int32_t KOBF_spcorrect(const PATIMG* source, PATIMG* destination, int32_t direction, double angle) {
    int turn = 0;
    if (!validPage(source) || !destination || !normaliseDirection(direction, &turn) || !std::isfinite(angle))
        return KOB_ERR_PARAMETER;
    State& s = state();
    std::lock_guard lock(s.mutex);
    PixPtr pix = pixFromPage(*source);
    if (!pix) return KOB_ERR_MEMORY;
    if (turn) {
        pix = turnCounterClockwise(pix.get(), turn);
        if (!pix) return KOB_ERR_MEMORY;
    }
    if (angle != 0.0) {
        pix = straighten(pix.get(), angle);
        if (!pix) return KOB_ERR_MEMORY;
    }
    PATIMG out{};
    int32_t rc = pageFromPix(pix.get(), source->type, &out);
    if (rc != KOB_OK) return rc;
    try {
        s.ownedPixels.insert(out.data);
    } catch (...) {
        std::free(out.data);
        return KOB_ERR_MEMORY;
    }
    *destination = out;
    return KOB_OK;
}

BREVIK_API int32_t KOBF_spJPEGdecode(const char* jpegPath, int32_t, PATIMG* destination) {
    if (!pathArgument(jpegPath) || !destination) return KOB_ERR_PARAMETER;
    std::vector<uint8_t> bytes;
    if (!readWholeFile(jpegPath, &bytes)) return KOB_ERR_FILE;
    PATIMG out{};
    int32_t rc = decodeJpeg(bytes.data(), bytes.size(), &out);
    if (rc != KOB_OK) return rc;
    JpegInfo info;
    parseJpeg(bytes.data(), bytes.size(), &info); // only for the resolution; 300 dpi when it names none
    double xDpi = 0, yDpi = 0;
    resolutionOrDefault(info, &xDpi, &yDpi);
    out.xResolution = int32_t(xDpi);
    out.yResolution = int32_t(yDpi);
    State& s = state();
    std::lock_guard lock(s.mutex);
    try {
        s.ownedPixels.insert(out.data);
    } catch (...) {
        std::free(out.data);
        return KOB_ERR_MEMORY;
    }
    *destination = out;
    return KOB_OK;
}

BREVIK_API int32_t KOBF_spfreeimage(PATIMG* page) {
    if (!page) return KOB_ERR_PARAMETER;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!page->data) return KOB_OK;
    // Only pixels this library handed out are freed; anything else is the caller's.
    if (s.ownedPixels.erase(page->data) == 0) return KOB_ERR_PARAMETER;
    std::free(page->data);
    page->data = nullptr;
    return KOB_OK;
}
