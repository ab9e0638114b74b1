// A 300 dpi A4 JPEG page written as a PDF page through the engine's page-analysis road, plain and
// searchable, beside a plain wrap of the same JPEG bytes and the tesseract command line, and a
// whole one-page job beside the pass-through of its page.
//
//   dox_pdf_benchmark [--benchmark_min_time=...]
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PageAnalysis.h"
#include "PairedTiming.h"
#include "SaveModuleCodes.h"
#include "SaveModuleCore.h"
#include "ostrel/imageio/imageio.h"

namespace io = ostrel::imageio;
using namespace dox;

namespace {

struct Fixture {
    std::string folder, jpeg;
    std::vector<uint8_t> bytes;
    Fixture()
    {
        char tmpl[] = "/tmp/dox-pdf-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        jpeg = folder + "/a4.jpg";
        static int argc = 1;
        static char name[] = "dox-pdf-benchmark";
        static char* argv[] = {name, nullptr};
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

// One page through the engine's wrapper, as the file-to-PDF thread hands a portrait JPEG over.
void enginePage(bool searchable, const std::string& path)
{
    ISM_XFORM_INFO* x = nullptr;
    NEW_SM_XFORM_INFO(&x);
    x->SetXformType(4320, 4325);
    x->SetSearchablePDF(searchable ? 4080 : 4081);
    x->SetPDFCompression(4480);
    x->SetAdjustSkew(4081);
    x->SetAdjustDocumentDirection(4081);
    x->SetImageRotationByPDFTag(4081);
    x->SetOCRLanguage(4423);
    x->SetMaxPDFPrintWidth(100000);
    x->SetMaxPDFPrintLength(100000);
    const QString out = QString::fromStdString(path), in = QString::fromStdString(fixture().jpeg);
    const SM_ImageProperty_Struct prop{2480, 3508, 8, 3, 300, 300};
    ISM_IMAGE_INFO* image = nullptr;
    NEW_SM_IMAGE_INFO_PARAM(&image, &prop, &in, &out);
    ICMSTR_CLASS* jpeg = nullptr;
    NEW_CMSTR_CLASS_WSTR_LEN(&jpeg, &in, 1024);
    PDFXform pdf;
    if (pdf.PreparePDFXform(x, image) || pdf.ExecXferJpegData(jpeg, 0, 4750) || pdf.FinishPDFXform()) std::abort();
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

// A whole one-page file-to-PDF job through the flat interface (with the page's thumbnail).
bool wholeJob(const QString& folderPath)
{
    SM_InitializeSaveModule();
    ICMSTR_CLASS* folder = nullptr;
    NEW_CMSTR_CLASS_WSTR_LEN(&folder, &folderPath, 1024);
    SM_SetTempFolderPath(folder);
    SM_SetKOBDictionaryFolderPath(folder);
    DELETE_CMSTR_CLASS(&folder);
    ISM_XFORM_INFO* x = nullptr;
    NEW_SM_XFORM_INFO(&x);
    x->SetXformType(4320, 4325);
    x->SetResizeImage(4553);
    x->SetSearchablePDF(4081);
    x->SetPDFCompression(4480);
    x->SetAdjustSkew(4081);
    x->SetAdjustDocumentDirection(4081);
    x->SetImageRotationByPDFTag(4081);
    SM_SetXformInformation(x);
    DELETE_SM_XFORM_INFO(&x);
    SM_StartXform();
    const QString in = QString::fromStdString(fixture().jpeg), out = folderPath + "/job.pdf";
    const SM_ImageProperty_Struct prop{2480, 3508, 8, 3, 300, 300};
    ISM_IMAGE_INFO* image = nullptr;
    NEW_SM_IMAGE_INFO_PARAM(&image, &prop, &in, &out);
    ISM_OPTION_INFO* opt = nullptr;
    NEW_SM_OPTION_INFO(&opt);
    opt->SetRotation(4750);
    SM_CreateImageInstance(image);
    SM_ReleaseImageInstance(opt);
    SM_EndXform();
    SM_ProgressInfo_struct progress{};
    while (SM_GetProgressInfo(&progress) && !progress.bFinishSaveProcess) ComSleep(1);
    uint32_t code = 0;
    SM_GetErrorMessage(&code);
    DELETE_SM_OPTION_INFO(&opt);
    DELETE_SM_IMAGE_INFO(&image);
    return code == 0;
}

// The whole job beside its reference in the same iterations: the pass-through of the same page
// into a PDF through the engine's wrapper (BM_EnginePassThrough's road).
void BM_WholeJobOnePage(benchmark::State& state)
{
    const QString folder = QString::fromStdString(fixture().folder);
    const std::string reference = fixture().folder + "/plain.pdf";
    g_SaveModule.SetTimingForTest(SaveModuleCore::kJoinTimeoutMs, 1);
    PairedTiming pair("job", "passthrough");
    bool ok = true;
    for (auto _ : state)
        pair.iteration(state, [&] { ok = wholeJob(folder) && ok; }, [&] { enginePage(false, reference); });
    if (!ok) state.SkipWithError("the job failed");
    pair.report(state);
}
BENCHMARK(BM_WholeJobOnePage)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
