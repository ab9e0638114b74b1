// The preferences window: its pages by tab, the tool bar of tabs, the page list, the page area
// built by the control model, the three buttons, the controls' events, the end and the close box.
#include "ui/preferences/CZQPV_DlgPreference.h"

#include "base/AppCodes.h"
#include "base/ResourceImages.h"
#include "base/Strings.h"
#include "base/TemporaryFolder.h"
#include "bindings/UIControllInterface.h"
#include "ui/panel/CUIOpener.h"
#include "ui/views/CZQPV_CustomTableView.h"
#include "ui/views/CZQPV_CustomView.h"
#include "windowing/WindowPlacement.h"

#include <ostrel/events/channel.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 600;
constexpr int kListWidth = 200;
constexpr int kButtonsBand = 60;     // below the page area
constexpr int kButtonWidth = 150;
constexpr int kButtonHeight = 30;
constexpr int kButtonBottom = 15;
constexpr int kPageList = 8032;
constexpr int kHelp = AppControl::HelpPage3;
constexpr int kDefaults = AppControl::RestoreDefaults;
constexpr int kPreferencesButton = CM_FUNCTION_PREFERENCES_2;   // the main window's preferences
constexpr int kClosed = 3636;                                  // told to the model at the close
constexpr int kGeneralPage = 3323;
constexpr int kTitleFormat = 9145;
constexpr int kDefaultsToolTip = 3635;

// The pages the settings model may list: label, icon, tab, sort order.
struct PageEntry {
    int ctrlID;
    int label;
    int icon;
    int tab;
    int order;
};
// The order counts in tab 1 only, where GetItems sorts by it: pages with 0 come before those
// numbered 1 to 8. The tab is an index into kTabIcons and kTabToolTips, so the three tables must
// stay in step.
constexpr PageEntry kPages[] = {
    {3301, 3878, 712, 0, 0}, {3302, 3879, 713, 0, 0}, {3303, 3880, 714, 0, 0}, {3305, 9319, 716, 0, 0},
    {3306, 3882, 717, 0, 0}, {3307, 3883, 718, 0, 0}, {3336, 3906, 824, 0, 0}, {3337, 3907, 825, 0, 0},
    {3309, 3884, 790, 1, 1}, {3311, 3885, 791, 1, 2}, {3310, 3886, 792, 1, 3}, {3312, 3887, 712, 1, 4},
    {3340, 3913, 826, 1, 5}, {3314, 3888, 793, 1, 6}, {3313, 3889, 794, 1, 7}, {3315, 3890, 712, 1, 8},
    {3316, 3891, 795, 1, 0}, {3317, 3892, 796, 1, 0}, {3318, 3893, 797, 1, 0}, {3319, 3894, 798, 1, 0},
    {3320, 3895, 799, 1, 0}, {3321, 3896, 800, 1, 0}, {3322, 3897, 801, 1, 0}, {3339, 3910, 827, 1, 0},
    {3323, 3898, 734, 2, 0},
};
// The tabs: identifier (also the string of its icon) and tool tip.
constexpr int kTabIcons[] = {755, 756, 757};
constexpr int kTabToolTips[] = {7043, 7044, 7045};
constexpr int kTabCount = 3;

// The list does not own its windows. A window enters in its constructor and leaves in Exit, or at
// the latest in its destructor.
std::vector<CZQPV_DlgPreference*>& openWindows()
{
    static std::vector<CZQPV_DlgPreference*> windows;
    return windows;
}


}  // namespace

// ---- Making and finding ----

