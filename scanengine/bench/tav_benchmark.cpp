// CPU time of one 300 dpi A4 colour page from the stand-in scanner to a saved file, as a JPEG
// with the engine's Exif (4321) and as a searchable PDF page (4325), through the whole scan
// engine; beside the two neighbours alone on the same page: the device layer taking the page
// from the virtual device, and the save engine saving the device's page file with the job
// settings the scan engine gives it. The scan engine's own overhead is what the whole road
// costs beyond the two.
//
//   tav_benchmark [--benchmark_repetitions=...]
//
// BM_WholeScan's CPU column is the CPU time of the whole process (every thread) for the whole
// road. BM_PairedOverhead runs the three in turn on every iteration and reports the mean CPU
// milliseconds of each and the engine's own share of the whole road (engine_pct).
#include "../tests/StandinRequest.h"

#include <TAV/TAV.h>
#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICASupport.h>

#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

#include <ostrel/standin/testbundle.h>
#include <ostrel/standin/virtualscanner.h>

#include <benchmark/benchmark.h>

#include <ostrel/testing/privatehome.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <cstdlib>

namespace st = ostrel::standin;

namespace {

constexpr char kModel[] = "Ostrel ZQ100 series";

// Turns the main thread's event loop for a while without spinning (the device layer's callbacks
// arrive there), as the application's main thread does while a worker polls.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "tav_benchmark: %s\n", what);
    std::exit(1);
}

ISM_SCAN_PARAM* newRequest(uint32_t format, const QString& outName)
{
    ISM_SCAN_PARAM* p = NewStandinA4Request(format, kModel);
    p->SetSearchablePDF(format == CM_FORMAT_PDF_PAGE ? CM_ON : CM_OFF);
    p->SetOCRLanguage(CM_OCR_LANGUAGE_DEFAULT);
    p->SetOutFileName(&outName);
    return p;
}

struct Fixture {
    QTemporaryDir dir;
    QString base, out;   // the engine's base folder, the output folder
    std::shared_ptr<st::VirtualScanner> scanner;

    Fixture()
    {
        static int argc = 1;
        static char name[] = "tav-benchmark";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (!dir.isValid())
            fail("no temporary folder");
        qputenv("OSTREL_BONJOUR", "fake");
        qputenv("OSTREL_ROOT", dir.path().toUtf8());
        ostrel::testing::usePrivateHome(dir.path());
        qputenv("OSTREL_RUNTIME_DIR", (dir.path() + QStringLiteral("/run")).toUtf8());
        qputenv("OSTREL_EVENT_SOCKET_DIR", (dir.path() + QStringLiteral("/sockets")).toUtf8());
        if (st::installBundle(dir.path()).isEmpty())
            fail("the stand-in driver bundle cannot be installed");
        CZQPV_ICASupport::sharedInstance().resetForTesting();
        CZQPV_ICABrowse::sharedInstance().startBrowse();
        st::VirtualScannerProvider* provider = st::provider();
        if (!provider)
            fail("the stand-in driver is not loaded");
        st::Scenario sc;   // a patterned page, as a real one compresses
        sc.openDelayMs = sc.readyDelayMs = sc.selectDelayMs = sc.messageDelayMs = 1;
        sc.closeDelayMs = sc.completeDelayMs = 1;
        sc.pageDelayMs = 1;
        scanner = provider->addScanner(st::usbSpec(), sc);
        scanner->plugIn();
        QElapsedTimer t;
        t.start();
        while (CZQPV_ICABrowse::sharedInstance().GetICDevices().empty() && t.elapsed() < 5000)
            pump(10);
        // The browser queries the USB panel buttons once, a second after it started; the scans
        // begin after that query.
        pump(1500);
        base = dir.path() + QStringLiteral("/work");
        out = dir.path() + QStringLiteral("/out");
        QDir().mkpath(out);
    }

