// The real windows of a scan function: dialog host windows, the panel between pages and (until
// the preferences window is built) no preferences window.
#include "../control/ScanWindows.h"

#include "../control/WindowFunctions.h"
#include "CZQPV_DlgMain.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcScanWindows, "ostrel.app.scanwindows")

std::shared_ptr<ScanWindows>& installed()
{
    static std::shared_ptr<ScanWindows> windows;
    return windows;
}

}  // namespace

ScanWindows::~ScanWindows() = default;

int ScanWindows::openDialog(QWidget* parent, int rbnid, const ScanDialogRequest& request)
{
    CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
    dlg->SetRBNID(rbnid);
    if (request.scanID != 0)
        dlg->setScanID(request.scanID);
    dlg->setCtrlID(request.dialogID);
    dlg->setWindowTitle(request.titleID);
    dlg->setValue(request.value);
    dlg->setFunction(nullptr);
    return dlg->DoModal(parent, request.showMode);
}

int ScanWindows::showScanFinish(QWidget* parent, int rbnid)
{
    return ShowScanFinish(parent, rbnid);
}

int ScanWindows::openPreferences(QWidget* parent, int, ScanModuleInterface*)
{
    // The preferences window is not part of this build: nothing opens, and the window that asked
    // for it is usable again at once (its control's follow-up runs as after any finished action).
    qCInfo(lcScanWindows) << "the preferences window is not available yet";
    EnableWindow(parent, 1);
    return 2;
}

void ScanWindows::savePreferencesForScan() {}

ScanWindows& scanWindows()
{
    static ScanWindows real;
    return installed() ? *installed() : real;
}

void setScanWindows(std::shared_ptr<ScanWindows> windows)
{
    installed() = std::move(windows);
}
