// TIFF through libtiff: strips of any compression libtiff decodes (none, LZW, PackBits,
// Deflate, JPEG, CCITT G3/G4), 1/2/4/8/16 bits, gray, RGB, palette, CMYK, alpha; other
// layouts (tiles, separate planes, YCbCr without JPEG) through libtiff's RGBA reader.
// Writing: one directory, uncompressed (or LZW on request), min-is-black or RGB, 1/8/16 bits.
#include <algorithm>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <tiffio.h>

#include "internal.h"

namespace ostrel::imageio::detail {

namespace {

// libtiff's handlers are global to the process, so they are set once, whichever thread comes
// first. Failures are then seen through return values alone, and every entry point here calls this
// before it opens a file.
void quietLibtiff()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// Lets a unique_ptr close the TIFF on each return path.
struct TiffCloser {
    void operator()(TIFF* t) const
    {
        if (t) TIFFClose(t);
    }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The string belongs to libtiff and lasts no longer than the open directory, so it is copied. A
// missing tag gives an empty string.
std::string textTag(TIFF* t, ttag_t tag)
{
    char* s = nullptr;
    if (TIFFGetField(t, tag, &s) == 1 && s) return s;
    return {};
}

// The tags of one directory that decide how it is decoded. colourSamples is the number of stored
// samples per pixel before any extra ones, so it is 1 for a palette although the decoded pixel has
// three channels.
struct Layout {
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
    bool alpha = false;
    uint16_t colourSamples = 1;
};

bool readLayout(TIFF* t, Layout* l)
{
    // Width and height have no default in TIFF, so a directory without either is refused. The tags
    // below fall back to their standard defaults.
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l->w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l->h)) return false;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l->bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l->spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l->planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l->compression);
    // Files without this tag are read by their sample count: three or more samples as RGB, fewer
    // as gray.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l->photometric))
        l->photometric = l->spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &l->inkset);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    // Only the first extra sample can be the alpha. It lies right after the colour samples, where
    // decodeScanlines looks for it.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra)
        l->alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
    switch (l->photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE: l->colourSamples = 1; break;
    case PHOTOMETRIC_SEPARATED: l->colourSamples = 4; break;
    // Takes in RGB and YCbCr, and also kinds that scanlineLayout turns away later.
    default: l->colourSamples = 3; break;
    }
    return l->w > 0 && l->h > 0 && l->spp >= 1;
}

// Whether the strips (or tiles) of the current directory can hold the image it claims: each
// codec expands its data only so far (raw 1, PackBits 64, Deflate 1032, LZW a few thousand
// times; a fax codec needs at least a bit per row), so a directory that claims more than its
// data can carry is damage, found before any buffer is made from its sizes.
bool dataCanHoldImage(TIFF* t, const Layout& l)
{
    struct stat st {};
    if (::fstat(TIFFFileno(t), &st) != 0) return false;
    const uint64_t fileSize = uint64_t(st.st_size);
    const uint64_t count = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    // More strips than the file has bytes is taken as damage, which also bounds the loop below by
    // the file's size.
    if (count == 0 || count > fileSize) return false;
    uint64_t data = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(t, i);
        // A strip counts only for the part inside the file, and one that starts past the end
        // counts for nothing, so false offsets or lengths can't raise the sum beyond what each
        // strip could really hold.
        if (offset < fileSize) data += std::min<uint64_t>(TIFFGetStrileByteCount(t, i), fileSize - offset);
    }
    // Room for small files, whose ratios can be unusual; it is added to the data before the
    // expansion is applied.
    const uint64_t slack = 4096;
    switch (l.compression) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        // At one bit per row, 904 bytes of data allow (904 + 4096) * 8 = 40000 rows.
        return l.h <= (data + slack) * 8;
    default:
        break;
    }
    uint64_t expansion = 1 << 16;  // codecs without a known bound
    switch (l.compression) {
    case COMPRESSION_NONE: expansion = 1; break;
    case COMPRESSION_PACKBITS: expansion = 64; break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: expansion = 1032; break;
    case COMPRESSION_LZW: expansion = 4096; break;
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: expansion = 2048; break;
    default: break;
    }
    // With separate planes a scanline holds a single sample per pixel, so the image needs one such
    // line for each sample.
    const uint64_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
    const uint64_t line = uint64_t(std::max<int64_t>(0, int64_t(TIFFScanlineSize64(t))));
    // libtiff gives 0 when it can't work out the line size, for example when the product
    // overflows.
    if (line == 0) return false;
    // An uncompressed 1000 x 1000 RGB image of 8 bits claims 3000000 bytes, so its strips must
    // hold at least 2995904 inside the file.
    return line * l.h * planes <= (data + slack) * expansion;
}

