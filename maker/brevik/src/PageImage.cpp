// Page images: checks, leptonica conversions, turning, straightening, skew finding, the JPEG codec.
#include "PageImage.h"

#include <allheaders.h>
#include <jpeglib.h>
#include <jerror.h>
#include <turbojpeg.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace brevik {
namespace {
// Leptonica reports its choices on stderr; only errors are of interest.
const int kQuietImaging = [] {
    // Runs once as a static initialiser. The severity is a process-wide setting of leptonica, so
    // other users of the same leptonica copy are quietened too.
    setMsgSeverity(L_SEVERITY_ERROR);
    return 0;
}();
} // namespace

// pixDestroy drops one reference and frees the pixels with the last, so a PixPtr stands for one
// reference to the image.
void PixDeleter::operator()(Pix* p) const {
    if (p) pixDestroy(&p);
}

// Works in 64 bits so that three bytes a pixel cannot overflow. Black and white rounds up to whole
// bytes: 10 pixels need (10 + 7) / 8 = 2. A width of zero or less gives 0, like an unknown type,
// so callers test for a positive result.
int64_t payloadBytes(int32_t type, int32_t width) {
    if (width <= 0) return 0;
    switch (type) {
    case PATIMG_TYPE_COLOR: return int64_t(width) * 3;
    case PATIMG_TYPE_GRAY: return width;
    case PATIMG_TYPE_BW: return (int64_t(width) + 7) / 8;
    default: return 0;
    }
}

bool validPage(const PATIMG* page) {
    if (!page || !page->data || page->width <= 0 || page->height <= 0) return false;
    int64_t payload = payloadBytes(page->type, page->width);
    // An unknown type fails here through its payload of 0, and a negative bytesPerLine fails the
    // comparison. Lines longer than the payload are fine, as the readers step by bytesPerLine.
    return payload > 0 && page->bytesPerLine >= payload;
}

double usableDpi(int32_t dpi) { return dpi > 0 ? double(dpi) : 300.0; }

// Expects a page that validPage accepts, since nothing is checked here. The result holds its own
// copy of the pixels, so page.data may be freed afterwards.
PixPtr pixFromPage(const PATIMG& page) {
    int depth = page.type == PATIMG_TYPE_COLOR ? 32 : page.type == PATIMG_TYPE_GRAY ? 8 : 1;
    PixPtr pix(pixCreateNoInit(page.width, page.height, depth));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    int wpl = pixGetWpl(pix.get());
    int64_t payload = payloadBytes(page.type, page.width);
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* src = page.data + int64_t(y) * page.bytesPerLine;
        l_uint32* line = data + int64_t(y) * wpl;
        if (depth == 32) {
            for (int32_t x = 0; x < page.width; ++x) {
                const uint8_t* p = src + 3 * x;
                // The page stores blue, green, red; leptonica wants red in the top byte and the
                // lowest byte unused. The bytes 0x10, 0x20, 0x30 become 0x30201000.
                line[x] = l_uint32(p[2]) << 24 | l_uint32(p[1]) << 16 | l_uint32(p[0]) << 8;
            }
        } else {
            // Leptonica keeps the leftmost pixel in the most significant byte of each 32-bit word.
            std::memset(line, 0, size_t(wpl) * 4);
            // Copies the payload and not bytesPerLine, because a padded source line may be longer
            // than the leptonica line.
            std::memcpy(line, src, size_t(payload));
        }
    }
    // Bytes copied in page order must be swapped within their words on little-endian machines.
    // Colour words were built by shifts and are right already, so swapping them would scramble the
    // channels.
    if (depth != 32) pixEndianByteSwap(pix.get());
    pixSetResolution(pix.get(), page.xResolution, page.yResolution);
    return pix;
}

