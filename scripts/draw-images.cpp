// Draws the windows' images that are made from other images or from plain shapes, in the flat
// style of the function buttons' images (Function*.png): the scanner-button pages' icons (a
// function's image with the round start button of a scanner's panel), the preferences tabs, the
// general page, the network scanner, the application's picture and the stitch buttons' glyphs.
//
// Not part of the build; to draw them again:
//   g++ -std=c++20 -fPIC scripts/draw-images.cpp -o /tmp/draw-images $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/draw-images app/resources/images
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

QString g_folder;

const QColor kInk(68, 68, 68);          // the outlines of the function images
const QColor kBlue(43, 95, 158);        // the auto function's tile
const QColor kPaleBlue(219, 233, 247);
const QColor kGreen(63, 143, 63);
const QColor kBrown(138, 90, 0);        // the envelope's outline
const QColor kCream(255, 251, 230);
const QColor kRed(192, 32, 32);

QImage image(const QString& name)
{
    QImage img(QDir(g_folder).filePath(name + QStringLiteral(".png")));
    if (img.isNull())
        std::fprintf(stderr, "missing %s\n", qPrintable(name));
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage canvas(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void save(const QImage& img, const QString& name)
{
    const QString path = QDir(g_folder).filePath(name + QStringLiteral(".png"));
    if (!img.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

QImage draw(int size, const std::function<void(QPainter&)>& paint)
{
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return img;
}

// The start button of a scanner's panel: a blue disc with a white rim and a white triangle.
void startButton(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(kBlue);
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    const qreal cx = r.center().x() + r.width() * 0.05, cy = r.center().y(), s = r.width() * 0.2;
    QPainterPath play;
    play.moveTo(cx - s * 0.8, cy - s);
    play.lineTo(cx + s, cy);
    play.lineTo(cx - s * 0.8, cy + s);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(play);
}

// A small envelope: the function sends its pages by e-mail.
void envelope(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kBrown, 1.5));
    p.setBrush(kCream);
    p.drawRect(r);
    QPainterPath flap;
    flap.moveTo(r.topLeft());
    flap.lineTo(r.center().x(), r.center().y() + r.height() * 0.1);
    flap.lineTo(r.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

// A function's image with the start button at its bottom right, and what `extra` adds.
QImage scannerButton(const QImage& function, const std::function<void(QPainter&)>& extra = nullptr)
{
    return draw(48, [&](QPainter& p) {
        p.drawImage(QRectF(0, 0, 40, 40), function);
        if (extra)
            extra(p);
        startButton(p, QRectF(27, 27, 21, 21));
    });
}

QImage withEnvelope(const QImage& function)
{
    return scannerButton(function, [](QPainter& p) { envelope(p, QRectF(1.5, 32.5, 20, 14)); });
}

QImage withPanelImage(const QImage& function, const QImage& panel)
{
    return scannerButton(function, [&](QPainter& p) { p.drawImage(QRectF(0, 24, 24, 24), panel); });
}

// A page that goes to another application: the document with a green arrow.
QImage sendPage()
{
    QImage doc = image(QStringLiteral("FunctionDocument"));
    return scannerButton(draw(48, [&](QPainter& p) {
        p.drawImage(0, 0, doc);
        QPainterPath arrow;
        arrow.moveTo(14, 22);
        arrow.lineTo(28, 22);
        arrow.lineTo(28, 15);
        arrow.lineTo(42, 27);
        arrow.lineTo(28, 39);
        arrow.lineTo(28, 32);
        arrow.lineTo(14, 32);
        arrow.closeSubpath();
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(kGreen);
        p.drawPath(arrow);
    }));
}

// A scanner seen from the front: the body, its lid and a glass stripe.
void scannerBody(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(230, 230, 230));
    p.drawRoundedRect(r, 3, 3);
    p.setBrush(QColor(154, 208, 245));
    p.drawRect(QRectF(r.left() + 3, r.top() - r.height() * 0.28, r.width() - 6, r.height() * 0.28));
}

QImage oneClickTab()
{
    return draw(32, [](QPainter& p) {
        p.setPen(QPen(kBlue, 2));
        p.setBrush(kPaleBlue);
        p.drawRoundedRect(QRectF(2, 2, 24, 24), 4, 4);
        QFont font(QStringLiteral("DejaVu Sans"), 1, QFont::Bold);
        font.setPixelSize(15);
        p.setFont(font);
        p.drawText(QRectF(2, 2, 24, 24), Qt::AlignCenter, QStringLiteral("A"));
        // The pointer that clicks it.
        QPainterPath pointer;
        pointer.moveTo(17, 14);
        pointer.lineTo(17, 30);
        pointer.lineTo(21, 26);
        pointer.lineTo(24, 31);
        pointer.lineTo(26.5, 30);
        pointer.lineTo(23.5, 25);
        pointer.lineTo(29, 24.5);
        pointer.closeSubpath();
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::black);
        p.drawPath(pointer);
    });
}

QImage scannerButtonsTab()
{
    return draw(32, [](QPainter& p) {
        scannerBody(p, QRectF(2, 12, 28, 16));
        startButton(p, QRectF(4, 15, 10, 10));
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(16, 17, 6, 6));
        p.drawEllipse(QRectF(23, 17, 6, 6));
    });
}

// A gear of eight teeth.
QImage gear(int size)
{
    return draw(size, [size](QPainter& p) {
        const qreal c = size / 2.0, outer = size * 0.46, inner = size * 0.34, hole = size * 0.14;
        QPainterPath teeth;
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(c, c);
            t.rotate(i * 45.0);
            teeth.addPolygon(t.map(QPolygonF(QRectF(-size * 0.08, -outer, size * 0.16, outer - inner + 2))));
        }
        QPainterPath body;
        body.addEllipse(QPointF(c, c), inner, inner);
        QPainterPath shape = teeth.united(body);
        QPainterPath centre;
        centre.addEllipse(QPointF(c, c), hole, hole);
        shape = shape.subtracted(centre);
        p.setPen(QPen(kInk, size / 24.0));
        p.setBrush(QColor(200, 200, 200));
        p.drawPath(shape);
    });
}