    // One page taken from the device by the device layer alone for a request of the format
    // (the device delivers JPEG pages for a JPEG request), on a thread of its own as the
    // engine's scan thread takes it, while the main thread turns its event loop. Answers the
    // page file's path and its description.
    QString devicePage(uint32_t format, SM_ImageProperty_Struct* prop)
    {
        QString file;
        std::atomic<bool> done {false};
        std::thread worker([&] {
            file = devicePageOnThisThread(format, prop);
            done = true;
        });
        while (!done)
            pump(10);
        worker.join();
        return file;
    }

    QString devicePageOnThisThread(uint32_t format, SM_ImageProperty_Struct* prop)
    {
        ISM_SCAN_PARAM* r = newRequest(format, out + QStringLiteral("/alone"));
        PVICA_ErrorPtr e;
        const CZQPV_ICADevicePtr device = CZQPV_ICAScanner::PVICA_GetScanDevice(QString::fromLatin1(kModel), r, &e);
        const QSizeF size(2480, 3507);
        const QString savePath = out + QStringLiteral("/alone_0001__");
        QString file;
        if (!CZQPV_ICAScanner::PVICA_RequestScan(device, r, &size, savePath, &e))
            fail("the device refused the scan");
        while (auto rec = CZQPV_ICAScanner::PVICA_GetImageProperty(device, r, &e)) {
            file = rec->imageURL;
            *prop = rec->imageProperty;
        }
        DELETE_SM_SCAN_PARAM(&r);
        if (file.isEmpty()) {
            std::fprintf(stderr, "tav_benchmark: no page came (0x%llX)\n", e ? (unsigned long long)e->code : 0ULL);
            std::exit(1);
        }
        return file;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

ICMSTR_CLASS* cmstr(const QString& s)
{
    ICMSTR_CLASS* c = nullptr;
    NEW_CMSTR_CLASS_WSTR_LEN(&c, &s, 1024);
    return c;
}

// The save engine alone: one job over the device's page file, set up as the scan engine's
// exchange thread sets it up for the request, bracketed by the save engine's own operation.
void saveAlone(uint32_t output, const QString& page, const SM_ImageProperty_Struct& prop, const QString& target)
{
    Fixture& f = fixture();
    QDir().mkpath(f.base + QStringLiteral("/alone"));
    ICMSTR_CLASS* folder = cmstr(f.base + QStringLiteral("/alone"));
    SM_InitializeSaveModule();
    SM_SetTempFolderPath(folder);
    SM_SetKOBDictionaryFolderPath(folder);
    const QString software = QStringLiteral("Pictavo2"), model = QString::fromLatin1(kModel), empty;
    ISM_XFORM_INFO* x = nullptr;
    NEW_SM_XFORM_INFO(&x);
    x->SetXformType(CM_FORMAT_TIFF, output);
    x->SetAdjustDocumentDirection(CM_OFF);
    x->SetAdjustSkew(CM_OFF);
    x->SetImageCompression(CM_JPEG_QUALITY_HIGH);
    x->SetPDFCompression(CM_PDF_STANDARD);
    x->SetResizeImage(CM_RESIZE_NONE);
    x->SetImageRotationByPDFTag(output == CM_FORMAT_PDF_PAGE ? CM_ON : CM_OFF);
    x->SetSearchablePDF(output == CM_FORMAT_PDF_PAGE ? CM_ON : CM_OFF);
    x->SetOCRLanguage(CM_OCR_LANGUAGE_DEFAULT);
    x->SetSoftwareName(&software);
    x->SetDeviceName(&model);
    x->SetProducer(&empty);
    x->SetMinPDFPrintLength(0);
    x->SetMinPDFPrintWidth(0);
    x->SetMaxPDFPrintLength(100000);
    x->SetMaxPDFPrintWidth(100000);
    if (!SM_SetXformInformation(x) || !SM_StartXform())
        fail("the save engine refused the job");
    ISM_IMAGE_INFO* image = nullptr;
    NEW_SM_IMAGE_INFO_PARAM(&image, &prop, &page, &target);
    ISM_OPTION_INFO* option = nullptr;
    NEW_SM_OPTION_INFO(&option);
    option->SetRotation(CM_ROTATION_NONE);
    option->SetAutoImageProcess(CM_OFF);
    if (output == CM_FORMAT_JPEG_EXIF) {
        const QString make = QStringLiteral("Ostrel");
        option->SetExifMake(&make);
        option->SetExifSoftware(&software);
        option->SetExifModel(&model);
    }
    if (!SM_CreateImageInstance(image) || !SM_ReleaseImageInstance(option) || !SM_EndXform())
        fail("the save engine refused the page");
    SM_ProgressInfo_struct p {};
    while (SM_GetProgressInfo(&p) && !p.bFinishSaveProcess)
        ComSleep(2);
    if (!QFile::exists(target))
        fail("the save engine saved nothing");
    SM_TerminateSaveModule();
    DELETE_SM_OPTION_INFO(&option);
    DELETE_SM_IMAGE_INFO(&image);
    DELETE_SM_XFORM_INFO(&x);
    DELETE_CMSTR_CLASS(&folder);
}

// The whole road through the scan engine's flat interface, as the application drives it.
void wholeScan(uint32_t format, const QString& outName)
{
    Fixture& f = fixture();
    ISM_SCAN_PARAM* r = newRequest(format, outName);
    ICMSTR_CLASS* folder = cmstr(f.base);
    SCM_InitializeScanModule();
    SCM_SetTempFolderPath(folder);
    SCM_SetKOBDictionaryFolderPath(folder);
    if (!SCM_StartScan(r))
        fail("the scan engine refused the scan");
    SM_ProgressInfo_struct p {};
    for (;;) {
        SCM_GetProgressInfo(&p, 0);
        if (p.bFinishSaveProcess)
            break;
        pump(10);
    }
    uint32_t next = 0, code = 0;
    if (!SCM_EndScan(&next, nullptr, nullptr, nullptr) || next != 2) {
        SCM_GetErrorMessage(&code);
        std::fprintf(stderr, "tav_benchmark: the scan failed (0x%X)\n", code);
        std::exit(1);
    }
    SCM_TerminateScanModule();
    DELETE_CMSTR_CLASS(&folder);
    DELETE_SM_SCAN_PARAM(&r);
}

void BM_WholeScan(benchmark::State& state)
{
    const uint32_t format = uint32_t(state.range(0));
    for (auto _ : state)
        wholeScan(format, fixture().out + QStringLiteral("/Scan"));
}

double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The three measurements in turn on every iteration, so that they share the machine's state;
// the counters are the mean CPU milliseconds of each and the engine's own share of the whole.
void BM_PairedOverhead(benchmark::State& state)
{
    const uint32_t format = uint32_t(state.range(0));
    const QString target = fixture().out + (format == CM_FORMAT_PDF_PAGE ? QStringLiteral("/alone.pdf") : QStringLiteral("/alone.jpg"));
    double device = 0, save = 0, whole = 0;
    for (auto _ : state) {
        SM_ImageProperty_Struct prop {};
        const double t0 = processCpuMs();
        const QString page = fixture().devicePage(format, &prop);
        const double t1 = processCpuMs();
        saveAlone(format, page, prop, target);
        const double t2 = processCpuMs();
        wholeScan(format, fixture().out + QStringLiteral("/Scan"));
        const double t3 = processCpuMs();
        device += t1 - t0;
        save += t2 - t1;
        whole += t3 - t2;
    }
    const double n = double(state.iterations());
    state.counters["device_ms"] = device / n;
    state.counters["save_ms"] = save / n;
    state.counters["whole_ms"] = whole / n;
    state.counters["engine_pct"] = whole > 0 ? 100.0 * (whole - device - save) / whole : 0;
}

}  // namespace

BENCHMARK(BM_WholeScan)->Arg(CM_FORMAT_JPEG_EXIF)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
BENCHMARK(BM_WholeScan)->Arg(CM_FORMAT_PDF_PAGE)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

BENCHMARK(BM_PairedOverhead)->Arg(CM_FORMAT_JPEG_EXIF)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_PairedOverhead)->Arg(CM_FORMAT_PDF_PAGE)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);

BENCHMARK_MAIN();
