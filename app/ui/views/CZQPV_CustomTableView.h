// The list of after-scan applications and folders: one column of titles with icons, rows 48 high,
// at most ten entries, that takes dropped folders or applications (by its select mode) and hands
// them to its delegate.
#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QUrl>

// What the list tells its host.
class CZQPV_CustomTableDelegate {
public:
    virtual ~CZQPV_CustomTableDelegate() = default;
    // A dropped file (flag true: it came by a drop): 0 added, -1 not, or a status code.
    virtual int AddItemToListCtrl(const QString& path, bool flag) = 0;
};

// The entries and their icons, and the judgement of a drop.
class CZQPV_CustomTableViewDocument final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxItems = 10;
    // Bits of the select mode.
    static constexpr int kFolders = 1;
    static constexpr int kApplications = 2;

    explicit CZQPV_CustomTableViewDocument(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The title and icon a row shows: an image of the icon list for its first rows, else the
    // entry's description (a path, an "@" word or a title).
    QString rowTitle(int row) const;
    QIcon rowIcon(int row) const;

    void addItem(const QString& entry, const QString& imageName);
    // Appends entries, keeping only the first ten in all.
    void addItems(const QStringList& entries);
    // Removes the entry of a row (not its image name).
    void removeRow(int row);
    void deleteAllItems();

    // The drop rules: the last file decides whether the drag is acceptable; ten entries refuse it.
    Qt::DropAction draggingEntered(const QList<QUrl>& files);
    Qt::DropAction draggingUpdated() const { return m_bIsAcceptable ? Qt::CopyAction : Qt::IgnoreAction; }
    void draggingExited() { m_bIsEnable = false; }

    QStringList m_stringList;
    QStringList m_iconList;
    bool m_bIsAcceptable = false;
    int m_nSelectMode = 0;
    bool m_bIsEnable = false;   // a drop is hovering

    void reload();
};

// Draws a row: its image at the leading end and its title beside it, centred vertically.
class CZQPV_CustomCell final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The drawn image of a row in its frame.
    static QRect imageRect(const QRect& frame, QSize image, bool rightToLeft);
    // The title's rectangle for a text `textHeight` high; `imageWidth` is the drawn image's width.
    static QRect titleRect(const QRect& frame, int imageWidth, int textHeight, bool rightToLeft);
    // A title in `width`: one line when it fits, else two broken at a blank (the second cut with
    // an ellipsis), else one line cut with an ellipsis.
    static QStringList titleLines(const QFontMetrics& metrics, const QString& title, int width);
};

class CZQPV_CustomTableView final : public QListView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 48;
    static constexpr int kRowPitch = 50;   // rows and the gap between them

    explicit CZQPV_CustomTableView(QWidget* parent = nullptr);

    void setSelectMode(int mode) { m_document->m_nSelectMode = mode; }
    // Not owned; null detaches the host.
    void setDelegate(CZQPV_CustomTableDelegate* delegate) { m_delegate = delegate; }
    CZQPV_CustomTableDelegate* delegate() const { return m_delegate; }
    int selectedRow() const;
    void setSelected(int row);
    void selectRowIndexes(const QList<int>& rows, bool extend);
    void selectLastItem();
    void addItem(const QString& entry, const QString& imageName = QString());
    void addItems(const QStringList& entries);
    void removeItem();
    void deleteAllItems();
    // Scrolls the rows so that y = row x 50 is at the top.
    void scrollRowToVisible(int row);
    int ItemsCount() const { return static_cast<int>(m_document->m_stringList.size()); }
    void setTag(int tag) { m_nCtrlID = tag; }
    int tag() const { return m_nCtrlID; }
    CZQPV_CustomTableViewDocument* document() const { return m_document; }

protected:
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    int m_nCtrlID = 0;
    CZQPV_CustomTableViewDocument* m_document;
    CZQPV_CustomTableDelegate* m_delegate = nullptr;
};
