// The stitch canvas: zoom layout, model mapping, image cache, crop animation and drawing.
#include "ui/stitch/CZQPV_CustomMergeDocumentView.h"

#include "base/AppCodes.h"
#include "base/Presets.h"
#include "base/StitchImages.h"
#include "base/Strings.h"
#include "stitch/CStitchController.h"
#include "ui/stitch/CZQPV_CustomMergeView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The page keeps 30 points of canvas around it on each side.
constexpr double kPageMargin = 30;
// Each tick moves the crop dashes by one point, so their pattern of eight points comes round every
// 0.8 seconds.
constexpr int kAnimationMs = 100;

const QColor kGridColour(85, 85, 85);       // dark grey
// Both the bare canvas and the masks around the page use this colour, so the masks blend into the
// background while hiding whatever overran the page.
const QColor kMaskColour(170, 170, 170);    // light grey
const QColor kShadowColour(128, 128, 128);  // grey
const QColor kGuideColour(128, 128, 128);

// Rounds towards zero: 2.7 becomes 2 and -2.7 becomes -2, where a floor would give -3.
int truncated(double v) { return static_cast<int>(std::trunc(v)); }

// The guide's images of a read base position: base, first piece, second piece (each from the left
// and from the right), third and fourth.
struct GuideImages {
    int deviceType;
    int base;
    // Index 0 is for reading from the left and 1 for reading from the right. DrawGuide uses this
    // pair while slot 0 is free and the next pair while slot 1 is; for later slots neither is
    // drawn.
    int first[2];
    int second[2];
    int third;
    int fourth;
};
// DrawGuide looks a row up by device type. A device type without a row gets the slot number but no
// pictures.
constexpr GuideImages kGuides[] = {
    {StitchCode::ReadBase1, StitchString::GuideBase,
     {StitchString::GuideFirstFromLeft, StitchString::GuideFirstFromRight},
     {StitchString::GuideSecondFromLeft, StitchString::GuideSecondFromRight},
     StitchString::GuideCorner, StitchString::GuideArrow},
    {StitchCode::ReadBase2, StitchString::GuideBaseWide,
     {StitchString::GuideFirstFromLeft, StitchString::GuideFirstFromRight},
     {StitchString::GuideSecondFromLeft, StitchString::GuideSecondFromRight},
     StitchString::GuideCornerWide, StitchString::GuideArrow},
    {StitchCode::ReadBase3, StitchString::GuideBaseWide,
     {StitchString::GuideFirstFromLeftAlt, StitchString::GuideFirstFromRightAlt},
     {StitchString::GuideSecondFromLeftAlt, StitchString::GuideSecondFromRightAlt},
     StitchString::GuideCornerWide, StitchString::GuideArrowAlt},
};

// The string table supplies the text by which the image is looked up. DrawGuide tests the result
// for null before drawing it.
QImage imageOfString(int id)
{
    return StitchImage(ReadStringData(0, id));
}

}  // namespace

