// The engine's own Exif block and the JPEG segment tools.
#include <algorithm>
#include <cstring>

#include "ExifWriter.h"
#include "EngineFixture.h"

using namespace dox;

namespace {

// Checks the Exif segment builder and the JPEG segment tools against byte runs assembled by hand.
// Expected TIFF data and the JPEG-shaped input both come from a chained byte appender, and the tag
// values come from one shared sample record that a test may alter before building. The first two
// tests look at the built segment alone, the third runs the scanning, merging and cutting tools on
// buffers in memory, and the last rewrites a file on disk and compares it with a segment built in
// memory. Nothing is shared between tests except these helpers, so a changed length in a helper
// moves the literal offsets in several tests.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint8_t b) { v.push_back(b); return *this; }
    // Low byte first, whatever the host's order: 0x8769 is appended as 69 87. JPEG lengths are
    // big-endian and so are written with single u8 calls instead.
    Bytes& le16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Bytes& le32(uint32_t x) { return le16(uint16_t(x)).le16(uint16_t(x >> 16)); }
    // The length is explicit because the texts contain zeros that belong to the layout, and
    // because a text such as "II" must go in without its terminator.
    Bytes& text(const char* s, size_t n) { for (size_t i = 0; i < n; ++i) u8(uint8_t(s[i])); return *this; }
    // One 12-byte directory entry. The last four bytes hold the value itself or the offset of data
    // that does not fit there; a 16-bit value lands in the first two of them, with zeros behind
    // it.
    Bytes& entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) { return le16(tag).le16(type).le32(count).le32(value); }
};

// Cuts the text to size - 1 bytes, so the field keeps a terminating zero. The size must be at
// least 1, since size - 1 would wrap at 0.
void fill(char* field, size_t size, const char* text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(std::strlen(text), size - 1));
}

ExifData sampleRecord()
{
    ExifData x;
    // Also leaves the optional flags at 0, so a plain sample record gives ten IFD0 entries and
    // seven Exif entries.
    std::memset(&x, 0, sizeof x);
    fill(x.Make, sizeof x.Make, "Ostrel");
    fill(x.Model, sizeof x.Model, "M1");
    fill(x.Software, sizeof x.Software, "Pictavo");
    fill(x.DateTime, sizeof x.DateTime, "2026:12:18 10:20:30");
    fill(x.DateTimeDigitized, sizeof x.DateTimeDigitized, "2026:12:18 10:20:31");
    fill(x.XResolution, sizeof x.XResolution, "300/1");
    fill(x.YResolution, sizeof x.YResolution, "400/1");
    fill(x.ResolutionUnit, sizeof x.ResolutionUnit, "2");
    fill(x.YCbCrPositioning, sizeof x.YCbCrPositioning, "1");
    fill(x.ColorSpace, sizeof x.ColorSpace, "-1");
    fill(x.PixelXDimension, sizeof x.PixelXDimension, "2480");
    fill(x.PixelYDimension, sizeof x.PixelYDimension, "3508");
    fill(x.ThumbnailCompression, sizeof x.ThumbnailCompression, "6");
    fill(x.ThumbnailLength, sizeof x.ThumbnailLength, "4");
    return x;
}

