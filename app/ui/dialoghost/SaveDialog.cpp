// The save dialog's entry point for the after-scan processing.
#include "ui/dialoghost/SaveDialog.h"

#include "afterscan/SaveDialogJob.h"
#include "base/AppCodes.h"

#include <QFileInfo>

namespace {
constexpr int kSaveDialogTitle = 9144;
}

SaveDialogResult OpenSaveDialog(QWidget* parent, int rbnid, const std::vector<ImageObject>& pages,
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

void installSaveDialog()
{
    setSaveDialogRunner([](QWidget* parent, SaveDialogJob& job) {
        const SaveDialogResult r = OpenSaveDialog(
            parent, job.rbnid, job.files, unsigned(job.pdfPixelLimit),
            [parent, &job](const QString& path, ImageObject& out) {
                return m_ScanModule.GetRawImageInfo(parent, job.rbnid, path, out);
            });
        if (r.answer == CZQPV_DlgMain::kExitOK) {
            job.files = r.inFiles;
            job.outputs = r.outFiles;
            return SaveDialogAnswer::OK;
        }
        // Cancelled: the user agreed to discard the pages, so only those still there stay listed.
        std::vector<ImageObject> left;
        for (const ImageObject& page : job.files)
            if (QFileInfo::exists(page.path))
                left.push_back(page);
        job.files = left;
        job.outputs.clear();
        return r.answer == CZQPV_DlgMain::kExitCancel ? SaveDialogAnswer::Cancelled : SaveDialogAnswer::Refused;
    });
}
