// The dialog host window: the one window class behind the main one-click window and every dialog
// with a fixed layout. Its dialog id chooses the rows it adds to the settings controller's page of
// that id, its title, and the few behaviours of its own (the progress dialog's worker, ...). It
// opens as a sheet (window-modal), application-modal or modeless, hands its controls' events to the
// control model, and ends with an exit code and a completion call.
#pragma once

#include "../control/CUIControlTarget.h"
#include "../control/CUIHost.h"
#include "../control/CUIItems.h"
#include "../control/ScanModuleInterface.h"
#include "AppWindows.h"

#include <QDialog>
#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

class CZQPV_LXImageObject;
class QMenuBar;

class CZQPV_DlgMain : public QDialog, public CUIHost, public CUIControlTarget, public ShouldCloseWindowInterface {
    Q_OBJECT
public:
    // Show modes of DoModal.
    static constexpr int kSheet = 0;              // window-modal over the parent; answers 3 at once
    static constexpr int kApplicationModal = 1;   // answers the exit code when it has closed
    static constexpr int kModeless = 2;           // answers 3 at once
    // Exit codes.
    static constexpr int kExitOK = 1;
    static constexpr int kExitCancel = 2;
    static constexpr int kExitWorker = 4;         // the progress dialog's worker has ended

    // A new window; it deletes itself once it has closed (after an application-modal return,
    // when control is back in the event loop, so that its opener can still read it).
    static CZQPV_DlgMain* dlgMain();
    ~CZQPV_DlgMain() override;
    // The launch options' test of a dialog page (a number without a module byte): 0xFF01 to 0xFF0C
    // open the turn-over dialogs and the panels by id, application-modal, for the instance.
    static void OpenTestDialog(int rbnid, uint32_t number);

    // ---- What the opener sets ----
    void SetRBNID(int rbnid);
    int RBNID() const { return m_nRBNID; }
    // For instance 123456 the settings page current now is put back when the window ends; the
    // id becomes the current page (value 0x10002) either way.
    void setCtrlID(int id);
    int CtrlID() const { return m_nCtrlID; }
    void setThis(void* context) { m_This = context; }
    void* This() const { return m_This; }
    void setValue(int value) { m_nValue = value; }
    int Value() const { return m_nValue; }
    void setFunction(DlgMainEndFunc function) { m_function = function; }
    DlgMainEndFunc Function() const { return m_function; }
    using QDialog::setWindowTitle;
    void setWindowTitle(int stringID) { m_nWindowTitle = stringID; }
    int WindowTitle() const { return m_nWindowTitle; }
    void setScanID(int id) { m_nScanID = id; }
    int ScanID() const { return m_nScanID; }
    void setApplicationMode(int mode) { m_nApplicationMode = mode; }
    int ApplicationMode() const { return m_nApplicationMode; }
    void setApplicationIndex(int index) { m_nApplicationIndex = index; }
    int ApplicationIndex() const { return m_nApplicationIndex; }
    void setRetCode(int code) { m_nRetCode = code; }
    int RetCode() const { return m_nRetCode; }
    void setArgument(void* argument) { m_pArgument = argument; }
    void* Argument() const { return m_pArgument; }
    void setXFromType(unsigned long type) { m_nXformType = type; }
    unsigned long XFromType() const { return m_nXformType; }
    void setInFiles(const std::vector<ImageObject>& files) { m_vecImage = files; }
    std::vector<ImageObject> InFiles() const { return m_vecImage; }
    void setOutFiles(const std::vector<ImageObject>& files) { m_vecOutputFiles = files; }
    std::vector<ImageObject> OutFiles() const { return m_vecOutputFiles; }

    // Builds the controls and shows the window in `mode` over `parent`; any other mode shows
    // nothing and answers 1.
    int DoModal(QWidget* parent, int mode);
    // Ends the window with an exit code: false while it stays open (a field error, a dialog's own
    // check).
    bool Exit(int code);
    // Connects every control to `target` (null detaches them all).
    void setCtrlAction(CUIControlTarget* target);

    // ---- The host of the control model ----
    Kind HostKind() const override { return Kind::DialogHost; }
    // Lays the window out for its dialog id: its rows, its size, its controls' images, actions
    // and tool tips.
    void UpdateUILayout() override;
    // The dialog's own refresh after a settings change.
    void UpdateUI() override;
    void ResizeToPanel() override;
    void setDefaultButton() override;
    void resetDefaultButton() override;
    CUIItems& ControlPanel() override { return m_UIItems; }
    CUIHost& ControlHost() override { return *this; }
    void OnClicked(int tag) override;
    void OnSelendOK(int tag, int value) override;

    // The application menu's preferences item (1001) opens the preferences through control 3632.
    Q_INVOKABLE void showPreferences();
    // Whether a menu item (its tag) is enabled while this window is the active one.
    Q_INVOKABLE bool validateMenuItem(int tag);
    // The tool tip of a help button (3631, 3633, 3637), read when it is asked for: the web
    // manual's own text while the web manual is in use.
    QString stringForToolTip(int ctrlID) const;
    bool ShouldCloseWindow() override;

