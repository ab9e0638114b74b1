// Shows the save dialog of a stand-in scanner's settings model with three scanned pages, the
// second turned a quarter, to look at it under a virtual display (not a test):
//   app_savedialog_preview [--seconds <s>] [--placeholders]
// It runs in a private temporary home and system root, as the tests do, and reads the thumbnails
// through the scan engine (with --placeholders none is read).
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/dialoghost/SaveDialog.h"

#include "tests/support/PanelFixtures.h"

#include <ostrel/imageio/imageio.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <map>

namespace {

// A page of w x h pixels at 200 dpi: a coloured band on white, so that turns show.
QString writePage(const QString& path, uint32_t w, uint32_t h, QRgb colour)
{
    namespace io = ostrel::imageio;
    io::Image img;
    if (img.allocate(w, h, 8, 3, false) != io::Error::None)
        return QString();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool band = y < h / 3 || x < w / 5;
            img.row(y)[3 * x] = band ? uint8_t(qRed(colour)) : 255;
            img.row(y)[3 * x + 1] = band ? uint8_t(qGreen(colour)) : 255;
            img.row(y)[3 * x + 2] = band ? uint8_t(qBlue(colour)) : 255;
        }
    io::WriteOptions options;
    options.xDpi = options.yDpi = 200;
    return io::writeImage(QFile::encodeName(path).toStdString(), io::FileType::Tiff, img, options) == io::Error::None
               ? path
               : QString();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int seconds = 30;
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args.at(i) == QLatin1String("--seconds"))
            seconds = args.at(i + 1).toInt();

    apptest::AppTestEnv env;
    const QString model = paneltest::standInModels().front();
    if (!paneltest::startRealModel(paneltest::kId, model)) {
        std::fprintf(stderr, "the model %s could not be started\n", qPrintable(model));
        return 1;
    }
    m_ScanModule.LoadModule();
    if (args.contains(QStringLiteral("--placeholders")))
        CZQPV_DlgMain::setThumbnailReader([](int, const QString&, ImageInfo&, int, const std::atomic<bool>*) {
            return static_cast<uint32_t*>(nullptr);
        });
    // As after a scan of the document function, whose settings the save dialog starts from.
    m_UIControll.SetValue(paneltest::kId, UIID::ScanPage, CM_FUNCTION_DOCUMENT);
    QDir().mkpath(env.home + QStringLiteral("/Pictures"));
    const struct {
        uint32_t w, h;
        QRgb colour;
    } kinds[] = {{1700, 2200, qRgb(200, 60, 60)}, {2200, 1700, qRgb(60, 160, 60)}, {1700, 2200, qRgb(60, 90, 200)}};
    std::vector<ImageObject> pages;
    std::map<QString, ImageInfo> properties;
    for (int i = 0; i < 3; ++i) {
        const QString path = writePage(env.dir.filePath(QStringLiteral("IMG_%1.tif").arg(i + 1, 4, 10, QLatin1Char('0'))),
                                       kinds[i].w, kinds[i].h, kinds[i].colour);
        if (path.isEmpty())
            return 1;
        pages.push_back({path, {}});
        properties[path] = ImageInfo{24, 24, int32_t(kinds[i].w), int32_t(kinds[i].h), 200, CM_ROTATION_NONE};
    }
    // Once the window is up: the second page selected and turned right.
    QTimer turn;
    turn.setInterval(100);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CZQPV_DlgMain*>(w); dlg && dlg->isVisible()) {
                turn.stop();
                if (auto* strip = qobject_cast<CZQPV_CustomListView*>(dlg->ControlPanel().GetInstance(AppControl::Thumbnails)))
                    strip->documentView()->SelectItem(1);
                dlg->OnClicked(AppControl::RotateRight);
                dlg->move(20, 20);
                QTimer::singleShot(seconds * 1000, dlg, [dlg] { dlg->Exit(CZQPV_DlgMain::kExitOK); });
            }
    });
    turn.start();
    const SaveDialogResult result =
        OpenSaveDialog(nullptr, paneltest::kId, pages, 9600, [&](const QString& path, ImageObject& out) {
            out = {path, properties[path]};
            return 0;
        });
    std::printf("answer %d\n", result.answer);
    for (const ImageObject& out : result.outFiles)
        std::printf("%s\n", qPrintable(out.path));
    for (uint32_t code : env.presenter->codes())
        std::printf("shown 0x%X\n", code);
    m_ScanModule.ReleaseModule();
    m_UIControll.Terminate(paneltest::kId);
    return result.answer == 1 ? 0 : 1;
}
