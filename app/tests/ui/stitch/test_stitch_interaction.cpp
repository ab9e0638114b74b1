// The stitch canvas's pointer handling with synthesized mouse, wheel and key events: modes, the
// crop frame's hit code and edits, moving pieces, panning, zooming and the cursors.
#include "ui/stitch/StitchCanvasHost.h"

#include "tests/ui/stitch/StitchCanvasFixture.h"

#include <vector>

namespace {

using stitchtest::StitchCanvas;

// The window's side: records each selection and the model's state when it came.
struct RecordingHost final : StitchCanvasHost {
    explicit RecordingHost(CStitchController& m) : model(m) {}
    void SetActive(int n) override
    {
        selected.push_back(n);
        rectAtSelection = model.GetItemRect(n);
        model.SetActive(n);
    }
    CStitchController& model;
    std::vector<int> selected;
    QRectF rectAtSelection;
};

TEST_F(StitchCanvas, CropFrameHitCodes)
{
    // The whole-page frame of A3 at loupe 100 (418 / 9921 points per unit), margin 10 points.
    const double unitsPerPoint = 9921.0 / 418;
    struct Case {
        QPointF q;
        int code;
    };
    const Case cases[] = {
        {{0, 0}, 17},           {{4960, 0}, 18},        {{9921, 0}, 20},
        {{0, 3507}, 33},        {{4960.5, 3507.5}, 34}, {{9921, 3507}, 36},
        {{0, 7015}, 65},        {{4960, 7015}, 66},     {{9921, 7015}, 68},
        {{-9 * unitsPerPoint, 3507}, 33},   // within the margin outside the left edge
        {{-11 * unitsPerPoint, 3507}, 0},  // 11 points outside
        {{4960, 7015 + 11 * unitsPerPoint}, 0},
        {{9921 + 11 * unitsPerPoint, 7015}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canvas->CollisionFrameEdge(c.q, 10), c.code) << c.q.x() << ", " << c.q.y();
}

TEST_F(StitchCanvas, CursorOfEachPlaceOnTheCropFrame)
{
    view->EnableCrop(true);
    canvas->setRectDragFrame(QRectF(2000, 1500, 5000, 4000));
    struct Case {
        QPointF q;
        const char* name;
    };
    const Case cases[] = {
        {{2000, 1500}, "CursUpperL&LowerR.tif"}, {{4500, 1500}, "CursUpDown.tif"},
        {{7000, 1500}, "CursUpperR&LowerL.tif"}, {{2000, 3500}, "CursRightLeft.tif"},
        {{4500, 3500}, "CursHand.tif"},          {{7000, 3500}, "CursRightLeft.tif"},
        {{2000, 5500}, "CursUpperR&LowerL.tif"}, {{4500, 5500}, "CursUpDown.tif"},
        {{7000, 5500}, "CursUpperL&LowerR.tif"}, {{500, 500}, nullptr},   // on the page, off the frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "arrow");
        move(at(c.q));
        EXPECT_EQ(canvas->nCursorMode(), 2);
        expectCursor(c.name);
    }
    // Beyond the page and its margin: nothing to do.
    move(QPointF(3, 3));
    EXPECT_EQ(canvas->nCursorMode(), 1);
    expectCursor(nullptr);
}

TEST_F(StitchCanvas, DragInsideMovesTheWholeCropFrameWithinThePage)
{
    view->EnableCrop(true);
    canvas->setRectDragFrame(QRectF(2000, 1500, 3000, 2000));
    const QPointF start = at(QPointF(3500, 2500));
    move(start);
    ASSERT_EQ(canvas->cCursorStatus(), 34);
    press(start);
    drag(at(QPointF(4500, 3000)));
    EXPECT_TRUE(canvas->isInitialDragFrame());   // the dashes keep still
    const QRectF moved = canvas->rectDragFrame();
    EXPECT_NEAR(moved.x(), 3000, 30);
    EXPECT_NEAR(moved.y(), 2000, 30);
    EXPECT_NEAR(moved.width(), 3000, 1e-6);
    EXPECT_NEAR(moved.height(), 2000, 1e-6);
    // Far past the page's corner: the frame stops at it.
    drag(QPointF(489, 431));
    EXPECT_EQ(canvas->rectDragFrame(), QRectF(9921 - 3000, 7015 - 2000, 3000, 2000));
    release(QPointF(489, 431));
    EXPECT_FALSE(canvas->isInitialDragFrame());
    EXPECT_EQ(view->GetCrop(), QRectF(9921 - 3000, 7015 - 2000, 3000, 2000));
}

TEST_F(StitchCanvas, LeftEdgeDraggedPastTheRightEdgeBecomesTheRightEdge)
{
    view->EnableCrop(true);
    canvas->setRectDragFrame(QRectF(2000, 1500, 3000, 2000));
    const QPointF edge = at(QPointF(2000, 2500));
    move(edge);
    ASSERT_EQ(canvas->cCursorStatus(), 33);
    press(edge);
    // Towards the right edge: the frame narrows to an inch and no further.
    drag(at(QPointF(4800, 2500)));
    EXPECT_NEAR(canvas->rectDragFrame().x(), 4400, 1e-6);
    EXPECT_NEAR(canvas->rectDragFrame().width(), 600, 1e-6);
    // Past it: the grip is the right edge now, and the left edge stays an inch inside.
    drag(at(QPointF(6000, 2500)));
    EXPECT_EQ(canvas->cCursorStatus(), 36);
    EXPECT_NEAR(canvas->rectDragFrame().x(), 4400, 1e-6);
    EXPECT_NEAR(canvas->rectDragFrame().width(), 6000 - 4400, 30);
    // Back left of the left edge: the left edge again, never less than an inch.
    drag(at(QPointF(1000, 2500)));
    EXPECT_EQ(canvas->cCursorStatus(), 33);
    EXPECT_GE(canvas->rectDragFrame().width(), 600);
    // Beyond the page's left edge: the frame ends at it.
    drag(QPointF(2, 200));
    EXPECT_EQ(canvas->rectDragFrame().x(), 0);
    release(QPointF(2, 200));
}

TEST_F(StitchCanvas, CropFrameCornerDraggedAcrossTurnsBothGrips)
{
    view->EnableCrop(true);
    canvas->setRectDragFrame(QRectF(2000, 1500, 3000, 2000));
    const QPointF corner = at(QPointF(5000, 3500));
    move(corner);
    ASSERT_EQ(canvas->cCursorStatus(), 68);
    press(corner);
    // Towards and past the top-left: the frame closes to an inch, then the grips turn to the
    // left and top edges, which follow the pointer to the page's corner.
    for (int step = 1; step <= 28; ++step)
        drag(at(QPointF(5000 - 250 * step, 3500 - 175 * step)));
    EXPECT_EQ(canvas->cCursorStatus(), 17);
    EXPECT_EQ(canvas->rectDragFrame(), QRectF(0, 0, 2600, 2100));
    release(at(QPointF(0, 0)));
}

TEST_F(StitchCanvas, PieceDragAtLoupe100SelectsMovesAndSnaps)
{
    RecordingHost host(model);
    view->setHost(&host);
    load("a.tif");
    load("b.tif");                     // slot 1 is on top
    const QPointF start = at(QPointF(2000, 3000));
    move(start);
    ASSERT_EQ(canvas->nCursorMode(), 5);
    expectCursor("CursMove.tif");
    EXPECT_EQ(canvas->nSelectPicture(), 0);
    press(start);
    // The window selected the piece before anything moved.
    ASSERT_EQ(host.selected, std::vector<int>{0});
    EXPECT_EQ(host.rectAtSelection, QRectF(0, 0, 4960, 7015));
    EXPECT_EQ(model.ActiveIndex(), 0);
    // A drag of 20 points (about 475 units) moves it.
    drag(start + QPointF(20, 0));
    EXPECT_NEAR(model.GetItemRect(0).x(), 20 * 9921.0 / 418, 30);
    // Back to 1 point from its cell's edge: it snaps flush.
    drag(start + QPointF(1, 0));
    EXPECT_EQ(model.GetItemRect(0).x(), 0);
    release(start + QPointF(1, 0));
    EXPECT_EQ(model.GetItemRect(1), QRectF(4960, 0, 4960, 7015));
    view->setHost(nullptr);
}

TEST_F(StitchCanvas, EmptyDragAtLoupe100DoesNothingAndPansWhenZoomed)
{
    load("a.tif");
    const QPointF empty = at(QPointF(7000, 3000));   // the right cell holds nothing
    move(empty);
    EXPECT_EQ(canvas->nCursorMode(), 1);
    expectCursor(nullptr);
    press(empty);
    drag(empty + QPointF(-30, -30));
    release(empty + QPointF(-30, -30));
    EXPECT_EQ(model.GetItemRect(0), QRectF(0, 0, 4960, 7015));
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);

    // At 150 the same drag pans: the page follows the hand.
    const QPointF centre(245, 216);
    model.SetRoupeScale(150);
    view->UpdateScrollbar(&centre);
    const int h = view->horizontalScrollBar()->value();
    const int v = view->verticalScrollBar()->value();
    const QPointF p = at(QPointF(7000, 3000));
    move(p);
    EXPECT_EQ(canvas->nCursorMode(), 4);
    expectCursor("CursHand.tif");
    press(p);
    drag(p + QPointF(-20, -10));
    EXPECT_EQ(view->horizontalScrollBar()->value(), h + 20);
    EXPECT_EQ(view->verticalScrollBar()->value(), v + 10);
    release(p + QPointF(-20, -10));
    EXPECT_EQ(model.GetItemRect(0), QRectF(0, 0, 4960, 7015));
}

TEST_F(StitchCanvas, ZoomModeClicks)
{
    view->SetZoomMode(true);
    const QPointF p = at(QPointF(3000, 2000));
    move(p);
    EXPECT_EQ(canvas->nCursorMode(), 3);
    expectCursor("CursZoomIn.tif");

    // A left click zooms in about the point.
    const QPointF q = canvas->convertToView(p);
    click(p);
    EXPECT_EQ(model.GetRoupeScale(), 150);
    EXPECT_LE(std::abs(canvas->convertToView(p).x() - q.x()) * scale(), 1.0);
    EXPECT_LE(std::abs(canvas->convertToView(p).y() - q.y()) * scale(), 1.0);
    // A right click and a Control-left click zoom out.
    click(p);
    EXPECT_EQ(model.GetRoupeScale(), 200);
    click(p, Qt::RightButton);
    EXPECT_EQ(model.GetRoupeScale(), 150);
    click(p, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(model.GetRoupeScale(), 100);

    // Holding Control shows the zoom-out cursor, at 100 the stop image; a click changes nothing.
    key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(canvas->isAltPress());
    move(p);
    expectCursor("CursZoomStop.tif");
    click(p, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(model.GetRoupeScale(), 100);
    key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(canvas->isAltPress());
    expectCursor("CursZoomIn.tif");

    // At 800 zooming in stops.
    model.SetRoupeScale(800);
    view->UpdateScrollbar(&p);
    move(p);
    expectCursor("CursZoomStop.tif");
    const int h = view->horizontalScrollBar()->value();
    click(p);
    EXPECT_EQ(model.GetRoupeScale(), 800);
    EXPECT_EQ(view->horizontalScrollBar()->value(), h);
    // The right button held is the zoom-out key while it is down.
    move(p);
    press(p, Qt::RightButton);
    EXPECT_TRUE(canvas->isAltPress());
    expectCursor("CursZoomOut.tif");
    release(p, Qt::RightButton);
    EXPECT_FALSE(canvas->isAltPress());
    EXPECT_EQ(model.GetRoupeScale(), 400);

    // Resetting the zoom leaves zoom mode.
    view->ResetRoupe();
    EXPECT_FALSE(canvas->isZooming());
    EXPECT_EQ(model.GetRoupeScale(), 100);
}

TEST_F(StitchCanvas, WheelScrollsAndChoosesTheModeAgain)
{
    load("a.tif");
    const QPointF centre(245, 216);
    model.SetRoupeScale(200);
    view->UpdateScrollbar(&centre);
    const int v = view->verticalScrollBar()->value();
    const QPointF p(100, 100);
    move(p);
    wheel(p, -120);
    EXPECT_GT(view->verticalScrollBar()->value(), v);
    // The pointer now rests over another part of the page; the mode follows without a move.
    const QPointF q = canvas->convertToView(p);
    const int expected = model.IndexInRect(static_cast<int>(q.x()), static_cast<int>(q.y())) >= 0 ? 5 : 4;
    EXPECT_EQ(canvas->nCursorMode(), expected);
}

TEST_F(StitchCanvas, ModeWithoutCropFollowsPiecesAndLoupe)
{
    load("a.tif");
    struct Case {
        int loupe;
        QPointF q;
        int mode;
    };
    const Case cases[] = {
        {100, {1000, 1000}, 5}, {100, {7000, 1000}, 1}, {150, {7000, 1000}, 4}, {150, {1000, 1000}, 5},
        {100, {-2000, 1000}, 1},   // off the page
    };
    for (const Case& c : cases) {
        model.SetRoupeScale(c.loupe);
        canvas->cursorMode(c.q);
        EXPECT_EQ(canvas->nCursorMode(), c.mode) << c.loupe << " " << c.q.x();
    }
    // Cropping takes every position on the page; zoom mode wins over cropping.
    view->EnableCrop(true);
    canvas->cursorMode(QPointF(1000, 1000));
    EXPECT_EQ(canvas->nCursorMode(), 2);
    view->SetZoomMode(true);
    canvas->cursorMode(QPointF(1000, 1000));
    EXPECT_EQ(canvas->nCursorMode(), 3);
}

TEST_F(StitchCanvas, OffsetBringsARectangleBackOnThePage)
{
    struct Case {
        QRectF r;
        QPointF offset;
    };
    const Case cases[] = {
        {{-100, 50, 1000, 1000}, {100, 0}},
        {{9500, 6500, 1000, 1000}, {-579, -485}},
        {{100, -7, 1000, 1000}, {0, 7}},
        {{100, 100, 1000, 1000}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canvas->GetOffset(c.r), c.offset) << c.r.x();
}

}  // namespace
