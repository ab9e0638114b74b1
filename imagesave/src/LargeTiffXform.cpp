// The large uncompressed TIFF written line by line, its small TIFF reader and its read-back as raw lines.
#include "LargeTiffXform.h"

#include <stdio.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "DOX/DOX.h"
#include "SaveModuleCodes.h"

namespace dox {

namespace {

constexpr StatusCode kNoFileObject = 0xDF300;
// Lines are written and read in runs of about this many bytes (whole lines, at least one).
constexpr uint64_t kChunkBytes = 1 << 20;

// Turns a Qt path into the byte string that the POSIX calls below need. A null path becomes an
// empty string instead of a crash.
std::string local(const QString* q)
{
    return q ? QFile::encodeName(*q).toStdString() : std::string();
}

void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Most significant byte first, to match the "MM" mark that CreateTiff puts at the start of the
// file. The directory is built with these helpers too, so both must keep the same byte order.
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// One directory entry; a single SHORT sits in the first two bytes of its field.
void putEntry(std::vector<uint8_t>& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    put16(b, tag);
    put16(b, type);
    put32(b, count);
    // The short has to be left-aligned in the four-byte field: the value 3 becomes 00 03 00 00,
    // where put32 would give 00 00 00 03 and a big-endian reader would see 0. Three shorts do not
    // fit, so for them the value is a file offset and goes through put32.
    if (type == 3 && count == 1) {
        put16(b, value);
        put16(b, 0);
    } else {
        put32(b, value);
    }
}

// Converts 16-bit samples between the two byte orders in place; applying it twice restores the
// data. An odd last byte would be left alone.
void swapWords(uint8_t* p, uint64_t bytes)
{
    for (uint64_t i = 0; i + 1 < bytes; i += 2) std::swap(p[i], p[i + 1]);
}

// A null pointer gives false, so callers may ask before they know that a page has been prepared.
bool isOurType(const ISM_XFORM_INFO* x)
{
    return x && x->GetXformInputType() == SM_FORMAT_RAW && x->GetXformOutputType() == SM_FORMAT_LARGE_TIFF;
}

// Size in bytes of one value of a TIFF field type. A result of 0 makes TiffOpenRead skip the
// entry.
uint32_t typeSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: return 1;   // BYTE, ASCII, SBYTE
    case 3: case 8: return 2;           // SHORT, SSHORT
    case 4: case 9: case 11: return 4;  // LONG, SLONG, FLOAT
    case 5: case 10: case 12: return 8; // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;                  // UNDEFINED and unknown types carry no value here
    }
}

// Byte-order-aware access to an open file. The size must be filled in before the first call of
// at(), since with size 0 every non-empty read is refused, and big must be set before u16 or u32
// decode anything from the file.
struct Reader {
    ICMFILE_CLASS* file;
    bool big;
    uint64_t size;

