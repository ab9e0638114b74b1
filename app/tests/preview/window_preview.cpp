// Shows one of the application's windows on the current display, so that it can be looked at
// and photographed (xvfb-run, import): `app_window_preview page-setup [--quit-after=ms]`; the
// stitch window with two pieces and the crop frame on: `app_window_preview stitch [--loupe=200]
// [--rtl]`.
// It runs in a temporary home and system root and stores nothing of the user's.
#include "base/AppCodes.h"
#include "printing/CZQPV_PrintControl.h"
#include "stitch/CStitchController.h"
#include "ui/stitch/CZQPV_CustomMergeView.h"
#include "ui/stitch/CZQPV_DlgImageMerge.h"

#include "tests/support/FakeSettings.h"

#include <ostrel/imageio/imageio.h>
#include <ostrel/testing/privatehome.h>

#include <QAbstractButton>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// A piece of the A3 cell at 75 dpi: grey bands of "text" with a dark mark at its top-left.
QString writePiece(const QString& path, uint8_t shade)
{
    namespace io = ostrel::imageio;
    io::Image img;
    img.allocate(620, 877, 8, 3, false);
    for (uint32_t y = 0; y < 877; ++y)
        for (uint32_t x = 0; x < 620; ++x) {
            uint8_t v = 250;
            if (x < 60 && y < 60)
                v = 20;
            else if (x > 40 && x < 580 && (y / 12) % 3 == 0 && y > 100 && ((x / 30) % 5) != 4)
                v = 90;
            uint8_t* p = img.row(y) + 3 * x;
            p[0] = v;
            p[1] = v;
            p[2] = uint8_t(v > 200 ? shade : v);
        }
    io::WriteOptions options;
    options.xDpi = options.yDpi = 75;
    io::writeImage(QFile::encodeName(path).toStdString(), io::FileType::Tiff, img, options);
    return path;
}

// The stitch window over stand-in settings, with two pieces taken as after two piece scans.
void showStitch(const QString& folder, int loupe)
{
    qputenv("OSTREL_MAIN_BUNDLE", OSTREL_APP_BUNDLE_DIR);
    apptest::FakeSettings& s = apptest::FakeSettings::install();
    s.strings[UIID::ResourcesFolder] = QStringLiteral(OSTREL_APP_BUNDLE_DIR "/Contents/Resources");
    s.xform = [](ISM_XFORM_INFO* info, uint32_t) { info->SetXformType(CM_FORMAT_TIFF, CM_FORMAT_TIFF); };
    m_ScanModule.LoadModule();
    auto* w = CZQPV_DlgImageMerge::dlgImageMerge();
    w->SetRBNID(AppInstance::Launch);
    w->setCtrlID(AppDialog::ImageMerge);
    w->setWindowTitle(AppString::TitleImageMerge);
    w->DoModal(nullptr, CZQPV_DlgImageMerge::kModeless);
    m_ScanModule.addScanedImage(writePiece(QDir(folder).filePath(QStringLiteral("IMG_0001.tif")), 235));
    w->EndScanImage();
    m_ScanModule.addScanedImage(writePiece(QDir(folder).filePath(QStringLiteral("IMG_0002.tif")), 180));
    w->EndScanImage();
    if (auto* crop = qobject_cast<QAbstractButton*>(w->ControlPanel().GetInstance(8016)))
        crop->click();
    while (w->controller()->GetRoupeScale() < loupe && w->controller()->ZoomRoupe(true)) {
    }
    // About the page's top-left corner, as a click of the zoom mode there would: the crop frame's
    // corner stays in view.
    const QPointF corner(w->mergeView()->viewport()->width() / 8.0, w->mergeView()->viewport()->height() / 4.0);
    w->mergeView()->UpdateScrollbar(&corner);
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    ostrel::testing::usePrivateHome(home.filePath(QStringLiteral("home")));
    qputenv("OSTREL_ROOT", QFile::encodeName(home.filePath(QStringLiteral("root"))));
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString what = args.value(1);

    QWidget window;
    window.setWindowTitle(QStringLiteral("ZQ Pictavo2"));
    window.resize(720, 480);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("The window the sheet belongs to"), &window));
    window.show();

    if (what == QLatin1String("page-setup")) {
        QTimer::singleShot(200, &window, [&window] { CZQPV_PrintControl::dlgMain()->OpenPrintLayout(&window, AppInstance::Launch); });
    } else if (what == QLatin1String("printer")) {
        QTimer::singleShot(200, &window, [&window] { CZQPV_PrintControl::dlgMain()->OpenPrintPanel(&window, AppInstance::Launch); });
    } else if (what == QLatin1String("stitch")) {
        window.hide();
        int loupe = 100;
        for (const QString& a : args) {
            if (a == QLatin1String("--rtl"))
                QApplication::setLayoutDirection(Qt::RightToLeft);
            if (a.startsWith(QLatin1String("--loupe=")))
                loupe = a.mid(8).toInt();
        }
        QTimer::singleShot(200, &window, [&home, loupe] { showStitch(home.path(), loupe); });
    } else {
        std::fprintf(stderr, "usage: app_window_preview page-setup|printer|stitch [--quit-after=ms]\n");
        return 2;
    }
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--quit-after=")))
            QTimer::singleShot(a.mid(13).toInt(), &app, [] {
                // The stitch window would ask whether to discard its pieces.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<CZQPV_DlgImageMerge*>(w))
                        delete w;
                QCoreApplication::quit();
            });
    return app.exec();
}
