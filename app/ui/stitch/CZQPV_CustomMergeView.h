// The stitch view: the scroll area of the stitch window that holds the canvas, takes the mouse,
// the wheel and the zoom-out key, and passes the window's requests on to the canvas.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QScrollArea>

class CStitchController;
class CZQPV_CustomMergeDocumentView;
class StitchCanvasHost;
class QMouseEvent;

class CZQPV_CustomMergeView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kTag = 1099;

    // The view at `frame` over the model (not owned), with the default output size set.
    CZQPV_CustomMergeView(const QRect& frame, CStitchController* controller, QWidget* parent = nullptr);
    ~CZQPV_CustomMergeView() override;

    // The window that selects pieces for the canvas (not owned); without one the canvas selects
    // in the model itself.
    void setHost(StitchCanvasHost* host) { m_pHost = host; }
    StitchCanvasHost* host() const { return m_pHost; }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // Whether the view takes the keyboard focus (and shows its focus ring); turning it off while it
    // has the focus gives the focus up. The view answers the mouse either way.
    void SetEnabled(bool enabled);
    bool enabled() const { return m_bIsEnable; }
    CStitchController* m_pStitchController() const { return m_controller; }
    void releaseController();

    CZQPV_CustomMergeDocumentView* canvas() const { return m_canvas; }
    void SetOutputSize(int preset);
    void EnableCrop(bool on);
    void StartTimer();
    void StopTimer();
    QRectF GetCrop() const;
    void SetZoomMode(bool on);
    void ResetRoupe();
    void UpdateScrollbar(const QPointF* point);
    void UpdateImage(int slot);
    void DeleteCashe();
    // Sets the canvas's current cursor on the view.
    void resetCursorRects();

    // The position of a mouse event of the canvas in the view: from its top-left corner, y down.
    QPointF convertPointFromEvent(const QMouseEvent* event) const;
    void OnMouseDown(QMouseEvent* event, bool left);
    void OnMouseUp(QMouseEvent* event, bool left);
    void OnMouseMove(bool dragging, QMouseEvent* event);
    // The zoom-out key (Control) held or released.
    void setAltKey(bool held);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Chooses the pointer mode for a view point and sets its cursor.
    void chooseMode(const QPointF& p);
    // The Control key is the zoom-out key; whether the event was it.
    bool controlKey(QKeyEvent* event, bool held);

    int m_tag = kTag;
    bool m_bIsEnable = true;
    CStitchController* m_controller;
    CZQPV_CustomMergeDocumentView* m_canvas = nullptr;
    StitchCanvasHost* m_pHost = nullptr;
};
