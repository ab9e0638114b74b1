// The thumbnail strip and its drawn document.
#include "ui/views/CZQPV_CustomListView.h"

#include "ui/views/ControlMetrics.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace {

// The interval sets the pace of automatic scrolling: one cell for each tick, so at most four cells
// a second.
constexpr int kAutoScrollMs = 250;
// The cell length at which m_fImageScale is 1; a length of 74 gives 0.5.
constexpr int kDefaultLength = 148;

}  // namespace

// ---- The document ----

CustomDocumentView::CustomDocumentView(CZQPV_CustomListView* view) : QWidget(view), m_pView(view)
{
    // The timer is only set up here. It runs from the first move of a drag until endDrag stops it.
    m_timer.setInterval(kAutoScrollMs);
    connect(&m_timer, &QTimer::timeout, this, &CustomDocumentView::timeControl);
    setMouseTracking(false);
}

// A missing data source, a missing count and a negative count all come out as 0, so callers can
// loop without further tests.
int CustomDocumentView::ItemsCount() const
{
    CZQPV_CustomListViewDataSource* source = m_pView->dataSource();
    const std::optional<int> n = source ? source->numberOfItemsInListView(const_cast<CustomDocumentView*>(this))
                                        : std::nullopt;
    return n ? std::max(0, *n) : 0;
}

void CustomDocumentView::UpdateItem()
{
    const int n = ItemsCount();
    // The length comes first, as the width depends on it. A strip 180 high with titles gives a
    // length of 148, and five items need 158 * 5 + 10 = 800. In a strip 600 wide that calls for a
    // scroller; if it takes 16, the length drops to 132 and the width to 720.
    int length = m_pView->height() - (m_bHasString ? 32 : 6);
    int width = (length + 10) * n + 10;
    const bool scroller = width >= m_pView->width();
    if (scroller) {
        // The horizontal scroller will show below the cells.
        length -= ControlMetrics::ScrollerWidth();
        width = (length + 10) * n + 10;
    }
    m_nImageLength = length;
    m_fImageScale = static_cast<float>(length) / kDefaultLength;
    const int frame = 2 * m_pView->frameWidth();
    const int height = m_pView->height() - frame - (scroller ? ControlMetrics::ScrollerWidth() : 0);
    // A strip lower than its own frame or titles would give negative sizes, so both are held at 0.
    resize(std::max(width, 0), std::max(height, 0));
    update();
}

QSize CustomDocumentView::drawnSize(QSize image) const
{
    const double room = m_nImageLength - 10;
    // In a cell no longer than 10 there is no room, and dividing by it would fail.
    if (room <= 0 || image.isEmpty())
        return {0, 0};
    // The 1.0 keeps small images at their own size. With a room of 138, an image of 276 x 138 gets
    // s = 2 and is drawn at 138 x 69.
    const double s = std::max({1.0, image.width() / room, image.height() / room});
    return {static_cast<int>(image.width() / s), static_cast<int>(image.height() / s)};
}

// Centres the drawn size in the cell, counting y upwards. With L = 148 and no titles, a 100 x 100
// image in cell 1 lies at x = 158 + 24 + 10 = 192 and y = 24 + 2 = 26. Painting has to pass the
// result through toWidget.
QRect CustomDocumentView::imageRect(QSize image, int i) const
{
    const int L = m_nImageLength;
    const QSize d = drawnSize(image);
    const int x = (L + 10) * i + (L - d.width()) / 2 + 10;
    const int y = (L - d.height()) / 2 + 2 + (m_bHasString ? 26 : 0);
    return {x, y, d.width(), d.height()};
}

