// A process that exits while a scan through the engine (libTAV.so as loaded, with the real device
// layer, the real save engine and the stand-in scanner) still runs: while the device scans the
// page, or while the save engine makes the page's searchable PDF; or one cut short while the
// device scans (quick_exit: no destructor runs, no thread is awaited).
//
//   tav_exit_helper scanning|saving|cutshort <root folder>
// The caller sets OSTREL_ROOT, HOME and the other folders of the tests to the root folder. Exit
// code 0, or 2 for bad arguments and 3 when the scan could not be started.
#include "StandinRequest.h"

#include <TAV/TAV.h>
#include <VORDAK/CZQPV_ICABrowse.h>

#include <ostrel/standin/testbundle.h>
#include <ostrel/standin/virtualscanner.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace st = ostrel::standin;

namespace {

// Turns the event loop (the device layer's callbacks arrive on this thread) until `done` holds;
// the bound only catches a hang.
template <typename Done>
bool pumpUntil(Done done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 5 * 60 * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "scanning") != 0 && std::strcmp(argv[1], "saving") != 0 &&
                      std::strcmp(argv[1], "cutshort") != 0))
        return 2;
    const bool saving = std::strcmp(argv[1], "saving") == 0;
    const bool cutShort = std::strcmp(argv[1], "cutshort") == 0;
    QCoreApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[2]);
    if (st::installBundle(root).isEmpty()) return 3;
    CZQPV_ICABrowse::sharedInstance().startBrowse();
    st::VirtualScannerProvider* provider = st::provider();
    if (!provider) return 3;
    st::Scenario sc;
    sc.uniformPage = !saving;
    sc.openDelayMs = sc.readyDelayMs = sc.selectDelayMs = sc.messageDelayMs = sc.closeDelayMs = 2;
    // While scanning, the page takes its time in the device.
    sc.pageDelayMs = saving ? 2 : 2000;
    auto scanner = provider->addScanner(st::usbSpec(), sc);
    scanner->plugIn();
    if (!pumpUntil([] { return !CZQPV_ICABrowse::sharedInstance().GetICDevices().empty(); })) return 3;

    const QString base = root + QStringLiteral("/work"), out = root + QStringLiteral("/out");
    QDir().mkpath(out);
    ICMSTR_CLASS* folder = nullptr;
    NEW_CMSTR_CLASS_WSTR_LEN(&folder, &base, 1024);
    const bool ready = SCM_InitializeScanModule() && SCM_SetTempFolderPath(folder);
    DELETE_CMSTR_CLASS(&folder);
    if (!ready) return 3;
    ISM_SCAN_PARAM* request = NewStandinA4Request(4325, "Ostrel ZQ100 series");
    request->SetSearchablePDF(4080);
    const QString outName = out + QStringLiteral("/page");
    request->SetOutFileName(&outName);
    const uint8_t started = SCM_StartScan(request);
    DELETE_SM_SCAN_PARAM(&request);
    if (!started) return 3;
    SM_ProgressInfo_struct progress{};
    QElapsedTimer scanning;
    scanning.start();
    const bool reached = pumpUntil([&] {
        SCM_GetProgressInfo(&progress, 0);
        // The device takes seconds over each step of its page.
        return progress.bFinishSaveProcess == 1 || (saving ? progress.uiTotalFileNum >= 1 : scanning.elapsed() > 500);
    });
    if (!reached || progress.bFinishSaveProcess == 1) return 3;
    std::printf("exiting while %s\n", argv[1]);
    std::fflush(stdout);
    if (cutShort) std::quick_exit(0);
    return 0;  // the application goes, and the scan still runs
}