// One opened TIFF. It keeps the path, not the handle: each decode opens the file again and reads
// the layout anew, so the const methods share no libtiff state. The pixels come from the first
// directory; m_count tells how many there are.
class TiffSource final : public ImageSource {
public:
    std::string m_path;
    ImageProperties m_props;
    size_t m_count = 1;

    FileType type() const override { return FileType::Tiff; }
    size_t imageCount() const override { return m_count; }
    const ImageProperties& properties() const override { return m_props; }
    Error decode(Image* out) const override;
    Error decodeRows(const RowSink& sink) const override;

private:
    Error decodeScanlines(TIFF* t, const Layout& l, const RowSink& sink) const;
    Error decodeRgba(TIFF* t, const Layout& l, Image* out) const;
};

// True when the scanline path handles the layout; everything else goes through the RGBA reader.
bool scanlineLayout(TIFF* t, const Layout& l)
{
    if (TIFFIsTiled(t) || l.planar != PLANARCONFIG_CONTIG) return false;
    // YCbCr in JPEG strips stays on this path because the JPEG codec can deliver RGB itself;
    // decodeScanlines asks it to.
    if (l.photometric == PHOTOMETRIC_YCBCR && l.compression != COMPRESSION_JPEG) return false;
    // A separated image may use other inks than cyan, magenta, yellow and black, and the
    // conversion below knows only these four.
    if (l.photometric == PHOTOMETRIC_SEPARATED && (l.inkset != INKSET_CMYK || l.spp < 4)) return false;
    if (l.photometric != PHOTOMETRIC_MINISWHITE && l.photometric != PHOTOMETRIC_MINISBLACK &&
        l.photometric != PHOTOMETRIC_PALETTE && l.photometric != PHOTOMETRIC_RGB &&
        l.photometric != PHOTOMETRIC_SEPARATED && l.photometric != PHOTOMETRIC_YCBCR)
        return false;
    // Each pixel must hold at least its colour samples, or the loops in decodeScanlines would read
    // into the next pixel.
    if (l.spp < l.colourSamples) return false;
    if (l.photometric == PHOTOMETRIC_PALETTE) return l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8;
    if (l.colourSamples == 1) return l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || l.bits == 16;
    // Colour with fewer than 8 bits per sample goes to the RGBA reader.
    return l.bits == 8 || l.bits == 16;
}

// Reads one sample from a packed line; index counts samples, not pixels. libtiff has already put
// 16-bit samples into the machine's byte order.
uint32_t sampleAt(const uint8_t* row, uint32_t index, uint16_t bits)
{
    switch (bits) {
    case 16: return reinterpret_cast<const uint16_t*>(row)[index];
    case 8: return row[index];
    default: {
        // Small samples are packed from the high bit down. With 4 bits, index 3 starts at bit 12:
        // byte 1, shift 8 - 4 - 4 = 0, so the low half of that byte.
        const uint32_t bit = index * bits;
        const uint32_t shift = 8 - bits - (bit % 8);
        return (row[bit / 8] >> shift) & ((1u << bits) - 1);
    }
    }
}

