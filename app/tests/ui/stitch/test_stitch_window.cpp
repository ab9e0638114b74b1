// The stitch window, offscreen: its frames left to right and right to left, the enabling of its
// buttons as pieces come and go, the pieces a piece scan leaves, cancelling and its end, and the
// save through the progress dialog with the real scan and save engines.
#include "base/AppCodes.h"
#include "stitch/CStitchController.h"
#include "ui/stitch/CZQPV_CustomMergeDocumentView.h"
#include "ui/stitch/CZQPV_CustomMergeView.h"
#include "ui/stitch/CZQPV_DlgImageMerge.h"
#include "ui/views/CZQPV_LXImageObject.h"

#include "tests/support/EngineRoadFixture.h"
#include "tests/support/ModalClicker.h"
#include "tests/support/ReadOnlyFolder.h"

#include <ostrel/imageio/imageio.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QFont>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

using namespace apptest;
namespace io = ostrel::imageio;

namespace {

constexpr int kId = AppInstance::Launch;

// A grey piece of the A3 cell at 75 dpi (620 x 877 pixels), white with a black corner.
QString writePiece(const QString& path)
{
    io::Image img;
    EXPECT_EQ(img.allocate(620, 877, 8, 1, false), io::Error::None);
    for (uint32_t y = 0; y < 877; ++y)
        for (uint32_t x = 0; x < 620; ++x)
            img.row(y)[x] = x < 40 && y < 40 ? 0 : 255;
    io::WriteOptions options;
    options.xDpi = options.yDpi = 75;
    EXPECT_EQ(io::writeImage(QFile::encodeName(path).toStdString(), io::FileType::Tiff, img, options), io::Error::None);
    return path;
}

int g_ended = 0;
void recordEnd(QWidget*, int) { ++g_ended; }

class StitchWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        FakeSettings& s = FakeSettings::install();
        s.strings[UIID::ResourcesFolder] = QStringLiteral(OSTREL_APP_BUNDLE_DIR "/Contents/Resources");
        s.xform = [](ISM_XFORM_INFO* info, uint32_t) {
            info->SetXformType(CM_FORMAT_TIFF, CM_FORMAT_TIFF);
            info->SetResizeImage(CM_RESIZE_NONE);
            info->SetAdjustSkew(CM_OFF);
            info->SetAdjustDocumentDirection(CM_OFF);
            info->SetImageCompression(CM_JPEG_QUALITY_HIGH);
        };
        m_ScanModule.LoadModule();
        m_ScanModule.setError(0);
        m_ScanModule.setLastError(0);
        m_ScanModule.ClearScanedImage();
        CZQPV_DlgImageMerge::setAvailableArea([] { return QRect(0, 0, 800, 600); });
        g_ended = 0;
    }
    void TearDown() override
    {
        if (window)
            delete window.data();
        QApplication::setLayoutDirection(Qt::LeftToRight);
        CZQPV_DlgImageMerge::setAvailableArea(nullptr);
        m_ScanModule.ClearScanedImage();
        m_ScanModule.clearCollectedPages();   // a saved merge leaves its output there
        m_ScanModule.ReleaseModule();
        unbindAll();
    }
    CZQPV_DlgImageMerge& open()
    {
        window = CZQPV_DlgImageMerge::dlgImageMerge();
        window->SetRBNID(kId);
        window->setCtrlID(AppDialog::ImageMerge);
        window->setWindowTitle(AppString::TitleImageMerge);
        window->setFunction(&recordEnd);
        EXPECT_EQ(window->DoModal(nullptr, CZQPV_DlgImageMerge::kModeless), 3);
        return *window;
    }
    // A piece scan that left `pieces` new piece files (and the given last error).
    void scanPieces(int pieces, uint32_t lastError = 0)
    {
        for (int i = 0; i < pieces; ++i)
            m_ScanModule.addScanedImage(writePiece(env.dir.filePath(QStringLiteral("IMG_%1.tif").arg(++m_number))));
        m_ScanModule.setLastError(lastError);
        window->EndScanImage();
    }
    bool enabled(int id) const
    {
        QWidget* w = window->ControlPanel().GetInstance(id);
        return w && w->isEnabled();
    }
    std::vector<bool> scanSaveEnabled() const { return {enabled(8014), enabled(8015), enabled(8013)}; }
    void click(int id)
    {
        if (auto* b = qobject_cast<QAbstractButton*>(window->ControlPanel().GetInstance(id)))
            b->click();
        else if (QToolButton* t = window->toolButton(id))
            t->click();
        else
            window->OnClicked(id);
    }

    AppTestEnv env;
    QPointer<CZQPV_DlgImageMerge> window;
    int m_number = 0;
};

}  // namespace

