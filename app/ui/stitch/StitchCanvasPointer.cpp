// The stitch canvas's pointer side: the pointer mode and cursor for a position, the crop frame's
// hit code, and the crop frame's edits.
#include "base/StitchImages.h"
#include "stitch/CStitchController.h"
#include "ui/stitch/CZQPV_CustomMergeDocumentView.h"
#include "ui/stitch/CZQPV_CustomMergeView.h"

#include <algorithm>
#include <cmath>

namespace {

// Parts of the crop frame's hit code: one horizontal and one vertical.
constexpr uint8_t kLeft = 1, kInsideX = 2, kRight = 4;
// The two axes use separate halves of the byte, so one horizontal part plus one vertical part
// gives a distinct code that the masks below can split again. The top left corner is 1 + 16 = 17,
// the inside of the frame 2 + 32 = 34.
constexpr uint8_t kTop = 16, kInsideY = 32, kBottom = 64;
constexpr uint8_t kHorizontal = kLeft | kInsideX | kRight;
constexpr uint8_t kVertical = kTop | kInsideY | kBottom;

// The crop frame keeps an inch each way.
constexpr double kMinCrop = 600;
// The crop frame's edges answer within 10 points.
constexpr int kEdgeMargin = 10;

int truncated(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

// Sets the mode that cursorName later turns into a cursor, and the grip that ChangeDragFrame works
// with. A position off the page changes only the mode: the grip and the picked piece keep their
// earlier values.
void CZQPV_CustomMergeDocumentView::cursorMode(const QPointF& q)
{
    const QRectF& O = m_rectOutputSize;
    // The margin in points becomes page units through the whole part of the page-to-frame ratio: a
    // page 3000 wide in a frame 800 wide gives 3.75, cut to 3, so 30 units. The width test also
    // keeps the division from a zero frame.
    const double margin = m_bHasCrop && !m_bZooming && m_rectFrame.width() > 0
                              ? truncated(O.width() / m_rectFrame.width()) * kEdgeMargin
                              : 0;
    if (q.x() < -margin || q.x() >= O.width() + margin || q.y() < -margin || q.y() >= O.height() + margin) {
        m_nCursorMode = ModeNone;
        return;
    }
    CStitchController* model = controller();
    m_cCursorStatus = CollisionFrameEdge(q, kEdgeMargin);
    // Truncation goes towards zero, so -0.5 asks for pixel 0. Without a controller no piece is
    // picked.
    m_nSelectPicture = model ? model->IndexInRect(truncated(q.x()), truncated(q.y())) : -1;
    // The order sets the priority: zooming wins over cropping, and cropping wins over the piece
    // under the pointer.
    if (m_bZooming)
        m_nCursorMode = ModeZoom;
    else if (m_bHasCrop)
        m_nCursorMode = ModeCrop;   // pieces stay where they are while cropping
    else if (m_nSelectPicture >= 0)
        m_nCursorMode = ModeMove;
    else
        m_nCursorMode = model && model->GetRoupeScale() > 100 ? ModePan : ModeNone;
}

// Compares in frame units, not page units, so the margin covers the same distance in the frame at
// every page size.
uint8_t CZQPV_CustomMergeDocumentView::CollisionFrameEdge(const QPointF& q, int margin) const
{
    const QRectF& O = m_rectOutputSize;
    if (O.width() <= 0 || O.height() <= 0)
        return 0;
    // With a page 3000 wide in a frame 600 wide, sx is 0.2 and page position 500 becomes 100.
    const double sx = m_rectFrame.width() / O.width();
    const double sy = m_rectFrame.height() / O.height();
    const double x = q.x() * sx, y = q.y() * sy;
    const double L = m_rectDragFrame.x() * sx, T = m_rectDragFrame.y() * sy;
    const double W = m_rectDragFrame.width() * sx, H = m_rectDragFrame.height() * sy;
    const double m = margin;

    // One axis: its near edge, between the edges, its far edge, or outside (0).
    auto part = [m](double fromNear, double toFar, uint8_t nearEdge, uint8_t between, uint8_t farEdge) -> uint8_t {
        // The near edge is tested first and so wins in a span too narrow to keep the edges apart.
        // With a margin of 10 and a span from 100 to 200, 95 is the near edge, 150 lies between,
        // 205 is the far edge and 215 is outside.
        if (fromNear < -m)
            return 0;
        if (fromNear <= m)
            return nearEdge;
        if (toFar > m)
            return between;
        return toFar >= -m ? farEdge : 0;
    };
    const uint8_t horizontal = part(x - L, L + W - x, kLeft, kInsideX, kRight);
    const uint8_t vertical = part(y - T, T + H - y, kTop, kInsideY, kBottom);
    // Being outside on one axis voids the other, so a nonzero code has exactly one horizontal and
    // one vertical part.
    return horizontal == 0 || vertical == 0 ? 0 : static_cast<uint8_t>(horizontal + vertical);
}

// Applies the pointer position to the crop frame through the current grip and returns the frame as
// it was before. The grip must already be set, as cursorMode does, and a move of the whole frame
// also needs the last pointer position in m_pointDragStart1.
QRectF CZQPV_CustomMergeDocumentView::ChangeDragFrame(const QPointF& q)
{
    const QRectF before = m_rectDragFrame;
    uint8_t horizontal = m_cCursorStatus & kHorizontal;
    uint8_t vertical = m_cCursorStatus & kVertical;
    if (horizontal == 0 || vertical == 0)
        return before;
    const QRectF& O = m_rectOutputSize;
    double x = std::clamp(q.x(), O.x(), O.x() + O.width());
    double y = std::clamp(q.y(), O.y(), O.y() + O.height());
    const double L = before.x(), T = before.y();
    const double R = L + before.width(), B = T + before.height();

    // Past the opposite edge the grip changes sides.
    if (horizontal == kLeft && x > R)
        horizontal = kRight;
    else if (horizontal == kRight && x < L)
        horizontal = kLeft;
    if (vertical == kTop && y > B)
        vertical = kBottom;
    else if (vertical == kBottom && y < T)
        vertical = kTop;
    // The grip is stored because it may have changed sides: the next call goes on from the new
    // side, and cursorName picks the cursor for it.
    m_cCursorStatus = horizontal | vertical;

    // The dragged edge gives way and the opposite one stays. With R at 1000 and the pointer at
    // 700, only 300 would be left, so x goes back to 400.
    if (horizontal == kLeft && R - x < kMinCrop)
        x = R - kMinCrop;
    else if (horizontal == kRight && x - L < kMinCrop)
        x = L + kMinCrop;
    if (vertical == kTop && B - y < kMinCrop)
        y = B - kMinCrop;
    else if (vertical == kBottom && y - T < kMinCrop)
        y = T + kMinCrop;

    QRectF r = before;
    // A left or top drag has to set both origin and size to hold the far edge still. For right and
    // bottom the size alone is enough.
    if (horizontal == kLeft)
        r = QRectF(x, r.y(), R - x, r.height());
    else if (horizontal == kRight)
        r.setWidth(x - L);
    if (vertical == kTop)
        r = QRectF(r.x(), y, r.width(), B - y);
    else if (vertical == kBottom)
        r.setHeight(y - T);
    // Moves by the step since the last call, so the start point has to follow, or the next call
    // would add the same distance again. Only the pointer is held to the page here; the moved
    // frame can stick out, and GetOffset measures such an overhang.
    if (horizontal == kInsideX && vertical == kInsideY) {
        r.translate(x - m_pointDragStart1.x(), y - m_pointDragStart1.y());
        m_pointDragStart1 = QPointF(x, y);
    }
    m_rectDragFrame = r;
    return before;
}

// The shift that brings a rectangle back onto the page, zero on an axis where it already fits. On
// a page 2000 wide, a rectangle at 1700 with width 500 ends at 2200, so dx is -200. If it sticks
// out on both sides, the left or top edge decides.
QPointF CZQPV_CustomMergeDocumentView::GetOffset(const QRectF& r) const
{
    const QRectF& page = m_rectOutputSize;
    double dx = 0, dy = 0;
    if (r.x() < page.x())
        dx = page.x() - r.x();
    else if (r.x() + r.width() > page.x() + page.width())
        dx = page.x() + page.width() - (r.x() + r.width());
    if (r.y() < page.y())
        dy = page.y() - r.y();
    else if (r.y() + r.height() > page.y() + page.height())
        dy = page.y() + page.height() - (r.y() + r.height());
    return QPointF(dx, dy);
}

// A null name stands for the plain arrow, which OnSetCursor puts in its place.
QString CZQPV_CustomMergeDocumentView::cursorName() const
{
    switch (m_nCursorMode) {
    case ModeCrop:
        switch (m_cCursorStatus) {
        case kLeft | kTop: case kRight | kBottom: return QStringLiteral("CursUpperL&LowerR.tif");
        case kRight | kTop: case kLeft | kBottom: return QStringLiteral("CursUpperR&LowerL.tif");
        case kInsideX | kTop: case kInsideX | kBottom: return QStringLiteral("CursUpDown.tif");
        case kLeft | kInsideY: case kRight | kInsideY: return QStringLiteral("CursRightLeft.tif");
        case kInsideX | kInsideY: return QStringLiteral("CursHand.tif");
        default: return QString();
        }
    case ModeZoom: {
        const CStitchController* model = controller();
        if (!model)
            return QString();
        const int loupe = model->GetRoupeScale();
        // The stop cursor shows at the end of the range in the direction a click would take: 800
        // when zooming in, 100 when zooming out with Alt held.
        if ((!m_bIsAltPress && loupe == 800) || (m_bIsAltPress && loupe == 100))
            return QStringLiteral("CursZoomStop.tif");
        return m_bIsAltPress ? QStringLiteral("CursZoomOut.tif") : QStringLiteral("CursZoomIn.tif");
    }
    case ModePan: return QStringLiteral("CursHand.tif");
    case ModeMove: return QStringLiteral("CursMove.tif");
    default: return QString();
    }
}

// The cursor is rebuilt only when its name changes, so repeated calls over the same spot reuse the
// stored one.
QCursor CZQPV_CustomMergeDocumentView::OnSetCursor()
{
    const QString name = cursorName();
    if (name == m_strCursorName)
        return m_cursor;
    m_strCursorName = name;
    m_cursor = name.isNull() ? QCursor(Qt::ArrowCursor) : StitchCursor(name);
    return m_cursor;
}