QRect CustomDocumentView::calcDrawingArea(QSize image, int index) const
{
    const int L = m_nImageLength;
    if (index < 0)
        return {0, 0, 0, 0};
    double w = image.width(), h = image.height();
    // Unlike drawnSize this also enlarges: with L = 148, an image of 74 x 37 has scale 0.5 and
    // becomes 148 x 74. An image without a size keeps scale 1, which avoids dividing by zero.
    const double scale = (w > 0 && h > 0) ? std::max(w / L, h / L) : 1.0;
    if (scale > 0) {
        w /= scale;
        h /= scale;
    }
    const int cellX = (L + 10) * index + 10;
    const int cellY = 30;
    return {cellX + static_cast<int>((L - w) / 2), cellY + static_cast<int>((L - h) / 2), static_cast<int>(w),
            static_cast<int>(h)};
}

int CustomDocumentView::clickIndex(int x) const
{
    // The gap after a cell counts as part of that cell: with L = 148, x = 160 still gives 0 and x
    // = 170 gives 1. A click beyond the last cell gives too high an index, which SelectItem
    // clamps.
    return (x - 10) / (m_nImageLength + 10);   // truncated towards zero
}

int CustomDocumentView::dropIndex(int x) const
{
    // Adding half a cell makes the position step up near a cell's middle: with L = 148, x = 70
    // gives 154 / 158 = 0 and x = 80 gives 164 / 158 = 1. A result equal to the count is valid and
    // means after the last item.
    const int d = (m_nImageLength / 2 + x + 10) / (m_nImageLength + 10);
    return d > ItemsCount() ? -1 : d;
}

// Flips y about the document's height: with a height of 180, a rectangle at y = 28 and 148 high
// gets its top at 4.
QRect CustomDocumentView::toWidget(const QRect& r) const
{
    return {r.x(), height() - r.y() - r.height(), r.width(), r.height()};
}

QRect CustomDocumentView::visibleRect() const
{
    const int left = m_pView->horizontalScrollBar()->value();
    return {left, 0, m_pView->viewport()->width(), height()};
}

// The index may be out of range, which the arrow keys and clicks rely on. The data source is told
// last, when selection and scroll position are already new.
void CustomDocumentView::SelectItem(int index)
{
    const int old = m_pView->m_nSrcItem;
    const int n = ItemsCount();
    if (n <= 0) {
        // Nothing to select: the selection stays empty.
        m_pView->m_nSrcItem = -1;
        update();
        if (old != -1)
            if (CZQPV_CustomListViewDataSource* source = m_pView->dataSource())
                source->imageListViewSelectionDidChange(m_pView);
        return;
    }
    // The upper limit is applied before the lower one, so -1 becomes 0 and the count becomes the
    // last item.
    index = std::max(std::min(index, n - 1), 0);
    m_pView->m_nSrcItem = index;
    // Scroll ((L + 10) index, L + 20 wide) into view.
    const int L = m_nImageLength;
    QScrollBar* bar = m_pView->horizontalScrollBar();
    const int left = (L + 10) * index, right = left + L + 20;
    const int view = m_pView->viewport()->width();
    // The right edge is brought in first and the left edge second, so a cell wider than the view
    // ends up showing its left edge.
    if (right > bar->value() + view)
        bar->setValue(right - view);
    if (left < bar->value())
        bar->setValue(left);
    update();
    if (index != old)
        if (CZQPV_CustomListViewDataSource* source = m_pView->dataSource())
            source->imageListViewSelectionDidChange(m_pView);
}