PixPtr recognitionPixFromPage(const PATIMG& page) {
    if (page.type != PATIMG_TYPE_COLOR) return pixFromPage(page);
    PixPtr gray(pixCreateNoInit(page.width, page.height, 8));
    // A one-line colour image, refilled for each row, so the extra memory is the gray page plus
    // about two lines.
    PixPtr line(pixCreateNoInit(page.width, 1, 32));
    if (!gray || !line) return nullptr;
    l_uint32* colour = pixGetData(line.get());
    l_uint32* grayData = pixGetData(gray.get());
    const int grayWpl = pixGetWpl(gray.get());
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* src = page.data + int64_t(y) * page.bytesPerLine;
        for (int32_t x = 0; x < page.width; ++x) {
            const uint8_t* p = src + 3 * x;
            colour[x] = l_uint32(p[2]) << 24 | l_uint32(p[1]) << 16 | l_uint32(p[0]) << 8;
        }
        // The very conversion tesseract applies to a colour image, one line at a time.
        PixPtr lum(pixConvertRGBToLuminance(line.get()));
        if (!lum) return nullptr;
        // Both images have the same width and depth and so the same words per line. The words are
        // already in leptonica's order, which is why no byte swap follows as in pixFromPage.
        std::memcpy(grayData + int64_t(y) * grayWpl, pixGetData(lum.get()), size_t(grayWpl) * 4);
    }
    pixSetResolution(gray.get(), page.xResolution, page.yResolution);
    return gray;
}

// Takes ownership: a 32-bit image is released once converted. Null comes back as null, and so does
// a failed conversion, so the caller has to test the result.
PixPtr forRecognition(PixPtr pix) {
    if (!pix || pixGetDepth(pix.get()) != 32) return pix;
    return PixPtr(pixConvertRGBToLuminance(pix.get()));
}

int32_t pageFromPix(Pix* source, int32_t type, PATIMG* out) {
    PixPtr converted;
    Pix* pix = source;
    int wanted = type == PATIMG_TYPE_COLOR ? 32 : type == PATIMG_TYPE_GRAY ? 8 : 1;
    // An image with a colormap is converted even when its depth fits, since its samples are
    // palette indexes and not gray values. For 1-bit output, gray values below 128 become 1, which
    // is black.
    if (pixGetDepth(pix) != wanted || pixGetColormap(pix)) {
        if (wanted == 32) converted.reset(pixConvertTo32(pix));
        else if (wanted == 8) converted.reset(pixConvertTo8(pix, 0));
        else converted.reset(pixConvertTo1(pix, 128));
        if (!converted) return KOB_ERR_MEMORY;
        pix = converted.get();
    }
    int32_t w = int32_t(pixGetWidth(pix));
    int32_t h = int32_t(pixGetHeight(pix));
    int64_t bpl = payloadBytes(type, w);
    if (bpl <= 0 || bpl > std::numeric_limits<int32_t>::max()) return KOB_ERR_PARAMETER;
    // The record takes over this block, and its holder releases it with free. Lines are packed
    // without padding, so bytesPerLine equals the payload.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size_t(bpl) * size_t(h)));
    if (!bytes) return KOB_ERR_MEMORY;
    const l_uint32* data = pixGetData(pix);
    int wpl = pixGetWpl(pix);
    for (int32_t y = 0; y < h; ++y) {
        const l_uint32* line = data + int64_t(y) * wpl;
        uint8_t* dst = bytes + int64_t(y) * bpl;
        if (wanted == 32) {
            for (int32_t x = 0; x < w; ++x) {
                l_uint32 v = line[x];
                // The reverse of pixFromPage: 0x30201000 gives the bytes 0x10, 0x20, 0x30, which
                // are blue, green, red.
                dst[3 * x] = uint8_t(v >> 8);
                dst[3 * x + 1] = uint8_t(v >> 16);
                dst[3 * x + 2] = uint8_t(v >> 24);
            }
        } else {
            // Takes the bytes out by shifting, most significant first, so the machine's byte order
            // plays no part. Byte 5 is in word 5 >> 2 = 1, shifted down by 24 - 8 * 1 = 16.
            for (int64_t i = 0; i < bpl; ++i) dst[i] = uint8_t(line[i >> 2] >> (24 - 8 * (i & 3)));
        }
    }
    l_int32 xres = 0, yres = 0;
    pixGetResolution(source, &xres, &yres);
    // The record is filled after the last step that can fail, so on an error it keeps its former
    // contents.
    out->data = bytes;
    out->bytesPerLine = int32_t(bpl);
    out->width = w;
    out->height = h;
    out->xResolution = xres;
    out->yResolution = yres;
    out->type = type;
    out->reserved1 = 0;
    out->reserved2 = 0;
    return KOB_OK;
}

