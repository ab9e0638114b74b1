// Reading image files whose headers claim far more than they carry, against the reference of
// a real A4 page at 300 dpi read in the same run. Reports the time of opening and decoding and
// the peak resident memory added meanwhile (counter peak_rss_growth_MB): for a hostile file a
// few pages' worth at most, and only as far as its data really reaches.
// Run on demand: imageio_hostile_read_benchmark [--benchmark_filter=...]
// The files go to $TMPDIR (default /tmp) and are removed afterwards.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <malloc.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include "../tests/HostileFiles.h"

using namespace ostrel::imageio;

namespace {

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

std::string scratchFolder()
{
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-hostile-XXXXXX";
        return std::string(mkdtemp(tmpl.data()));
    }();
    return dir;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The PNG claiming 46000 x 46000, with 2.1 MB of noise as its image data: enough for the
// claimed size to pass the check, so that only decoding row by row keeps the memory down.
std::vector<uint8_t> noisyPng()
{
    auto b = testutil::claimingPng(scratchFolder() + "/small.png", 46000, 46000);
    std::vector<uint8_t> chunk(8 + 2100000 + 4);
    testutil::putBe(chunk.data(), 2100000, 4);
    std::memcpy(&chunk[4], "IDAT", 4);
    std::mt19937 rng(5);
    for (size_t i = 8; i < chunk.size() - 4; ++i) chunk[i] = uint8_t(rng());
    chunk[8] = 0x78;  // a zlib header, so that the noise is read as deflate data
    chunk[9] = 0x01;
    testutil::putBe(&chunk[chunk.size() - 4], uint32_t(crc32(0, &chunk[4], uInt(chunk.size() - 8))), 4);
    b.insert(b.begin() + 33, chunk.begin(), chunk.end());  // straight after the header
    return b;
}

// Opens and decodes in a child process of its own, so that no earlier case's heap hides the
// memory of this one; the child reports the growth of its peak resident memory and the result.
void readFile(benchmark::State& state, const std::vector<uint8_t>& bytes, Error expected)
{
    const std::string path = scratchFolder() + "/input";
    writeBytes(path, bytes);
    double growthMb = 0;
    bool asExpected = true;
    for (auto _ : state) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) break;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            ::malloc_trim(0);  // the heap left by making the input must not hide the growth
            resetPeak();
            const long before = statusKb("VmHWM:");
            Error e = Error::None;
            auto src = ImageSource::open(path, &e);
            Image img;
            if (src) e = src->decode(&img);
            const long report[2] = {statusKb("VmHWM:") - before, long(e)};
            (void)!::write(pipeFds[1], report, sizeof report);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        long report[2] = {0, -1};
        const bool got = ::read(pipeFds[0], report, sizeof report) == sizeof report;
        ::close(pipeFds[0]);
        ::waitpid(child, nullptr, 0);
        asExpected = asExpected && got && report[1] == long(expected);
        growthMb = std::max(growthMb, double(report[0]) / 1024.0);
    }
    state.counters["peak_rss_growth_MB"] = growthMb;
    state.counters["file_KB"] = double(bytes.size()) / 1024.0;
    if (!asExpected) state.SkipWithError(("unexpected result: " + std::string(errorText(expected)) + " expected").c_str());
    std::filesystem::remove(path);
}

void BM_Reference_A4Page300dpiJpeg(benchmark::State& state)
{
    readFile(state, testutil::smallFile(scratchFolder() + "/page.jpg", FileType::Jpeg, 2480, 3508, 3), Error::None);
}
void BM_Reference_A4Page300dpiPng(benchmark::State& state)
{
    readFile(state, testutil::smallFile(scratchFolder() + "/page.png", FileType::Png, 2480, 3508, 3), Error::None);
}
void BM_Hostile_Tiff581BytesLine0x7E000021Wide(benchmark::State& state)
{
    readFile(state, testutil::claimingTiff(0x7E000021, 1, 16, COMPRESSION_NONE, 459), Error::Corrupt);
}
void BM_Hostile_Tiff430Bytes46000Square(benchmark::State& state)
{
    readFile(state, testutil::claimingTiff(46000, 46000, 8, COMPRESSION_LZW, 308), Error::Corrupt);
}
void BM_Hostile_G4Tiff1BitLine0x7E000021Wide(benchmark::State& state)
{
    readFile(state, testutil::claimingTiff(0x7E000021, 1, 1, COMPRESSION_CCITTFAX4, 459), Error::Corrupt);
}
void BM_Hostile_Png46000Square(benchmark::State& state)
{
    readFile(state, testutil::claimingPng(scratchFolder() + "/small.png", 46000, 46000), Error::Corrupt);
}
void BM_Hostile_Png46000SquareOfNoise(benchmark::State& state)
{
    readFile(state, noisyPng(), Error::Corrupt);
}
void BM_Hostile_Jpeg64x48Claiming26000Square(benchmark::State& state)
{
    readFile(state, testutil::claimingJpeg(scratchFolder() + "/small.jpg", 26000, 26000), Error::Corrupt);
}

}  // namespace

BENCHMARK(BM_Reference_A4Page300dpiJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Reference_A4Page300dpiPng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Hostile_Tiff581BytesLine0x7E000021Wide)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Hostile_Tiff430Bytes46000Square)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Hostile_G4Tiff1BitLine0x7E000021Wide)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Hostile_Png46000Square)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Hostile_Png46000SquareOfNoise)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Hostile_Jpeg64x48Claiming26000Square)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratchFolder());
    return 0;
}