// A JPEG-shaped byte run: SOI, APP0 (JFIF 300 x 200), [APP1 Exif], two DQT, SOF0, two DHT, SOS, data, EOI.
std::vector<uint8_t> jpegFixture(bool withExif, bool withApp2 = false)
{
    Bytes b;
    b.u8(0xFF).u8(0xD8);
    // The length 16 counts its own two bytes but not the marker, so the segment takes 18 bytes and
    // the next one starts at offset 20. The densities are big-endian: 0x012C is 300.
    b.u8(0xFF).u8(0xE0).u8(0).u8(16).text("JFIF\0", 5).u8(1).u8(1).u8(1).u8(0x01).u8(0x2C).u8(0).u8(200).u8(0).u8(0);
    // Length 10 is 2 + 6 + 2, which makes 12 bytes with the marker.
    if (withExif) b.u8(0xFF).u8(0xE1).u8(0).u8(10).text("Exif\0\0", 6).u8(0xAB).u8(0xCD);
    if (withApp2) b.u8(0xFF).u8(0xE2).u8(0).u8(4).u8(0x11).u8(0x22);
    for (int t = 0; t < 2; ++t) {
        // 67 is 2 for the length, 1 for the table number and 64 for the values. The number t lets
        // a test tell the two tables apart after a merge.
        b.u8(0xFF).u8(0xDB).u8(0).u8(67).u8(uint8_t(t));
        for (int i = 0; i < 64; ++i) b.u8(uint8_t(i + t));
    }
    // SOF0 stores the height before the width: 0x0190 is 400 and 0x0258 is 600.
    b.u8(0xFF).u8(0xC0).u8(0).u8(17).u8(8).u8(0x01).u8(0x90).u8(0x02).u8(0x58).u8(3);
    for (int i = 0; i < 9; ++i) b.u8(uint8_t(i));
    for (int t = 0; t < 2; ++t) {
        b.u8(0xFF).u8(0xC4).u8(0).u8(31).u8(uint8_t(t));
        for (int i = 0; i < 28; ++i) b.u8(uint8_t(100 + i));
    }
    b.u8(0xFF).u8(0xDA).u8(0).u8(8).u8(1).u8(1).u8(0).u8(0).u8(63).u8(0);
    // FF 00 is a stuffed data byte, not a marker. These five bytes and the EOI form the 7-byte
    // tail that must survive a table merge.
    b.u8(0x12).u8(0x34).u8(0xFF).u8(0x00).u8(0x56);
    b.u8(0xFF).u8(0xD9);
    return b.v;
}

// Looks at every byte pair instead of walking the segments, so payload bytes count too. The
// fixture's payloads must therefore not contain FF followed by a marker that a test counts.
size_t countMarkers(const std::vector<uint8_t>& d, uint8_t marker)
{
    size_t n = 0;
    for (size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] == 0xFF && d[i + 1] == marker) ++n;
    return n;
}

}  // namespace

TEST(ExifBlock, LayoutByteByByte)
{
    const ExifData x = sampleRecord();
    const std::vector<uint8_t> thumb = {0xFF, 0xD8, 0xFF, 0xD9};
    std::vector<uint8_t> seg;
    ASSERT_EQ(buildExifSegment(x, thumb, &seg), 0u);

    Bytes t;  // the TIFF data, offsets from its first byte
    t.text("II", 2).le16(42).le32(8);
    // Ten entries end at 8 + 2 + 10 * 12 + 4 = 134, where the data area of IFD0 begins. Adding an
    // entry moves every later offset by at least 12.
    t.le16(10);                                      // IFD0 at 8
    t.entry(0x010F, 2, 7, 134);                      // "Ostrel" + zero: in the data area
    t.le16(0x0110).le16(2).le32(3).text("M1\0\0", 4);  // fits in the entry
    t.entry(0x0112, 3, 1, 1);
    t.entry(0x011A, 5, 1, 142);
    t.entry(0x011B, 5, 1, 150);
    t.entry(0x0128, 3, 1, 2);
    t.entry(0x0131, 2, 8, 158);
    t.entry(0x0132, 2, 20, 166);
    t.entry(0x0213, 3, 1, 1);
    t.entry(0x8769, 4, 1, 186);
    t.le32(296);                                     // IFD1
    t.text("Ostrel\0\0", 8);                         // padded to an even length
    t.le32(300).le32(1).le32(400).le32(1);
    t.text("Pictavo\0", 8);
    t.text("2026:12:18 10:20:30\0", 20);
    // Seven entries from 186 end at 186 + 2 + 84 + 4 = 276, the offset of the digitized date. Its
    // 20 bytes lead to IFD1 at 296.
    t.le16(7);                                       // Exif IFD at 186
    t.le16(0x9000).le16(7).le32(4).text("0221", 4);
    t.entry(0x9004, 2, 20, 276);
    t.le16(0x9101).le16(7).le32(4).u8(1).u8(2).u8(3).u8(0);
    t.le16(0xA000).le16(7).le32(4).text("0100", 4);
    t.entry(0xA001, 3, 1, 0xFFFF);                   // a gray page: uncalibrated
    t.entry(0xA002, 3, 1, 2480);
    t.entry(0xA003, 3, 1, 3508);
    t.le32(0);
    t.text("2026:12:18 10:20:31\0", 20);
    // IFD1 ends at 296 + 2 + 84 + 4 = 386; two rationals of 8 bytes put the thumbnail at 402, and
    // its 4 bytes end the data at 406.
    t.le16(7);                                       // IFD1 at 296
    t.entry(0x0103, 3, 1, 6);
    t.entry(0x0112, 3, 1, 1);
    t.entry(0x011A, 5, 1, 386);
    t.entry(0x011B, 5, 1, 394);
    t.entry(0x0128, 3, 1, 2);
    t.entry(0x0201, 4, 1, 402);
    t.entry(0x0202, 4, 1, 4);
    t.le32(0);
    t.le32(300).le32(1).le32(400).le32(1);
    t.u8(0xFF).u8(0xD8).u8(0xFF).u8(0xD9);
    ASSERT_EQ(t.v.size(), 406u);

    Bytes want;
    // The length covers itself and the 6-byte Exif identifier: 406 + 8 = 414, written high byte
    // first as 01 9E although the TIFF data is little-endian.
    want.u8(0xFF).u8(0xE1).u8(uint8_t((406 + 8) >> 8)).u8(uint8_t(406 + 8)).text("Exif\0\0", 6);
    want.v.insert(want.v.end(), t.v.begin(), t.v.end());
    ASSERT_EQ(seg.size(), want.v.size());
    for (size_t i = 0; i < seg.size(); ++i) ASSERT_EQ(seg[i], want.v[i]) << "byte " << i << " (TIFF offset " << long(i) - 10 << ")";
}

