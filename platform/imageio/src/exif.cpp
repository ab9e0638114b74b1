// Reading and writing the TIFF structure of Exif blocks.
#include <cstring>

#include "internal.h"

namespace ostrel::imageio::detail {

namespace {

// Translates between raw TIFF-structured Exif bytes and the layer's own records, in both
// directions. Parsing accepts either byte order, walks the first directory once and copies out the
// few tags it knows, with Reader supplying the bounds test and the byte-order-aware loads that the
// caller must pair up. Building works little-endian: the entries of two directories are collected
// first, their sizes then fix where each directory lies, and last both are written into one zeroed
// buffer. Offsets in both directions count from the TIFF header, not from the "Exif" prefix in
// front of it.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool little;
    bool ok(size_t off, size_t len) const { return off <= n && len <= n - off; }
    uint16_t u16(size_t off) const
    {
        return little ? uint16_t(p[off] | (p[off + 1] << 8)) : uint16_t((p[off] << 8) | p[off + 1]);
    }
    uint32_t u32(size_t off) const
    {
        return little ? uint32_t(p[off]) | (uint32_t(p[off + 1]) << 8) | (uint32_t(p[off + 2]) << 16) |
                            (uint32_t(p[off + 3]) << 24)
                      : (uint32_t(p[off]) << 24) | (uint32_t(p[off + 1]) << 16) | (uint32_t(p[off + 2]) << 8) |
                            uint32_t(p[off + 3]);
    }
};

// Bytes per element of a TIFF field type; 0 marks a type that parseExif skips. Types 5 and 10 are
// rationals, two 32-bit numbers each, hence 8.
size_t typeSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

}  // namespace

bool parseExif(const uint8_t* tiff, size_t length, ExifInfo* info)
{
    *info = ExifInfo();
    // The header takes 8 bytes: byte order, the number 42 and the offset of the first directory.
    if (!tiff || length < 8) return false;
    Reader r{tiff, length, false};
    if (tiff[0] == 'I' && tiff[1] == 'I') r.little = true;
    else if (!(tiff[0] == 'M' && tiff[1] == 'M')) return false;
    if (r.u16(2) != 42) return false;
    const uint32_t ifd = r.u32(4);
    if (!r.ok(ifd, 2)) return false;
    const uint16_t count = r.u16(ifd);
    // One check covers the whole entry table, so the loop below may read the 12 bytes of an entry
    // unchecked. With ifd 8 and 10 entries, the table runs from 10 to 130 and the block must be at
    // least 130 bytes long.
    if (!r.ok(ifd + 2, size_t(count) * 12)) return false;
    // Finds where a value lies: up to 4 bytes sit inside the entry itself at offset 8, anything
    // longer lies elsewhere and must pass the bounds check.
    auto valueOffset = [&](size_t entry, size_t bytes, size_t* off) {
        if (bytes <= 4) {
            *off = entry + 8;
            return true;
        }
        *off = r.u32(entry + 8);
        return r.ok(*off, bytes);
    };
    auto text = [&](size_t entry, uint32_t cnt, std::string* out) {
        size_t off;
        if (!valueOffset(entry, cnt, &off)) return;
        const char* s = reinterpret_cast<const char*>(tiff + off);
        // The terminating NUL may be absent, so the length is capped at the entry's count.
        out->assign(s, strnlen(s, cnt));
    };
    auto rational = [&](size_t entry, double* out) {
        size_t off;
        if (!valueOffset(entry, 8, &off)) return false;
        const uint32_t num = r.u32(off), den = r.u32(off + 4);
        // A zero denominator leaves *out as it was and makes the caller treat the resolution as
        // absent.
        if (den == 0) return false;
        *out = double(num) / double(den);
        return true;
    };
    bool hasX = false, hasY = false;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + size_t(i) * 12;
        const uint16_t tag = r.u16(e), type = r.u16(e + 2);
        const uint32_t cnt = r.u32(e + 4);
        const size_t ts = typeSize(type);
        // A count above the block's length cannot be genuine for any type, since an element takes
        // at least one byte.
        if (ts == 0 || cnt == 0 || cnt > length) continue;
        switch (tag) {
        case 0x010F: if (type == 2) text(e, cnt, &info->text.make); break;
        case 0x0110: if (type == 2) text(e, cnt, &info->text.model); break;
        case 0x0131: if (type == 2) text(e, cnt, &info->text.software); break;
        case 0x0132: if (type == 2) text(e, cnt, &info->text.dateTime); break;
        case 0x0112:
            if (type == 3) {
                // A 16-bit value occupies the first two bytes of the value field in both byte
                // orders, so it can be read at e + 8 directly.
                const uint16_t v = r.u16(e + 8);
                if (v >= 1 && v <= 8) {
                    info->hasOrientation = true;
                    info->orientation = v;
                }
            }
            break;
        case 0x011A: if (type == 5) hasX = rational(e, &info->xResolution); break;
        case 0x011B: if (type == 5) hasY = rational(e, &info->yResolution); break;
        case 0x0128: if (type == 3) info->resolutionUnit = r.u16(e + 8); break;
        default: break;
        }
    }
    // One axis alone is not enough: both must be present and positive.
    info->hasResolution = hasX && hasY && info->xResolution > 0 && info->yResolution > 0;
    return true;
}