QImage networkScanner()
{
    return draw(48, [](QPainter& p) {
        scannerBody(p, QRectF(3, 30, 42, 15));
        p.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
            const qreal r = 6 + i * 6;
            p.drawArc(QRectF(24 - r, 22 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(24, 22), 2.5, 2.5);
    });
}

QImage applicationPicture()
{
    QImage photo = image(QStringLiteral("FunctionPhoto"));
    return draw(48, [&](QPainter& p) {
        // A photo coming out of a scanner.
        p.drawImage(QRectF(9, 2, 30, 30), photo);
        scannerBody(p, QRectF(3, 30, 42, 15));
        startButton(p, QRectF(33, 32, 11, 11));
    });
}

QImage stitchScanButton()
{
    return draw(32, [](QPainter& p) {
        scannerBody(p, QRectF(2, 20, 28, 10));
        QPainterPath arrow;
        arrow.moveTo(12, 2);
        arrow.lineTo(20, 2);
        arrow.lineTo(20, 9);
        arrow.lineTo(25, 9);
        arrow.lineTo(16, 17);
        arrow.lineTo(7, 9);
        arrow.lineTo(12, 9);
        arrow.closeSubpath();
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(kGreen);
        p.drawPath(arrow);
    });
}

QImage stitchSaveButton()
{
    return draw(32, [](QPainter& p) {
        // The two pieces joined into one page.
        p.setPen(QPen(kGreen.darker(110), 1.5));
        p.setBrush(QColor(224, 242, 224));
        p.drawRect(QRectF(3, 3, 13, 18));
        p.setPen(QPen(kRed, 1.5));
        p.setBrush(QColor(246, 222, 222));
        p.drawRect(QRectF(16, 3, 13, 18));
        p.setPen(QPen(kInk, 2));
        p.drawLine(QPointF(16, 1), QPointF(16, 23));
        // Into the tray.
        p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath tray;
        tray.moveTo(3, 24);
        tray.lineTo(3, 30);
        tray.lineTo(29, 30);
        tray.lineTo(29, 24);
        p.drawPath(tray);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <app/resources/images>\n", argv[0]);
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    const QImage custom = image(QStringLiteral("FunctionCustom"));
    const QImage document = image(QStringLiteral("FunctionDocument"));
    const QImage photo = image(QStringLiteral("FunctionPhoto"));

    // The scanner-button pages, after the one-click function each stands for.
    save(scannerButton(custom), QStringLiteral("ButtonCustom"));
    save(scannerButton(document), QStringLiteral("ButtonDocument"));
    save(scannerButton(photo), QStringLiteral("ButtonPhoto"));
    save(withEnvelope(custom), QStringLiteral("ButtonCustomMail"));
    save(withEnvelope(document), QStringLiteral("ButtonDocumentMail"));
    save(withEnvelope(photo), QStringLiteral("ButtonPhotoMail"));
    save(scannerButton(image(QStringLiteral("FunctionDriver"))), QStringLiteral("ButtonScan"));
    save(scannerButton(image(QStringLiteral("FunctionCopy"))), QStringLiteral("ButtonCopy"));
    save(scannerButton(image(QStringLiteral("FunctionMail"))), QStringLiteral("ButtonMail"));
    save(withPanelImage(document, image(QStringLiteral("PanelPDF"))), QStringLiteral("ButtonPDF"));
    save(withPanelImage(document, image(QStringLiteral("PanelColor"))), QStringLiteral("ButtonPDFColor"));
    save(withPanelImage(document, image(QStringLiteral("PanelBlack"))), QStringLiteral("ButtonPDFBlack"));
    save(withPanelImage(document, image(QStringLiteral("PanelCustom"))), QStringLiteral("ButtonPDFCustom"));
    save(sendPage(), QStringLiteral("ButtonSend"));

    // The preferences window's tabs and its general page.
    save(oneClickTab(), QStringLiteral("TabOneClick"));
    save(scannerButtonsTab(), QStringLiteral("TabScannerButtons"));
    save(gear(32), QStringLiteral("TabGeneral"));
    save(gear(48), QStringLiteral("PreferencesGeneral"));

    save(networkScanner(), QStringLiteral("NetworkScanner"));
    save(applicationPicture(), QStringLiteral("ApplicationPicture"));
    save(stitchScanButton(), QStringLiteral("stitch/StitchScanButton"));
    save(stitchSaveButton(), QStringLiteral("stitch/StitchSaveButton"));
    return 0;
}