CZQPV_DlgPreference::CZQPV_DlgPreference() : QMainWindow(nullptr)
{
    // The window lives on the heap and is deleted by its own close, so code that runs after a
    // click or a choice must reckon with its being gone.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    resize(kWidth, kHeight);
    m_ToolBarItem.reserve(32);
    auto* content = new QWidget(this);
    setCentralWidget(content);

    m_scrollView = new QScrollArea(content);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page keeps the size computed by the control model; the scroll bars appear when that is
    // larger than the area.
    m_scrollView->setWidgetResizable(false);
    m_pPage = new CZQPV_CustomView;
    m_scrollView->setWidget(m_pPage);
    m_UIItems.Init(m_pPage);

    m_pList = new CZQPV_CustomTableView(content);
    m_pList->setTag(kPageList);
    m_pList->setAcceptDrops(false);
    m_pList->viewport()->setAcceptDrops(false);
    // The connection is to the selection model, so blocking that object's signals is what silences
    // pageSelectionChanged.
    connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { pageSelectionChanged(); });

    m_pSeparator = new QFrame(content);
    m_pSeparator->setFrameShape(QFrame::HLine);
    m_pSeparator->setFrameShadow(QFrame::Sunken);

    const auto button = [this, content](int tag, int stringID) {
        auto* b = new QPushButton(ReadStringData(m_nRBNID, stringID), content);
        b->setProperty("ctrlID", tag);
        // Without this, a focused button in a dialog could take the Return key; the default
        // belongs to OK, set in setDefaultButton.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, tag] { OnClicked(tag); });
        return b;
    };
    m_pHelp = button(kHelp, AppString::Help);
    m_pDefaults = button(kDefaults, AppString::RestoreDefaults);
    m_pOK = button(AppControl::OK, AppString::OK);
    openWindows().push_back(this);
}

CZQPV_DlgPreference* CZQPV_DlgPreference::dlgPreference()
{
    return new CZQPV_DlgPreference();
}

CZQPV_DlgPreference::~CZQPV_DlgPreference()
{
    // Needed for a window destroyed without Exit; after Exit the entry is already gone and nothing
    // is removed.
    auto& windows = openWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    // The controls are detached before they are destroyed, so none of them can call back into a
    // window that is being taken down.
    m_UIItems.SetCtrlAction(nullptr);
    m_UIItems.Release();
}

std::vector<CZQPV_DlgPreference*> CZQPV_DlgPreference::OpenWindows()
{
    return openWindows();
}

void CZQPV_DlgPreference::NotifyPushScan()
{
    for (CZQPV_DlgPreference* window : openWindows())
        window->OnPushScanEvent();
}

void CZQPV_DlgPreference::InstallPushScanHandler(ostrel::events::EventReceiver& receiver)
{
    // The channel accepts events from the same user only; the event carries nothing else.
    receiver.installHandler(kPushScanEventClass, kPushScanEventID, [](const ostrel::events::Event&) {
        NotifyPushScan();
        return true;
    });
}

// ---- What the opener sets ----

void CZQPV_DlgPreference::SetRBNID(int rbnid)
{
    // The buttons were labelled in the constructor before this id was known, so their texts are
    // read again.
    m_nRBNID = rbnid;
    m_UIItems.SetRBNID(rbnid);
    m_pHelp->setText(ReadStringData(rbnid, AppString::Help));
    m_pDefaults->setText(ReadStringData(rbnid, AppString::RestoreDefaults));
    m_pOK->setText(ReadStringData(rbnid, AppString::OK));
}

void CZQPV_DlgPreference::setCtrlID(int id)
{
    // The controller's current function is read before it is overwritten, so that Exit can put it
    // back. SetRBNID must come first, as both calls use its id. A stored 0 means nothing is
    // restored.
    m_nOrgPage = m_UIControll.GetValue(m_nRBNID, UIID::Function);
    m_nCtrlID = id;
    m_UIControll.SetValue(m_nRBNID, UIID::Function, id);
}

// ---- The pages and tabs ----

void CZQPV_DlgPreference::GetItems()
{
    m_vecPreferences.clear();
    const int count = m_UIControll.GetValue(m_nRBNID, UIID::FurtherFunctionCount);
    for (int i = 0; i < count; ++i) {
        const int id = m_UIControll.GetValue(m_nRBNID, UIID::FurtherFunction + i);
        // An id that the table does not know goes to the first tab with no label, icon or order.
        SPreferences item{id, 0, 0, 0, i, 0};
        int tab = 0;
        for (const PageEntry& e : kPages)
            if (e.ctrlID == id) {
                item = {id, e.label, e.icon, 0, i, e.order};
                tab = e.tab;
            }
        // Example: page 3309 belongs to tab 1, so an empty vector grows to two tabs, the first of
        // them empty. SetupTabItem skips empty tabs.
        if (static_cast<int>(m_vecPreferences.size()) <= tab)
            m_vecPreferences.resize(tab + 1);
        m_vecPreferences[tab].push_back(item);
    }
    // The scanner-button pages by their order (an exchange sort: the order field decides).
    if (m_vecPreferences.size() > 1) {
        std::vector<SPreferences>& tab = m_vecPreferences[1];
        for (size_t p = 0; p < tab.size(); ++p)
            for (size_t q = p + 1; q < tab.size(); ++q)
                if (tab[q].nOrder < tab[p].nOrder)
                    std::swap(tab[p], tab[q]);
    }
}

