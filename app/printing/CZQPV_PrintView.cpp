// Pages of a print job: each image laid out by its scaling option and drawn from the paper's corner.
#include "printing/CZQPV_PrintView.h"

#include <ostrel/imageio/imageio.h>

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace io = ostrel::imageio;

namespace {

// 89 x 127 mm, the target of option 4511.
const QSizeF kPhotoTarget(252.283, 360.0);
// Loads an image file, works out its place on the paper and draws it as one page. drawPage gets
// upright 8-bit pixels and a size in points from loadImage, passes that size to layoutPage, and
// then clips, turns and draws. Files, option and scale must be set before drawing. All lengths are
// in points, so the caller has to scale the painter to match.
constexpr double kPointsPerInch = 72.0;

// The factor of a multiplying option; 0 for a fitted one.
double factorOf(int option, int scale)
{
    switch (option) {
    case CM_SCALE_25: return 0.25;
    case CM_SCALE_47: return 0.47;
    case CM_SCALE_70: return 0.7;
    case CM_SCALE_86: return 0.86;
    case CM_SCALE_115: return 1.15;
    case CM_SCALE_141: return 1.41;
    case CM_SCALE_200: return 2.0;
    case CM_SCALE_400: return 4.0;
    // Only this option reads scale, as a percentage: 150 gives 1.5, and a negative value gives 0.
    case CM_SCALE_CUSTOM: return std::max(scale, 0) / 100.0;
    case CM_SCALE_FIT:
    case CM_SCALE_FIT_L:
    case CM_SCALE_FIT_TURNED: return 0.0;
    default: return 1.0;
    }
}

// Wraps decoded pixels (8 bits per sample) in an image that owns a copy of them.
QImage toQImage(const io::Image& img)
{
    // Two-channel images have no matching format here and would give a null image, so loadImage
    // converts them first.
    QImage::Format format;
    switch (img.channels) {
    case 1: format = QImage::Format_Grayscale8; break;
    case 3: format = QImage::Format_RGB888; break;
    case 4: format = QImage::Format_RGBA8888; break;
    default: return {};
    }
    // This QImage constructor only refers to the pixel buffer, which belongs to img. Without
    // copy() the result would point to freed memory once img is gone.
    return QImage(img.data.data(), int(img.width), int(img.height), qsizetype(img.rowBytes()), format).copy();
}

}  // namespace

CZQPV_PrintView::CZQPV_PrintView(const QSizeF& paper, double scaling) : m_paper(paper), m_scaling(scaling) {}

PrintPageLayout CZQPV_PrintView::layoutPage(const QSizeF& image, int option, int scale, const QSizeF& paper,
                                           double scaling)
{
    PrintPageLayout out;
    const double w = image.width(), h = image.height();
    // Written as a negation so that NaN is turned away along with zero and negative sizes; this
    // also protects the divisions below.
    if (!(w > 0 && h > 0))
        return out;
    const double factor = factorOf(option, scale);
    QSizeF rect;
    // A custom scale of 0 also has the factor 0.0, so the option is tested too; otherwise the
    // image would be fitted instead of shrunk to nothing.
    if (factor > 0.0 || option == CM_SCALE_CUSTOM) {
        // A width of 595.3 at 0.7 is 416.71 and is cut to 416; the height keeps its fraction.
        rect = QSizeF(std::floor(w * factor), h * factor);
    } else {
        const QSizeF target = option == CM_SCALE_FIT_L ? kPhotoTarget : paper;
        const double W = target.width(), H = target.height();
        const bool mayTurn = option != CM_SCALE_FIT;
        // A square counts as differing from either orientation.
        if (!mayTurn || (w < h && W < H) || (h < w && H < W)) {
            // The smaller ratio keeps the whole image inside the target with its proportions
            // unchanged.
            const double s = std::min(W / w, H / h);
            rect = QSizeF(w * s, h * s);
        } else {
            // Width and height trade places. An image of 300 x 200 on paper of 595 x 842 gets
            // min(595 / 200, 842 / 300), about 2.807, and fills about 561 x 842. Unturned it would
            // reach only 595 wide.
            const double s = std::min(W / h, H / w);
            rect = QSizeF(h * s, w * s);
            out.rotated = true;
        }
    }
    // The scaling changes the drawn size but not the page rectangle. With a scaling of 2, a 200 x
    // 100 rectangle gets a 400 x 200 drawing, of which drawPage shows the top-left quarter.
    out.drawing = QSizeF(std::floor(rect.width() * scaling), rect.height() * scaling);
    out.rect = QSizeF(std::min(rect.width(), paper.width()), std::min(rect.height(), paper.height()));
    return out;
}