    uint16_t u16(const uint8_t* p) const { return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
    uint32_t u32(const uint8_t* p) const
    {
        // Each byte is widened before the shift; a byte of 0x80 or more shifted by 24 as a plain
        // int would overflow into the sign.
        return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // Reads n bytes at offset; data that would lie beyond the end of the file is refused.
    StatusCode at(uint64_t offset, void* dst, uint32_t n) const
    {
        // The offset is tested first so that size - offset cannot wrap, and the length is compared
        // with the remainder so that no sum of offset and length is needed.
        if (offset > size || n > size - offset) return SM_ERR_FILE;
        if (StatusCode c = file->ComSetFilePointer(offset, CMFILE_SEEK_SET)) return c;
        return freadOjc(dst, n, 1, file);
    }
};

// Single precision, truncated, as the writer stores whole numbers; 0 for a zero denominator
// and clamped to the range of the field.
uint32_t rationalValue(uint32_t num, uint32_t den)
{
    if (den == 0) return 0;
    const float v = float(num) / float(den);
    if (!(v >= 0.0f)) return 0;
    // 4294967040 is the largest float below 2^32 and equals 0xFFFFFF00. Converting a float of 2^32
    // or more to uint32_t would be undefined, so such values stop here. An ordinary 3000000/10000
    // passes through as 300, and 2999900/10000 is cut to 299.
    if (v >= 4294967040.0f) return 0xFFFFFF00u;
    return uint32_t(v);
}

}  // namespace

// ---- the reader ----

StatusCode freadOjc(void* destination, uint32_t size, uint32_t count, ICMFILE_CLASS* file)
{
    if (!file) return kNoFileObject;
    // The product is formed in 64 bits so that two large factors cannot wrap to a small length. A
    // zero length succeeds before the destination is looked at, so a null destination is accepted
    // in that case.
    const uint64_t n = uint64_t(size) * count;
    if (n == 0) return 0;
    if (!destination || n > 0xFFFFFFFFu) return SM_ERR_INVALID;
    return file->ComFRead(destination, uint32_t(n));
}

// Closes the file but does not delete the file object, and ignores the result of the close. The
// record keeps its pointer, so the owner still has to delete the object, as closeRead does.
StatusCode TiffClose(const TiffRecord& record)
{
    if (record.file) record.file->ComFClose();
    return 0;
}

// Values are collected in a copy and stored in the record only at the end, so a failure changes
// nothing in it but the reserved field. On success the file stays open for the caller to read
// pixels from; on a failure after the open it is closed here.
StatusCode TiffOpenRead(const QString* path, TiffRecord& record)
{
    if (!record.file) return kNoFileObject;
    record.reserved = 0;
    if (!path) return SM_ERR_INVALID;
    if (StatusCode c = record.file->ComFOpen(path, CMFILE_MODE_READ)) return c;
    try {
        Reader r{record.file, false, 0};
        if (StatusCode c = record.file->ComFGetSize(&r.size)) throw c;
        uint8_t head[8];
        SVM_CHECK(r.at(0, head, 8));
        // Any mark other than "MM" is decoded as little-endian. The 42 that follows is then read
        // in the chosen order, so it must be stored as 00 2A after "MM" and as 2A 00 otherwise.
        r.big = head[0] == 'M' && head[1] == 'M';
        if (r.u16(head + 2) != 42) throw SM_ERR_FILE;
        const uint32_t ifd = r.u32(head + 4);
        uint8_t countBytes[2];
        SVM_CHECK(r.at(ifd, countBytes, 2));
        const uint32_t count = r.u16(countBytes);
        // The whole directory and its next-directory field must lie inside the file.
        const uint64_t dirBytes = uint64_t(count) * 12;
        std::vector<uint8_t> entries(dirBytes + 4);
        // The directory starts with its two-byte entry count, hence the +2. With a 16-bit count
        // the buffer stays below 800 KB even for a damaged file.
        SVM_CHECK(r.at(uint64_t(ifd) + 2, entries.data(), uint32_t(entries.size())));
        if (r.u32(entries.data() + dirBytes) != 0) throw SM_ERR_FILE;  // one image only

        // The copy starts from the caller's record, so a field whose tag is absent keeps what the
        // caller had in it. GetRawDataImageInfo resets its record beforehand and therefore sees 0
        // for absent tags.
        TiffRecord found = record;
        for (uint32_t i = 0; i < count; ++i) {
            // An entry is 12 bytes: tag at 0, type at 2, value count at 4, and at 8 either the
            // value itself or its file offset.
            const uint8_t* e = entries.data() + size_t(i) * 12;
            const uint16_t tag = r.u16(e), type = r.u16(e + 2);
            const uint32_t n = r.u32(e + 4);
            const uint8_t* field = e + 8;
            uint32_t* target = nullptr;
            switch (tag) {
            case 256: target = &found.width; break;
            case 257: target = &found.height; break;
            case 258: target = &found.bits; break;
            case 273: target = &found.firstStripOffset; break;
            case 277: target = &found.samplesPerPixel; break;
            case 282: target = &found.xResolution; break;
            case 283: target = &found.yResolution; break;
            default: continue;  // not kept: its data is never read
            }
            const uint32_t unit = typeSize(type);
            const uint64_t bytes = uint64_t(unit) * n;
            if (unit == 0 || n == 0) continue;  // a type without a value of its own
            // Only the values this reader keeps are read, each bounded by the file: the
            // first strip offset, the sum of the samples' bits, the first resolution.
            uint8_t first[8];
            const uint8_t* data = field;
            // Up to four bytes of data sit in the entry itself; beyond that the field holds an
            // offset. Only the first value is fetched, which is 8 bytes for a rational. Tag 258
            // fetches nothing here because its whole list is read below.
            if (bytes > 4) {
                const uint32_t want = tag == 258 ? 0 : (type == 5 || type == 10) ? 8 : unit;
                if (want) {
                    SVM_CHECK(r.at(r.u32(field), first, want));
                    data = first;
                }
            }
            uint32_t value = 0;
            if (tag == 258) {
                // The sum of all its values; a list longer than the samples of any image
                // this engine reads is no BitsPerSample it can use.
                if ((type != 3 && type != 4) || n > 16) continue;
                uint8_t list[64];
                if (bytes > 4) SVM_CHECK(r.at(r.u32(field), list, uint32_t(bytes)));
                else std::memcpy(list, field, size_t(bytes));
                // Three shorts of 8 add up to 24 and three of 16 to 48, while a grey image with a
                // single value of 8 stays 8.
                for (uint32_t k = 0; k < n; ++k) value += type == 3 ? r.u16(list + 2 * k) : r.u32(list + 4 * k);
            } else if (type == 3 || type == 8) {
                value = r.u16(data);
            } else if (type == 4 || type == 9) {
                value = r.u32(data);
            } else if (type == 5 || type == 10) {
                if (bytes <= 4) continue;
                value = rationalValue(r.u32(data), r.u32(data + 4));
            } else if (type == 1 || type == 6) {
                value = data[0];
            } else {
                continue;  // ASCII, FLOAT, DOUBLE: no value of their own
            }
            *target = value;
        }
        // Reduces the sum to the depth of one sample: 24 becomes 8 and 48 becomes 16. Every sum
        // other than 1, 8 and 24 ends up as 16, so callers have to check the class together with
        // the sample count.
        found.bitsClass = (found.bits == 8 || found.bits == 24) ? 8 : found.bits == 1 ? 1 : 16;
        found.byteOrder = r.big ? 0 : 1;
        found.fileSize = r.size;
        found.file = record.file;
        record = found;
        return 0;
    } catch (StatusCode c) {
        record.file->ComFClose();
        return c;
    } catch (const std::bad_alloc&) {
        record.file->ComFClose();
        return SM_ERR_NO_MEMORY;
    }
}

// ---- the writer ----

LargeTiffXform::LargeTiffXform() = default;

// Destroying the object in the middle of a page abandons that page: its partial file is closed and
// removed, and an open read-back is closed too.
LargeTiffXform::~LargeTiffXform()
{
    Terminate();
}

StatusCode LargeTiffXform::Initialize()
{
    dropPage();
    closeRead();
    return 0;
}

StatusCode LargeTiffXform::Terminate()
{
    return Initialize();
}

// Common end of a page, used after success, failure and cancellation alike. Each part is tested
// first, so it can run when nothing or only some of it was set up. The partial file is removed
// only while m_partPath is set. The layout fields and line counter are left as they are, because
// CreateTiff sets them again.
void LargeTiffXform::dropPage()
{
    if (m_pFile) {
        m_pFile->ComFClose();
        DELETE_CMFILE_CLASS(&m_pFile);
    }
    if (!m_partPath.empty()) ::unlink(m_partPath.c_str());
    m_partPath.clear();
    m_outPath.clear();
    if (m_pImageInfo) DELETE_SM_IMAGE_INFO(&m_pImageInfo);
    if (m_pXformInfo) DELETE_SM_XFORM_INFO(&m_pXformInfo);
}

// Both the writer and the read-back use this, so they agree on how lines are packed. For RGB with
// 8 bits, 1000 x 2000 pixels, a line has 3000 bytes and the image 6000000. A strip then takes
// 131072 / 3000 = 43 lines or 129000 bytes, which gives 47 strips, the last one with 22 lines.
StatusCode LargeTiffXform::LayoutFor(const SM_ImageProperty_Struct& p, Layout* out)
{
    const uint32_t b = p.bitsPerSample, s = p.samplesPerPixel;
    const bool ok = (s == 1 && (b == 1 || b == 8 || b == 16)) || (s == 3 && (b == 8 || b == 16));
    if (!ok || p.width == 0 || p.height == 0) return SM_ERR_RANGE;
    Layout l;
    l.bitsPerPixel = b * s;
    // One-bit lines are padded to a whole byte, so a width of 10 takes 2 bytes. The 64-bit product
    // keeps very wide lines from overflowing.
    l.bytesPerLine = b == 1 ? (uint64_t(p.width) + 7) / 8 : uint64_t(b / 8) * s * p.width;
    l.imageBytes = l.bytesPerLine * p.height;
    // An image that fits within the limit together with the 8-byte file header is kept as one
    // strip. Otherwise a strip takes as many whole lines as fit, but at least one, which also
    // keeps the division below from dividing by zero.
    if (l.imageBytes + 8 <= kStripLimit) l.rowsPerStrip = p.height;
    else l.rowsPerStrip = l.bytesPerLine <= kStripLimit ? uint32_t(kStripLimit / l.bytesPerLine) : 1;
    const uint64_t strip = uint64_t(l.rowsPerStrip) * l.bytesPerLine;
    l.stripCount = uint32_t((l.imageBytes + strip - 1) / strip);
    *out = l;
    return 0;
}

// Prepares a page in an order that lets dropPage undo any step: clones first, then the checks, the
// file object, the hidden file and the header. The settings and image are cloned, and the later
// calls work from the clones.
StatusCode LargeTiffXform::PrepareRawDataXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image)
{
    if (!settings || !image) return SM_ERR_BUSY;
    dropPage();  // a page still open is abandoned
    try {
        if (NEW_SM_XFORM_INFO_CLONE(&m_pXformInfo, settings) || !m_pXformInfo) throw SM_ERR_NO_MEMORY;
        if (NEW_SM_IMAGE_INFO_CLONE(&m_pImageInfo, image) || !m_pImageInfo) throw SM_ERR_NO_MEMORY;
        if (!isOurType(m_pXformInfo)) throw SM_ERR_NOT_ALLOWED;
        uint32_t len = 0;
        if (!m_pImageInfo->RefOutFilePath()) throw SM_ERR_NOT_ALLOWED;
        SVM_CHECK(m_pImageInfo->RefOutFilePath()->ComWStrlen(&len));
        if (len == 0) throw SM_ERR_NOT_ALLOWED;
        if (NEW_CMFILE_CLASS(&m_pFile) || !m_pFile) throw SM_ERR_NO_MEMORY;
        m_outPath = local(m_pImageInfo->GetOutFilePath());
        const size_t slash = m_outPath.find_last_of('/');
        // A path without a slash uses the current directory. A slash at position 0 gives an empty
        // folder, which stands for the root and is tested as "/" below.
        const std::string folder = slash == std::string::npos ? "." : m_outPath.substr(0, slash);
        const std::string name = slash == std::string::npos ? m_outPath : m_outPath.substr(slash + 1);
        if (::access(folder.empty() ? "/" : folder.c_str(), W_OK) != 0) throw SM_ERR_NOT_WRITABLE;
        // The hidden file lies in the folder of the output because rename cannot move a file
        // across file systems. For "/out/page.tif" the template is "/out/.page.tif.XXXXXX".
        std::string part = (folder.empty() ? std::string() : folder) + "/." + name + ".XXXXXX";
        // mkstemp replaces the X characters in the string itself and creates the file, so the name
        // is unique and already taken. The descriptor is not needed further, as the file object
        // opens the same name again.
        const int fd = ::mkstemp(part.data());
        if (fd < 0) throw SM_ERR_NOT_WRITABLE;
        ::fchmod(fd, 0644);  // the finished page gets the permissions of the engine's other files
        ::close(fd);
        // Recorded only once the file exists, so that an earlier failure does not make dropPage
        // unlink anything.
        m_partPath = part;
        const QString qpart = QFile::decodeName(QByteArray::fromStdString(part));
        SVM_CHECK(m_pFile->ComFOpen(&qpart, CMFILE_MODE_WRITE));
        SVM_CHECK(CreateTiff(m_pFile));
        return 0;
    } catch (StatusCode c) {
        dropPage();
        return c;
    }
}

