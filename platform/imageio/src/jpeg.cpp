// JPEG through libjpeg-turbo: baseline and progressive decoding (gray, RGB, CMYK/YCCK to RGB),
// properties from JFIF and Exif, and an encoder with JFIF density and an Exif APP1 segment
// straight after the JFIF APP0, whose head its caller may rewrite before the file is written.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "internal.h"

namespace ostrel::imageio::detail {

namespace {

// Twice the layer's image limit: what the coefficients of the largest progressive image need.
constexpr size_t kMaxDecoderMemory = size_t(4) << 30;

// pub must stay the first member: libjpeg hands back a pointer to it, and the handlers cast that
// to the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool outOfMemory = false;
};

// libjpeg requires that error_exit does not return, so control jumps to the setjmp() of the
// calling method after noting whether memory was the cause.
void onError(j_common_ptr cinfo)
{
    auto* em = reinterpret_cast<ErrorManager*>(cinfo->err);
    em->outOfMemory = cinfo->err->msg_code == JERR_OUT_OF_MEMORY || cinfo->err->msg_code == JERR_NO_BACKING_STORE;
    longjmp(em->jump, 1);
}

// Warnings that the data ends early or is corrupt. The decoder would carry on and hand back a
// picture padded with gray, or one that claims far more rows than the file holds: treat them
// as damage instead.
bool isDamage(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

void onMessage(j_common_ptr cinfo, int level)
{
    auto* em = reinterpret_cast<ErrorManager*>(cinfo->err);
    // Negative levels are warnings, the others trace messages. Warnings outside isDamage() are
    // ignored and decoding goes on.
    if (level < 0 && isDamage(cinfo->err->msg_code))
        longjmp(em->jump, 1);
}

void installErrors(ErrorManager* em, j_common_ptr)
{
    jpeg_std_error(&em->pub);
    em->pub.error_exit = onError;
    em->pub.emit_message = onMessage;
    em->pub.output_message = [](j_common_ptr) {};
}

// Keeps the compressed file in memory and sets up a fresh decompressor for each decode, so
// decoding changes no member and can be repeated.
class JpegSource final : public ImageSource {
public:
    std::vector<uint8_t> m_file;
    ImageProperties m_props;
    bool m_adobe = false;

    FileType type() const override { return FileType::Jpeg; }
    size_t imageCount() const override { return 1; }
    const ImageProperties& properties() const override { return m_props; }
    Error decode(Image* out) const override { return decodeScaled(1, out); }

protected:
    Error decodeForSize(uint32_t maxPixelSize, Image* out) const override
    {
        // The largest DCT scaling that still leaves the longer side at least maxPixelSize.
        const uint32_t longer = std::max(m_props.width, m_props.height);
        // For a longer side of 4000 and a limit of 500, the halves 2000, 1000 and 500 all reach
        // the limit, so denom ends at 8. For a limit of 600 it stops at 4, leaving 1000 pixels for
        // the final scaling.
        unsigned denom = 1;
        while (denom < 8 && longer / (denom * 2) >= maxPixelSize) denom *= 2;
        return decodeScaled(denom, out);
    }

private:
    Error decodeScaled(unsigned denom, Image* out) const;
};

Error JpegSource::decodeScaled(unsigned denom, Image* out) const
{
    if (!out) return Error::BadArgument;
    jpeg_decompress_struct cinfo;
    ErrorManager em;
    cinfo.err = &em.pub;
    installErrors(&em, nullptr);
    em.pub.error_exit = onError;
    // Both buffers are declared before setjmp(), so a jump lands inside their scope and they are
    // still released on return.
    RowBuffer img;
    std::vector<uint8_t> line;
    if (setjmp(em.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return em.outOfMemory ? Error::NoMemory : Error::Corrupt;
    }
    jpeg_create_decompress(&cinfo);
    // The decoder's own whole-image buffers (a progressive file's coefficients) stay within
    // what the largest image the layer takes needs.
    cinfo.mem->max_memory_to_use = long(kMaxDecoderMemory);
    jpeg_mem_src(&cinfo, m_file.data(), static_cast<unsigned long>(m_file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg turns YCCK into CMYK but offers no conversion from either to RGB, so ink images are
    // requested as CMYK and finished in the row loop.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk) cinfo.out_color_space = JCS_CMYK;
    else if (cinfo.num_components == 1) cinfo.out_color_space = JCS_GRAYSCALE;
    else cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    // Gives the scaled size before decompression starts, so the buffer is made for it. Sizes round
    // up: 4001 columns at 1/8 become 501.
    jpeg_calc_output_dimensions(&cinfo);
    const uint32_t ch = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    Error e = img.start(cinfo.output_width, cinfo.output_height, 8, ch, false);
    if (e != Error::None) {
        jpeg_destroy_decompress(&cinfo);
        return e;
    }
    jpeg_start_decompress(&cinfo);
    if (cmyk) line.resize(size_t(cinfo.output_width) * 4);
    // Rows are added as they are decoded: a file whose data ends early fails before the rest
    // of the image it claims is ever made.
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* d = img.addRow();
        // Ink rows have four samples per pixel and go through line; other rows are decoded
        // straight into the image.
        JSAMPROW row = cmyk ? line.data() : d;
        if (!d || jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            jpeg_destroy_decompress(&cinfo);
            return Error::Corrupt;
        }
        if (cmyk) {
            for (uint32_t x = 0; x < cinfo.output_width; ++x) {
                unsigned c = line[4 * x], m = line[4 * x + 1], yy = line[4 * x + 2], k = line[4 * x + 3];
                if (!m_adobe) {
                    // Brings plain inks to the inverted form that the formula below expects. No
                    // ink at all (0, 0, 0, 0) becomes 255 throughout, and 255 * 255 / 255 gives
                    // white.
                    c = 255 - c; m = 255 - m; yy = 255 - yy; k = 255 - k;
                }
                // Adobe files store the inks inverted: the value is already 255 - ink.
                d[3 * x] = uint8_t(c * k / 255);
                d[3 * x + 1] = uint8_t(m * k / 255);
                d[3 * x + 2] = uint8_t(yy * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Succeeds only when the rows added match the height given to start().
    return img.finish(out);
}

}  // namespace

std::unique_ptr<ImageSource> openJpeg(const std::string& path, Error* error)
{
    // Created before setjmp(), so the early returns release it along with the file bytes.
    auto src = std::make_unique<JpegSource>();
    Error e = readWholeFile(path, &src->m_file);
    if (e != Error::None) {
        setError(error, e);
        return nullptr;
    }
    jpeg_decompress_struct cinfo;
    ErrorManager em;
    cinfo.err = &em.pub;
    installErrors(&em, nullptr);
    if (setjmp(em.jump)) {
        jpeg_destroy_decompress(&cinfo);
        setError(error, Error::Corrupt);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, src->m_file.data(), static_cast<unsigned long>(src->m_file.size()));
    // Must come before jpeg_read_header(), which drops application segments it was not told to
    // save.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    ImageProperties& p = src->m_props;
    p.type = FileType::Jpeg;
    p.width = cinfo.image_width;
    p.height = cinfo.image_height;
    p.bitsPerSample = 8;
    p.gray = cinfo.num_components == 1;
    p.colourChannels = p.gray ? 1 : 3;
    // Kept for decodeScaled(), which needs it to tell how the ink values are stored.
    src->m_adobe = cinfo.saw_Adobe_marker;
    // Unit 0 would make the two densities a mere pixel aspect ratio, so only 1 (per inch) and 2
    // (per centimetre) count. A density of 118 per centimetre becomes 299.72 dpi.
    if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0 &&
        (cinfo.density_unit == 1 || cinfo.density_unit == 2)) {
        p.hasDpi = true;
        const double f = cinfo.density_unit == 2 ? 2.54 : 1.0;
        p.xDpi = cinfo.X_density * f;
        p.yDpi = cinfo.Y_density * f;
    }
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        // Other kinds of data, such as XMP, share the APP1 marker, so the signature decides. 14
        // bytes are the 6 of the signature and the 8 of a TIFF header.
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        ExifInfo ex;
        // A malformed block is passed over and the search continues; the first one that parses
        // ends it.
        if (!parseExif(m->data + 6, m->data_length - 6, &ex)) continue;
        p.text = ex.text;
        if (ex.hasOrientation) {
            p.hasOrientation = true;
            p.orientation = ex.orientation;
        }
        // The JFIF density wins when both exist. Exif unit 1 has no physical size and yields no
        // dpi.
        if (!p.hasDpi && ex.hasResolution && ex.resolutionUnit != 1) {
            const double f = ex.resolutionUnit == 3 ? 2.54 : 1.0;
            p.hasDpi = true;
            p.xDpi = ex.xResolution * f;
            p.yDpi = ex.yResolution * f;
        }
        break;
    }
    // Frees the marker list too, so whatever is needed from it must have been copied into p by
    // now.
    jpeg_destroy_decompress(&cinfo);
    if (p.width == 0 || p.height == 0) {
        setError(error, Error::Corrupt);
        return nullptr;
    }
    return src;
}

namespace {

// The encoder's output in memory, in chunks, so that it is never copied while it grows.
struct ChunkDestination {
    static constexpr size_t kChunk = size_t(1) << 20;
    jpeg_destination_mgr pub{};
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    // Bytes filled in the last chunk, set when the encoder finishes; headEnd() must not be asked
    // before that.
    size_t lastUsed = 0;

    // The compressor keeps a pointer to pub, so this object must stay in place until the
    // compressor is destroyed. pub also has to remain the first non-static member for the casts
    // below.
    void install(j_compress_ptr c)
    {
        pub.init_destination = [](j_compress_ptr c) { next(c); };
        // libjpeg calls this when the chunk is completely full, so chunks before the last hold
        // kChunk bytes each.
        pub.empty_output_buffer = [](j_compress_ptr c) -> boolean {
            next(c);
            return TRUE;
        };
        pub.term_destination = [](j_compress_ptr c) {
            auto* d = reinterpret_cast<ChunkDestination*>(c->dest);
            d->lastUsed = kChunk - d->pub.free_in_buffer;
        };
        c->dest = &pub;
    }
    static void next(j_compress_ptr c)
    {
        auto* d = reinterpret_cast<ChunkDestination*>(c->dest);
        // A C++ exception must not pass through libjpeg's C frames, and the jump in ERREXIT must
        // not leave a catch block; the flag moves the error out of the handler.
        bool added = true;
        try {
            d->chunks.emplace_back(new uint8_t[kChunk]);
        } catch (...) {
            added = false;
        }
        if (!added) ERREXIT(c, JERR_OUT_OF_MEMORY);
        d->pub.next_output_byte = d->chunks.back().get();
        d->pub.free_in_buffer = kChunk;
    }
    // Where the entropy-coded data begins: behind the start-of-scan header (in the first chunk,
    // which holds every marker segment the encoder writes); 0 when it is not found.
    size_t headEnd() const
    {
        if (chunks.empty()) return 0;
        const uint8_t* b = chunks.front().get();
        // A single chunk is valid only up to lastUsed; when more follow, the first is full.
        const size_t n = chunks.size() == 1 ? lastUsed : kChunk;
        // Starts behind the two-byte start-of-image marker and hops from segment to segment. The
        // length counts its own two bytes but not the marker's, so a segment of length 16 at
        // offset 2 leads to offset 20.
        for (size_t p = 2; p + 4 <= n && b[p] == 0xFF;) {
            const size_t length = size_t(b[p + 2]) << 8 | b[p + 3];
            // 0xDA is the start-of-scan marker; a header that runs past the valid bytes counts as
            // not found.
            if (b[p + 1] == 0xDA) return p + 2 + length <= n ? p + 2 + length : 0;
            p += 2 + length;
        }
        return 0;
    }
};

// Encodes rows in the order start(), writeRows(), finish(). m_created tells whether the compressor
// exists and must be destroyed; m_failed makes later calls return Write. The target appears only
// through the commit at the end of finish(), and the destructor discards the rest.
class JpegWriter final : public ImageWriter {
public:
    ~JpegWriter() override { abort(); }

    Error start(const std::string& path, uint32_t w, uint32_t h, uint32_t ch, const WriteOptions& o)
    {
        Error e = m_target.create(path);
        if (e != Error::None) return e;
        // From here the stream owns the descriptor, while m_target keeps only the name for the
        // later rename or removal.
        m_file = fdopen(m_target.releaseFd(), "wb");
        if (!m_file) return Error::Write;
        m_width = w;
        m_height = h;
        m_channels = ch;
        m_cinfo.err = &m_em.pub;
        installErrors(&m_em, nullptr);
        // A jump buffer is valid only while the function that called setjmp() is running, so each
        // method that calls the encoder under error handling sets its own.
        if (setjmp(m_em.jump)) return fail();
        jpeg_create_compress(&m_cinfo);
        m_created = true;
        m_rewriteHead = o.rewriteHead;
        if (m_rewriteHead) m_memory.install(&m_cinfo);
        else jpeg_stdio_dest(&m_cinfo, m_file);
        m_cinfo.image_width = w;
        m_cinfo.image_height = h;
        m_cinfo.input_components = int(ch);
        m_cinfo.in_color_space = ch == 1 ? JCS_GRAYSCALE : JCS_RGB;
        // Resets the density and other parameters, so it must follow the input colour space and
        // precede the settings below.
        jpeg_set_defaults(&m_cinfo);
        jpeg_set_quality(&m_cinfo, std::clamp(o.jpegQuality, 0, 100), TRUE);
        m_cinfo.write_JFIF_header = TRUE;
        if (o.xDpi > 0 && o.yDpi > 0) {
            m_cinfo.density_unit = 1;
            // JFIF stores densities in 16 bits: 299.6 rounds to 300, and larger values are capped
            // at 65535.
            m_cinfo.X_density = uint16_t(std::min(o.xDpi + 0.5, 65535.0));
            m_cinfo.Y_density = uint16_t(std::min(o.yDpi + 0.5, 65535.0));
        }
        jpeg_start_compress(&m_cinfo, TRUE);
        if (o.exif.present) {
            // Written before any table, so the segment sits directly behind the JFIF APP0.
            const std::vector<uint8_t> payload = buildExifPayload(o, w, h);
            // The segment's 16-bit length includes its own two bytes, which leaves 65533 for the
            // payload.
            if (payload.size() > 65533) return fail();
            jpeg_write_marker(&m_cinfo, JPEG_APP0 + 1, payload.data(), unsigned(payload.size()));
        }
        return Error::None;
    }

    Error writeRows(const uint8_t* rows, uint32_t count, size_t stride) override
    {
        if (!m_created || m_failed) return Error::Write;
        // next_scanline does not exceed the height, so the subtraction cannot wrap. With 90 of 100
        // rows written, a count of 11 is refused before a row is encoded.
        if (!rows || count > m_height - m_cinfo.next_scanline) return Error::BadArgument;
        if (setjmp(m_em.jump)) return fail();
        for (uint32_t i = 0; i < count; ++i) {
            JSAMPROW r = const_cast<JSAMPROW>(rows + size_t(i) * stride);
            jpeg_write_scanlines(&m_cinfo, &r, 1);
        }
        return Error::None;
    }

    Error finish() override
    {
        if (!m_created || m_failed) return Error::Write;
        // An incomplete image is abandoned here, so the missing rows cannot be supplied
        // afterwards.
        if (m_cinfo.next_scanline != m_height) {
            abort();
            return Error::BadArgument;
        }
        if (setjmp(m_em.jump)) return fail();
        jpeg_finish_compress(&m_cinfo);
        // The encoded bytes belong to m_memory, not to the compressor, and stay available for
        // writeWithNewHead().
        jpeg_destroy_compress(&m_cinfo);
        m_created = false;
        if (m_rewriteHead && writeWithNewHead() != Error::None) return fail();
        // Closing flushes the stream, so a full disk may show up only here; it has to succeed
        // before the rename.
        const bool closed = std::fclose(m_file) == 0;
        // Cleared at once so that abort() cannot close the stream a second time.
        m_file = nullptr;
        if (!closed) return fail();
        return m_target.commit();
    }

    void abort() override
    {
        if (m_created) {
            jpeg_destroy_compress(&m_cinfo);
            m_created = false;
        }
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        }
        m_target.discard();
    }

    // The count lives in the compressor, so it reads 0 again after finish() or abort().
    uint32_t rowsWritten() const override { return m_created ? m_cinfo.next_scanline : 0; }

private:
    // Shared way out for errors in encoding and output: it cleans up and reports Write whatever
    // the cause, including a code returned by the head callback.
    Error fail()
    {
        m_failed = true;
        abort();
        return Error::Write;
    }

    Error writeWithNewHead()
    {
        const size_t end = m_memory.headEnd();
        if (end == 0) return Error::Write;
        // The callback gets a copy, which it may lengthen or shorten, since the scan data is
        // written separately behind it.
        std::vector<uint8_t> head(m_memory.chunks.front().get(), m_memory.chunks.front().get() + end);
        if (Error e = m_rewriteHead(&head); e != Error::None) return e;
        if (std::fwrite(head.data(), 1, head.size(), m_file) != head.size()) return Error::Write;
        for (size_t i = 0; i < m_memory.chunks.size(); ++i) {
            // The first chunk resumes behind the old head. With end at 700 and two chunks, bytes
            // 700 to 1048575 of the first are written, then lastUsed bytes of the second.
            const size_t from = i == 0 ? end : 0;
            const size_t to = i + 1 == m_memory.chunks.size() ? m_memory.lastUsed : ChunkDestination::kChunk;
            if (to > from && std::fwrite(m_memory.chunks[i].get() + from, 1, to - from, m_file) != to - from)
                return Error::Write;
        }
        return Error::None;
    }

    TempTarget m_target;
    FILE* m_file = nullptr;
    jpeg_compress_struct m_cinfo{};
    ErrorManager m_em;
    bool m_created = false;
    bool m_failed = false;
    uint32_t m_width = 0, m_height = 0, m_channels = 0;
    std::function<Error(std::vector<uint8_t>*)> m_rewriteHead;
    ChunkDestination m_memory;
};

}  // namespace

std::unique_ptr<ImageWriter> createJpegWriter(const std::string& path, uint32_t width, uint32_t height,
                                              uint32_t channels, const WriteOptions& options, Error* error)
{
    // 65500 is the largest side libjpeg accepts; checking here reports Unsupported before a
    // temporary file is made.
    if (width == 0 || height == 0 || width > 65500 || height > 65500 || (channels != 1 && channels != 3)) {
        setError(error, Error::Unsupported);
        return nullptr;
    }
    auto w = std::make_unique<JpegWriter>();
    const Error e = w->start(path, width, height, channels, options);
    if (e != Error::None) {
        setError(error, e);
        return nullptr;
    }
    return w;
}

}  // namespace ostrel::imageio::detail
