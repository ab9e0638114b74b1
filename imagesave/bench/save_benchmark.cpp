// Time to save a 300 dpi A4 colour page (2480 x 3508) from raw bands, through the engine's
// flat interface, beside libjpeg-turbo and libtiff writing the same pixels on their own in the
// same iterations (the ratio counter is the engine's time over theirs).
// Run on demand: dox_benchmark [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "DOX/DOX.h"
#include "PairedTiming.h"
#include "SaveModuleCore.h"

namespace {

constexpr uint32_t kWidth = 2480, kHeight = 3508, kBand = 128;

const std::vector<uint8_t>& page()
{
    static std::vector<uint8_t> p = [] {
        std::vector<uint8_t> v(size_t(kWidth) * kHeight * 3);
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                uint8_t* px = &v[(size_t(y) * kWidth + x) * 3];
                // A photo-like page: smooth areas with a little noise.
                px[0] = uint8_t((x / 4 + (seed >> 28)) & 0xFF);
                px[1] = uint8_t((y / 5 + (seed >> 29)) & 0xFF);
                px[2] = uint8_t(((x + y) / 9) & 0xFF);
            }
        return v;
    }();
    return p;
}

// The page cut into the bands the scan engine hands over: consecutive pieces of the page itself,
// so that the engine reads the pixels from the very memory libtiff writes them from (a band
// copied into a buffer of its own lies in other pages of memory, which the kernel copies from
// more slowly than from the one large page buffer, and the ratio would hold that difference).
// Cut before any timing, since filling them is the scan's work, not the save engine's.
const std::vector<uint8_t*>& bands()
{
    static std::vector<uint8_t*> b = [] {
        std::vector<uint8_t*> v;
        const size_t bpl = size_t(kWidth) * 3;
        for (uint32_t y = 0; y < kHeight; y += kBand) v.push_back(const_cast<uint8_t*>(page().data()) + y * bpl);
        return v;
    }();
    return b;
}

std::string folder()
{
    static std::string f = [] {
        char tmpl[] = "/tmp/ostrel-dox-bench-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return f;
}

// One page through the engine: true when it was saved.
bool engineRoad(uint16_t format, const QString& outPath)
{
    const QString tmpFolder = QString::fromStdString(folder());
    const QString dev = "Model Z100", sw = "Pictavo 2.0";
    const size_t bpl = size_t(kWidth) * 3;
    ICMSTR_CLASS* temp = nullptr;
    NEW_CMSTR_CLASS_WSTR_LEN(&temp, &tmpFolder, 1024);
    ISM_XFORM_INFO* x = nullptr;
    NEW_SM_XFORM_INFO(&x);
    x->SetXformType(CM_FORMAT_RAW, format);
    x->SetResizeImage(CM_RESIZE_NONE);
    x->SetAdjustSkew(CM_OFF);
    x->SetAdjustDocumentDirection(CM_OFF);
    x->SetImageCompression(CM_JPEG_QUALITY_HIGH);
    x->SetDeviceName(&dev);
    x->SetSoftwareName(&sw);
    const SM_ImageProperty_Struct prop{kWidth, kHeight, 8, 3, 300, 300};
    const QString none;
    ISM_IMAGE_INFO* img = nullptr;
    NEW_SM_IMAGE_INFO_PARAM(&img, &prop, &none, &outPath);
    ISM_OPTION_INFO* opt = nullptr;
    NEW_SM_OPTION_INFO(&opt);
    opt->SetRotation(CM_ROTATION_NONE);
    bool ok = SM_InitializeSaveModule() && SM_SetTempFolderPath(temp) && SM_SetXformInformation(x) &&
              SM_StartXform() && SM_CreateImageInstance(img);
    for (uint32_t y = 0, b = 0; ok && y < kHeight; y += kBand, ++b) {
        const uint32_t n = std::min(kBand, kHeight - y);
        ok = SM_XferRawData(y, n, bpl, n * bpl, bands()[b]);
    }
    ok = ok && SM_ReleaseImageInstance(opt) && SM_EndXform();
    SM_ProgressInfo_struct info{};
    while (ok && SM_GetProgressInfo(&info) && !info.bFinishSaveProcess) SM_WaitForProgress(0xFFFFFFFF, 1000);
    uint32_t code = 0;
    SM_GetErrorMessage(&code);
    DELETE_SM_OPTION_INFO(&opt);
    DELETE_SM_IMAGE_INFO(&img);
    DELETE_SM_XFORM_INFO(&x);
    DELETE_CMSTR_CLASS(&temp);
    return ok && code == 0 && info.uiSavedFileNum == 1;
}

void libjpegAlone(const std::string& out)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    FILE* f = std::fopen(out.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 99, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = 300;
    jpeg_start_compress(&c, TRUE);
    for (uint32_t y = 0; y < kHeight; ++y) {
        JSAMPROW r = const_cast<JSAMPROW>(page().data() + size_t(y) * kWidth * 3);
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

void libtiffAlone(const std::string& out)
{
    const size_t bpl = size_t(kWidth) * 3;
    const uint32_t rowsPerStrip = uint32_t((256 * 1024) / bpl);
    TIFF* t = TIFFOpen(out.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    uint32_t strip = 0;
    for (uint32_t y = 0; y < kHeight; y += rowsPerStrip, ++strip) {
        const uint32_t n = std::min(rowsPerStrip, kHeight - y);
        TIFFWriteEncodedStrip(t, strip, const_cast<uint8_t*>(page().data() + y * bpl), tmsize_t(n * bpl));
    }
    TIFFClose(t);
}

// The engine's road and the library alone on the same pixels, one after the other in each
// iteration; the engine's job thread waits at most pollMs for new work.
void pairedRoad(benchmark::State& state, uint16_t format, const char* library, void (*alone)(const std::string&))
{
    const bool jpeg = format == CM_FORMAT_JPEG_EXIF;
    const std::string engineOut = folder() + (jpeg ? "/engine.jpg" : "/engine.tif");
    const std::string aloneOut = folder() + (jpeg ? "/plain.jpg" : "/plain.tif");
    const QString outPath = QString::fromStdString(engineOut);
    dox::g_SaveModule.SetTimingForTest(dox::SaveModuleCore::kJoinTimeoutMs, uint32_t(state.range(0)));
    PairedTiming pair("engine", library);
    bool ok = true;
    for (auto _ : state) {
        // Both write a new file, as a scan does (the scan engine deletes a file at the page's path
        // before the page is saved): neither pays for freeing the last iteration's file.
        std::filesystem::remove(engineOut);
        std::filesystem::remove(aloneOut);
        pair.iteration(state, [&] { ok = engineRoad(format, outPath) && ok; }, [&] { alone(aloneOut); });
    }
    if (!ok) state.SkipWithError("the save job failed");
    pair.report(state);
    state.counters["engine_bytes"] = double(std::filesystem::file_size(engineOut));
    state.counters[std::string(library) + "_bytes"] = double(std::filesystem::file_size(aloneOut));
}

void BM_Exif4321VsLibjpeg(benchmark::State& s) { pairedRoad(s, CM_FORMAT_JPEG_EXIF, "libjpeg", libjpegAlone); }
void BM_Tiff4322VsLibtiff(benchmark::State& s) { pairedRoad(s, CM_FORMAT_TIFF, "libtiff", libtiffAlone); }

}  // namespace

BENCHMARK(BM_Exif4321VsLibjpeg)->Arg(50)->Arg(1)->ArgName("pollMs")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tiff4322VsLibtiff)->Arg(50)->Arg(1)->ArgName("pollMs")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bands();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder());
    return 0;
}