// Fixes the layout for the whole page and writes the 8-byte header. As the pixels are
// uncompressed, the position of the directory is known before the first line arrives, and the
// header never has to be patched afterwards.
StatusCode LargeTiffXform::CreateTiff(ICMFILE_CLASS* file)
{
    if (!file) return SM_ERR_BUSY;
    const SM_ImageProperty_Struct* p = m_pImageInfo ? m_pImageInfo->RefImageProperty() : nullptr;
    if (!p) return SM_ERR_RANGE;
    Layout l;
    if (StatusCode c = LayoutFor(*p, &l)) return c;
    const uint64_t tail = (l.bitsPerPixel == 24 || l.bitsPerPixel == 48) ? 412 : 406;
    // TIFF offsets have 32 bits, so a page that is too large is refused before anything is
    // written. Each strip needs 8 bytes, one offset and one byte count. The tail covers the header
    // and the rest of the directory data, which take 222 bytes, or 228 for RGB, with room to
    // spare.
    if (l.imageBytes + 8ull * l.stripCount + tail > (1ull << 32)) return SM_ERR_FILE;
    m_nBytesPerLine = l.bytesPerLine;
    m_nRowsPerStrip = l.rowsPerStrip;
    m_nStripCount = l.stripCount;
    m_nIfdOffset = l.imageBytes + 8;
    m_nLinesWritten = 0;
    std::vector<uint8_t> head;
    head.push_back('M');
    head.push_back('M');
    put16(head, 42);
    put32(head, uint32_t(m_nIfdOffset));
    if (StatusCode c = WriteFrontHeader(file)) return c;
    return file->ComFWrite(head.data(), uint32_t(head.size()));
}

