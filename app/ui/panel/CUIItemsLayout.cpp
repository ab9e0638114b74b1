// A panel's layout: a size pass that walks the rows for the panel's width, height and the scaling
// of the large buttons, and a placement pass that frames every control. Items follow each other in
// rows that end with a row end (3400); columns give the widths; group boxes nest their rows.
#include "ui/panel/CUIItems.h"
#include "ui/views/ControlMetrics.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGroupInnerReduction = 24;     // a group box's contents are this much narrower
constexpr int kAddRemoveWidth = 56;           // the add-and-remove pair as the mirror sees it
// The row after a group box or its caption starts with this image height, so its labels and check
// boxes are centred in 26 units although no image has set a height.
constexpr int kRowImageAfterGroup = 26;

bool isImage(int type)
{
    return type == CtrlType::Image || type == CtrlType::CentredImage || type == CtrlType::RightImage;
}

bool rightToLeft()
{
    return QApplication::layoutDirection() == Qt::RightToLeft;
}

// A length times a factor, truncated; a product that is whole in exact arithmetic stays whole.
int scaled(int length, double factor)
{
    // Example: 100 times 1.15 is 114.99999999999999 in floating point and would be cut to 114; the
    // nudge of 1e-9 away from zero makes it 115.
    const double v = length * factor;
    return static_cast<int>(std::trunc(v + (v >= 0 ? 1e-9 : -1e-9)));
}

}  // namespace

// What a walk over the items carries besides its cursor. CalcTotal sets one up for the size pass
// and LayoutUIItem one for the placement; measureGroupBox works on a copy, so the widths it clears
// stay intact outside.
struct CUIItems::Pass {
    bool placement = false;
    std::vector<int> columns;
    int margin = 4;
    int panelWidth = -1;      // the size pass's W, the placement's P
    int widestBoxCaption = 0;
    int available = 0;        // out: the column width the last item was sized in
};

int CUIItems::nextVisible(size_t i) const
{
    for (size_t j = i + 1; j < m_vecCtrlItems.size(); ++j)
        if (m_vecCtrlItems[j].IsVisible())
            return static_cast<int>(j);
    return -1;
}

// Hidden items take no place, so neighbours are looked up among the visible ones; 0 stands for no
// neighbour.
int CUIItems::nextType(size_t i) const
{
    const int j = nextVisible(i);
    return j < 0 ? 0 : m_vecCtrlItems[static_cast<size_t>(j)].CtrlType();
}

int CUIItems::previousType(size_t i) const
{
    // The test comes before the decrement, so the unsigned index starts at i - 1 and an i of 0
    // runs no iteration.
    for (size_t j = i; j-- > 0;)
        if (m_vecCtrlItems[j].IsVisible())
            return m_vecCtrlItems[j].CtrlType();
    return 0;
}

// The gaps count in the sum but are not scaled, and each width is truncated, so the result can
// fall short of the total. Example: {160, 180, 120} with a margin of 4 sums to 468; a total of 936
// gives {320, 360, 240}, which fills 928 with its gaps.
void CUIItems::AdjustColumnWidth(std::vector<int>& columns, int total, PVSize margin) const
{
    if (columns.empty())
        return;
    int64_t sum = 0;
    for (int c : columns)
        sum += c;
    sum += static_cast<int64_t>(columns.size() - 1) * margin.nWidth;
    // A zero sum would be a division by zero below; an exact fit needs no change.
    if (sum == 0 || sum == total)
        return;
    for (int& c : columns)
        c = static_cast<int>(static_cast<int64_t>(c) * total / sum);
}

