// The stitch layout model: places, turns, snaps, stacks and deletes the pieces of a stitch.
#include "stitch/CStitchController.h"

#include "base/AppCodes.h"
#include "base/Units.h"

#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The application's loader: the file read back through the scan engine.
StitchPixels readBack(int instance, const QString& path, ImageInfo& info, int mode, int n)
{
    // Holds up to four pieces in slots. Each has three corners of its cell as source, three
    // corners on the page as destination, and a transform that maps the first onto the second.
    // Moves, turns and snaps change the destination corners, and XformItem has to follow so that
    // the transform agrees with them. The stacking order is z: loaded pieces count from 0 without
    // gaps, a deleted one has -1. The piece with the highest z is the active one, on which
    // MoveItem, RotateItem and DeleteItem work.
    return StitchPixels(m_ScanModule.LoadRawImageData(nullptr, instance, path, info, mode, n, nullptr));
}

CStitchController::PixelLoader& defaultLoader()
{
    static CStitchController::PixelLoader loader = &readBack;
    return loader;
}

// ZoomRoupe steps to the neighbouring entry, so the values have to stay in ascending order.
constexpr int kLoupeSteps[] = {100, 150, 200, 400, 800};

// Cuts toward zero on both sides: 2.9 gives 2 and -2.9 gives -2.
int truncated(double v) { return static_cast<int>(std::trunc(v)); }

// The preview is reduced to about 75 dpi per unit of the display's backing scale (mode 1).
constexpr int kPreviewMode = 1;
constexpr float kPreviewResolution = 75.0f;

}  // namespace

// A controller copies the loader when it is constructed, so a change reaches only those made
// afterwards. An empty function brings readBack back.
void CStitchController::SetDefaultPixelLoader(PixelLoader loader)
{
    defaultLoader() = loader ? std::move(loader) : PixelLoader(&readBack);
}

CStitchController::CStitchController()
    : m_nReadOrder(GetDefaultReadOrder()),
      m_nDeviceType(StitchCode::ReadBase1),
      m_loader(defaultLoader())
{
}

CStitchController::~CStitchController()
{
    DeleteAllItems();
}

int CStitchController::GetDefaultReadOrder()
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? StitchCode::ReadFromRight
                                                                 : StitchCode::ReadFromLeft;
}

int CStitchController::GetOutputSize()
{
    return IsLetter() ? StitchCode::SizeLedger : StitchCode::SizeA3;
}

// Rounds up, so a started cell counts as a whole one. A width of 0 or less gives 1, which keeps
// CreateImage from dividing by zero.
int CStitchController::GetItemXNum() const
{
    const int width = m_output.info.width;
    return width + StitchCode::CellWidthMax - 1 < StitchCode::CellWidthMax
               ? 1
               : (width + StitchCode::CellWidthMax - 1) / StitchCode::CellWidthMax;
}

int CStitchController::GetItemYNum() const
{
    const int height = m_output.info.height;
    return height + StitchCode::CellHeightMax - 1 < StitchCode::CellHeightMax
               ? 1
               : (height + StitchCode::CellHeightMax - 1) / StitchCode::CellHeightMax;
}

void CStitchController::CreateImage(int width, int height)
{
    // The old sizes are needed below to measure the far piece's place, after the members have
    // changed.
    const int oldWidth = m_output.info.width;
    const int oldHeight = m_output.info.height;
    const int oldCellWidth = m_nCellWidth;
    const int oldCellHeight = m_nCellHeight;
    m_output.info.width = width;
    m_output.info.height = height;
    m_nCellWidth = width / GetItemXNum();
    m_nCellHeight = height / GetItemYNum();

    const int farSlot = RightHandSlot();
    for (int i = 0; i < m_nCount; ++i) {
        StitchInfo& s = m_items[i].stitch;
        double oldMinX = s.destination[0].x();
        double oldMinY = s.destination[0].y();
        for (const QPointF& d : s.destination) {
            oldMinX = std::min(oldMinX, d.x());
            oldMinY = std::min(oldMinY, d.y());
        }
        // The new cell through the old turn, translation dropped.
        InitItem(i);
        // InitItem has reset the corners but not the transform, which still holds the old turn
        // here.
        const double* t = s.transform;
        for (QPointF& d : s.destination) {
            const double x = d.x();
            const double y = d.y();
            d = QPointF(t[0] * x + t[1] * y, t[3] * x + t[4] * y);
        }
        double minX = s.destination[0].x();
        double minY = s.destination[0].y();
        for (const QPointF& d : s.destination) {
            minX = std::min(minX, d.x());
            minY = std::min(minY, d.y());
        }
        // The far piece keeps its place from the far cell, every other its corner.
        double targetX = oldMinX;
        double targetY = oldMinY;
        if (i == farSlot) {
            // With the width going from 10000 to 8000 and the cell from 5000 to 4000, a far piece
            // at 4900 was 100 short of its cell. It goes to 8000 - 4000 - 100 = 3900 and is 100
            // short again.
            targetX = width - m_nCellWidth - (oldWidth - oldCellWidth - oldMinX);
            targetY = height - m_nCellHeight - (oldHeight - oldCellHeight - oldMinY);
        }
        TranslateItem(i, targetX - minX, targetY - minY);
        XformItem(i);
    }
}