// Appends one band. The data size argument is unnamed and not used, so the buffer must really hold
// lineCount lines of bytesPerLine each. Errors found before the try block leave the page open; any
// error inside it discards the page.
StatusCode LargeTiffXform::ExecXferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t,
                                           uint8_t* data)
{
    if (!m_pXformInfo || !m_pImageInfo || !m_pFile) return SM_ERR_BUSY;
    const SM_ImageProperty_Struct* p = m_pImageInfo->RefImageProperty();
    if (!p) return SM_ERR_RANGE;
    if (!isOurType(m_pXformInfo)) return SM_ERR_NOT_ALLOWED;
    if (lineCount == 0) return 0;
    try {
        if (!data || bytesPerLine < m_nBytesPerLine) throw SM_ERR_INVALID;
        // Bands arrive in page order; the directory comes right after the last line, so a
        // band that does not continue the page, or runs past it, would corrupt the file.
        if (startLine != m_nLinesWritten || uint64_t(m_nLinesWritten) + lineCount > p->height) throw SM_ERR_RANGE;
        const uint64_t L = m_nBytesPerLine;
        const bool swap = p->bitsPerSample == 16;
        // With lines of 3000 bytes a run has 349 lines. A line longer than the chunk size would
        // give 0, so the outer max keeps the loop moving by at least one line.
        const uint32_t perChunk = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(lineCount, kChunkBytes / L)));
        std::unique_ptr<uint8_t[]> scratch;
        // 8-bit and 1-bit bands without padding between lines are written straight from the
        // caller's buffer. Otherwise the lines are first packed into scratch, which drops the
        // extra bytes at the end of each line.
        const bool gather = swap || bytesPerLine != L;
        if (gather) {
            scratch.reset(new (std::nothrow) uint8_t[perChunk * L]);
            if (!scratch) throw SM_ERR_NO_MEMORY;
        }
        for (uint32_t done = 0; done < lineCount;) {
            const uint32_t n = std::min(perChunk, lineCount - done);
            const uint8_t* src = data + uint64_t(done) * bytesPerLine;
            const uint8_t* out = src;
            if (gather) {
                // The caller's band stays as it was: the samples are turned big-endian here.
                for (uint32_t i = 0; i < n; ++i) std::memcpy(scratch.get() + i * L, src + i * bytesPerLine, L);
                if (swap) swapWords(scratch.get(), n * L);
                out = scratch.get();
            }
            SVM_CHECK(m_pFile->ComFWrite(out, uint32_t(n * L)));
            done += n;
        }
        // Counted only after the whole band is written. FinishRawDataXform compares this number
        // with the page height.
        m_nLinesWritten += lineCount;
        return 0;
    } catch (StatusCode c) {
        dropPage();
        return c;
    }
}