bool normaliseDirection(int32_t direction, int* degrees) {
    if (direction % 90 != 0) return false;
    // The remainder keeps the sign of the direction: -90 stays -90 and becomes 270 below, while
    // 450 gives 90. On false, *degrees is left alone.
    int d = int(direction % 360);
    if (d < 0) d += 360;
    *degrees = d;
    return true;
}

PixPtr turnCounterClockwise(Pix* pix, int degrees) {
    int d = 0;
    if (!normaliseDirection(degrees, &d)) return nullptr;
    // pixRotateOrth turns clockwise in quarter steps.
    int quads = ((360 - d) / 90) % 4;
    // A turn of 90 counter-clockwise is (360 - 90) / 90 = 3 clockwise quarters; for 0, the 4 is
    // reduced to 0 and a plain copy is returned. The source image stays the caller's in both
    // cases.
    PixPtr turned(quads == 0 ? pixCopy(nullptr, pix) : pixRotateOrth(pix, quads));
    // Quarter and three-quarter turns exchange width and height, so the two resolutions must
    // change places too, or the page would get a wrong physical size when they differ.
    if (turned && (quads == 1 || quads == 3)) {
        l_int32 xres = 0, yres = 0;
        pixGetResolution(pix, &xres, &yres);
        pixSetResolution(turned.get(), yres, xres);
    }
    return turned;
}

PixPtr straighten(Pix* pix, double radians) {
    // Sampling picks existing pixels, which suits 1-bit pages; area mapping blends neighbours and
    // gives smoother edges in gray and colour.
    int type = pixGetDepth(pix) == 1 ? L_ROTATE_SAMPLING : L_ROTATE_AREA_MAP;
    // The two zeros ask for no enlargement: the result keeps the size of the source, corners
    // turned out of it are lost and uncovered areas become white.
    PixPtr out(pixRotate(pix, float(radians), type, L_BRING_IN_WHITE, 0, 0));
    if (out) {
        l_int32 xres = 0, yres = 0;
        pixGetResolution(pix, &xres, &yres);
        pixSetResolution(out.get(), xres, yres);
    }
    return out;
}

// Each failure on the way returns 0.0, so callers can pass the result on without a separate error
// case; the price is that a failure looks like a straight page.
double findSkew(Pix* pix) {
    // The measurement works on reduced copies; a page this small has no lines to measure.
    if (pixGetWidth(pix) < 64 || pixGetHeight(pix) < 64) return 0.0;
    PixPtr binary;
    Pix* b = pix;
    if (pixGetDepth(pix) != 1) {
        binary.reset(pixConvertTo1(pix, 130));
        if (!binary) return 0.0;
        b = binary.get();
    }
    l_float32 degrees = 0, confidence = 0;
    if (pixFindSkew(b, &degrees, &confidence) != 0) return 0.0;
    // Below this confidence the measured slant is noise (blank or picture-only pages).
    if (confidence < 3.0f || !std::isfinite(degrees)) return 0.0;
    // pixFindSkew answers in degrees while straighten takes radians: 1.5 degrees become about
    // 0.0262.
    return double(degrees) * M_PI / 180.0;
}

