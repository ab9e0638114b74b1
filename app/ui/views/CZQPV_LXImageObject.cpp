// The save dialog's thumbnail item: the four turned views of its image.
#include "ui/views/CZQPV_LXImageObject.h"

#include <QPainter>

// Keeps four ready-turned copies of an image, so that changing the rotation only changes which one
// is handed out. setImage paints them into a local array without the lock and takes it just to
// store the finished set. The readers take the same lock, so they get the old set or the new one,
// never a mixture.
void CZQPV_LXImageObject::setImage(const QImage& image)
{
    std::array<QImage, 4> views;
    for (int k = 0; k < 4; ++k) {
        QImage canvas(image.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Points pass through these steps last to first: for 100 x 60 and k = 1, corner (0, 0)
        // becomes (-50, -30), then (30, -50), then (80, -20), off the canvas.
        p.translate(image.width() / 2.0, image.height() / 2.0);
        p.rotate(90.0 * k);   // clockwise on screen: Qt's y grows downwards
        p.translate(-image.width() / 2.0, -image.height() / 2.0);
        p.drawImage(0, 0, image);
        p.end();
        views[static_cast<size_t>(k)] = canvas;
    }
    QMutexLocker lock(&m_mutex);
    m_image = views;
}

QImage CZQPV_LXImageObject::imageRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    return m_nRotate >= 0 && m_nRotate <= 3 ? m_image[static_cast<size_t>(m_nRotate)] : QImage();
}

QImage CZQPV_LXImageObject::view(int k) const
{
    QMutexLocker lock(&m_mutex);
    return k >= 0 && k <= 3 ? m_image[static_cast<size_t>(k)] : QImage();
}

QString CZQPV_LXImageObject::title() const
{
    QMutexLocker lock(&m_mutex);
    return m_strTitle;
}

void CZQPV_LXImageObject::setTitle(const QString& title)
{
    QMutexLocker lock(&m_mutex);
    m_strTitle = title;
}

int CZQPV_LXImageObject::rotate() const
{
    QMutexLocker lock(&m_mutex);
    return m_nRotate;
}

void CZQPV_LXImageObject::setRotate(int quarterTurns)
{
    QMutexLocker lock(&m_mutex);
    m_nRotate = quarterTurns;
}
