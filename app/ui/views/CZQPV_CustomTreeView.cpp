// The tree of groups, radio buttons and check boxes.
#include "ui/views/CZQPV_CustomTreeView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace {

// Shows a flat list of typed rows as a two-level tree and turns clicks into changes of that list.
// The list is the master: addOutlineView builds the tree items from it and stores in each the
// row's type and list position. A click takes that position to setObjectValue, which changes the
// list and has refreshRow copy the new type to the item, from which the row delegate draws.
// Opening or closing a group is written back to the list too. After the list is replaced,
// addOutlineView has to run before the tree shows it.
constexpr int kPositionRole = Qt::UserRole + 1;

}  // namespace

void CZQPV_CustomTreeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    const int type = index.data(Qt::UserRole).toInt();
    // A row without a stored type reads as 0, a group type, and so gets the standard drawing too.
    if (type != CZQPV_CustomTreeViewItem::kRadioOff && type != CZQPV_CustomTreeViewItem::kRadioOn &&
        type != CZQPV_CustomTreeViewItem::kCheckOff && type != CZQPV_CustomTreeViewItem::kCheckOn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionButton button;
    button.rect = option.rect;
    button.direction = option.direction;   // right to left: the indicator on the right
    button.palette = option.palette;
    button.fontMetrics = option.fontMetrics;
    button.text = index.data(Qt::DisplayRole).toString();
    // Type 21 gives a check box that is on, type 10 a radio button that is off.
    const bool on = type == CZQPV_CustomTreeViewItem::kRadioOn || type == CZQPV_CustomTreeViewItem::kCheckOn;
    button.state = (on ? QStyle::State_On : QStyle::State_Off) |
                   ((option.state & QStyle::State_Enabled) ? QStyle::State_Enabled : QStyle::State_None);
    const bool radio = type == CZQPV_CustomTreeViewItem::kRadioOff || type == CZQPV_CustomTreeViewItem::kRadioOn;
    style->drawControl(radio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, &button, painter, widget);
}

CZQPV_CustomTreeView::CZQPV_CustomTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    // Clicks highlight nothing, but the tree still has a current item, which addOutlineView
    // carries over a rebuild.
    setSelectionMode(QAbstractItemView::NoSelection);
    // The view does not own its delegate, so the parent given here is what deletes it.
    setItemDelegate(new CZQPV_CustomTreeRowDelegate(this));
    setLayoutDirection(QApplication::layoutDirection());
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (isEnabled())
            setObjectValue(positionOf(item));
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { expansionChanged(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { expansionChanged(item, false); });
}

QList<int> CZQPV_CustomTreeView::groupPositions() const
{
    QList<int> groups;
    for (int i = 0; i < m_array_.size(); ++i)
        if (m_array_.at(i).isGroup())
            groups << i;
    return groups;
}

int CZQPV_CustomTreeView::numberOfChildren(int group) const
{
    int n = 0;
    // With types 1, 10, 11, 0, 20 the groups are at 0 and 3; group 0 counts positions 1 and 2 and
    // stops at 3.
    for (int i = group + 1; i < m_array_.size() && !m_array_.at(i).isGroup(); ++i)
        ++n;
    return n;
}

int CZQPV_CustomTreeView::childPosition(int group, int child) const
{
    return group + 1 + child;
}

void CZQPV_CustomTreeView::addOutlineView()
{
    const QTreeWidgetItem* current = currentItem();
    // Kept as a number because clear() deletes the items and would leave the pointer dangling.
    const int remembered = current ? positionOf(const_cast<QTreeWidgetItem*>(current)) : -1;
    // Keeps setExpanded below from reaching expansionChanged while the tree is half built.
    const QSignalBlocker block(this);
    clear();
    for (int group : groupPositions()) {
        auto* top = new QTreeWidgetItem(this, QStringList{m_array_.at(group).m_string_});
        top->setData(0, Qt::UserRole, m_array_.at(group).m_nType_);
        top->setData(0, kPositionRole, group);
        for (int c = 0; c < numberOfChildren(group); ++c) {
            const int position = childPosition(group, c);
            auto* row = new QTreeWidgetItem(top, QStringList{m_array_.at(position).m_string_});
            row->setData(0, Qt::UserRole, m_array_.at(position).m_nType_);
            row->setData(0, kPositionRole, position);
        }
        top->setExpanded(m_array_.at(group).m_nType_ == CZQPV_CustomTreeViewItem::kGroupExpanded);
    }
    // The position may have no item any more if the list has changed; then no row becomes current.
    if (remembered >= 0)
        if (QTreeWidgetItem* again = itemOf(remembered))
            setCurrentItem(again);
}

