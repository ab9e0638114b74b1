// The streaming PDF writer: pages written as they arrive, the text layer's font, the closing tables.
#include "PdfWriter.h"

#include "Brevik/Brevik.h"
#include "Files.h"
#include "Ocr.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace brevik {

// ---- text helpers ----

std::u16string utf8ToUtf16(const std::string& s) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            // A stray continuation byte or an impossible lead byte; length 0 makes the check below
            // fail.
            len = 0;
        }
        // A sequence cut off by the end of the string fails here, before its missing bytes would
        // be read.
        bool ok = len > 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = cp << 6 | (cc & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past the Unicode range and encoded surrogates. C0 80
        // would decode to 0, below the 0x80 that two bytes must reach.
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            // Skips one byte and not the whole claimed length, so a valid character right after a
            // broken lead byte is still found.
            i += 1;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: 0x1F600 leaves 0xF600, whose upper part 0x3D gives
            // D83D and lower part 0x200 gives DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

std::string pdfNumber(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    // to_chars ignores the locale, so the decimal sign is a point, and the fixed format avoids
    // exponents, which PDF does not allow.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    std::string s(buf, r.ptr);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // Small negative values round to "-0.000" and are trimmed to "-0". By the same trimming 612 is
    // written as "612" and 12.5 as "12.5".
    if (s == "-0") s = "0";
    return s;
}

// Printable ASCII becomes a literal string with brackets and backslashes escaped. Anything else,
// control characters included, becomes big-endian UTF-16 in hex after the mark FEFF, so the single
// character U+00E9 gives <FEFF00E9>.
std::string pdfTextString(const std::string& utf8) {
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c < 0x20 || c > 0x7E) ascii = false;
    if (ascii) {
        std::string out = "(";
        for (char c : utf8) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        return out + ")";
    }
    static const char* hex = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (char16_t u : utf8ToUtf16(utf8))
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
    return out + ">";
}

// Feeds input and offers output in windows of at most 1 GiB. On false the contents of out are of
// no use; exceptions from resizing are turned into false, and deflateEnd runs in either case.
bool deflateBytes(const uint8_t* data, size_t size, std::vector<uint8_t>* out, int level) {
    constexpr size_t kStep = size_t(1) << 30; // zlib counts in unsigned int
    z_stream zs{};
    if (deflateInit(&zs, level) != Z_OK) return false;
    bool ok = true;
    try {
        out->resize(std::max<size_t>(64, deflateBound(&zs, uLong(size))));
        size_t inPos = 0;
        zs.next_out = out->data();
        zs.avail_out = uInt(std::min(out->size(), kStep));
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (zs.avail_in == 0 && inPos < size) {
                size_t step = std::min(size - inPos, kStep);
                zs.next_in = const_cast<Bytef*>(data + inPos);
                zs.avail_in = uInt(step);
                inPos += step;
            }
            if (zs.avail_out == 0) {
                // The window can be used up while the buffer still has room, so the buffer doubles
                // only when it is really full. next_out is set anew because resizing may move the
                // data.
                size_t used = size_t(zs.next_out - out->data());
                if (used == out->size()) out->resize(out->size() * 2);
                zs.next_out = out->data() + used;
                zs.avail_out = uInt(std::min(out->size() - used, kStep));
            }
            // inPos counts bytes handed over, so the finish flag starts with the last piece and
            // stays on until the stream ends.
            rc = deflate(&zs, inPos == size ? Z_FINISH : Z_NO_FLUSH);
            // Z_BUF_ERROR means that no progress was possible with the present windows; the next
            // round supplies more space or input.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                ok = false;
                break;
            }
        }
        out->resize(size_t(zs.next_out - out->data()));
    } catch (...) {
        ok = false;
    }
    deflateEnd(&zs);
    return ok;
}

// ---- writer ----

namespace {

std::string pdfDate() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%SZ", &tm);
    return buf;
}

} // namespace

// A document that was not closed is dropped together with its temporary file.
PdfWriter::~PdfWriter() { discard(); }