// ---- JPEG ----

namespace {

// mgr has to stay the first member: the decoder hands back a pointer to it, and the handlers cast
// that pointer to the whole struct.
struct DecodeError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated;
};

// Replaces libjpeg's default handler, which ends the process. It must not return, so it jumps to
// the setjmp of the running decode function, which cleans up.
void onDecodeError(j_common_ptr info) {
    auto* err = reinterpret_cast<DecodeError*>(info->err);
    std::longjmp(err->jump, 1);
}

// Negative levels are warnings. Apart from the early end of data they are ignored, so slightly
// damaged streams still decode, and nothing is printed.
void onDecodeMessage(j_common_ptr info, int level) {
    auto* err = reinterpret_cast<DecodeError*>(info->err);
    // A stream that ends early would be filled in gray by the decoder; that is a damaged file, not
    // a page, and stopping at once also keeps a damaged size field from costing a huge decode.
    if (level < 0 && err->mgr.msg_code == JWRN_JPEG_EOF) {
        err->truncated = true;
        std::longjmp(err->jump, 1);
    }
}

} // namespace

// Far beyond any scanned page (about A3 at 1200 dpi); a larger size is a damaged file.
constexpr size_t kMaxDecodedPixels = size_t(400) << 20;

// Kept free of objects with destructors: the decoder reports errors with longjmp.
int32_t decodeJpeg(const uint8_t* data, size_t size, PATIMG* out) {
    if (!data || size < 4 || size > std::numeric_limits<unsigned long>::max()) return KOB_ERR_FILE;
    jpeg_decompress_struct cinfo;
    DecodeError err;
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // errors through it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onDecodeError;
    err.mgr.emit_message = onDecodeMessage;
    err.truncated = false;
    // Volatile, because these are changed after setjmp and read after longjmp; otherwise their
    // values there would be indeterminate and the cleanup could free the wrong pointer.
    uint8_t* volatile pixels = nullptr;
    uint8_t* volatile cmykLine = nullptr;
    volatile int32_t result = KOB_ERR_FILE;
    // Shared exit for errors: result holds the code that fits the step under way, and free accepts
    // the pointers that are still null.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(cmykLine);
        return result;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    bool gray = cinfo.num_components == 1;
    // The decoder turns YCCK into CMYK but has no conversion from CMYK to RGB, so such files are
    // read as four samples and converted below.
    cinfo.out_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    {
        const size_t w = cinfo.output_width;
        const size_t h = cinfo.output_height;
        const size_t bpl = gray ? w : 3 * w;
        if (w == 0 || h == 0 || bpl > size_t(std::numeric_limits<int32_t>::max()) || w * h > kMaxDecodedPixels)
            longjmp(err.jump, 1);
        // Set ahead of the allocations so that a jump from them reports memory; it goes back to
        // the file error before pixels are read.
        result = KOB_ERR_MEMORY;
        pixels = static_cast<uint8_t*>(std::malloc(bpl * h));
        if (!pixels) longjmp(err.jump, 1);
        if (cmyk) {
            cmykLine = static_cast<uint8_t*>(std::malloc(4 * w));
            if (!cmykLine) longjmp(err.jump, 1);
        }
        result = KOB_ERR_FILE;
        // Files with an Adobe marker are taken to store their CMYK samples inverted; others are
        // inverted in the loop so that one formula serves both.
        const bool inverted = cinfo.saw_Adobe_marker;
        while (cinfo.output_scanline < h) {
            uint8_t* line = pixels + size_t(cinfo.output_scanline) * bpl;
            JSAMPROW row = cmyk ? cmykLine : line;
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) longjmp(err.jump, 1);
            if (cmyk) {
                for (size_t x = 0; x < w; ++x) {
                    unsigned c = cmykLine[4 * x], m = cmykLine[4 * x + 1], yy = cmykLine[4 * x + 2],
                             k = cmykLine[4 * x + 3];
                    if (!inverted) {
                        c = 255 - c;
                        m = 255 - m;
                        yy = 255 - yy;
                        k = 255 - k;
                    }
                    // Inverted samples: 255 means no ink.
                    line[3 * x] = uint8_t((yy * k + 127) / 255);
                    // Ink and black are multiplied and rounded: m = 200 and k = 128 give (25600 +
                    // 127) / 255 = 100. Blue comes from yellow, green from magenta and red from
                    // cyan.
                    line[3 * x + 1] = uint8_t((m * k + 127) / 255);
                    line[3 * x + 2] = uint8_t((c * k + 127) / 255);
                }
            }
        }
        jpeg_finish_decompress(&cinfo);
        if (err.truncated) longjmp(err.jump, 1);
        // Ownership of the pixels passes to the caller. The resolution fields are not written, so
        // the caller sets them.
        out->data = pixels;
        out->bytesPerLine = int32_t(bpl);
        out->width = int32_t(w);
        out->height = int32_t(h);
        out->type = gray ? PATIMG_TYPE_GRAY : PATIMG_TYPE_COLOR;
        out->reserved1 = 0;
        out->reserved2 = 0;
    }
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykLine);
    return KOB_OK;
}

