// The stitch canvas offscreen: the zoom layout in canvas coordinates (y up) and on screen, the crop
// rectangle, the image cache, and what the drawing puts where (pixels of grab()).
#include "tests/ui/stitch/StitchCanvasFixture.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace {

using stitchtest::StitchCanvas;

const QColor kWhite(255, 255, 255);
const QColor kGrid(85, 85, 85);
const QColor kMask(170, 170, 170);
const QColor kShadow(128, 128, 128);
const QColor kScannerBody(190, 190, 195);   // the guide's scanner image
const QColor kRed(0xE0, 0x20, 0x20);         // a test piece's top-left quarter
const QColor kBlue(0x20, 0x40, 0xC0);        // the rest of it

bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the colour within the rectangle (Qt coordinates).
int count(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 0)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance))
                ++n;
    return n;
}

// Grey text pixels (the guide's number): neutral and clearly darker than the page.
int greyText(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() == c.green() && c.green() == c.blue() && c.red() < 200 && c.red() != 85)
                ++n;
        }
    return n;
}

TEST_F(StitchCanvas, PageLayoutAtLoupe100)
{
    struct Case {
        int preset;
        QRectF frame;   // canvas coordinates, y up
        int top;        // the page's top edge below the view's top, in points
    };
    // s = min(430 / 10208, 372 / 7016) for every size.
    const Case cases[] = {
        {StitchCode::SizeA3, QRectF(36, 68, 418, 295), 69},
        {StitchCode::SizeMaximum, QRectF(30, 68, 430, 296), 68},
        {StitchCode::SizeB4, QRectF(64, 88, 362, 256), 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        view->SetOutputSize(c.preset);
        EXPECT_EQ(canvas->rectFrame(), c.frame);
        EXPECT_EQ(canvas->size(), QSize(490, 432));
        EXPECT_EQ(432 - (c.frame.y() + c.frame.height()), c.top);
        // On screen: the page is white from its top-left pixel, framed in black one point outside.
        const QImage image = shot();
        const int left = static_cast<int>(c.frame.x());
        const int right = left + static_cast<int>(c.frame.width()) - 1;
        const int bottom = c.top + static_cast<int>(c.frame.height()) - 1;
        EXPECT_EQ(image.pixelColor(right, c.top + 2), kWhite);
        EXPECT_EQ(image.pixelColor(right - 2, bottom), kWhite);
        EXPECT_EQ(image.pixelColor(left - 1, c.top + 2), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(right, c.top - 1), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(right + 1, bottom), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(left + 20, bottom + 1), QColor(Qt::black));
        // The shadow along the right and the bottom edge, the grey mask around.
        EXPECT_EQ(image.pixelColor(right + 3, c.top + 40), kShadow);
        EXPECT_EQ(image.pixelColor(left + 40, bottom + 3), kShadow);
        EXPECT_EQ(image.pixelColor(right + 3, c.top - 3), kMask);
        EXPECT_EQ(image.pixelColor(5, 5), kMask);
        EXPECT_EQ(image.pixelColor(485, 427), kMask);
    }
}

TEST_F(StitchCanvas, GridLineAtTheCellBoundary)
{
    const QImage image = shot();
    // A3: two cells of 209 points from x 36; the guide is in the left cell.
    const int boundary = 36 + 209;
    EXPECT_EQ(image.pixelColor(boundary, 100), kGrid);
    EXPECT_EQ(image.pixelColor(boundary, 350), kGrid);
    EXPECT_EQ(image.pixelColor(boundary + 2, 100), kWhite);
    EXPECT_EQ(image.pixelColor(boundary - 2, 100), kWhite);
    // Outside the page the mask covers it.
    EXPECT_EQ(image.pixelColor(boundary, 30), kMask);
    // One row of cells: no horizontal line.
    EXPECT_EQ(count(image, QRect(300, 70, 150, 292), kGrid), 0);
}

TEST_F(StitchCanvas, LoupeDoublesThePageAndKeepsTheClickedPointUnderThePointer)
{
    const QPointF p(150, 200);
    const QPointF before = canvas->convertToView(p);
    for (int loupe : {150, 200}) {
        SCOPED_TRACE(loupe);
        ASSERT_TRUE(model.ZoomRoupe(true));
        view->UpdateScrollbar(&p);
        const QPointF after = canvas->convertToView(p);
        EXPECT_LE(std::abs(after.x() - before.x()) * scale(), 1.0);
        EXPECT_LE(std::abs(after.y() - before.y()) * scale(), 1.0);
        EXPECT_GT(view->horizontalScrollBar()->value(), 0);
        EXPECT_GT(view->verticalScrollBar()->value(), 0);
    }
    // At 200 the page is twice its size at 100, 30 points in, and the canvas the page plus 60.
    EXPECT_EQ(canvas->rectFrame(), QRectF(30, 30, 836, 590));
    EXPECT_EQ(canvas->size(), QSize(896, 650));
    // Reset: loupe 100, the canvas is the view again.
    view->ResetRoupe();
    EXPECT_EQ(model.GetRoupeScale(), 100);
    EXPECT_EQ(canvas->rectFrame(), QRectF(36, 68, 418, 295));
    EXPECT_EQ(canvas->size(), QSize(490, 432));
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
}

TEST_F(StitchCanvas, ZoomedPageMapsBothWays)
{
    // The model point under a view point, in both coordinate systems, at loupe 400 scrolled.
    model.SetRoupeScale(400);
    const QPointF anchor(245, 216);
    view->UpdateScrollbar(&anchor);
    for (const QPointF q : {QPointF(1000, 1500), QPointF(4960, 3507), QPointF(6000, 5000)}) {
        const QPointF back = canvas->convertToView(at(q));
        EXPECT_NEAR(back.x(), q.x(), 1e-6);
        EXPECT_NEAR(back.y(), q.y(), 1e-6);
    }
    // y grows downwards in the model and upwards on the canvas: a point lower on screen lies
    // further down the page.
    EXPECT_GT(canvas->convertToView(QPointF(100, 300)).y(), canvas->convertToView(QPointF(100, 100)).y());
}

TEST_F(StitchCanvas, CropIsTheWholePageUnlessCropping)
{
    EXPECT_EQ(view->GetCrop(), QRectF(0, 0, 9921, 7015));
    view->EnableCrop(true);
    EXPECT_TRUE(canvas->isTimerRunning());
    canvas->setRectDragFrame(QRectF(100, 200, 3000, 4000));
    EXPECT_EQ(view->GetCrop(), QRectF(100, 200, 3000, 4000));
    // Another output size: the frame is the whole new page, the model takes the size.
    view->SetOutputSize(StitchCode::SizeMaximum);
    EXPECT_EQ(view->GetCrop(), QRectF(0, 0, 10208, 7016));
    EXPECT_EQ(model.GetOutputImageSize(), QSize(10208, 7016));
    view->EnableCrop(false);
    EXPECT_FALSE(canvas->isTimerRunning());
    canvas->setRectDragFrame(QRectF(100, 200, 3000, 4000));
    EXPECT_EQ(view->GetCrop(), QRectF(0, 0, 10208, 7016));
}

TEST_F(StitchCanvas, GuideInTheNextFreeCell)
{
    // Cells on screen (Qt coordinates): left 36..244, right 245..453, rows 69..363.
    const QRect left(36, 69, 209, 295), right(246, 69, 208, 295);
    const QRect leftTop(36, 70, 209, 80), rightTop(246, 70, 208, 80);
    struct Case {
        const char* what;
        int readOrder;
        int deviceType;
        bool inLeft;
        bool images;
    };
    const Case cases[] = {
        {"from the left", StitchCode::ReadFromLeft, StitchCode::ReadBase1, true, true},
        {"from the right: the first cell is the right one", StitchCode::ReadFromRight, StitchCode::ReadBase1, false,
         true},
        {"second read base position", StitchCode::ReadFromLeft, StitchCode::ReadBase2, true, true},
        {"third read base position", StitchCode::ReadFromLeft, StitchCode::ReadBase3, true, true},
        {"another device type: the number only", StitchCode::ReadFromLeft, 4893, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.SetReadOrder(c.readOrder);
        model.SetDeviceType(c.deviceType);
        const QImage image = shot();
        const QRect& cell = c.inLeft ? left : right;
        const QRect& other = c.inLeft ? right : left;
        EXPECT_GT(greyText(image, c.inLeft ? leftTop : rightTop), 20);
        EXPECT_EQ(greyText(image, c.inLeft ? rightTop : leftTop), 0);
        EXPECT_EQ(count(image, cell, kScannerBody) > 100, c.images);
        EXPECT_EQ(count(image, other, kScannerBody), 0);
        // The guide sits 30 % of the cell above its bottom: nothing of it in the top third.
        EXPECT_EQ(count(image, QRect(cell.x(), cell.y(), cell.width(), 90), kScannerBody), 0);
    }
}

TEST_F(StitchCanvas, PiecesDrawnInTheirCellsAndTurns)
{
    load("a.tif");
    load("b.tif");
    const QImage image = shot();
    // Slot 0 upright in the left cell: its red quarter at the cell's top-left.
    EXPECT_TRUE(near(image.pixelColor(40, 75), kRed));
    EXPECT_TRUE(near(image.pixelColor(200, 300), kBlue));
    // Slot 1 turned half in the right cell: its red quarter at the cell's bottom-right.
    EXPECT_TRUE(near(image.pixelColor(450, 358), kRed));
    EXPECT_TRUE(near(image.pixelColor(250, 75), kBlue));
    // Both cells hold pieces: no guide.
    EXPECT_EQ(count(image, QRect(36, 69, 418, 295), kScannerBody), 0);

    // Slot 0 deleted: the guide "1" is back in its cell, slot 1 stays.
    model.SetActive(0);
    model.DeleteItem();
    view->UpdateImage(0);
    const QImage after = shot();
    EXPECT_GT(count(after, QRect(36, 69, 209, 295), kScannerBody), 100);
    EXPECT_GT(greyText(after, QRect(36, 70, 209, 80)), 20);
    EXPECT_TRUE(near(after.pixelColor(450, 358), kRed));
}

TEST_F(StitchCanvas, MasksHideWhatLiesOutsideThePage)
{
    load("a.tif");
    model.MoveItem(-500, -500);
    const QImage image = shot();
    EXPECT_EQ(image.pixelColor(20, 200), kMask);
    EXPECT_EQ(image.pixelColor(100, 40), kMask);
    EXPECT_TRUE(near(image.pixelColor(40, 75), kRed));
    EXPECT_TRUE(near(image.pixelColor(220, 340), kBlue));
}

TEST_F(StitchCanvas, CacheWrapsTheSlotsBufferInPlace)
{
    const int slot = load("a.tif");
    const SMergeItem& item = model.GetItem()[slot];
    const QImage& cached = canvas->cachedImage(slot);
    EXPECT_EQ(cached.constBits(), reinterpret_cast<const uchar*>(item.stitch.pixels.get()));
    EXPECT_EQ(cached.size(), QSize(620, 877));
    EXPECT_EQ(cached.format(), QImage::Format_ARGB32);
    EXPECT_EQ(cached.pixelColor(0, 0), kRed);
    EXPECT_EQ(cached.pixelColor(619, 876), kBlue);
    // Freed: the entry goes with it; indices outside the used slots are ignored.
    model.DeleteItem();
    view->UpdateImage(slot);
    EXPECT_TRUE(canvas->cachedImage(slot).isNull());
    view->UpdateImage(3);
    view->UpdateImage(-1);
    load("b.tif");
    view->DeleteCashe();
    EXPECT_TRUE(canvas->cachedImage(0).isNull());
}

TEST_F(StitchCanvas, StaleCacheEntryIsRebuiltBeforeDrawing)
{
    load("a.tif");
    model.DeleteItem();
    // The slot takes a new buffer and the window has not yet told the canvas: drawing must not
    // read the freed one.
    ASSERT_EQ(model.SetImage(pieces.add("b.tif", 0xFF20C040), 1.0f, AppInstance::Launch), 0);
    const QImage image = shot();
    EXPECT_EQ(canvas->cachedImage(0).constBits(), reinterpret_cast<const uchar*>(model.GetItem()[0].stitch.pixels.get()));
    EXPECT_TRUE(near(image.pixelColor(200, 300), QColor(0x20, 0xC0, 0x40)));
}

// The crop frame's top edge: row 70, between its corners.
std::vector<QRgb> cropEdge(const QImage& image)
{
    std::vector<QRgb> row;
    for (int x = 60; x < 160; ++x)
        row.push_back(image.pixel(x, 70));
    return row;
}

TEST_F(StitchCanvas, CropFrameMarchesAndKeepsStillWhileDragged)
{
    view->EnableCrop(true);
    const std::vector<QRgb> phase0 = cropEdge(shot());
    EXPECT_NE(std::count(phase0.begin(), phase0.end(), QColor(Qt::black).rgb()), 0);
    EXPECT_NE(std::count(phase0.begin(), phase0.end(), QColor(Qt::white).rgb()), 0);
    // 4 on, 4 off: half of the edge is black.
    EXPECT_NEAR(std::count(phase0.begin(), phase0.end(), QColor(Qt::black).rgb()), 50, 4);

    canvas->timeControl();
    EXPECT_EQ(canvas->nBrushOffset(), 1);
    const std::vector<QRgb> phase1 = cropEdge(shot());
    EXPECT_NE(phase1, phase0);
    // Dragged by the pointer (inside, a little down): the phase keeps still.
    const QPointF inside(245, 216);
    move(inside);
    press(inside);
    drag(inside + QPointF(0, 1));
    ASSERT_TRUE(canvas->isInitialDragFrame());
    canvas->setRectDragFrame(QRectF(0, 0, 9921, 7015));   // back in place for the comparison
    canvas->timeControl();
    EXPECT_EQ(canvas->nBrushOffset(), 1);
    EXPECT_EQ(cropEdge(shot()), phase1);
    // Released: it marches again, and after eight steps looks as it began.
    release(inside + QPointF(0, 1));
    EXPECT_FALSE(canvas->isInitialDragFrame());
    for (int k = 0; k < 7; ++k)
        canvas->timeControl();
    EXPECT_EQ(canvas->nBrushOffset(), 0);   // mod 8
    EXPECT_EQ(cropEdge(shot()), phase0);

    // The timer marches it on its own, a step per 0.1 s (restarted here, so that no step is due yet).
    view->StopTimer();
    view->StartTimer();
    QElapsedTimer clock;
    clock.start();
    while (canvas->nBrushOffset() < 3 && clock.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(canvas->nBrushOffset(), 3);
    EXPECT_GE(clock.elapsed(), 250);
    view->StopTimer();
    EXPECT_FALSE(canvas->isTimerRunning());
    view->StartTimer();
    EXPECT_TRUE(canvas->isTimerRunning());
}

TEST_F(StitchCanvas, ReleasedModelDrawsThePageOnly)
{
    load("a.tif");
    view->releaseController();
    const QImage image = shot();
    EXPECT_EQ(image.pixelColor(200, 300), kWhite);
    EXPECT_EQ(view->GetCrop(), QRectF(0, 0, 9921, 7015));
}

}  // namespace