// Reads the strips line by line and hands each finished row to the sink: begin once, then row and
// rowDone for each line from the top. The output is packed 1-bit gray, or gray or RGB with 8 or 16
// bits, with alpha last if there is any.
Error TiffSource::decodeScanlines(TIFF* t, const Layout& l, const RowSink& sink) const
{
    const bool jpegYcc = l.photometric == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG;
    // Must come before the line size is asked for, because the mode changes it: the codec then
    // gives full RGB lines instead of subsampled ones.
    if (jpegYcc && !TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return Error::Unsupported;
    const tmsize_t lineSize = TIFFScanlineSize(t);
    if (lineSize <= 0) return Error::Corrupt;
    const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
    const bool cmyk = l.photometric == PHOTOMETRIC_SEPARATED;
    const bool gray = l.colourSamples == 1 && !palette;
    // 2-bit and 4-bit samples widen to 8. 1-bit gray stays packed unless it has alpha; palette and
    // CMYK pixels always come out with 8 bits.
    uint32_t outBits = l.bits == 16 ? 16 : 8;
    if (gray && l.bits == 1 && !l.alpha) outBits = 1;
    if (palette || cmyk) outBits = 8;
    const uint32_t outColour = gray ? 1 : 3;
    const uint32_t outCh = outColour + (l.alpha ? 1 : 0);
    // The sizes are checked before the line buffer is made from them. A line whose samples are
    // already those of its row (1-bit; gray, RGB, with or without alpha, of 8 or 16 bits, and no
    // other sample) is read straight into the row.
    if (Error e = checkImageSize(l.w, l.h, outBits, outCh); e != Error::None) return e;
    // Describes the rows to the sink and holds no pixels.
    Image layout;
    layout.width = l.w;
    layout.height = l.h;
    layout.bitsPerSample = outBits;
    layout.channels = outCh;
    layout.hasAlpha = l.alpha;
    if (Error e = sink.begin(layout); e != Error::None) return e;
    const bool rowLength = size_t(lineSize) == Image::rowBytesFor(l.w, outBits, outCh);
    // The sample count is compared too: RGB with a fourth sample that isn't alpha has 4 stored
    // against 3 wanted, so it takes the pixel loop, which leaves the extra one out. Min-is-white
    // must be inverted, so it can't pass unchanged either.
    const bool asStored = !palette && !cmyk && l.photometric != PHOTOMETRIC_MINISWHITE && outBits == l.bits &&
                          (l.bits == 8 || l.bits == 16) && l.spp == outCh && rowLength;
    // 1-bit lines can be read into the row as well, since they are corrected in place afterwards.
    const bool direct = (outBits == 1 && rowLength) || asStored;
    if (size_t(lineSize) > (size_t(1) << 31)) return Error::NoMemory;
    std::vector<uint8_t> line;
    try {
        if (!direct) line.resize(size_t(lineSize) + 8);
    } catch (const std::bad_alloc&) {
        return Error::NoMemory;
    }
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // Colour maps are defined with 16-bit entries, but some files hold 8-bit values. One entry
    // above 255 shows that the map is wide, and then the high byte is taken: 65535 gives 255.
    // Otherwise the values are used as they are.
    bool wideMap = false;
    if (palette) {
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) return Error::Corrupt;
        for (uint32_t i = 0; i < (1u << l.bits); ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255) wideMap = true;
    }
    // The largest stored value, such as 15 for 4 bits; it serves to invert samples and to stretch
    // them to 255.
    const uint32_t maxIn = (1u << l.bits) - 1;
    for (uint32_t y = 0; y < l.h; ++y) {
        uint8_t* d = sink.row(y);
        if (!d) return Error::NoMemory;
        // Lines are asked for in rising order, which compressed strips need, as they decode from
        // their start onwards.
        if (TIFFReadScanline(t, direct ? d : line.data(), y, 0) < 0) return Error::Corrupt;
        if (asStored) {
            if (Error e = sink.rowDone(y); e != Error::None) return e;
            continue;
        }
        const uint8_t* s = line.data();
        if (outBits == 1) {
            const size_t n = Image::rowBytesFor(l.w, 1, 1);
            if (!direct) std::memcpy(d, s, n);
            // Min-is-white has 1 for black, while the output has 0 for black, so each bit is
            // flipped.
            if (l.photometric == PHOTOMETRIC_MINISWHITE)
                for (size_t i = 0; i < n; ++i) d[i] = uint8_t(~d[i]);
            // Clears the bits after the last pixel, which the flip may have set. For a width of 10
            // the row has 2 bytes, and the last keeps its top 2 bits: the mask is 0xC0.
            if (l.w % 8) d[n - 1] &= uint8_t(0xFF << (8 - l.w % 8));
            if (Error e = sink.rowDone(y); e != Error::None) return e;
            continue;
        }
        for (uint32_t x = 0; x < l.w; ++x) {
            // Steps by the stored samples, so extra ones that aren't used are passed over.
            const uint32_t base = x * l.spp;
            uint32_t v[4] = {0, 0, 0, 0};
            if (palette) {
                // The index has at most 8 bits here, as scanlineLayout admits no wider palette,
                // and the maps hold an entry for each value it can take.
                const uint32_t idx = sampleAt(s, base, l.bits);
                v[0] = wideMap ? red[idx] >> 8 : red[idx];
                v[1] = wideMap ? green[idx] >> 8 : green[idx];
                v[2] = wideMap ? blue[idx] >> 8 : blue[idx];
            } else if (cmyk) {
                uint32_t ink[4];
                for (int c = 0; c < 4; ++c) {
                    ink[c] = sampleAt(s, base + c, l.bits);
                    // The high byte is enough for 8-bit output, and it keeps the products below in
                    // the range the formula expects.
                    if (l.bits == 16) ink[c] >>= 8;
                }
                // Each ink and the black darken the pixel in turn. Cyan 100 with black 55 gives
                // red (255 - 100) * (255 - 55) / 255 = 121; black 255 gives 0 whatever the other
                // inks are.
                for (int c = 0; c < 3; ++c) v[c] = (255 - ink[c]) * (255 - ink[3]) / 255;
            } else if (gray) {
                uint32_t g = sampleAt(s, base, l.bits);
                // Inverted in the stored range, so this must come before the stretch to 8 bits. A
                // 4-bit 3 becomes 15 - 3 = 12, then 12 * 255 / 15 = 204.
                if (l.photometric == PHOTOMETRIC_MINISWHITE) g = maxIn - g;
                if (l.bits < 8) g = g * 255 / maxIn;
                v[0] = g;
            } else {
                for (int c = 0; c < 3; ++c) v[c] = sampleAt(s, base + c, l.bits);
            }
            uint32_t a = 0;
            if (l.alpha) {
                // Alpha is passed on as stored; whether the colour is already multiplied by it
                // isn't looked at here.
                a = sampleAt(s, base + l.colourSamples, l.bits);
                if (l.bits < 8) a = a * 255 / maxIn;
                // Brings a 16-bit alpha down to the 8 bits that CMYK pixels come out with. Gray
                // and RGB of 16 bits keep theirs whole.
                if ((palette || cmyk) && l.bits == 16) a >>= 8;
            }
            if (outBits == 16) {
                auto* d16 = reinterpret_cast<uint16_t*>(d) + size_t(x) * outCh;
                for (uint32_t c = 0; c < outColour; ++c) d16[c] = uint16_t(v[c]);
                if (l.alpha) d16[outColour] = uint16_t(a);
            } else {
                uint8_t* px = d + size_t(x) * outCh;
                for (uint32_t c = 0; c < outColour; ++c) px[c] = uint8_t(v[c]);
                if (l.alpha) px[outColour] = uint8_t(a);
            }
        }
        if (Error e = sink.rowDone(y); e != Error::None) return e;
    }
    return Error::None;
}

