// Printing: the page layouts of the scaling options, the print job into a PDF file, the stored
// print settings per device and the two panels.
#include "base/AppCodes.h"
#include "printing/CZQPV_PrintControl.h"
#include "printing/CZQPV_PrintView.h"
#include "printing/PrintSettingsStore.h"
#include "printing/PrintingSystem.h"

#include "tests/support/AppTestEnv.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/PrintFixtures.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>

using namespace apptest;

namespace {

// The device id that the tests pass to each call; the device name given to the fake settings in
// SetUp decides which folder its print settings go to.
constexpr int kId = AppInstance::Launch;
// 210 x 297 mm in points: 210 / 25.4 * 72 = 595.276 and 297 / 25.4 * 72 = 841.89.
const QSizeF kA4(595.276, 841.89);   // points, portrait

// Runs a command line tool to its end and gives back its standard output. Blocks for up to two
// minutes; a tool that can't be started or takes longer gives an empty string, so callers see a
// failure as text that doesn't match.
QString toolOutput(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(120000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives each test its own temporary environment, fake settings with a named device, and a printing
// system that writes to a PDF file. The printing system is installed globally, so TearDown must
// take it out again before the members it relies on are destroyed.
class Printing : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        settings = &FakeSettings::install();
        // Must be the same name as the folder in deviceFile(), or the tests would look for the
        // stored settings in the wrong place.
        settings->setDevice(QStringLiteral("Ostrel ZQ100 series"));
        // Kept in the fixture as well as handed over, so that a test can still change the printer
        // names or the output path after SetUp.
        printers = std::make_shared<PdfPrintingSystem>();
        printers->output = env.dir.filePath(QStringLiteral("out.pdf"));
        setPrintingSystem(printers);
    }
    void TearDown() override
    {
        setPrintingSystem(nullptr);
        unbindAll();
    }
    // An image of w x h pixels at `dpi`: its left half red, its right half blue.
    QString image(const char* name, int w, int h, int dpi = 72)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::blue);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x)
                img.setPixel(x, y, qRgb(255, 0, 0));
        // PNG stores the resolution per metre: 72 dpi becomes 2835 and 300 dpi becomes 11811. The
        // resolution gives the image its size in points, so 432 x 288 pixels at 72 dpi print as 6
        // x 4 in.
        img.setDotsPerMeterX(qRound(dpi / 0.0254));
        img.setDotsPerMeterY(qRound(dpi / 0.0254));
        const QString path = env.dir.filePath(QString::fromLatin1(name));
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and can't be used
        // in a function that returns a QString.
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }
    QString deviceFile() const { return env.settingsFolder() + QStringLiteral("/Ostrel ZQ100 series/printer.dat"); }
    static bool has(const char* tool) { return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(); }

    // Declared first and so destroyed last: the paths used by the other members lie in its folder.
    AppTestEnv env;
    FakeSettings* settings = nullptr;
    std::shared_ptr<PdfPrintingSystem> printers;
};

}  // namespace

TEST(PrintLayout, EachScalingOptionGivesItsPageRectangle)
{
    const struct {
        int option;
        int scale;
        QSizeF image;
        QSizeF paper;
        double scaling;
        // Both sizes are as they lie on the paper, after any turn: 600 x 400 turned is 400 x 600,
        // and the height limits it to 841.89 / 600 = 1.40315, which gives 561.26 x 841.89.
        QSizeF rect;
        // The drawn width is cut to whole points even where the rectangle keeps its fraction, as
        // with 595.276 and 595.
        QSizeF drawing;
        bool rotated;
    } cases[] = {
        // fitted to the paper, not turned: a landscape image on portrait paper
        {CM_SCALE_FIT, 100, {600, 400}, kA4, 1.0, {595.276, 396.851}, {595, 396.851}, false},
        // turned when that fits better: it fills more of the page
        {CM_SCALE_FIT_TURNED, 100, {600, 400}, kA4, 1.0, {561.26, 841.89}, {561, 841.89}, true},
        {CM_SCALE_FIT_TURNED, 100, {400, 600}, kA4, 1.0, {561.26, 841.89}, {561, 841.89}, false},
        {CM_SCALE_FIT_TURNED, 100, {500, 500}, kA4, 1.0, {595.276, 595.276}, {595, 595.276}, true},   // square: turned
        // 6 x 4 in into 89 x 127 mm
        {CM_SCALE_FIT_L, 100, {432, 288}, kA4, 1.0, {240, 360}, {240, 360}, true},
        // multiplied: the width cut to whole points, the height not
        {CM_SCALE_CUSTOM, 50, {401, 300}, kA4, 1.0, {200, 150}, {200, 150}, false},
        {CM_SCALE_25, 100, {401, 301}, kA4, 1.0, {100, 75.25}, {100, 75.25}, false},
        {CM_SCALE_100, 100, {401, 301}, kA4, 1.0, {401, 301}, {401, 301}, false},
        {4599, 100, {401, 301}, kA4, 1.0, {401, 301}, {401, 301}, false},                  // unknown: 100 %
        // larger than the paper: the rectangle is limited to it, the drawing is not
        {CM_SCALE_400, 100, {401, 301}, kA4, 1.0, {595.276, 841.89}, {1604, 1204}, false},
        // the print settings' scaling sizes the drawing only
        {CM_SCALE_100, 100, {401, 300}, kA4, 0.5, {401, 300}, {200, 150}, false},
    };
    for (const auto& c : cases) {
        const PrintPageLayout l = CZQPV_PrintView::layoutPage(c.image, c.option, c.scale, c.paper, c.scaling);
        const auto where = testing::Message() << c.option << " " << c.image.width() << "x" << c.image.height();
        // The tolerance covers expected values rounded to three decimals, yet still tells a cut
        // width of 595 from 595.276.
        EXPECT_NEAR(l.rect.width(), c.rect.width(), 0.01) << where;
        EXPECT_NEAR(l.rect.height(), c.rect.height(), 0.01) << where;
        EXPECT_NEAR(l.drawing.width(), c.drawing.width(), 0.01) << where;
        EXPECT_NEAR(l.drawing.height(), c.drawing.height(), 0.01) << where;
        EXPECT_EQ(l.rotated, c.rotated) << where;
    }
}