// Moves the cursor past one item of the given size. The row height already contains the margin
// below the row, so a row end just adds it to y. Both passes and the two look-ahead walks step
// through here, which keeps their positions in agreement.
void CUIItems::NextControlPos(PVLayout& cursor, const CUIItemCore& item, PVSize size, PVSize margin) const
{
    const int m = margin.nWidth;
    const int w = size.nWidth, h = size.nHeight;
    switch (item.CtrlType()) {
    case CtrlType::RowEnd:
        cursor.x = cursor.startX + m + m_LayoutOffset.nWidth;
        cursor.y += cursor.rowHeight;
        cursor.column = cursor.rowHeight = cursor.rowImageHeight = 0;
        break;
    case CtrlType::Indent:
        cursor.x += item.Value() * m;
        break;
    // These leave no gap behind them: the next item starts where they end.
    case CtrlType::ButtonRow:
    case CtrlType::IconButton:
    case CtrlType::VerticalLine:
        cursor.x += w;
        cursor.rowHeight = std::max(cursor.rowHeight, h + m);
        ++cursor.column;
        break;
    // An image moves neither x nor the column, because the control beside it shares its column;
    // itemSize shifts or narrows that control by the image's width.
    case CtrlType::Image:
    case CtrlType::CentredImage:
    case CtrlType::RightImage:
        cursor.rowHeight = std::max(cursor.rowHeight, h + m);
        cursor.rowImageHeight = std::max(cursor.rowImageHeight, h);
        break;
    // Contents are placed in the box's own coordinates, starting at 8 margins from its top. The y
    // to go on from is stacked. Example with a margin of 4: a box at y 40, 100 high, stacks 144,
    // its contents start at y 32, and its end brings y back to 148.
    case CtrlType::GroupBox:
        cursor.boxes.push_back(cursor.y + h + m);
        cursor.x = cursor.startX + m;
        cursor.y = 8 * m;
        break;
    case CtrlType::GroupBoxEnd:
        cursor.x = cursor.startX + m;
        // An end without an open box keeps its y; popping the empty stack would be undefined.
        if (!cursor.boxes.empty()) {
            cursor.y = m + cursor.boxes.back();
            cursor.boxes.pop_back();
        }
        cursor.column = cursor.rowHeight = 0;
        cursor.rowImageHeight = kRowImageAfterGroup;
        break;
    case CtrlType::GroupCaptionEnd:
        cursor.x = cursor.startX + m;
        cursor.y += cursor.rowHeight;
        cursor.column = cursor.rowHeight = 0;
        cursor.rowImageHeight = kRowImageAfterGroup;
        break;
    // Uses up a column without giving the row any height.
    case CtrlType::ColumnSpace:
        cursor.x += m + w;
        ++cursor.column;
        break;
    // The stepper lies over the field before it, which has already moved the cursor.
    case CtrlType::Stepper:
        break;
    default:
        cursor.x += m + w;
        cursor.rowHeight = std::max(cursor.rowHeight, h + m);
        ++cursor.column;
        break;
    }
}

