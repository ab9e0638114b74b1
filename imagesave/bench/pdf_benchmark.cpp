// A 300 dpi A4 JPEG page written as a PDF page through the engine's page-analysis road, plain and
// searchable, beside a plain wrap of the same JPEG bytes and the tesseract command line, and a
// whole one-page job beside the pass-through of its page.
//
// A searchable job of ten pages against one page alone, fifteen searchable one-page jobs in
// processes of their own at once against one alone, and one page with OMP_THREAD_LIMIT unset
// against set to 1 outside, each in the same run.
//
//   dox_pdf_benchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <tiffio.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PageAhead.h"
#include "PageAnalysis.h"
#include "PairedTiming.h"
#include "SaveModuleCodes.h"
#include "SaveModuleCore.h"
#include "ostrel/imageio/imageio.h"

namespace io = ostrel::imageio;
using namespace dox;

namespace {

struct Fixture {
    std::string folder, jpeg, tiff;
    std::vector<uint8_t> bytes;
    Fixture()
    {
        char tmpl[] = "/tmp/dox-pdf-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        jpeg = folder + "/a4.jpg";
        static int argc = 1;
        static char name[] = "dox-pdf-benchmark";
        static char* argv[] = {name, nullptr};
        // Benchmarks run without a display: Qt's offscreen platform unless the caller named one.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
        QImage page(2480, 3508, QImage::Format_RGB888);
        page.fill(Qt::white);
        QPainter p(&page);
        QFont font("DejaVu Sans");
        font.setPixelSize(42);  // about 10 pt at 300 dpi
        p.setFont(font);
        p.setPen(Qt::black);
        const char* lines[] = {"The quick brown fox jumps over the lazy dog while seven", "happy children watch from the garden window and laugh",
                               "about the noise. Every morning the baker opens his small", "shop near the river and sells bread to the neighbours."};
        for (int y = 200, i = 0; y < 3300; y += 84, ++i) p.drawText(200, y, lines[i % 4]);
        p.end();
        io::Image img;
        img.allocate(2480, 3508, 8, 3, false);
        for (int y = 0; y < 3508; ++y) std::memcpy(img.row(uint32_t(y)), page.constScanLine(y), img.rowBytes());
        io::WriteOptions o;
        o.xDpi = o.yDpi = 300;
        o.jpegQuality = 85;
        if (io::writeImage(jpeg, io::FileType::Jpeg, img, o) != io::Error::None) std::abort();
        std::ifstream f(jpeg, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
        // The same page as the scanner delivers it: uncompressed RGB in libtiff's default strips.
        tiff = folder + "/a4.tif";
        TIFF* t = TIFFOpen(tiff.c_str(), "w");
        if (!t) std::abort();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        for (uint32_t y = 0; y < img.height; ++y)
            if (TIFFWriteScanline(t, img.row(y), y, 0) < 0) std::abort();
        TIFFClose(t);
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The JPEG bytes wrapped unchanged into a one-page PDF and flushed to disk: the least any writer
// has to do.
void plainWrap(const std::vector<uint8_t>& jpeg, const std::string& path)
{
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto obj = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj("<< /Type /Catalog /Pages 2 0 R >>");
    obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2 841.92] /Resources << /XObject << /Im0 4 0 R >> >> "
        "/Contents 5 0 R >>");
    offsets.push_back(out.size());
    out += "4 0 obj\n<< /Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceRGB "
           "/BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) + " >>\nstream\n";
    out.append(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    out += "\nendstream\nendobj\n";
    const std::string content = "q 595.2 0 0 841.92 0 0 cm /Im0 Do Q";
    obj("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const size_t xref = out.size();
    out += "xref\n0 6\n0000000000 65535 f \n";
    char line[32];
    for (size_t o : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, out.data(), out.size()) != ssize_t(out.size()) || ::fsync(fd) != 0) std::abort();
    ::close(fd);
}

// The settings of a JPEG (or TIFF) to PDF job (the caller deletes them).
ISM_XFORM_INFO* pdfSettings(uint16_t output, bool searchable, uint16_t input = CM_FORMAT_JPEG)
{
    ISM_XFORM_INFO* x = nullptr;
    NEW_SM_XFORM_INFO(&x);
    x->SetXformType(input, output);
    x->SetResizeImage(CM_RESIZE_NONE);
    x->SetSearchablePDF(searchable ? CM_ON : CM_OFF);
    x->SetPDFCompression(CM_PDF_STANDARD);
    x->SetAdjustSkew(CM_OFF);
    x->SetAdjustDocumentDirection(CM_OFF);
    x->SetImageRotationByPDFTag(CM_OFF);
    x->SetOCRLanguage(CM_OCR_LANGUAGE_DEFAULT);
    x->SetMaxPDFPrintWidth(100000);
    x->SetMaxPDFPrintLength(100000);
    return x;
}

// One page through the engine's wrapper, as the file-to-PDF thread hands a portrait JPEG over.
void enginePage(bool searchable, const std::string& path)
{
    ISM_XFORM_INFO* x = pdfSettings(CM_FORMAT_PDF_PAGE, searchable);
    const QString out = QString::fromStdString(path), in = QString::fromStdString(fixture().jpeg);
    const SM_ImageProperty_Struct prop{2480, 3508, 8, 3, 300, 300};
    ISM_IMAGE_INFO* image = nullptr;
    NEW_SM_IMAGE_INFO_PARAM(&image, &prop, &in, &out);
    ICMSTR_CLASS* jpeg = nullptr;
    NEW_CMSTR_CLASS_WSTR_LEN(&jpeg, &in, 1024);
    PDFXform pdf;
    if (pdf.PreparePDFXform(x, image) || pdf.ExecXferJpegData(jpeg, 0, CM_ROTATION_NONE) || pdf.FinishPDFXform()) std::abort();
    DELETE_CMSTR_CLASS(&jpeg);
    DELETE_SM_IMAGE_INFO(&image);
    DELETE_SM_XFORM_INFO(&x);
}

void BM_PlainWrap(benchmark::State& state)
{
    const std::string path = fixture().folder + "/wrap.pdf";
    for (auto _ : state) plainWrap(fixture().bytes, path);
}
BENCHMARK(BM_PlainWrap)->Unit(benchmark::kMillisecond);

void BM_EnginePassThrough(benchmark::State& state)
{
    const std::string path = fixture().folder + "/plain.pdf";
    for (auto _ : state) enginePage(false, path);
}
BENCHMARK(BM_EnginePassThrough)->Unit(benchmark::kMillisecond);

void BM_TesseractCommandLine(benchmark::State& state)
{
    const std::string cmd = "tesseract " + fixture().jpeg + " " + fixture().folder + "/cli -l eng pdf >/dev/null 2>&1";
    if (std::system("command -v tesseract >/dev/null 2>&1") != 0) {
        state.SkipWithError("tesseract is not installed");
        return;
    }
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("tesseract failed");
}
BENCHMARK(BM_TesseractCommandLine)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EngineSearchable(benchmark::State& state)
{
    const std::string path = fixture().folder + "/searchable.pdf";
    for (auto _ : state) enginePage(true, path);
}
BENCHMARK(BM_EngineSearchable)->Unit(benchmark::kMillisecond)->Iterations(3);

// A whole file-to-PDF job through the flat interface (with the first page's thumbnail): `pages`
// times the JPEG (or the TIFF), one PDF per page (4325) or one document (4326). False when the
// job failed.
bool wholeJob(const std::string& jpeg, const std::string& folderPath, int pages, uint16_t output, bool searchable,
              uint16_t input = CM_FORMAT_JPEG)
{
    ICMSTR_CLASS* folder = nullptr;
    const QString f = QString::fromStdString(folderPath);
    NEW_CMSTR_CLASS_WSTR_LEN(&folder, &f, 1024);
    SM_InitializeSaveModule();
    SM_SetTempFolderPath(folder);
    SM_SetKOBDictionaryFolderPath(folder);
    DELETE_CMSTR_CLASS(&folder);
    ISM_XFORM_INFO* x = pdfSettings(output, searchable, input);
    SM_SetXformInformation(x);
    DELETE_SM_XFORM_INFO(&x);
    SM_StartXform();
    const QString in = QString::fromStdString(jpeg), out = f + "/job.pdf";
    const SM_ImageProperty_Struct prop{2480, 3508, 8, 3, 300, 300};
    ISM_IMAGE_INFO* image = nullptr;
    NEW_SM_IMAGE_INFO_PARAM(&image, &prop, &in, &out);
    ISM_OPTION_INFO* opt = nullptr;
    NEW_SM_OPTION_INFO(&opt);
    opt->SetRotation(CM_ROTATION_NONE);
    for (int i = 0; i < pages; ++i) {
        SM_CreateImageInstance(image);
        SM_ReleaseImageInstance(opt);
    }
    SM_EndXform();
    SM_ProgressInfo_struct progress{};
    while (SM_GetProgressInfo(&progress) && !progress.bFinishSaveProcess) SM_WaitForProgress(0xFFFFFFFF, 1000);
    uint32_t code = 0;
    SM_GetErrorMessage(&code);
    DELETE_SM_OPTION_INFO(&opt);
    DELETE_SM_IMAGE_INFO(&image);
    return code == 0 && progress.uiSavedFileNum == uint32_t(pages);
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The whole one-page job beside its reference in the same iterations: the pass-through of the
// same page into a PDF through the engine's wrapper (BM_EnginePassThrough's road).
void BM_WholeJobOnePage(benchmark::State& state)
{
    const std::string reference = fixture().folder + "/plain.pdf";
    g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
    PairedTiming pair("job", "passthrough");
    bool ok = true;
    for (auto _ : state)
        pair.iteration(state, [&] { ok = wholeJob(fixture().jpeg, fixture().folder, 1, CM_FORMAT_PDF_PAGE, false) && ok; },
                       [&] { enginePage(false, reference); });
    if (!ok) state.SkipWithError("the job failed");
    pair.report(state);
}
BENCHMARK(BM_WholeJobOnePage)->UseManualTime()->Unit(benchmark::kMillisecond);

// The least a TIFF page costs on its way into a PDF: libtiff reads it and libjpeg-turbo encodes it
// at the quality of a standard PDF page (85, 4:2:0), into memory.
void libtiffAndLibjpeg(const std::string& tiff, std::vector<uint8_t>* pixels)
{
    TIFF* t = TIFFOpen(tiff.c_str(), "r");
    if (!t) std::abort();
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    pixels->resize(size_t(w) * h * 3);
    tmsize_t at = 0;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(t, s, pixels->data() + at, tmsize_t(pixels->size()) - at);
        if (n < 0) std::abort();
        at += n;
    }
    TIFFClose(t);
    tjhandle jpeg = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(jpeg, pixels->data(), int(w), int(w) * 3, int(h), TJPF_RGB, &out, &size, TJSAMP_420, 85, 0) != 0)
        std::abort();
    tjFree(out);
    tjDestroy(jpeg);
}

// A whole one-page PDF job from the scanner's TIFF page (with its thumbnail) beside libtiff reading
// the page and libjpeg-turbo encoding it, in the same iterations: `job_ms`, `libtiff_libjpeg_ms`,
// `ratio`.
void BM_TiffPageJob(benchmark::State& state)
{
    g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
    PairedTiming pair("job", "libtiff_libjpeg");
    std::vector<uint8_t> pixels;
    bool ok = true;
    for (auto _ : state) {
        std::filesystem::remove(fixture().folder + "/job.pdf");
        pair.iteration(
            state,
            [&] { ok = wholeJob(fixture().tiff, fixture().folder, 1, CM_FORMAT_PDF_PAGE, false, CM_FORMAT_TIFF) && ok; },
            [&] { libtiffAndLibjpeg(fixture().tiff, &pixels); });
    }
    if (!ok) state.SkipWithError("the job failed");
    pair.report(state);
}
BENCHMARK(BM_TiffPageJob)->UseManualTime()->Unit(benchmark::kMillisecond);

// A searchable multi-page job of ten A4 pages against one page alone, in the same iteration:
// the pages are recognised at once, one per core.
void BM_TenSearchablePagesAgainstOne(benchmark::State& state)
{
    g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
    double one = 0, ten = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!wholeJob(fixture().jpeg, fixture().folder, 1, CM_FORMAT_PDF_MULTI, true)) state.SkipWithError("the job failed");
        one += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        if (!wholeJob(fixture().jpeg, fixture().folder, 10, CM_FORMAT_PDF_MULTI, true)) state.SkipWithError("the job failed");
        ten += msSince(t0);
    }
    const double n = double(state.iterations());
    state.counters["one_page_ms"] = one / n;
    state.counters["ten_pages_ms"] = ten / n;
    state.counters["ratio"] = ten / one;
    state.counters["cores"] = double(PageAhead::ProcessCores());
}
BENCHMARK(BM_TenSearchablePagesAgainstOne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Runs this program as `--one-searchable-page` in `count` processes at once, with or without
// OMP_THREAD_LIMIT=1 in their environment; the mean wall and CPU milliseconds of a process.
struct ProcessTimes {
    double wallMs = 0, cpuMs = 0;
    bool ok = true;
};
ProcessTimes onePageProcesses(int count, bool ompLimit)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0) env.emplace_back(*e);
    if (ompLimit) env.emplace_back("OMP_THREAD_LIMIT=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> folders;
    std::vector<pid_t> children;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        folders.push_back(fixture().folder + "/process" + std::to_string(i));
        std::filesystem::create_directories(folders.back());
        std::string self = "/proc/self/exe", mode = "--one-searchable-page", jpeg = fixture().jpeg;
        char* argv[] = {self.data(), mode.data(), jpeg.data(), folders.back().data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return {0, 0, false};
        children.push_back(pid);
    }
    ProcessTimes t;
    for (pid_t pid : children) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) t.ok = false;
        t.wallMs += msSince(t0);
        t.cpuMs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    t.wallMs /= count;
    t.cpuMs /= count;
    return t;
}