TEST_F(Printing, GetPrintersCountsTheInstalledPrinters)
{
    EXPECT_EQ(GetPrinters(), 1);
    printers->names.clear();
    EXPECT_EQ(GetPrinters(nullptr, 0), 0);
}

TEST_F(Printing, EachImageBecomesOnePageOfTheJob)
{
    if (!has("pdfinfo"))
        GTEST_SKIP() << "pdfinfo is not installed";
    // Starts from the shared settings but fixes the paper, so that the default page size of the
    // machine can't change the result. It has to be stored before PrintFile, which gets only the
    // device id.
    PrintSettings a4 = PrintSettings::shared();
    a4.pageSize = QPageSize(QPageSize::A4);
    ASSERT_TRUE(SavePrintInfo(kId, a4));
    const QStringList files = {image("one.png", 200, 100), image("two.png", 100, 200, 300)};
    EXPECT_TRUE(CZQPV_PrintControl::dlgMain()->PrintFile(files, CM_SCALE_FIT_TURNED, 100, kId));
    const QString info = toolOutput(QStringLiteral("pdfinfo"), {printers->output});
    // The line end in the pattern keeps a count such as 20 from passing as 2.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+ScanToCopy\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
    EXPECT_TRUE(QFileInfo::exists(files[0]) && QFileInfo::exists(files[1]));   // the caller deletes them
}

TEST_F(Printing, ATurnedImageIsDrawnAQuarterCounterClockwiseFromThePapersCorner)
{
    if (!has("pdftoppm"))
        GTEST_SKIP() << "pdftoppm is not installed";
    PrintSettings a4 = PrintSettings::shared();
    a4.pageSize = QPageSize(QPageSize::A4);
    ASSERT_TRUE(SavePrintInfo(kId, a4));
    // 6 x 4 in, red left half: with 4511 it lies in 240 x 360 points from the top-left corner,
    // its left edge at the bottom.
    ASSERT_TRUE(CZQPV_PrintControl::dlgMain()->PrintFile({image("photo.png", 432, 288)}, CM_SCALE_FIT_L, 100, kId));
    const QString prefix = env.dir.filePath(QStringLiteral("page"));
    // At 72 dpi one pixel is one point, so the layout's points serve directly as pixel positions
    // below. With -singlefile the tool adds just ".png" to the prefix, without a page number.
    toolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                            QStringLiteral("-singlefile"), printers->output, prefix});
    const QImage page(prefix + QStringLiteral(".png"));
    // Also catches a failed conversion, as the tool's output is not looked at.
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(page.width(), 595, 1);
    const auto is = [&](int x, int y, QRgb colour) {
        const QRgb p = page.pixel(x, y);
        return std::abs(qRed(p) - qRed(colour)) < 40 && std::abs(qGreen(p) - qGreen(colour)) < 40 &&
               std::abs(qBlue(p) - qBlue(colour)) < 40;
    };
    // The turned image is 240 wide and 360 high, so its halves meet at y = 180; the two samples
    // lie in the middle of each half, at 90 and 270.
    EXPECT_TRUE(is(120, 90, qRgb(0, 0, 255)));    // the right half is on top
    EXPECT_TRUE(is(120, 270, qRgb(255, 0, 0)));   // the left half below it
    EXPECT_TRUE(is(300, 180, qRgb(255, 255, 255)));   // beside the rectangle: paper
    EXPECT_TRUE(is(120, 400, qRgb(255, 255, 255)));   // below it
}

