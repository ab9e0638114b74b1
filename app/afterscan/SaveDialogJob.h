// The save dialog as the after-scan processing opens it: the scanned pages in, the pages in the
// user's order and their output names out. The dialog host installs the dialog; without one the
// dialog refuses every list, so that nothing is converted and the pages stay.
#pragma once

#include "bindings/ScanModuleInterface.h"

#include <functional>
#include <vector>

class QWidget;

struct SaveDialogJob {
    int rbnid = 0;
    int pdfPixelLimit = 0;              // the widest PDF page it accepts
    std::vector<ImageObject> files;     // in: the pages; out: the pages in the order chosen
    std::vector<ImageObject> outputs;   // out: one output name per page, or one for all
};

// The dialog's answer.
enum class SaveDialogAnswer { Refused, OK, Cancelled };
using SaveDialogRunner = std::function<SaveDialogAnswer(QWidget* parent, SaveDialogJob& job)>;
// Installs the dialog (null: none).
void setSaveDialogRunner(SaveDialogRunner runner);
// Opens the dialog application-modal over `parent` (refused when none is installed).
SaveDialogAnswer RunSaveDialog(QWidget* parent, SaveDialogJob& job);