// Builds one action per tab that has pages. The action's text and object name are the icon's id as
// a string, which OnTcnSelChangeTabSettings turns back into the tab.
void CZQPV_DlgPreference::SetupTabItem()
{
    QStringList items;
    for (int t = 0; t < kTabCount && t < static_cast<int>(m_vecPreferences.size()); ++t)
        if (!m_vecPreferences[t].empty())
            items << QString::number(kTabIcons[t]);
    // The same tabs as before keep their tool bar, so a change of scanner does not rebuild it
    // needlessly.
    if (items == m_ToolBarItem && m_pToolBar)
        return;
    m_ToolBarItem = items;
    if (m_pToolBar) {
        removeToolBar(m_pToolBar);
        // Deleted once control is back in the event loop. The action group is the bar's child and
        // goes with it.
        m_pToolBar->deleteLater();
    }
    m_pToolBar = new QToolBar(QStringLiteral("PreferenceToolBar"), this);
    m_pToolBar->setObjectName(QStringLiteral("PreferenceToolBar"));
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_pToolBar->setMovable(false);
    m_pToolBar->setFloatable(false);
    // Otherwise the main window's context menu would let the user hide the bar, and with it the
    // way to the other tabs.
    m_pToolBar->toggleViewAction()->setEnabled(false);
    m_pTabs = new QActionGroup(m_pToolBar);
    m_pTabs->setExclusive(true);
    QSize iconSize;
    for (const QString& identifier : m_ToolBarItem) {
        const int t = static_cast<int>(std::find(std::begin(kTabIcons), std::end(kTabIcons), identifier.toInt()) -
                                       std::begin(kTabIcons));
        const QImage image = ResourceImageOfString(m_nRBNID, kTabIcons[t]);
        // A missing image gets one of the style's icons, so the tab stays visible.
        QIcon icon = image.isNull() ? style()->standardIcon(t == 2 ? QStyle::SP_FileDialogDetailedView
                                                                   : QStyle::SP_FileDialogListView)
                                    : QIcon(QPixmap::fromImage(image));
        iconSize = iconSize.expandedTo(image.size());
        QAction* action = m_pToolBar->addAction(icon, identifier);
        action->setObjectName(identifier);
        action->setCheckable(true);
        action->setToolTip(ReadStringData(m_nRBNID, kTabToolTips[t]));
        m_pTabs->addAction(action);
        // This signal comes from the user's choice and not from setChecked, so marking tabs in
        // code does not switch pages.
        connect(action, &QAction::triggered, this, [this, identifier] { OnTcnSelChangeTabSettings(identifier); });
    }
    // The tabs' images at their own size.
    if (!iconSize.isEmpty())
        m_pToolBar->setIconSize(iconSize);
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    if (!m_pTabs->actions().isEmpty())
        m_pTabs->actions().last()->setChecked(true);
}