TEST_F(StitchWindow, FramesLeftToRightAndRightToLeft)
{
    const struct {
        Qt::LayoutDirection direction;
        QRect sheet, cancel, strip, canvas;
        std::vector<int> tools;
    } cases[] = {
        {Qt::LeftToRight, {500, 0, 300, 560}, {690, 560, 100, 30}, {10, 50, 490, 106}, {10, 158, 490, 432},
         {8036, 0, 8037, 0, 8040, 8039, 8041}},
        // Built from the right edge: 8036 rightmost, 8041 first of the turn buttons.
        {Qt::RightToLeft, {0, 0, 300, 560}, {10, 560, 100, 30}, {300, 50, 490, 106}, {300, 158, 490, 432},
         {8040, 8039, 8041, 0, 8037, 0, 8036}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        QApplication::setLayoutDirection(c.direction);
        CZQPV_DlgImageMerge& w = open();
        EXPECT_EQ(w.size(), QSize(800, 600));
        // The sheet of this build's controls fits in 290 points: nothing is widened.
        EXPECT_EQ(w.sheet()->geometry(), c.sheet);
        EXPECT_EQ(w.cancelButton()->geometry(), c.cancel);
        EXPECT_EQ(w.strip()->geometry(), c.strip);
        EXPECT_EQ(w.mergeView()->geometry(), c.canvas);
        EXPECT_EQ(w.toolBarOrder(), c.tools);
        EXPECT_EQ(w.toolButton(8036)->geometry(),
                  c.direction == Qt::LeftToRight ? QRect(0, 0, 48, 48) : QRect(800 - 48, 0, 48, 48));
        // The first turn button follows the two separators (48 + 3 + 48 + 3).
        EXPECT_EQ(w.toolButton(c.direction == Qt::LeftToRight ? 8040 : 8041)->x(),
                  c.direction == Qt::LeftToRight ? 102 : 800 - 48 - 102);
        // The output size takes the focus, the title is the window's.
        EXPECT_EQ(w.focusWidget(), w.ControlPanel().GetInstance(8017));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Stitch"));
        delete window.data();
    }
}

TEST_F(StitchWindow, TheHelpButtonComesWithAManualAndItsTipFollowsTheManualKind)
{
    EXPECT_EQ(open().toolButton(3637), nullptr);
    delete window.data();
    FakeSettings::current().values[UIID::ManualKind] = 5050;   // the web manual
    CZQPV_DlgImageMerge& w = open();
    ASSERT_NE(w.toolButton(3637), nullptr);
    EXPECT_EQ(w.toolBarOrder(), (std::vector<int>{8036, 0, 8037, 0, 8040, 8039, 8041, 0, 3637}));
    EXPECT_EQ(w.toolButton(3637)->x(), 48 + 3 + 48 + 3 + 3 * 48 + 3);
    EXPECT_EQ(w.toolButton(3637)->toolTip(), ReadStringData(kId, 3694));
    EXPECT_EQ(w.stringForToolTip(3631), ReadStringData(kId, 3692));
    EXPECT_TRUE(w.stringForToolTip(8036).isEmpty());
    EXPECT_EQ(w.toolButton(8036)->toolTip(), ReadStringData(kId, 8036));
}

namespace {
// The actions handed to the settings controller.
std::vector<std::tuple<int32_t, int32_t, int32_t>> g_actions;
uint8_t recordAction(UIControllerHandle, int32_t kind, int32_t id, int32_t value)
{
    g_actions.emplace_back(kind, id, value);
    return 1;
}
}  // namespace

TEST_F(StitchWindow, ItsButtonsActForThemselvesAndHelpTellsTheSettingsSo)
{
    FakeSettings::current().values[UIID::ManualKind] = 5050;
    CZQPV_DlgImageMerge& w = open();
    for (int id : {8013, 8014, 8015}) {
        const CUIItems::Iterator button = w.ControlPanel().GetCtrl(id);
        ASSERT_NE(button, w.ControlPanel().GetItem().end()) << id;
        EXPECT_EQ(button->Value(), CM_ACTS_FOR_ITSELF) << id;
    }
    g_actions.clear();
    UIController_SetUIActionL = recordAction;
    click(3637);
    EXPECT_EQ(g_actions, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{0, 3637, CM_ACTS_FOR_ITSELF}}));
}

