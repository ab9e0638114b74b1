// The progress dialog's jobs: the installed dialog, or the worker on the caller's thread.
#include "afterscan/ProgressJob.h"

namespace {

ProgressDialogRunner& runner()
{
    static ProgressDialogRunner r;
    return r;
}

}  // namespace

void setProgressDialogRunner(ProgressDialogRunner r)
{
    runner() = std::move(r);
}

uint32_t RunProgressDialog(QWidget* parent, ProgressJob& job)
{
    if (runner())
        return runner()(parent, job);
    return RunProgressWorker(job, nullptr);
}

uint32_t RunProgressWorker(ProgressJob& job, SM_ProgressCallback callback)
{
    switch (job.scanID) {
    case AppJob::ConvertFormats: return job.module->ExecuteXfromFormat(&job.argument, job.rbnid, job.xformType, callback);
    case AppJob::RecognizeText: return job.module->ExecuteOCR(&job.argument, job.rbnid, callback);
    default: return 0;
    }
}