// The way for tiles, separate planes and the other layouts scanlineLayout refuses. libtiff renders
// the whole image into one 32-bit raster, from which the wanted channels are copied, so the result
// has 8 bits per sample whatever was stored.
Error TiffSource::decodeRgba(TIFF* t, const Layout& l, Image* out) const
{
    // The raster takes 4 bytes per pixel, so this limit of 2^29 pixels keeps it at 2 GiB or less.
    if (size_t(l.w) * l.h > (size_t(1) << 29)) return Error::NoMemory;
    const bool gray = l.colourSamples == 1 && l.photometric != PHOTOMETRIC_PALETTE;
    const uint32_t colour = gray ? 1 : 3;
    if (Error e = checkImageSize(l.w, l.h, 8, colour + (l.alpha ? 1 : 0)); e != Error::None) return e;
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(l.w) * l.h);
    } catch (const std::bad_alloc&) {
        return Error::NoMemory;
    }
    // Damaged data ends the read instead of leaving parts of the raster unset.
    if (!TIFFReadRGBAImageOriented(t, l.w, l.h, raster.data(), ORIENTATION_TOPLEFT, 1)) return Error::Corrupt;
    Image img;
    Error e = img.allocate(l.w, l.h, 8, colour + (l.alpha ? 1 : 0), l.alpha);
    if (e != Error::None) return e;
    for (uint32_t y = 0; y < l.h; ++y) {
        uint8_t* d = img.row(y);
        for (uint32_t x = 0; x < l.w; ++x) {
            const uint32_t px = raster[size_t(y) * l.w + x];
            uint8_t* o = d + size_t(x) * img.channels;
            // For a gray image the reader sets red, green and blue alike, so one of them is
            // enough.
            if (gray) o[0] = uint8_t(TIFFGetR(px));
            else {
                o[0] = uint8_t(TIFFGetR(px));
                o[1] = uint8_t(TIFFGetG(px));
                o[2] = uint8_t(TIFFGetB(px));
            }
            // Alpha goes behind the colour: at index 1 for gray, 3 for RGB.
            if (l.alpha) o[colour] = uint8_t(TIFFGetA(px));
        }
    }
    *out = std::move(img);
    return Error::None;
}

