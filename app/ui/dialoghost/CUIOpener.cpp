// The opener seam and its standard recording form.
#include "ui/panel/CUIOpener.h"

#include "desktop/ManualLauncher.h"
#include "printing/CZQPV_PrintControl.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include <QDebug>

namespace {

// Built on first use and never left null, since setUIOpener swaps a null for a StandardOpener;
// uiOpener dereferences it without a check.
std::shared_ptr<CUIOpener>& installed()
{
    static std::shared_ptr<CUIOpener> opener = std::make_shared<StandardOpener>();
    return opener;
}

}  // namespace

CUIOpener::~CUIOpener() = default;

RecordingOpener::~RecordingOpener()
{
    // Dialogs that never ended leave their contexts here.
    for (const CUIDialogRequest& r : dialogs)
        delete static_cast<CUIItemCore::EndContext*>(r.context);
}

int RecordingOpener::OpenDialog(const CUIDialogRequest& request)
{
    qInfo("dialog %d requested (title %d, value %d, mode %d): recorded", request.dialogID, request.title,
          request.value, request.showMode);
    dialogs.push_back(request);
    // The answer DoModal gives for a sheet or modeless window left open, so the recorded dialog
    // counts as open and keeps its context until End or the destructor.
    return 3;
}

void RecordingOpener::End(size_t i, int exitCode, int value)
{
    // A second End for the same index stops here, because the first one cleared the context; a
    // dialog recorded without a context never gets its end call.
    if (i >= dialogs.size() || !dialogs[i].context)
        return;
    void* context = dialogs[i].context;
    dialogs[i].context = nullptr;   // the end function frees it
    if (dialogs[i].end)
        dialogs[i].end(exitCode, value, context);
    else
        delete static_cast<CUIItemCore::EndContext*>(context);
}

int RecordingOpener::OpenPrintPanel(QWidget*, int rbnid, bool pageLayout)
{
    // Rows hold kind, id and instance, with kinds 0 print panel, 1 page layout, 2 manual, 3
    // network selector: a page layout for instance 5 is {1, 0, 5}.
    panels.push_back({pageLayout ? 1 : 0, 0, rbnid});
    return 1;
}

int RecordingOpener::LaunchManual(int ctrlID, int rbnid)
{
    panels.push_back({2, ctrlID, rbnid});
    return 1;
}

int RecordingOpener::OpenNetworkSelector(int dialogID, int, QWidget*, int rbnid)
{
    panels.push_back({3, dialogID, rbnid});
    return 1;
}

int StandardOpener::OpenDialog(const CUIDialogRequest& request)
{
    CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
    // The instance must come before setCtrlID, which reads and writes the current page under it.
    dlg->SetRBNID(request.rbnid);
    dlg->setCtrlID(request.dialogID);
    dlg->setWindowTitle(request.title);
    dlg->setValue(request.value);
    dlg->setFunction(request.end);
    dlg->setThis(request.context);
    // A negative mode leaves the new window's mode and index at 0.
    if (request.applicationMode >= 0) {
        dlg->setApplicationMode(request.applicationMode);
        dlg->setApplicationIndex(request.applicationIndex);
    }
    // Application-modal blocks and returns the exit code, after Exit has already called the end
    // function.
    return dlg->DoModal(request.parent, request.showMode);
}

int StandardOpener::OpenPrintPanel(QWidget* window, int rbnid, bool pageLayout)
{
    CZQPV_PrintControl* control = CZQPV_PrintControl::dlgMain();
    if (pageLayout)
        control->OpenPrintLayout(window, rbnid);
    else
        control->OpenPrintPanel(window, rbnid);
    return 1;
}

int StandardOpener::LaunchManual(int ctrlID, int rbnid)
{
    // The :: picks the free function; without it this method would call itself.
    return ::LaunchManual(ctrlID, rbnid) ? 1 : 0;
}

int StandardOpener::OpenNetworkSelector(int dialogID, int title, QWidget* window, int rbnid)
{
    CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
    dlg->SetRBNID(rbnid);
    dlg->setCtrlID(dialogID);
    dlg->setWindowTitle(title);
    dlg->setValue(0);
    dlg->setFunction(nullptr);
    return dlg->DoModal(window, CZQPV_DlgMain::kApplicationModal);
}

CUIOpener& uiOpener()
{
    // The reference may dangle once setUIOpener installs another opener, so fetch it anew for each
    // use.
    return *installed();
}

void setUIOpener(std::shared_ptr<CUIOpener> opener)
{
    installed() = opener ? std::move(opener) : std::make_shared<StandardOpener>();
}