// The adjustments build on each other, so their order matters: column width, scaling, spanning the
// panel, images, indent, then the items measured by a walk of their own. Beside an image it also
// moves the cursor's x, so a caller must read the position after this call.
PVSize CUIItems::itemSize(size_t i, PVLayout& cursor, Pass& pass)
{
    const CUIItemCore& item = m_vecCtrlItems[i];
    const int type = item.CtrlType();
    const int m = pass.margin;
    const int depth = static_cast<int>(cursor.boxes.size());
    const int n = static_cast<int>(pass.columns.size());
    // Past the last column the width of the first one is used.
    const int c = cursor.column < n ? cursor.column : 0;
    int a = n > 0 ? pass.columns[static_cast<size_t>(c)] : 0;
    // The outer columns give up 2 margins for each open box: with a margin of 4 and one box, the
    // first and the last column are 8 narrower.
    if (c == 0 || c == n - 1)
        a -= depth * 2 * m;
    pass.available = a;

    PVSize s = type == CtrlType::VerticalLine ? item.GetCtrlSize(a, m_sizeParent.nHeight)
                                              : item.GetCtrlSize(a, cursor.rowImageHeight);
    // The size pass is still finding m_dUIScaling, so the large buttons grow in the placement
    // only. A push button with eight values in its list counts as a large one.
    if (pass.placement &&
        (type == CtrlType::FunctionButton || (type == CtrlType::PushButton && item.Items().size() == 8)))
        s.nWidth = scaled(s.nWidth, m_dUIScaling);
    if (type == CtrlType::WrappingLabel && item.TextHeight() > 0)
        s.nHeight = item.TextHeight();

    // A lone item of the first column spans the panel, less the sides of the open group boxes.
    if (cursor.column == 0 && s.nWidth == a && nextType(i) == CtrlType::RowEnd) {
        // With no width offered, the widest group box caption found so far sets the panel's width.
        if (!pass.placement && pass.panelWidth < 0 && pass.widestBoxCaption > 0)
            pass.panelWidth = pass.widestBoxCaption - 2 * m;
        // Example: a panel of 600 with one open box and a margin of 4 leaves 600 - 24 = 576.
        if (pass.placement || pass.panelWidth > 0)
            s.nWidth = pass.panelWidth - depth * 6 * m;
    }

    // Adds the height of one cell, whose width follows from the count across and gaps of 12.
    // Example: 600 wide with 3 across gives (612 - 36) / 3 = 192.
    if (pass.placement && type == CtrlType::Thumbnails) {
        const int across = std::max(1, item.Items().size() > 2 ? item.Items()[2] : 1);
        s.nHeight += (s.nWidth + 12 - 12 * across) / across;
    }

    if (type == CtrlType::PushButton || type == CtrlType::CheckBox || type == CtrlType::Radio ||
        type == CtrlType::Slider) {
        // Beside an image the control takes the rest of the image's column.
        const auto imageWidth = [&](int j) {
            const auto& list = m_vecCtrlItems[static_cast<size_t>(j)].Items();
            return list.empty() ? 0 : list[0];
        };
        // The image before did not move the cursor, so the control steps over it here and loses
        // the same width, which keeps its right edge in the column.
        if (isImage(previousType(i))) {
            for (size_t j = i; j-- > 0;)
                if (m_vecCtrlItems[j].IsVisible()) {
                    cursor.x += imageWidth(static_cast<int>(j));
                    s.nWidth -= imageWidth(static_cast<int>(j));
                    break;
                }
        }
        if (isImage(nextType(i)))
            s.nWidth -= imageWidth(nextVisible(i));
    }
    // The indent has already moved x by this amount; taking it off the width keeps the right edge
    // in place.
    if (type != CtrlType::FunctionButton && previousType(i) == CtrlType::Indent) {
        for (size_t j = i; j-- > 0;)
            if (m_vecCtrlItems[j].IsVisible()) {
                s.nWidth -= m_vecCtrlItems[j].Value() * m;
                break;
            }
    }
    if (type == CtrlType::ButtonRow && pass.placement)
        s.nWidth = buttonRowWidth(i, cursor, pass);
    if (type == CtrlType::GroupBox) {
        const PVSize box = measureGroupBox(i, pass);
        s = {box.nWidth - depth * 6 * m, box.nHeight};
    }
    // The size pass leaves the width as it is, because CalcTotal compares it with the caption to
    // find how much to widen.
    if (pass.placement)
        s.nWidth = std::max(s.nWidth, item.TextWidth());
    // Set again because buttonRowWidth sizes other items with this same pass and overwrites it.
    pass.available = a;
    return s;
}

PVSize CUIItems::measureGroupBox(size_t i, Pass& pass)
{
    // The box's contents, walked with a cursor of their own that starts with the box itself.
    Pass inner = pass;
    // In the size pass the box takes the panel's width and this walk is needed for the height
    // alone, so the columns are cleared.
    if (!inner.placement)
        std::fill(inner.columns.begin(), inner.columns.end(), 0);
    PVLayout fresh;
    const PVSize margin{pass.margin, pass.margin};
    // Stepping over the box at size zero opens it: x at one margin, y at 8 margins, depth 1. A
    // single row 20 high with a margin of 4 then gives a box height of 32 + 24 = 56.
    NextControlPos(fresh, m_vecCtrlItems[i], {0, 0}, margin);
    int widest = fresh.x;
    int nested = 0;
    for (size_t j = i + 1; j < m_vecCtrlItems.size(); ++j) {
        const CUIItemCore& item = m_vecCtrlItems[j];
        if (!item.IsVisible())
            continue;
        // An end met with no nested box open belongs to the box being measured; the others close a
        // box inside it.
        if (item.CtrlType() == CtrlType::GroupBoxEnd) {
            if (nested == 0)
                break;
            --nested;
        }
        if (item.CtrlType() == CtrlType::GroupBox)
            ++nested;
        const PVSize s = item.CtrlType() == CtrlType::Columns ? PVSize{0, 0} : itemSize(j, fresh, inner);
        if (item.CtrlType() == CtrlType::FunctionButton && nextType(j) != CtrlType::RowEnd)
            fresh.x -= pass.margin;
        if (item.CtrlType() != CtrlType::Columns)
            NextControlPos(fresh, item, s, margin);
        widest = std::max(widest, fresh.x);
    }
    // In the placement, contents wider than the panel widen the box.
    const int width = pass.placement ? std::max(pass.panelWidth, widest - 6 * pass.margin) : pass.panelWidth;
    return {width, fresh.y};
}