TEST(ExifBlock, OptionalEntriesAndCoders)
{
    ExifData x = sampleRecord();
    fill(x.Make, sizeof x.Make, "Abc");  // 3 characters: inside the entry
    fill(x.ColorSpace, sizeof x.ColorSpace, "1");
    x.bCustomRendered = 1;
    x.bUserComment = 1;
    fill(x.UserComment, sizeof x.UserComment, "hello");
    x.bChromaticity = 1;
    fill(x.Gamma, sizeof x.Gamma, "22/10");
    std::vector<uint8_t> seg;
    ASSERT_EQ(buildExifSegment(x, {1, 2, 3, 4}, &seg), 0u);
    // Skips the marker, the length and the identifier, because offsets inside the block count from
    // the TIFF header. The pointer refers to seg's storage, so it is not used after seg is built
    // again below.
    const uint8_t* t = seg.data() + 10;
    auto u16 = [&](size_t o) { return uint16_t(t[o] | t[o + 1] << 8); };
    auto u32 = [&](size_t o) { return uint32_t(u16(o) | uint32_t(u16(o + 2)) << 16); };
    EXPECT_EQ(u16(8), 12);  // 10 + the chromaticity pair
    EXPECT_EQ(u16(10), 0x010F);
    EXPECT_EQ(u32(14), 4u);
    EXPECT_EQ(std::memcmp(t + 18, "Abc", 4), 0);
    // Tags stand in ascending order, so the Exif pointer 0x8769 is the last of the twelve entries.
    // Its value field is at 8 + 2 + 132 + 8 = 150.
    const uint32_t exifIfd = u32(8 + 2 + 11 * 12 + 8);
    EXPECT_EQ(u16(exifIfd), 7 + 3);  // user comment, custom rendered, gamma
    bool sawRendered = false, sawGamma = false, sawComment = false;
    // Finds the entries by tag, not by position. The flags matter because a missing entry would
    // otherwise pass unnoticed.
    for (uint16_t i = 0; i < u16(exifIfd); ++i) {
        const size_t e = exifIfd + 2 + 12u * i;
        if (u16(e) == 0xA001) {
            EXPECT_EQ(u16(e + 8), 1);
        }
        if (u16(e) == 0xA401) sawRendered = u16(e + 8) == 1;
        if (u16(e) == 0xA500) sawGamma = u32(u32(e + 8)) == 22 && u32(u32(e + 8) + 4) == 10;
        // The count is 264 although the text has five characters, and the text starts 8 bytes into
        // the data, behind the character code.
        if (u16(e) == 0x9286) sawComment = u32(e + 4) == 264 && std::memcmp(t + u32(e + 8) + 8, "hello", 5) == 0;
    }
    EXPECT_TRUE(sawRendered && sawGamma && sawComment);

    uint8_t buf[4];
    EXPECT_EQ(changeToByteOrder(buf, 4, 0x11223344, CM_LITTLE_ENDIAN), buf + 4);
    EXPECT_EQ(buf[0], 0x44);
    changeToByteOrder(buf, 2, 0x1234, CM_BIG_ENDIAN);
    EXPECT_EQ(buf[0], 0x12);
    uint32_t r[2];
    getRational("300/1", CM_LITTLE_ENDIAN, r);
    EXPECT_EQ(r[0], 300u);
    EXPECT_EQ(r[1], 1u);
    getRational("12", CM_LITTLE_ENDIAN, r);  // a missing part stays 0
    EXPECT_EQ(r[1], 0u);
    getSRational("-3/2", CM_LITTLE_ENDIAN, r);
    EXPECT_EQ(int32_t(r[0]), -3);
    uint8_t entry[12] = {};
    uint32_t offset = 100;
    // Three bytes fit in the entry's value field, so the data offset must not move.
    setTagValue("Odd", entry, &offset, CM_LITTLE_ENDIAN, EXIF_FORMAT_UNDEFINED);
    EXPECT_EQ(offset, 100u);
    setTagValue("Seven", entry, &offset, CM_LITTLE_ENDIAN, EXIF_FORMAT_UNDEFINED);  // 5, odd: padded
    EXPECT_EQ(offset, 106u);
    // The entry holds the offset from before the advance, 100, in its low byte.
    EXPECT_EQ(entry[8], 100);
    fill(x.ThumbnailLength, sizeof x.ThumbnailLength, "-5");
    EXPECT_EQ(buildExifSegment(x, {}, &seg), 0xA9800u);
}

