// PNG through libpng: every bit depth and colour type on reading (palettes and tRNS expand,
// 1-bit gray stays packed), colour type 0 or 2 with 8 or 16 bits (gray also 1 bit) and pHYs on
// writing.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "internal.h"

namespace ostrel::imageio::detail {

namespace {

// The position inside a PNG file held in memory, handed to libpng as its io pointer. It borrows
// the vector, so the bytes must outlive the libpng read struct.
struct MemoryReader {
    const std::vector<uint8_t>* data;
    size_t pos;
};

// Stands in for libpng's file reads. libpng asks for exact lengths, so a request past the end is
// an error, not a short read.
void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // The subtraction can't wrap, as pos moves only after this check and so stays within the size.
    // png_error doesn't return, so the copy below runs only when the bytes are there.
    if (length > r->data->size() - r->pos) png_error(png, "truncated");
    std::memcpy(out, r->data->data() + r->pos, length);
    r->pos += length;
}

// libpng requires that an error handler not return. This one drops the message and jumps to the
// setjmp of the method that called libpng, which must therefore be set before the first call that
// can fail.
void onPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print to stderr.
void onPngWarning(png_structp, png_const_charp) {}

// One opened PNG. openPng fills the file bytes and the properties; decode then works from the
// bytes, with a new libpng struct for each call, and changes no member.
class PngSource final : public ImageSource {
public:
    std::vector<uint8_t> m_file;
    ImageProperties m_props;

    FileType type() const override { return FileType::Png; }
    size_t imageCount() const override { return 1; }
    const ImageProperties& properties() const override { return m_props; }
    Error decode(Image* out) const override;
};

// Sets up the reader and reads the header. Returns false on damage.
bool readHeader(png_structp png, png_infop info, MemoryReader* reader)
{
    png_set_read_fn(png, reader, readFromMemory);
    // Reads the chunks before the first IDAT. Damage leaves here through the jump to the caller's
    // setjmp, so coming back at all means the header was read.
    png_read_info(png, info);
    return true;
}

// Whether the image data chunks can hold the image the header claims. Deflate expands at
// most 1032 times (a 258-byte match in two bits), and the filtered rows take one byte more
// than their pixels; a file that claims more is refused before its pixels are made.
bool dataCanHoldImage(const std::vector<uint8_t>& file, png_structp png, png_infop info)
{
    uint64_t idat = 0;
    // Walks the chunks after the 8-byte signature. A chunk takes 12 bytes besides its data: 4 of
    // length, 4 of type and 4 of CRC. The loop condition keeps the length and type reads inside
    // the file.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint64_t length = uint64_t(file[at]) << 24 | uint64_t(file[at + 1]) << 16 | uint64_t(file[at + 2]) << 8 | file[at + 3];
        // A length that runs past the end of the file counts only for the bytes that are there.
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) idat += std::min<uint64_t>(length, file.size() - at - 8);
        if (std::memcmp(&file[at + 4], "IEND", 4) == 0) break;
        // Moves on by at least 12 bytes, and at most to the end of the file, so the loop ends
        // whatever length a chunk claims.
        at += size_t(std::min<uint64_t>(length + 12, file.size() - at));
    }
    // Needs the depth and channels as stored, so callers run this before any transform is applied:
    // a palette pixel counts as one channel of 1 to 8 bits, not as RGB.
    const uint64_t bitsPerPixel = uint64_t(png_get_bit_depth(png, info)) * png_get_channels(png, info);
    const uint64_t rowBytes = (uint64_t(png_get_image_width(png, info)) * bitsPerPixel + 7) / 8 + 1;
    // For 1000 x 1000 RGB with 8 bits, a row takes 3001 bytes and the image 3001000, so at least
    // 2844 bytes of IDAT are needed: (2844 + 64) * 1032 = 3001056. The 64 gives very small files
    // some room.
    return rowBytes * png_get_image_height(png, info) <= (idat + 64) * 1032;
}

