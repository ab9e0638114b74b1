// One page of the save dialog's thumbnail strip: its title, an identifier, and its image in the four
// quarter turns, of which the one of its rotation is shown.
#pragma once

#include "ui/views/CZQPV_CustomListView.h"

#include <QImage>
#include <QMutex>
#include <QString>

#include <array>

class CZQPV_LXImageObject final : public CZQPV_ListItem {
public:
    CZQPV_LXImageObject() = default;

    // Draws the image turned by 0, 1, 2 and 3 quarter turns clockwise about its centre, each on a
    // canvas of the image's own size (a turned view of an oblong image is cut to that frame).
    // Called by the save dialog's loader on its worker thread.
    void setImage(const QImage& image);

    // The view of the current rotation; a null image for a rotation outside 0 to 3.
    QImage imageRepresentation() const override;
    QString imageTitle() const override { return title(); }
    QString imageUID() const { return title(); }
    static QString imageRepresentationType() { return QStringLiteral("IKImageBrowserNSImageRepresentationType"); }

    QString title() const;
    void setTitle(const QString& title);
    int rotate() const;
    void setRotate(int quarterTurns);
    int ID() const { return m_nID; }
    void setID(int id) { m_nID = id; }
    // The view of k quarter turns (null before setImage).
    QImage view(int k) const;

private:
    mutable QMutex m_mutex;   // setImage runs on a worker while the strip draws
    QString m_strTitle;
    std::array<QImage, 4> m_image;
    int m_nRotate = 0;
    int m_nID = 0;
};
