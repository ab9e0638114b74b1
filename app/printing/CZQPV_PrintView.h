// The print view: one page per image file, laid out by the copy's scaling option.
#pragma once

#include <Brask/Codes.h>

#include <QImage>
#include <QSizeF>
#include <QStringList>

class QPainter;

// Where one page's image goes, in points from the paper's top-left corner: the page rectangle
// (limited to the paper), the size the image is drawn at, and whether it is turned a quarter.
struct PrintPageLayout {
    QSizeF rect;
    QSizeF drawing;
    bool rotated = false;
};

class CZQPV_PrintView {
public:
    // The paper's size in points (the job's margins are 0) and the print settings' scaling.
    CZQPV_PrintView(const QSizeF& paper, double scaling);

    void setFiles(const QStringList& files) { m_arrayFiles = files; }
    void setOption(int option) { m_nOption = option; }
    void setScale(int scale) { m_nScale = scale; }
    int pageCount() const { return static_cast<int>(m_arrayFiles.size()); }

    // Loads page n's image (1 is the first file) and draws it with a painter whose unit is the
    // point and whose origin is the paper's top-left corner; false when the file cannot be read.
    bool drawPage(QPainter& painter, int page);
    bool isRotated() const { return m_bIsRotate; }

    // The layout of an image of `image` points on `paper` for a scaling option: 4500 to 4508 and
    // 4510 multiply both sides (the width cut to whole points), 4509 fits the image to the paper,
    // 4511 into 252.283 x 360 points and 4512 to the paper, those two turning it when that fits
    // better; any other option is 4504 (100 %). The drawing size is the rectangle times `scaling`.
    static PrintPageLayout layoutPage(const QSizeF& image, int option, int scale, const QSizeF& paper, double scaling);
    // An image file read for printing, upright, with its size in points (72 dpi when the file
    // names no resolution); a null image when it cannot be read.
    static QImage loadImage(const QString& path, QSizeF* points);

private:
    QSizeF m_paper;
    double m_scaling;
    QStringList m_arrayFiles;
    QImage m_image;
    int m_nOption = CM_SCALE_100;
    int m_nScale = 100;
    bool m_bIsRotate = false;
};