Error PngSource::decode(Image* out) const
{
    if (!out) return Error::BadArgument;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!png) return Error::NoMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Error::NoMemory;
    }
    MemoryReader reader{&m_file, 0};
    RowBuffer img;
    // Errors in the libpng calls below land here, from a bad header to a broken row, and the
    // libpng structs are freed in this one place.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Error::Corrupt;
    }
    // libpng refuses sides above 1000000 by default. This raises the limit to the largest side PNG
    // allows and leaves the judgement to the checks that follow.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    readHeader(png, info, &reader);
    if (!dataCanHoldImage(m_file, png, info)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Error::Corrupt;
    }
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Transparency needs an alpha channel, which a packed 1-bit row has no place for, so 1-bit
    // gray with tRNS is expanded to 8 bits like 2-bit and 4-bit gray.
    bool keepOneBit = colorType == PNG_COLOR_TYPE_GRAY && depth == 1 && !trns;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Scales the values as well as unpacking them: a 4-bit sample of 5 becomes 5 * 17 = 85, and 15
    // becomes 255.
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8 && !keepOneBit) png_set_expand_gray_1_2_4_to_8(png);
    if (trns) png_set_tRNS_to_alpha(png);
    // PNG stores 16-bit samples high byte first; the rows here hold them low byte first.
    if (depth == 16) png_set_swap(png);
    // Gives 7 passes for an interlaced file and 1 otherwise. It has to come before
    // png_read_update_info, like the transforms above.
    const int passes = png_set_interlace_handling(png);
    // From here on the getters describe the rows after the transforms, and the sizes below depend
    // on that.
    png_read_update_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const uint32_t ch = png_get_channels(png, info);
    const uint32_t bits = png_get_bit_depth(png, info);
    const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
    Error e = img.start(w, h, bits, ch, alpha);
    // libpng writes its own row length into each row, so the two lengths must agree before a row
    // is read.
    if (e != Error::None || png_get_rowbytes(png, info) != Image::rowBytesFor(w, bits, ch)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return e != Error::None ? e : Error::Unsupported;
    }
    // Rows are added as the first pass reaches them; later passes of an interlaced file fill
    // in the rows already there, so those rows start cleared (each pass sets its own pixels only,
    // and no pass the bits after the last pixel).
    const size_t rowBytes = Image::rowBytesFor(w, bits, ch);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = pass == 0 ? img.addRow() : img.row(y);
            if (pass == 0 && passes > 1) std::memset(row, 0, rowBytes);
            png_read_row(png, row, nullptr);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return img.finish(out);
}

}  // namespace

// Reads the file into memory and takes the properties from its header; no pixels are decoded here.
std::unique_ptr<ImageSource> openPng(const std::string& path, Error* error)
{
    auto src = std::make_unique<PngSource>();
    Error e = readWholeFile(path, &src->m_file);
    if (e != Error::None) {
        setError(error, e);
        return nullptr;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        setError(error, Error::NoMemory);
        return nullptr;
    }
    MemoryReader reader{&src->m_file, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(error, Error::Corrupt);
        return nullptr;
    }
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    readHeader(png, info, &reader);
    if (!dataCanHoldImage(src->m_file, png, info)) {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(error, Error::Corrupt);
        return nullptr;
    }
    ImageProperties& p = src->m_props;
    p.type = FileType::Png;
    p.width = png_get_image_width(png, info);
    p.height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Palette images carry the colour bit in their type, so they count as colour even if their
    // entries are gray. Alpha isn't part of colourChannels.
    p.gray = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    p.colourChannels = p.gray ? 1 : 3;
    p.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    // Has to give the same depth as the transforms in decode, since callers learn it here before
    // any pixels exist.
    if (depth == 16) p.bitsPerSample = 16;
    else if (colorType == PNG_COLOR_TYPE_GRAY && depth == 1 && !trns) p.bitsPerSample = 1;
    else p.bitsPerSample = 8;
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    // Without the metre unit pHYs gives only the shape of a pixel, so no resolution is reported.
    if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER && xppm > 0 && yppm > 0) {
        p.hasDpi = true;
        // Pixels per metre to pixels per inch: 11811 gives 299.9994 and 2835 gives 72.009.
        p.xDpi = xppm * 0.0254;
        p.yDpi = yppm * 0.0254;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return src;
}

namespace {

// Writes one PNG into a temporary target. start comes first, then writeRows from top to bottom
// until the height is reached, then finish, which commits the target. Other ways out go through
// abort, which discards it.
class PngWriter final : public ImageWriter {
public:
    ~PngWriter() override { abort(); }

