// The fixed layouts of the small dialogs: the application and send-to lists, the network
// selectors, the custom scale and document size, and the about panel. Each reads the settings
// values it shows once, when it builds its records.
#include "base/AppCodes.h"
#include "base/CustomSize.h"
#include "bindings/UIControllInterface.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

namespace {

// Builds the record list of one dialog at a time. A layout method empties m_UIItems and then
// appends records of type, control id, string id, value and number list in display order, with a
// RowEnd record closing each row. The two list dialogs and the two network selectors go through a
// helper per family, which is handed the list itself; the other layouts append through AddRecord.
// The clearing has to come first, since the appends only add to what the list already holds.
constexpr int kButtonWidth = 100;
constexpr int kSelectorButtonWidth = 120;
constexpr int kListControl = 8032;
constexpr int kAddSegment = 8011;
constexpr int kRemoveSegment = 8012;
constexpr int kSendKind = 9330;
constexpr int kSendKindCaption = 9329;
constexpr int kPicture = 8000;
constexpr int kSelectorImage = 7999;
constexpr int kTree = 7042;
constexpr int kTreeCaption = 9611;
constexpr int kTreeCaptionString = 9236;
constexpr int kPushSelectorButtonString = 9233;
constexpr int kPullDescription = 9609;
constexpr int kPullDescriptionString = 9234;
constexpr int kPushDescription = 9610;
constexpr int kPushDescriptionString = 9235;
constexpr int kScaleCaption = 9151;
constexpr int kScaleUnit = 9152;
constexpr int kWidthCaption = 9156;
constexpr int kHeightCaption = 9121;
constexpr int kUnitCaption = 9155;
constexpr int kAboutText = 9000;
constexpr int kAboutCaption = 8025;
constexpr int kAboutCaptionString = 9136;
constexpr int kAboutPopUp = 8079;
constexpr int kAboutFirstButton = 3860;
constexpr int kAboutSecondButton = 3861;
// The about pop-up's entries, in the order they are shown.
constexpr int kAboutEntries[] = {8043, 8044, 8045, 8046, 8076, 8047, 8048, 8064, 8051, 8053, 8054, 8055,
                                 8056, 8049, 8050, 8057, 8058, 8081, 8059, 8060, 8061, 8063, 8062, 8080,
                                 8065, 8066, 8067, 8068, 8069, 8070, 8071, 8052, 8072, 8073, 8074, 8075};

}  // namespace

// ---- The application lists ----

