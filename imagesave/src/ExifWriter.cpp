// The Exif block of JPEG output: segment walking and tidying, the IFD writer, the JPEG rewrite.
#include "ExifWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "SaveModuleCodes.h"

namespace dox {

namespace {

// One marker segment by its offsets in the buffer. The length field counts its own two bytes but
// not the two marker bytes, so end() adds 2: a segment at 2 with length 16 ends at 20, where the
// next marker is expected.
struct Segment {
    size_t pos;     // of the 0xFF
    uint8_t marker;
    size_t length;  // the big-endian length field (counts itself)
    size_t end() const { return pos + 2 + length; }
};

// Walks the marker segments from the byte behind SOI up to (not including) SOS, or to limit.
// Stops at the first malformed or truncated segment.
std::vector<Segment> walkSegments(const uint8_t* d, size_t n, size_t limit, size_t* sosPos = nullptr)
{
    std::vector<Segment> out;
    // 0 stands for "no SOS found". It cannot be mistaken for a real position in a file that starts
    // with SOI, because the first two bytes are then taken.
    if (sosPos) *sosPos = 0;
    size_t pos = 0;
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) pos = 2;
    limit = std::min(limit, n);
    while (pos + 1 < limit) {
        if (d[pos] != 0xFF) break;
        const uint8_t m = d[pos + 1];
        // A marker may be preceded by extra 0xFF bytes. Moving on one byte at a time leaves pos on
        // the last 0xFF, directly before the marker code.
        if (m == 0xFF) {
            ++pos;  // fill byte
            continue;
        }
        // Behind SOS comes entropy-coded data, which has no length fields to walk by, so the walk
        // has to end here.
        if (m == 0xDA) {
            if (sosPos) *sosPos = pos;
            break;
        }
        // SOI, TEM and the restart markers stand alone without a length field. Reading one would
        // take the following bytes for a length and lose the segment chain.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (m == 0xD9 || pos + 4 > limit) break;
        const size_t len = size_t(d[pos + 2]) << 8 | d[pos + 3];
        // A length below 2 could not even cover its own field, and one that passes the limit is
        // cut off. What was collected before it is still returned.
        if (len < 2 || pos + 2 + len > limit) break;
        out.push_back({pos, m, len});
        pos += 2 + len;
    }
    return out;
}

// Looks for an SOI pair inside a range, which betrays a JPEG embedded in a segment. The
// getJPEGInfoFromBuffer function uses it to tell a plain Exif segment from one that carries a
// thumbnail.
bool containsSoi(const uint8_t* d, size_t from, size_t to)
{
    for (size_t i = from; i + 1 < to; ++i)
        if (d[i] == 0xFF && d[i + 1] == 0xD8) return true;
    return false;
}

// Reads a decimal number from a fixed-size text field that may lack a terminator: at most 31
// characters are copied into a zeroed buffer, so strtol always meets a zero. A negative text
// wraps, so "-1" gives 0xFFFFFFFF, which shortValue then cuts to 0xFFFF.
uint32_t number(const char* text, size_t size)
{
    char buf[32] = {};
    std::memcpy(buf, text, std::min(size, sizeof buf - 1));
    return uint32_t(std::strtol(buf, nullptr, 10));
}

}  // namespace

// Writes the low byteCount bytes of value in the given order and returns the position behind them.
// With two bytes, 0x0132 becomes 32 01 in little-endian order and 01 32 in big-endian order.
uint8_t* changeToByteOrder(uint8_t* dst, uint16_t byteCount, uint32_t value, CMUINT8Order order)
{
    for (uint16_t i = 0; i < byteCount; ++i) {
        const unsigned shift = order == CM_LITTLE_ENDIAN ? 8u * i : 8u * (byteCount - 1 - i);
        // Shifting a 32-bit value by 32 or more is undefined, so bytes beyond the fourth are
        // written as zero instead.
        dst[i] = shift < 32 ? uint8_t(value >> shift) : 0;
    }
    return dst + byteCount;
}

// Fills the count and value fields of a 12-byte entry whose tag and type are written elsewhere. Up
// to 4 bytes sit in the entry itself; a longer text gets only its offset here, and the caller
// copies the text there. For ASCII the terminator counts: "abc" has count 4 and stays inside,
// while "abcd" has count 5 and moves *dataOffset on by 6, keeping offsets even.
void setTagValue(const char* text, uint8_t* entry, uint32_t* dataOffset, CMUINT8Order order, ExifFormat format)
{
    uint32_t count = uint32_t(strnlen(text, 256));
    if (format == EXIF_FORMAT_ASCII) count += 1;
    changeToByteOrder(entry + 4, 4, count, order);
    if (count <= 4) {
        std::memset(entry + 8, 0, 4);
        std::memcpy(entry + 8, text, std::min<size_t>(strnlen(text, 4), 4));
    } else {
        changeToByteOrder(entry + 8, 4, *dataOffset, order);
        *dataOffset += count + (count & 1);
    }
}

