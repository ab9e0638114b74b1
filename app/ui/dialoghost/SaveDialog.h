// The save dialog's one entry point for the after-scan processing: it shows the scanned pages for
// the user to turn, reorder and name, and hands back what to convert into what.
#pragma once

#include "bindings/ScanModuleInterface.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include <vector>

class QWidget;

struct SaveDialogResult {
    // 1 OK: convert `inFiles` into `outFiles`; 2 cancelled (the user agreed to discard the pages,
    // which are deleted) or not shown (a page without thumbnail strip: the pages stay); 0 the
    // pages' properties could not be read (the failure was shown; the pages stay).
    int answer = 0;
    std::vector<ImageObject> inFiles;    // the pages in the order the user chose, with their turns
    std::vector<ImageObject> outFiles;   // after OK: one path per page, or one for a multi-page PDF
    int beginPage = 0;                   // the number in the first output's name
};

// Opens dialog 3327 application-modal over `parent` for the instance with `pages` (each page's
// properties read by `read`) and the largest PDF side (10208 for stitch, 9600 otherwise).
SaveDialogResult OpenSaveDialog(QWidget* parent, int rbnid, const std::vector<ImageObject>& pages,
                                unsigned pdfPixelLimits, const CZQPV_DlgMain::FileInfoReader& read);

// Makes the after-scan processing's save step open this dialog, each page read by the scan
// module's `GetRawImageInfo` (the program does this once).
void installSaveDialog();