int CUIItems::buttonRowWidth(size_t i, const PVLayout& cursor, Pass& pass)
{
    // The rest of the row as it will be placed; the space pushes it to the right margin.
    PVLayout fresh;
    // The walk starts behind the space item with x at 0, so its final x is the width of the rest
    // of the row.
    fresh.column = cursor.column + 1;
    fresh.rowImageHeight = cursor.rowImageHeight;
    fresh.boxes = cursor.boxes;
    const PVSize margin{pass.margin, pass.margin};
    bool iconButton = false;
    for (size_t j = i + 1; j < m_vecCtrlItems.size(); ++j) {
        const CUIItemCore& item = m_vecCtrlItems[j];
        if (item.CtrlType() == CtrlType::RowEnd)
            break;
        if (!item.IsVisible())
            continue;
        const PVSize s = itemSize(j, fresh, pass);
        iconButton = iconButton || item.CtrlType() == CtrlType::IconButton;
        if (item.CtrlType() == CtrlType::FunctionButton && nextType(j) != CtrlType::RowEnd)
            fresh.x -= pass.margin;
        NextControlPos(fresh, item, s, margin);
    }
    // An icon button leaves no gap after itself, so one margin is added for a row that has one.
    const int rowWidth = fresh.x + (iconButton ? pass.margin : 0);
    // Example: panel 600, margin 4, no offset, x 4 and 300 for the rest give 304. The rest then
    // ends at 608, and without its trailing gap the last button ends at 604, the panel's right
    // edge.
    return pass.panelWidth + 2 * pass.margin - rowWidth - cursor.x + m_LayoutOffset.nWidth;
}