TEST_F(StitchWindow, TheFramesFollowALargerScreenByTheirAnchors)
{
    CZQPV_DlgImageMerge::setAvailableArea([] { return QRect(0, 0, 1250, 900); });
    CZQPV_DlgImageMerge& w = open();
    // 0.8 x 1250 by 11/12 x 900.
    ASSERT_EQ(w.size(), QSize(1000, 825));
    EXPECT_EQ(w.minimumSize(), QSize(800, 600));
    EXPECT_EQ(w.sheet()->geometry(), QRect(700, 0, 300, 785));
    EXPECT_EQ(w.cancelButton()->geometry(), QRect(890, 785, 100, 30));
    EXPECT_EQ(w.strip()->geometry(), QRect(10, 50, 690, 106));
    EXPECT_EQ(w.mergeView()->geometry(), QRect(10, 158, 690, 657));
    EXPECT_EQ(w.toolButton(8036)->geometry(), QRect(0, 0, 48, 48));
}

TEST_F(StitchWindow, ASheetNeedingMoreRoomWidensIntoTheStripAndTheCanvas)
{
    // Large type makes the sheet's rows wider than its tab.
    const QFont font = QApplication::font();
    QFont large = font;
    large.setPixelSize(40);
    QApplication::setFont(large);
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction);
        QApplication::setLayoutDirection(direction);
        CZQPV_DlgImageMerge& w = open();
        const int dx = w.sheet()->width() - 300;
        EXPECT_GT(dx, 0);
        EXPECT_EQ(dx, std::max(0, w.ControlPanel().GetWidth() - 300 + 10));
        EXPECT_EQ(w.strip()->width(), 490 - dx);
        EXPECT_EQ(w.mergeView()->width(), 490 - dx);
        if (direction == Qt::LeftToRight) {
            EXPECT_EQ(w.sheet()->geometry().right(), 799);
            EXPECT_EQ(w.strip()->x(), 10);
        } else {
            EXPECT_EQ(w.sheet()->x(), 0);
            EXPECT_EQ(w.strip()->geometry().right(), 789);
            EXPECT_EQ(w.mergeView()->x(), 300 + dx);
        }
        delete window.data();
    }
    QApplication::setFont(font);
}

TEST_F(StitchWindow, ButtonsFollowThePiecesAndDeletingTheOnlyPieceResetsTheZoom)
{
    CZQPV_DlgImageMerge& w = open();
    using V = std::vector<bool>;
    EXPECT_EQ(scanSaveEnabled(), V({true, false, false}));
    EXPECT_FALSE(w.toolButton(8036)->isEnabled());
    EXPECT_TRUE(w.cancelButton()->isEnabled());

    scanPieces(1);
    EXPECT_EQ(scanSaveEnabled(), V({false, true, false}));
    EXPECT_TRUE(w.toolButton(8037)->isEnabled());
    EXPECT_EQ(*w.numberOfItemsInListView(nullptr), 1);
    ASSERT_NE(w.imageListViewItemAtIndex(nullptr, 0), nullptr);
    EXPECT_EQ(w.imageListViewItemAtIndex(nullptr, 0)->imageRepresentation().width(), 100);

    scanPieces(1);
    EXPECT_EQ(scanSaveEnabled(), V({false, false, true}));
    EXPECT_EQ(*w.numberOfItemsInListView(nullptr), 2);

    // One of two deleted: the zoom stays.
    w.controller()->SetRoupeScale(200);
    w.SetActive(1);
    click(8036);
    EXPECT_EQ(w.controller()->GetRoupeScale(), 200);
    EXPECT_EQ(scanSaveEnabled(), V({false, true, false}));
    EXPECT_EQ(w.GetImageCount(), 2);   // the slot stays counted
    // The only piece deleted: the zoom goes back, the zoom mode goes off.
    w.toolButton(8037)->setChecked(true);
    w.SetActive(0);
    click(8036);
    EXPECT_EQ(w.controller()->GetRoupeScale(), 100);
    EXPECT_EQ(scanSaveEnabled(), V({true, false, false}));
    EXPECT_FALSE(w.toolButton(8037)->isChecked());
    EXPECT_EQ(*w.numberOfItemsInListView(nullptr), 0);
}

