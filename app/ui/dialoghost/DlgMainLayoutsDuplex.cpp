// The turn-over dialogs of a manual two-sided scan: one layout per binding edge and sheet direction,
// all of one family (a heading, three pictures with a caption under each, the button row).
#include "base/AppCodes.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include <functional>

namespace {

// The three pictures (string ids of their image names) and the three captions of one member.
struct TurnOver {
    int images[3];
    int captions[3];
};

constexpr TurnOver kLeftLong{{700, 701, 702}, {9002, 9003, 9004}};
constexpr TurnOver kLeftShort{{703, 704, 705}, {9005, 9006, 9007}};
constexpr TurnOver kTopLong{{706, 707, 708}, {9009, 9010, 9011}};
constexpr TurnOver kTopShort{{709, 710, 711}, {9012, 9013, 9014}};

constexpr int kColumn = 160;
constexpr int kTextHeight = 120;

// Appends one record (type, control id, string id, value, list).
using AddFn = std::function<void(int, int, int, int, const std::vector<int>&)>;

// The family's rows. A picture does not advance the position: the column spaces after the first two
// put the three pictures at the starts of the three columns, above their captions.
void addTurnOverRows(const TurnOver& member, const AddFn& add)
{
    add(CtrlType::Columns, 0, 0, 0, {kColumn, kColumn, kColumn});
    add(CtrlType::WrappedLabel, 0, AppString::TurnOverHeading, 0, {kColumn, kTextHeight});
    add(CtrlType::RowEnd, 0, 0, 0, {});
    add(CtrlType::Image, AppControl::Picture1, 0, member.images[0], {});
    add(CtrlType::ColumnSpace, 0, 0, 0, {});
    add(CtrlType::Image, AppControl::Picture2, 0, member.images[1], {});
    add(CtrlType::ColumnSpace, 0, 0, 0, {});
    add(CtrlType::Image, AppControl::Picture3, 0, member.images[2], {});
    add(CtrlType::RowEnd, 0, 0, 0, {});
    for (int caption : member.captions)
        add(CtrlType::WrappedLabel, 0, caption, 0, {kColumn, kTextHeight});
    add(CtrlType::RowEnd, 0, 0, 0, {});
    add(CtrlType::Line, 0, 0, 0, {});
    add(CtrlType::RowEnd, 0, 0, 0, {});
    add(CtrlType::ButtonRow, 0, 0, 0, {});
    add(CtrlType::PushButton, AppControl::Cancel, AppString::Cancel, CM_ACTS_FOR_ITSELF, {100});
    add(CtrlType::PushButton, AppControl::OK, AppString::OK, CM_ACTS_FOR_ITSELF, {100});
    add(CtrlType::RowEnd, 0, 0, 0, {});
}

}  // namespace

void CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_LEFT_LONG()
{
    m_UIItems.ClearCtrlItem();
    addTurnOverRows(kLeftLong, [this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); });
}

void CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_LEFT_SHORT()
{
    m_UIItems.ClearCtrlItem();
    addTurnOverRows(kLeftShort, [this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); });
}

void CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_TOP_LONG()
{
    m_UIItems.ClearCtrlItem();
    addTurnOverRows(kTopLong, [this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); });
}

void CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_TOP_SHORT()
{
    m_UIItems.ClearCtrlItem();
    addTurnOverRows(kTopShort, [this](int t, int id, int s, int v, const std::vector<int>& l) { AddRecord(t, id, s, v, l); });
}
