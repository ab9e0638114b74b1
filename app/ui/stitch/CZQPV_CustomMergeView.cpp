// The stitch view: the canvas's scroll area, its events and the window's requests.
#include "ui/stitch/CZQPV_CustomMergeView.h"

#include "stitch/CStitchController.h"
#include "ui/stitch/CZQPV_CustomMergeDocumentView.h"
#include "ui/stitch/StitchCanvasHost.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

using Canvas = CZQPV_CustomMergeDocumentView;

// Turns mouse, wheel, key and window requests into calls on the canvas and the model. A press
// stores two start points on the canvas, one in model units and one in view points, and a drag
// measures from them as the current pointer mode asks. A move without a button, a wheel turn and a
// release choose that mode anew. The pointer's state lives in the canvas; the view holds only a
// borrowed model pointer, which the event handlers test because it can be taken away before the
// view goes.
int truncated(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

CZQPV_CustomMergeView::CZQPV_CustomMergeView(const QRect& frame, CStitchController* controller, QWidget* parent)
    : QScrollArea(parent), m_controller(controller)
{
    setGeometry(frame);
    // No frame: the view's whole area is the canvas's, as the zoom layout measures it.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The canvas gets its size from the zoom layout; a resizable widget would be stretched to the
    // viewport instead.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    m_canvas = new CZQPV_CustomMergeDocumentView(QRect(QPoint(0, 0), frame.size()), this);
    setWidget(m_canvas);
    SetOutputSize(CStitchController::GetOutputSize());
}

CZQPV_CustomMergeView::~CZQPV_CustomMergeView()
{
    // The canvas is a child and is destroyed after this body, so it must drop its pointer to the
    // view first.
    m_canvas->forgetView();
}

void CZQPV_CustomMergeView::SetEnabled(bool enabled)
{
    m_bIsEnable = enabled;
    // A changed policy does not take away focus already held, hence the separate clearFocus.
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (!enabled && hasFocus())
        clearFocus();
    m_canvas->update();
}

void CZQPV_CustomMergeView::releaseController()
{
    m_controller = nullptr;
}

void CZQPV_CustomMergeView::SetOutputSize(int preset)
{
    m_canvas->setOutputSize(preset);
}

void CZQPV_CustomMergeView::EnableCrop(bool on)
{
    m_canvas->setHasCrop(on);
    m_canvas->StartStopTimer(on);
}

void CZQPV_CustomMergeView::StartTimer()
{
    // Only a canvas with cropping on gets its timer back, so a stop and start around a merge
    // leaves the others without one.
    if (m_canvas->hasCrop())
        m_canvas->StartStopTimer(true);
}

void CZQPV_CustomMergeView::StopTimer()
{
    if (m_canvas->hasCrop())
        m_canvas->StartStopTimer(false);
}

QRectF CZQPV_CustomMergeView::GetCrop() const
{
    return m_canvas ? m_canvas->crop() : QRectF();
}

void CZQPV_CustomMergeView::SetZoomMode(bool on)
{
    m_canvas->setZooming(on);
}

void CZQPV_CustomMergeView::ResetRoupe()
{
    // The scale is set before the layout, which is then anchored at the view's top-left corner; a
    // null point would mean no anchor.
    if (m_controller)
        m_controller->SetRoupeScale(100);
    m_canvas->setZooming(false);
    const QPointF origin(0, 0);
    UpdateScrollbar(&origin);
}

void CZQPV_CustomMergeView::UpdateScrollbar(const QPointF* point)
{
    if (m_canvas->updateScrollbar(point)) {
        resetCursorRects();
        m_canvas->update();
    }
}

void CZQPV_CustomMergeView::UpdateImage(int slot)
{
    m_canvas->UpdateImage(slot);
}

void CZQPV_CustomMergeView::DeleteCashe()
{
    m_canvas->DeleteCashe();
}

void CZQPV_CustomMergeView::resetCursorRects()
{
    setCursor(m_canvas->OnSetCursor());
}

QPointF CZQPV_CustomMergeView::convertPointFromEvent(const QMouseEvent* event) const
{
    // The canvas receives the mouse; its position is local to the canvas.
    return m_canvas->mapTo(this, event->position());
}

void CZQPV_CustomMergeView::chooseMode(const QPointF& p)
{
    m_canvas->cursorMode(m_canvas->convertToView(p));
    resetCursorRects();
}

void CZQPV_CustomMergeView::OnMouseDown(QMouseEvent* event, bool left)
{
    // Any other button acts like the held zoom-out key and leaves the drag's start points alone.
    if (!left) {
        m_canvas->setAltPress(true);
        resetCursorRects();
        return;
    }
    const QPointF p = convertPointFromEvent(event);
    const QPointF q = m_canvas->convertToView(p);
    const int picture = m_canvas->nSelectPicture();
    if (m_canvas->nCursorMode() == Canvas::ModeMove && picture >= 0) {
        // The strip shows the selection before the piece moves.
        if (m_pHost)
            m_pHost->SetActive(picture);
        else if (m_controller)
            m_controller->SetActive(picture);
    }
    m_canvas->setPointDragStart1(q);
    m_canvas->setPointDragStart2(p);
}

void CZQPV_CustomMergeView::OnMouseMove(bool dragging, QMouseEvent* event)
{
    const QPointF p = convertPointFromEvent(event);
    const QPointF q = m_canvas->convertToView(p);
    const QPointF s1 = m_canvas->pointDragStart1();
    if (dragging) {
        switch (m_canvas->nCursorMode()) {
        case Canvas::ModeCrop: {
            m_canvas->ChangeDragFrame(q);
            // GetOffset must see the frame as ChangeDragFrame left it, so the frame is read back,
            // shifted and stored again.
            QRectF frame = m_canvas->rectDragFrame();
            frame.translate(m_canvas->GetOffset(frame));
            m_canvas->setRectDragFrame(frame);
            m_canvas->setInitialDragFrame(true);   // the dashes keep still while dragging
            m_canvas->update();
            break;
        }
        case Canvas::ModeMove:
            if (m_controller)
                m_controller->MoveItem(truncated(q.x() - s1.x()), truncated(q.y() - s1.y()));
            m_canvas->update();
            // The start follows the pointer, so each event moves the piece by the latest step and
            // not by the whole drag again.
            m_canvas->setPointDragStart1(q);
            break;
        case Canvas::ModePan: {
            if (m_controller && m_controller->GetRoupeScale() > 100) {
                const QPointF s2 = m_canvas->pointDragStart2();
                const QRectF V = m_canvas->visibleRect();
                // View points run y down and the canvas y up, hence the opposite signs: a drag 10
                // right and 10 down lowers x by 10 and raises y by 10, and the page follows the
                // pointer.
                m_canvas->scrollVisibleTo(V.x() - truncated(p.x() - s2.x()), V.y() + truncated(p.y() - s2.y()),
                                          V.height());
                resetCursorRects();
            }
            m_canvas->setPointDragStart1(q);
            break;
        }
        default:
            break;
        }
    } else {
        m_canvas->cursorMode(q);
        resetCursorRects();
    }
    // Stored after the switch, because panning needs the previous event's point.
    m_canvas->setPointDragStart2(p);
}

void CZQPV_CustomMergeView::OnMouseUp(QMouseEvent* event, bool left)
{
    if (!left)
        m_canvas->setAltPress(false);
    const QPointF p = convertPointFromEvent(event);
    if (m_canvas->nCursorMode() == Canvas::ModeZoom) {
        const bool in = left && !(event->modifiers() & Qt::ControlModifier);
        if (m_controller && m_controller->ZoomRoupe(in))
            UpdateScrollbar(&p);
    } else if (m_canvas->nCursorMode() == Canvas::ModeCrop) {
        m_canvas->update();
    }
    m_canvas->setInitialDragFrame(false);
    // A zoom has moved the page under the pointer, so the mode is chosen only after the new
    // layout.
    chooseMode(p);
}

void CZQPV_CustomMergeView::setAltKey(bool held)
{
    m_canvas->setAltPress(held);
    resetCursorRects();
}

void CZQPV_CustomMergeView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // A resize can come before the constructor has made the canvas.
    if (!m_canvas)
        return;
    m_canvas->CalcDrawRect(true);
    m_canvas->update();
}

