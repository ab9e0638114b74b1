// The dialog host window: the one window class behind the main one-click window and every dialog
// with a fixed layout. Its dialog id chooses the rows it adds to the settings controller's page of
// that id, its title, and the few behaviours of its own (the progress dialog's worker, ...). It
// opens as a sheet (window-modal), application-modal or modeless, hands its controls' events to the
// control model, and ends with an exit code and a completion call.
#pragma once

#include "bindings/ScanModuleInterface.h"
#include "ui/panel/CUIControlTarget.h"
#include "ui/panel/CUIHost.h"
#include "ui/panel/CUIItems.h"
#include "ui/views/CZQPV_CustomListView.h"
#include "windowing/AppWindows.h"

#include <Brask/DelegateProtocols.h>

#include <QDialog>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CZQPV_LXImageObject;
class QMenuBar;
class QTimer;
struct ThumbnailInbox;

class CZQPV_DlgMain : public QDialog,
                      public CUIHost,
                      public CUIControlTarget,
                      public ShouldCloseWindowInterface,
                      public CZQPV_ICABonjourDelegate,
                      public CZQPV_CustomListViewDataSource {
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
    // An open dialog that asks takes the answer it takes where nobody can answer (for a session
    // that ends while it is open); true when it did.
    bool AnswerWithoutUser();
    // The window ends by itself where nobody answers: a dialog that asks, or the progress dialog.
    bool EndsByItself() const;
    // The progress dialog's Cancel, pressed as the user presses it; false when it offers none
    // (not shown, or already pressed).
    bool CancelScanAsUser();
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

    // ---- The application lists (8101, 8130) ----
    // Fills the list from the settings model (the mode's values) and selects the opener's entry.
    void SetApplication();
    // Writes the list back and takes the chosen entry's element value.
    void GetApplication();
    // Adds an entry (flag true: a user's addition, judged by the mode and the ten-row limit):
    // 0 added, -1 not added, or the status code of a refused folder.
    int AddItemToListCtrl(const QString& path, bool flag) override;
    void DelItemFromListCtrl();
    bool SetListItemIndex(int row);
    int GetListItemIndex() const;
    // The list's select mode by application mode: bit 1 folders, bit 2 applications.
    int IsSelectMode() const;
    static uint32_t GetUIIDApplicationNum(int mode);
    static uint32_t GetMakeUIIDApplication(int mode, int index);
    // The file chooser, window-modal on the dialog; a chosen item is added as the user's.
    void SelectFolder(bool folder, const QString& originalPath);

    // ---- The network selectors (8115, 8116) ----
    bool GetNWPullScanSettings();
    bool GetNWPushScanSettings();
    // False when the user keeps the dialog open (asked only with `ask`).
    bool SetNWPullScanSettings(bool ask);
    bool SetNWPushScanSettings();
    // Device name -> push-scan support value of the devices registered with the settings model.
    QVariantMap GetNWPushSupportDevice() const;
    // The Bonjour list's news while the pull selector is open.
    void updateBonjourDevice(uint32_t kind) override;

    // ---- The progress dialog (8114) ----
    // The worker's body: runs the job of the scan id, then ends the window.
    void ExecScan();
    // The main thread's refresh from the newest progress record.
    void SetProgress();
    // The record the window shows (its layout reads it).
    const SM_ProgressInfo_struct& ShownProgress() const { return m_oldProgressData; }

    // ---- The save dialog (3327; DlgMainSaveDialog.cpp) ----
    // Reads one input file's properties into `out` (0, or 1 after a failure it has shown).
    using FileInfoReader = std::function<int(const QString& path, ImageObject& out)>;
    // Appends a record per file, read by `read`; false at the first failure (the records read so
    // far stay), true also for an empty list.
    bool SetFileList(const std::vector<ImageObject>* files, const FileInfoReader& read);
    // The largest width or height in pixels the PDF formats accept.
    void SetPDFPixelLimits(unsigned limit) { m_nPDFPixelLimits = limit; }
    unsigned PDFPixelLimits() const { return m_nPDFPixelLimits; }
    // The chosen format (4322 without a format pop-up).
    int GetFormat() const;
    // The prefix without date ("/" typed as ":"; "IMG" without a field), and the prefix of the
    // names, which carries today's date unless the files go into a dated folder.
    void GetFilePrefix(bool datedFolder);
    // The name of output `index`: prefix, "_", the number m_nBeginPage + index in four digits.
    QString GetFilename(int index) const;
    // The title under thumbnail `index` (negative: the selected one).
    QString GetImageTitle(int index) const;
    // The strip's selected position, 0 without a strip.
    int GetSelectItem() const;
    // The strip recomputes its layout and redraws.
    void UpdateListView();
    // Turns the selected page a quarter (3648, 3649).
    void ThumbnailRotate(int tag);
    int BeginPage() const { return m_nBeginPage; }
    QString FilePrefix() const { return m_strPrefix; }
    QString FilePrefixWithoutDate() const { return m_strPrefixWODate; }
    const std::vector<CZQPV_LXImageObject*>& Thumbnails() const { return m_ImageObjectList; }
    // The strip's data source: the thumbnails in display order; a move keeps the titles in place.
    std::optional<int> numberOfItemsInListView(CustomDocumentView*) override;
    const CZQPV_ListItem* imageListViewItemAtIndex(CustomDocumentView*, int index) override;
    bool imageListViewMoveItemsAtIndexes(CustomDocumentView*, const QList<int>& indexes, int toIndex) override;
    // How the thumbnails are read: a canvas of 32-bit words (delete[]) fitted into size x size,
    // null after a failure or once `stop` is set. The scan module's read-back unless a test
    // replaces it (null puts it back).
    using ThumbnailReader = std::function<uint32_t*(int rbnid, const QString& path, ImageInfo& info, int size,
                                                    const std::atomic<bool>* stop)>;
    static void setThumbnailReader(ThumbnailReader reader);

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
    // The window's width for a panel of `panelWidth`: the panel, or the title when it needs more.
    int widthForPanel(int panelWidth) const;
    // Dialog 8118: its description label reaches below the separator beside it.
    void stretchDescription();
    // Gives the function buttons their images and every control its tool tip.
    void decorateControls();
    // The custom size and scale: false, after the field's message, when a value lies outside its
    // field's range.
    bool customValuesInRange();
    // The close box: whether Exit 2 closed the window.
    bool windowShouldClose();
    // Opens the application-modal loop of mode 1 and answers its result.
    int runModal();
    // The exit code a dialog that asks takes where nobody can answer (no display), 0 for a
    // window that asks nothing; and taking it once the window's loop runs, said on the presenter.
    int answerWithoutUser() const;
    void takeAnswerWithoutUser(int code);
    // The progress dialog's multi-page panel, where nobody can answer: "Finish".
    void endMultiPageWithoutUser();
    // Says on the presenter that the control's caption was taken as the answer.
    void sayAnsweredAlone(int ctrlID);
    // The progress dialog's own parts of DoModal, Exit and OnClicked.
    void startProgress();
    void endProgress();
    bool progressButton(int tag);
    void stopProgressAnimation();
    void startProgressAnimation();
    // The application lists' own parts of DoModal, UpdateUI, OnClicked and Exit.
    void startApplicationList();
    void relayoutApplicationList();
    void updateApplicationList();
    void applicationListClicked(int tag);
    void exitApplicationList(int code);
    void tableViewSelectionDidChange();
    // The network selectors' own parts of DoModal, UpdateUI, OnClicked and Exit (false: the
    // dialog stays open); the tree's rows are stored back through the device layer.
    void startSelector();
    void updateSelector();
    bool exitSelector(int code);
    void saveNWDevices(const std::shared_ptr<class CZQPV_ICANWSelect>& settings);
    // The save dialog's own parts of DoModal, UpdateUI and Exit.
    bool startSaveDialog();
    void updateSaveDialog();
    bool exitSaveDialog(int code);
    void InitImageListView(int length);
    void LoadBitmapFromFile(const ThumbnailReader& read, const std::vector<QString>& paths, double scale,
                            const std::shared_ptr<ThumbnailInbox>& inbox);
    // On the main thread: the loader's pictures replace their placeholders.
    void showLoadedThumbnails();
    void CreateOutputFiles(int format);
    void stopThumbnailLoader();
    void releaseThumbnails();
    // The folder chosen in 3593 (expanded), with today's dated subfolder when asked; for saving, the
    // folder of a folder key is made when missing.
    QString chosenFolder(bool withDateFolder, bool forSaving = false) const;
    CZQPV_CustomListView* thumbnailStrip() const;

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
    std::thread m_OperationQueue;   // the one worker: the progress dialog's job, the save dialog's loader
    int m_nListCurSor = 0;
    SM_ProgressInfo_struct m_oldProgressData{};
    char m_UseProgressAnimation = 0;
    unsigned long m_nXformType = 0;

    int m_nRBNID = 0;
    int m_nListPage = 0;        // the opener's page, for the application lists of either instance
    QWidget* m_pContent = nullptr;
    QMenuBar* m_pMenuBar = nullptr;
    bool m_bShown = false;      // DoModal showed it (in any mode)
    bool m_bEnding = false;     // inside Exit's closing steps: a close event is no close box
    bool m_bEnded = false;      // Exit closed it
    std::atomic<bool> m_bStopLoader = false;   // the save dialog's loader stops between files and rows
    std::shared_ptr<ThumbnailInbox> m_pLoadedThumbnails;   // what the loader has read, for the main thread
    QTimer* m_pLoadedTimer = nullptr;                      // takes it from there
};

// The progress dialog's callback: keeps the newest record and has the window show it.
void ScanProgressCallBackFunc(SM_ProgressInfo_struct info);
// The panel between pages (8124) for an instance, application-modal on `parent`: 1 scan the
// next page, 2 finish.
int ShowScanFinish(QWidget* parent, int rbnid);
// Runs a job of the control layer (conversion, recognition) in the progress dialog,
// application-modal on `parent`, and answers its result (0 success).
struct ProgressJob;
uint32_t RunProgressJobInDialog(QWidget* parent, ProgressJob& job);
// Makes the control layer's progress jobs run in the progress dialog (the program does this once).
void installProgressDialog();
