// DC-only JPEG decoding on several threads: what libjpeg-turbo gives at the scale 1/8, the same
// from one thread or several, and a refusal (never a wrong picture) for what it does not take.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <jpeglib.h>

#include "JpegDcDecoder.h"
#include "helpers.h"

namespace io = ostrel::imageio;

namespace {

struct Encoding {
    const char* name;
    int components;
    int lumaH, lumaV;  // sampling factors of the first component (the others 1 x 1)
    bool progressive = false;
    unsigned restartRows = 0;
};

// A photo-like page: smooth shapes with noise, so that the AC data is plentiful.
std::vector<uint8_t> pagePixels(uint32_t w, uint32_t h, int components)
{
    std::vector<uint8_t> px(size_t(w) * h * components);
    std::mt19937 rng(5);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c)
                px[(size_t(y) * w + x) * components + c] =
                    uint8_t((x * (c + 1) / 5 + y / (c + 3) + ((x / 97 + y / 61) % 2) * 90 + rng() % 24) & 0xFF);
    return px;
}

std::vector<uint8_t> encode(const Encoding& e, uint32_t w, uint32_t h, int quality = 92)
{
    const std::vector<uint8_t> px = pagePixels(w, h, e.components);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = e.components;
    c.in_color_space = e.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.comp_info[0].h_samp_factor = e.lumaH;
    c.comp_info[0].v_samp_factor = e.lumaV;
    for (int i = 1; i < e.components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (e.progressive) jpeg_simple_progression(&c);
    c.restart_in_rows = int(e.restartRows);
    jpeg_start_compress(&c, TRUE);
    for (uint32_t y = 0; y < h; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(px.data() + size_t(y) * w * e.components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// libjpeg-turbo's own decoding at the scale 1/8.
io::Image libjpegEighth(const std::vector<uint8_t>& jpeg)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.scale_num = 1;
    d.scale_denom = 8;
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    io::Image img;
    img.allocate(d.output_width, d.output_height, 8, uint32_t(d.output_components), false);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = img.row(d.output_scanline);
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return img;
}

// Means of 2 x 2 pixels: what a thumbnail takes of the picture. libjpeg-turbo computes the chroma
// of subsampled files at 1/8 from more than the DC coefficient, but its means are the DC's.
io::Image halved(const io::Image& in)
{
    io::Image out;
    out.allocate(in.width / 2, in.height / 2, 8, in.channels, false);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width * in.channels; ++x) {
            const uint32_t c = x % in.channels, px = x / in.channels;
            int sum = 0;
            for (uint32_t dy = 0; dy < 2; ++dy)
                for (uint32_t dx = 0; dx < 2; ++dx) sum += in.row(2 * y + dy)[(2 * px + dx) * in.channels + c];
            out.row(y)[x] = uint8_t((sum + 2) / 4);
        }
    return out;
}

double meanDifference(const io::Image& a, const io::Image& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int(a.data[i]) - int(b.data[i]));
    return sum / double(a.data.size());
}

}  // namespace

TEST(JpegDc, GivesTheEighthScalePictureFromAnyNumberOfThreads)
{
    const Encoding cases[] = {{"4:2:0", 3, 2, 2}, {"4:2:2", 3, 2, 1}, {"4:4:4", 3, 1, 1}, {"gray", 1, 1, 1},
                              {"gray sampled 2x2", 1, 2, 2}};
    for (const Encoding& e : cases) {
        SCOPED_TRACE(e.name);
        const std::vector<uint8_t> jpeg = encode(e, 1237, 1753);  // not a multiple of any MCU
        ASSERT_GT(jpeg.size(), 4u * 128 * 1024) << "too little data to be shared among threads";
        const io::Image want = libjpegEighth(jpeg);
        io::Image one, four;
        ASSERT_TRUE(dox::DecodeJpegDc(jpeg.data(), jpeg.size(), 1, want.width, want.height, &one));
        ASSERT_TRUE(dox::DecodeJpegDc(jpeg.data(), jpeg.size(), 4, want.width, want.height, &four));
        EXPECT_EQ(one.data, four.data);  // the helpers' blocks taken over give exactly the one-thread decoding
        ASSERT_EQ(one.width, want.width);
        ASSERT_EQ(one.height, want.height);
        ASSERT_EQ(one.channels, want.channels);
        EXPECT_LT(meanDifference(halved(one), halved(want)), e.components == 1 ? 0.5 : 1.5);

        // Averaged straight into a thumbnail: what scaling the 1/8 picture down gives (gray
        // exactly; colours are averaged before they are converted, which differs a little where
        // this page's colours saturate).
        io::Image small, wantSmall;
        ASSERT_TRUE(dox::DecodeJpegDc(jpeg.data(), jpeg.size(), 4, 75, 106, &small));
        ASSERT_EQ(io::scaleTo(want, 75, 106, &wantSmall), io::Error::None);
        ASSERT_EQ(small.width, 75u);
        ASSERT_EQ(small.height, 106u);
        EXPECT_LT(meanDifference(small, wantSmall), e.components == 1 ? 0.01 : 5.0);
    }
    const std::vector<uint8_t> jpeg = encode({"4:2:0", 3, 2, 2}, 1237, 1753);
    io::Image img;
    EXPECT_FALSE(dox::DecodeJpegDc(jpeg.data(), jpeg.size(), 4, 156, 220, &img));  // larger than 1/8
    EXPECT_FALSE(dox::DecodeJpegDc(jpeg.data(), jpeg.size(), 4, 0, 10, &img));
}

TEST(JpegDc, RefusesWhatItDoesNotDecode)
{
    std::vector<uint8_t> jpeg;
    io::Image img;
    jpeg = encode({"progressive", 3, 2, 2, true}, 400, 300);
    EXPECT_FALSE(dox::DecodeJpegDc(jpeg.data(), jpeg.size(), 4, 50, 38, &img));
    jpeg = encode({"restart markers", 3, 2, 2, false, 2}, 400, 300);
    EXPECT_FALSE(dox::DecodeJpegDc(jpeg.data(), jpeg.size(), 4, 50, 38, &img));
    jpeg = encode({"4:2:0", 3, 2, 2}, 1237, 1753);
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3));
    for (unsigned threads : {1u, 4u}) EXPECT_FALSE(dox::DecodeJpegDc(cut.data(), cut.size(), threads, 75, 106, &img)) << threads;
    EXPECT_FALSE(dox::DecodeJpegDc(jpeg.data(), 100, 4, 75, 106, &img));
    EXPECT_FALSE(dox::DecodeJpegDc(nullptr, 0, 4, 75, 106, &img));
}

TEST(JpegDc, DamagedDataNeverBreaksTheDecoder)
{
    // Mutated files either decode to a picture of the right size or are refused; nothing is read
    // outside the data (the sanitizer build runs this too).
    const std::vector<uint8_t> seed = encode({"4:2:0", 3, 2, 2}, 700, 500, 80);
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> b = seed;
        for (int e = 0; e < 1 + int(rng() % 6); ++e) b[rng() % b.size()] = uint8_t(rng());
        if (i % 10 == 0) b.resize(rng() % b.size());
        io::Image img;
        if (dox::DecodeJpegDc(b.data(), b.size(), 1 + rng() % 4, 40, 30, &img)) {
            EXPECT_EQ(img.width, 40u);
            EXPECT_EQ(img.data.size(), size_t(img.width) * img.height * img.channels);
        }
    }
}