TEST_F(StitchWindow, TurnsChoicesAndTheCropReachTheModelTheStripAndTheCanvas)
{
    CZQPV_DlgImageMerge& w = open();
    scanPieces(2);
    // The strip's selection selects in the model.
    w.strip()->setSelectedItem(0);
    w.imageListViewSelectionDidChange(w.strip());
    EXPECT_EQ(w.controller()->ActiveIndex(), 0);
    const auto rotation = [&w](int index) {
        return static_cast<const CZQPV_LXImageObject*>(w.imageListViewItemAtIndex(nullptr, index))->rotate();
    };
    const struct {
        int tag;
        int orientation;
        int quarterTurns;
    } turns[] = {{8041, CM_ROTATION_CW, 1}, {8041, CM_ROTATION_HALF, 2}, {8040, CM_ROTATION_CW, 1}, {8039, CM_ROTATION_CCW, 3}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.tag);
        click(t.tag);
        EXPECT_EQ(w.controller()->GetOrientation(0), t.orientation);
        EXPECT_EQ(rotation(0), t.quarterTurns);
    }
    EXPECT_EQ(rotation(1), 2);   // the right-hand piece came in turned half

    w.OnSelendOK(8018, StitchCode::ReadFromRight);
    EXPECT_EQ(w.controller()->GetReadOrder(), StitchCode::ReadFromRight);
    w.OnSelendOK(8017, StitchCode::SizeMaximum);
    EXPECT_EQ(w.controller()->GetOutputImageSize(), QSize(10208, 7016));
    // Crop off: the whole page; on: the frame, which starts as the whole page.
    EXPECT_EQ(w.GetCrop(), QRectF(0, 0, 10208, 7016));
    click(8016);
    EXPECT_TRUE(w.mergeView()->canvas()->hasCrop());
    EXPECT_EQ(w.GetCrop(), QRectF(0, 0, 10208, 7016));
    click(8016);
    EXPECT_FALSE(w.mergeView()->canvas()->hasCrop());
}

TEST_F(StitchWindow, APieceScanWithoutPiecesTakesNothingAndKeepsThePiecesAndTheWindow)
{
    CZQPV_DlgImageMerge& w = open();
    scanPieces(1);
    const QString first = w.GetFileName();
    // Kinds 11 and 13: the pieces of such a run are not taken.
    for (uint32_t kind : {11u, 13u}) {
        m_ScanModule.addScanedImage(writePiece(env.dir.filePath(QStringLiteral("late.tif"))));
        m_ScanModule.setLastError(CMMakeStatus(CM_MODULE_SCAN_ENGINE, 0) | (kind << 8));
        w.EndScanImage();
        EXPECT_EQ(w.GetImageCount(), 1);
        m_ScanModule.ClearScanedImage();
    }
    // A failed scan that left nothing (its error was shown by the page loop).
    scanPieces(0, 0xB0100);
    EXPECT_EQ(w.GetImageCount(), 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(g_ended, 0);
}

TEST_F(StitchWindow, CancelWithPiecesAsksAndTheSecondAnswerKeepsEverything)
{
    CZQPV_DlgImageMerge& w = open();
    scanPieces(2);
    const QString first = w.GetItem()[0].path, second = w.GetItem()[1].path;
    env.presenter->answer = 2;
    click(2);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>({0x97E01}));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(QFile::exists(first) && QFile::exists(second));
    EXPECT_EQ(g_ended, 0);
    // The close box asks the same.
    w.close();
    EXPECT_TRUE(w.isVisible());

    env.presenter->answer = 1;
    click(2);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(QFile::exists(first) || QFile::exists(second));
    EXPECT_EQ(g_ended, 1);
    // Closed, it goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

TEST_F(StitchWindow, SaveMergesOnceWhileExitRefusesToBeEnteredAgainAndAnotherStitchEmptiesTheWindow)
{
    CZQPV_DlgImageMerge& w = open();
    scanPieces(2);
    const QString first = w.GetItem()[0].path, second = w.GetItem()[1].path;
    const int outputWidth = w.controller()->GetOutputImageSize().width() * 75 / 600;
    // Another stitch follows.
    UIController_GetRequireNextParamL = [](UIControllerHandle, UTLP_RequireNextParam* p, uint32_t) {
        p->nextMode = uint32_t(-1);
        return uint8_t(1);
    };
    // While the merge runs behind its progress dialog, the window is asked to end again: when the
    // progress dialog shows (not from a timer, which a busy machine may let fire only after the
    // merge).
    std::vector<int> again;
    QWidget* progressOwner = nullptr;
    struct ProgressShown final : QObject {
        std::function<void(QWidget*)> shown;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show)
                if (auto* dlg = qobject_cast<CZQPV_DlgMain*>(o); dlg && dlg->CtrlID() == AppDialog::Progress)
                    shown(dlg);
            return false;
        }
    } probe;
    probe.shown = [&](QWidget* dlg) {
        if (!again.empty())
            return;
        progressOwner = dlg->parentWidget();
        again.push_back(w.Exit(CZQPV_DlgImageMerge::kExitCancel) ? 1 : 0);
        again.push_back(w.Exit(CZQPV_DlgImageMerge::kExitSave) ? 1 : 0);
    };
    QApplication::instance()->installEventFilter(&probe);
    click(8013);
    QApplication::instance()->removeEventFilter(&probe);
    EXPECT_EQ(again, std::vector<int>({0, 0}));
    // The progress dialog belongs to the stitch window (so the main window stays behind it).
    EXPECT_EQ(progressOwner, &w);
    EXPECT_TRUE(env.presenter->boxes.empty());
    // The joined image replaced the first piece; the second piece is gone.
    const auto source = io::ImageSource::open(QFile::encodeName(first).toStdString());
    ASSERT_TRUE(source);
    EXPECT_EQ(int(source->properties().width), outputWidth);
    EXPECT_FALSE(QFile::exists(second));
    // The window stays, empty, for the next stitch.
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(*w.numberOfItemsInListView(nullptr), 0);
    EXPECT_EQ(w.GetImageCount(), 0);
    EXPECT_EQ(scanSaveEnabled(), std::vector<bool>({true, false, false}));
    EXPECT_EQ(g_ended, 0);
}