namespace {

// Splits "numerator/denominator" into two numbers, looking at the first ten characters only.
// "300/1" gives 300 and 1; without a slash the denominator stays 0. Signed parts are stored as
// their 32-bit two's complement pattern, so -1 becomes 0xFFFFFFFF.
void rationalParts(const char* text, bool isSigned, uint32_t out[2])
{
    char buf[11] = {};
    std::memcpy(buf, text, strnlen(text, 10));
    out[0] = out[1] = 0;
    char* slash = std::strchr(buf, '/');
    if (slash) *slash = 0;
    out[0] = isSigned ? uint32_t(int32_t(std::strtol(buf, nullptr, 10))) : uint32_t(std::strtoul(buf, nullptr, 10));
    if (slash)
        out[1] = isSigned ? uint32_t(int32_t(std::strtol(slash + 1, nullptr, 10)))
                          : uint32_t(std::strtoul(slash + 1, nullptr, 10));
}

}  // namespace

// The order argument is not used: the parts are returned as plain integers, and
// IfdWriter::rational puts them into byte order when it writes them.
void getRational(const char* text, CMUINT8Order, uint32_t out[2])
{
    rationalParts(text, false, out);
}

void getSRational(const char* text, CMUINT8Order, uint32_t out[2])
{
    rationalParts(text, true, out);
}

// Finds where an Exif segment is to be inserted: behind the first SOI, and behind an APP0 if one
// follows directly, since JFIF wants its APP0 first. With an APP0 of length 16 right after SOI at
// 0, the result is 2 + 2 + 16 = 20. Without any SOI it fails and leaves *pos alone.
StatusCode getAPP1AfterPosFromBuffer(const uint8_t* d, size_t n, uint32_t* pos)
{
    size_t i = 0;
    while (i + 1 < n && !(d[i] == 0xFF && d[i + 1] == 0xD8)) ++i;
    if (i + 1 >= n) return SM_ERR_FILE;
    size_t p = i + 2;
    if (p + 4 <= n && d[p] == 0xFF && d[p + 1] == 0xE0) {
        const size_t len = size_t(d[p + 2]) << 8 | d[p + 3];
        // An APP0 that runs past the end of the buffer is not skipped; the position then stays
        // right behind SOI.
        if (p + 2 + len <= n) p += 2 + len;
    }
    *pos = uint32_t(p);
    return 0;
}

// Returns 0 when the walk ends before it meets SOS, so callers must read 0 as "not found".
uint32_t getSOSPosFromBuffer(const uint8_t* d, size_t n)
{
    size_t sos = 0;
    walkSegments(d, n, n, &sos);
    return uint32_t(sos);
}

// Collects size, density and the place of a plain Exif segment in one walk. Fields whose segment
// is absent stay at their defaults, and exifEnd == 0 means that no such segment was found. The
// dimensions are taken from a baseline frame header (0xC0).
StatusCode getJPEGInfoFromBuffer(const uint8_t* d, size_t n, JPEGInfomation* info, uint32_t* exifStart)
{
    *info = JPEGInfomation{};
    if (exifStart) *exifStart = 0;
    if (n == 0) return SM_ERR_FILE;
    info->fileSize = uint32_t(n);
    bool sawApp0 = false;
    for (const Segment& s : walkSegments(d, n, n)) {
        // A segment counts only when another marker starts right at its end, which confirms that
        // its length field is right.
        const bool followedByMarker = s.end() < n && d[s.end()] == 0xFF;
        if (s.marker == 0xE0 && !sawApp0) {
            sawApp0 = true;
            // Length 14 reaches up to offset 15 from the marker, the last density byte read below.
            if (followedByMarker && s.length >= 14) {
                info->xDensity = uint32_t(d[s.pos + 12]) << 8 | d[s.pos + 13];
                info->yDensity = uint32_t(d[s.pos + 14]) << 8 | d[s.pos + 15];
            }
        } else if (s.marker == 0xC0 && s.length >= 7) {
            info->height = uint32_t(d[s.pos + 5]) << 8 | d[s.pos + 6];
            info->width = uint32_t(d[s.pos + 7]) << 8 | d[s.pos + 8];
        } else if (s.marker == 0xE1 && info->exifEnd == 0 && s.length >= 8 &&
                   std::memcmp(d + s.pos + 4, "Exif\0\0", 6) == 0 && followedByMarker &&
                   !containsSoi(d, s.pos + 4, s.end())) {
            info->exifEnd = uint32_t(s.end());
            if (exifStart) *exifStart = uint32_t(s.pos);
        }
    }
    // The bytes behind the Exif segment; this stays at its default when none was found.
    if (info->exifEnd) info->restSize = info->fileSize - info->exifEnd;
    return 0;
}

// Gives the resolution in dots per inch from the first APP0, which alone decides. Units of 1 are
// dots per inch and 2 dots per centimetre, so 118 per centimetre becomes 118 x 2.54 = 299.72. On
// false, which includes a bare aspect ratio or a zero density, the outputs are not written.
bool jfifResolution(const uint8_t* d, size_t n, double* xDpi, double* yDpi)
{
    for (const Segment& s : walkSegments(d, n, n)) {
        if (s.marker != 0xE0) continue;
        if (s.length < 14 || std::memcmp(d + s.pos + 4, "JFIF\0", 5) != 0) return false;
        const uint8_t units = d[s.pos + 11];
        const uint32_t x = uint32_t(d[s.pos + 12]) << 8 | d[s.pos + 13];
        const uint32_t y = uint32_t(d[s.pos + 14]) << 8 | d[s.pos + 15];
        if ((units != 1 && units != 2) || x == 0 || y == 0) return false;
        const double f = units == 2 ? 2.54 : 1.0;
        *xDpi = x * f;
        *yDpi = y * f;
        return true;
    }
    return false;
}

