// The fixed layouts of the progress dialog, the auto-scan message and the push-scan panels: the
// progress rows by the newest progress record, the four multi-page panels, the two panel-button
// information dialogs and the panel between pages.
#include "base/AppCodes.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include <functional>
#include <iterator>

namespace {

// Appends one record (type, control id, string id, value, list).
using AddFn = std::function<void(int, int, int, int, const std::vector<int>&)>;

// Image string ids of the panels' icons.
constexpr int kIconColor = 788;
constexpr int kIconBlack = 789;
constexpr int kIconCustom = 821;
constexpr int kIconPDF = 822;
constexpr int kIconEnd = 823;

// The seven- and five-button information dialogs: the rows that differ between the two.
struct ButtonInformation {
    bool seven;
    std::vector<int> columns;
    std::vector<int> lastColumns;
    int firstIcon;
    int firstCaption;
    int description;
    std::vector<int> descriptionSize;
};
const ButtonInformation kSevenButtons{true, {36, 100, 400}, {400, 36, 100}, kIconColor, 9244, 9248, {}};
const ButtonInformation kFiveButtons{false, {36, 120, 340}, {360, 36, 100}, kIconPDF, 9251, 9249, {-1, 100}};

void addIconRow(const AddFn& add, int icon, int caption)
{
    add(CtrlType::Image, 0, 0, icon, {36, 36});
    add(CtrlType::ColumnSpace, 0, 0, 0, {});
    add(CtrlType::Label, 0, caption, 0, {});
}

void addGap(const AddFn& add)
{
    add(CtrlType::ButtonRow, 0, 0, 0, {});
    add(CtrlType::RowEnd, 0, 0, 0, {});
}

void addButtonInformation(const AddFn& add, const ButtonInformation& d)
{
    add(CtrlType::Columns, 0, 0, 0, d.columns);
    add(CtrlType::Label, 0, 9243, 0, {-1, 30});
    add(CtrlType::RowEnd, 0, 0, 0, {});
    addGap(add);
    addIconRow(add, d.firstIcon, d.firstCaption);
    add(CtrlType::WrappedLabel, AppControl::PanelDescription, d.description, 0, d.descriptionSize);
    add(CtrlType::RowEnd, 0, 0, 0, {});
    if (d.seven) {
        addIconRow(add, kIconBlack, 9245);
        add(CtrlType::RowEnd, 0, 0, 0, {});
        addIconRow(add, kIconCustom, 9246);
        add(CtrlType::RowEnd, 0, 0, 0, {});
        addGap(add);
    }
    add(CtrlType::Line, d.seven ? AppControl::PanelSeparator : 0, 0, 0, {});
    add(CtrlType::RowEnd, 0, 0, 0, {});
    addIconRow(add, kIconEnd, 9247);
    add(CtrlType::WrappedLabel, 0, 9250, 0, {-1, 30});
    add(CtrlType::RowEnd, 0, 0, 0, {});
    addGap(add);
    add(CtrlType::Columns, 0, 0, 0, d.lastColumns);
    add(CtrlType::CheckBox, AppControl::ButtonInformation, AppString::DoNotShowAgain, CM_OFF, {});
    add(CtrlType::ButtonRow, 0, 0, 0, {});
    add(CtrlType::PushButton, AppControl::OK, AppString::OK, CM_ACTS_FOR_ITSELF, {100});
    add(CtrlType::RowEnd, 0, 0, 0, {});
}

// The multi-page panels: end or scan the next page; the scan-next button carries the member's icon.
void addMultiPagePanel(const AddFn& add, int icon)
{
    add(CtrlType::Columns, 0, 0, 0, {150, 150, 150, 150});
    add(CtrlType::WrappedLabel, 0, AppString::MultiPageMessage, 0, {-1, 120});
    add(CtrlType::RowEnd, 0, 0, 0, {});
    add(CtrlType::ColumnSpace, 0, 0, 0, {});
    add(CtrlType::PushButton, AppControl::MultiPageEnd, AppString::Finish, CM_ACTS_FOR_ITSELF, {150, 48, kIconEnd});
    add(CtrlType::PushButton, AppControl::MultiPageNext, AppString::ScanNext, CM_ACTS_FOR_ITSELF, {150, 48, icon});
    add(CtrlType::RowEnd, 0, 0, 0, {});
}

// The status text of the progress layout for a device message.
int ProgressStatusString(int32_t message)
{
    // Compared as an unsigned number: negative messages are past the table. Message 11 (the work
    // on the pages after the scan) has a text of its own: 9104 is the error that the scanner could
    // not be opened.
    static constexpr int kStatus[] = {9303, 9324, 9303, 9305, 9306, 9304, 9307, 9309,
                                      9310, 9311, 9302, AppString::StatusProcessingImages, 9308};
    const auto m = static_cast<uint32_t>(message);
    return m < std::size(kStatus) ? kStatus[m] : AppString::StatusScanning;
}

}  // namespace