void CZQPV_CustomTreeView::setObjectValue(int position)
{
    if (position < 0 || position >= m_array_.size())
        return;
    CZQPV_CustomTreeViewItem& row = m_array_[position];
    switch (row.m_nType_) {
    case CZQPV_CustomTreeViewItem::kCheckOn:
        row.m_nType_ = CZQPV_CustomTreeViewItem::kCheckOff;
        refreshRow(position);
        break;
    case CZQPV_CustomTreeViewItem::kCheckOff: {
        // Counts over the whole list, not just the group: with two boxes on, 2 < 3 lets a third go
        // on; with three, the click changes nothing.
        int on = 0;
        for (const CZQPV_CustomTreeViewItem& r : m_array_)
            on += r.m_nType_ == CZQPV_CustomTreeViewItem::kCheckOn ? 1 : 0;
        if (on < kMaxChecked) {
            row.m_nType_ = CZQPV_CustomTreeViewItem::kCheckOn;
            refreshRow(position);
        }
        break;
    }
    case CZQPV_CustomTreeViewItem::kRadioOff: {
        // The group: the rows after the nearest group row above, up to the next group row.
        int first = position, last = position;
        while (first > 0 && !m_array_.at(first - 1).isGroup())
            --first;
        while (last + 1 < m_array_.size() && !m_array_.at(last + 1).isGroup())
            ++last;
        // Every row of the span gets a radio type, so a radio group must hold nothing else. For
        // types 1, 10, 10, 11 and a click on position 2, the span is 1 to 3: row 2 becomes 11, row
        // 3 becomes 10 and row 1 is left untouched.
        for (int i = first; i <= last; ++i) {
            const int type = i == position ? CZQPV_CustomTreeViewItem::kRadioOn : CZQPV_CustomTreeViewItem::kRadioOff;
            if (m_array_.at(i).m_nType_ != type) {
                m_array_[i].m_nType_ = type;
                refreshRow(i);
            }
        }
        break;
    }
    default:
        break;   // a radio button that is on, and group rows
    }
}

void CZQPV_CustomTreeView::expansionChanged(QTreeWidgetItem* item, bool expanded)
{
    const int position = positionOf(item);
    if (position < 0 || !m_array_.at(position).isGroup())
        return;
    // The group remembers whether it is open, so that a rebuilt tree shows it the same way.
    m_array_[position].m_nType_ = expanded ? CZQPV_CustomTreeViewItem::kGroupExpanded
                                           : CZQPV_CustomTreeViewItem::kGroupCollapsed;
    item->setData(0, Qt::UserRole, m_array_.at(position).m_nType_);
}

void CZQPV_CustomTreeView::refreshRow(int position)
{
    // Setting the role makes the tree repaint the row; a position without an item is skipped.
    if (QTreeWidgetItem* item = itemOf(position))
        item->setData(0, Qt::UserRole, m_array_.at(position).m_nType_);
}

QTreeWidgetItem* CZQPV_CustomTreeView::itemOf(int position) const
{
    // Searches groups and their children only, as addOutlineView builds no deeper level.
    for (int t = 0; t < topLevelItemCount(); ++t) {
        QTreeWidgetItem* top = topLevelItem(t);
        if (top->data(0, kPositionRole).toInt() == position)
            return top;
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->data(0, kPositionRole).toInt() == position)
                return top->child(c);
    }
    return nullptr;
}

int CZQPV_CustomTreeView::positionOf(QTreeWidgetItem* item) const
{
    // An item without the role would read as 0, the first list row, so every item needs its
    // position set when it is built.
    return item ? item->data(0, kPositionRole).toInt() : -1;
}