// The size pass. It returns the panel's width and height, and also leaves two results the
// placement relies on: the widened columns in its argument and the button scaling in m_dUIScaling.
std::pair<int, int> CUIItems::CalcTotal(std::vector<int>& columns, PVSize margin)
{
    const int m = margin.nWidth;
    const int offered = m_sizeParent.nWidth;
    Pass pass;
    pass.columns = columns;
    pass.margin = m;
    pass.panelWidth = offered;
    m_dUIScaling = 1.0;
    std::vector<double> factors(columns.size(), 1.0);
    PVLayout cursor;
    // A negative offset is the start itself, a positive one has the margin added. Example with a
    // margin of 4: -10 starts x at 10, while 10 starts it at 14.
    cursor.x = m_LayoutOffset.nWidth < 0 ? -m_LayoutOffset.nWidth : m_LayoutOffset.nWidth + m;
    cursor.y = m_LayoutOffset.nHeight < 0 ? -m_LayoutOffset.nHeight : m_LayoutOffset.nHeight + 2 * m;
    bool buttonRow = false;
    int stripWidth = -1, stripAcross = 1;
    int last = -1;
    for (size_t i = 0; i < m_vecCtrlItems.size(); ++i)
        if (m_vecCtrlItems[i].IsVisible())
            last = static_cast<int>(i);

    for (size_t i = 0; i < m_vecCtrlItems.size(); ++i) {
        const CUIItemCore& item = m_vecCtrlItems[i];
        if (!item.IsVisible())
            continue;
        const int type = item.CtrlType();
        if (type == CtrlType::Columns) {
            pass.columns = item.Items();
            const int n = static_cast<int>(pass.columns.size());
            // The list's numbers are shares of the offered width. Example: 608 offered, margin 4
            // and {1, 2, 1} leave 600 after the gaps, so the columns become 150, 300 and 150.
            if (offered > 0) {
                int64_t listSum = 0;
                for (int c : pass.columns)
                    listSum += c;
                if (listSum != 0)
                    for (int& c : pass.columns)
                        c = static_cast<int>((offered - (n - 1) * m) * static_cast<int64_t>(c) / listSum);
                int sum = 0;
                for (int c : pass.columns)
                    sum += c;
                if (sum < 0)
                    pass.panelWidth = m_pParent ? m_pParent->width() : 0;
                if (pass.panelWidth < sum)
                    pass.panelWidth = sum + (n - 1) * m;
            }
            factors.assign(pass.columns.size(), 1.0);
            continue;
        }
        const int column = cursor.column;
        const PVSize s = itemSize(i, cursor, pass);
        const int caption = item.TextWidth();
        // A label whose own size asks for the whole width spans the panel: its caption needs a
        // panel that wide, not a column (a heading in a narrow first column would otherwise
        // widen every column by its ratio).
        const bool spansPanel = (type == CtrlType::Label || type == CtrlType::WrappedLabel ||
                                 type == CtrlType::RightLabel || type == CtrlType::WrappingLabel) &&
                                !item.Items().empty() && item.Items().front() == -1;
        if (spansPanel)
            pass.panelWidth = std::max(pass.panelWidth, caption);
        else if (!buttonRow && s.nWidth > 0 && s.nWidth < caption) {
            // A caption wider than its control widens its column, or every large button.
            const double factor = static_cast<double>(caption) / s.nWidth;
            // Example: a caption of 150 in a control of 100 gives the factor 1.5. Without an
            // offered width, or past the last column, it goes to the button scaling instead.
            if (column < static_cast<int>(factors.size()) && offered > 0)
                factors[static_cast<size_t>(column)] = std::max(factors[static_cast<size_t>(column)], factor);
            else
                m_dUIScaling = std::max(m_dUIScaling, factor);
        }
        if (type == CtrlType::ButtonRow)
            buttonRow = true;
        if (type == CtrlType::FunctionButton && nextType(i) != CtrlType::RowEnd)
            cursor.x -= m;   // buttons in a row touch
        if (type == CtrlType::RowEnd) {
            // x began one margin in and ends with a trailing gap, so two margins come off.
            // Example: items of 100 and 200 with a margin of 4 bring x to 312, a row of 304. Left
            // to right, a row with a button row is left out, since its space item is fitted to the
            // panel later.
            if (!(buttonRow && !rightToLeft()))
                pass.panelWidth = std::max(pass.panelWidth, cursor.x - 2 * m - m_LayoutOffset.nWidth);
            buttonRow = false;
        }
        // The last row may lack a row end, so what stands before the last item is measured here.
        // Dividing by the scaling cancels the multiplication of W at the end.
        if (static_cast<int>(i) == last)
            pass.panelWidth = std::max(pass.panelWidth,
                                       scaled(cursor.x - 2 * m - m_LayoutOffset.nWidth, 1.0 / m_dUIScaling));
        if (type == CtrlType::GroupBox)
            pass.widestBoxCaption = std::max(pass.widestBoxCaption, caption);
        // The strip's cell height is left out of its size in this pass and added to the total
        // height at the end.
        if (type == CtrlType::Thumbnails) {
            stripWidth = s.nWidth;
            stripAcross = std::max(1, item.Items().size() > 2 ? item.Items()[2] : 1);
        }
        NextControlPos(cursor, item, s, margin);
    }

    int W = std::max(pass.panelWidth, pass.widestBoxCaption);
    if (offered > 0) {
        int64_t sum = 0;
        for (size_t c = 0; c < columns.size(); ++c) {
            columns[c] = scaled(columns[c], c < factors.size() ? factors[c] : 1.0);
            sum += columns[c];
        }
        sum += static_cast<int64_t>(columns.empty() ? 0 : columns.size() - 1) * m;
        // Example: {220, 270, 120} with 1.5 on the first column becomes 330 + 270 + 120 + 8 = 728;
        // for a W of 600 the scaling is 728 / 600, which brings the width back to 728.
        if (sum > W && W != 0)
            m_dUIScaling = static_cast<double>(sum) / W;
    }
    const int width = scaled(W, m_dUIScaling);
    int height = std::max(cursor.y, m_sizeParent.nHeight);
    if (stripWidth >= 0)
        height += (stripWidth + 10 - 10 * stripAcross) / stripAcross;
    return {width, height};
}