void CustomDocumentView::paintEvent(QPaintEvent* event)
{
    CZQPV_CustomListViewDataSource* source = m_pView->dataSource();
    if (!source)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int L = m_nImageLength;
    const int T = titleBand();
    const int n = ItemsCount();
    const QRect dirty = event->rect();
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    for (int i = 0; i < n; ++i) {
        // A null item is skipped but keeps its place, as positions come from the index alone.
        const CZQPV_ListItem* item = source->imageListViewItemAtIndex(this, i);
        if (!item)
            continue;
        const QImage image = item->imageRepresentation();
        const QRect at = imageRect(image.size(), i);
        // The margin widens the image to its whole cell and the gaps beside it, so the title and
        // the selection square count too when deciding whether the repaint touches the cell.
        const int margin = (L - at.width()) / 2 + 10;
        if (at.x() + at.width() + margin < dirty.left() || at.x() - margin > dirty.right())
            continue;
        const bool selected = i == m_pView->m_nSrcItem;
        // While dragged, the item stays in its place as a faint image without square, shadow or
        // title. The opacity must go back to 1 before the next item is drawn.
        if (selected && m_bIsDragging) {
            p.setOpacity(0.25);
            p.drawImage(toWidget(at), image);
            p.setOpacity(1.0);
            continue;
        }
        if (selected) {
            QPainterPath square;
            square.addRoundedRect(toWidget(QRect((L + 10) * i + 10, T, L, L)), 5, 5);
            p.fillPath(square, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        }
        // A soft shadow two points below the image.
        const QRect shadow = toWidget(at.translated(0, -2));
        p.fillRect(shadow, palette().color(QPalette::Shadow).lighter(160));
        p.drawImage(toWidget(at), image);
        if (m_bHasString) {
            const QRect title = toWidget(QRect((L + 10) * i + 10, 0, L, T));
            p.setFont(titleFont);
            p.setPen(palette().color(QPalette::Text));
            p.drawText(title, Qt::AlignCenter,
                       QFontMetrics(titleFont).elidedText(item->imageTitle(), Qt::ElideMiddle, L));
        }
    }
    // The drop mark stands in the middle of the gap before the target cell: with L = 148 and
    // target 2, cell 1 ends at 316, cell 2 starts at 326 and the line is at 321.
    if (m_nDstItem >= 0) {
        const int X = (L + 10) * m_nDstItem + 5;
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawLine(QPoint(X, height() - (T + 6)), QPoint(X, height() - (L + T - 6)));
        p.drawEllipse(toWidget(QRect(X - 2, T + 1, 4, 4)));
        p.drawEllipse(toWidget(QRect(X - 2, L + T - 7, 4, 4)));
    }
    if (m_bIsDragging && m_pView->m_nSrcItem >= 0) {
        // The dragged image follows the pointer.
        if (const CZQPV_ListItem* item = source->imageListViewItemAtIndex(this, m_pView->m_nSrcItem)) {
            // Drawn after everything else so that it lies on top. The pointer is already in Qt's
            // coordinates, so toWidget is not used here.
            const QImage image = item->imageRepresentation();
            const QSize d = drawnSize(image.size());
            p.setOpacity(0.7);
            p.drawImage(QRect(m_dragPoint - QPoint(d.width() / 2, d.height() / 2), d), image);
        }
    }
}

// Takes the focus as well, so that the arrow keys work after a click.
void CustomDocumentView::mousePressEvent(QMouseEvent* event)
{
    m_bDoubleClick = false;
    m_pView->setFocus(Qt::MouseFocusReason);
    SelectItem(clickIndex(static_cast<int>(event->position().x())));
}

void CustomDocumentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The flag is set after this call because a press clears it. The item opens only at the
    // following release, in mouseReleaseEvent.
    mousePressEvent(event);
    m_bDoubleClick = true;
}

void CustomDocumentView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const int x = static_cast<int>(event->position().x());
    // The position in the viewport is kept for timeControl, which goes on scrolling while the
    // pointer rests and no move events come.
    m_nPointerX = x - m_pView->horizontalScrollBar()->value();
    m_dragPoint = event->position().toPoint();
    if (!m_bIsDragging) {
        CZQPV_CustomListViewDataSource* source = m_pView->dataSource();
        const int selected = m_pView->m_nSrcItem;
        // A drag starts with the first move while the left button is down, and only for a selected
        // item that the data source can supply.
        if (!m_bCanDragImage || selected < 0 || !source || !source->imageListViewItemAtIndex(this, selected))
            return;
        m_bIsDragging = true;
        m_nDstItem = -1;
        m_timer.start();
        update();
    }
    dragging(x);
    update();
}