QImage CZQPV_PrintView::loadImage(const QString& path, QSizeF* points)
{
    io::Error error = io::Error::None;
    const auto source = io::ImageSource::open(QFile::encodeName(path).toStdString(), &error);
    if (!source)
        return {};
    const io::ImageProperties& p = source->properties();
    io::Image image;
    if (source->decode(&image) != io::Error::None)
        return {};
    // Each axis falls back on its own to 72 dpi, which makes one pixel one point.
    double xDpi = p.hasDpi && p.xDpi > 0 ? p.xDpi : kPointsPerInch;
    double yDpi = p.hasDpi && p.yDpi > 0 ? p.yDpi : kPointsPerInch;
    // Orientation 1 is already upright, and values outside 1 to 8 are ignored.
    if (p.hasOrientation && p.orientation >= 2 && p.orientation <= 8) {
        io::Image upright;
        if (io::applyOrientation(image, p.orientation, &upright) != io::Error::None)
            return {};
        image = std::move(upright);
        // Orientations 5 to 8 exchange rows and columns, so the resolutions must change places
        // with them.
        if (p.orientation >= 5)
            std::swap(xDpi, yDpi);
    }
    // toQImage knows only formats with 8 bits per sample, so deeper or shallower images are
    // converted before it.
    if (image.bitsPerSample != 8) {
        io::Image eight;
        if (io::toEightBit(image, &eight) != io::Error::None)
            return {};
        image = std::move(eight);
    }
    if (image.channels == 2) {
        io::Image rgb;
        if (io::grayToRgb(image, &rgb) != io::Error::None)
            return {};
        image = std::move(rgb);
    }
    QImage out = toQImage(image);
    // Uses the upright size with the matching resolutions: 1200 pixels at 300 dpi are 288 points.
    // On failure points is left untouched.
    if (!out.isNull() && points)
        *points = QSizeF(image.width * kPointsPerInch / xDpi, image.height * kPointsPerInch / yDpi);
    return out;
}

bool CZQPV_PrintView::drawPage(QPainter& painter, int page)
{
    // Reset first, so that isRotated does not report the previous page when this one fails.
    m_bIsRotate = false;
    if (page < 1 || page > pageCount())
        return false;
    QSizeF points;
    m_image = loadImage(m_arrayFiles.at(page - 1), &points);
    if (m_image.isNull())
        return false;
    const PrintPageLayout layout = layoutPage(points, m_nOption, m_nScale, m_paper, m_scaling);
    m_bIsRotate = layout.rotated;
    const double dw = layout.drawing.width(), dh = layout.drawing.height();

    // The clip and the rotation must not carry over to the next page, which uses the same painter.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The part of the image that fits the page rectangle, from its top-left corner.
    painter.setClipRect(QRectF(QPointF(0, 0), layout.rect));
    if (m_bIsRotate) {
        // Turned a quarter counter-clockwise: in the turned coordinates the image lies in
        // (-h, 0, h, w) of the rectangle's size (w, h).
        painter.rotate(-90);
        // After the rotation a point (x, y) lands at (y, -x) on the page, so the corner (-dh, 0)
        // becomes (0, dh), the lower left of the drawing.
        painter.drawImage(QRectF(-dh, 0, dh, dw), m_image);
    } else {
        painter.drawImage(QRectF(0, 0, dw, dh), m_image);
    }
    painter.restore();
    // Frees the pixels at once, so a long job does not hold on to a page it has finished.
    m_image = QImage();
    return true;
}