Error TiffSource::decode(Image* out) const
{
    if (!out) return Error::BadArgument;
    quietLibtiff();
    TiffPtr t(TIFFOpen(m_path.c_str(), "r"));
    if (!t) return Error::Corrupt;
    Layout l;
    if (!readLayout(t.get(), &l) || !dataCanHoldImage(t.get(), l)) return Error::Corrupt;
    // The RGBA reader makes a whole image at once and needs no sink.
    if (!scanlineLayout(t.get(), l)) return decodeRgba(t.get(), l, out);
    RowBuffer img;
    // Joins the row-wise decoder to a RowBuffer, so decode and decodeRows share one path. The row
    // number can be ignored because the rows arrive in order, one addRow for each.
    RowSink sink;
    sink.begin = [&](const Image& layout) {
        return img.start(layout.width, layout.height, layout.bitsPerSample, layout.channels, layout.hasAlpha);
    };
    sink.row = [&](uint32_t) { return img.addRow(); };
    sink.rowDone = [](uint32_t) { return Error::None; };
    if (Error e = decodeScanlines(t.get(), l, sink); e != Error::None) return e;
    return img.finish(out);
}

// Hands rows over as they are read, so a large scanline file needs no whole image in memory.
Error TiffSource::decodeRows(const RowSink& sink) const
{
    quietLibtiff();
    TiffPtr t(TIFFOpen(m_path.c_str(), "r"));
    if (!t) return Error::Corrupt;
    Layout l;
    if (!readLayout(t.get(), &l) || !dataCanHoldImage(t.get(), l)) return Error::Corrupt;
    // The base method calls decode, which opens the file again and takes the RGBA path.
    if (!scanlineLayout(t.get(), l)) return ImageSource::decodeRows(sink);  // decoded whole
    return decodeScanlines(t.get(), l, sink);
}

}  // namespace

