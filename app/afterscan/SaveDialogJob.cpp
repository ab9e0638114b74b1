// The save dialog's seam: the installed dialog, or a refusal.
#include "afterscan/SaveDialogJob.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcSaveDialog, "pictavo.savedialog")

SaveDialogRunner& runner()
{
    // Built on first use, so a runner can be installed even during static initialization.
    static SaveDialogRunner r;
    return r;
}

}  // namespace

void setSaveDialogRunner(SaveDialogRunner r)
{
    runner() = std::move(r);
}

SaveDialogAnswer RunSaveDialog(QWidget* parent, SaveDialogJob& job)
{
    if (runner())
        return runner()(parent, job);
    // The job is left untouched, so SaveAndHandOver gets the same pages back from job.files.
    qCWarning(lcSaveDialog, "no save dialog: the %zu pages stay in the temporary folder", job.files.size());
    return SaveDialogAnswer::Refused;
}