void CZQPV_DlgPreference::OnTcnSelChangeTabSettings(const QString& identifier)
{
    // Ending the edit first hands over a pending entry, which may raise the field error tested
    // next.
    endEditing();
    if (m_UIItems.HasFieldError()) {
        // The page with the wrong entry stays.
        for (QAction* a : m_pTabs ? m_pTabs->actions() : QList<QAction*>())
            a->setChecked(a->objectName().toInt() == m_nTabCurSel);
        m_UIItems.ResetFieldError();
        return;
    }
    for (QAction* a : m_pTabs ? m_pTabs->actions() : QList<QAction*>())
        a->setChecked(a->objectName() == identifier);
    // Holds the tab's identifier for the moment; the selection of a page below replaces it with
    // the page's id.
    m_nCtrlID = identifier.toInt();
    m_nTabCurSel = m_nCtrlID;
    const int t = static_cast<int>(std::find(std::begin(kTabIcons), std::end(kTabIcons), m_nTabCurSel) -
                                   std::begin(kTabIcons));
    m_listed.clear();
    {
        // Emptying the list would otherwise report a lost selection while m_listed does not match
        // the rows. The block ends before selectRow, whose signal is wanted.
        const QSignalBlocker block(m_pList->selectionModel());
        m_pList->deleteAllItems();
        if (t < static_cast<int>(m_vecPreferences.size()))
            for (const SPreferences& item : m_vecPreferences[t]) {
                const QString label = ReadStringData(m_nRBNID, item.nLabel);
                const QString icon = ReadStringData(m_nRBNID, item.nIcon);
                // A page without a label or icon text is left out of the list and of m_listed
                // alike, so that a row number is valid in both.
                if (label.isEmpty() || icon.isEmpty())
                    continue;
                m_pList->addItem(label, icon);
                m_listed.push_back(item);
            }
    }
    m_nListCurSor = 0;
    // This selection runs pageSelectionChanged, which builds the page.
    selectRow(0);
    m_pList->setFocus();
}