namespace {

// A little-endian TIFF structure built in two passes: entries first, their data behind.
class IfdBuilder {
public:
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> value;  // raw bytes of the value (little-endian)
        bool pointer = false;        // value is filled with an IFD offset later
    };
    std::vector<Entry> entries;
    void ascii(uint16_t tag, const std::string& s)
    {
        // The count includes the NUL, so "abc" has count 4 and still fits inside the entry.
        Entry e{tag, 2, uint32_t(s.size() + 1), std::vector<uint8_t>(s.begin(), s.end())};
        e.value.push_back(0);
        entries.push_back(std::move(e));
    }
    void shortv(uint16_t tag, uint16_t v) { entries.push_back({tag, 3, 1, {uint8_t(v), uint8_t(v >> 8)}}); }
    void longv(uint16_t tag, uint32_t v)
    {
        entries.push_back({tag, 4, 1, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}});
    }
    void rational(uint16_t tag, uint32_t num, uint32_t den)
    {
        std::vector<uint8_t> v(8);
        for (int i = 0; i < 4; ++i) {
            v[i] = uint8_t(num >> (8 * i));
            v[4 + i] = uint8_t(den >> (8 * i));
        }
        entries.push_back({tag, 5, 1, v});
    }
    void undefined(uint16_t tag, const std::vector<uint8_t>& bytes)
    {
        entries.push_back({tag, 7, uint32_t(bytes.size()), bytes});
    }
    size_t size() const
    {
        // Entry count, 12 bytes per entry, the link to the next directory, then the values too
        // long for their entry, each padded to an even length (5 bytes take 6). This must match
        // how write() advances, because the second directory is placed by it.
        size_t s = 2 + entries.size() * 12 + 4;
        for (const auto& e : entries)
            if (e.value.size() > 4) s += (e.value.size() + 1) & ~size_t(1);
        return s;
    }
    // Writes at offset base of out (which must be large enough); pointerValue fills pointer entries.
    void write(std::vector<uint8_t>& out, size_t base, uint32_t pointerValue) const
    {
        auto put16 = [&](size_t o, uint16_t v) { out[o] = uint8_t(v); out[o + 1] = uint8_t(v >> 8); };
        auto put32 = [&](size_t o, uint32_t v) { for (int i = 0; i < 4; ++i) out[o + i] = uint8_t(v >> (8 * i)); };
        put16(base, uint16_t(entries.size()));
        size_t data = base + 2 + entries.size() * 12 + 4;
        // Entries go out in the order they were added. TIFF wants ascending tags, so callers must
        // add them that way.
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const size_t o = base + 2 + i * 12;
            put16(o, e.tag);
            put16(o + 2, e.type);
            put32(o + 4, e.count);
            if (e.pointer) {
                put32(o + 8, pointerValue);
            } else if (e.value.size() <= 4) {
                // Short values are left-aligned; the unused bytes keep the zeros that out was
                // filled with.
                std::memcpy(&out[o + 8], e.value.data(), e.value.size());
            } else {
                // The offset is an index into out, so out has to begin at the TIFF header.
                put32(o + 8, uint32_t(data));
                std::memcpy(&out[data], e.value.data(), e.value.size());
                data += (e.value.size() + 1) & ~size_t(1);
            }
        }
        // A zero link ends the chain of directories.
        put32(base + 2 + entries.size() * 12, 0);
    }
};

