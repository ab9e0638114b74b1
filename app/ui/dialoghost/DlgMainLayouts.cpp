// The dialog host window's layouts: the choice of a layout by dialog id, the rebuild of the
// controls, the window's size, the function buttons' images and the controls' tool tips, and the
// standard layouts (the main window, the settings sub-dialogs and the Cancel/OK row of the rest).
#include "base/AppCodes.h"
#include "base/ResourceImages.h"
#include "base/Strings.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/widgets/ControlWidgets.h"
#include "windowing/WindowPlacement.h"

#include <QAbstractButton>
#include <QMenuBar>

namespace {

// The image of a function button by its index (the strings name the images).
constexpr int kFunctionImages[] = {712, 713, 714, 715, 716, 717, 718, 712, 824, 825};
constexpr int kDefaultFunctionImage = 712;
// Dialog 8118: its description ends this far below the separator's bottom edge.
constexpr int kDescriptionBelowSeparator = 30;
constexpr int kButtonWidth = 100;

bool isHelpButton(int id)
{
    return id == AppControl::HelpMain || id == AppControl::HelpPage3 || id == AppControl::HelpPage4;
}

// The index of a function button's image: by control id when its list holds at most a size, else
// the list's third element.
int functionImageIndex(const CUIItemCore& item)
{
    const std::vector<int>& list = item.Items();
    if (list.size() >= 3)
        return list[2];
    switch (item.CtrlID()) {
    case CM_FUNCTION_PHOTO: return 1;
    case CM_FUNCTION_DOCUMENT: return 2;
    case CM_FUNCTION_COPY: return 3;
    case CM_FUNCTION_DRIVER_DIALOG: return 4;
    case CM_FUNCTION_STITCH: return 5;
    case CM_FUNCTION_CUSTOM: return 6;
    case CM_FUNCTION_OCR: return 8;
    case CM_FUNCTION_MAIL: return 9;
    default: return 0;
    }
}

int functionImageString(const CUIItemCore& item)
{
    const int index = functionImageIndex(item);
    return index >= 0 && index < static_cast<int>(std::size(kFunctionImages)) ? kFunctionImages[index]
                                                                                : kDefaultFunctionImage;
}

}  // namespace

// ---- The dispatch ----

CZQPV_DlgMain::LayoutOperation CZQPV_DlgMain::LayoutFor(int dialogID, uint32_t scanStatusMsg)
{
    switch (dialogID) {
    case CM_FUNCTION_MAIN: return &CZQPV_DlgMain::UpdateUILayoutOneClick;
    case CM_PAGE_FEEDER:
    case CM_PAGE_FORMAT:
    case CM_PAGE_DUPLEX_OUTPUT: return &CZQPV_DlgMain::UpdateUILayoutMisc;
    case AppControl::PaperSize: return &CZQPV_DlgMain::UpdateUILayoutDocumentSize;
    case AppControl::CopyScale: return &CZQPV_DlgMain::UpdateUILayoutScaling;
    case AppDialog::About: return &CZQPV_DlgMain::UpdateUILayoutAbout;
    case AppDialog::ApplicationList: return &CZQPV_DlgMain::UpdateUILayoutAddApplication;
    case AppDialog::TurnOverLeftLong: return &CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_LEFT_LONG;
    case AppDialog::TurnOverLeftShort: return &CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_LEFT_SHORT;
    case AppDialog::TurnOverTopLong: return &CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_TOP_LONG;
    case AppDialog::TurnOverTopShort: return &CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_TOP_SHORT;
    case AppDialog::Progress:
        // The progress dialog shows the multi-page panel the engine's message asks for.
        switch (scanStatusMsg) {
        case 13: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScanPDF;
        case 14: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScanColor;
        case 15: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScanBlack;
        case 16: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScanCustom;
        default: return &CZQPV_DlgMain::UpdateUILayoutProgress;
        }
    case CM_FUNCTION_PULL_SELECTOR: return &CZQPV_DlgMain::UpdateUILayoutSelectorPullScan;
    case CM_FUNCTION_PUSH_SELECTOR: return &CZQPV_DlgMain::UpdateUILayoutSelectorPushScan;
    case AppDialog::AutoScanMessage: return &CZQPV_DlgMain::UpdateUILayoutAutoScanMessage;
    case AppDialog::ButtonInformation7: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScan7Button;
    case AppDialog::ButtonInformation5: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScan5Button;
    case AppDialog::PanelColor: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScanColor;
    case AppDialog::PanelBlack: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScanBlack;
    case AppDialog::PanelCustom: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScanCustom;
    case AppDialog::PanelPDF: return &CZQPV_DlgMain::UpdateUILayoutSFSPushScanPDF;
    case AppDialog::ScanFinish: return &CZQPV_DlgMain::UpdateUILayoutMFPPushScan;
    case AppDialog::SendList: return &CZQPV_DlgMain::UpdateUILayoutAddSend;
    default: return &CZQPV_DlgMain::UpdateUILayoutDefault;
    }
}

void CZQPV_DlgMain::UpdateUILayout()
{
    (this->*LayoutFor(m_nCtrlID, m_oldProgressData.uiScanStatusMsg))();

    // The old controls go (detached first: a control being destroyed reports nothing more), the
    // settings controller's rows of the dialog's page and the layout's rows are built behind them.
    setCtrlAction(nullptr);
    m_UIItems.Release();
    m_UIItems.UpdateUI(1);
    m_UIItems.ClearCtrlItem();

    if (m_nCtrlID == AppDialog::ButtonInformation7)
        stretchDescription();
    sizeToPanel();
    m_UIItems.SetResizeFlag(1);
    decorateControls();
    setCtrlAction(this);
    relayoutApplicationList();
}