TEST_F(Printing, NothingIsHandedOverForNoFilesAnUnreadableImageOrAFailingPrinter)
{
    CZQPV_PrintControl* control = CZQPV_PrintControl::dlgMain();
    EXPECT_FALSE(control->PrintFile({}, CM_SCALE_100, 100, kId));
    QFile broken(env.dir.filePath(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    // The first image is readable, so this shows that one bad file stops the whole job instead of
    // leaving a PDF with the pages before it.
    EXPECT_FALSE(CZQPV_PrintControl::dlgMain()->PrintFile({image("a.png", 10, 10), broken.fileName()}, CM_SCALE_100, 100, kId));
    EXPECT_FALSE(QFileInfo::exists(printers->output));
    // A folder that doesn't exist makes the output file impossible to create. The check that no
    // file was written has to come before this path is changed.
    printers->output = env.dir.filePath(QStringLiteral("missing/folder/out.pdf"));
    EXPECT_FALSE(CZQPV_PrintControl::dlgMain()->PrintFile({image("b.png", 10, 10)}, CM_SCALE_100, 100, kId));
}

TEST_F(Printing, TheStoredSettingsOfADeviceComeBackAndADeviceWithoutThemUsesTheSharedOnes)
{
    EXPECT_FALSE(LoadPrintInfo(kId).has_value());
    PrintSettings stored;
    stored.printerName = QStringLiteral("Test Printer");
    stored.pageSize = QPageSize(QPageSize::Letter);
    stored.orientation = QPageLayout::Landscape;
    stored.scaling = 0.5;
    ASSERT_TRUE(SavePrintInfo(kId, stored));
    ASSERT_TRUE(QFileInfo(deviceFile()).isFile());
    const auto back = LoadPrintInfo(kId);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->printerName, stored.printerName);
    EXPECT_EQ(back->pageSize.id(), QPageSize::Letter);
    EXPECT_EQ(back->orientation, QPageLayout::Landscape);
    EXPECT_DOUBLE_EQ(back->scaling, 0.5);

    // A size without a standard id has to come back by its measurements.
    stored.pageSize = QPageSize(QSizeF(300, 400), QPageSize::Point);
    ASSERT_TRUE(SavePrintInfo(kId, stored));
    EXPECT_EQ(LoadPrintInfo(kId)->pageSize.size(QPageSize::Point), QSizeF(300, 400));

    // A damaged file counts as none.
    ASSERT_TRUE(env.writePlist(deviceFile(), QVariantMap{{QStringLiteral("PageSizeID"), QStringLiteral("A4")}}));
    EXPECT_FALSE(LoadPrintInfo(kId).has_value());
}

TEST_F(Printing, ADeviceNameThatIsNoFolderNameNeverLeavesTheSettingsFolder)
{
    // Names that would climb out of the settings folder, add a level below it, or stand for the
    // folder itself.
    for (const char* name : {"../../evil", "a/b", "..", ".", ""}) {
        settings->setDevice(QString::fromLatin1(name));
        EXPECT_TRUE(PrintSettingsFile(kId).isEmpty()) << name;
        EXPECT_FALSE(SavePrintInfo(kId, PrintSettings::shared())) << name;
        EXPECT_FALSE(LoadPrintInfo(kId).has_value()) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(env.home + QStringLiteral("/Library/Preferences/evil")));
    // Where "." or an empty name would have put the file if it were simply joined to the path.
    EXPECT_FALSE(QFileInfo::exists(env.settingsFolder() + QStringLiteral("/printer.dat")));
    // Such a device still prints, with the shared settings.
    EXPECT_TRUE(CZQPV_PrintControl::dlgMain()->PrintFile({image("c.png", 10, 10)}, CM_SCALE_100, 100, kId));
}

TEST_F(Printing, ThePanelsAreSheetsAndStoreTheirSettingsWhicheverButtonClosesThem)
{
    QWidget window;
    window.show();
    CZQPV_PrintControl* control = CZQPV_PrintControl::dlgMain();
    control->OpenPrintLayout(&window, kId);
    // A QPointer turns null when the dialog is deleted, which is how the test sees below that the
    // panel is gone.
    QPointer<QPageSetupDialog> layout = control->pageLayoutPanel();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->windowModality(), Qt::WindowModal);
    EXPECT_EQ(layout->parentWidget(), &window);
    layout->reject();   // Cancel
    EXPECT_TRUE(QFileInfo(deviceFile()).isFile());
    const auto stored = LoadPrintInfo(kId);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->pageSize.id(), PrintSettings::shared().pageSize.id());
    // No event loop runs here, so a deletion put off with deleteLater has to be carried out by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(layout.isNull());

    // Without this the file left by the layout panel would satisfy the check for the print panel.
    ASSERT_TRUE(QFile::remove(deviceFile()));
    control = CZQPV_PrintControl::dlgMain();
    control->OpenPrintPanel(&window, kId);
    QPointer<QPrintDialog> panel = control->printPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    panel->reject();
    EXPECT_TRUE(QFileInfo(deviceFile()).isFile());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
}
