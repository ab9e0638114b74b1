// The preferences window: up to three icon tabs (the one-click functions, the scanner's buttons and
// the general settings), the list of the tab's setting pages on the left, the controls of the
// chosen page on the right (built by the control model) and help, defaults and OK at the bottom.
// Before a scan every open preferences window saves its settings (OnPushScanEvent), also when the
// scan is started by another process of the same user through the application's event receiver.
#pragma once

#include "ui/panel/CUIControlTarget.h"
#include "ui/panel/CUIHost.h"
#include "ui/panel/CUIItems.h"

#include <QMainWindow>
#include <QStringList>

#include <vector>

class CZQPV_CustomTableView;
class QActionGroup;
class QFrame;
class QPushButton;
class QScrollArea;
class QToolBar;

namespace ostrel::events {
class EventReceiver;
}

// One setting page in the list: control id of the page, label and icon string ids, 0, its index
// in the settings model's preference list, sort order.
struct SPreferences {
    int nCtrlID;
    int nLabel;
    int nIcon;
    int nReserved;
    int nIndex;
    int nOrder;
};

// Called after the window has closed: (context, the opener's window).
using DlgPreferenceEndFunc = void (*)(void* context, QWidget* parent);

class CZQPV_DlgPreference final : public QMainWindow, public CUIHost, public CUIControlTarget {
    Q_OBJECT
public:
    // A new window of 900 x 600; it opens smaller where its frame would not fit into the screen's
    // available area. It deletes itself once it has closed.
    static CZQPV_DlgPreference* dlgPreference();
    ~CZQPV_DlgPreference() override;
    // The windows open now (not yet ended).
    static std::vector<CZQPV_DlgPreference*> OpenWindows();
    // Every open window saves its settings (before a scan).
    static void NotifyPushScan();
    // The application's event of the same name: another process of the user starts a push scan.
    static constexpr uint32_t kPushScanEventClass = 0x5A515056;   // 'ZQPV'
    static constexpr uint32_t kPushScanEventID = 0x70736376;      // 'pscv'
    static void InstallPushScanHandler(ostrel::events::EventReceiver& receiver);

    void SetRBNID(int rbnid);
    void setCtrlID(int id);
    int CtrlID() const { return m_nCtrlID; }
    void setWindowTitle(int stringID) { m_nWindowTitle = stringID; }
    void setThis(void* context) { m_This = context; }
    void setFunction(DlgPreferenceEndFunc function) { m_function = function; }
    // 0 sheet (window-modal), 1 application-modal (answers the exit code), 2 modeless; answers 3
    // for modes 0 and 2, 1 for any other mode.
    int DoModal(QWidget* parent, int mode);
    // False while a field has an error.
    bool Exit(int code);
    void OnPushScanEvent();

    // ---- The control model's host ----
    Kind HostKind() const override { return Kind::Preferences; }
    void UpdateUILayout() override;
    void UpdateUI() override;
    void ResizeToPanel() override { UpdateScrollBar(); }
    void setDefaultButton() override;
    void resetDefaultButton() override;
    CUIItems& ControlPanel() override { return m_UIItems; }
    CUIHost& ControlHost() override { return *this; }
    void OnClicked(int tag) override;
    void OnSelendOK(int tag, int value) override;
    void controlTextDidEndEditing(int tag, const QString& text) override;
    void UpdateScrollBar();

    // What tests and the screenshots read.
    const std::vector<std::vector<SPreferences>>& Preferences() const { return m_vecPreferences; }
    QStringList ToolBarItems() const { return m_ToolBarItem; }
    // The pages the list shows now, in order.
    std::vector<int> ListedPages() const;
    CZQPV_CustomTableView* pageList() const { return m_pList; }
    QToolBar* toolBar() const { return m_pToolBar; }
    // Chooses a tab by its identifier ("755", "756", "757") as its tool bar button does.
    void OnTcnSelChangeTabSettings(const QString& identifier);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CZQPV_DlgPreference();
    void GetItems();
    void SetupTabItem();
    void placeFrames();
    void pageSelectionChanged();
    void selectRow(int row);
    void endEditing();
    void setToolTips();

    void* m_This = nullptr;
    DlgPreferenceEndFunc m_function = nullptr;
    int m_nWindowTitle = 0;
    int m_nCtrlID = 0;
    int m_bIsSheetDialog = 0;
    CUIItems m_UIItems;
    int m_nOrgPage = 0;
    QStringList m_ToolBarItem;
    QScrollArea* m_scrollView = nullptr;
    std::vector<std::vector<SPreferences>> m_vecPreferences;
    QWidget* m_pParent = nullptr;
    int m_nListCurSor = 0;
    int m_nTabCurSel = 0;

    int m_nRBNID = 0;
    int m_nExitCode = 0;
    bool m_bEnded = false;
    bool m_bEnding = false;
    std::vector<SPreferences> m_listed;   // the shown tab's pages in the list
    QWidget* m_pPage = nullptr;           // the page view inside the scroll area
    CZQPV_CustomTableView* m_pList = nullptr;
    QFrame* m_pSeparator = nullptr;
    QPushButton* m_pHelp = nullptr;
    QPushButton* m_pDefaults = nullptr;
    QPushButton* m_pOK = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QActionGroup* m_pTabs = nullptr;
    class QEventLoop* m_pModalLoop = nullptr;
};