int CStitchController::SetImage(const QString& path, float scale, int instance)
{
    if (m_nCount > 3)
        return -1;
    ImageInfo info{0, 0, 0, 0, 0, 0};
    StitchPixels pixels;
    if (m_loader)
        pixels = m_loader(instance, path, info, kPreviewMode, truncated(scale * kPreviewResolution));
    // A failed load returns before any slot has been touched.
    if (!pixels)
        return -1;

    // An emptied slot is filled before a new one is opened, so the pieces in the other slots keep
    // their numbers.
    int slot = -1;
    for (int i = 0; i < m_nCount; ++i)
        if (!m_items[i].stitch.pixels) {
            slot = i;
            break;
        }
    if (slot < 0) {
        slot = m_nCount++;
        m_items[slot].stitch.pixels.reset();
        m_items[slot].stitch.z = -1;
    }

    int top = -1;
    for (int i = 0; i < m_nCount; ++i)
        top = std::max(top, m_items[i].stitch.z);
    SMergeItem& item = m_items[slot];
    item.stitch.pixels = std::move(pixels);
    item.path = path;
    item.info = info;
    // On top of all others the new piece is the active one; RotateItem below depends on that, as
    // it takes no slot.
    item.stitch.z = top + 1;

    InitItem(slot);
    SetInitialPosItem(slot);
    if (slot == RightHandSlot())
        RotateItem(CM_ROTATION_HALF);
    // RotateItem has refreshed the transform already; this call serves the pieces that were not
    // turned.
    XformItem(slot);
    // Set by the first load and kept until DeleteAllItems, even if that piece is deleted on its
    // own.
    if (m_strFirstPath.isEmpty())
        m_strFirstPath = path;
    return slot;
}

// Puts the piece unturned at the page's origin. Three corners are enough, as the fourth follows
// from them: destination[1] + destination[2] - destination[0].
void CStitchController::InitItem(int slot)
{
    StitchInfo& s = m_items[slot].stitch;
    s.source[0] = QPointF(0, 0);
    s.source[1] = QPointF(m_nCellWidth, 0);
    s.source[2] = QPointF(0, m_nCellHeight);
    for (int k = 0; k < 3; ++k)
        s.destination[k] = s.source[k];
}

// Fills the cells row by row in slot order, with the columns mirrored unless the order is
// ReadFromLeft. On a page 10000 wide with cells of 5000, slot 1 starts at x = 5000, or at 0 when
// mirrored.
void CStitchController::SetInitialPosItem(int slot)
{
    const int width = m_output.info.width;
    const int height = m_output.info.height;
    // A cell of no size has no neighbours: the piece stays in the first column or row.
    int across = m_nCellWidth > 0 ? width / m_nCellWidth : 1;
    int down = m_nCellHeight > 0 ? height / m_nCellHeight : 1;
    across = std::max(across, 1);
    down = std::max(down, 1);
    int col = slot % across;
    const int row = (slot / across) % down;
    if (m_nReadOrder != StitchCode::ReadFromLeft)
        col = across - 1 - col;
    TranslateItem(slot, width * col / across, height * row / down);
}

// With two columns this is the slot that SetInitialPosItem puts into the right one.
int CStitchController::RightHandSlot() const
{
    return m_nReadOrder == StitchCode::ReadFromLeft ? 1 : 0;
}

