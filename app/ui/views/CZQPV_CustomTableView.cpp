// The application list: entries, icons, drawing and file drops.
#include "ui/views/CZQPV_CustomTableView.h"

#include "base/Paths.h"
#include "base/ResourceImages.h"
#include "desktop/PathDescription.h"
#include "ui/views/ControlMetrics.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

// ---- Document ----

CZQPV_CustomTableViewDocument::CZQPV_CustomTableViewDocument(QObject* parent) : QAbstractListModel(parent) {}

int CZQPV_CustomTableViewDocument::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(m_stringList.size());
}

QString CZQPV_CustomTableViewDocument::rowTitle(int row) const
{
    if (row < 0 || row >= m_stringList.size())
        return QString();
    const QString& entry = m_stringList.at(row);
    // Rows with a number below the size of the image list show their entry as it stands. Later
    // rows hold paths, whose title comes from the path's description, or is the path itself when
    // that gives no name.
    if (row < m_iconList.size())
        return entry;
    QString name;
    GetPathDescription(entry, name, nullptr);
    return name.isEmpty() ? entry : name;
}

QIcon CZQPV_CustomTableViewDocument::rowIcon(int row) const
{
    if (row < 0 || row >= m_stringList.size())
        return QIcon();
    // Images are matched to rows by number alone, so entries with an image have to be added before
    // those without one.
    if (row < m_iconList.size()) {
        const QImage image = ResourceImage(m_iconList.at(row));
        return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
    }
    const QString& entry = m_stringList.at(row);
    // This entry is a marker, not a path, so its icon comes from the resources instead of a path
    // description.
    if (entry == QLatin1String("@Evernote")) {
        const QImage image = ResourceImage(QStringLiteral("Evernote_48.png"));
        return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
    }
    QString name;
    QIcon icon;
    GetPathDescription(entry, name, &icon);
    return icon;
}

QVariant CZQPV_CustomTableViewDocument::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return rowTitle(index.row());
    if (role == Qt::DecorationRole) {
        const QIcon icon = rowIcon(index.row());
        // A missing icon is passed on as an empty value, and the cell then draws none.
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    return {};
}

// A model reset makes the attached views drop their selection and current row. That is why the
// view selects a row again after adding several entries or removing one.
void CZQPV_CustomTableViewDocument::reload()
{
    beginResetModel();
    endResetModel();
}

void CZQPV_CustomTableViewDocument::addItem(const QString& entry, const QString& imageName)
{
    m_stringList << entry;
    if (!imageName.isEmpty())
        m_iconList << imageName;
    reload();
}

void CZQPV_CustomTableViewDocument::addItems(const QStringList& entries)
{
    m_stringList << entries;
    // Entries over the limit are cut from the end, so the newest are lost. If the limit were 10,
    // adding 4 entries to 8 would drop the last 2 of them.
    while (m_stringList.size() > kMaxItems)
        m_stringList.removeLast();
    reload();
}

void CZQPV_CustomTableViewDocument::removeRow(int row)
{
    // The view passes -1 when nothing is selected, and that must do nothing.
    if (row < 0 || row >= m_stringList.size())
        return;
    m_stringList.removeAt(row);
    reload();
}

void CZQPV_CustomTableViewDocument::deleteAllItems()
{
    // Both lists are emptied together, since the number of images decides how the rows are read.
    m_stringList.clear();
    m_iconList.clear();
    reload();
}

Qt::DropAction CZQPV_CustomTableViewDocument::draggingEntered(const QList<QUrl>& files)
{
    m_bIsAcceptable = true;
    for (const QUrl& url : files) {
        const QString path = url.toLocalFile();
        m_bIsAcceptable = ((m_nSelectMode & kFolders) && IsDirectory(path)) ||
                          ((m_nSelectMode & kApplications) && IsApplication(path));
    }
    // A full list refuses the drag whatever the files are.
    if (m_stringList.size() >= kMaxItems) {
        m_bIsAcceptable = false;
        return Qt::IgnoreAction;
    }
    if (!m_bIsAcceptable)
        return Qt::IgnoreAction;
    // Set only for an accepted drag; the view's paintEvent reads it to draw the focus frame.
    m_bIsEnable = true;
    return Qt::CopyAction;
}

// ---- Cell ----