// Ends any unfinished document first, then writes to a temporary file; the target name is touched
// in close, by the rename.
int32_t PdfWriter::open(const std::string& path) {
    discard();
    if (path.empty()) return KOB_ERR_FILE;
    int fd = createHiddenTemp(path, &tempPath_);
    if (fd < 0) {
        tempPath_.clear();
        return KOB_ERR_FILE;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return KOB_ERR_FILE;
    }
    // Has to come before the first output on the stream.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    path_ = path;
    offset_ = 0;
    failed_ = false;
    // Object numbers index offsets_. Slot 0 belongs to the free entry that heads the
    // cross-reference table, so real objects start at 1.
    offsets_.assign(1, 0);
    pageIds_.clear();
    fontId_ = 0;
    creator_.clear();
    producer_.clear();
    // Numbered now and written in close: pages must name their parent at once, while the page tree
    // needs the list of finished pages.
    catalogId_ = newObject();
    pagesId_ = newObject();
    infoId_ = newObject();
    // The second line marks the file as binary for transfer programs.
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    if (failed_) {
        discard();
        return KOB_ERR_FILE;
    }
    return KOB_OK;
}

// open clears both strings, so this takes effect between open and close.
void PdfWriter::setInfo(const std::string& creator, const std::string& producer) {
    creator_ = creator;
    producer_ = producer;
}

// Reserves a number without writing anything. An offset of 0 marks it as unwritten, which cannot
// be mistaken for a real place because the file header comes first.
int PdfWriter::newObject() {
    offsets_.push_back(0);
    return int(offsets_.size() - 1);
}

// Records the current offset for the cross-reference table, so the object's bytes must follow
// directly.
void PdfWriter::beginObject(int id) {
    offsets_[size_t(id)] = offset_;
    put(std::to_string(id) + " 0 obj\n");
}