    Error start(const std::string& path, uint32_t w, uint32_t h, uint32_t bits, uint32_t ch, const WriteOptions& o)
    {
        Error e = m_target.create(path);
        if (e != Error::None) return e;
        // The FILE takes over the descriptor, so from here fclose ends it, in finish or in abort.
        m_file = fdopen(m_target.releaseFd(), "wb");
        if (!m_file) return Error::Write;
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        m_info = m_png ? png_create_info_struct(m_png) : nullptr;
        if (!m_png || !m_info) return Error::NoMemory;
        m_height = h;
        // Each method that calls libpng sets its own jump point, because one set by an earlier
        // method refers to a stack frame that is gone.
        if (setjmp(png_jmpbuf(m_png))) return fail();
        png_init_io(m_png, m_file);
        png_set_IHDR(m_png, m_info, w, h, int(bits), ch == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The inverse of the reading side, rounded to the nearest whole number: 300 dpi gives
        // 11811.02 and is stored as 11811.
        if (o.xDpi > 0 && o.yDpi > 0)
            png_set_pHYs(m_png, m_info, png_uint_32(o.xDpi / 0.0254 + 0.5), png_uint_32(o.yDpi / 0.0254 + 0.5),
                         PNG_RESOLUTION_METER);
        png_set_compression_level(m_png, 6);
        png_write_info(m_png, m_info);
        // Callers pass 16-bit samples low byte first. The swap applies to the rows, so it is set
        // after the header is out.
        if (bits == 16) png_set_swap(m_png);
        return Error::None;
    }

    Error writeRows(const uint8_t* rows, uint32_t count, size_t stride) override
    {
        if (!m_png || m_failed) return Error::Write;
        // m_rows never passes m_height, so the difference can't wrap. A count that is too large is
        // refused before any of its rows is written.
        if (!rows || count > m_height - m_rows) return Error::BadArgument;
        if (setjmp(png_jmpbuf(m_png))) return fail();
        for (uint32_t i = 0; i < count; ++i) {
            // libpng copies the row before it swaps or filters it, so the caller's pixels stay
            // unchanged despite the cast.
            png_write_row(m_png, const_cast<png_bytep>(rows + size_t(i) * stride));
            ++m_rows;
        }
        return Error::None;
    }

    Error finish() override
    {
        if (!m_png || m_failed) return Error::Write;
        // An image with rows missing is discarded, not committed.
        if (m_rows != m_height) {
            abort();
            return Error::BadArgument;
        }
        if (setjmp(png_jmpbuf(m_png))) return fail();
        png_write_end(m_png, m_info);
        // Clears both pointers, so an abort after this, from fail or the destructor, doesn't free
        // them again.
        png_destroy_write_struct(&m_png, &m_info);
        // Buffered bytes may reach the disk only at fclose, so a full disk can show up here. The
        // result is checked before the commit.
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!closed) return fail();
        return m_target.commit();
    }

    // Can run more than once, as each resource is cleared when it is released. The file is closed
    // before its target is discarded.
    void abort() override
    {
        if (m_png || m_info) png_destroy_write_struct(&m_png, &m_info);
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        }
        m_target.discard();
    }

    uint32_t rowsWritten() const override { return m_rows; }

private:
    // The landing place for libpng errors. The flag makes later writeRows and finish calls return
    // Write at once.
    Error fail()
    {
        m_failed = true;
        abort();
        return Error::Write;
    }

    TempTarget m_target;
    FILE* m_file = nullptr;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    uint32_t m_height = 0, m_rows = 0;
    bool m_failed = false;
};

}  // namespace

std::unique_ptr<ImageWriter> createPngWriter(const std::string& path, uint32_t width, uint32_t height, uint32_t bits,
                                             uint32_t channels, const WriteOptions& options, Error* error)
{
    // Packed 1-bit samples are accepted for gray only, and there is no alpha on writing.
    if (width == 0 || height == 0 || (bits != 1 && bits != 8 && bits != 16) || (channels != 1 && channels != 3) ||
        (bits == 1 && channels != 1)) {
        setError(error, Error::Unsupported);
        return nullptr;
    }
    auto w = std::make_unique<PngWriter>();
    const Error e = w->start(path, width, height, bits, channels, options);
    // The writer goes out of scope here, and its destructor closes and discards whatever start had
    // already made.
    if (e != Error::None) {
        setError(error, e);
        return nullptr;
    }
    return w;
}

}  // namespace ostrel::imageio::detail
