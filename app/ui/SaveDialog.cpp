// The save dialog's entry point for the after-scan processing.
#include "SaveDialog.h"

#include "../control/AppCodes.h"

namespace {
constexpr int kSaveDialogTitle = 9144;
}

SaveDialogResult RunSaveDialog(QWidget* parent, int rbnid, const std::vector<ImageObject>& pages,
                               unsigned pdfPixelLimits, const CZQPV_DlgMain::FileInfoReader& read)
{
    SaveDialogResult result;
    CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
    dlg->SetRBNID(rbnid);
    if (!dlg->SetFileList(&pages, read)) {
        result.inFiles = dlg->InFiles();
        dlg->deleteLater();
        return result;
    }
    dlg->SetPDFPixelLimits(pdfPixelLimits);
    dlg->setCtrlID(CM_PAGE_SAVE_DIALOG);
    dlg->setWindowTitle(kSaveDialogTitle);
    dlg->setValue(0);
    dlg->setFunction(nullptr);
    // The window goes once control is back in the event loop: its lists are read first.
    result.answer = dlg->DoModal(parent, CZQPV_DlgMain::kApplicationModal);
    result.inFiles = dlg->InFiles();
    result.outFiles = dlg->OutFiles();
    result.beginPage = dlg->BeginPage();
    return result;
}