void CStitchController::TranslateItem(int i, double dx, double dy)
{
    for (QPointF& d : m_items[i].stitch.destination)
        d += QPointF(dx, dy);
}

// Solves the affine map from the three corner pairs: x' = t[0]x + t[1]y + t[2], and the same for
// y' with t[3] to t[5]. A cell of 100 by 200 shifted by (30, 40) gives 1, 0, 30 and 0, 1, 40.
void CStitchController::XformItem(int i)
{
    StitchInfo& s = m_items[i].stitch;
    const double x0 = s.source[0].x(), y0 = s.source[0].y();
    const double x1 = s.source[1].x(), y1 = s.source[1].y();
    const double x2 = s.source[2].x(), y2 = s.source[2].y();
    const double det = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
    // A piece of no size has no map; it keeps the last one (it covers nothing either way).
    if (det == 0)
        return;
    auto row = [&](double v0, double v1, double v2, double* out) {
        out[0] = (v0 * (y1 - y2) + v1 * (y2 - y0) + v2 * (y0 - y1)) / det;
        out[1] = (v0 * (x2 - x1) + v1 * (x0 - x2) + v2 * (x1 - x0)) / det;
        out[2] = (v0 * (x1 * y2 - x2 * y1) + v1 * (x2 * y0 - x0 * y2) + v2 * (x0 * y1 - x1 * y0)) / det;
    };
    row(s.destination[0].x(), s.destination[1].x(), s.destination[2].x(), s.transform);
    row(s.destination[0].y(), s.destination[1].y(), s.destination[2].y(), s.transform + 3);
}