// Removes the APP1 to APP15 segments and keeps APP0, by copying the stretches between the removed
// ones. Returns the SOS position in the shortened buffer, because positions taken before the call
// no longer hold.
uint32_t cutAPPnSegments(std::vector<uint8_t>& b)
{
    size_t sos = 0;
    const std::vector<Segment> segs = walkSegments(b.data(), b.size(), b.size(), &sos);
    std::vector<uint8_t> out;
    out.reserve(b.size());
    size_t copied = 0;
    for (const Segment& s : segs) {
        const bool followed = s.end() < b.size() && b[s.end()] == 0xFF;
        // A segment without a marker at its end is kept, since its length cannot be relied on for
        // cutting.
        if (s.marker >= 0xE1 && s.marker <= 0xEF && followed) {
            out.insert(out.end(), b.begin() + long(copied), b.begin() + long(s.pos));
            copied = s.end();
        }
    }
    // The remainder, from the last cut to the end, includes SOS and the image data, which are
    // copied unchanged.
    out.insert(out.end(), b.begin() + long(copied), b.end());
    b.swap(out);
    return getSOSPosFromBuffer(b.data(), b.size());
}

// Joins the quantization tables (0xDB) into one segment and the Huffman tables (0xC4) into
// another, each at the place of the first of its kind. The headSize argument is where the head
// ends, normally the SOS position; bytes behind it are kept as they are. Returns the new head
// size. A headSize of 0 finds no segments and changes nothing.
size_t mergeTableSegments(std::vector<uint8_t>& b, size_t headSize)
{
    headSize = std::min(headSize, b.size());
    const std::vector<Segment> segs = walkSegments(b.data(), b.size(), headSize);
    std::vector<uint8_t> head;
    head.reserve(headSize);
    size_t copied = 0;
    // Collect the contents of each kind once, then write the head with them in the first place.
    auto contents = [&](uint8_t kind, size_t* count) {
        std::vector<uint8_t> c;
        *count = 0;
        for (const Segment& s : segs)
            if (s.marker == kind) {
                // Only the payload is taken, without marker and length. Each table carries its own
                // identifier, so payloads can simply be strung together in their old order.
                c.insert(c.end(), b.begin() + long(s.pos + 4), b.begin() + long(s.end()));
                ++*count;
            }
        return c;
    };
    size_t dqtCount = 0, dhtCount = 0;
    const std::vector<uint8_t> dqt = contents(0xDB, &dqtCount), dht = contents(0xC4, &dhtCount);
    // A kind whose tables would not fit one segment's 16-bit length stays as it is.
    const bool mergeDqt = dqt.size() + 2 <= 0xFFFF, mergeDht = dht.size() + 2 <= 0xFFFF;
    bool dqtDone = false, dhtDone = false;
    for (const Segment& s : segs) {
        if (!((s.marker == 0xDB && mergeDqt) || (s.marker == 0xC4 && mergeDht))) continue;
        head.insert(head.end(), b.begin() + long(copied), b.begin() + long(s.pos));
        copied = s.end();
        bool& done = s.marker == 0xDB ? dqtDone : dhtDone;
        // The tables of a later segment were already written with the first one, so it is only
        // skipped; moving copied past it is what drops it.
        if (done) continue;
        done = true;
        const std::vector<uint8_t>& c = s.marker == 0xDB ? dqt : dht;
        // Two segments of length 67 hold 65 bytes each, so the joined length is 130 + 2 = 132,
        // which is 134 - 2.
        const size_t len = c.size() + 2;  // = sum of the lengths - 2 x (count - 1)
        head.push_back(0xFF);
        head.push_back(s.marker);
        head.push_back(uint8_t(len >> 8));
        head.push_back(uint8_t(len));
        head.insert(head.end(), c.begin(), c.end());
    }
    head.insert(head.end(), b.begin() + long(copied), b.begin() + long(headSize));
    const size_t newHead = head.size();
    head.insert(head.end(), b.begin() + long(headSize), b.end());
    b.swap(head);
    return newHead;
}

namespace {

// Writes the entries of the directories (IFDs) of the block's little-endian TIFF body: each
// entry at entry(), a value that does not fit its entry at dataAt(), behind the directory.
class IfdWriter {
public:
    // The body is borrowed, not owned, and must be zeroed beforehand: terminators, pad bytes and
    // the unused half of short values are never written here. All positions are offsets from the
    // start of this body, as TIFF requires.
    explicit IfdWriter(uint8_t* body) : d(body) {}

