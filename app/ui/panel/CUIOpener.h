// What a control's action opens, behind one seam: dialogs by id (the dialog host window), the print
// panels, the manual and the network selectors. The standard opener opens the dialog host windows
// (the network selectors among them), the print controller's panels and the manual. The recording opener keeps every request for tests (3: a dialog runs on,
// its end function is not called).
#pragma once

#include "ui/panel/CUIItemCore.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

struct CUIDialogRequest {
    static constexpr int kSheet = 0;              // window-modal over the control's window
    static constexpr int kApplicationModal = 1;
    static constexpr int kModeless = 2;

    int dialogID = 0;
    int title = 0;                                // string id of the window title
    int value = 0;
    int showMode = kSheet;
    int rbnid = 0;
    int applicationMode = -1;                     // the application-list dialogs only
    int applicationIndex = 0;
    DlgMainEndFunc end = nullptr;                 // called once when the dialog ends
    void* context = nullptr;                      // handed back to `end`
    QPointer<QWidget> parent;
};

class CUIOpener {
public:
    virtual ~CUIOpener();
    // Opens a dialog: a sheet answers 3 at once; an application-modal one answers its exit code.
    virtual int OpenDialog(const CUIDialogRequest& request) = 0;
    // The print panel (false) or the page-layout panel (true) of the print controller.
    virtual int OpenPrintPanel(QWidget* window, int rbnid, bool pageLayout) = 0;
    // The help book or web manual page of a help control.
    virtual int LaunchManual(int ctrlID, int rbnid) = 0;
    // A network selector (8115 pull scan, 8116 push scan), application-modal; returns when closed.
    virtual int OpenNetworkSelector(int dialogID, int title, QWidget* window, int rbnid) = 0;
};

// Keeps every request; dialogs answer 3 and are never ended, everything else answers 1.
class RecordingOpener : public CUIOpener {
public:
    struct Panel {
        int kind;   // 0 print, 1 page layout, 2 manual, 3 network selector
        int id;
        int rbnid;
    };
    ~RecordingOpener() override;
    int OpenDialog(const CUIDialogRequest& request) override;
    int OpenPrintPanel(QWidget* window, int rbnid, bool pageLayout) override;
    int LaunchManual(int ctrlID, int rbnid) override;
    int OpenNetworkSelector(int dialogID, int title, QWidget* window, int rbnid) override;
    // Ends recorded dialog i as its window would (once): calls its end function.
    void End(size_t i, int exitCode, int value);

    std::vector<CUIDialogRequest> dialogs;
    std::vector<Panel> panels;
};

// Real dialog host windows, the print controller's panels (window-modal) and the manual.
class StandardOpener final : public RecordingOpener {
public:
    // A sheet or modeless window answers 3 at once and calls the end function when it closes; an
    // application-modal one answers its exit code.
    int OpenDialog(const CUIDialogRequest& request) override;
    int OpenPrintPanel(QWidget* window, int rbnid, bool pageLayout) override;
    // 1 when the page was handed to the desktop, 0 otherwise.
    int LaunchManual(int ctrlID, int rbnid) override;
    // The selector window, application-modal on `window`: its exit code.
    int OpenNetworkSelector(int dialogID, int title, QWidget* window, int rbnid) override;
};

CUIOpener& uiOpener();
// The later windows install theirs; null restores the standard one.
void setUIOpener(std::shared_ptr<CUIOpener> opener);
