// The network scanners' tree: group rows with radio buttons or check boxes beneath them, kept as a
// flat list in which every group row starts a group that runs to the next group row.
#pragma once

#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeWidget>

class CZQPV_CustomTreeViewItem {
public:
    // Row types.
    static constexpr int kGroupCollapsed = 0;
    static constexpr int kGroupExpanded = 1;
    static constexpr int kRadioOff = 10;
    static constexpr int kRadioOn = 11;
    static constexpr int kCheckOff = 20;
    static constexpr int kCheckOn = 21;

    CZQPV_CustomTreeViewItem() = default;
    CZQPV_CustomTreeViewItem(const QString& text, int type, unsigned index)
        : m_string_(text), m_nType_(type), m_nIndex_(index)
    {
    }
    bool isGroup() const { return m_nType_ == kGroupCollapsed || m_nType_ == kGroupExpanded; }

    QString m_string_;
    int m_nType_ = 0;
    unsigned m_nIndex_ = 0;
};

// Draws a row as text, a radio button or a check box.
class CZQPV_CustomTreeRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CZQPV_CustomTreeView final : public QTreeWidget {
    Q_OBJECT
public:
    // At most this many check boxes of the whole tree are on.
    static constexpr int kMaxChecked = 3;

    explicit CZQPV_CustomTreeView(QWidget* parent = nullptr);

    void setTag(int tag) { m_nTag_ = tag; }
    int tag() const { return m_nTag_; }
    void setM_array(const QList<CZQPV_CustomTreeViewItem>& rows) { m_array_ = rows; }
    const QList<CZQPV_CustomTreeViewItem>& m_array() const { return m_array_; }

    // Builds the rows from the list (again), expanding the groups of type 1 and keeping the
    // selected row.
    void addOutlineView();
    // A click on row `position` of the list: check boxes toggle (at most three on), a radio button
    // that is off becomes the one on in its group; anything else is left alone.
    void setObjectValue(int position);

    // The number of children of a group row, and the list position of one of them.
    int numberOfChildren(int groupPosition) const;
    int childPosition(int groupPosition, int child) const;
    QList<int> groupPositions() const;

private:
    void refreshRow(int position);
    QTreeWidgetItem* itemOf(int position) const;
    int positionOf(QTreeWidgetItem* item) const;
    void expansionChanged(QTreeWidgetItem* item, bool expanded);

    int m_nTag_ = 0;
    QList<CZQPV_CustomTreeViewItem> m_array_;
};