QRect CZQPV_CustomCell::imageRect(const QRect& frame, QSize image, bool rightToLeft)
{
    if (image.isEmpty())
        return {frame.x(), frame.y(), 0, 0};
    // A square image fills the row's height; any other keeps its own size.
    const QSize drawn = image.width() == image.height() ? QSize(frame.height(), frame.height()) : image;
    // In a right-to-left layout the image ends at the row's right edge: in a row 200 wide, an
    // image 48 wide starts at 152.
    const int x = rightToLeft ? frame.x() + frame.width() - drawn.width() : frame.x();
    return {x, frame.y(), drawn.width(), drawn.height()};
}

QRect CZQPV_CustomCell::titleRect(const QRect& frame, int imageWidth, int textHeight, bool rightToLeft)
{
    const int h = frame.height();
    // Room for a square image is left out of the width whatever the real image width. For a row of
    // 200 x 48 at the origin with an image 48 wide, the title starts at 56 and is 136 wide; right
    // to left it starts at 8.
    QRect r(frame.x() + 8 + h - (rightToLeft ? imageWidth : 0), frame.y() + 1, frame.width() - 16 - h, h - 2);
    // Text lower than the row is centred: 46 - 16 leaves 30, so the title moves down by 15. Higher
    // text keeps the full rectangle.
    const int free = r.height() - textHeight;
    if (free > 0)
        r = QRect(r.x(), r.y() + free / 2, r.width(), textHeight);
    return r;
}

void CZQPV_CustomCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The style draws the row from a copy without text and icon, which leaves just the background
    // and selection. The icon and the title are then painted on top at the cell's own positions.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect frame = option.rect;
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    int imageWidth = 0;
    if (!icon.isNull()) {
        const QList<QSize> sizes = icon.availableSizes();
        // An icon that lists no sizes is treated as a square of the row's height.
        const QSize natural = sizes.isEmpty() ? QSize(frame.height(), frame.height()) : sizes.last();
        const QRect at = imageRect(frame, natural, rtl);
        imageWidth = at.width();
        icon.paint(painter, at);
    }
    const QString title = index.data(Qt::DisplayRole).toString();
    if (!title.isEmpty()) {
        const QSize text = ControlMetrics::TextSize(widget, title);
        // The first rectangle is for one line. Its width does not depend on the text height, so it
        // already serves to split the title.
        QRect at = titleRect(frame, imageWidth, text.height(), rtl);
        // A title too long for its line takes a second one when the row has room for it.
        QStringList lines = titleLines(option.fontMetrics, title, at.width());
        // A row 48 high has 46 for text, so two lines fit up to a line height of 23. Otherwise the
        // whole title is shortened to a single line, not just its first part.
        if (lines.size() == 2 && 2 * text.height() <= frame.height() - 2)
            at = titleRect(frame, imageWidth, 2 * text.height(), rtl);
        else
            lines = QStringList{option.fontMetrics.elidedText(title, Qt::ElideRight, at.width())};
        painter->save();
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                    : QPalette::Text));
        // There is at least one line here, so the division is valid. Two lines in a height of 32
        // get 16 each.
        const int lineHeight = at.height() / static_cast<int>(lines.size());
        for (int i = 0; i < lines.size(); ++i)
            painter->drawText(QRect(at.x(), at.y() + i * lineHeight, at.width(), lineHeight),
                              Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), lines.at(i));
        painter->restore();
    }
}

// Gives one line or two, never none, so paint can divide by the count.
QStringList CZQPV_CustomCell::titleLines(const QFontMetrics& metrics, const QString& title, int width)
{
    if (metrics.horizontalAdvance(title) <= width)
        return {title};
    // The first line ends at the last blank that lets it fit; the rest is cut to the second.
    for (qsizetype blank = title.lastIndexOf(QLatin1Char(' ')); blank > 0;
         blank = title.lastIndexOf(QLatin1Char(' '), blank - 1)) {
        // Blanks are tried from the end, which makes the first line as long as possible: "Image
        // Batch Viewer" is tried as "Image Batch", then as "Image". A blank at the very start is
        // not used, as it would leave the first line empty.
        const QString first = title.left(blank);
        if (metrics.horizontalAdvance(first) <= width)
            return {first, metrics.elidedText(title.mid(blank + 1), Qt::ElideRight, width)};
    }
    // No blank gives a first line that fits, as with a single long word, so the title is shortened
    // on one line.
    return {metrics.elidedText(title, Qt::ElideRight, width)};
}

QSize CZQPV_CustomCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height is fixed, in keeping with the uniform item sizes set in the view.
    return {option.rect.width(), CZQPV_CustomTableView::kRowHeight};
}

