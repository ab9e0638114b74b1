// The progress dialog's jobs as the control layer opens them: a worker run over its argument
// while the caller waits, and its result. The dialog host installs the dialog; without one (and
// in tests that install nothing) the worker runs on the caller's thread.
#pragma once

#include "base/AppCodes.h"
#include "bindings/ScanModuleInterface.h"

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

struct ProgressJob {
    int rbnid = 0;
    int scanID = 0;                       // AppJob::ConvertFormats or AppJob::RecognizeText
    int ctrlID = AppDialog::Progress;
    int titleID = AppString::Name;
    std::vector<ImageObject> argument;    // the outputs
    uint32_t xformType = 0;               // the conversion's settings mode
    ScanModuleInterface* module = &m_ScanModule;   // whose pages the worker takes
};

// Opens the dialog for the job modal over `parent` and answers its result (0 success).
using ProgressDialogRunner = std::function<uint32_t(QWidget* parent, ProgressJob& job)>;
// Installs the dialog (null: the worker alone).
void setProgressDialogRunner(ProgressDialogRunner runner);
uint32_t RunProgressDialog(QWidget* parent, ProgressJob& job);

// The job's worker with the dialog's callback: ExecuteXfromFormat or ExecuteOCR of the scan
// module over the argument; 0 for any other job.
uint32_t RunProgressWorker(ProgressJob& job, SM_ProgressCallback callback);