    // Starts a directory of `count` entries at `ifd`; its values follow its link to the next
    // directory, whose position is returned.
    uint32_t start(uint32_t ifd, uint16_t count)
    {
        changeToByteOrder(d + ifd, 2, count, LE);
        e = ifd + 2;
        // For a directory at 8 with 10 entries, the entries start at 10, the link is at 10 + 120 =
        // 130 and the values begin at 134. The count must equal the number of entries put
        // afterwards, or entries and link would overlap or leave a gap.
        const uint32_t next = e + 12u * count;
        data = next + 4;
        return next;
    }
    uint32_t dataAt() const { return data; }
    void link(uint32_t from, uint32_t to) { changeToByteOrder(d + from, 4, to, LE); }
    void put(uint32_t at, const void* bytes, size_t size) { std::memcpy(d + at, bytes, size); }

    void ascii(uint16_t tag, const char* text)
    {
        head(tag, 2);
        const uint32_t at = data;
        setTagValue(text, d + e, &data, LE, EXIF_FORMAT_ASCII);
        // A moved data position shows that setTagValue chose an outside value; an unmoved one
        // means the text already sits in the entry.
        if (data != at) std::memcpy(d + at, text, strnlen(text, 256));  // zero and pad already there
        e += 12;
    }
    // DateTime-like: 20 bytes.
    void fixedText(uint16_t tag, const char* text, size_t size)
    {
        head(tag, 2);
        changeToByteOrder(d + e + 4, 4, 20, LE);
        changeToByteOrder(d + e + 8, 4, data, LE);
        // At most 19 characters are copied, so the twentieth byte stays zero and ends the text.
        std::memcpy(d + data, text, std::min<size_t>(strnlen(text, size), 19));
        data += 20;
        e += 12;
    }
    // Each value is a numerator and a denominator of 4 bytes each, so values must hold 2 x count
    // numbers. At 8 bytes a rational never fits the entry and always goes to the data area.
    void rational(uint16_t tag, uint16_t type, const uint32_t* values, uint32_t count)
    {
        head(tag, type);
        changeToByteOrder(d + e + 4, 4, count, LE);
        changeToByteOrder(d + e + 8, 4, data, LE);
        for (uint32_t i = 0; i < 2 * count; ++i) changeToByteOrder(d + data + 4 * i, 4, values[i], LE);
        data += 8 * count;
        e += 12;
    }
    void rationalText(uint16_t tag, const char* text, bool isSigned)
    {
        uint32_t v[2];
        if (isSigned) getSRational(text, LE, v);
        else getRational(text, LE, v);
        rational(tag, isSigned ? 10 : 5, v, 1);
    }
    void shortValue(uint16_t tag, uint32_t value)
    {
        head(tag, 3);
        changeToByteOrder(d + e + 4, 4, 1, LE);
        // A short is left-aligned in the 4-byte value field; the other two bytes stay zero.
        changeToByteOrder(d + e + 8, 2, value & 0xFFFF, LE);
        e += 12;
    }
    void longValue(uint16_t tag, uint32_t value)
    {
        head(tag, 4);
        changeToByteOrder(d + e + 4, 4, 1, LE);
        changeToByteOrder(d + e + 8, 4, value, LE);
        e += 12;
    }
    void undefined4(uint16_t tag, const uint8_t bytes[4])
    {
        head(tag, 7);
        changeToByteOrder(d + e + 4, 4, 4, LE);
        std::memcpy(d + e + 8, bytes, 4);
        e += 12;
    }
    // The user comment: 264 bytes, the text behind an 8-byte character-code field left zero.
    void userComment(uint16_t tag, const char* text)
    {
        head(tag, 7);
        changeToByteOrder(d + e + 4, 4, 264, LE);
        changeToByteOrder(d + e + 8, 4, data, LE);
        // The 264 bytes are the 8-byte code field plus room for 256 characters; a shorter comment
        // leaves the rest zero.
        std::memcpy(d + data + 8, text, strnlen(text, 256));
        data += 264;
        e += 12;
    }

private:
    static constexpr CMUINT8Order LE = CM_LITTLE_ENDIAN;
    void head(uint16_t tag, uint16_t type)
    {
        changeToByteOrder(d + e, 2, tag, LE);
        changeToByteOrder(d + e + 2, 2, type, LE);
    }
    uint8_t* d;
    uint32_t e = 0;     // position of the next entry
    uint32_t data = 0;  // position of the next value outside the entries
};

// IFD0 at `at`: the texts, the resolution and the link to the Exif IFD, which follows its
// values. Returns the position of its link to IFD1.
uint32_t writeIfd0(IfdWriter& w, uint32_t at, const ExifData& x)
{
    // Ten entries are always written; the others depend on the same flags as the calls below. A
    // new entry needs its share in this sum, and its place in the order of tags, since TIFF wants
    // entries sorted by ascending tag.
    const uint16_t n0 = uint16_t(10 + (x.bImageDescription ? 1 : 0) + (x.bArtist ? 1 : 0) + (x.bChromaticity ? 2 : 0));
    const uint32_t next = w.start(at, n0);
    if (x.bImageDescription) w.ascii(0x010E, x.ImageDescription);
    w.ascii(0x010F, x.Make);
    w.ascii(0x0110, x.Model);
    w.shortValue(0x0112, 1);
    w.rationalText(0x011A, x.XResolution, false);
    w.rationalText(0x011B, x.YResolution, false);
    w.shortValue(0x0128, number(x.ResolutionUnit, sizeof x.ResolutionUnit));
    w.ascii(0x0131, x.Software);
    w.fixedText(0x0132, x.DateTime, sizeof x.DateTime);
    if (x.bArtist) w.ascii(0x013B, x.Artist);
    if (x.bChromaticity) {
        // Pairs of numerator and denominator: 313/1000 and 329/1000 are the white point's x and y,
        // hence 4 numbers for a count of 2.
        const uint32_t white[4] = {313, 1000, 329, 1000};
        w.rational(0x013E, 5, white, 2);
        const uint32_t primaries[12] = {64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100};
        w.rational(0x013F, 5, primaries, 6);
    }
    w.shortValue(0x0213, number(x.YCbCrPositioning, sizeof x.YCbCrPositioning));
    // This must come last: only now have all values of IFD0 been placed, so dataAt() is the first
    // free position. A long lies inside its entry and does not move it, so the caller finds the
    // same position for writeExifIfd.
    w.longValue(0x8769, w.dataAt());
    return next;
}

// The Exif IFD at `at`: the capture values the record flags, the versions and the pixel size.
void writeExifIfd(IfdWriter& w, uint32_t at, const ExifData& x)
{
    // Seven entries are always written, plus one for each flag. Count and calls must change
    // together here as well, with the tags kept ascending.
    const uint16_t n1 = uint16_t(7 + (x.bExposureTime ? 1 : 0) + (x.bFNumber ? 1 : 0) + (x.bISOSpeedRatings ? 1 : 0) +
                                 (x.bDateTimeOriginal ? 1 : 0) + (x.bShutterSpeedValue ? 1 : 0) +
                                 (x.bApertureValue ? 1 : 0) + (x.bFlash ? 1 : 0) + (x.bUserComment ? 1 : 0) +
                                 (x.bCustomRendered ? 1 : 0) + (x.bSceneCaptureType ? 1 : 0) +
                                 (x.bChromaticity ? 1 : 0));
    // The link is set to 0 because no directory follows this one; IFD1 hangs on IFD0's link
    // instead.
    w.link(w.start(at, n1), 0);
    if (x.bExposureTime) w.rationalText(0x829A, x.ExposureTime, false);
    if (x.bFNumber) w.rationalText(0x829D, x.FNumber, false);
    if (x.bISOSpeedRatings) w.shortValue(0x8827, number(x.ISOSpeedRatings, sizeof x.ISOSpeedRatings));
    const uint8_t version[4] = {'0', '2', '2', '1'};
    w.undefined4(0x9000, version);
    if (x.bDateTimeOriginal) w.fixedText(0x9003, x.DateTimeOriginal, sizeof x.DateTimeOriginal);
    w.fixedText(0x9004, x.DateTimeDigitized, sizeof x.DateTimeDigitized);
    // In the Exif standard 1, 2, 3 stand for Y, Cb and Cr, and 0 for no fourth component.
    const uint8_t components[4] = {1, 2, 3, 0};
    w.undefined4(0x9101, components);
    if (x.bShutterSpeedValue) w.rationalText(0x9201, x.ShutterSpeedValue, true);
    if (x.bApertureValue) w.rationalText(0x9202, x.ApertureValue, false);
    if (x.bFlash) w.shortValue(0x9209, number(x.Flash, sizeof x.Flash));
    if (x.bUserComment) w.userComment(0x9286, x.UserComment);
    const uint8_t flashpix[4] = {'0', '1', '0', '0'};
    w.undefined4(0xA000, flashpix);
    w.shortValue(0xA001, number(x.ColorSpace, sizeof x.ColorSpace));
    w.shortValue(0xA002, number(x.PixelXDimension, sizeof x.PixelXDimension));
    w.shortValue(0xA003, number(x.PixelYDimension, sizeof x.PixelYDimension));
    if (x.bCustomRendered) w.shortValue(0xA401, 1);
    if (x.bSceneCaptureType) w.shortValue(0xA406, number(x.SceneCaptureType, sizeof x.SceneCaptureType) & 0xFF);
    if (x.bChromaticity) w.rationalText(0xA500, x.Gamma, false);
}

// IFD1 at `at`: the thumbnail's entries, then the thumbnail itself, which must be as long as
// the record says. *bodyLength is where the TIFF body ends.
StatusCode writeThumbnailIfd(IfdWriter& w, uint32_t at, const ExifData& x, const std::vector<uint8_t>& thumb,
                             size_t* bodyLength)
{
    const uint32_t next = w.start(at, 7);
    w.shortValue(0x0103, number(x.ThumbnailCompression, sizeof x.ThumbnailCompression));
    w.shortValue(0x0112, 1);
    w.rationalText(0x011A, x.XResolution, false);
    w.rationalText(0x011B, x.YResolution, false);
    w.shortValue(0x0128, number(x.ResolutionUnit, sizeof x.ResolutionUnit));
    // The thumbnail goes behind the two resolution values. Its position can be read already
    // because the entries that follow are stored within themselves.
    const uint32_t thumbOffset = w.dataAt();
    w.longValue(0x0201, thumbOffset);
    char lengthText[21] = {};
    // The field may fill its whole width without a terminator; the zeroed extra byte supplies one.
    std::memcpy(lengthText, x.ThumbnailLength, sizeof x.ThumbnailLength);
    const long long length = std::max(0LL, std::atoll(lengthText));
    w.longValue(0x0202, uint32_t(length));
    w.link(next, 0);
    // A length that differs from the data would make the 0x0202 entry wrong, so the block is
    // refused. The entries written so far do no harm, as buildExifSegment then drops its work
    // buffer.
    if (thumb.empty() || size_t(length) != thumb.size()) return SM_ERR_NO_MEMORY;
    w.put(thumbOffset, thumb.data(), thumb.size());
    *bodyLength = thumbOffset + thumb.size();
    return 0;
}

}  // namespace

