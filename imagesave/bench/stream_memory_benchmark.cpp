// Memory of a streamed page: a 1 GiB raw page (32768 x 32768 gray, bands of 128 lines) saved
// through the flat interface as an ordinary TIFF and a JPEG (the band stream and its writer
// thread) and as the engine's large TIFF. Reports the peak resident memory added while the page is
// saved (counter peak_rss_growth_MB): one band and the encoder's own buffers, not the page.
// Run on demand: dox_stream_memory_benchmark [--benchmark_filter=...]
// The output goes to $TMPDIR (default /tmp) and is removed afterwards.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DOX/DOX.h"
#include "SaveModuleCore.h"

namespace {

constexpr uint32_t kSide = 32768, kBand = 128;

long statusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Str {
    ICMSTR_CLASS* p = nullptr;
    explicit Str(const std::string& s)
    {
        const QString q = QString::fromStdString(s);
        NEW_CMSTR_CLASS_WSTR_LEN(&p, &q, 1024);
    }
    ~Str() { DELETE_CMSTR_CLASS(&p); }
};

void savePage(benchmark::State& state, uint16_t output, const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    char tmpl[256];
    std::snprintf(tmpl, sizeof tmpl, "%s/ostrel-stream-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    const std::string dir = mkdtemp(tmpl);
    const std::string out = dir + "/" + name;
    std::vector<uint8_t> band(size_t(kSide) * kBand);
    for (size_t i = 0; i < band.size(); ++i) band[i] = uint8_t(i * 7 + i / kSide);
    double growthMb = 0;
    for (auto _ : state) {
        SM_InitializeSaveModule();
        Str folder(dir);
        SM_SetTempFolderPath(folder.p);
        ISM_XFORM_INFO* x = nullptr;
        NEW_SM_XFORM_INFO(&x);
        x->SetXformType(SM_FORMAT_RAW, output);
        x->SetResizeImage(CM_RESIZE_NONE);
        x->SetAdjustSkew(CM_OFF);
        x->SetAdjustDocumentDirection(CM_OFF);
        SM_SetXformInformation(x);
        SM_StartXform();
        const SM_ImageProperty_Struct prop{kSide, kSide, 8, 1, 300, 300};
        const QString in, o = QString::fromStdString(out);
        ISM_IMAGE_INFO* img = nullptr;
        NEW_SM_IMAGE_INFO_PARAM(&img, &prop, &in, &o);
        resetPeak();
        const long before = statusKb("VmRSS:");
        bool ok = SM_CreateImageInstance(img) == 1;
        for (uint32_t y = 0; ok && y < kSide; y += kBand) ok = SM_XferRawData(y, kBand, kSide, band.size(), band.data()) == 1;
        ISM_OPTION_INFO* opt = nullptr;
        NEW_SM_OPTION_INFO(&opt);
        ok = ok && SM_ReleaseImageInstance(opt) == 1;
        SM_EndXform();
        SM_ProgressInfo_struct info{};
        while (SM_GetProgressInfo(&info) && !info.bFinishSaveProcess) ComSleep(5);
        const long peak = statusKb("VmHWM:");
        growthMb = double(peak - before) / 1024.0;
        std::error_code ec;
        const uint64_t least = output == SM_FORMAT_JPEG ? 1 : uint64_t(kSide) * kSide;
        if (!ok || std::filesystem::file_size(out, ec) < least) {
            uint32_t code = 0;
            SM_GetErrorMessage(&code);
            state.SkipWithError(("page not saved, code " + std::to_string(code)).c_str());
        }
        DELETE_SM_OPTION_INFO(&opt);
        DELETE_SM_IMAGE_INFO(&img);
        DELETE_SM_XFORM_INFO(&x);
        std::filesystem::remove(out, ec);
    }
    state.counters["peak_rss_growth_MB"] = growthMb;
    state.counters["band_MB"] = double(band.size()) / (1024.0 * 1024.0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSide) * kSide);
    std::filesystem::remove_all(dir);
}

void BM_StreamTiff1GiB(benchmark::State& state)
{
    savePage(state, SM_FORMAT_TIFF, "page.tif");
}
void BM_LargeTiff1GiB(benchmark::State& state)
{
    savePage(state, SM_FORMAT_LARGE_TIFF, "page-large.tif");
}

void BM_StreamJpeg1GiB(benchmark::State& state)
{
    savePage(state, SM_FORMAT_JPEG, "page.jpg");
}

BENCHMARK(BM_StreamTiff1GiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeTiff1GiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamJpeg1GiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