namespace {

// The two lists differ by the send-to list's check box (off at every layout) alone.
void addListRecords(CUIItems& items, bool sendKind)
{
    // Taken from the list because a free function has no window to ask; each record made below
    // carries this same number.
    const int rbnid = items.GetRBNID();
    // Takes the type first, while CUIItemCore wants id, string and then type. All of these are
    // plain ints, so a swapped pair would still compile.
    const auto add = [&](int type, int id, int stringID, int value = 0, const std::vector<int>& list = {}) {
        items.AddCtrlItem(CUIItemCore(rbnid, id, stringID, type, value, list));
    };
    items.ClearCtrlItem();
    add(CtrlType::Table, kListControl, 0);
    add(CtrlType::RowEnd, 0, 0);
    // One record stands for both segments: it goes by the id of the first, 8011, and 8012 appears
    // only in its list.
    add(CtrlType::AddRemove, kAddSegment, 0, 0, {kAddSegment, kRemoveSegment});
    add(CtrlType::ColumnSpace, 0, 0);
    add(CtrlType::RowEnd, 0, 0);
    // The check box brings its own row end. With that row end outside the branch, the application
    // list would gain an empty row above the line.
    if (sendKind) {
        add(CtrlType::CheckBox, kSendKind, kSendKindCaption, CM_OFF);
        add(CtrlType::RowEnd, 0, 0);
    }
    add(CtrlType::Line, 0, 0);
    add(CtrlType::RowEnd, 0, 0);
    add(CtrlType::ButtonRow, 0, 0);
    add(CtrlType::PushButton, AppControl::Cancel, AppString::Cancel, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    add(CtrlType::PushButton, AppControl::OK, AppString::OK, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    add(CtrlType::RowEnd, 0, 0);
}

}  // namespace

void CZQPV_DlgMain::UpdateUILayoutAddApplication()
{
    addListRecords(m_UIItems, false);
}

void CZQPV_DlgMain::UpdateUILayoutAddSend()
{
    addListRecords(m_UIItems, true);
}

// ---- The network selectors ----

namespace {

// One entry of a selector's last row. The id and string count only for a PushButton; for another
// type they are dropped, so zeros do.
struct SelectorButton {
    int type;
    int id;
    int string;
};

// Both selectors share the picture, the tree and the spacing; only the description and the last
// row come from the caller. The button list is read during the call and not kept, so a braced
// temporary is enough.
void addSelectorRecords(CUIItems& items, int description, int descriptionString,
                               std::initializer_list<SelectorButton> buttons)
{
    const int rbnid = items.GetRBNID();
    const auto add = [&](int type, int id, int stringID, int value = 0, const std::vector<int>& list = {}) {
        items.AddCtrlItem(CUIItemCore(rbnid, id, stringID, type, value, list));
    };
    items.ClearCtrlItem();
    items.SetOffset(8, 0);
    // This column set and the one further down both add up to 660 (60 + 600 and 500 + 160), so the
    // upper and lower parts are equally wide.
    add(CtrlType::Columns, 0, 0, 0, {60, 600});
    add(CtrlType::Image, kPicture, 0, kSelectorImage, {48, 48});
    // A picture does not advance the position, so without this space the description would start
    // on top of it in the first column.
    add(CtrlType::ColumnSpace, 0, 0);
    add(CtrlType::WrappedLabel, description, descriptionString, 0, {-1, 80});
    add(CtrlType::RowEnd, 0, 0);
    // A new Columns record replaces the widths for the rows after it, so it has to follow the row
    // end of the description.
    add(CtrlType::Columns, 0, 0, 0, {500, 160});
    add(CtrlType::Label, kTreeCaption, kTreeCaptionString);
    add(CtrlType::ButtonRow, 0, 0);
    add(CtrlType::RowEnd, 0, 0);
    add(CtrlType::Tree, kTree, 0);
    add(CtrlType::RowEnd, 0, 0);
    add(CtrlType::ButtonRow, 0, 0);   // a gap of 4 points
    add(CtrlType::RowEnd, 0, 0);
    // Entries are added in the order given. Push buttons get the common width of 120, and another
    // type goes in as a bare record. The row end stands after the loop, which keeps all of them in
    // one row.
    for (const SelectorButton& b : buttons)
        if (b.type == CtrlType::PushButton)
            add(b.type, b.id, b.string, CM_ACTS_FOR_ITSELF, {kSelectorButtonWidth});
        else
            add(b.type, 0, 0);
    add(CtrlType::RowEnd, 0, 0);
}

}  // namespace

void CZQPV_DlgMain::UpdateUILayoutSelectorPullScan()
{
    // Gives the row Help, ButtonRow, push selector, OK: Help comes before the ButtonRow record,
    // the other two after it.
    addSelectorRecords(m_UIItems, kPullDescription, kPullDescriptionString,
                       {{CtrlType::PushButton, AppControl::HelpSelector, AppString::Help},
                        {CtrlType::ButtonRow, 0, 0},
                        {CtrlType::PushButton, AppControl::PushNetworkSelector, kPushSelectorButtonString},
                        {CtrlType::PushButton, AppControl::OK, AppString::OK}});
}

void CZQPV_DlgMain::UpdateUILayoutSelectorPushScan()
{
    addSelectorRecords(m_UIItems, kPushDescription, kPushDescriptionString,
                       {{CtrlType::ButtonRow, 0, 0}, {CtrlType::PushButton, AppControl::OK, AppString::OK}});
}

// ---- The custom scale and document size ----

void CZQPV_DlgMain::UpdateUILayoutScaling()
{
    const int scale = m_UIControll.GetValue(m_nRBNID, UIID::CustomScale);
    m_UIItems.ClearCtrlItem();
    AddRecord(CtrlType::Columns, 0, 0, 0, {100, 100, 140});
    AddRecord(CtrlType::RightLabel, 0, kScaleCaption);
    // The stored scale goes in unchanged as the value; the last two numbers of the list are its
    // limits.
    AddRecord(CtrlType::NumberField, AppControl::CustomScale, 0, scale, {-1, 0, CustomSize::kScaleMin, CustomSize::kScaleMax});
    AddRecord(CtrlType::RightLabel, 0, kScaleUnit);
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::Line, 0, 0);
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::ButtonRow, 0, 0);
    AddRecord(CtrlType::PushButton, AppControl::Cancel, AppString::Cancel, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::PushButton, AppControl::RestoreDefaults, AppString::RestoreDefaults, CM_ACTS_FOR_ITSELF,
              {kButtonWidth});
    AddRecord(CtrlType::PushButton, AppControl::OK, AppString::OK, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::RowEnd, 0, 0);
}