// Lays out the block as TIFF header, IFD0, Exif IFD, IFD1 and thumbnail, each starting where the
// previous one's values ended. The work is done in a buffer of its own, so *out is touched only on
// success.
StatusCode buildExifSegment(const ExifData& x, const std::vector<uint8_t>& thumb, std::vector<uint8_t>* out)
{
    // Every text is limited to 256 characters plus terminator and pad, so the directories and
    // their values stay well within 8192 bytes; the thumbnail has its own share. The zeros are
    // what IfdWriter relies on.
    std::vector<uint8_t> t(8192 + thumb.size(), 0);
    std::memcpy(t.data(), "II\x2A\0", 4);
    // The offset of IFD0, which follows directly on the 8-byte TIFF header.
    changeToByteOrder(t.data() + 4, 4, 8, CM_LITTLE_ENDIAN);

    IfdWriter w(t.data());
    const uint32_t ifd0Next = writeIfd0(w, 8, x);
    writeExifIfd(w, w.dataAt(), x);
    const uint32_t ifd1 = w.dataAt();
    // IFD0's link can be filled in only now, since IFD1's position depends on how much the Exif
    // IFD took up.
    w.link(ifd0Next, ifd1);
    size_t tiffLength = 0;
    if (StatusCode c = writeThumbnailIfd(w, ifd1, x, thumb, &tiffLength)) return c;
    // The segment length is a 16-bit field that counts itself (2) and the Exif identifier (6), so
    // the TIFF body with its thumbnail may be at most 65527 bytes.
    if (tiffLength + 8 > 0xFFFF) return SM_ERR_INVALID;

    const size_t app1Length = tiffLength + 8;
    const uint8_t app1[10] = {0xFF, 0xE1, uint8_t(app1Length >> 8), uint8_t(app1Length), 'E', 'x', 'i', 'f', 0, 0};
    out->assign(tiffLength + 10, 0);
    std::memcpy(out->data(), app1, 10);
    std::memcpy(out->data() + 10, t.data(), tiffLength);
    return 0;
}