// Writes the directory and its outlying data at D, the end of the pixels. The directory takes 2 +
// 16 * 12 + 4 = 198 bytes; then come three depth shorts for RGB, the strip offsets, the strip byte
// counts and the two resolutions. The offsets in the entries are computed from this order, so
// adding or moving an entry means changing 198, 204 and the count of 16 as well.
StatusCode LargeTiffXform::WriteRearHeader(ICMFILE_CLASS* file)
{
    const SM_ImageProperty_Struct* p = m_pImageInfo ? m_pImageInfo->RefImageProperty() : nullptr;
    if (!p) return SM_ERR_RANGE;
    const uint32_t bpp = p->bitsPerSample * p->samplesPerPixel;
    if (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 48) return SM_ERR_RANGE;
    const bool rgb = bpp == 24 || bpp == 48;
    // A single strip is always written inline, also when one line exceeds the strip limit.
    const bool several = m_nStripCount > 1;
    const uint32_t n = several ? m_nStripCount : 0;
    const uint64_t imageBytes = m_nIfdOffset - 8;
    const uint32_t D = uint32_t(m_nIfdOffset);
    // E is where the strip tables begin; the 6 extra bytes for RGB are its three depth shorts.
    const uint32_t E = D + (rgb ? 204 : 198);
    std::vector<uint8_t> b;
    try {
        // 220 + 8n is the full size for RGB with n table rows, so the appends below do not need to
        // allocate again and only this call has to be guarded.
        b.reserve(size_t(220) + 8ull * n);
    } catch (const std::bad_alloc&) {
        return SM_ERR_NO_MEMORY;
    }
    // Number of entries, which must match the putEntry calls that follow. TIFF wants them in
    // ascending tag order.
    put16(b, 16);
    putEntry(b, 254, 4, 1, 0);
    putEntry(b, 256, 4, 1, p->width);
    putEntry(b, 257, 4, 1, p->height);
    putEntry(b, 258, 3, rgb ? 3 : 1, rgb ? D + 198 : p->bitsPerSample);
    putEntry(b, 259, 3, 1, 1);
    putEntry(b, 262, 3, 1, p->samplesPerPixel == 3 ? 2 : 1);
    // With one strip the field holds the offset itself, 8, just behind the file header. With
    // several it points to the table at E, and tag 279 to the byte counts 4 * n bytes later.
    putEntry(b, 273, 4, m_nStripCount, several ? E : 8);
    putEntry(b, 274, 3, 1, 1);
    putEntry(b, 277, 3, 1, p->samplesPerPixel);
    putEntry(b, 278, 4, 1, m_nRowsPerStrip);
    putEntry(b, 279, 4, m_nStripCount, several ? E + 4 * n : uint32_t(imageBytes));
    putEntry(b, 282, 5, 1, E + 8 * n);
    putEntry(b, 283, 5, 1, E + 8 * n + 8);
    putEntry(b, 284, 3, 1, 1);
    putEntry(b, 296, 3, 1, 2);
    putEntry(b, 317, 3, 1, 1);
    put32(b, 0);
    if (rgb)
        for (int i = 0; i < 3; ++i) put16(b, p->bitsPerSample);
    if (several) {
        const uint64_t strip = uint64_t(m_nRowsPerStrip) * m_nBytesPerLine;
        for (uint32_t i = 0; i < n; ++i) put32(b, uint32_t(8 + i * strip));
        // All strips are full except the last, which takes what is left: 6000000 - 46 * 129000 =
        // 66000 bytes in the example at LayoutFor.
        for (uint32_t i = 0; i < n; ++i) put32(b, uint32_t(i + 1 < n ? strip : imageBytes - uint64_t(i) * strip));
    }
    // Resolutions are stored as a whole number over 1, so fractions are cut off; rationalValue
    // turns the pair back into that number.
    put32(b, uint32_t(p->xResolution));
    put32(b, 1);
    put32(b, uint32_t(p->yResolution));
    put32(b, 1);
    return file->ComFWrite(b.data(), uint32_t(b.size()));
}

