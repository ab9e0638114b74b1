// Scaled JPEG decoding for thumbnails.
#include "ScaledJpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace dox {

namespace {

// Pages the page-analysis library refuses to decode are refused here too.
constexpr uint64_t kMaxPixels = uint64_t(400) << 20;

// mgr has to stay the first member: libjpeg hands the handlers only a pointer to it, and they cast
// that back to Failure to reach jump.
struct Failure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr c)
{
    // libjpeg requires that error_exit not return; its default ends the process, so this jumps
    // back to the caller's setjmp instead.
    std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1);
}

// A warning (a truncated or damaged stream) is a failure: the ordinary decoder decides about it.
void onMessage(j_common_ptr c, int level)
{
    // Negative levels are warnings; trace messages, from 0 up, are ignored.
    if (level < 0) std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1);
}

void setUp(jpeg_decompress_struct* d, Failure* f, const uint8_t* jpeg, size_t size)
{
    // The handlers go in before the create call, which can already raise an error.
    d->err = jpeg_std_error(&f->mgr);
    f->mgr.error_exit = onError;
    f->mgr.emit_message = onMessage;
    jpeg_create_decompress(d);
    // The source reads from jpeg in place, so the buffer must outlive the decoding.
    jpeg_mem_src(d, jpeg, static_cast<unsigned long>(size));
}

}  // namespace

// Kept free of objects with destructors between setjmp and the end, as longjmp skips them.
bool JpegDimensions(const uint8_t* jpeg, size_t size, uint32_t* width, uint32_t* height)
{
    if (!jpeg || size < 4 || !width || !height) return false;
    jpeg_decompress_struct d;
    Failure f;
    if (setjmp(f.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    setUp(&d, &f, jpeg, size);
    // With TRUE a stream holding only tables is an error and jumps, so the result needs no check.
    jpeg_read_header(&d, TRUE);
    *width = d.image_width;
    *height = d.image_height;
    jpeg_destroy_decompress(&d);
    return true;
}

bool DecodeJpegScaled(const uint8_t* jpeg, size_t size, uint32_t minWidth, uint32_t minHeight,
                      ostrel::imageio::Image* out)
{
    if (!jpeg || size < 4 || !out) return false;
    jpeg_decompress_struct d;
    Failure f;
    // After a late failure, out may already be allocated and partly filled.
    if (setjmp(f.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    setUp(&d, &f, jpeg, size);
    jpeg_read_header(&d, TRUE);
    const bool gray = d.num_components == 1;
    if ((!gray && d.jpeg_color_space != JCS_YCbCr && d.jpeg_color_space != JCS_RGB) || d.image_width == 0 ||
        d.image_height == 0 || uint64_t(d.image_width) * d.image_height > kMaxPixels)
        onError(reinterpret_cast<j_common_ptr>(&d));
    d.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    d.scale_num = 1;
    // For 2480 x 3508 and a minimum of 400 x 400, 1/8 gives 310 x 439, too narrow, so 1/4 with 620
    // x 877 is taken. An image below the minimum stays at 1/1 and is not enlarged.
    for (unsigned denom = 8; denom >= 1; denom /= 2) {
        d.scale_denom = denom;
        jpeg_calc_output_dimensions(&d);
        if ((d.output_width >= minWidth && d.output_height >= minHeight) || denom == 1) break;
    }
    jpeg_start_decompress(&d);
    if (out->allocate(d.output_width, d.output_height, 8, gray ? 1 : 3, false) != ostrel::imageio::Error::None)
        onError(reinterpret_cast<j_common_ptr>(&d));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out->row(d.output_scanline);
        jpeg_read_scanlines(&d, &row, 1);
    }
    // This reads on to the end marker, so a warning there still turns the result into false.
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

}  // namespace dox