// ---- file forms ----

namespace {

// Closes and deletes the file object, so that every early return in the functions below releases
// it.
struct FileCloser {
    void operator()(ICMFILE_CLASS* f) const
    {
        if (!f) return;
        f->ComFClose();
        DELETE_CMFILE_CLASS(&f);
    }
};
using FilePtr = std::unique_ptr<ICMFILE_CLASS, FileCloser>;

// Reads the whole file from its start, wherever the file pointer stood, and leaves the pointer
// moved. An empty file is an error, so callers get at least one byte on success.
StatusCode readAll(ICMFILE_CLASS* f, std::vector<uint8_t>* out)
{
    if (!f) return SM_ERR_INVALID;
    uint64_t size = 0;
    StatusCode c = f->ComFGetSize(&size);
    if (c) return c;
    if (size == 0) return SM_ERR_FILE;
    if (size > 0x7FFFFFFF) return SM_ERR_NO_MEMORY;
    try {
        out->resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return SM_ERR_NO_MEMORY;
    }
    if ((c = f->ComSetFilePointer(0, CMFILE_SEEK_SET))) return c;
    return f->ComFRead(out->data(), uint32_t(size));
}

}  // namespace

StatusCode readWholeFile(const QString* path, std::vector<uint8_t>* out)
{
    ICMFILE_CLASS* raw = nullptr;
    StatusCode c = NEW_CMFILE_CLASS(&raw);
    if (c) return c;
    FilePtr f(raw);
    if ((c = f->ComFOpen(path, CMFILE_MODE_READ))) return c;
    return readAll(f.get(), out);
}

namespace {

StatusCode codeOfErrno(int e)
{
    switch (e) {
    case ENOSPC: return CM_ERR_DISK_FULL;
    case EACCES: case EPERM: case EROFS: return CM_ERR_NO_PERMISSION;
    case ENOENT: case ENOTDIR: return CM_ERR_NO_SUCH_PATH;
    default: return CM_ERR_SYSTEM_CALL;
    }
}

}  // namespace