// The high-water mark of a process's resident memory in MB (0 once it has gone): the kernel keeps
// it for the process's own memory from its start, which the child's rusage does not (a child
// spawned from this large process starts out counted at this process's size).
double peakResidentMB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Runs `argv` as a process of its own: its wall time and its peak resident memory, read while it
// runs; false when it failed.
struct ChildRun {
    double wallMs = 0, peakMB = 0;
    bool ok = false;
};
ChildRun runChild(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    ChildRun r;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return r;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        r.peakMB = std::max(r.peakMB, peakResidentMB(pid));
        ::usleep(2000);
    }
    r.ok = ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.wallMs = msSince(t0);
    return r;
}

// A searchable document of ten A4 pages in a process of its own beside tesseract's command line
// making a searchable PDF of the same ten pages (one process, the pages listed in a file), one
// after the other in each iteration: the peak resident memory of each (`job_peak_MB`,
// `tesseract_peak_MB`), their wall times and the cores the job may use.
void BM_TenSearchablePagesPeakMemory(benchmark::State& state)
{
    if (std::system("command -v tesseract >/dev/null 2>&1") != 0) {
        state.SkipWithError("tesseract is not installed");
        return;
    }
    const std::string folder = fixture().folder + "/peak", list = folder + "/pages.txt";
    std::filesystem::create_directories(folder);
    {
        std::ofstream f(list);
        for (int i = 0; i < 10; ++i) f << fixture().jpeg << "\n";
    }
    double job = 0, tess = 0, jobMs = 0, tessMs = 0;
    bool ok = true;
    for (auto _ : state) {
        const ChildRun j = runChild({"/proc/self/exe", "--searchable-document", "10", fixture().jpeg, folder});
        const ChildRun t = runChild({"tesseract", list, folder + "/cli", "-l", "eng", "pdf"});
        ok = ok && j.ok && t.ok;
        job = std::max(job, j.peakMB);
        tess = std::max(tess, t.peakMB);
        jobMs += j.wallMs;
        tessMs += t.wallMs;
    }
    if (!ok) state.SkipWithError("a run failed");
    const double n = double(state.iterations());
    state.counters["job_peak_MB"] = job;
    state.counters["tesseract_peak_MB"] = tess;
    state.counters["job_ms"] = jobMs / n;
    state.counters["tesseract_ms"] = tessMs / n;
    state.counters["cores"] = double(PageAhead::ProcessCores());
}
BENCHMARK(BM_TenSearchablePagesPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Fifteen searchable one-page jobs in processes of their own at once, against one alone, and
// against fifteen with OMP_THREAD_LIMIT=1 set outside (what the machine gives fifteen
// single-threaded recognitions).
void BM_FifteenSearchableJobsAtOnce(benchmark::State& state)
{
    double alone = 0, fifteen = 0, limited = 0;
    for (auto _ : state) {
        const ProcessTimes a = onePageProcesses(1, false), f = onePageProcesses(15, false),
                           l = onePageProcesses(15, true);
        if (!a.ok || !f.ok || !l.ok) state.SkipWithError("a job failed");
        alone += a.wallMs;
        fifteen += f.wallMs;
        limited += l.wallMs;
    }
    const double n = double(state.iterations());
    state.counters["alone_ms"] = alone / n;
    state.counters["fifteen_mean_ms"] = fifteen / n;
    state.counters["fifteen_limit1_mean_ms"] = limited / n;
    state.counters["ratio"] = fifteen / alone;
    state.counters["ratio_to_limit1"] = fifteen / limited;
}
BENCHMARK(BM_FifteenSearchableJobsAtOnce)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One searchable page in a process with OMP_THREAD_LIMIT unset against one with it set to 1:
// the library keeps recognition to one thread either way.
void BM_OnePageWithAndWithoutOmpLimit(benchmark::State& state)
{
    ProcessTimes unset, limited;
    for (auto _ : state) {
        const ProcessTimes u = onePageProcesses(1, false), l = onePageProcesses(1, true);
        if (!u.ok || !l.ok) state.SkipWithError("a job failed");
        unset.wallMs += u.wallMs;
        unset.cpuMs += u.cpuMs;
        limited.wallMs += l.wallMs;
        limited.cpuMs += l.cpuMs;
    }
    const double n = double(state.iterations());
    state.counters["unset_wall_ms"] = unset.wallMs / n;
    state.counters["unset_cpu_ms"] = unset.cpuMs / n;
    state.counters["limit1_wall_ms"] = limited.wallMs / n;
    state.counters["limit1_cpu_ms"] = limited.cpuMs / n;
    state.counters["cpu_ratio"] = unset.cpuMs / limited.cpuMs;
}
BENCHMARK(BM_OnePageWithAndWithoutOmpLimit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // A child of the process benchmarks: one searchable page job, or one searchable document of
    // that many pages, then out.
    if (argc == 4 && std::strcmp(argv[1], "--one-searchable-page") == 0)
        return wholeJob(argv[2], argv[3], 1, CM_FORMAT_PDF_PAGE, true) ? 0 : 1;
    if (argc == 5 && std::strcmp(argv[1], "--searchable-document") == 0)
        return wholeJob(argv[3], argv[4], std::atoi(argv[2]), CM_FORMAT_PDF_MULTI, true) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
