// qlt_report_helper DEVICE-NAME COUNT [UID]: reports COUNT one-click document scans for the
// device, each with its own open, count and close, as the user UID when given (the helper must
// then be started by root). Exits 0 when every report was accepted.
#include "FakeRecords.h"

#include <Tesmer/Tesmer.h>

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    if (argc == 4) {
        const uid_t uid = uid_t(std::atoi(argv[3]));
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            return 4;
    }
    const QString device = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const QString version = QStringLiteral("1.0");
    const QString application = QStringLiteral("@Filer");

    FakeScanParam record;
    ISM_SCAN_PARAM* request = &record;
    request->SetPullPushButtonType(3303);
    request->SetColorMode(4220);
    request->SetScanType(4162);
    request->SetPaperSize(4258);
    request->SetResolution(4284);
    request->SetShowSaveDialog(4081);
    request->SetOutFormat(4325);
    request->SetOriginalFormat(4325);
    request->SetResizeImage(4553);
    PVQLT_ScanExtraData extra {1, 1, 3624, &application, 0};

    int failures = 0;
    for (int i = 0; i < count; ++i) {
        PVQLT_Handler* handle = nullptr;
        if (PVQLT_Initialize(&handle, &device, nullptr, &version) != 1) {
            ++failures;
            continue;
        }
        if (PVQLT_CountUpScanData(handle, request, &extra, nullptr) != 1)
            ++failures;
        PVQLT_Terminate(&handle);
    }
    if (failures)
        std::fprintf(stderr, "%d reports failed\n", failures);
    return failures ? 1 : 0;
}