StatusCode writeWholeFile(const QString* path, const std::vector<uint8_t>& data)
{
    // An empty path would otherwise leave only the temporary suffix as a name in the current
    // directory.
    if (!path || path->isEmpty()) return SM_ERR_INVALID;
    // Written beside the target and renamed over it once complete: the new file replaces the
    // old one whole (no tail of a longer file is left), and a failed write leaves whatever
    // was at the path as it was.
    std::string temp = QFile::encodeName(*path).toStdString() + ".partXXXXXX";
    // Replaces the six X characters in temp itself, so temp afterwards holds the real name for the
    // rename and the unlink. Being in the target's folder keeps both on one file system, which
    // rename needs.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return codeOfErrno(errno);
    ::fchmod(fd, 0644);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, std::min<size_t>(data.size() - done, 1048576));
        // A signal interrupted the call before anything was written; the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The code is taken first because close and unlink may change errno. A write of 0
            // bytes sets no errno and is reported as a full disk.
            const StatusCode c = codeOfErrno(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(temp.c_str());
            return c;
        }
        done += size_t(n);
    }
    // Closing can still report a failed write, so it is checked first, and the rename is not tried
    // after a failure.
    if (::close(fd) != 0 || ::rename(temp.c_str(), QFile::encodeName(*path).constData()) != 0) {
        const StatusCode c = codeOfErrno(errno);
        ::unlink(temp.c_str());
        return c;
    }
    return 0;
}

// Returns 0 when the file cannot be read or has no SOI; a real position is at least 2.
uint32_t getAPP1AfterPos(ICMFILE_CLASS* file)
{
    std::vector<uint8_t> b;
    uint32_t pos = 0;
    if (readAll(file, &b) || getAPP1AfterPosFromBuffer(b.data(), b.size(), &pos)) return 0;
    return pos;
}

uint32_t getSOSPos(ICMFILE_CLASS* file)
{
    std::vector<uint8_t> b;
    if (readAll(file, &b)) return 0;
    return getSOSPosFromBuffer(b.data(), b.size());
}

StatusCode getJPEGInfo(ICMFILE_CLASS* file, JPEGInfomation* info)
{
    *info = JPEGInfomation{};
    std::vector<uint8_t> b;
    const StatusCode c = readAll(file, &b);
    if (c) return c;
    return getJPEGInfoFromBuffer(b.data(), b.size(), info);
}

// The buffer must hold *fileSize bytes, which are read anew from the file's start. On return
// *fileSize is the shortened size and *headSize the new SOS position; bytes of the buffer behind
// the new size are left over and have no meaning.
StatusCode CutAPPnMerker(ICMFILE_CLASS& source, uint64_t* fileSize, uint32_t* headSize, uint8_t* buffer)
{
    if (!fileSize || !headSize || !buffer) return SM_ERR_INVALID;
    if (source.ComSetFilePointer(0, CMFILE_SEEK_SET) || source.ComFRead(buffer, uint32_t(*fileSize)))
        return SM_ERR_CUT_READ;
    std::vector<uint8_t> b(buffer, buffer + *fileSize);
    *headSize = cutAPPnSegments(b);
    // The result fits because segments are only ever removed.
    std::memcpy(buffer, b.data(), b.size());
    *fileSize = b.size();
    return 0;
}

StatusCode MergeSegment(ICMFILE_CLASS* source, uint64_t fileSize, uint32_t headSize, const QString* targetPath,
                        int8_t cutAPPn)
{
    if (!source || !targetPath) return SM_ERR_INVALID;
    std::vector<uint8_t> b;
    StatusCode c = readAll(source, &b);
    if (c) return c;
    // A smaller fileSize cuts the data; a larger one has no effect.
    if (fileSize < b.size()) b.resize(size_t(fileSize));
    if (cutAPPn) {
        uint64_t size = b.size();
        // The cut moves everything behind the removed segments, so headSize is replaced here and
        // the caller's value is used only when nothing is cut.
        if ((c = CutAPPnMerker(*source, &size, &headSize, b.data()))) return c;
        b.resize(size_t(size));
    }
    mergeTableSegments(b, headSize);
    return writeWholeFile(targetPath, b);
}

// Writes a copy of the JPEG without its APP1 to APP15 segments and with its tables joined. This
// makes it smaller, which counts because buildExifSegment must fit the thumbnail into one 16-bit
// segment.
StatusCode CreateExifThumbnail(const QString* sourceJpeg, const QString* targetJpeg)
{
    ICMFILE_CLASS* raw = nullptr;
    StatusCode c = NEW_CMFILE_CLASS(&raw);
    if (c) return c;
    FilePtr f(raw);
    if ((c = f->ComFOpen(sourceJpeg, CMFILE_MODE_READ))) return c;
    uint64_t size = 0;
    if ((c = f->ComFGetSize(&size))) return c;
    return MergeSegment(f.get(), size, getSOSPos(f.get()), targetJpeg, 1);
}

