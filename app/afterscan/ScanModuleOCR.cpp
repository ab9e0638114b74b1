// Text recognition of the saved pages into UTF-8 text files through the engine's OCR jobs.
#include "afterscan/FileTransfer.h"
#include "base/AppCodes.h"
#include "base/Units.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"

// Turns the listed pages into text files by giving runPageJobs a recognition job for each output.
// Each job lets the engine write to a temporary file, waits for the finish and then transfers the
// text to its final name. Unlike the format change, it passes false for pagesStayListed, so after
// a failed recognition the list can name the outputs, while the source files are not deleted.
uint32_t ScanModuleInterface::ExecuteOCR(std::vector<ImageObject>* outputs, int rbnid, SM_ProgressCallback callback)
{
    return runPageJobs(
        outputs,
        [&](std::vector<ImageObject>& inputs, const QString& output) {
            return ExecuteOCRCore(nullptr, rbnid, inputs, output, callback);
        },
        false);
}

uint32_t ScanModuleInterface::ExecuteOCRCore(QWidget* parent, int rbnid, std::vector<ImageObject>& inputs,
                                             const QString& output, SM_ProgressCallback callback)
{
    reportJobStart(callback);
    const QString temporary = temporaryOutput(output);
    if (temporary.isNull())
        return AppStatus::CopyFailed;

    bool ok = Initialize(false, parent, 1, rbnid);
    // The first page's extension sets the input format for the whole job.
    const uint32_t in = inputs.empty() ? CM_FORMAT_JPEG : uint32_t(GetFileFormatbyExtension(inputs.front().path));
    // Format and language must be set before the start; the chain stops at the first step that is
    // unavailable or fails.
    ok = ok && SCM_SetOCRInfoL && SCM_SetOCRInfoL(in, uint32_t(m_UIControll.GetValue(rbnid, UIID::OCRLanguage))) &&
         SCM_StartOCRL && SCM_StartOCRL();
    for (size_t i = 0; ok && i < inputs.size(); ++i) {
        ISM_IMAGE_INFO* image = nullptr;
        ok = NEW_SM_IMAGE_INFO(&image) == 0;
        if (ok) {
            const SM_ImageProperty_Struct property = pageProperty(inputs[i].info);
            // All pages name the same temporary file, so their text ends up in one output.
            ok = image->SetInFilePath(&inputs[i].path) == 0 && image->SetOutFilePath(&temporary) == 0 &&
                 image->SetImageProperty(&property) == 0 && SCM_CreateImageInstanceOCRL &&
                 SCM_CreateImageInstanceOCRL(image);
            DELETE_SM_IMAGE_INFO(&image);
        }
        ok = ok && SCM_ReleaseImageInstanceOCRL && SCM_ReleaseImageInstanceOCRL();
    }
    // Moving the file before the engine reports the finish could transfer incomplete text.
    ok = ok && SCM_EndOCRL && SCM_EndOCRL() && waitForJob();

    // The pages stay in every case; a failed job is not cancelled.
    const uint32_t result = ok ? TransferFailureCode(MoveOrCopySavedFile(temporary, output), TransferKind::Converted)
                               : takeJobFailure();
    terminateRun(parent, rbnid);
    return result;
}
