// The stitch layout model, run directly: grid, placement, snapping, turns, read order, stacking,
// deleting and the loupe.
#include "base/AppCodes.h"

#include "tests/stitch/StitchTestPieces.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

#include <cmath>

namespace {

using stitchtest::Pieces;

// A model over the test's pieces with the output size set.
struct Model {
    // Sizes are in units of 600 to the inch, so the default is an A3 landscape page, which splits
    // into two cells. Tests that need room beyond the second cell pass a larger page.
    explicit Model(int width = 9921, int height = 7015)
    {
        model.SetPixelLoader(pieces.loader());
        // Set explicitly because a new model takes its read order from the application's layout
        // direction; the expected cells and turns would otherwise depend on the environment.
        model.SetReadOrder(StitchCode::ReadFromLeft);
        model.CreateImage(width, height);
    }
    // Answers the slot the piece went to, or -1 when it was refused. The scale of 1.0 makes the
    // model ask for its preview at 75 dpi, the resolution the pieces are built with.
    int load(const QString& name) { return model.SetImage(pieces.add(name), 1.0f, AppInstance::Launch); }
    QRectF rect(int i) const { return model.GetItemRect(i); }

    // Must stay declared before the model: the loader holds a pointer to this object, and members
    // are destroyed in reverse order, so the loader's target outlives the model that calls it.
    Pieces pieces;
    CStitchController model;
};

// The expected counts are the page size divided by the largest cell, 5104 x 7016, rounded up, and
// the cell is the page divided by those counts, rounded down. For 9921: 9921 / 5104 gives 2
// columns of 4960, with one unit left over. For 5105, a single unit too many already makes 2
// columns of 2552.
TEST(StitchModel, GridOfTheOutputSize)
{
    struct Case {
        int width, height, columns, rows, cellWidth, cellHeight;
    };
    const Case cases[] = {
        {9921, 7015, 2, 1, 4960, 7015},     // A3 landscape
        {10208, 7016, 2, 1, 5104, 7016},    // the largest cells
        {8598, 6070, 2, 1, 4299, 6070},
        {19842, 14030, 4, 2, 4960, 7015},
        {5104, 7016, 1, 1, 5104, 7016},     // one cell exactly
        {5105, 7017, 2, 2, 2552, 3508},
        {0, 7015, 1, 1, 0, 7015},           // no width: still one column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Model m(c.width, c.height);
        EXPECT_EQ(m.model.GetItemXNum(), c.columns);
        EXPECT_EQ(m.model.GetItemYNum(), c.rows);
        ASSERT_EQ(m.load("a.tif"), 0);
        // A new piece covers one cell: its source is (0, 0)-(cell width, cell height).
        const StitchInfo& s = m.model.GetItem()[0].stitch;
        EXPECT_EQ(s.source[1], QPointF(c.cellWidth, 0));
        EXPECT_EQ(s.source[2], QPointF(0, c.cellHeight));
        // Even a piece of no width has a usable map (no division by its zero extent).
        for (double coefficient : s.transform)
            EXPECT_TRUE(std::isfinite(coefficient));
    }
}

// The turn belongs to the cell, not to the loading order: whichever piece lands in the right cell
// is turned half, the one in the left cell stays upright. Two cells of 4960 end at 9920, so the
// last unit of the 9921 wide page stays uncovered.
TEST(StitchModel, PiecesGoToTheirCellsByReadOrder)
{
    struct Case {
        int order;
        QRectF first, second;
        int firstTurn, secondTurn;
    };
    const Case cases[] = {
        {StitchCode::ReadFromLeft, QRectF(0, 0, 4960, 7015), QRectF(4960, 0, 4960, 7015), CM_ROTATION_NONE,
         CM_ROTATION_HALF},
        {StitchCode::ReadFromRight, QRectF(4960, 0, 4960, 7015), QRectF(0, 0, 4960, 7015), CM_ROTATION_HALF,
         CM_ROTATION_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Pieces pieces;
        CStitchController model;
        model.SetPixelLoader(pieces.loader());
        model.SetReadOrder(c.order);
        model.CreateImage(9921, 7015);
        const QString first = pieces.add("first.tif");
        ASSERT_EQ(model.SetImage(first, 1.0f, AppInstance::Launch), 0);
        ASSERT_EQ(model.SetImage(pieces.add("second.tif"), 2.0f, AppInstance::Reopen), 1);
        EXPECT_EQ(model.GetItemRect(0), c.first);
        EXPECT_EQ(model.GetItemRect(1), c.second);
        EXPECT_EQ(model.GetOrientation(0), c.firstTurn);
        EXPECT_EQ(model.GetOrientation(1), c.secondTurn);
        EXPECT_EQ(model.GetImageCount(), 2);
        EXPECT_EQ(model.ActiveIndex(), 1);   // the newest piece is on top
        EXPECT_EQ(model.GetFilePath(), first);
        // The preview is asked for at 75 dpi per unit of backing scale (mode 1).
        ASSERT_EQ(pieces.calls.size(), 2u);
        EXPECT_EQ(pieces.calls[0].mode, 1);
        EXPECT_EQ(pieces.calls[0].n, 75);
        EXPECT_EQ(pieces.calls[0].instance, AppInstance::Launch);
        EXPECT_EQ(pieces.calls[1].n, 150);
        EXPECT_EQ(pieces.calls[1].instance, AppInstance::Reopen);
    }
}

// The six coefficients are two rows of three: x' = t[0]x + t[1]y + t[2] and y' = t[3]x + t[4]y +
// t[5]. For the half turn, the source corner (0, 0) goes to (9920, 7015) and (4960, 0) goes to
// (4960, 7015).
TEST(StitchModel, TransformTakesTheSourceOntoTheDestination)
{
    Model m;
    m.load("a.tif");
    m.load("b.tif");
    // Slot 1 is turned half in the right cell: x' = -x + 9920, y' = -y + 7015.
    const double* t = m.model.GetItem()[1].stitch.transform;
    EXPECT_DOUBLE_EQ(t[0], -1);
    EXPECT_DOUBLE_EQ(t[1], 0);
    EXPECT_DOUBLE_EQ(t[2], 9920);
    EXPECT_DOUBLE_EQ(t[3], 0);
    EXPECT_DOUBLE_EQ(t[4], -1);
    EXPECT_DOUBLE_EQ(t[5], 7015);
    // A quarter turn of slot 1: the map still takes s0, s1, s2 onto d0, d1, d2.
    m.model.RotateItem(CM_ROTATION_CW);
    const StitchInfo& s = m.model.GetItem()[1].stitch;
    // Three corners that are not in line fix an affine map completely, so checking these three
    // covers the whole piece.
    for (int k = 0; k < 3; ++k) {
        const QPointF p = s.source[k];
        EXPECT_NEAR(s.transform[0] * p.x() + s.transform[1] * p.y() + s.transform[2], s.destination[k].x(), 1e-6);
        EXPECT_NEAR(s.transform[3] * p.x() + s.transform[4] * p.y() + s.transform[5], s.destination[k].y(), 1e-6);
    }
}

// A piece snaps when its distance to an edge is less than the reach, which shrinks as the loupe
// magnifies. At 100 the reach is 37, so 36 snaps and 37 stays; at 800 it is 4.625, so 4 snaps and
// 5 stays.
TEST(StitchModel, DragSnapsWithinTheLoupesReach)
{
    struct Case {
        const char* what;
        int loupe;
        int dx;
        double expectX;
    };
    // Slot 0 alone in the A3 page: its cell is (0, 0)-(4960, 7015); the reach is 3700 / loupe.
    const Case cell[] = {
        {"36 from the cell's edge at 100 snaps back", 100, 36, 0},
        {"36 the other way", 100, -36, 0},
        {"37 at 100 stays", 100, 37, 37},
        {"4 at 800 snaps back", 800, 4, 0},
        {"5 at 800 stays", 800, 5, 5},
    };
    for (const Case& c : cell) {
        SCOPED_TRACE(c.what);
        Model m;
        m.load("a.tif");
        // The loupe is set before the move because the snap is decided with the scale in force
        // while the piece moves.
        m.model.SetRoupeScale(c.loupe);
        m.model.MoveItem(c.dx, 0);
        EXPECT_EQ(m.rect(0).x(), c.expectX);
    }
    // Slot 0 dragged next to slot 1's right edge (9920) on a page of 4 x 2 cells.
    const Case piece[] = {
        {"30 past the piece's edge snaps flush", 100, 9950, 9920},
        {"37 past it stays", 100, 9957, 9957},
        {"4 past it at 800 snaps flush", 800, 9924, 9920},
        {"5 past it at 800 stays", 800, 9925, 9925},
    };
    for (const Case& c : piece) {
        SCOPED_TRACE(c.what);
        // The wide page is needed for the room to the right: on the default page a piece is
        // stopped at 9921 + 600 - 4960 = 5561 and could never reach slot 1's right edge at 9920.
        Model m(19842, 14030);
        m.load("a.tif");
        m.load("b.tif");
        ASSERT_EQ(m.rect(1), QRectF(4960, 0, 4960, 7015));
        // The piece loaded last is the active one, and moves act on the active piece; without this
        // line slot 1 would be dragged instead.
        m.model.SetActive(0);
        m.model.SetRoupeScale(c.loupe);
        m.model.MoveItem(c.dx, 0);
        EXPECT_EQ(m.rect(0).x(), c.expectX);
    }
}

// The limit applies to the piece's box, at 600 units past each page edge. Dragged by 6000, the
// piece ends at 5561, where its right edge is at 10521 = 9921 + 600. These stops are far outside
// the snapping reach of 37, so snapping does not disturb them.
TEST(StitchModel, PieceStopsAnInchBeyondThePage)
{
    struct Case {
        int dx, dy;
        QPointF expect;
    };
    const Case cases[] = {
        {-1000, 0, QPointF(-600, 0)},
        {0, -1000, QPointF(0, -600)},
        {6000, 0, QPointF(9921 + 600 - 4960, 0)},
        {0, 1000, QPointF(0, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        Model m;
        m.load("a.tif");
        m.model.MoveItem(c.dx, c.dy);
        EXPECT_EQ(m.rect(0).topLeft(), c.expect);
    }
}

TEST(StitchModel, FourQuarterTurnsRestoreThePiece)
{
    // On this page the turned piece keeps clear of the limits. Its centre is at x = 7440, so a
    // quarter turn spans 3932.5 to 10947.5; on the default page, which allows no more than 10521,
    // it would be pushed back and four turns would not restore it.
    Model m(19842, 14030);
    m.load("a.tif");
    m.load("b.tif");
    const StitchInfo& piece = m.model.GetItem()[1].stitch;
    // Copies of the points, since the reference above follows the slot through the turns.
    const QPointF before[3] = {piece.destination[0], piece.destination[1], piece.destination[2]};
    for (int turn = 1; turn <= 4; ++turn) {
        m.model.RotateItem(CM_ROTATION_CW);
        // The orientation codes are consecutive and wrap after four. The piece starts at half,
        // offset 2, so the turns give offsets 3, 0, 1 and 2 again.
        EXPECT_EQ(m.model.GetOrientation(1), CM_ROTATION_NONE + (2 + turn) % 4) << turn;
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(piece.destination[k], before[k]) << k;
    // A quarter turn lays the cell's box across (edges truncated to whole units).
    m.model.RotateItem(CM_ROTATION_CCW);
    EXPECT_NEAR(m.rect(1).width(), 7015, 1);
    EXPECT_EQ(m.rect(1).height(), 4960);
    EXPECT_EQ(m.model.GetOrientation(1), CM_ROTATION_CW);   // 4752 one step back
}

TEST(StitchModel, QuarterTurnAtThePageEdgeStaysWithinAnInch)
{
    // Turned a quarter in place, the A3 cell's piece would reach 1027.5 units left of the page.
    Model m;
    m.load("a.tif");
    // The turn is about the piece's centre, x = 2480, and half of the new width is 3507.5, which
    // gives the left edge of -1027.5. That is past the limit of -600, so the piece is shifted
    // right until it meets it.
    m.model.RotateItem(CM_ROTATION_CCW);
    EXPECT_EQ(m.model.GetOrientation(0), CM_ROTATION_CCW);
    EXPECT_EQ(m.rect(0).x(), -600);
    EXPECT_NEAR(m.rect(0).width(), 7015, 1);
    EXPECT_EQ(m.rect(0).height(), 4960);
}

TEST(StitchModel, UnknownOrientationStaysWhileThePointsTurn)
{
    Model m;
    m.load("a.tif");
    // Writes a value that is none of the orientation codes straight into the slot. The turn has no
    // code to step from and leaves it alone, while the geometry still turns: the first corner goes
    // from (0, 0) to the opposite one.
    m.model.GetItem()[0].info.orientation = 0;
    m.model.RotateItem(CM_ROTATION_HALF);
    EXPECT_EQ(m.model.GetOrientation(0), 0);
    EXPECT_EQ(m.model.GetItem()[0].stitch.destination[0], QPointF(4960, 7015));
    // An unknown turn code turns nothing.
    m.model.RotateItem(1234);
    EXPECT_EQ(m.model.GetItem()[0].stitch.destination[0], QPointF(4960, 7015));
}

// The tolerance of 1 covers the unit that an odd width leaves over: at 9921 the mirrored first
// piece belongs at 9921 - 0 - 4960 = 4961, while the cell starts at 4960. The width of 8598
// divides evenly into cells of 4299.
TEST(StitchModel, ReadOrderMirrorsTheLayoutAndBack)
{
    for (const QSize output : {QSize(9921, 7015), QSize(8598, 6070)}) {
        SCOPED_TRACE(output.width());
        Model m(output.width(), output.height());
        m.load("a.tif");
        m.load("b.tif");
        const QRectF first = m.rect(0);
        const QRectF second = m.rect(1);
        // Changing the order after loading differs from loading under that order: here slot 0
        // reaches the right side upright, whereas a piece loaded into the right cell is turned
        // half.
        m.model.SetReadOrder(StitchCode::ReadFromRight);
        // Mirrored, not turned: the pieces swap sides and keep their orientation.
        EXPECT_NEAR(m.rect(0).x(), output.width() - first.x() - first.width(), 1);
        EXPECT_NEAR(m.rect(1).x(), output.width() - second.x() - second.width(), 1);
        EXPECT_EQ(m.model.GetOrientation(0), CM_ROTATION_NONE);
        EXPECT_EQ(m.model.GetOrientation(1), CM_ROTATION_HALF);
        m.model.SetReadOrder(StitchCode::ReadFromLeft);
        EXPECT_NEAR(m.rect(0).x(), first.x(), 1);
        EXPECT_NEAR(m.rect(1).x(), second.x(), 1);
        EXPECT_EQ(m.model.GetReadOrder(), StitchCode::ReadFromLeft);
    }
}

TEST(StitchModel, OutputSizeChangeKeepsTheTurnAndTheFarCell)
{
    Model m;
    m.load("a.tif");
    m.load("b.tif");
    // A second call with pieces loaded lays them out again on the new page instead of emptying the
    // model.
    m.model.CreateImage(10208, 7016);
    EXPECT_EQ(m.rect(0), QRectF(0, 0, 5104, 7016));
    // The far piece keeps its distance from the far cell: 9921 - 4960 - 4960 = 1 unit short of it.
    EXPECT_EQ(m.rect(1), QRectF(5103, 0, 5104, 7016));
    // The source grows with the destination, 5104 over 5104, so the map stays a pure half turn. A
    // source left at 4960 would bring in a scale of about 1.03.
    EXPECT_EQ(m.model.GetItem()[1].stitch.transform[0], -1);
    EXPECT_EQ(m.model.GetItem()[1].stitch.transform[4], -1);
    // The size is the cell in preview pixels at 75 dpi, here 638 x 877.
    EXPECT_EQ(m.model.GetImageSize(1), QSize(5104 * 75 / 600, 7016 * 75 / 600));
}

// Deleting frees a slot in place and does not move the others, so indexes held by callers stay
// good. The count spans the slots rather than the loaded pieces; code that walks up to it must
// skip the invalid ones, whose z is -1.
TEST(StitchModel, DeletedSlotIsReusedAndStaysCounted)
{
    Model m;
    const int a = m.load("a.tif");
    m.load("b.tif");
    const QString firstPath = m.model.GetItem()[0].path;
    EXPECT_EQ(m.model.SetActive(a), 0);
    m.model.DeleteItem();
    EXPECT_FALSE(QFileInfo::exists(firstPath));   // its file is removed
    EXPECT_FALSE(m.model.IsValidItem(0));
    EXPECT_EQ(m.model.GetItem()[0].stitch.z, -1);
    EXPECT_EQ(m.model.GetImageCount(), 2);
    EXPECT_EQ(m.model.ActiveIndex(), 1);           // the remaining piece is on top
    EXPECT_TRUE(m.model.IsCancelStich());

    EXPECT_EQ(m.load("c.tif"), 0);
    EXPECT_EQ(m.model.GetImageCount(), 2);
    // The stacking closed up when slot 0 was deleted: slot 1 dropped to z 0, so the new piece goes
    // on top with z 1.
    EXPECT_EQ(m.model.GetItem()[0].stitch.z, 1);
    EXPECT_EQ(m.model.GetFilePath(), firstPath);   // the output is still named after the first piece
}

// The refusal follows the slot count, which a deletion does not lower: slot 3 is empty after the
// delete, yet the count is still 4 and the next piece gets -1. The four pieces also show that
// there may be more pieces than the page has cells.
TEST(StitchModel, FourSlotsInUseRefuseAnotherPiece)
{
    Model m;
    for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif"})
        ASSERT_GE(m.load(name), 0);
    m.model.DeleteItem();
    EXPECT_EQ(m.load("e.tif"), -1);
    EXPECT_EQ(m.model.GetImageCount(), 4);
    EXPECT_FALSE(m.model.IsValidItem(3));
}

TEST(StitchModel, PieceThatCannotBeLoadedChangesNothing)
{
    Model m;
    EXPECT_EQ(m.model.SetImage(m.pieces.dir.filePath("missing.tif"), 1.0f, AppInstance::Launch), -1);
    EXPECT_EQ(m.model.GetImageCount(), 0);
    EXPECT_TRUE(m.model.GetFilePath().isEmpty());
    CStitchController noLoader;
    noLoader.SetPixelLoader({});
    noLoader.CreateImage(9921, 7015);
    // The piece file exists here, so the missing loader is the only reason for the refusal.
    EXPECT_EQ(noLoader.SetImage(m.pieces.add("a.tif"), 1.0f, AppInstance::Launch), -1);
    EXPECT_FALSE(noLoader.IsCancelStich());
}

TEST(StitchModel, SelectingSkipsDeletedSlots)
{
    Model m;
    m.load("a.tif");
    m.load("b.tif");
    m.model.SetActive(0);
    m.model.DeleteItem();
    // The argument is a slot, but the answer is a position among the loaded pieces. The search
    // goes on from slot 0 to slot 1, and no loaded piece comes before that one, hence 0.
    EXPECT_EQ(m.model.SetActive(0), 0);   // slot 1, the first loaded piece in the list
    EXPECT_EQ(m.model.ActiveIndex(), 1);
    m.load("c.tif");
    EXPECT_EQ(m.model.ActiveIndex(), 0);
    EXPECT_EQ(m.model.SetActive(1), 1);
    EXPECT_EQ(m.model.ActiveIndex(), 1);
    EXPECT_EQ(m.model.GetItem()[0].stitch.z, 0);
    // No loaded piece at 2 or after: nothing changes, the answer is the number of loaded pieces.
    EXPECT_EQ(m.model.SetActive(2), 2);
    EXPECT_EQ(m.model.ActiveIndex(), 1);
}

// Both edges of a piece count as inside, so x = 4960 belongs to slot 0 and to slot 1 and the
// higher z decides. At x = 9921 the point is past slot 1's edge and hits nothing.
TEST(StitchModel, HitTestAnswersThePieceOnTop)
{
    Model m;
    m.load("a.tif");
    m.load("b.tif");
    EXPECT_EQ(m.model.IndexInRect(4960, 100), 1);   // the shared edge, slot 1 on top
    m.model.SetActive(0);
    EXPECT_EQ(m.model.IndexInRect(4960, 100), 0);
    EXPECT_EQ(m.model.IndexInRect(0, 0), 0);
    EXPECT_EQ(m.model.IndexInRect(9920, 7015), 1);  // the turned piece's corner
    EXPECT_EQ(m.model.IndexInRect(9921, 100), -1);
    EXPECT_EQ(m.model.IndexInRect(100, -1), -1);
    // Slot 1 does not reach x = 100, so an answer other than -1 below would come from the deleted
    // slot.
    m.model.DeleteItem();                           // slot 0, now on top
    EXPECT_EQ(m.model.IndexInRect(100, 100), -1);
}

// The steps are 100, 150, 200, 400 and 800. At either end, and from a scale that is not a step,
// such as 120, the call answers false and leaves the scale as it was.
TEST(StitchModel, LoupeSteps)
{
    struct Case {
        int from;
        bool in;
        bool changed;
        int to;
    };
    const Case cases[] = {
        {100, true, true, 150}, {150, true, true, 200}, {200, true, true, 400}, {400, true, true, 800},
        {800, true, false, 800}, {800, false, true, 400}, {150, false, true, 100}, {100, false, false, 100},
        {120, true, false, 120},
    };
    for (const Case& c : cases) {
        CStitchController model;
        model.SetRoupeScale(c.from);
        EXPECT_EQ(model.ZoomRoupe(c.in), c.changed) << c.from;
        EXPECT_EQ(model.GetRoupeScale(), c.to) << c.from;
    }
    CStitchController model;
    model.SetRoupeScale(400);
    EXPECT_DOUBLE_EQ(model.GetDisplayRoupeScale(), 4.0);
}

// Unlike deleting a single piece, which removes its file, emptying the model leaves the files on
// disk. It also forgets the output name, so the next piece loaded becomes the one the output is
// named after.
TEST(StitchModel, EmptyingKeepsTheFiles)
{
    Model m;
    m.load("a.tif");
    const QString path = m.model.GetItem()[0].path;
    m.model.DeleteAllItems();
    EXPECT_EQ(m.model.GetImageCount(), 0);
    EXPECT_TRUE(m.model.GetFilePath().isEmpty());
    EXPECT_FALSE(m.model.IsCancelStich());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(m.load("b.tif"), 0);
    EXPECT_EQ(m.model.GetFilePath(), m.model.GetItem()[0].path);
}

TEST(StitchModel, DefaultsFollowTheLocaleAndLayoutDirection)
{
    // The default locale and the layout direction are shared by the whole process, so both are put
    // back before the test ends. The checks in between are of the kind that carries on after a
    // failure, so the restoring lines are still reached.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(CStitchController::GetOutputSize(), StitchCode::SizeLedger);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CStitchController::GetOutputSize(), StitchCode::SizeA3);
    QLocale::setDefault(saved);

    EXPECT_EQ(CStitchController::GetDefaultReadOrder(), StitchCode::ReadFromLeft);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(CStitchController::GetDefaultReadOrder(), StitchCode::ReadFromRight);
    // The read order is taken when the model is constructed, so it has to be created while the
    // direction is right to left.
    CStitchController model;
    EXPECT_EQ(model.GetReadOrder(), StitchCode::ReadFromRight);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(model.GetDeviceType(), StitchCode::ReadBase1);
    EXPECT_EQ(model.GetRoupeScale(), 100);
    // No output size is set until the first call that creates the image.
    EXPECT_EQ(model.GetOutputImageSize(), QSize(0, 0));
}

}  // namespace