// The jpeg buffer is replaced only at the very end, so a failure on the way leaves it as it was.
StatusCode insertExifSegment(std::vector<uint8_t>& jpeg, const ExifData& exif, const std::vector<uint8_t>& thumb)
{
    JPEGInfomation info;
    uint32_t exifStart = 0, insert = 0;
    if (StatusCode c = getJPEGInfoFromBuffer(jpeg.data(), jpeg.size(), &info, &exifStart)) return c;
    if (StatusCode c = getAPP1AfterPosFromBuffer(jpeg.data(), jpeg.size(), &insert)) return c;
    std::vector<uint8_t> segment;
    if (StatusCode c = buildExifSegment(exif, thumb, &segment)) return c;
    // The new segment takes the place of an existing plain Exif segment; a file without one
    // gets it at the insertion point all the same.
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() + segment.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + insert);
    out.insert(out.end(), segment.begin(), segment.end());
    // The second condition keeps the range from insert to exifStart from running backwards. With
    // insert at 20 and an old segment from 20 to 120, nothing lies between and copying goes on at
    // 120.
    if (info.exifEnd && exifStart >= insert) {
        out.insert(out.end(), jpeg.begin() + insert, jpeg.begin() + exifStart);
        out.insert(out.end(), jpeg.begin() + info.exifEnd, jpeg.end());
    } else {
        out.insert(out.end(), jpeg.begin() + insert, jpeg.end());
    }
    jpeg.swap(out);
    return 0;
}

// Reads the thumbnail and cuts it to the length in the record, since writeThumbnailIfd demands
// that both agree. A file longer than that loses its tail, and a shorter one is an error.
StatusCode readThumbnail(const QString* thumbnailPath, const ExifData& exif, std::vector<uint8_t>* thumb)
{
    char lengthText[21] = {};
    std::memcpy(lengthText, exif.ThumbnailLength, sizeof exif.ThumbnailLength);
    const long long length = std::atoll(lengthText);
    if (length <= 0) return SM_ERR_NO_MEMORY;
    if (StatusCode c = readWholeFile(thumbnailPath, thumb)) return c;
    if (thumb->size() < size_t(length)) return SM_ERR_CUT_READ;
    thumb->resize(size_t(length));
    return 0;
}

// Each step runs only if the one before succeeded, and the file is written last, so on any failure
// the JPEG on disk keeps its content.
StatusCode writeExifToJPEGHeader(const QString* jpegPath, const QString* thumbnailPath, ExifData* exif)
{
    if (!jpegPath || !thumbnailPath || !exif) return SM_ERR_INVALID;
    std::vector<uint8_t> jpeg, thumb;
    StatusCode c = readWholeFile(jpegPath, &jpeg);
    if (!c) c = readThumbnail(thumbnailPath, *exif, &thumb);
    if (!c) c = insertExifSegment(jpeg, *exif, thumb);
    return c ? c : writeWholeFile(jpegPath, jpeg);
}

// Fills the record from the options and the image properties. ThumbnailLength is not set here, yet
// readThumbnail refuses a length of 0 or less, so it has to be filled in before
// writeExifToJPEGHeader is called.
StatusCode XformExifInfo(const ISM_OPTION_INFO* options, const SM_ImageProperty_Struct* p, ExifData* x)
{
    if (!options || !p || !x) return SM_ERR_INVALID;
    if (ComWcharToMchar(x->Make, sizeof x->Make, options->GetExifMake()) ||
        ComWcharToMchar(x->Model, sizeof x->Model, options->GetExifModel()) ||
        ComWcharToMchar(x->Software, sizeof x->Software, options->GetExifSoftware()))
        return SM_ERR_INVALID;
    // Gives the "numerator/denominator" form that rationalParts splits: 300 becomes "300/1". The
    // conversion to int drops any fraction.
    std::snprintf(x->XResolution, sizeof x->XResolution, "%d/1", int(int16_t(int(p->xResolution))));
    std::snprintf(x->YResolution, sizeof x->YResolution, "%d/1", int(int16_t(int(p->yResolution))));
    std::snprintf(x->ResolutionUnit, sizeof x->ResolutionUnit, "2");
    const std::time_t now = std::time(nullptr);
    std::tm local;
    if (!localtime_r(&now, &local)) return SM_ERR_RANGE;
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The stamp is 19 characters, as in "2000:01:31 08:05:09", so 20 bytes take the terminator
    // along. Both times are the same moment, in local time.
    std::memcpy(x->DateTime, stamp, 20);
    std::memcpy(x->DateTimeDigitized, stamp, 20);
    std::snprintf(x->YCbCrPositioning, sizeof x->YCbCrPositioning, "1");
    std::snprintf(x->ExifVersion, sizeof x->ExifVersion, "0221");
    std::snprintf(x->ComponentsConfiguration, sizeof x->ComponentsConfiguration, "0123");
    std::snprintf(x->FlashpixVersion, sizeof x->FlashpixVersion, "0100");
    // Three samples count as sRGB (1). The "-1" passes through number() and shortValue and ends as
    // 0xFFFF, the Exif value for uncalibrated.
    std::snprintf(x->ColorSpace, sizeof x->ColorSpace, "%s", p->samplesPerPixel == 3 ? "1" : "-1");
    std::snprintf(x->PixelXDimension, sizeof x->PixelXDimension, "%d", int(p->width));
    std::snprintf(x->PixelYDimension, sizeof x->PixelYDimension, "%d", int(p->height));
    std::snprintf(x->SecondResolutionUnit, sizeof x->SecondResolutionUnit, "2");
    std::snprintf(x->ThumbnailCompression, sizeof x->ThumbnailCompression, "6");
    // The flag adds both the 0xA401 entry and its share of the count in writeExifIfd.
    x->bCustomRendered = options->GetAutoImageProcess() == CM_ON ? 1 : 0;
    return 0;
}

}  // namespace dox
