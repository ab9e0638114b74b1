// Image corrections of a band page from the scanner view: one US Letter colour page at 600 dpi
// (5100 x 6600 pixels, 101 MB) written as TIFF from its temporary file, plain and with the
// corrections of the case (colour controls, a 0.1 rad rotation, both). Each iteration writes the
// plain page and then the corrected one, so that every ratio has its reference from the same
// moment of the same run:
//   plain_ms, corrected_ms   time of each write
//   time_ratio               corrected against plain (target: under 3)
//   cpu_ratio                the same for the CPU time of the whole process (every thread)
//   peak_added_MB            resident memory added while the corrected page is written
//   memory_ratio             that peak against the page's own bytes (target: under 3)
// Run on demand: vordak_adjust_benchmark [--benchmark_repetitions=3]
// The page and its TIFF go to $TMPDIR (default /tmp) and are removed afterwards.
#include <VORDAK/CZQPV_ICABand.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <string>

namespace icl = ostrel::icl;

namespace {

constexpr uint32_t kWidth = 5100, kHeight = 6600, kBandRows = 64, kDpi = 600;

long statusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Freed memory goes back to the system, and the peak starts again from what is resident now.
void resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

icl::BandData pageShape()
{
    icl::BandData b;
    b.fullImageWidth = kWidth;
    b.fullImageHeight = kHeight;
    b.bitsPerComponent = 8;
    b.numComponents = 3;
    b.bitsPerPixel = 24;
    b.bytesPerRow = kWidth * 3;
    b.pixelDataType = icl::kPixelDataTypeRGB;
    return b;
}

// The page as the scanner view delivers it, streamed into its temporary file (write mode 1).
void collectPage(CZQPV_ICABand& page, const QString& savePath)
{
    const icl::BandData shape = pageShape();
    for (uint32_t y = 0; y < kHeight; y += kBandRows) {
        icl::BandData band = shape;
        band.dataStartRow = y;
        band.dataNumRows = std::min(kBandRows, kHeight - y);
        auto buffer = std::make_shared<QByteArray>(qsizetype(shape.bytesPerRow) * band.dataNumRows, '\0');
        for (qsizetype i = 0; i < buffer->size(); ++i)
            (*buffer)[i] = char(uint8_t((i * 7 + y * 3) & 0xFF));
        band.dataSize = uint32_t(buffer->size());
        band.dataBuffer = buffer;
        if (page.appendBandData(band, savePath)) {
            std::fprintf(stderr, "vordak_adjust_benchmark: the page could not be collected\n");
            std::exit(1);
        }
    }
}

QVariantMap scanInfo(bool colourControls, double angle)
{
    QVariantMap info{{QStringLiteral("scanResolution"), int(kDpi)},
                     {QStringLiteral("scanRectNonClippedInInches"), QRectF(0, 0, 8.5, 11.0)},
                     {QStringLiteral("selectionSizeInInches"), QSizeF(8.5, 11.0)},
                     {QStringLiteral("rotationAngle"), angle}};
    if (colourControls)
        info[QStringLiteral("imageCorrection")] =
            QVariantList{QVariantMap{{QStringLiteral("ciFilterClass"), QStringLiteral("CIColorControls")},
                                     {QStringLiteral("inputSaturation"), 1.2},
                                     {QStringLiteral("inputBrightness"), 0.05},
                                     {QStringLiteral("inputContrast"), 1.1}}};
    return info;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double writeMs(CZQPV_ICABand& page, const QString& path, const QVariantMap& info, double* cpuMs,
               long* peakAddedKb = nullptr)
{
    resetPeak();
    const long before = statusKb("VmRSS:");
    const double cpuBefore = processCpuMs();
    QElapsedTimer t;
    t.start();
    if (page.saveBandDataToTiff(pageShape(), kDpi, path, info, nullptr)) {
        std::fprintf(stderr, "vordak_adjust_benchmark: the page could not be written\n");
        std::exit(1);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    *cpuMs += processCpuMs() - cpuBefore;
    if (peakAddedKb)
        *peakAddedKb = statusKb("VmHWM:") - before;
    QFile::remove(path);
    return ms;
}

void corrected(benchmark::State& state, bool colourControls, double angle)
{
    // Large blocks are mapped and returned at once, so that the peak of each write is its own.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vordak-adjust-XXXXXX"));
    CZQPV_ICABand::setWriteModeSetting(1);
    CZQPV_ICABand page;
    collectPage(page, dir.path() + QStringLiteral("/page"));
    const QString out = dir.path() + QStringLiteral("/page.tiff");
    const QVariantMap plainInfo, info = scanInfo(colourControls, angle);
    double plainSum = 0, correctedSum = 0, plainCpu = 0, correctedCpu = 0, peakMb = 0;
    int n = 0;
    for (auto _ : state) {
        plainSum += writeMs(page, out, plainInfo, &plainCpu);
        long peakKb = 0;
        correctedSum += writeMs(page, out, info, &correctedCpu, &peakKb);
        peakMb = std::max(peakMb, peakKb / 1024.0);
        ++n;
    }
    page.deleteData();
    const double pageMb = double(kWidth) * kHeight * 3 / (1024.0 * 1024.0);
    state.counters["plain_ms"] = plainSum / n;
    state.counters["corrected_ms"] = correctedSum / n;
    state.counters["time_ratio"] = correctedSum / plainSum;
    state.counters["cpu_ratio"] = correctedCpu / plainCpu;
    state.counters["peak_added_MB"] = peakMb;
    state.counters["memory_ratio"] = peakMb / pageMb;
}

void BM_ColourControls(benchmark::State& state) { corrected(state, true, 0); }
void BM_Rotation(benchmark::State& state) { corrected(state, false, 0.1); }
void BM_ColourControlsAndRotation(benchmark::State& state) { corrected(state, true, 0.1); }

}  // namespace

BENCHMARK(BM_ColourControls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Rotation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColourControlsAndRotation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