void CZQPV_DlgPreference::selectRow(int row)
{
    // One change: the old row goes and the new one comes together.
    const QModelIndex index = m_pList->model()->index(row, 0);
    // An empty list has no such row, and the selection stays as it is.
    if (!index.isValid())
        return;
    m_pList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

std::vector<int> CZQPV_DlgPreference::ListedPages() const
{
    std::vector<int> out;
    for (const SPreferences& item : m_listed)
        out.push_back(item.nCtrlID);
    return out;
}

void CZQPV_DlgPreference::pageSelectionChanged()
{
    // Once Exit has run, the page must not be built again.
    if (m_bEnded)
        return;
    const int row = m_pList->selectedRow();
    if (m_UIItems.HasFieldError()) {
        // The page with the wrong entry stays chosen.
        m_UIItems.ResetFieldError();
        // The old row is put back silently, because a signal here would build the page anew and
        // lose the entry to be corrected.
        const QSignalBlocker block(m_pList->selectionModel());
        selectRow(m_nListCurSor);
        return;
    }
    if (row < 0) {
        // A page stays chosen; checked once the change that cleared the list is over (a new
        // choice clears the old one first).
        QTimer::singleShot(0, this, [this] {
            if (!m_bEnded && m_pList->selectedRow() < 0 && m_pList->ItemsCount() > 0)
                selectRow(m_nListCurSor);
        });
        return;
    }
    // A row beyond the listed pages falls back to the first page.
    const int r = row < static_cast<int>(m_listed.size()) ? row : 0;
    m_nListCurSor = r;
    if (m_listed.empty())
        return;
    const SPreferences& item = m_listed[static_cast<size_t>(r)];
    // The row cannot be used here: sorting and skipped pages make it differ from the controller's
    // index. The page's id is then read back under that index.
    m_UIControll.SetValue(m_nRBNID, UIID::PageList, item.nIndex);   // the index of the page shown
    m_nCtrlID = m_UIControll.GetValue(m_nRBNID, UIID::FurtherFunction + item.nIndex);
    // Uses the id just set; the new page has to be known to the controller before its controls are
    // read.
    UpdateUILayout();
    UpdateUI();
    QString format = ReadStringData(m_nRBNID, kTitleFormat);
    // The string's placeholder is turned into the form handed to FormatString.
    format.replace(QStringLiteral("%s"), QStringLiteral("%@"));
    QString label = ReadStringData(m_nRBNID, item.nLabel);
    // A label may hold line breaks for the list, while a window title is one line.
    label.remove(QLatin1Char('\r'));
    label.remove(QLatin1Char('\n'));
    QMainWindow::setWindowTitle(FormatString(format, {label}));
}

// ---- Showing ----

int CZQPV_DlgPreference::DoModal(QWidget* parent, int mode)
{
    m_bIsSheetDialog = mode;
    m_pParent = parent;
    GetItems();
    QMainWindow::setWindowTitle(ReadStringData(m_nRBNID, m_nWindowTitle));
    m_pDefaults->setToolTip(ReadStringData(m_nRBNID, kDefaultsToolTip).trimmed());
    SetupTabItem();
    setDefaultButton();
    // The whole frame on the screen, its title bar too (at a large scale the screen is smaller
    // than the window would be).
    const QWidget* owner = parent ? parent->window() : nullptr;
    resize(ClientSizeWithin(QSize(kWidth, kHeight), AvailableArea(owner), FrameMargins(this, owner)));
    // The page is laid out for the width of its area: the window's layout gives the central
    // widget its size now, not when the window is first shown.
    layout()->activate();
    placeFrames();
    if (!m_ToolBarItem.isEmpty())
        OnTcnSelChangeTabSettings(m_ToolBarItem.first());
    UpdateUI();
    // The opening size, already cut to the screen, is also the smallest.
    setMinimumSize(size());

    switch (mode) {
    case 2: {
        PlaceOver(this, owner);
        show();
        KeepFrameInside(this);
        raise();
        activateWindow();
        return 3;
    }
    case 1: {
        setWindowModality(Qt::ApplicationModal);
        PlaceOver(this, owner);
        show();
        KeepFrameInside(this);
        QEventLoop loop;
        // Exit ends the loop through this pointer. The loop lives on this stack frame, so the
        // pointer is meant for the time of the call; afterwards only the local code is used, as
        // the window may be on its way out.
        m_pModalLoop = &loop;
        const int code = loop.exec();
        return code;
    }
    case 0:
        // Changing the parent hides a window, so show has to follow. The sheet flag is set in the
        // same call.
        if (parent)
            setParent(parent->window(), windowFlags() | Qt::Sheet);
        setWindowModality(Qt::WindowModal);
        show();
        return 3;
    // An unknown mode shows nothing: the window, which no close would delete, discards itself and
    // answers 1.
    default:
        deleteLater();
        return 1;
    }
}

void CZQPV_DlgPreference::placeFrames()
{
    // Top-down: the page area and the list fill the height above the buttons' band.
    const QWidget* content = centralWidget();
    // Falls back to the window's size while the central widget has none.
    const int w = content->width() > 0 ? content->width() : width();
    const int h = content->height() > 0 ? content->height() : height();
    const bool rtl = isRightToLeft();
    // Mirrors a left edge for right-to-left. Example: in a width of 900 the list, 200 wide at 0,
    // moves to 700.
    const auto x = [rtl, w](int left, int width) { return rtl ? w - left - width : left; };
    m_scrollView->setGeometry(x(kListWidth, w - kListWidth), 0, w - kListWidth, std::max(h - kButtonsBand, 0));
    // The list sticks out by one unit above and below the page area: with a height of 600 the area
    // ends at 540 and the list runs from -1 to 541.
    m_pList->setGeometry(x(0, kListWidth), -1, kListWidth, std::max(h - kButtonsBand + 2, 0));
    m_pSeparator->setGeometry(0, h - kButtonsBand + 2, w, 2);
    // Example: a height of 600 gives 600 - 15 - 30 = 555.
    const int y = h - kButtonBottom - kButtonHeight;
    m_pHelp->setGeometry(x(10, kButtonWidth), y, kButtonWidth, kButtonHeight);
    // In a width of 900 this button covers 590 to 740 and OK follows from 740 to 890, leaving 10
    // at the edge.
    m_pDefaults->setGeometry(x(w - 310, kButtonWidth), y, kButtonWidth, kButtonHeight);
    m_pOK->setGeometry(x(w - 160, kButtonWidth), y, kButtonWidth, kButtonHeight);
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Room for a vertical scroll bar is kept free, so its appearance does not force a horizontal
    // one. Example: an area of 700 with a bar of 16 offers 676. The height of 0 sets no minimum.
    // The new width takes effect at the next layout of the page.
    m_UIItems.SetParentSize(m_scrollView->width() - extent - 8, 0);
}

void CZQPV_DlgPreference::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeFrames();
}

// ---- The page ----