// ---- Opening the window: the stitch function's checks over the scripted scan road ----

namespace {

using StitchOpening = ScanRoad;

CZQPV_DlgImageMerge* openStitchWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* merge = qobject_cast<CZQPV_DlgImageMerge*>(w); merge && merge->isVisible())
            return merge;
    return nullptr;
}

}  // namespace

TEST_F(StitchOpening, ChecksBeforeTheWindowStopWithTheirOwnCodes)
{
    const ReadOnlyFolder readOnly(env.dir.filePath(QStringLiteral("readonly")));
    const struct {
        const char* name;
        QString folder;
        uint32_t code;
    } cases[] = {{"too long", save + QLatin1Char('/') + QString(1020, QLatin1Char('d')), 0x97902},
                 {"no folder", env.dir.filePath(QStringLiteral("missing")), 0x97201},
                 {"read-only", readOnly.path(), 0x9F402}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.code == 0x9F402 && !readOnly.made()) {
            std::fprintf(stderr, "skipped: no read-only folder can be made here\n");
            continue;
        }
        env.presenter->boxes.clear();
        FakeSettings::current().strings[UIID::SaveFolder] = c.folder;
        EXPECT_EQ(module.StitchScanProcess(nullptr, CM_FUNCTION_STITCH, kId), c.code);
        EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{c.code});
        EXPECT_EQ(openStitchWindow(), nullptr);
        EXPECT_EQ(engine->starts, 0);
    }

    // Little free space: the second answer stops without a message of its own.
    FakeSettings::current().strings[UIID::SaveFolder] = save;
    module.setDiskSpaceCheck([](const QString&, double) { return false; });
    env.presenter->boxes.clear();
    env.presenter->answer = 2;
    EXPECT_EQ(module.StitchScanProcess(nullptr, CM_FUNCTION_STITCH, kId), 2u);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{0x9E900});
    EXPECT_EQ(openStitchWindow(), nullptr);
}