// The order matters: directory, close, then rename, so a failed write or close is noticed while
// the output path is still untouched.
StatusCode LargeTiffXform::FinishRawDataXform()
{
    if (!isOurType(m_pXformInfo)) return SM_ERR_NOT_ALLOWED;
    if (!m_pFile) return SM_ERR_BUSY;
    try {
        const SM_ImageProperty_Struct* p = m_pImageInfo->RefImageProperty();
        // The directory belongs right after the last line: a page short of lines is no file.
        if (!p || m_nLinesWritten != p->height) throw SM_ERR_DESTINATION;
        SVM_CHECK(WriteRearHeader(m_pFile));
        SVM_CHECK(m_pFile->ComFClose());
        // rename replaces an existing output file in one step. If it fails, the old file stays and
        // dropPage removes the hidden one.
        if (::rename(m_partPath.c_str(), m_outPath.c_str()) != 0) throw SM_ERR_DESTINATION;
        m_partPath.clear();
        dropPage();
        return 0;
    } catch (StatusCode c) {
        dropPage();
        return c;
    }
}

// Cancels the page in progress. Without a prepared page it reports an error instead of doing
// nothing.
StatusCode LargeTiffXform::StopXferRawData()
{
    if (!m_pXformInfo) return SM_ERR_BUSY;
    if (!isOurType(m_pXformInfo)) return SM_ERR_NOT_ALLOWED;
    dropPage();
    return 0;
}

