// The real windows of a scan function: dialog host windows, the panel between pages and the
// preferences window.
#include "scan/ScanWindows.h"

#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/preferences/CZQPV_DlgPreference.h"
#include "windowing/WindowFunctions.h"

namespace {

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

int ScanWindows::openPreferences(QWidget* parent, int rbnid, ScanModuleInterface* module)
{
    // Both function ids open the window of page 3324; its end re-enables the parent and runs the
    // control's follow-up.
    CZQPV_DlgPreference* dlg = CZQPV_DlgPreference::dlgPreference();
    dlg->SetRBNID(rbnid);
    dlg->setCtrlID(CM_FUNCTION_PREFERENCES);
    dlg->setThis(module);
    dlg->setFunction(&ScanModuleInterface::EndPreferences);
    return dlg->DoModal(parent, CZQPV_DlgMain::kModeless);
}

void ScanWindows::savePreferencesForScan()
{
    CZQPV_DlgPreference::NotifyPushScan();
}

ScanWindows& scanWindows()
{
    static ScanWindows real;
    return installed() ? *installed() : real;
}

void setScanWindows(std::shared_ptr<ScanWindows> windows)
{
    installed() = std::move(windows);
}