// Rounds to a whole number, 299.6 giving 300; an unset resolution becomes 72, as the tags are
// written regardless.
uint32_t dpiNumber(double dpi)
{
    return dpi <= 0 ? 72 : uint32_t(dpi + 0.5);
}

}  // namespace

std::vector<uint8_t> buildExifPayload(const WriteOptions& o, uint32_t width, uint32_t height)
{
    IfdBuilder ifd0, exif;
    if (!o.text.make.empty()) ifd0.ascii(0x010F, o.text.make);
    if (!o.text.model.empty()) ifd0.ascii(0x0110, o.text.model);
    if (o.orientation >= 1 && o.orientation <= 8) ifd0.shortv(0x0112, o.orientation);
    ifd0.rational(0x011A, dpiNumber(o.xDpi), 1);
    ifd0.rational(0x011B, dpiNumber(o.yDpi), 1);
    ifd0.shortv(0x0128, 2);
    if (!o.text.software.empty()) ifd0.ascii(0x0131, o.text.software);
    if (!o.text.dateTime.empty()) ifd0.ascii(0x0132, o.text.dateTime);
    ifd0.shortv(0x0213, 1);  // centred chroma samples, as libjpeg writes them
    ifd0.longv(0x8769, 0);
    // Marks the entry just added, so nothing may be inserted between these two lines; write()
    // replaces its 0 with the offset of the second directory.
    ifd0.entries.back().pointer = true;

    exif.undefined(0x9000, {'0', '2', '2', '1'});
    if (!o.exif.dateTimeDigitized.empty()) exif.ascii(0x9004, o.exif.dateTimeDigitized);
    exif.undefined(0x9101, {1, 2, 3, 0});
    exif.undefined(0xA000, {'0', '1', '0', '0'});
    exif.shortv(0xA001, o.exif.colorSpace);
    exif.longv(0xA002, o.exif.pixelXDimension ? o.exif.pixelXDimension : width);
    exif.longv(0xA003, o.exif.pixelYDimension ? o.exif.pixelYDimension : height);

    const size_t ifd0Offset = 8;
    // Valid only now that ifd0 has its final entries. With no text and no orientation it holds
    // five entries and two 8-byte rationals: 2 + 60 + 4 + 16 = 82 bytes, which puts the second
    // directory at 90.
    const size_t exifOffset = ifd0Offset + ifd0.size();
    std::vector<uint8_t> out(6 + exifOffset + exif.size(), 0);
    std::memcpy(out.data(), "Exif\0\0", 6);
    // Built apart from the 6-byte prefix so that vector indices equal TIFF offsets.
    std::vector<uint8_t> tiff(exifOffset + exif.size(), 0);
    tiff[0] = 'I';
    tiff[1] = 'I';
    // The remaining header bytes stay zero, which makes these 42 as a 16-bit and 8 as a 32-bit
    // little-endian number.
    tiff[2] = 42;
    tiff[4] = 8;
    ifd0.write(tiff, ifd0Offset, uint32_t(exifOffset));
    exif.write(tiff, exifOffset, 0);
    std::memcpy(out.data() + 6, tiff.data(), tiff.size());
    return out;
}

}  // namespace ostrel::imageio::detail