// ---- read-back ----

void LargeTiffXform::closeRead()
{
    // The record is reset after the object is deleted, so no pointer to it remains and GetRawData
    // answers SM_ERR_BUSY from then on.
    if (m_readTiff.file) {
        TiffClose(m_readTiff);
        DELETE_CMFILE_CLASS(&m_readTiff.file);
    }
    m_readTiff = TiffRecord{};
    if (m_pReadInfo) DELETE_SM_IMAGE_INFO(&m_pReadInfo);
}

// Opens the file named by the image's input path, checks that its format can be delivered, and
// stores the page property in the image. With infoOnly the file is closed again at once; otherwise
// it stays open for GetRawData.
StatusCode LargeTiffXform::GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t infoOnly, uint8_t* flag)
{
    if (flag) *flag = 0;
    if (!image) return SM_ERR_INVALID;
    closeRead();  // a new read replaces one still open
    try {
        SVM_CHECK(NEW_CMFILE_CLASS(&m_readTiff.file));
        if (!m_readTiff.file) throw SM_ERR_NO_MEMORY;
        SVM_CHECK(TiffOpenRead(image->GetInFilePath(), m_readTiff));
        const TiffRecord& t = m_readTiff;
        // bitsClass is at least 1 after a successful open, so the product becomes 0 through a
        // missing or zero sample count.
        const uint32_t bpp = t.bitsClass * t.samplesPerPixel;
        if (bpp == 0) throw SM_ERR_INVALID;
        const bool ok = (t.samplesPerPixel == 1 && (t.bitsClass == 1 || t.bitsClass == 8 || t.bitsClass == 16)) ||
                        (t.samplesPerPixel == 3 && (t.bitsClass == 8 || t.bitsClass == 16));
        if (!ok) throw SM_ERR_NOT_ALLOWED;
        if (t.width == 0 || t.height == 0) throw SM_ERR_FILE;  // no lines to deliver
        SM_ImageProperty_Struct prop{t.width, t.height, t.bitsClass, t.samplesPerPixel, double(t.xResolution),
                                     double(t.yResolution)};
        Layout l;
        SVM_CHECK(LayoutFor(prop, &l));
        // The pixel block must lie inside the file: a cut file is refused before any line.
        if (uint64_t(t.firstStripOffset) + l.imageBytes > t.fileSize) throw SM_ERR_FILE;
        image->SetImageProperty(&prop);
        if (infoOnly) {
            closeRead();
            return 0;
        }
        SVM_CHECK(NEW_SM_IMAGE_INFO_CLONE(&m_pReadInfo, image));
        m_nReadTotal = l.imageBytes;
        m_nReadPosition = 0;
        return 0;
    } catch (StatusCode c) {
        closeRead();
        return c;
    }
}