// CalcTotal must run before the first item is placed: it sets the scaling and the column widths
// that itemSize works with here. Hidden items get an empty frame at the origin.
void CUIItems::LayoutUIItem()
{
    const std::vector<PVSize> table = CUIItemCore::GetCtrlItemSize(m_pParent);
    const int m = table[0].nWidth;
    const PVSize margin{m, table[0].nHeight};
    std::vector<int> columns = m_sizeParent.nWidth >= 1 ? std::vector<int>{220, 270, 120}
                                                        : std::vector<int>{160, 180, 120};
    const auto [w0, h0] = CalcTotal(columns, margin);
    Pass pass;
    pass.placement = true;
    pass.margin = m;
    pass.panelWidth = std::max(w0, m_sizeParent.nWidth);
    // The widths to mirror in for right-to-left, innermost last; the first entry is the panel and
    // stays.
    std::vector<PVSize> containers{{w0, h0}};
    AdjustColumnWidth(columns, pass.panelWidth, margin);
    pass.columns = columns;

    PVLayout cursor;
    cursor.x = m_LayoutOffset.nWidth < 0 ? -m_LayoutOffset.nWidth : m_LayoutOffset.nWidth + m;
    cursor.y = m_LayoutOffset.nHeight < 0 ? -m_LayoutOffset.nHeight : m_LayoutOffset.nHeight + 2 * m;
    const bool rtl = rightToLeft();
    int changes = 0;
    for (size_t i = 0; i < m_vecCtrlItems.size(); ++i) {
        CUIItemCore& item = m_vecCtrlItems[i];
        const int type = item.CtrlType();
        PVPoint position{0, 0};
        PVSize size{0, 0};
        // Kept before the cursor moves on, because a row end clears it.
        const int rowImage = cursor.rowImageHeight;
        if (item.IsVisible() && type == CtrlType::Columns) {
            pass.columns = item.Items();
            AdjustColumnWidth(pass.columns, pass.panelWidth, margin);
            int sum = 0;
            for (int c : pass.columns)
                sum += c;
            if (sum < 0)
                pass.panelWidth = m_pParent ? m_pParent->width() : 0;
            // Truncated widths and unscaled gaps can leave the columns short of the panel, which
            // then shrinks to them: {320, 360, 240} in 936 makes it 928.
            if (sum < pass.panelWidth)
                pass.panelWidth = sum + static_cast<int>(pass.columns.size() - 1) * m;
        } else if (item.IsVisible()) {
            size = itemSize(i, cursor, pass);
            const int a = pass.available;
            // Read after itemSize, which may have moved x past an image.
            position = {cursor.x, cursor.y};
            const int r = cursor.rowImageHeight;
            // Example: a label 20 high in a row with a 32 high image moves down by 6.
            if ((type == CtrlType::Label || type == CtrlType::CheckBox) && r > 0)
                position.y += (r - size.nHeight) / 2;
            // Centred by the height of one line, so that the first line of a longer text stays
            // level with the image.
            if ((type == CtrlType::WrappedLabel || type == CtrlType::WrappingLabel) && r > 0)
                position.y += (r - ControlMetrics::LabelHeight()) / 2;
            if (type == CtrlType::CentredImage)
                position.x += (a - size.nWidth) / 2;
            if (type == CtrlType::RightImage)
                position.x += a - size.nWidth;
            // An image after a control moves back over the gap the control left and touches it.
            if (isImage(type) && i > 0) {
                const int before = previousType(i);
                if (before == CtrlType::PushButton || before == CtrlType::CheckBox || before == CtrlType::Radio ||
                    before == CtrlType::Slider)
                    position.x -= m;
            }
            if (type == CtrlType::FunctionButton && nextType(i) != CtrlType::RowEnd)
                cursor.x -= m;
            if (type == CtrlType::Stepper)
                position.x -= m + 2;   // the stepper overlaps the field before it
            // Example: a container of 600 with a margin of 4 and no offset puts an item at x 4,
            // 100 wide, at 504; its right edge of 604 is as far from 608 as its left edge was from
            // 0.
            if (rtl)
                position.x = containers.back().nWidth - position.x + 2 * (m_LayoutOffset.nWidth + m) -
                             (type == CtrlType::AddRemove ? kAddRemoveWidth : size.nWidth);
            // A row wider than the panel widens it for the rows that follow.
            if (type == CtrlType::RowEnd)
                pass.panelWidth = std::max(pass.panelWidth, cursor.x - 2 * m - m_LayoutOffset.nWidth);
            NextControlPos(cursor, item, size, margin);
            if (type == CtrlType::GroupBox)
                containers.push_back({size.nWidth - kGroupInnerReduction, size.nHeight});
            else if (type == CtrlType::GroupBoxEnd && containers.size() > 1)
                containers.pop_back();
        }
        changes += item.SetItemPosition(position, size, rowImage);
        if (static_cast<int>(i) == m_nNeedlessRedraw)
            m_sizeNeedlessRedraw = {0, position.y - m};
    }
    for (CUIItemCore& item : m_vecCtrlItems)
        item.ResetUpdateLayout();
    // The flag is raised but not lowered here; an unchanged layout leaves it as it was.
    if (changes > 0)
        m_bIsUpdateFlag = 1;
    // The width has the margin and the offset on both sides: a panel of 600 with a margin of 4 and
    // no offset gives 608.
    m_size = {pass.panelWidth + 2 * (m + m_LayoutOffset.nWidth), m_LayoutOffset.nHeight + cursor.y};
}