// Checks the first directory and fills the properties from it without decoding pixels. Damage
// found here is reported at once; decode repeats the checks, as it opens the file anew.
std::unique_ptr<ImageSource> openTiff(const std::string& path, Error* error)
{
    quietLibtiff();
    TiffPtr t(TIFFOpen(path.c_str(), "r"));
    if (!t) {
        setError(error, Error::Corrupt);
        return nullptr;
    }
    Layout l;
    if (!readLayout(t.get(), &l) || !dataCanHoldImage(t.get(), l)) {
        setError(error, Error::Corrupt);
        return nullptr;
    }
    auto src = std::make_unique<TiffSource>();
    src->m_path = path;
    ImageProperties& p = src->m_props;
    p.type = FileType::Tiff;
    p.width = l.w;
    p.height = l.h;
    p.compression = l.compression;
    p.hasAlpha = l.alpha;
    const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
    p.gray = l.colourSamples == 1 && !palette;
    p.colourChannels = p.gray ? 1 : 3;
    // The depths below must match what decode delivers: 8 bits from the RGBA reader and for
    // palette and CMYK, otherwise the same choice as outBits in decodeScanlines. A 4-bit gray file
    // is therefore reported with 8.
    const bool scan = scanlineLayout(t.get(), l);
    if (!scan || palette || l.photometric == PHOTOMETRIC_SEPARATED) p.bitsPerSample = 8;
    else if (l.bits == 16) p.bitsPerSample = 16;
    else if (l.bits == 1 && p.gray && !l.alpha) p.bitsPerSample = 1;
    else p.bitsPerSample = 8;
    float xr = 0, yr = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &yr) && xr > 0 &&
        yr > 0) {
        // A missing unit means inches, the TIFF default.
        TIFFGetFieldDefaulted(t.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        // Without a unit the two numbers give only the shape of a pixel, so no resolution is
        // reported.
        if (unit != RESUNIT_NONE) {
            // Per centimetre to per inch: 118 becomes 299.72.
            const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
            p.hasDpi = true;
            p.xDpi = xr * f;
            p.yDpi = yr * f;
        }
    }
    uint16_t orientation = 0;
    // Values outside 1 to 8 have no meaning in TIFF and are treated as if the tag were missing.
    if (TIFFGetField(t.get(), TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8) {
        p.hasOrientation = true;
        p.orientation = orientation;
    }
    // The texts have to be read before the directories are counted, because TIFFReadDirectory
    // moves the handle on to the next directory and its tags.
    p.text.make = textTag(t.get(), TIFFTAG_MAKE);
    p.text.model = textTag(t.get(), TIFFTAG_MODEL);
    p.text.software = textTag(t.get(), TIFFTAG_SOFTWARE);
    p.text.dateTime = textTag(t.get(), TIFFTAG_DATETIME);
    // Count the directories; a chain that breaks off counts up to the last good one.
    size_t count = 1;
    while (count < 100000 && TIFFReadDirectory(t.get())) ++count;
    // The limit in the loop above bounds the work for a very long chain; such a file is reported
    // with 100000 images.
    src->m_count = count;
    return src;
}

namespace {

// Writes one TIFF into a temporary target. start sets the tags, writeRows cuts the incoming rows
// into strips, and finish writes the directory and commits. Rows may come in portions of any size:
// m_stripIndex and m_rows tell where the current strip stands, and m_strip holds those of its rows
// that libtiff hasn't got yet.
class TiffWriter final : public ImageWriter {
public:
    ~TiffWriter() override { abort(); }

    Error start(const std::string& path, uint32_t w, uint32_t h, uint32_t bits, uint32_t ch, const WriteOptions& o)
    {
        quietLibtiff();
        Error e = m_target.create(path);
        if (e != Error::None) return e;
        m_tif = TIFFFdOpen(m_target.fd(), m_target.path().c_str(), "w");
        if (!m_tif) return Error::Write;
        // Released only after the open has succeeded; until then the target still owns the
        // descriptor.
        m_target.releaseFd();  // TIFFClose closes the descriptor
        m_height = h;
        m_rowBytes = Image::rowBytesFor(w, bits, ch);
        TIFFSetField(m_tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(m_tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(m_tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
        TIFFSetField(m_tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(ch));
        m_uncompressed = o.tiffCompression != COMPRESSION_LZW;
        TIFFSetField(m_tif, TIFFTAG_COMPRESSION, m_uncompressed ? COMPRESSION_NONE : COMPRESSION_LZW);
        TIFFSetField(m_tif, TIFFTAG_PHOTOMETRIC, ch == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(m_tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(m_tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        // Aims at strips of 256 KiB, with at least one row and at most the whole image. Rows of
        // 3000 bytes give 262144 / 3000 = 87 rows, so an image 100 rows high has strips of 87 and
        // 13.
        const uint32_t rowsPerStrip = uint32_t(std::max<size_t>(1, std::min<size_t>(h, (256 * 1024) / std::max<size_t>(1, m_rowBytes))));
        TIFFSetField(m_tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        // A resolution is written only when both directions are known, and always per inch.
        if (o.xDpi > 0 && o.yDpi > 0) {
            TIFFSetField(m_tif, TIFFTAG_XRESOLUTION, float(o.xDpi));
            TIFFSetField(m_tif, TIFFTAG_YRESOLUTION, float(o.yDpi));
            TIFFSetField(m_tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        if (o.orientation >= 1 && o.orientation <= 8) TIFFSetField(m_tif, TIFFTAG_ORIENTATION, o.orientation);
        if (!o.text.make.empty()) TIFFSetField(m_tif, TIFFTAG_MAKE, o.text.make.c_str());
        if (!o.text.model.empty()) TIFFSetField(m_tif, TIFFTAG_MODEL, o.text.model.c_str());
        if (!o.text.software.empty()) TIFFSetField(m_tif, TIFFTAG_SOFTWARE, o.text.software.c_str());
        if (!o.text.dateTime.empty()) TIFFSetField(m_tif, TIFFTAG_DATETIME, o.text.dateTime.c_str());
        if (!o.iccProfile.empty())
            TIFFSetField(m_tif, TIFFTAG_ICCPROFILE, uint32_t(o.iccProfile.size()), o.iccProfile.data());
        m_rowsPerStrip = rowsPerStrip;
        return Error::None;
    }

    // Each turn of the loop handles a run of rows that stays within one strip, and writes it
    // straight or gathers it. A caller passing single rows of 3000 bytes has them gathered to a
    // strip of 87 rows, while one passing 50 rows has their 150000 bytes written without a copy.
    Error writeRows(const uint8_t* rows, uint32_t count, size_t stride) override
    {
        if (!m_tif || m_failed) return Error::Write;
        // m_rows never passes m_height, so the difference can't wrap, and a count that is too
        // large is refused before anything is written.
        if (!rows || count > m_height - m_rows) return Error::BadArgument;
        for (uint32_t i = 0; i < count;) {
            const uint8_t* r = rows + size_t(i) * stride;
            // The last strip ends with the image: with 87 rows per strip and a height of 100,
            // strip 1 ends at 100, not 174. The sum is made in 64 bits so that it can't overflow
            // near the largest heights.
            const uint32_t stripEnd = uint32_t(std::min<uint64_t>(m_height, (uint64_t(m_stripIndex) + 1) * m_rowsPerStrip));
            const uint32_t stripLeft = stripEnd - m_rows;
            // Rows with a gap between them can't be taken as one block, so they go one at a time.
            // Packed rows go as far as the strip or the input reaches.
            const uint32_t run = stride == m_rowBytes ? std::min(count - i, stripLeft) : 1;
            const size_t bytes = size_t(run) * m_rowBytes;
            const bool ends = run == stripLeft;
            Error e = Error::None;
            if (m_uncompressed) {
                // An uncompressed strip is only its rows one after the other: a large part of it
                // goes to the file straight from the caller's rows, behind what the strip already
                // holds; a small part costs less to copy than a write of its own, and is gathered.
                if (bytes >= kStraightPartBytes || (m_strip.empty() && ends)) {
                    // The gathered rows come before the new ones in the strip, so they have to go
                    // out first.
                    if (!m_strip.empty()) e = appendToStrip(m_strip.data(), m_strip.size(), false);
                    m_strip.clear();
                    if (e == Error::None) e = appendToStrip(r, bytes, ends);
                } else {
                    e = gather(r, bytes);
                    // The strip is complete, so whatever was gathered goes out now, however small
                    // it is.
                    if (e == Error::None && ends) e = appendToStrip(m_strip.data(), m_strip.size(), true);
                    if (ends) m_strip.clear();
                }
            } else if (m_strip.empty() && ends) {
                // A compressed strip is encoded whole: straight from the caller's rows when they
                // hold all of it, packed (libtiff changes them only to swap bytes for the other
                // byte order or to apply a predictor, and these files have neither).
                e = encodeStrip(const_cast<uint8_t*>(r), bytes);
            } else {
                e = gather(r, bytes);
                // The codec needs the strip in one piece, so nothing is encoded until its last row
                // is there.
                if (e == Error::None && ends) e = encodeStrip(m_strip.data(), m_strip.size());
                if (ends) m_strip.clear();
            }
            if (e != Error::None) return e;
            // Counted only after the run was written or gathered, so m_rows also includes rows
            // that still wait in m_strip.
            m_rows += run;
            i += run;
        }
        return Error::None;
    }

    Error finish() override
    {
        if (!m_tif || m_failed) return Error::Write;
        // Too few rows: the target is discarded, so no partial image is committed.
        if (m_rows != m_height) {
            abort();
            return Error::BadArgument;
        }
        // The directory holds the tags and the places of the strips, so it can be written only
        // after the last strip.
        const bool ok = TIFFWriteDirectory(m_tif) == 1;
        TIFFClose(m_tif);
        // Cleared at once, so that an abort after this, here or in the destructor, doesn't close
        // it a second time.
        m_tif = nullptr;
        if (!ok) {
            abort();
            return Error::Write;
        }
        return m_target.commit();
    }

    // Can run more than once, since m_tif is cleared on closing. TIFFClose may still write to the
    // file, so the target is discarded after it.
    void abort() override
    {
        if (m_tif) {
            TIFFClose(m_tif);
            m_tif = nullptr;
        }
        m_target.discard();
    }

    uint32_t rowsWritten() const override { return m_rows; }

private:
    // Below this a part of an uncompressed strip is gathered rather than written on its own.
    static constexpr size_t kStraightPartBytes = 32 * 1024;

    // Adds rows to the part of the current strip that waits in memory. Running out of memory is
    // turned into an error code instead of leaving as an exception.
    Error gather(const uint8_t* rows, size_t bytes)
    {
        try {
            m_strip.insert(m_strip.end(), rows, rows + bytes);
        } catch (const std::bad_alloc&) {
            return Error::NoMemory;
        }
        return Error::None;
    }

    // A whole strip through its codec.
    Error encodeStrip(uint8_t* data, size_t bytes)
    {
        if (TIFFWriteEncodedStrip(m_tif, m_stripIndex++, data, tmsize_t(bytes)) >= 0) return Error::None;
        m_failed = true;
        abort();
        return Error::Write;
    }

    // The next rows of the current uncompressed strip, which `ends` with them. libtiff places a
    // strip's first bytes at the end of the file and appends its later ones behind them, so a
    // strip written in parts lies where and as the same strip written at once would; and it needs
    // no encoding buffer of libtiff's own for them.
    Error appendToStrip(const uint8_t* data, size_t bytes, bool ends)
    {
        // The cast is needed because libtiff takes a non-const pointer; raw strips are written as
        // they are, without encoding.
        if (TIFFWriteRawStrip(m_tif, m_stripIndex, const_cast<uint8_t*>(data), tmsize_t(bytes)) < 0) {
            m_failed = true;
            abort();
            return Error::Write;
        }
        // The index stays the same until the last part, so that the next part is added to the same
        // strip and writeRows works out the strip's end correctly.
        if (ends) ++m_stripIndex;
        return Error::None;
    }

    TempTarget m_target;
    TIFF* m_tif = nullptr;
    // m_stripIndex is the strip being filled. It moves on when the last row of a strip is written,
    // so m_rows stays within that strip.
    uint32_t m_height = 0, m_rows = 0, m_rowsPerStrip = 1, m_stripIndex = 0;
    size_t m_rowBytes = 0;
    std::vector<uint8_t> m_strip;
    bool m_uncompressed = true;
    bool m_failed = false;
};

}  // namespace

std::unique_ptr<ImageWriter> createTiffWriter(const std::string& path, uint32_t width, uint32_t height, uint32_t bits,
                                              uint32_t channels, const WriteOptions& options, Error* error)
{
    // Besides the sizes and depths, only the two compressions that start can set are accepted.
    // Others are refused here rather than quietly replaced by none.
    if (width == 0 || height == 0 || (bits != 1 && bits != 8 && bits != 16) || (channels != 1 && channels != 3) ||
        (bits == 1 && channels != 1) || (options.tiffCompression != COMPRESSION_NONE && options.tiffCompression != COMPRESSION_LZW)) {
        setError(error, Error::Unsupported);
        return nullptr;
    }
    auto w = std::make_unique<TiffWriter>();
    const Error e = w->start(path, width, height, bits, channels, options);
    // The writer is destroyed on this return, and its abort closes and discards what start had
    // made so far.
    if (e != Error::None) {
        setError(error, e);
        return nullptr;
    }
    return w;
}

}  // namespace ostrel::imageio::detail