void CZQPV_DlgPreference::UpdateUILayout()
{
    m_UIControll.SetValue(m_nRBNID, UIID::Function, m_nCtrlID);
    m_UIItems.SetCtrlAction(nullptr);
    m_UIItems.Release();
    m_UIItems.ClearCtrlItem();
    m_UIItems.UpdateUI(1);
    // An empty panel still gets a page of 1 by 1.
    m_pPage->resize(std::max(m_UIItems.GetWidth(), 1), std::max(m_UIItems.GetHeight(), 1));
    m_scrollView->horizontalScrollBar()->setValue(0);
    m_scrollView->verticalScrollBar()->setValue(0);
    m_UIItems.SetCtrlAction(this);
    setToolTips();
}

void CZQPV_DlgPreference::setToolTips()
{
    const bool web = m_UIControll.GetValue(m_nRBNID, UIID::ManualKind) == CM_WEB_MANUAL;
    for (CUIItemCore& item : m_UIItems.GetItem()) {
        QWidget* control = item.CtrlInstance();
        // Items that are pure layout, such as row ends, have no control.
        if (!control)
            continue;
        const int id = item.CtrlID();
        // A control's id also serves as the id of its tool tip string. The network selector is an
        // exception, and with a web manual the three help controls take the texts of their web
        // versions.
        int stringID = id == AppControl::NetworkSelector ? 9326 : id;
        if (web && id == AppControl::HelpMain)
            stringID = AppControl::HelpWebMain;
        else if (web && id == AppControl::HelpPage3)
            stringID = AppControl::HelpWebPage3;
        else if (web && id == AppControl::HelpPage4)
            stringID = AppControl::HelpWebPage4;
        const QString text = ReadStringData(m_nRBNID, stringID).trimmed();
        if (!text.isEmpty())
            control->setToolTip(text);
    }
}

// The scroll area does not resize its page, so its scroll bars follow the size set here.
void CZQPV_DlgPreference::UpdateScrollBar()
{
    m_pPage->resize(std::max(m_UIItems.GetWidth(), 1), std::max(m_UIItems.GetHeight(), 1));
}

void CZQPV_DlgPreference::UpdateUI()
{
    // The help button only where a manual exists: the web manual, or the device's help book.
    bool help = m_UIControll.GetValue(m_nRBNID, UIID::ManualKind) == CM_WEB_MANUAL;
    const int device = m_UIControll.GetValue(m_nRBNID, UIID::CurrentDevice);
    if (!help && device > 0)
        help = m_UIControll.GetValue(m_nRBNID, static_cast<uint32_t>(device) - 0xFC0000u) == CM_HELP_BOOK;
    m_pHelp->setVisible(help);
}

void CZQPV_DlgPreference::setDefaultButton()
{
    m_pOK->setDefault(true);
}

void CZQPV_DlgPreference::resetDefaultButton()
{
    m_pOK->setDefault(false);
}

// Taking the focus away ends an edit in progress, so its text reaches the controller before the
// caller goes on. Callers that can be refused test HasFieldError right afterwards. A focus in
// another window is left alone.
void CZQPV_DlgPreference::endEditing()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus))
        focus->clearFocus();
}

// ---- Events ----

void CZQPV_DlgPreference::OnClicked(int tag)
{
    // A new click starts without the old error; if ending the edit fails again, the flag is set
    // anew.
    m_UIItems.ResetFieldError();
    // Handling a click can end and delete this window. The pointer turns null then, and the
    // members are touched afterwards only if it has not.
    const QPointer<CZQPV_DlgPreference> alive(this);
    switch (tag) {
    case AppControl::OK:
        Exit(1);
        return;
    case AppControl::Cancel:
        // The flag covers just this one call, so that later entries are handled normally again.
        m_UIItems.SetInputCancel();
        m_UIItems.OnClicked(tag);
        m_UIItems.ResetInputCancel();
        break;
    case kHelp:
        uiOpener().LaunchManual(kHelp, m_nRBNID);
        m_UIControll.SetUIAction(m_nRBNID, 0, kHelp, CM_ACTS_FOR_ITSELF);
        break;
    case kDefaults:
        m_UIControll.SetUIAction(m_nRBNID, 0, kDefaults, CM_ACTS_FOR_ITSELF);
        m_UIItems.OnClicked(kDefaults);
        // The control's action may have closed the window.
        if (!alive)
            return;
        // The general page's defaults also put the temporary folder back.
        if (m_nCtrlID == kGeneralPage)
            WriteStringData(m_nRBNID, UIID::TemporaryFolder, SystemTemporaryFolder());
        // Restoring the defaults can change values throughout the page, so it is built anew
        // instead of refreshed.
        UpdateUILayout();
        UpdateUI();
        break;
    default:
        m_UIItems.OnClicked(tag);
        if (alive && tag == kPreferencesButton && m_UIItems.IsRequireUpdateLayout())
            UpdateUILayout();
        break;
    }
    // Tested in this order: the members may be read only while the window exists.
    if (alive && !m_bEnded && m_UIItems.IsUpdate())
        UpdateScrollBar();
}