TEST(ExifBlock, SegmentScanningAndTableMerge)
{
    const std::vector<uint8_t> withExif = jpegFixture(true), without = jpegFixture(false);
    JPEGInfomation info;
    ASSERT_EQ(getJPEGInfoFromBuffer(withExif.data(), withExif.size(), &info), 0u);
    EXPECT_EQ(info.xDensity, 300u);
    EXPECT_EQ(info.yDensity, 200u);
    EXPECT_EQ(info.width, 600u);
    EXPECT_EQ(info.height, 400u);
    EXPECT_EQ(info.fileSize, withExif.size());
    EXPECT_EQ(info.exifEnd, 2u + 18 + 12);
    // Exif ends at 2 + 18 + 12 = 32, and the rest is counted from there to the end of the file:
    // 272 - 32 = 240.
    EXPECT_EQ(info.restSize, withExif.size() - info.exifEnd);
    ASSERT_EQ(getJPEGInfoFromBuffer(without.data(), without.size(), &info), 0u);
    // The same info still held 32 from the call before, so this also shows that the field is reset
    // when there is no Exif block.
    EXPECT_EQ(info.exifEnd, 0u);
    EXPECT_EQ(getJPEGInfoFromBuffer(nullptr, 0, &info), 0xAF200u);

    uint32_t pos = 0;
    ASSERT_EQ(getAPP1AfterPosFromBuffer(withExif.data(), withExif.size(), &pos), 0u);
    EXPECT_EQ(pos, 20u);  // behind the JFIF APP0
    std::vector<uint8_t> noApp0 = {0xFF, 0xD8, 0xFF, 0xDB, 0, 2};
    ASSERT_EQ(getAPP1AfterPosFromBuffer(noApp0.data(), noApp0.size(), &pos), 0u);
    EXPECT_EQ(pos, 2u);  // directly behind SOI
    std::vector<uint8_t> noSoi = {0x00, 0x11};
    EXPECT_EQ(getAPP1AfterPosFromBuffer(noSoi.data(), noSoi.size(), &pos), 0xAF200u);

    // Two DQT of 67 become one of 132, two DHT of 31 one of 60: 8 bytes fewer in the head.
    std::vector<uint8_t> b = without;
    const size_t sos = getSOSPosFromBuffer(b.data(), b.size());
    // Each merge saves one marker and one length field, 4 bytes: 2 + 65 + 65 = 132 for DQT and 2 +
    // 29 + 29 = 60 for DHT. The SOS moves from 243 to 235, and the return value is that new
    // position.
    const size_t head = mergeTableSegments(b, sos);
    EXPECT_EQ(head, sos - 8);
    EXPECT_EQ(b.size(), without.size() - 8);
    EXPECT_EQ(countMarkers(b, 0xDB), 1u);
    EXPECT_EQ(countMarkers(b, 0xC4), 1u);
    const size_t dqt = 20;
    ASSERT_EQ(b[dqt + 1], 0xDB);
    EXPECT_EQ((b[dqt + 2] << 8) | b[dqt + 3], 132);
    EXPECT_EQ(b[dqt + 4], 0);   // first table
    EXPECT_EQ(b[dqt + 69], 1);  // second table follows at once
    EXPECT_EQ(std::vector<uint8_t>(b.end() - 7, b.end()), std::vector<uint8_t>(without.end() - 7, without.end()));

    // Cutting APPn keeps APP0 and drops APP1 and APP2.
    b = jpegFixture(true, true);
    // APP1 takes 12 bytes and APP2 6, so the SOS moves 18 bytes towards the start. The returned
    // position belongs to the shortened buffer.
    const uint32_t newSos = cutAPPnSegments(b);
    EXPECT_EQ(b.size(), without.size());
    EXPECT_EQ(b, without);
    EXPECT_EQ(newSos, getSOSPosFromBuffer(without.data(), without.size()));
}

