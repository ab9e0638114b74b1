// The stitch canvas proper: the document widget of the stitch view. It lays the output page out at
// the loupe's zoom, maps between the model and the screen, draws the page, its grid, the placement
// guide, the pieces and the crop frame, and keeps the pointer's state (the view routes the events).
//
// Canvas coordinates are y up, origin at the canvas's bottom-left corner, as the layout and the
// mapping are specified; Qt's are y down. The flip happens in two places only: `toQt` where the
// canvas paints, and `visibleRect` where a pointer position of the view is read.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class CStitchController;
class CZQPV_CustomMergeView;
class QPainter;
class QTimer;

class CZQPV_CustomMergeDocumentView final : public QWidget {
    Q_OBJECT
public:
    // Pointer modes: nothing to do, crop-frame editing, zoom, pan the zoomed canvas, move a piece.
    enum : int { ModeNone = 1, ModeCrop = 2, ModeZoom = 3, ModePan = 4, ModeMove = 5 };

    CZQPV_CustomMergeDocumentView(const QRect& frame, CZQPV_CustomMergeView* view);
    ~CZQPV_CustomMergeDocumentView() override;

    // Sets the output size from a preset id; the crop frame becomes the whole new page.
    void setOutputSize(int preset);
    // The zoom layout: the page's place on the canvas and, with `scroll`, the canvas's size and
    // scroll position about the zoom anchor.
    void CalcDrawRect(bool scroll);
    // Anchors a zoom at a view point (null: none) and lays out again; whether it did.
    bool updateScrollbar(const QPointF* point);
    // The crop rectangle in model units: the crop frame when cropping is on, else the whole page.
    QRectF crop() const;
    void StartStopTimer(bool on);
    void timeControl();
    // Wraps the slot's pixel buffer for drawing (no copy); run after the buffer is replaced or freed.
    void UpdateImage(int slot);
    void DeleteCashe();
    // A view point (from the view's top-left, y down) as a model point.
    QPointF convertToView(const QPointF& p) const;

    // Pointer handling.
    void cursorMode(const QPointF& q);
    uint8_t CollisionFrameEdge(const QPointF& q, int margin) const;
    QRectF ChangeDragFrame(const QPointF& q);
    QPointF GetOffset(const QRectF& r) const;
    QCursor OnSetCursor();

    // The visible part of the canvas in canvas coordinates (y up).
    QRectF visibleRect() const;
    // Scrolls so that the visible part starts at (x, y) in canvas coordinates, for a visible part
    // of height `visibleHeight`.
    void scrollVisibleTo(double x, double y, double visibleHeight);

    CZQPV_CustomMergeView* view() const { return m_view; }
    QRectF rectDragFrame() const { return m_rectDragFrame; }
    void setRectDragFrame(const QRectF& r) { m_rectDragFrame = r; }
    QRectF rectOutputSize() const { return m_rectOutputSize; }
    QRectF rectFrame() const { return m_rectFrame; }
    bool hasCrop() const { return m_bHasCrop; }
    void setHasCrop(bool on) { m_bHasCrop = on; }
    bool isInitialDragFrame() const { return m_bIsInitialDragFrame; }
    void setInitialDragFrame(bool on) { m_bIsInitialDragFrame = on; }
    QPointF pointZoom() const { return m_pointZoom; }
    int nCursorMode() const { return m_nCursorMode; }
    int nSelectPicture() const { return m_nSelectPicture; }
    bool isZooming() const { return m_bZooming; }
    void setZooming(bool on) { m_bZooming = on; }
    uint8_t cCursorStatus() const { return m_cCursorStatus; }
    QPointF pointDragStart1() const { return m_pointDragStart1; }
    void setPointDragStart1(const QPointF& p) { m_pointDragStart1 = p; }
    QPointF pointDragStart2() const { return m_pointDragStart2; }
    void setPointDragStart2(const QPointF& p) { m_pointDragStart2 = p; }
    bool isAltPress() const { return m_bIsAltPress; }
    void setAltPress(bool on) { m_bIsAltPress = on; }
    QString strCursorName() const { return m_strCursorName; }
    int nBrushOffset() const { return m_nBrushOffset; }
    bool isTimerRunning() const { return m_Timer != nullptr; }
    const QImage& cachedImage(int slot) const { return m_ImageList[slot]; }

    // The view forgets the model when its window closes.
    void forgetView() { m_view = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CStitchController* controller() const;
    // A canvas rectangle (y up) in Qt's widget coordinates.
    QRectF toQt(const QRectF& r) const;
    void DrawGrid(QPainter& painter) const;
    void DrawGuide(QPainter& painter) const;
    void DrawItem(QPainter& painter);
    void DrawMasks(QPainter& painter) const;
    void DrawPageFrame(QPainter& painter) const;
    void DrawCropFrame(QPainter& painter) const;
    void DrawFocusRing(QPainter& painter) const;
    // The cursor's image name for the current state; null for the arrow.
    QString cursorName() const;

    QTimer* m_Timer = nullptr;
    int m_nBrushOffset = 0;
    CZQPV_CustomMergeView* m_view;
    QRectF m_rectDragFrame;
    QRectF m_rectOutputSize;
    QRectF m_rectFrame;
    bool m_bHasCrop = false;
    bool m_bIsInitialDragFrame = false;
    QPointF m_pointZoom{-1, -1};
    int m_nCursorMode = ModeNone;
    int m_nSelectPicture = -1;
    bool m_bZooming = false;
    uint8_t m_cCursorStatus = 0;
    QPointF m_pointDragStart1;
    QPointF m_pointDragStart2;
    bool m_bIsAltPress = false;
    QCursor m_cursor{Qt::ArrowCursor};
    QString m_strCursorName;
    std::array<QImage, 4> m_ImageList;
};