// Delivers the next whole lines that fit into the buffer. When the last line has been handed over,
// the end flag is 1 and the file is closed, so the caller must stop there; a further call returns
// SM_ERR_BUSY.
StatusCode LargeTiffXform::GetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end)
{
    if (!m_readTiff.file) return SM_ERR_BUSY;
    if (!buffer || !bytesRead || !end) return SM_ERR_INVALID;
    try {
        const uint64_t L = m_nReadTotal / m_readTiff.height;
        // Rounds down to whole lines: a buffer of 10000 bytes with lines of 3000 receives 9000.
        // The buffer must hold at least one line, as a smaller one gets 0 bytes and the position
        // does not advance. Whole lines also mean that no 16-bit sample is split before the swap.
        const uint64_t n = size - size % L;
        const uint64_t left = m_nReadTotal - m_nReadPosition;
        const uint64_t take = std::min(n, left);
        if (take) {
            SVM_CHECK(m_readTiff.file->ComSetFilePointer(m_readTiff.firstStripOffset + m_nReadPosition, CMFILE_SEEK_SET));
            SVM_CHECK(freadOjc(buffer, uint32_t(take), 1, m_readTiff.file));
            // Samples reach the caller least significant byte first, as the bands came in.
            if (m_readTiff.byteOrder == 0 && m_readTiff.bitsClass == 16) swapWords(buffer, take);
        }
        m_nReadPosition += take;
        *bytesRead = uint32_t(take);
        *end = m_nReadPosition < m_nReadTotal ? 0 : 1;
        if (*end) closeRead();
        return 0;
    } catch (StatusCode c) {
        closeRead();
        return c;
    }
}

// Ends a read early. It also succeeds when no read is open, for example after the end flag.
StatusCode LargeTiffXform::StopGetRawData()
{
    closeRead();
    return 0;
}

}  // namespace dox