void CustomDocumentView::mouseReleaseEvent(QMouseEvent*)
{
    // The release that ends a drag never opens an item.
    if (m_bIsDragging) {
        endDrag();
        return;
    }
    if (m_bDoubleClick) {
        m_bDoubleClick = false;
        const int selected = m_pView->m_nSrcItem;
        CZQPV_CustomListViewDataSource* source = m_pView->dataSource();
        // Without a selection there is nothing to open.
        if (source && selected >= 0)
            source->imageListViewCellWasDoubleClickedAtIndex(this, selected);
    }
}

void CustomDocumentView::endDrag()
{
    // Both indexes are copied first, because the drop position is cleared before the move is
    // handed to the data source.
    const int source = m_pView->m_nSrcItem;
    const int target = m_nDstItem;
    m_bIsDragging = false;
    m_timer.stop();
    m_nDstItem = -1;
    if (target >= 0 && source >= 0) {
        if (CZQPV_CustomListViewDataSource* ds = m_pView->dataSource())
            ds->imageListViewMoveItemsAtIndexes(this, {source}, target);
        // The target counts positions before the move, and taking the item out shifts the later
        // ones down. Moving item 1 to position 4 leaves it at 3; moving item 4 to position 1
        // leaves it at 1.
        SelectItem(source < target ? target - 1 : target);
    }
    update();
}

void CustomDocumentView::dragging(int x)
{
    const QRect visible = visibleRect();
    // A pointer outside the strip counts as being at the nearest visible edge, so the drop mark
    // stays in view.
    x = std::clamp(x, visible.left(), visible.left() + visible.width());
    if (!m_bIsDragging)
        return;
    const int position = dropIndex(x);
    if (position != m_nDstItem) {
        m_nDstItem = position;
        update();
    }
}

void CustomDocumentView::timeControl()
{
    if (!m_bIsDragging)
        return;
    QScrollBar* bar = m_pView->horizontalScrollBar();
    const int cell = m_nImageLength + 10;
    const int half = cell / 2;
    const int view = m_pView->viewport()->width();
    // Half a cell at either end of the view triggers scrolling: with L = 148 and a view 600 wide,
    // that is below 79 or above 521. The scroll bar keeps the value within its range.
    if (m_nPointerX < half)
        bar->setValue(bar->value() - cell);
    else if (m_nPointerX > view - half)
        bar->setValue(bar->value() + cell);
    // Read again after scrolling: the cells have moved under a resting pointer, so the drop
    // position changes too.
    dragging(m_nPointerX + bar->value());
}

// ---- The strip ----

CZQPV_CustomListView::CZQPV_CustomListView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document sets its own size in UpdateItem, which the scroll area would otherwise
    // override.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    m_document = new CustomDocumentView(this);
    setWidget(m_document);
}

// With nothing selected the index is -1, so either arrow key ends up selecting the first item.
void CZQPV_CustomListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Right)
        m_document->SelectItem(m_nSrcItem + 1);
    else if (event->key() == Qt::Key_Left)
        m_document->SelectItem(m_nSrcItem - 1);
    else
        QScrollArea::keyPressEvent(event);
}

bool CZQPV_CustomListView::event(QEvent* event)
{
    const bool handled = QScrollArea::event(event);
    // The focus frame is drawn on the strip itself, after the base class has painted its border. A
    // scroll area's paintEvent belongs to the viewport, which is why this is done in event.
    if (event->type() == QEvent::Paint && isEnabled() && hasFocus()) {
        QPainter p(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
    return handled;
}

void CZQPV_CustomListView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The cell length follows the strip's height and the need for a scroller its width, so each
    // resize lays out the document again.
    m_document->UpdateItem();
}

void CZQPV_CustomListView::focusInEvent(QFocusEvent* event)
{
    QScrollArea::focusInEvent(event);
    // Gaining or losing the focus has to repaint the strip so that the focus frame appears or
    // goes.
    update();
}

void CZQPV_CustomListView::focusOutEvent(QFocusEvent* event)
{
    QScrollArea::focusOutEvent(event);
    update();
}