void CZQPV_DlgPreference::OnSelendOK(int tag, int value)
{
    m_UIItems.OnSelendOK(tag, value);
    // The rebuild destroys the pop-up whose signal is running: it follows the event.
    QTimer::singleShot(0, this, [this, tag] {
        if (m_bEnded)
            return;
        if (tag == AppControl::Device) {
            // Another scanner has other pages.
            GetItems();
            SetupTabItem();
            if (!m_ToolBarItem.isEmpty())
                OnTcnSelChangeTabSettings(m_ToolBarItem.contains(QString::number(m_nTabCurSel))
                                              ? QString::number(m_nTabCurSel)
                                              : m_ToolBarItem.first());
            UpdateUI();
        }
        if (m_UIItems.IsUpdate())
            UpdateScrollBar();
    });
}

void CZQPV_DlgPreference::controlTextDidEndEditing(int tag, const QString& text)
{
    QString shown = text;
    // A slash would separate folders in a path, so the prefix "a/b" is passed on as "a:b".
    if (tag == AppControl::FilePrefix)
        shown.replace(QLatin1Char('/'), QLatin1Char(':'));
    m_UIItems.OnKillFocus(tag, shown);
}

void CZQPV_DlgPreference::OnPushScanEvent()
{
    // Brings a half-typed entry into the settings before they are saved.
    endEditing();
    m_UIControll.SaveSettings(m_nRBNID);
}

// ---- The end ----

bool CZQPV_DlgPreference::Exit(int code)
{
    if (m_bEnded)
        return true;
    if (code == 1 || code == 2)
        endEditing();
    if (m_UIItems.HasFieldError())
        return false;
    m_UIItems.SetCtrlAction(nullptr);
    // Puts back the function that setCtrlID replaced, so the caller finds the controller as it
    // was.
    if (m_nOrgPage != 0)
        m_UIControll.SetValue(m_nRBNID, UIID::Function, m_nOrgPage);
    // Set before close, so that closeEvent accepts instead of starting Exit again, and waiting
    // timers do nothing.
    m_bEnded = true;
    m_bEnding = true;
    auto& windows = openWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    // The loop in DoModal returns this code to the caller, after the rest of this method has run.
    if (m_bIsSheetDialog == 1 && m_pModalLoop)
        m_pModalLoop->exit(code);
    // Delete-on-close defers the deletion to the event loop, so the members used below still
    // exist.
    close();
    m_bEnding = false;
    m_ToolBarItem.clear();
    // The opener's end function comes last, when the window is closed and no longer among the open
    // ones.
    if (m_function)
        m_function(m_This, m_pParent);
    return true;
}

// A close begun by Exit passes straight to the notice at the end. The close box comes here first
// and runs Exit with code 2; if the entry being edited is wrong, the event is ignored and the
// window stays.
void CZQPV_DlgPreference::closeEvent(QCloseEvent* event)
{
    if (!m_bEnding && !m_bEnded) {
        // An older error must not block the close box; an edit still open is checked again inside
        // Exit.
        m_UIItems.ResetFieldError();
        if (!Exit(2)) {
            m_UIItems.ResetInputCancel();
            event->ignore();
            return;
        }
    }
    m_UIControll.SetUIAction(m_nRBNID, 0, kClosed, 0);
    event->accept();
}