// ---- View ----

CZQPV_CustomTableView::CZQPV_CustomTableView(QWidget* parent) : QListView(parent)
{
    m_document = new CZQPV_CustomTableViewDocument(this);
    setModel(m_document);
    setItemDelegate(new CZQPV_CustomCell(this));
    setFrameShape(QFrame::StyledPanel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Scrolling by pixel makes the scroll bar's value a distance, which scrollRowToVisible counts
    // on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // One point above and below each 48-point row: the rows are 50 apart.
    setSpacing((kRowPitch - kRowHeight) / 2);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    // The viewport covers the rows and is the widget that receives the drag, so it has to accept
    // drops too.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
}

int CZQPV_CustomTableView::selectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    // Gives -1 without a selection, which the document's removeRow ignores.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CZQPV_CustomTableView::setSelected(int row)
{
    if (row < 0 || row >= ItemsCount())
        return;
    selectionModel()->select(m_document->index(row), QItemSelectionModel::Select);
    setCurrentIndex(m_document->index(row));
}

void CZQPV_CustomTableView::selectRowIndexes(const QList<int>& rows, bool extend)
{
    // Cleared before any row is checked, so a list with no valid row leaves nothing selected
    // unless extend is set.
    if (!extend)
        selectionModel()->clearSelection();
    for (int row : rows)
        setSelected(row);
}

void CZQPV_CustomTableView::selectLastItem()
{
    // An empty list has no last row to turn into an index.
    if (ItemsCount() == 0)
        return;
    const QModelIndex last = m_document->index(ItemsCount() - 1);
    selectionModel()->select(last, QItemSelectionModel::ClearAndSelect);
    setCurrentIndex(last);
}

// Unlike addItems this selects nothing, and the document's reset drops any selection there was.
void CZQPV_CustomTableView::addItem(const QString& entry, const QString& imageName)
{
    m_document->addItem(entry, imageName);
}

void CZQPV_CustomTableView::addItems(const QStringList& entries)
{
    m_document->addItems(entries);
    // The last row is looked up after the limit was applied, so it is the last entry that was
    // kept.
    selectLastItem();
}

void CZQPV_CustomTableView::removeItem()
{
    // The selection moves to the last remaining row, not to a neighbour of the removed one. With
    // nothing selected no row goes, but the last one is still selected.
    m_document->removeRow(selectedRow());
    selectLastItem();
}

void CZQPV_CustomTableView::deleteAllItems()
{
    m_document->deleteAllItems();
    selectionModel()->clearSelection();
}

void CZQPV_CustomTableView::scrollRowToVisible(int row)
{
    // Puts the row at the top of the view as far as the range allows: row 3 with a pitch of 50
    // asks for 150.
    verticalScrollBar()->setValue(row * kRowPitch);
}

void CZQPV_CustomTableView::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> files = event->mimeData()->hasUrls() ? event->mimeData()->urls() : QList<QUrl>();
    const Qt::DropAction action = m_document->draggingEntered(files);
    // Repaints so that the focus frame can appear once the document has accepted the drag.
    viewport()->update();
    if (action == Qt::IgnoreAction) {
        // After an ignored enter event Qt sends this view no drop.
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void CZQPV_CustomTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt asks again with each move, so the document's answer has to be given every time. The base
    // class is left out, as it would decide by the model's own drop rules.
    const Qt::DropAction action = m_document->draggingUpdated();
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void CZQPV_CustomTableView::dragLeaveEvent(QDragLeaveEvent*)
{
    // Ends the drag state in the document, and the repaint then updates the focus frame.
    m_document->draggingExited();
    viewport()->update();
}

void CZQPV_CustomTableView::dropEvent(QDropEvent* event)
{
    // Qt sends a drop instead of a leave event, so the drag state has to be ended here as well.
    m_document->draggingExited();
    viewport()->update();
    const QList<QUrl> files = event->mimeData()->hasUrls() ? event->mimeData()->urls() : QList<QUrl>();
    // The view adds no rows itself: each path goes to the delegate, in the order of the drag.
    // Without a delegate the drop changes nothing.
    if (m_delegate)
        for (const QUrl& url : files)
            m_delegate->AddItemToListCtrl(url.toLocalFile(), true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CZQPV_CustomTableView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // Painted after the rows so that the frame lies over them, and on the viewport because that is
    // the widget this paint event is for.
    if (m_document->m_bIsEnable && hasFocus()) {
        QPainter p(viewport());
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = viewport()->rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}