void CZQPV_CustomMergeView::wheelEvent(QWheelEvent* event)
{
    // The base class scrolls first; the mode then fits what lies under the pointer afterwards.
    QScrollArea::wheelEvent(event);
    chooseMode(viewport()->mapTo(this, event->position()));
}

void CZQPV_CustomMergeView::keyPressEvent(QKeyEvent* event)
{
    if (!controlKey(event, true))
        QScrollArea::keyPressEvent(event);
}

void CZQPV_CustomMergeView::keyReleaseEvent(QKeyEvent* event)
{
    if (!controlKey(event, false))
        QScrollArea::keyReleaseEvent(event);
}

bool CZQPV_CustomMergeView::controlKey(QKeyEvent* event, bool held)
{
    if (event->key() != Qt::Key_Control)
        return false;
    setAltKey(held);
    // The window sees the key too.
    event->ignore();
    return true;
}

void CZQPV_CustomMergeView::focusInEvent(QFocusEvent* event)
{
    QScrollArea::focusInEvent(event);
    // The canvas draws the focus ring, so a change of focus needs a repaint.
    m_canvas->update();
}

void CZQPV_CustomMergeView::focusOutEvent(QFocusEvent* event)
{
    QScrollArea::focusOutEvent(event);
    m_canvas->update();
}