void CZQPV_DlgMain::UpdateUILayoutProgress()
{
    // The record the window shows: the one its refresh took, which also chose this layout.
    const SM_ProgressInfo_struct& record = m_oldProgressData;
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(8, 0);
    AddRecord(CtrlType::Columns, 0, 0, 0, {120, 120, 120});
    AddRecord(CtrlType::WrappedLabel, AppControl::StatusText, ProgressStatusString(record.uiScanStatusMsg), 0, {-1, 60});
    AddRecord(CtrlType::RowEnd, 0, 0);
    if (record.uiScanStatusProgressInfo == 1 || record.uiScanStatusProgressInfo == 2) {
        AddRecord(CtrlType::Progress, AppControl::ProgressBar, 0, record.uiScanStatusProgressInfo == 1 ? 1 : 0);
        AddRecord(CtrlType::RowEnd, 0, 0);
    }
    if (record.uiScanStatusCancelButton == 1) {
        AddRecord(CtrlType::ColumnSpace, 0, 0);
        AddRecord(CtrlType::PushButton, AppControl::ScanCancel, AppString::Cancel, CM_ACTS_FOR_ITSELF);
        AddRecord(CtrlType::RowEnd, 0, 0);
    }
    if (record.uiScanPage != 0) {
        AddRecord(CtrlType::ButtonRow, 0, 0);
        AddRecord(CtrlType::RightLabel, AppControl::PageNumberLabel, AppString::PageNumber,
                  static_cast<int>(record.uiScanPage));
        AddRecord(CtrlType::RowEnd, 0, 0);
    }
}

void CZQPV_DlgMain::UpdateUILayoutAutoScanMessage()
{
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(8, 0);
    AddRecord(CtrlType::Columns, 0, 0, 0, {455});
    AddRecord(CtrlType::WrappedLabel, AppControl::AutoScanText, AppString::AutoScanMessage, 0, {-1, 80});
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::CheckBox, AppControl::AutoScanMessage, AppString::DoNotShowAgain, CM_OFF);
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::ButtonRow, 0, 0);
    AddRecord(CtrlType::PushButton, AppControl::HelpSource, AppString::Help, CM_ACTS_FOR_ITSELF, {120});
    AddRecord(CtrlType::PushButton, AppControl::OK, AppString::OK, CM_ACTS_FOR_ITSELF, {120});
    AddRecord(CtrlType::RowEnd, 0, 0);
}

void CZQPV_DlgMain::UpdateUILayoutSFSPushScan7Button()
{
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(8, 8);
    addButtonInformation([this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); },
                         kSevenButtons);
}

void CZQPV_DlgMain::UpdateUILayoutSFSPushScan5Button()
{
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(8, 0);
    addButtonInformation([this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); },
                         kFiveButtons);
}

void CZQPV_DlgMain::UpdateUILayoutSFSPushScanColor()
{
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(8, 0);
    addMultiPagePanel([this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); },
                      kIconColor);
}

void CZQPV_DlgMain::UpdateUILayoutSFSPushScanBlack()
{
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(8, 0);
    addMultiPagePanel([this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); },
                      kIconBlack);
}

void CZQPV_DlgMain::UpdateUILayoutSFSPushScanCustom()
{
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(8, 0);
    addMultiPagePanel([this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); },
                      kIconCustom);
}

void CZQPV_DlgMain::UpdateUILayoutSFSPushScanPDF()
{
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(8, 0);
    addMultiPagePanel([this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); },
                      kIconPDF);
}

void CZQPV_DlgMain::UpdateUILayoutMFPPushScan()
{
    // No column list: the control model's default columns apply.
    m_UIItems.ClearCtrlItem();
    m_UIItems.SetOffset(8, 0);
    AddRecord(CtrlType::WrappedLabel, 0, AppString::ScanFinishMessage, 0, {580, 120});
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::ButtonRow, 0, 0);
    AddRecord(CtrlType::PushButton, AppControl::Cancel, AppString::Finish, CM_ACTS_FOR_ITSELF, {100, -1});
    AddRecord(CtrlType::PushButton, AppControl::OK, AppString::ScanNext, CM_ACTS_FOR_ITSELF, {100, -1});
    AddRecord(CtrlType::RowEnd, 0, 0);
}