CZQPV_CustomMergeDocumentView::CZQPV_CustomMergeDocumentView(const QRect& frame, CZQPV_CustomMergeView* view)
    : m_view(view)
{
    resize(frame.size());
    // Without tracking, Qt would report moves only while a button is held, and mouseMoveEvent
    // could not pass plain hovering on to the view.
    setMouseTracking(true);
    // The canvas never takes the focus itself; DrawFocusRing asks the view for it instead.
    setFocusPolicy(Qt::NoFocus);
    // Qt skips erasing the background, so paintEvent has to cover the whole rectangle before it
    // draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CZQPV_CustomMergeDocumentView::~CZQPV_CustomMergeDocumentView()
{
    m_view = nullptr;
    delete m_Timer;
}

// Answers null without a view, and the view may have no controller either, so callers test the
// result before using it.
CStitchController* CZQPV_CustomMergeDocumentView::controller() const
{
    return m_view ? m_view->m_pStitchController() : nullptr;
}

// Takes a new page size. The drag frame goes back to the whole page and the model's image is made
// in the new size before the layout is computed. The canvas size and scroll position stay as they
// are, because CalcDrawRect is called without scrolling.
void CZQPV_CustomMergeDocumentView::setOutputSize(int preset)
{
    QRect r;
    GetPresetSize(preset, r);
    m_rectOutputSize = QRectF(r.x(), r.y(), r.width(), r.height());
    m_rectDragFrame = m_rectOutputSize;
    if (CStitchController* model = controller())
        model->CreateImage(truncated(m_rectOutputSize.width()), truncated(m_rectOutputSize.height()));
    CalcDrawRect(false);
    update();
}

// Places the page on the canvas and, when scroll is set, resizes the canvas and scrolls so that
// the page point under m_pointZoom stays under it. m_rectFrame and the visible rectangle count y
// upwards from the canvas's bottom edge; toQt turns them into widget coordinates.
void CZQPV_CustomMergeDocumentView::CalcDrawRect(bool scroll)
{
    if (!m_view)
        return;
    // The old frame is kept because the zoom ratio and the anchor below are measured against it.
    const QRectF oldFrame = m_rectFrame;
    const QSizeF S = m_view->size();
    const double outW = m_rectOutputSize.width();
    const double outH = m_rectOutputSize.height();

    // Every output size at the scale of the largest preset, unless the output is larger.
    QRect reference;
    GetPresetSize(StitchCode::SizeMaximum, reference);
    double refW = reference.width();
    double refH = reference.height();
    if (outW > refW || outH > refH) {
        refW = truncated(outW);
        refH = truncated(outH);
    }
    // The scale fits the reference page, not the output, so small presets look smaller than large
    // ones. With a reference of 600 x 800 in a view of 360 x 460, s is min(300/600, 400/800) =
    // 0.5, and an output of 300 x 400 is shown as 150 x 200.
    const double s = std::min((S.width() - 2 * kPageMargin) / refW, (S.height() - 2 * kPageMargin) / refH);
    double w = std::round(outW * s);
    double h = std::round(outH * s);
    const int loupe = controller() ? controller()->GetRoupeScale() : 100;
    // The loupe is a percentage applied to the fitted size: at 200 a page of 150 x 200 becomes 300
    // x 400. Values of 100 or less leave the fitted size alone.
    if (loupe > 100) {
        w = truncated(w * loupe / 100);
        h = truncated(h * loupe / 100);
    }
    // Being too large in one direction is enough to start the page at the margin in both;
    // otherwise it is centred in the view.
    if (w > S.width() || h > S.height())
        m_rectFrame = QRectF(kPageMargin, kPageMargin, w, h);
    else
        m_rectFrame = QRectF(truncated((S.width() - w) / 2), truncated((S.height() - h) / 2), w, h);
    if (!scroll)
        return;

    // This must be read before the resize below, since visibleRect depends on the canvas's current
    // height and position.
    const QRectF V = visibleRect();
    QSize canvasSize;
    if (loupe > 100) {
        double cw = w + 2 * kPageMargin;
        double ch = h + 2 * kPageMargin;
        // A scroller is about to appear: leave room for it.
        const int scroller = m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
        // width() and height() are still those of the old canvas here, so the test means that the
        // canvas was narrower than the view and now becomes wider.
        if (width() < S.width() && cw > S.width())
            cw += scroller;
        if (height() < S.height() && ch > S.height())
            ch += scroller;
        canvasSize = QSize(truncated(cw), truncated(ch));
    } else {
        // Unzoomed, the canvas is the view's whole visible area.
        canvasSize = m_view->maximumViewportSize();
    }
    resize(canvasSize);
    // The scroll area takes the new size into its scroll ranges at once.
    QEvent relayout(QEvent::LayoutRequest);
    // scrollVisibleTo relies on up-to-date ranges, because a scroll bar clamps the values it is
    // given to its range.
    QCoreApplication::sendEvent(m_view, &relayout);

    // The two ratios can differ slightly through rounding, so the larger one serves both
    // directions. Without an earlier frame nothing is scaled.
    const double ratio = oldFrame.width() > 0 && oldFrame.height() > 0
                             ? std::max(m_rectFrame.width() / oldFrame.width(), m_rectFrame.height() / oldFrame.height())
                             : 1.0;
    // The anchor is in viewport points from the top left. Its distance from the old page's edge is
    // scaled, added to the new page's edge, and the anchor's offset in the viewport is taken off
    // again. With a visible x of 100, an anchor of 50, both page edges at 30 and ratio 2, the new
    // x is (150 - 30) * 2 + 30 - 50 = 220. For y the anchor is first turned to count from the
    // viewport's bottom.
    const QPointF A = m_pointZoom;
    const double x = truncated((V.x() + A.x() - oldFrame.x()) * ratio + m_rectFrame.x() - A.x());
    const double y = (V.y() + V.height() - A.y() - oldFrame.y()) * ratio + m_rectFrame.y() - (V.height() - A.y());
    scrollVisibleTo(x, y, V.height());
}

// The part of the canvas on show, with y counted up from the canvas's bottom. A canvas 1000 high,
// scrolled down by 100 in a viewport of 400, gives y = 1000 - 100 - 400 = 500. Without a view the
// whole canvas counts as visible.
QRectF CZQPV_CustomMergeDocumentView::visibleRect() const
{
    if (!m_view)
        return QRectF(0, 0, width(), height());
    const QWidget* port = m_view->viewport();
    // The canvas sits at (-scroll x, -scroll y) in the viewport.
    const double top = -y();
    return QRectF(-x(), height() - top - port->height(), port->width(), port->height());
}

// The reverse of visibleRect: x and y are the wanted left and bottom edges, y counted upwards.
// With a canvas height of 1000, y 500 and visible height 400 the vertical bar is set to 100.
void CZQPV_CustomMergeDocumentView::scrollVisibleTo(double x, double y, double visibleHeight)
{
    if (!m_view)
        return;
    m_view->horizontalScrollBar()->setValue(truncated(x));
    m_view->verticalScrollBar()->setValue(truncated(std::round(height() - (y + visibleHeight))));
}

// Stores the zoom anchor and lays out around it. A null point is stored as (-1, -1); that or a
// negative coordinate leaves layout and scrolling untouched and answers false.
bool CZQPV_CustomMergeDocumentView::updateScrollbar(const QPointF* point)
{
    m_pointZoom = point ? *point : QPointF(-1, -1);
    if (m_pointZoom.x() >= 0 && m_pointZoom.y() >= 0) {
        CalcDrawRect(true);
        update();
        return true;
    }
    return false;
}

// Callers get the whole page while no crop is set, so they need no separate case for it.
QRectF CZQPV_CustomMergeDocumentView::crop() const
{
    return m_bHasCrop ? m_rectDragFrame : m_rectOutputSize;
}

// Switching on twice keeps the running timer and its rhythm. Switching off also repaints, even if
// no timer was running.
void CZQPV_CustomMergeDocumentView::StartStopTimer(bool on)
{
    if (on) {
        if (!m_Timer) {
            // A QTimer fires in nested event loops too (a modal dialog's), as the animation should.
            m_Timer = new QTimer(this);
            m_Timer->setInterval(kAnimationMs);
            connect(m_Timer, &QTimer::timeout, this, &CZQPV_CustomMergeDocumentView::timeControl);
            m_Timer->start();
        }
    } else {
        delete m_Timer;
        m_Timer = nullptr;
        update();
    }
}

void CZQPV_CustomMergeDocumentView::timeControl()
{
    if (m_bHasCrop && !m_bIsInitialDragFrame) {
        // The mask wraps 7 back to 0, which matches the dash period of 4 on and 4 off, so the
        // dashes move on without a jump.
        m_nBrushOffset = (m_nBrushOffset + 1) & 7;
        update();
    }
}

// Rebuilds one slot's cached image from the model. The entry is cleared first, so a slot without
// usable pixels ends up null and DrawItem passes over it. The image only borrows the item's
// buffer: it must not be read once that buffer is freed or replaced.
void CZQPV_CustomMergeDocumentView::UpdateImage(int slot)
{
    CStitchController* model = controller();
    if (!model || slot < 0 || slot > 3 || slot > model->GetImageCount())
        return;
    const SMergeItem& item = model->GetItem()[slot];
    m_ImageList[slot] = QImage();
    // Only the loader's 32-bit canvas is drawn; it is wrapped in place, not copied.
    if (item.stitch.pixels && item.info.dataBitsPerPixel == 32 && item.info.width > 0 && item.info.height > 0)
        m_ImageList[slot] = QImage(reinterpret_cast<uchar*>(item.stitch.pixels.get()), item.info.width,
                                   item.info.height, item.info.dataBitsPerPixel * item.info.width / 8,
                                   QImage::Format_ARGB32);
}

// Drops the wrappers only; the pixel buffers belong to the model's items. DrawItem rebuilds each
// entry it needs at the next paint.
void CZQPV_CustomMergeDocumentView::DeleteCashe()
{
    for (QImage& image : m_ImageList)
        image = QImage();
}

// Turns a viewport point (y down) into output pixels from the page's top left (y down). With no
// scrolling, a page edge at 30, a page shown 300 wide and an output of 600, x = 180 gives (180 -
// 30) * 600 / 300 = 300. Points beside the page are not clamped and give values outside the
// output.
QPointF CZQPV_CustomMergeDocumentView::convertToView(const QPointF& p) const
{
    const QRectF V = visibleRect();
    const QRectF& F = m_rectFrame;
    const QRectF& O = m_rectOutputSize;
    // Guards the divisions below. A view under 60 points in either direction leaves no room inside
    // the margins and makes the frame's size negative.
    if (F.width() <= 0 || F.height() <= 0)
        return QPointF();
    return QPointF((p.x() + V.x() - F.x()) * O.width() / F.width(),
                   (F.y() + F.height() - (V.y() + V.height() - p.y())) * O.height() / F.height());
}

// Mirrors a rectangle between y up and y down. On a canvas 500 high, y = 100 with height 50
// becomes 500 - 100 - 50 = 350; applying it twice gives the first rectangle back.
QRectF CZQPV_CustomMergeDocumentView::toQt(const QRectF& r) const
{
    return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

// The order matters: grid lines and pieces may run past the page, so the masks come after them,
// and the page frame and its shadow, which lie just outside the page, come after the masks.
void CZQPV_CustomMergeDocumentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kMaskColour);
    painter.fillRect(toQt(m_rectFrame), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawGrid(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawGuide(painter);
    DrawItem(painter);
    DrawMasks(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawPageFrame(painter);
    if (m_bHasCrop)
        DrawCropFrame(painter);
    DrawFocusRing(painter);
}

void CZQPV_CustomMergeDocumentView::DrawGrid(QPainter& painter) const
{
    CStitchController* model = controller();
    if (!model)
        return;
    const QRectF& F = m_rectFrame;
    const int columns = model->GetItemXNum();
    const int rows = model->GetItemYNum();
    painter.setPen(QPen(kGridColour, 1));
    // Starts at 1 and stops before the last column, so only borders between cells are drawn. The
    // lines span the whole canvas, and DrawMasks later hides the parts outside the page.
    for (int i = 1; i < columns; ++i) {
        const double x = F.x() + i * F.width() / columns;
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    for (int j = 1; j < rows; ++j) {
        const double y = height() - (F.y() + j * F.height() / rows);
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

void CZQPV_CustomMergeDocumentView::DrawGuide(QPainter& painter) const
{
    CStitchController* model = controller();
    if (!model)
        return;
    // The guide belongs to the first slot without a valid item; once all four are filled there is
    // nothing to show.
    int g = 0;
    while (g < 4 && model->IsValidItem(g))
        ++g;
    if (g == 4)
        return;
    const QRectF& F = m_rectFrame;
    const int columns = model->GetItemXNum();
    const int rows = model->GetItemYNum();
    const bool fromLeft = model->GetReadOrder() == StitchCode::ReadFromLeft;
    // Slots fill row by row, from the right if the read order says so. With two columns, slot 2
    // read from the right has column 0 turned into 1 and row 1, the lower right cell.
    int col = g % columns;
    if (!fromLeft)
        col = columns - 1 - col;
    const int row = g / columns;
    const double cw = F.width() / columns;
    const double ch = F.height() / rows;
    // Rows count from the top but y counts upwards, hence rows - 1 - row.
    const QRectF cell(F.x() + col * cw, F.y() + (rows - 1 - row) * ch, cw, ch);

    QFont font = QApplication::font();
    // Qt accepts only pixel sizes above zero, so a tiny cell still gets 1.
    font.setPixelSize(std::max(1, truncated(0.3 * ch)));
    painter.setFont(font);
    painter.setPen(kGuideColour);
    painter.drawText(toQt(cell), Qt::AlignHCenter | Qt::AlignTop, QString::number(g + 1));

    const GuideImages* guide = nullptr;
    for (const GuideImages& candidate : kGuides)
        if (candidate.deviceType == model->GetDeviceType())
            guide = &candidate;
    if (!guide)
        return;
    const QImage base = imageOfString(guide->base);
    if (base.isNull())
        return;
    const double pw = base.width();
    const double ph = base.height();
    // Enlarges the picture to at most half the cell but never shrinks it. A base of 100 x 100 in a
    // cell of 400 x 300 gets min(2, 1.5) = 1.5 and is drawn 150 x 150.
    const double f = std::max(1.0, std::min(cw * 0.5 / pw, ch * 0.5 / ph));
    const int gw = truncated(pw * f);
    const int gh = truncated(ph * f);
    // Centred across the cell and, as y counts upwards, at 30 percent of its height from the
    // bottom, which leaves the upper part to the number.
    const QRectF target(cell.x() + cw * 0.5 - gw / 2, cell.y() + ch * 0.3 - gh / 2, gw, gh);
    std::vector<int> images{guide->base};
    const int order = fromLeft ? 0 : 1;
    if (g == 0)
        images.push_back(guide->first[order]);
    else if (g == 1)
        images.push_back(guide->second[order]);
    images.push_back(guide->third);
    images.push_back(guide->fourth);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // The layers are stacked on one target, base first, and each is read through a rectangle of
    // the base's size, so they only line up if drawn to that size. A missing layer is left out.
    for (int id : images) {
        const QImage image = id == guide->base ? base : imageOfString(id);
        if (!image.isNull())
            painter.drawImage(toQt(target), image, QRectF(0, 0, pw, ph));
    }
}

// Paints the pieces from the lowest z to the highest, refreshing stale cache entries on the way. A
// piece whose z is not between 0 and the image count less one is not painted.
void CZQPV_CustomMergeDocumentView::DrawItem(QPainter& painter)
{
    CStitchController* model = controller();
    if (!model)
        return;
    const QRectF& F = m_rectFrame;
    const QSize output = model->GetOutputImageSize();
    if (output.width() <= 0 || output.height() <= 0 || F.width() <= 0 || F.height() <= 0)
        return;
    const double k = F.width() / output.width();
    const double kv = F.height() / output.height();
    const double pageTop = height() - (F.y() + F.height());
    const SMergeItem* items = model->GetItem();
    for (int z = 0; z < model->GetImageCount(); ++z) {
        for (int slot = 0; slot < model->GetImageCount(); ++slot) {
            const SMergeItem& item = items[slot];
            if (!item.stitch.pixels || item.stitch.z != z)
                continue;
            // An entry over another buffer than the slot's would read freed memory: rebuild it.
            const QImage& cached = m_ImageList[slot];
            // Comparing the address and the size catches a buffer that was replaced since the
            // entry was made.
            if (cached.isNull() || cached.constBits() != reinterpret_cast<const uchar*>(item.stitch.pixels.get()) ||
                cached.width() != item.info.width || cached.height() != item.info.height)
                UpdateImage(slot);
            const QImage& image = m_ImageList[slot];
            const double perUnit = item.info.resolution / 600.0;
            if (image.isNull() || perUnit <= 0)
                continue;
            // p is the number of canvas points per preview pixel. For an output 2400 wide shown
            // 300 wide, a piece at resolution 300 has perUnit 0.5 and p = 300 / (2400 * 0.5) =
            // 0.25. The smaller of the two directions keeps the piece's proportions.
            const double p = std::min(F.width() / (output.width() * perUnit), F.height() / (output.height() * perUnit));
            const QSize cell = model->GetImageSize(slot);
            // The cell size is capped by the image so that no pixels outside it are asked for.
            const QRectF source(0, 0, std::min(cell.width(), image.width()), std::min(cell.height(), image.height()));
            // The six values are two rows, x' = t0 x + t1 y + t2 and y' = t3 x + t4 y + t5.
            // QTransform takes them by columns, which is why t[3] comes before t[1] below. The
            // offsets are in output pixels and so use k and kv, not p.
            const double* t = item.stitch.transform;
            // Preview pixels (y down) to widget points (y down): the piece's turn scaled by p,
            // its place by the page mapping.
            const QTransform toCanvas(t[0] * p, t[3] * p, t[1] * p, t[4] * p, F.x() + t[2] * k, pageTop + t[5] * kv);
            painter.save();
            // Source replaces what lies beneath instead of blending with it, so a piece with a
            // higher z fully covers the overlap.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.setTransform(toCanvas, false);
            painter.drawImage(QPointF(0, 0), image, source);
            painter.restore();
        }
    }
}

void CZQPV_CustomMergeDocumentView::DrawMasks(QPainter& painter) const
{
    const QRectF& F = m_rectFrame;
    const double W = width();
    const double H = height();
    // The strips below and above span the full width and the side strips only the page's height,
    // so together they surround the page without overlapping. A strip without area is skipped.
    const QRectF masks[] = {
        QRectF(0, 0, W, F.y()),                                      // below
        QRectF(0, F.y() + F.height(), W, H - (F.y() + F.height())),  // above
        QRectF(0, F.y(), F.x(), F.height()),                         // left
        QRectF(F.x() + F.width(), F.y(), W - (F.x() + F.width()), F.height()),   // right
    };
    for (const QRectF& mask : masks)
        if (mask.width() > 0 && mask.height() > 0)
            painter.fillRect(toQt(mask), kMaskColour);
}

void CZQPV_CustomMergeDocumentView::DrawPageFrame(QPainter& painter) const
{
    const QRectF r = m_rectFrame.adjusted(-1, -1, 1, 1);
    // A one-point frame inside r, that is just around the page.
    const QRectF edges[] = {
        QRectF(r.x(), r.y(), r.width(), 1),
        QRectF(r.x(), r.y() + r.height() - 1, r.width(), 1),
        QRectF(r.x(), r.y(), 1, r.height()),
        QRectF(r.x() + r.width() - 1, r.y(), 1, r.height()),
    };
    for (const QRectF& edge : edges)
        painter.fillRect(toQt(edge), Qt::black);
    // The shadow along the right and the bottom edge on screen.
    painter.fillRect(toQt(QRectF(r.x() + r.width(), r.y() - 4, 4, r.height())), kShadowColour);
    // This strip starts 4 points in from the left and ends where the right one begins, so they
    // meet in the corner without overlap. The right one, shifted down by 4, starts below the
    // page's top.
    painter.fillRect(toQt(QRectF(r.x() + 4, r.y() - 4, r.width() - 4, 4)), kShadowColour);
}

void CZQPV_CustomMergeDocumentView::DrawCropFrame(QPainter& painter) const
{
    const QRectF& F = m_rectFrame;
    const QRectF& O = m_rectOutputSize;
    const QRectF& d = m_rectDragFrame;
    if (O.width() <= 0 || O.height() <= 0)
        return;
    // The crop counts y down from the page's top, the canvas upwards, so y is mirrored within the
    // page. With O.y 0, an output 800 high shown 400 high from F.y 30, a crop at y 100 with height
    // 200 gives (800 - 300) * 400 / 800 + 30 = 280.
    const QRectF canvasRect(d.x() * F.width() / O.width() + F.x(),
                            (2 * O.y() + O.height() - (d.y() + d.height())) * F.height() / O.height() + F.y(),
                            d.width() * F.width() / O.width(), d.height() * F.height() / O.height());
    // Integral (outwards), then inset by a point.
    const QRectF integral(std::floor(canvasRect.left()), std::floor(canvasRect.top()),
                          std::ceil(canvasRect.right()) - std::floor(canvasRect.left()),
                          std::ceil(canvasRect.bottom()) - std::floor(canvasRect.top()));
    // The pen is 2 wide and centred on the outline, so the inset of 1 keeps the whole stroke
    // inside the integral rectangle.
    const QRectF frame = toQt(integral.adjusted(1, 1, -1, -1));
    // Dash lengths and phase are in pen widths: 4 on, 4 off at width 2; white fills the gaps.
    constexpr double kWidth = 2;
    for (const auto& [colour, phase] : {std::pair{QColor(Qt::black), m_nBrushOffset},
                                       std::pair{QColor(Qt::white), m_nBrushOffset + 4}}) {
        QPen pen(colour, kWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({4 / kWidth, 4 / kWidth});
        // At offset 3 the black phase is 1.5 pen widths and the white one 3.5, half a period
        // apart, so the two colours alternate along the outline.
        pen.setDashOffset(phase / kWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
    }
}

void CZQPV_CustomMergeDocumentView::DrawFocusRing(QPainter& painter) const
{
    if (!m_view || !m_view->enabled() || !m_view->hasFocus())
        return;
    // The ring follows the visible part, not the canvas, so it stays at the viewport's edge
    // however far a zoomed page is scrolled.
    const QRectF V = toQt(visibleRect());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(V.adjusted(1, 1, -1, -1));
}

void CZQPV_CustomMergeDocumentView::mousePressEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    // The flag tells the view left from right; other buttons are dropped here.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        m_view->OnMouseDown(event, event->button() == Qt::LeftButton);
}

void CZQPV_CustomMergeDocumentView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        m_view->OnMouseUp(event, event->button() == Qt::LeftButton);
}

void CZQPV_CustomMergeDocumentView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    // Move events name no single button, so the held ones are tested. Plain hovering is passed on
    // with left false, and a drag with both buttons counts as a left drag.
    const bool left = event->buttons() & Qt::LeftButton;
    // A drag with the right button alone is not the canvas's.
    if (!left && (event->buttons() & Qt::RightButton))
        return;
    m_view->OnMouseMove(left, event);
}