TEST(ExifBlock, RewriteReplacesOrAddsTheBlockAndTruncates)
{
    dt::TempDir dir;
    const QString thumbPath = dir.qfile("th.jpg");
    const std::vector<uint8_t> thumb = {0xFF, 0xD8, 0xFF, 0xD9};
    dt::writeFile(dir.file("th.jpg"), thumb);
    for (bool hadExif : {true, false}) {
        SCOPED_TRACE(hadExif);
        // APP2 is present in both rounds, so the place of the new block relative to a following
        // segment is checked with and without an old one.
        const std::vector<uint8_t> original = jpegFixture(hadExif, true);
        const QString path = dir.qfile("a.jpg");
        // A longer file at the same path first: the rewrite must not leave its tail behind.
        dt::writeFile(dir.file("a.jpg"), std::vector<uint8_t>(original.size() + 5000, 0x5A));
        dt::writeFile(dir.file("a.jpg"), original);
        ExifData x = sampleRecord();
        ASSERT_EQ(writeExifToJPEGHeader(&path, &thumbPath, &x), 0u);
        const std::vector<uint8_t> out = dt::readFile(dir.file("a.jpg"));
        std::vector<uint8_t> seg;
        ASSERT_EQ(buildExifSegment(x, thumb, &seg), 0u);
        const size_t oldExif = hadExif ? 12 : 0;
        // Must hold before the comparisons below, which index into out by the segment's size.
        ASSERT_EQ(out.size(), original.size() - oldExif + seg.size());
        EXPECT_TRUE(std::equal(seg.begin(), seg.end(), out.begin() + 20));  // straight after APP0
        EXPECT_EQ(out[20 + seg.size()], 0xFF);
        EXPECT_EQ(out[20 + seg.size() + 1], 0xE2);  // the other segments keep their place
        EXPECT_EQ(out[out.size() - 1], 0xD9);
        EXPECT_EQ(countMarkers(out, 0xE1), 1u);  // the old plain block is gone
    }
}