TEST_F(StitchOpening, TheDispatcherOpensTheWindowWhichScansItsPiecesThroughThePageLoop)
{
    QWidget parent;
    auto* button = new QPushButton(&parent);
    EXPECT_EQ(module.ExecFunction(&parent, CM_FUNCTION_STITCH, kId), 1);
    CZQPV_DlgImageMerge* w = openStitchWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(button->isEnabled());   // until the window's end function
    EXPECT_EQ(w->CtrlID(), AppDialog::ImageMerge);
    EXPECT_EQ(FakeSettings::current().values[UIID::ScanPage], CM_FUNCTION_STITCH);
    EXPECT_TRUE(module.collectedPages().isEmpty());
    // Cancel with nothing scanned closes at once and runs the after-scan end.
    QPointer<CZQPV_DlgImageMerge> guard(w);
    w->OnClicked(2);
    EXPECT_TRUE(env.presenter->boxes.empty());
    EXPECT_TRUE(button->isEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
}

// ---- End to end: the real engines, settings controller and stand-in flatbed ----

using StitchEndToEnd = EngineRoad;

TEST_F(StitchEndToEnd, TwoPiecesAreScannedArrangedAndSavedAsOneImage)
{
    choose(CM_FUNCTION_STITCH, AppControl::Format, CM_FORMAT_TIFF);
    choose(CM_FUNCTION_STITCH, AppControl::DateFolder, CM_ON);
    CZQPV_DlgMain* main = ModalClicker::findWindow(CM_FUNCTION_MAIN);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(m_ScanModule.ExecFunction(main, CM_FUNCTION_STITCH, kEngineRoadId), 1);
    CZQPV_DlgImageMerge* w = openStitchWindow();
    ASSERT_NE(w, nullptr);
    // The largest output: its cells are whole pixels at 300 dpi.
    w->OnSelendOK(8017, StitchCode::SizeMaximum);

    for (int id : {8014, 8015}) {
        SCOPED_TRACE(id);
        auto* button = qobject_cast<QAbstractButton*>(w->ControlPanel().GetInstance(id));
        ASSERT_TRUE(button && button->isEnabled());
        button->click();   // the page loop with its progress dialog, then the piece is taken
        ASSERT_TRUE(env.presenter->boxes.empty()) << std::hex << env.presenter->codes().front();
    }
    ASSERT_EQ(*w->numberOfItemsInListView(nullptr), 2);
    const QString first = w->GetItem()[0].path, second = w->GetItem()[1].path;
    ASSERT_TRUE(QFile::exists(first) && QFile::exists(second));

    QPointer<CZQPV_DlgImageMerge> guard(w);
    qobject_cast<QAbstractButton*>(w->ControlPanel().GetInstance(8013))->click();
    EXPECT_TRUE(env.presenter->boxes.empty()) << std::hex << env.presenter->codes().front();
    // No other stitch follows a TIFF: the window has closed and the main window is usable again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
    // The joined image went through the after-scan processing of 3306 into the save folder; no
    // piece file is left.
    EXPECT_TRUE(m_ScanModule.collectedPages().isEmpty());
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    QStringList images;
    for (QDirIterator it(env.dir.path(), {QStringLiteral("*.tif")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        images << it.next();
    ASSERT_EQ(images.size(), 1) << images.join(' ').toStdString();
    const QString saved = images.front();
    EXPECT_TRUE(saved.startsWith(env.home + QStringLiteral("/Pictures/"))) << saved.toStdString();
    EXPECT_TRUE(main->contentView()->isEnabled());

    ostrel::imageio::Image image;
    auto source = ostrel::imageio::ImageSource::open(QFile::encodeName(saved).toStdString());
    ASSERT_TRUE(source);
    ASSERT_EQ(source->decode(&image), ostrel::imageio::Error::None);
    EXPECT_EQ(image.width, 5104u);
    EXPECT_EQ(image.height, 3508u);
    // The first piece's page mark at its top-left; the second's, turned half, leftwards along
    // the last row from the right edge (each piece is the first page of its own run). Neither
    // reads anywhere else.
    EXPECT_EQ(markOf(saved).page, 1);
    ASSERT_EQ(image.bitsPerSample, 8u);
    uint8_t edge[16] = {};
    for (uint32_t i = 0; i < 16; ++i)
        edge[i] = image.row(image.height - 1)[(image.width - 1 - i) * image.channels];
    EXPECT_EQ(ostrel::standin::decodePageMark(edge).page, 1);
    for (uint32_t i = 0; i < 16; ++i)
        edge[i] = image.row(image.height - 1)[i * image.channels];
    EXPECT_EQ(ostrel::standin::decodePageMark(edge).page, 0);   // white: no mark
}