namespace {

// Lines of a colour JPEG (blue, green, red, as decodeJpeg gives them) into recognition's gray.
// Kept free of objects with destructors, as decodeJpeg; false for a stream that decodeJpeg would
// not give as plain colour (gray, CMYK), which the caller decodes whole instead.
int32_t decodeColourJpegToGray(const uint8_t* data, size_t size, Pix** out, bool* plainColour) {
    jpeg_decompress_struct cinfo;
    DecodeError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onDecodeError;
    err.mgr.emit_message = onDecodeMessage;
    err.truncated = false;
    Pix* volatile gray = nullptr;
    Pix* volatile line = nullptr;
    uint8_t* volatile bgr = nullptr;
    volatile int32_t result = KOB_ERR_FILE;
    *plainColour = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        Pix* g = gray;
        Pix* l = line;
        pixDestroy(&g);
        pixDestroy(&l);
        std::free(bgr);
        return result;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK || cinfo.num_components == 1) {
        // Nothing has been allocated yet apart from the decoder, and *out stays untouched; KOB_OK
        // with plainColour false means "use decodeJpeg".
        jpeg_destroy_decompress(&cinfo);
        return KOB_OK;
    }
    *plainColour = true;
    cinfo.out_color_space = JCS_EXT_BGR;  // as decodeJpeg, so that the samples are the same
    jpeg_start_decompress(&cinfo);
    {
        const size_t w = cinfo.output_width;
        const size_t h = cinfo.output_height;
        if (w == 0 || h == 0 || 3 * w > size_t(std::numeric_limits<int32_t>::max()) || w * h > kMaxDecodedPixels)
            longjmp(err.jump, 1);
        result = KOB_ERR_MEMORY;
        gray = pixCreateNoInit(int(w), int(h), 8);
        line = pixCreateNoInit(int(w), 1, 32);
        bgr = static_cast<uint8_t*>(std::malloc(3 * w));
        if (!gray || !line || !bgr) longjmp(err.jump, 1);
        const int grayWpl = pixGetWpl(gray);
        l_uint32* colour = pixGetData(line);
        while (cinfo.output_scanline < h) {
            const size_t y = cinfo.output_scanline;
            JSAMPROW row = bgr;
            result = KOB_ERR_FILE;
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) longjmp(err.jump, 1);
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* p = bgr + 3 * x;
                colour[x] = l_uint32(p[2]) << 24 | l_uint32(p[1]) << 16 | l_uint32(p[0]) << 8;
            }
            // The very conversion recognitionPixFromPage makes, one line at a time.
            Pix* lum = pixConvertRGBToLuminance(line);
            result = KOB_ERR_MEMORY;
            if (!lum) longjmp(err.jump, 1);
            std::memcpy(pixGetData(gray) + int64_t(y) * grayWpl, pixGetData(lum), size_t(grayWpl) * 4);
            pixDestroy(&lum);
        }
        result = KOB_ERR_FILE;
        jpeg_finish_decompress(&cinfo);
        if (err.truncated) longjmp(err.jump, 1);
    }
    jpeg_destroy_decompress(&cinfo);
    // pixDestroy needs the address of an ordinary pointer, hence the copy of the volatile one.
    // gray is not released, as it goes to the caller.
    Pix* l = line;
    pixDestroy(&l);
    std::free(bgr);
    *out = gray;
    return KOB_OK;
}

} // namespace