// After the first short write further output is dropped and failed_ stays set, so callers can
// write a whole run and test once. offset_ is counted here, which is why output must go through
// this method.
void PdfWriter::put(const void* data, size_t size) {
    if (!file_ || failed_ || size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
    offset_ += size;
}

// Length covers the data alone, not the line break before endstream. dict is either empty or
// starts with a space and names the filter that was applied to the data.
void PdfWriter::writeStream(int id, const std::string& dict, const uint8_t* data, size_t size) {
    beginObject(id);
    put("<<" + dict + " /Length " + std::to_string(size) + ">>\nstream\n");
    put(data, size);
    put("\nendstream\nendobj\n");
}

// Fax and JPEG data are passed through as they are, with the matching filter named; other data are
// taken as raw samples and deflated here.
int32_t PdfWriter::writeImage(int id, const PdfImage& image, bool thumbnail) {
    std::string dict = thumbnail ? "" : " /Type /XObject /Subtype /Image";
    dict += " /Width " + std::to_string(image.width) + " /Height " + std::to_string(image.height);
    dict += " /BitsPerComponent " + std::to_string(image.bitsPerComponent);
    dict += image.components == 1 ? " /ColorSpace /DeviceGray"
            : image.components == 4 ? " /ColorSpace /DeviceCMYK"
                                    : " /ColorSpace /DeviceRGB";
    // The reversed ranges make a stored 255 mean no ink, so inverted files can be embedded without
    // touching their data.
    if (image.components == 4 && image.invertedCmyk) dict += " /Decode [1 0 1 0 1 0 1 0]";
    if (image.oneIsBlack) dict += " /Decode [1 0]";
    if (image.faxG4) {
        // K -1 selects Group 4 coding, which needs the line width from Columns to be decoded.
        dict += " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(image.width) + " /Rows " +
                std::to_string(image.height) + (image.faxBlackIs1 ? " /BlackIs1 true" : "") + " >>";
        writeStream(id, dict, image.data, image.size);
        return KOB_OK;
    }
    if (image.dct) {
        dict += " /Filter /DCTDecode";
        writeStream(id, dict, image.data, image.size);
        return KOB_OK;
    }
    std::vector<uint8_t> packed;
    if (!deflateBytes(image.data, image.size, &packed)) return KOB_ERR_MEMORY;
    dict += " /Filter /FlateDecode";
    writeStream(id, dict, packed.data(), packed.size());
    return KOB_OK;
}

// A Type0 font whose codes are the UTF-16 code units of the text, all drawn with the one empty glyph
// of a glyph-less TrueType font; the ToUnicode map gives text extraction the characters back.
int32_t PdfWriter::ensureFont() {
    // The font is written once per document and shared by the pages with text. fontId_ is set at
    // the very end, so after a failure the next call starts again with new numbers.
    if (fontId_) return KOB_OK;
    int type0 = newObject(), cid = newObject(), descriptor = newObject(), toUnicode = newObject(),
        cidToGid = newObject();
    std::string folder = findDataFile("pdf.ttf");
    std::vector<uint8_t> fontBytes;
    int fontFile = 0;
    // The font file gets a number only once it has been read; without it the descriptor leaves out
    // FontFile2 and the document is still written.
    if (!folder.empty() && readWholeFile(folder + "pdf.ttf", &fontBytes) && !fontBytes.empty()) fontFile = newObject();

    beginObject(type0);
    put("<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H /DescendantFonts [" +
        std::to_string(cid) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>\nendobj\n");
    beginObject(cid);
    put("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
        " /FontDescriptor " + std::to_string(descriptor) + " 0 R /DW 500 /CIDToGIDMap " +
        std::to_string(cidToGid) + " 0 R >>\nendobj\n");
    beginObject(descriptor);
    std::string fd = "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 0 500 1000]"
                     " /ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80";
    if (fontFile) fd += " /FontFile2 " + std::to_string(fontFile) + " 0 R";
    put(fd + " >>\nendobj\n");

    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    static const char* hex = "0123456789ABCDEF";
    for (int block = 0; block < 256; block += 100) {
        // A bfrange section may hold at most 100 entries, so the 256 high bytes go out as 100, 100
        // and 56.
        int count = std::min(100, 256 - block);
        cmap += std::to_string(count) + " beginbfrange\n";
        for (int hi = block; hi < block + count; ++hi) {
            std::string h{hex[hi >> 4], hex[hi & 15]};
            // One range per high byte, because only the last byte may run within a range. For 0x41
            // this is <4100> <41FF> <4100>, which maps codes to themselves.
            cmap += "<" + h + "00> <" + h + "FF> <" + h + "00>\n";
        }
        cmap += "endbfrange\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    std::vector<uint8_t> packed;
    if (!deflateBytes(reinterpret_cast<const uint8_t*>(cmap.data()), cmap.size(), &packed)) return KOB_ERR_MEMORY;
    writeStream(toUnicode, " /Filter /FlateDecode", packed.data(), packed.size());

    // Every code to glyph 1, the font's only drawing glyph.
    std::vector<uint8_t> map(65536 * 2);
    // Two bytes per code, high byte first: the high bytes stay 0 and the low bytes become 1.
    for (size_t i = 0; i < 65536; ++i) map[2 * i + 1] = 1;
    if (!deflateBytes(map.data(), map.size(), &packed, 9)) return KOB_ERR_MEMORY;
    writeStream(cidToGid, " /Filter /FlateDecode", packed.data(), packed.size());

    if (fontFile) {
        writeStream(fontFile, " /Length1 " + std::to_string(fontBytes.size()), fontBytes.data(), fontBytes.size());
    }
    fontId_ = type0;
    return KOB_OK;
}

// Writes the parts first and the page object that names them last. Nothing is taken back on an
// error, but the number joins pageIds_ only at the end, so a failed page stays out of the page
// tree and the document can go on.
int32_t PdfWriter::addPage(const PdfPage& page) {
    if (!file_) return KOB_ERR_PARAMETER;
    int32_t rc = KOB_OK;
    if (!page.textLayer.empty()) rc = ensureFont();
    if (rc != KOB_OK) return rc;

    int thumbId = 0;
    if (page.thumbnail) {
        thumbId = newObject();
        if ((rc = writeImage(thumbId, *page.thumbnail, true)) != KOB_OK) return rc;
    }
    int imageId = newObject();
    if ((rc = writeImage(imageId, page.image, false)) != KOB_OK) return rc;

    // An image fills the unit square, so the matrix scales it to the page size in points. Q
    // restores the state, which leaves the text layer in plain page coordinates.
    std::string content = "q " + pdfNumber(page.widthPt) + " 0 0 " + pdfNumber(page.heightPt) + " 0 0 cm /Im0 Do Q\n";
    content += page.textLayer;
    int contentId = newObject();
    // Short contents are stored plain, where compression would save little.
    if (content.size() > 512) {
        std::vector<uint8_t> packed;
        if (!deflateBytes(reinterpret_cast<const uint8_t*>(content.data()), content.size(), &packed))
            return KOB_ERR_MEMORY;
        writeStream(contentId, " /Filter /FlateDecode", packed.data(), packed.size());
    } else {
        writeStream(contentId, "", reinterpret_cast<const uint8_t*>(content.data()), content.size());
    }

    int pageId = newObject();
    beginObject(pageId);
    std::string dict = "<< /Type /Page /Parent " + std::to_string(pagesId_) + " 0 R /MediaBox [0 0 " +
                       pdfNumber(page.widthPt) + " " + pdfNumber(page.heightPt) + "]";
    dict += " /Resources << /XObject << /Im0 " + std::to_string(imageId) + " 0 R >>";
    if (!page.textLayer.empty()) dict += " /Font << /" + std::string(kTextFont) + " " + std::to_string(fontId_) + " 0 R >>";
    dict += " /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >>";
    dict += " /Contents " + std::to_string(contentId) + " 0 R";
    // Brings negative turns into 0 to 359: -90 gives (-90 + 360) % 360 = 270. A result of 0 is the
    // default and is left out.
    int rotate = ((page.rotate % 360) + 360) % 360;
    if (rotate) dict += " /Rotate " + std::to_string(rotate);
    if (thumbId) dict += " /Thumb " + std::to_string(thumbId) + " 0 R";
    put(dict + " >>\nendobj\n");
    if (failed_) return KOB_ERR_FILE;
    pageIds_.push_back(pageId);
    return KOB_OK;
}

// Writes the three reserved objects, fills gaps, then adds the table and trailer, and finally
// gives the file its name. Whatever the outcome, file_ is null afterwards, and another call
// returns KOB_ERR_PARAMETER.
int32_t PdfWriter::close() {
    if (!file_) return KOB_ERR_PARAMETER;
    beginObject(pagesId_);
    std::string kids;
    for (int id : pageIds_) kids += (kids.empty() ? "" : " ") + std::to_string(id) + " 0 R";
    put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageIds_.size()) + " >>\nendobj\n");
    beginObject(infoId_);
    std::string info = "<<";
    if (!creator_.empty()) info += " /Creator " + pdfTextString(creator_);
    if (!producer_.empty()) info += " /Producer " + pdfTextString(producer_);
    std::string date = pdfDate();
    info += " /CreationDate (" + date + ") /ModDate (" + date + ")";
    put(info + " >>\nendobj\n");
    beginObject(catalogId_);
    put("<< /Type /Catalog /Pages " + std::to_string(pagesId_) + " 0 R >>\nendobj\n");

    // Objects of a page that failed half-way were numbered but never written: make them null
    // objects so that the cross-reference table stays exact.
    for (size_t i = 1; i < offsets_.size(); ++i) {
        if (offsets_[i] == 0) {
            beginObject(int(i));
            put("null\nendobj\n");
        }
    }
    // Taken after the last object, since startxref must point exactly at the table.
    uint64_t xref = offset_;
    put("xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n");
    char entry[32];
    for (size_t i = 1; i < offsets_.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]));
        // Entries must be exactly 20 bytes, as readers compute their positions: 10 digits, a
        // space, 5 digits, a space, the letter, a space and the line break.
        put(entry, 20);
    }
    // Sixteen random bytes as 32 hex digits; both parts of the ID are equal in a newly made file.
    std::random_device rd;
    std::string id;
    static const char* hex = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        unsigned v = rd() & 0xFF;
        id += hex[v >> 4];
        id += hex[v & 15];
    }
    put("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(catalogId_) +
        " 0 R /Info " + std::to_string(infoId_) + " 0 R /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");

    // The data are forced to disk before the rename, so that the final name does not appear with
    // contents still unwritten.
    bool ok = !failed_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    // fclose stands first in the expression so that the stream is closed even after an earlier
    // failure.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok) ok = ::rename(tempPath_.c_str(), path_.c_str()) == 0;
    if (!ok) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    pageIds_.clear();
    return ok ? KOB_OK : KOB_ERR_FILE;
}

// Does nothing when no document is open, so open and the destructor can call it freely. A file
// already at the target path is left alone.
void PdfWriter::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    pageIds_.clear();
}

} // namespace brevik
