// The stitch sheet's drawing: step lines between the step images and dots beside them.
#include "ui/stitch/CZQPV_ImageMergeSheetView.h"

#include "base/StitchImages.h"
#include "ui/panel/CUIItems.h"

#include <QGuiApplication>
#include <QPainter>

namespace {

// The pairs of controls a step line joins, top to bottom.
constexpr int kSteps[][2] = {{8007, 8005}, {8005, 8008}, {8008, 8009}, {8009, 8006}, {8006, 8010}};
// inset is how many points the dot overlaps its control, so a larger value pulls the dot further
// over the control's edge.
struct Dot {
    int ctrlID;
    const char* image;
    int inset;
};
constexpr Dot kDots[] = {{8007, "dot_line_3", 4}, {8008, "dot_line_3", 4}, {8009, "dot_line_3", 4},
                         {8010, "dot_line_3", 4}, {8005, "dot_line_5", 12}, {8006, "dot_line_5", 12}};
constexpr int kDotSize = 32;

}  // namespace

CZQPV_ImageMergeSheetView::CZQPV_ImageMergeSheetView(CUIItems& items, QWidget* parent) : QWidget(parent), m_items(items)
{
}

QRect CZQPV_ImageMergeSheetView::frameOf(int ctrlID) const
{
    QWidget* w = m_items.GetInstance(ctrlID);
    if (!w)
        return QRect(0, 0, 0, 0);
    // mapTo needs this view to be an ancestor of the control; the control may sit inside nested
    // containers.
    return QRect(w->mapTo(this, QPoint(0, 0)), w->size());
}

QRect CZQPV_ImageMergeSheetView::stepLineRect(int first, int second, int w) const
{
    const QRect a = frameOf(first), b = frameOf(second);
    const int bottom = a.y() + a.height();
    // The line runs 8 points into both controls: with the first ending at y 50 and the second
    // starting at 80, it spans 42 to 88.
    return QRect(a.x() + a.width() / 2 - w / 2, bottom - 8, w, b.y() - bottom + 16);
}

QRect CZQPV_ImageMergeSheetView::dotRect(int ctrlID, int inset) const
{
    const QRect c = frameOf(ctrlID);
    const int y = c.y() + (c.height() - kDotSize) / 2;
    // The dot sits at the trailing edge. For a control at x 100, width 40, inset 4, x is 136, or
    // 72 in a right-to-left layout.
    const int x = QGuiApplication::layoutDirection() == Qt::RightToLeft ? c.x() - kDotSize + inset
                                                                        : c.x() + c.width() - inset;
    return QRect(x, y, kDotSize, kDotSize);
}

// Frames are read afresh on each paint, and lines go first so that dots cover them.
void CZQPV_ImageMergeSheetView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QImage line = StitchImage(QStringLiteral("step_line.tif"));
    if (!line.isNull())
        for (const auto& pair : kSteps) {
            const QRect r = stepLineRect(pair[0], pair[1], line.width());
            // Height drops to zero or below once the second control starts 16 or more points above
            // the first's bottom.
            if (r.height() > 0)
                p.drawImage(r, line);
        }
    for (const Dot& d : kDots) {
        const QImage dot = StitchImage(QString::fromLatin1(d.image) + QStringLiteral(".icns"));
        if (!dot.isNull())
            p.drawImage(dotRect(d.ctrlID, d.inset), dot);
    }
}