// The bounding box in whole units. Three corners suffice because pieces turn in quarter steps
// only, and three corners of an upright rectangle already span it.
QRectF CStitchController::GetItemRect(int i) const
{
    const StitchInfo& s = m_items[i].stitch;
    int minX = truncated(s.destination[0].x()), maxX = minX;
    int minY = truncated(s.destination[0].y()), maxY = minY;
    for (const QPointF& d : s.destination) {
        minX = std::min(minX, truncated(d.x()));
        maxX = std::max(maxX, truncated(d.x()));
        minY = std::min(minY, truncated(d.y()));
        maxY = std::max(maxY, truncated(d.y()));
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QSize CStitchController::GetImageSize(int i) const
{
    const SMergeItem& item = m_items[i];
    int minX = truncated(item.stitch.source[0].x()), maxX = minX;
    int minY = truncated(item.stitch.source[0].y()), maxY = minY;
    for (const QPointF& s : item.stitch.source) {
        minX = std::min(minX, truncated(s.x()));
        maxX = std::max(maxX, truncated(s.x()));
        minY = std::min(minY, truncated(s.y()));
        maxY = std::max(maxY, truncated(s.y()));
    }
    // The corners are in 1/600 inch: a cell 4800 wide at a resolution of 75 gives 600 pixels.
    const double perUnit = item.info.resolution / 600.0;
    return QSize(truncated((maxX - minX) * perUnit), truncated((maxY - minY) * perUnit));
}

// Finds, for each axis on its own, the shift that lines up an edge of a with an edge of b. The
// first candidate within the limit wins, not the nearest. With a from 90 to 190, b from 0 to 200
// and a limit of 37, the far edges give 10. A result of 0 means out of reach or already in line.
QPointF CStitchController::FitDiff(const QRectF& a, const QRectF& b, const QPointF& threshold)
{
    auto fit = [](double aStart, double aLength, double bStart, double bLength, double limit) {
        const double candidates[] = {
            (bStart + bLength) - (aStart + aLength),   // far edges together
            (bStart + bLength) - aStart,               // a's near edge onto b's far edge
            bStart - (aStart + aLength),               // a's far edge onto b's near edge
            bStart - aStart,                           // near edges together
        };
        for (double c : candidates)
            if (std::abs(truncated(c)) < limit)
                return c;
        return 0.0;
    };
    return QPointF(fit(a.x(), a.width(), b.x(), b.width(), threshold.x()),
                   fit(a.y(), a.height(), b.y(), b.height(), threshold.y()));
}

void CStitchController::AdjustItemInRect(int i)
{
    // The reach shrinks as the loupe grows: 37 units at 100, about 4.6 at 800, so a close view
    // allows finer placing.
    const double threshold = 3700.0 / m_nRoupeScale;
    const QPointF reach(threshold, threshold);
    const QRectF r = GetItemRect(i);
    const int columns = GetItemXNum();
    const QRectF cell((i % columns) * m_nCellWidth, (i / columns) * m_nCellHeight, m_nCellWidth, m_nCellHeight);
    QPointF d = FitDiff(r, cell, reach);
    // Deleted pieces keep their last geometry and still count here.
    for (int j = 0; j < m_nCount; ++j) {
        if (j == i)
            continue;
        const QPointF e = FitDiff(r, GetItemRect(j), reach);
        // A non-zero pull replaces the earlier one on its axis, so a neighbour wins over the cell
        // and a later slot over an earlier one.
        if (e.x() != 0)
            d.setX(e.x());
        if (e.y() != 0)
            d.setY(e.y());
    }
    // Within an inch of the page, judged before the snap; this wins.
    constexpr double kMargin = 600;
    const double width = m_output.info.width;
    const double height = m_output.info.height;
    // A left edge at -700 is shifted by 100 and stops at -600.
    if (r.x() < -kMargin)
        d.setX(-kMargin - r.x());
    else if (r.x() + r.width() > width + kMargin)
        d.setX(width + kMargin - (r.x() + r.width()));
    if (r.y() < -kMargin)
        d.setY(-kMargin - r.y());
    else if (r.y() + r.height() > height + kMargin)
        d.setY(height + kMargin - (r.y() + r.height()));
    TranslateItem(i, d.x(), d.y());
}

void CStitchController::MoveItem(int dx, int dy)
{
    const int i = ActiveIndex();
    if (i < 0)
        return;
    // The snap may still shift the corners, so the transform is worked out last.
    TranslateItem(i, dx, dy);
    AdjustItemInRect(i);
    XformItem(i);
}

void CStitchController::RotateItem(int code)
{
    const int i = ActiveIndex();
    if (i < 0)
        return;
    // The turn as a matrix on the distance from the centre: (10, 0) becomes (0, 10) for
    // CM_ROTATION_CW and (0, -10) for CM_ROTATION_CCW. Any other code leaves the identity and 0
    // steps, so the piece is snapped but not turned.
    double alpha = 1, beta = 0, gamma = 0;
    int steps = 0;
    switch (code) {
    case CM_ROTATION_CW: alpha = 0; beta = 1; gamma = -1; steps = 1; break;
    case CM_ROTATION_HALF: alpha = -1; steps = 2; break;
    case CM_ROTATION_CCW: alpha = 0; beta = -1; gamma = 1; steps = 3; break;
    default: break;
    }
    SMergeItem& item = m_items[i];
    StitchInfo& s = item.stitch;
    // Corners 1 and 2 lie opposite each other, so their midpoint is the centre of the piece.
    const QPointF centre = (s.destination[1] + s.destination[2]) / 2;
    for (QPointF& d : s.destination) {
        const QPointF delta = d - centre;
        d = centre + QPointF(alpha * delta.x() + gamma * delta.y(), beta * delta.x() + alpha * delta.y());
    }
    const int orientation = item.info.orientation;
    // Needs the four codes to be consecutive in the order none, CW, half, CCW. A half turn on a
    // CCW piece gives 3 + 2 = 5, which wraps to 1, CW. An orientation outside the range is left as
    // it is.
    if (orientation >= CM_ROTATION_NONE && orientation <= CM_ROTATION_CCW)
        item.info.orientation = static_cast<int16_t>(CM_ROTATION_NONE + (orientation - CM_ROTATION_NONE + steps) % 4);
    AdjustItemInRect(i);
    XformItem(i);
}

// A deleted piece's z of -1 cannot exceed the starting value, so the result is -1 when nothing is
// loaded.
int CStitchController::ActiveIndex() const
{
    int active = -1;
    int top = -1;
    for (int i = 0; i < m_nCount; ++i)
        if (m_items[i].stitch.z > top) {
            top = m_items[i].stitch.z;
            active = i;
        }
    return active;
}

// Raises the first loaded piece at or after slot n. Returns its position among the loaded pieces,
// or their number when there is none from n on.
int CStitchController::SetActive(int n)
{
    int loaded = 0;
    for (int i = 0; i < m_nCount; ++i)
        if (m_items[i].stitch.pixels)
            ++loaded;
    int s = -1;
    for (int i = std::max(n, 0); i < m_nCount; ++i)
        if (m_items[i].stitch.pixels) {
            s = i;
            break;
        }
    if (s < 0)
        return loaded;
    const int z = m_items[s].stitch.z;
    // The pieces above move down first, which frees the top place: with z values 0, 1, 2, raising
    // the first gives 2, 0, 1.
    for (int i = 0; i < m_nCount; ++i)
        if (m_items[i].stitch.z > z)
            --m_items[i].stitch.z;
    m_items[s].stitch.z = loaded - 1;
    int before = 0;
    for (int i = 0; i < s; ++i)
        if (m_items[i].stitch.pixels)
            ++before;
    return before;
}

int CStitchController::IndexInRect(int x, int y) const
{
    int found = -1;
    int top = -1;
    for (int i = 0; i < m_nCount; ++i) {
        const StitchInfo& s = m_items[i].stitch;
        if (s.z < 0)
            continue;
        const QPointF d3 = s.destination[1] + s.destination[2] - s.destination[0];
        // In this order a point inside has a cross product of 0 or less against each edge, and
        // turning the piece does not change that. Points on an edge count as inside.
        const QPointF corners[] = {s.destination[0], s.destination[2], d3, s.destination[1]};
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
            const QPointF a = corners[k];
            const QPointF edge = corners[(k + 1) % 4] - a;
            inside = edge.x() * (y - a.y()) - edge.y() * (x - a.x()) <= 0;
        }
        if (inside && s.z >= top) {
            top = s.z;
            found = i;
        }
    }
    return found;
}

// Removes the active piece's file from disk as well. The slot stays counted in m_nCount, and the
// pieces above move down to close the gap in z.
void CStitchController::DeleteItem()
{
    const int i = ActiveIndex();
    if (i < 0)
        return;
    StitchInfo& s = m_items[i].stitch;
    const int z = s.z;
    s.z = -1;
    for (int j = 0; j < m_nCount; ++j)
        if (m_items[j].stitch.z > z)
            --m_items[j].stitch.z;
    QFile::remove(m_items[i].path);
    s.pixels.reset();
}

// Unlike DeleteItem, this leaves the files on disk; the next SetImage starts at slot 0 again.
void CStitchController::DeleteAllItems()
{
    for (int i = 0; i < m_nCount; ++i) {
        m_items[i].path.clear();
        m_items[i].stitch.pixels.reset();
        m_items[i].stitch.z = -1;
    }
    m_strFirstPath.clear();
    m_nCount = 0;
}

bool CStitchController::IsValidItem(int i) const
{
    return i >= 0 && i < 4 && m_items[i].stitch.pixels != nullptr;
}

bool CStitchController::IsCancelStich() const
{
    for (int i = 0; i < 4; ++i)
        if (IsValidItem(i))
            return true;
    return false;
}

// Mirrors the pieces about the middle of the page, without turning or snapping them. On a page
// 10000 wide, a centre at 2500 moves by 2 * (5000 - 2500) = 5000 to 7500.
void CStitchController::SetReadOrder(int order)
{
    if (order != m_nReadOrder) {
        const int half = m_output.info.width / 2;
        for (int i = 0; i < m_nCount; ++i) {
            const StitchInfo& s = m_items[i].stitch;
            const int centre = truncated((s.destination[1].x() + s.destination[2].x()) / 2);
            TranslateItem(i, 2 * (half - centre), 0);
            XformItem(i);
        }
    }
    m_nReadOrder = order;
}

// A negative index asks for the active piece; when none is loaded the answer is CM_ROTATION_NONE.
int CStitchController::GetOrientation(int i) const
{
    if (i < 0)
        i = ActiveIndex();
    return i >= 0 && i < 4 ? m_items[i].info.orientation : CM_ROTATION_NONE;
}

// Moves one step and tells whether the scale changed: from 200 to 400 or to 150, but false at
// either end. A scale that is not among the steps stays as it is.
bool CStitchController::ZoomRoupe(bool in)
{
    constexpr int last = static_cast<int>(std::size(kLoupeSteps)) - 1;
    for (int k = 0; k <= last; ++k) {
        if (kLoupeSteps[k] != m_nRoupeScale)
            continue;
        const int next = in ? std::min(k + 1, last) : std::max(k - 1, 0);
        m_nRoupeScale = kLoupeSteps[next];
        return next != k;
    }
    return false;
}