void CZQPV_DlgMain::UpdateUILayoutDocumentSize()
{
    const int unit = m_UIControll.GetValue(m_nRBNID, UIID::DisplayUnit);
    const int width = m_UIControll.GetValue(m_nRBNID, UIID::CustomWidth);
    const int height = m_UIControll.GetValue(m_nRBNID, UIID::CustomHeight);
    m_UIItems.ClearCtrlItem();
    AddRecord(CtrlType::Columns, 0, 0, 0, {100, 100, 180});
    AddRecord(CtrlType::RightLabel, 0, kWidthCaption);
    // Width and height share the lower limit, but each has its own upper one.
    AddRecord(CtrlType::NumberField, AppControl::CustomWidth, 0, width, {-1, 0, CustomSize::kLengthMin, CustomSize::kWidthMax});
    // The two unit labels get no string here, and their control ids differ so that each can be
    // reached by itself.
    AddRecord(CtrlType::Label, AppControl::SizeUnitLabelLetter, 0);
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::RightLabel, 0, kHeightCaption);
    AddRecord(CtrlType::NumberField, AppControl::CustomHeight, 0, height, {-1, 0, CustomSize::kLengthMin, CustomSize::kHeightMax});
    AddRecord(CtrlType::Label, AppControl::SizeUnitLabel, 0);
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::RightLabel, 0, kUnitCaption);
    // The value is the string id of the chosen entry, not the unit number, and must be one of the
    // two in the list. CM_UNIT_INCH selects UnitInch; any other stored number selects
    // UnitMillimetre.
    AddRecord(CtrlType::PopUp, AppControl::LengthUnit, 0,
              unit == CM_UNIT_INCH ? AppString::UnitInch : AppString::UnitMillimetre,
              {AppString::UnitMillimetre, AppString::UnitInch});
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::Line, 0, 0);
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::ButtonRow, 0, 0);
    AddRecord(CtrlType::PushButton, AppControl::Cancel, AppString::Cancel, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::PushButton, AppControl::RestoreDefaults, AppString::RestoreDefaults, CM_ACTS_FOR_ITSELF,
              {kButtonWidth});
    AddRecord(CtrlType::PushButton, AppControl::OK, AppString::OK, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::RowEnd, 0, 0);
}

// ---- The about panel ----

void CZQPV_DlgMain::UpdateUILayoutAbout()
{
    m_UIItems.ClearCtrlItem();
    AddRecord(CtrlType::Columns, 0, 0, 0, {60, 300});
    AddRecord(CtrlType::Image, kPicture, 0, 1);
    AddRecord(CtrlType::ColumnSpace, 0, 0);
    AddRecord(CtrlType::WrappedLabel, AppControl::CopyrightLabel, kAboutText, 0, {200, 80});
    AddRecord(CtrlType::RowEnd, 0, 0);
    // The rows from here to the pop-up use columns of 100 and 200; the 60 and 300 of the top are
    // set again for the buttons.
    AddRecord(CtrlType::Columns, 0, 0, 0, {100, 200});
    AddRecord(CtrlType::Line, 0, 0);
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::Label, kAboutCaption, kAboutCaptionString);
    AddRecord(CtrlType::RowEnd, 0, 0);
    // The pop-up starts on the first entry, 8043, so reordering the array also changes what is
    // shown at first. The array is copied into a vector because the record's list is one.
    AddRecord(CtrlType::PopUp, kAboutPopUp, 0, kAboutEntries[0],
              std::vector<int>(std::begin(kAboutEntries), std::end(kAboutEntries)));
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::Line, 0, 0);
    AddRecord(CtrlType::RowEnd, 0, 0);
    AddRecord(CtrlType::Columns, 0, 0, 0, {60, 300});
    AddRecord(CtrlType::ButtonRow, 0, 0);
    // The buttons keep the ordinary OK and Cancel ids and differ only in their captions, 3860 and
    // 3861, so code that goes by id sees the usual pair.
    AddRecord(CtrlType::PushButton, AppControl::OK, kAboutFirstButton, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::PushButton, AppControl::Cancel, kAboutSecondButton, CM_ACTS_FOR_ITSELF, {kButtonWidth});
    AddRecord(CtrlType::RowEnd, 0, 0);
}