void CZQPV_DlgMain::stretchDescription()
{
    QWidget* label = m_UIItems.GetInstance(AppControl::PanelDescription);
    QWidget* separator = m_UIItems.GetInstance(AppControl::PanelSeparator);
    if (!label || !separator)
        return;
    // Top-down: the label keeps its top edge and reaches 30 points below the separator's bottom.
    const QRect l = label->geometry();
    const QRect s = separator->geometry();
    const int bottom = s.y() + s.height() + kDescriptionBelowSeparator;
    label->setGeometry(l.x(), l.y(), l.width(), bottom - l.y());
}

void CZQPV_DlgMain::ResizeToPanel()
{
    sizeToPanel();
}

int CZQPV_DlgMain::widthForPanel(int panelWidth) const
{
    // The window manager cuts a title that does not fit: a narrow panel is centred in a window as
    // wide as its title bar needs.
    return std::max(panelWidth, TitleWidth(windowTitle()));
}

void CZQPV_DlgMain::sizeToPanel()
{
    const int w = std::max(m_UIItems.GetWidth(), 1);
    const int h = std::max(m_UIItems.GetHeight(), 1);
    const int windowWidth = widthForPanel(w);
    const int menu = m_pMenuBar ? m_pMenuBar->sizeHint().height() : 0;
    const QRect old = geometry();
    if (m_pMenuBar)
        m_pMenuBar->setGeometry(0, 0, windowWidth, menu);
    m_pContent->setGeometry((windowWidth - w) / 2, menu, w, h);
    // Qt keeps the top-left corner on a resize: the top edge stays, and a window at x 0 or y 0
    // does not move. The progress dialog also keeps its horizontal centre once it is on screen.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (m_nCtrlID == AppDialog::Progress && isVisible() && old.x() != 0 && old.y() != 0)
        move(x() + (old.width() - windowWidth) / 2, y());
    setFixedSize(windowWidth, h + menu);
}

// ---- Images and tool tips ----

void CZQPV_DlgMain::decorateControls()
{
    for (CUIItemCore& item : m_UIItems.GetItem()) {
        QWidget* control = item.CtrlInstance();
        if (!control)
            continue;
        if (item.CtrlType() == CtrlType::FunctionButton)
            if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                const QImage image = ResourceImageOfString(m_nRBNID, functionImageString(item));
                if (!image.isNull()) {
                    button->setIcon(QIcon(QPixmap::fromImage(image)));
                    button->setIconSize(image.size());
                }
            }

        const int id = item.CtrlID();
        // OK and Cancel say what they do; their ids are also strings of other roles (string 1
        // names the about panel's picture).
        if (id == AppControl::OK || id == AppControl::Cancel)
            continue;
        if (isHelpButton(id)) {
            // The text is read when it is asked for: the kind of manual may change meanwhile.
            control->removeEventFilter(this);
            control->installEventFilter(this);
            continue;
        }
        const int stringID = id == CM_FUNCTION_DRIVER_DIALOG ? AppString::ToolTipDriverDialog : id;
        const QString text = ReadStringData(m_nRBNID, stringID).trimmed();
        if (text.isEmpty())
            continue;
        if (auto* pair = qobject_cast<CZQPV_AddRemoveButtons*>(control)) {
            for (int segment = 0; segment < 2; ++segment)
                pair->button(segment)->setToolTip(ReadStringData(m_nRBNID, id + segment).trimmed());
        } else if (auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(control)) {
            if (QRadioButton* cell = matrix->cellWithTag(id))
                cell->setToolTip(text);
        } else {
            control->setToolTip(text);
        }
    }
}

// ---- The standard layouts ----

void CZQPV_DlgMain::AddRecord(int type, int id, int stringID, int value, const std::vector<int>& list)
{
    m_UIItems.AddCtrlItem(CUIItemCore(m_UIItems.GetRBNID(), id, stringID, type, value, list));
}

void CZQPV_DlgMain::UpdateUILayoutOneClick()
{
    // Every row of the main window is the settings controller's.
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(0, 0);
}

void CZQPV_DlgMain::UpdateUILayoutDefault()
{
    m_UIItems.ClearCtrlItem();
    AddRecord(CtrlType::ButtonRow, 0, 0);
    AddRecord(CtrlType::PushButton, AppControl::Cancel, AppString::Cancel, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::PushButton, AppControl::OK, AppString::OK, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::RowEnd, 0, 0);
}

void CZQPV_DlgMain::UpdateUILayoutMisc()
{
    // The settings sub-dialogs: a third button puts the page's settings back.
    m_UIItems.ClearCtrlItem();
    AddRecord(CtrlType::ButtonRow, 0, 0);
    AddRecord(CtrlType::PushButton, AppControl::Cancel, AppString::Cancel, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::PushButton, AppControl::RestoreDefaults, AppString::RestoreDefaults, CM_ACTS_FOR_ITSELF,
              {kButtonWidth});
    AddRecord(CtrlType::PushButton, AppControl::OK, AppString::OK, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::RowEnd, 0, 0);
}
