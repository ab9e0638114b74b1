// The windows the scan module opens while it runs a function: the dialog host windows (the main
// window, the network selectors, the messages before a scan, the progress dialog, the turn-over
// dialogs), the panel between pages and the preferences window. The real ones are the dialog
// host's; tests install a recording double.
#pragma once

#include <memory>

class QWidget;
class ScanModuleInterface;

// One dialog host window to open: its dialog id, title string, show mode (0 sheet, 1
// application-modal, 2 modeless), the scan id of a progress dialog and the value it starts with.
struct ScanDialogRequest {
    int dialogID = 0;
    int titleID = 0;
    int showMode = 1;
    int scanID = 0;
    int value = 0;
};

class ScanWindows {
public:
    virtual ~ScanWindows();
    // Opens the window over `parent` for the instance: the window's DoModal answer (for mode 1 the
    // exit code once it has closed, 3 for a window left open).
    virtual int openDialog(QWidget* parent, int rbnid, const ScanDialogRequest& request);
    // The panel between pages (8124), application-modal: 1 scan the next page, 2 finish.
    virtual int showScanFinish(QWidget* parent, int rbnid);
    // Opens the preferences window (page 3324) modeless; `owner`'s EndPreferences runs when it
    // closes. Answers the window's opening result.
    virtual int openPreferences(QWidget* parent, int rbnid, ScanModuleInterface* owner);
    // Every open preferences window ends its text editing and stores its settings, so that a
    // scan reads what the user sees.
    virtual void savePreferencesForScan();
};

// The windows in use; tests may install their own (null restores the real ones).
ScanWindows& scanWindows();
void setScanWindows(std::shared_ptr<ScanWindows> windows);