    // ---- Layout operations, one per kind of dialog (the dispatch chooses) ----
    using LayoutOperation = void (CZQPV_DlgMain::*)();
    // The layout of a dialog id; the progress dialog's (8114) follows the engine's message of the
    // record it shows.
    static LayoutOperation LayoutFor(int dialogID, uint32_t scanStatusMsg);
    void UpdateUILayoutOneClick();
    void UpdateUILayoutMisc();
    void UpdateUILayoutDefault();
    void UpdateUILayoutAddApplication();
    void UpdateUILayoutAddSend();
    void UpdateUILayoutADFDuplexManual_LEFT_LONG();
    void UpdateUILayoutADFDuplexManual_LEFT_SHORT();
    void UpdateUILayoutADFDuplexManual_TOP_LONG();
    void UpdateUILayoutADFDuplexManual_TOP_SHORT();
    void UpdateUILayoutScaling();
    void UpdateUILayoutDocumentSize();
    void UpdateUILayoutAbout();
    void UpdateUILayoutSelectorPullScan();
    void UpdateUILayoutSelectorPushScan();
    void UpdateUILayoutProgress();
    void UpdateUILayoutAutoScanMessage();
    void UpdateUILayoutSFSPushScan7Button();
    void UpdateUILayoutSFSPushScan5Button();
    void UpdateUILayoutSFSPushScanColor();
    void UpdateUILayoutSFSPushScanBlack();
    void UpdateUILayoutSFSPushScanCustom();
    void UpdateUILayoutSFSPushScanPDF();
    void UpdateUILayoutMFPPushScan();

    // ---- The progress dialog (8114) ----
    // The worker's body: runs the job of the scan id, then ends the window.
    void ExecScan();
    // The main thread's refresh from the newest progress record.
    void SetProgress();
    // The record the window shows (its layout reads it).
    const SM_ProgressInfo_struct& ShownProgress() const { return m_oldProgressData; }

    // The panel the controls live in, and the window's menu bar (the main window's only).
    QWidget* contentView() const { return m_pContent; }
    QMenuBar* menuBar() const { return m_pMenuBar; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CZQPV_DlgMain();

    // The record a layout appends (fields as the layout tables give them).
    void AddRecord(int type, int id, int stringID, int value = 0, const std::vector<int>& list = {});
    // Sizes the window to the panel: top edge kept, and for 8114 the horizontal centre.
    void sizeToPanel();
    // Dialog 8118: its description label reaches below the separator beside it.
    void stretchDescription();
    // Gives the function buttons their images and every control its tool tip.
    void decorateControls();
    // The close box: whether Exit 2 closed the window.
    bool windowShouldClose();
    // Opens the application-modal loop of mode 1 and answers its result.
    int runModal();
    // The progress dialog's own parts of DoModal, Exit and OnClicked.
    void startProgress();
    void endProgress();
    bool progressButton(int tag);
    void stopProgressAnimation();
    void startProgressAnimation();

    void* m_This = nullptr;
    int m_nValue = 0;
    DlgMainEndFunc m_function = nullptr;
    int m_nWindowTitle = 0;
    int m_nCtrlID = 0;
    int m_nScanID = 0;
    int m_nApplicationMode = 0;
    int m_nApplicationIndex = 0;
    std::vector<ImageObject> m_vecOutputFiles;
    std::vector<ImageObject> m_vecImage;
    int m_nRetCode = 0;
    void* m_pArgument = nullptr;
    int m_bIsSheetDialog = 0;   // the show mode, in spite of its name
    CUIItems m_UIItems;
    int m_nOrgPage = 0;
    QStringList m_stringList;
    std::vector<CZQPV_LXImageObject*> m_ImageObjectList;
    QString m_strPrefix;
    QString m_strPrefixWODate;
    int m_nBeginPage = 0;
    std::vector<int> m_vecConvertListToString;
    unsigned m_nPDFPixelLimits = 0;
    std::thread m_OperationQueue;   // the progress dialog's one worker
    int m_nListCurSor = 0;
    SM_ProgressInfo_struct m_oldProgressData{};
    char m_UseProgressAnimation = 0;
    unsigned long m_nXformType = 0;

    int m_nRBNID = 0;
    QWidget* m_pContent = nullptr;
    QMenuBar* m_pMenuBar = nullptr;
    bool m_bShown = false;      // DoModal showed it (in any mode)
    bool m_bEnding = false;     // inside Exit's closing steps: a close event is no close box
    bool m_bEnded = false;      // Exit closed it
};

// The progress dialog's callback: keeps the newest record and has the window show it.
void ScanProgressCallBackFunc(SM_ProgressInfo_struct info);
// The panel between pages (8124) for an instance, application-modal on `parent`: 1 scan the
// next page, 2 finish.
int ShowScanFinish(QWidget* parent, int rbnid);