int32_t decodeJpegForRecognition(const uint8_t* data, size_t size, int32_t xDpi, int32_t yDpi, PixPtr* out) {
    if (!data || size < 4 || size > std::numeric_limits<unsigned long>::max()) return KOB_ERR_FILE;
    Pix* gray = nullptr;
    bool plainColour = false;
    int32_t rc = decodeColourJpegToGray(data, size, &gray, &plainColour);
    if (rc != KOB_OK) return rc;
    if (plainColour) {
        out->reset(gray);
        pixSetResolution(gray, xDpi, yDpi);
        return KOB_OK;
    }
    // Gray and CMYK files: decoded whole, as they are few and their colour needs decodeJpeg.
    PATIMG decoded{};
    rc = decodeJpeg(data, size, &decoded);
    if (rc != KOB_OK) return rc;
    decoded.xResolution = xDpi;
    decoded.yResolution = yDpi;
    *out = recognitionPixFromPage(decoded);
    // The recognition image has its own pixels, so the decoded page can go whether or not that
    // conversion succeeded.
    std::free(decoded.data);
    return *out ? KOB_OK : KOB_ERR_MEMORY;
}

// Kept free of objects with destructors, as decodeJpeg.
bool jpegTablesUsable(const uint8_t* data, size_t size) {
    if (!data || size < 4 || size > std::numeric_limits<unsigned long>::max()) return false;
    jpeg_decompress_struct cinfo;
    DecodeError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onDecodeError;
    err.mgr.emit_message = onDecodeMessage;
    err.truncated = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // The limit is 400 * 1048576 = 419430400 pixels: 20000 by 20000 passes, 21000 by 20000 does
    // not. Testing before the start avoids the large buffers a progressive file needs.
    if (size_t(cinfo.image_width) * cinfo.image_height > kMaxDecodedPixels) longjmp(err.jump, 1);
    // Starting builds the decoding tables of the first scan (all scans of a progressive file).
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE
                            : (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) ? JCS_CMYK
                                                                                                          : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // Abort and not finish, because finishing with unread lines is an error in libjpeg.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Types other than gray are read as three bytes a pixel, so a 1-bit page must be converted first.
bool encodeJpeg(const PATIMG& page, int quality, std::vector<uint8_t>* out) {
    tjhandle h = tjInitCompress();
    if (!h) return false;
    const bool gray = page.type == PATIMG_TYPE_GRAY;
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // With buf null, TurboJPEG allocates the output itself, which is why tjFree releases it.
    // bytesPerLine is passed as the pitch, so padded lines work.
    int rc = tjCompress2(h, page.data, page.width, page.bytesPerLine, page.height, gray ? TJPF_GRAY : TJPF_BGR,
                         &buf, &size, gray ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
    bool ok = rc == 0 && buf;
    if (ok) {
        // assign may throw; catching it here lets the buffer and the handle be released on that
        // path as well.
        try {
            out->assign(buf, buf + size);
        } catch (...) {
            ok = false;
        }
    }
    tjFree(buf);
    tjDestroy(h);
    return ok;
}

} // namespace brevik
