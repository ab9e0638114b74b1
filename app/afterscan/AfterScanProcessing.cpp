// The after-scan processing: the pages of a scan function reported, named, converted into the
// user's files and handed to the after-scan targets.
#include "afterscan/ProgressJob.h"
#include "afterscan/SaveDialogJob.h"
#include "base/AppCodes.h"
#include "base/ExitStatus.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "messages/ErrorMessageBox.h"

namespace {

// Stages of the processing (m_nProcessState).
constexpr uint32_t kStageStart = 2;
constexpr uint32_t kStageReporting = 3;
constexpr uint32_t kStageSaveSettings = 4;
constexpr uint32_t kStageOutputs = 5;
constexpr uint32_t kStageConverting = 6;
constexpr uint32_t kStageLaunching = 7;
constexpr uint32_t kStageDone = 0;
// Save modes.
constexpr uint32_t kSaveAtOnce = 0;
constexpr uint32_t kSaveDialog = 1;
constexpr uint32_t kSaveNothing = 2;
// The widest PDF page the save dialog accepts, for a stitched page and for any other.
constexpr int kPdfLimitStitch = 10208;
constexpr int kPdfLimit = 9600;
// The conversion's settings mode: the save dialog's, or the scan page's.
constexpr uint32_t kXformSaveDialog = 0;
constexpr uint32_t kXformScan = 2;

}  // namespace

void ScanModuleInterface::SaveAndHandOver(QWidget* parent, int function, int rbnid)
{
    m_nProcessState = kStageStart;
    const bool piece = function == CM_FUNCTION_STITCH_PIECE;
    if (!m_arrCollectedPages.isEmpty() && !piece) {
        std::vector<ImageObject> pages;
        for (const QString& path : std::as_const(m_arrCollectedPages))
            pages.push_back(ImageObject{path, ImageInfo{}});
        m_vecScanedImage = pages;
        m_arrCollectedPages.clear();
    }
    m_nPagesTaken = int32_t(m_vecScanedImage.size());
    if (m_vecScanedImage.empty()) {
        m_nProcessState = kStageDone;
        return;
    }

    m_nProcessState = kStageReporting;
    if (!piece) {
        UTLP_ScannedParam scanned{sizeof(UTLP_ScannedParam), uint32_t(m_vecScanedImage.size()), m_uiImageType,
                                  m_uiFilmResult};
        m_UIControll.SetScanningParam(rbnid, &scanned);
    }
    m_nProcessState = kStageSaveSettings;
    UTLP_SaveParam save{};
    save.size = sizeof(UTLP_SaveParam);
    m_UIControll.GetSaveParam(rbnid, &save);
    if (piece)
        save.saveMode = kSaveNothing;

    m_nProcessState = kStageOutputs;
    std::vector<ImageObject> outputs;
    outputs.reserve(128);
    bool convert = true;
    switch (save.saveMode) {
    case kSaveAtOnce: outputs = SaveAtOnceOutputs(rbnid); break;
    case kSaveDialog: {
        SaveDialogJob job;
        job.rbnid = rbnid;
        job.pdfPixelLimit = function == CM_FUNCTION_STITCH ? kPdfLimitStitch : kPdfLimit;
        job.files = m_vecScanedImage;
        m_vecScanedImage.clear();
        const SaveDialogAnswer answer = RunSaveDialog(parent, job);
        // The pages stay listed whatever the answer: they are still in the temporary folder.
        m_vecScanedImage = job.files;
        outputs = job.outputs;
        convert = answer == SaveDialogAnswer::OK;
        break;
    }
    case CM_SAVE_PDF_PER_PAGE:
    case CM_SAVE_PDF_MULTI: convert = PDFOutputs(parent, rbnid, save.saveMode == CM_SAVE_PDF_PER_PAGE, outputs); break;
    case kSaveNothing: convert = false; break;
    default: break;
    }

    bool launch = convert;
    if (convert) {
        m_nProcessState = kStageConverting;
        ProgressJob job;
        job.rbnid = rbnid;
        job.scanID = AppJob::ConvertFormats;
        job.argument = outputs;
        job.xformType = save.saveMode == kSaveDialog ? kXformSaveDialog : kXformScan;
        job.module = this;
        const uint32_t code = RunProgressDialog(parent, job);
        if (code == 0)
            ExitStatus::NoteSaved();
        if (code != 0) {
            // Shown once, here; a stop shows nothing.
            if (code != AppStatus::QuietStop)
                ErrorMessageBox(parent, code);
            launch = false;
        }
    }
    m_strFilePrefix.clear();
    m_nProcessState = kStageLaunching;
    if (launch)
        LaunchTargets(parent, rbnid, save);
    m_nProcessState = kStageDone;
}
