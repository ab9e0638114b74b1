// The save dialog against a recording settings controller: its thumbnails and their loader (also
// once through the scan engine), turning and reordering the pages, the names of the outputs, the
// checks before it closes and the lists it hands back through its entry point.
#include "afterscan/FileNaming.h"
#include "afterscan/SaveDialogJob.h"
#include "ui/dialoghost/SaveDialog.h"
#include "ui/views/CZQPV_LXImageObject.h"

#include "tests/support/EventWatch.h"
#include "tests/support/ModalClicker.h"
#include "tests/support/PanelFixtures.h"
#include "tests/support/ReadOnlyFolder.h"

#include <ostrel/imageio/imageio.h>

#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>

#include <map>
#include <optional>

using namespace paneltest;
using apptest::ModalClicker;
using apptest::ScriptedPresenter;

namespace {

// Base id of the row ends. savePage gives its row ends this id and the four after it, so that the
// entries of one page stay distinguishable by id.
constexpr int kRowEnd = 30001;
// Ids under which fake().strings holds the save folder and the prefix. The page entries carry the
// id as their value, so a test changes the folder or the prefix by replacing the string and leaves
// the page as it is.
constexpr int kFolderString = 0x6020001;
constexpr int kPrefixString = 0x0C100001;
constexpr QRgb kPlaceholder = qRgb(189, 211, 237);

// A view still shows the placeholder: its colour away from the picture sign in its middle.
bool placeholder(const QImage& view)
{
    // A null view answers false here, the same as a loaded picture. Callers that must tell the two
    // apart test for null themselves, as allLoaded does.
    return !view.isNull() && view.pixel(10, 10) == kPlaceholder;
}

// Formats the current day in a fixed US English locale, so that the expected names do not depend
// on the regional settings of the machine that runs the tests.
QString today(const char* format)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(QDate::currentDate(), QString::fromLatin1(format));
}

// The dialog's page as the settings controller serves it.
std::vector<Entry> savePage(int format, bool withStrip = true)
{
    // Without the strip its row end is left out as well, so the page then starts with the row of
    // the two turning buttons.
    std::vector<Entry> page;
    if (withStrip) {
        page.push_back({AppControl::Thumbnails, CtrlType::Thumbnails});
        page.push_back({kRowEnd, CtrlType::RowEnd});
    }
    page.push_back({AppControl::RotateLeft, CtrlType::IconButton});
    page.push_back({AppControl::RotateRight, CtrlType::IconButton});
    page.push_back({kRowEnd + 1, CtrlType::RowEnd});
    // The entry's value is the chosen format. It is only the starting choice: a test can set
    // another through fake().entry(AppControl::Format)->value and then has to update the panel and
    // the dialog.
    page.push_back({AppControl::Format, CtrlType::PopUp, 6076, format, {4321, 4322, 4323, 4325, 4326}});
    page.push_back({kRowEnd + 2, CtrlType::RowEnd});
    page.push_back({AppControl::FilePrefix, CtrlType::ComboBox, 6094, kPrefixString, {kPrefixString}});
    page.push_back({kRowEnd + 3, CtrlType::RowEnd});
    page.push_back({AppControl::SaveFolder, CtrlType::PopUp, 6093, kFolderString, {kFolderString}});
    page.push_back({kRowEnd + 4, CtrlType::RowEnd});
    return page;
}

// A thumbnail of one colour per file, at once.
uint32_t* plainThumbnail(int, const QString&, ImageInfo& info, int size, const std::atomic<bool>*)
{
    // The canvas is allocated with new[] and handed to whoever called the reader; nothing here
    // keeps or frees it. It is a square of size x size pixels, and its opaque colour differs from
    // kPlaceholder, so placeholder() turns false as soon as the picture is in a view.
    auto* canvas = new uint32_t[size_t(size) * size_t(size)];
    std::fill(canvas, canvas + size_t(size) * size_t(size), 0xFF208040u);
    info = ImageInfo{24, 32, size, size, 72, CM_ROTATION_NONE};
    return canvas;
}

// Fixture for the dialog on a fake settings controller. pages() creates the files and notes their
// properties, reader() answers those properties, and run() hands both to OpenSaveDialog, which
// comes back only when the dialog has ended. What a test does to the open dialog must therefore be
// queued on a ModalClicker before run(); the steps take effect in the order they were queued, and
// the last one has to end the dialog. Messages go to the presenter, which answers from its script
// and records their codes.
class SaveDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        pinMetrics();
        presenter = std::make_shared<ScriptedPresenter>();
        setMessagePresenter(presenter);
        // The save folder has to exist, as OK refuses a missing one with code 0x97201. The scanned
        // pages lie in a folder of their own, so they do not mix with the names the dialog looks
        // for in the save folder.
        folder = env.dir.filePath(QStringLiteral("saved"));
        QDir().mkpath(folder);
        QDir().mkpath(env.dir.filePath(QStringLiteral("pages")));
        fake().page = savePage(CM_FORMAT_TIFF);
        fake().values[UIID::Function] = CM_FUNCTION_DOCUMENT;
        fake().values[UIID::DateFolderMode] = CM_OFF;   // the date goes into the names
        fake().values[UIID::SaveFolderStringID] = kFolderString;
        fake().strings[kFolderString] = folder;
        fake().strings[kPrefixString] = QStringLiteral("IMG");
        fake().strings[UIID::TemporaryFolder] = env.dir.path();
        // The page files are empty, so a reader that decodes them would have nothing to show. This
        // one answers from memory and lets the tests run without the scan engine.
        CZQPV_DlgMain::setThumbnailReader(plainThumbnail);
    }
    void TearDown() override
    {
        // A test that stopped early can leave its dialog on the screen. It is ended here, before
        // the reader, the metrics and the bindings it uses are taken away.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CZQPV_DlgMain*>(w); dlg && dlg->isVisible())
                dlg->Exit(CZQPV_DlgMain::kExitCancel);
        // Null brings back the built-in reader, which goes through the scan engine; the test that
        // reads real files sets null for that purpose.
        CZQPV_DlgMain::setThumbnailReader(nullptr);
        // Deletes the closed dialogs while the settings bindings are still in place; unbindAll has
        // to stay the last step.
        flushDeletes();
        unpinMetrics();
        apptest::unbindAll();
    }
    // Page files p0.tif, p1.tif, ... whose properties the reader answers.
    std::vector<ImageObject> pages(int n, ImageInfo info = ImageInfo{24, 24, 2000, 3000, 300, CM_ROTATION_NONE})
    {
        std::vector<ImageObject> out;
        for (int i = 0; i < n; ++i) {
            const QString path = env.dir.filePath(QStringLiteral("pages/p%1.tif").arg(i));
            QFile file(path);
            // Opening for writing creates the file or empties an existing one. Tests that loop
            // over cases rely on this: a Cancel in one case deletes the pages, and the next call
            // to pages() makes them again under the same names.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The properties are kept beside the file list and not in it: the returned objects
            // have a path and an empty info, so what the dialog knows about a page must have come
            // through reader().
            properties[path] = info;
            out.push_back({path, {}});
        }
        return out;
    }
    CZQPV_DlgMain::FileInfoReader reader()
    {
        // Answers 0 with the properties filled in, or 1 for a path without an entry, leaving out
        // untouched. Erasing a path from properties thus makes that page unreadable. The function
        // holds a pointer to the fixture and must not outlive it.
        return [this](const QString& path, ImageObject& out) {
            const auto it = properties.find(path);
            if (it == properties.end())
                return 1;
            out = {path, it->second};
            return 0;
        };
    }
    // Blocks until the dialog has ended. limit is the largest width or height in pixels that a
    // page may have to go into a PDF; formats other than PDF are tested with the same default.
    SaveDialogResult run(const std::vector<ImageObject>& files, unsigned limit = 9600)
    {
        return OpenSaveDialog(nullptr, kId, files, limit, reader());
    }
    static QStringList paths(const std::vector<ImageObject>& files)
    {
        QStringList out;
        for (const ImageObject& f : files)
            out << f.path;
        return out;
    }
    static QStringList titles(const CZQPV_DlgMain& dlg)
    {
        QStringList out;
        for (const CZQPV_LXImageObject* t : dlg.Thumbnails())
            out << t->title();
        return out;
    }
    // The loader has put a picture into every thumbnail.
    static bool allLoaded(const CZQPV_DlgMain& dlg)
    {
        // An empty strip counts as loaded, so waiting on this says something only for a dialog
        // that was given pages.
        for (const CZQPV_LXImageObject* t : dlg.Thumbnails()) {
            // The null test is needed beside placeholder(), which answers false for a view that
            // has no image at all.
            if (t->view(0).isNull() || placeholder(t->view(0)))
                return false;
        }
        return true;
    }

    // Declared first and so destroyed last: the temporary folder it owns outlives the members that
    // refer to paths in it.
    apptest::AppTestEnv env;
    // Replacing this pointer alone changes nothing for the dialog. A test that wants other answers
    // must also pass the new presenter to setMessagePresenter.
    std::shared_ptr<ScriptedPresenter> presenter;
    QString folder;
    // Keyed by full path, and filled by pages() or by the test itself when it writes its own
    // files.
    std::map<QString, ImageInfo> properties;
};

}  // namespace

// ---- Opening and closing ----

TEST_F(SaveDialog, AnEmptyListOpensWithoutThumbnailsAndCancelAsksNothing)
{
    ModalClicker clicker;
    // Starts at -1 so that a step that did not run is told apart from a dialog that was open with
    // 0 thumbnails.
    int shown = -1;
    bool strip = false;
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        shown = static_cast<int>(dlg.Thumbnails().size());
        strip = dlg.ControlPanel().GetInstance(AppControl::Thumbnails) != nullptr;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Save the Scanned Images"));
    });
    clicker.click(CM_PAGE_SAVE_DIALOG, AppControl::Cancel);
    const SaveDialogResult result = run({});
    // The answers used throughout: 1 is a save, 2 a cancel, and 0 means that the page list could
    // not be read and no dialog was shown.
    EXPECT_EQ(result.answer, 2);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(strip);
    // There are no pages to lose, so the discard question 0x97E00 is left out.
    EXPECT_TRUE(presenter->codes().empty());
    EXPECT_TRUE(result.outFiles.empty());
    // The opener's page is back.
    EXPECT_EQ(fake().values[UIID::Function], CM_FUNCTION_DOCUMENT);
}

// The presenter is scripted to answer 2, then 1. Cancel asks 0x97E00 and gets 2, so the dialog
// stays and the files are still there; the close box asks 0x97E00 again and gets 1, so the dialog
// ends with answer 2 and both files are deleted. Two questions must therefore be on record.
TEST_F(SaveDialog, CancelDiscardsThePagesOnlyWhenTheUserAgrees)
{
    const std::vector<ImageObject> files = pages(2);
    presenter = std::make_shared<ScriptedPresenter>(std::deque<int>{2, 1});
    setMessagePresenter(presenter);
    ModalClicker clicker;
    bool stayed = false;
    clicker.click(CM_PAGE_SAVE_DIALOG, AppControl::Cancel);
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        stayed = dlg.isVisible() && QFile::exists(files[0].path);
        dlg.close();   // the close box asks the same
    });
    const SaveDialogResult result = run(files);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(result.answer, 2);
    EXPECT_EQ(presenter->codes(), (std::vector<uint32_t>{0x97E00, 0x97E00}));
    EXPECT_FALSE(QFile::exists(files[0].path));
    EXPECT_FALSE(QFile::exists(files[1].path));
}

// The after-scan processing's save step opens this dialog once it is installed: a Cancel the
// user agrees to discards the pages, and the step then lists none of them.
TEST_F(SaveDialog, TheAfterScanSaveStepOpensTheDialogOnceInstalled)
{
    SaveDialogJob job;
    job.rbnid = kId;
    job.pdfPixelLimit = 9600;
    for (int i = 0; i < 2; ++i) {
        // Pages that are not TIFF are listed without reading them through the scan engine.
        const QString path = env.dir.filePath(QStringLiteral("pages/p%1.jpg").arg(i));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        job.files.push_back({path, {}});
    }
    // A copy, because the cancelled run empties job.files and the paths are still needed to check
    // what happened on disk.
    const std::vector<ImageObject> files = job.files;
    // With no runner installed the call comes back at once as Refused and touches neither the list
    // nor the files. This holds only while no earlier test has left its runner behind.
    EXPECT_EQ(RunSaveDialog(nullptr, job), SaveDialogAnswer::Refused);   // nothing installed yet
    EXPECT_TRUE(QFile::exists(files[0].path));

    installSaveDialog();
    presenter = std::make_shared<ScriptedPresenter>(std::deque<int>{1});
    setMessagePresenter(presenter);
    ModalClicker clicker;
    clicker.click(CM_PAGE_SAVE_DIALOG, AppControl::Cancel);
    const SaveDialogAnswer answer = RunSaveDialog(nullptr, job);
    // Taken out again right after the call, since the runner is shared by the whole process and
    // the check for Refused above expects none.
    setSaveDialogRunner(nullptr);
    EXPECT_EQ(answer, SaveDialogAnswer::Cancelled);
    EXPECT_EQ(presenter->codes(), std::vector<uint32_t>{0x97E00});
    EXPECT_TRUE(job.files.empty());
    EXPECT_FALSE(QFile::exists(files[0].path));
}

// A page that lacks the thumbnail strip ends as a cancel, answer 2, but without the discard
// question and without deleting anything. No clicker is queued because no window comes up; if one
// did, run() would not return by itself.
TEST_F(SaveDialog, APageWithoutItsStripIsNotShownAndKeepsThePages)
{
    fake().page = savePage(CM_FORMAT_TIFF, false);
    const std::vector<ImageObject> files = pages(1);
    const SaveDialogResult result = run(files);
    EXPECT_EQ(result.answer, 2);
    EXPECT_TRUE(QFile::exists(files[0].path));
    EXPECT_EQ(ModalClicker::findWindow(CM_PAGE_SAVE_DIALOG), nullptr);
    EXPECT_EQ(fake().values[UIID::Function], CM_FUNCTION_DOCUMENT);
}

TEST_F(SaveDialog, TheFileListStopsAtThePageWhosePropertiesCannotBeRead)
{
    std::vector<ImageObject> files = pages(3);
    // The second of three pages becomes unreadable. The list then holds just the first page:
    // reading stops there and does not skip ahead to the third.
    properties.erase(files[1].path);
    // This dialog is filled but not opened, so no modal loop ends it and the test deletes it by
    // hand.
    CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
    EXPECT_FALSE(dlg->SetFileList(&files, reader()));
    EXPECT_EQ(paths(dlg->InFiles()), QStringList{files[0].path});
    delete dlg;
    // Through the entry point: nothing is shown, nothing converted, the pages stay.
    const SaveDialogResult result = run(files);
    EXPECT_EQ(result.answer, 0);
    EXPECT_TRUE(result.outFiles.empty());
    EXPECT_TRUE(QFile::exists(files[2].path));
}

// ---- The checks on OK ----

TEST_F(SaveDialog, RefusedChecksShowTheirCodeAndKeepTheDialogOpen)
{
    // One refusal: the page properties, their count and the PDF limit that provoke it, and the
    // message code expected. The two folder cases and the numbering case are also recognised by
    // their code in the loop, which prepares the disk for them.
    struct Case {
        const char* name;
        int format;
        unsigned limit;
        ImageInfo info;
        int count;
        uint32_t code;
    };
    const ImageInfo colour{24, 24, 2000, 3000, 300, CM_ROTATION_NONE};
    // The size cases lie one pixel past their limit: 9601 wide against 9600, and 10209 high
    // against 10208. For the numbers, a file with 9995 is put into the folder, so five pages would
    // need 9996 to 10000, one more than four digits can hold.
    const Case cases[] = {
        {"missing folder", CM_FORMAT_TIFF, 9600, colour, 2, 0x97201},
        {"read-only folder", CM_FORMAT_TIFF, 9600, colour, 2, 0x9F401},
        {"numbers run out", CM_FORMAT_TIFF, 9600, colour, 5, 0x97301},
        {"PDF wider than its limit", CM_FORMAT_PDF_PAGE, 9600, {24, 24, 9601, 3000, 300, CM_ROTATION_NONE}, 1, 0x96F01},
        {"PDF higher than the stitch limit", CM_FORMAT_PDF_MULTI, 10208, {24, 24, 2000, 10209, 300, CM_ROTATION_NONE}, 1,
         0x96F01},
        {"48-bit page into JPEG", CM_FORMAT_JPEG_EXIF, 9600, {48, 48, 2000, 3000, 300, CM_ROTATION_NONE}, 1, 0x97001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().page = savePage(c.format);
        // Set afresh for each case, since the folder cases point this string somewhere else and
        // the cases after them need the good folder again.
        fake().strings[kFolderString] = folder;
        // Lives until the end of this pass of the loop, so the folder stays read-only while the
        // dialog checks it and the guard is gone before the next case.
        std::optional<apptest::ReadOnlyFolder> readOnly;
        if (c.code == 0x97201)
            fake().strings[kFolderString] = env.dir.filePath(QStringLiteral("missing"));
        if (c.code == 0x9F401) {
            readOnly.emplace(env.dir.filePath(QStringLiteral("readonly")));
            // Where the system does not let the folder be made read-only the refusal cannot be
            // provoked, so the case is left out with a note and does not count as an error.
            if (!readOnly->made()) {
                std::fprintf(stderr, "skipped: no read-only folder can be made here\n");
                continue;
            }
            fake().strings[kFolderString] = readOnly->path();
        }
        // Only the numbering case creates this file. The remove() at the end of the loop takes it
        // away, as it would also use up the numbers of later cases; for the other cases there is
        // nothing to remove.
        QFile numbered(QDir(folder).filePath(QStringLiteral("IMG_%1_9995.tif").arg(today("yyyyMMdd"))));
        if (c.code == 0x97301) {
            ASSERT_TRUE(numbered.open(QIODevice::WriteOnly));
        }
        // A question is answered with its other button; the discard question that ends it with 1.
        presenter = std::make_shared<ScriptedPresenter>(std::deque<int>{2}, 1);
        setMessagePresenter(presenter);
        // The exit status is shared by the process, so what an earlier case or test left there
        // would otherwise decide the check for success below.
        ExitStatus::Reset();
        const std::vector<ImageObject> files = pages(c.count, c.info);

        ModalClicker clicker;
        bool open = false;
        // Three steps in a row: OK meets the failing check, the next step sees whether the dialog
        // is still open, and Cancel then ends it. The codes must come in the same order, the
        // refusal first and the discard question 0x97E00 after it.
        clicker.click(CM_PAGE_SAVE_DIALOG, AppControl::OK);
        clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) { open = dlg.isVisible(); });
        clicker.click(CM_PAGE_SAVE_DIALOG, AppControl::Cancel);
        const SaveDialogResult result = run(files, c.limit);
        EXPECT_TRUE(open);
        EXPECT_EQ(result.answer, 2);
        EXPECT_EQ(presenter->codes(), (std::vector<uint32_t>{c.code, 0x97E00}));
        // The user could choose again and cancelled: no failed start.
        EXPECT_EQ(ExitStatus::Value(), ExitStatus::kSuccess);
        // The test for an empty list keeps the access to the first box valid when no message came;
        // the comparison of the codes has then already reported the failure.
        if (c.code == 0x97301 && !presenter->boxes().empty()) {
            // The message names the prefix as typed, without the date; the module's is cleared.
            EXPECT_TRUE(presenter->boxes()[0].text.contains(QStringLiteral("\"IMG\""))) << presenter->boxes()[0].text.toStdString();
            EXPECT_FALSE(presenter->boxes()[0].text.contains(today("yyyyMMdd")));
            EXPECT_TRUE(m_ScanModule.GetFilePrefix().isEmpty());
        }
        numbered.remove();
    }
}

// Runs the dialog with OK for pages that pass the checks, and compares the proposed output paths.
// The counterparts of the refused cases are here: a 48-bit page is accepted for TIFF, and a page
// of exactly 10208 pixels is accepted at a limit of 10208.
TEST_F(SaveDialog, PassingPagesGiveTheOutputsNumberedFromTheNextFreeNumber)
{
    struct Case {
        const char* name;
        int format;
        unsigned limit;
        ImageInfo info;
        int dateMode;
        QStringList outputs;   // relative to the save folder
    };
    const QString date = today("yyyyMMdd");
    // The date is joined in by concatenation, which leaves %1 free for the number and extension
    // that each case fills in later.
    const QString stamped = QStringLiteral("IMG_") + date + QStringLiteral("_%1");
    // Three pages go into each case. They give three outputs, except for the multi-page PDF, where
    // all of them share the single file numbered 0008.
    const Case cases[] = {
        {"48-bit page into TIFF", CM_FORMAT_TIFF, 9600, {48, 48, 2000, 3000, 300, CM_ROTATION_NONE}, CM_OFF,
         {stamped.arg("0008.tif"), stamped.arg("0009.tif"), stamped.arg("0010.tif")}},
        {"one multi-page PDF", CM_FORMAT_PDF_MULTI, 9600, {24, 24, 2000, 3000, 300, CM_ROTATION_NONE}, CM_OFF,
         {stamped.arg("0008.pdf")}},
        {"PDF at the stitch limit", CM_FORMAT_PDF_PAGE, 10208, {24, 24, 10208, 7016, 300, CM_ROTATION_NONE}, CM_OFF,
         {stamped.arg("0008.pdf"), stamped.arg("0009.pdf"), stamped.arg("0010.pdf")}},
        // Files that are not TIFF carry no properties to check.
        {"pages without properties", CM_FORMAT_PDF_PAGE, 9600, {-1, -1, -1, -1, -1, CM_ROTATION_NONE}, CM_OFF,
         {stamped.arg("0008.pdf"), stamped.arg("0009.pdf"), stamped.arg("0010.pdf")}},
        // A dated folder: the names carry no date, and its numbers are its own.
        {"dated folder", CM_FORMAT_JPEG_EXIF, 9600, {24, 24, 2000, 3000, 300, CM_ROTATION_NONE}, CM_ON,
         {today("yyyy_MM_dd") + "/IMG_0001.jpg", today("yyyy_MM_dd") + "/IMG_0002.jpg", today("yyyy_MM_dd") + "/IMG_0003.jpg"}},
    };
    // Occupies number 7. It is a JPEG while most cases write TIFF or PDF, so starting at 0008
    // shows that a number counts as taken whatever the extension. The dialog writes no outputs
    // itself, so the following cases start at 0008 again; the dated folder is a different one and
    // starts at 0001.
    QFile numbered(QDir(folder).filePath(stamped.arg("0007.jpg")));
    ASSERT_TRUE(numbered.open(QIODevice::WriteOnly));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().page = savePage(c.format);
        fake().values[UIID::DateFolderMode] = c.dateMode;
        presenter = std::make_shared<ScriptedPresenter>();
        setMessagePresenter(presenter);
        const std::vector<ImageObject> files = pages(3, c.info);
        ModalClicker clicker;
        int beginPage = 0;
        // The first number has to be read while the dialog is open; it is compared afterwards with
        // the one in the result.
        clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) { beginPage = dlg.BeginPage(); });
        clicker.click(CM_PAGE_SAVE_DIALOG, AppControl::OK);
        const SaveDialogResult result = run(files, c.limit);
        EXPECT_EQ(result.answer, 1);
        EXPECT_TRUE(presenter->codes().empty());
        QStringList outputs;
        for (const ImageObject& out : result.outFiles) {
            outputs << QDir(folder).relativeFilePath(out.path);
            // An output carries its path only. Its size stays 0 and its orientation upright,
            // because the picture does not exist yet.
            EXPECT_EQ(out.info.orientation, CM_ROTATION_NONE);
            EXPECT_EQ(out.info.width, 0);
        }
        EXPECT_EQ(outputs, c.outputs);
        EXPECT_EQ(result.beginPage, beginPage);
        // Without a reordering the pages come back in the order in which they went in.
        EXPECT_EQ(paths(result.inFiles), paths(files));
        EXPECT_TRUE(QFile::exists(files[0].path));   // converted by the caller, not here
    }
}

// Without a display nobody can press a button: the dialog saves with its settings as they are and
// says so; when its checks refuse (their message has gone out) it ends as a cancel.
TEST_F(SaveDialog, WithoutADisplayItSavesWithItsSettingsOrEndsAsACancel)
{
    presenter->display = false;
    // If a window waited for a user after all, the guard would press Cancel in it and count a
    // rescue, so the test ends instead of hanging. The count of 0 at the end shows that the dialog
    // answered for itself both times.
    apptest::WaitingWindowGuard guard({{CM_PAGE_SAVE_DIALOG, AppControl::Cancel}});
    const QString stamped = QStringLiteral("IMG_") + today("yyyyMMdd") + QStringLiteral("_%1.tif");
    const SaveDialogResult saved = run(pages(2));
    EXPECT_EQ(saved.answer, 1);
    QStringList outputs;
    for (const ImageObject& out : saved.outFiles)
        outputs << QDir(folder).relativeFilePath(out.path);
    EXPECT_EQ(outputs, (QStringList{stamped.arg("0001"), stamped.arg("0002")}));
    EXPECT_EQ(presenter->aloneAnswers(), std::vector<QString>{QStringLiteral("OK")});
    EXPECT_TRUE(presenter->codes().empty());

    // The same run with a folder that does not exist. The check sends 0x97201, nobody can choose
    // again, and the dialog ends through the discard question 0x97E00 with answer 2. Unlike a
    // refusal followed by a user's Cancel, this leaves the exit status at failure.
    fake().strings[kFolderString] = env.dir.filePath(QStringLiteral("missing"));
    const SaveDialogResult refused = run(pages(2));
    EXPECT_EQ(refused.answer, 2);
    EXPECT_EQ(presenter->codes(), (std::vector<uint32_t>{0x97201, 0x97E00}));
    // Nobody could choose another folder: the save failed.
    EXPECT_EQ(ExitStatus::Value(), ExitStatus::kFailure);
    EXPECT_EQ(guard.rescued(), 0);
}

TEST_F(SaveDialog, TitlesFollowTheFormatAndShowTheSlashOfThePrefix)
{
    // The colon stays in the file name on disk, while the titles show it as a slash, the way macOS
    // displays such names: A:B is read as A/B.
    fake().strings[kPrefixString] = QStringLiteral("A:B");
    const std::vector<ImageObject> files = pages(2);
    ModalClicker clicker;
    QStringList named, paged;
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        named = titles(dlg);
        // Choosing the multi-page PDF: the thumbnails are numbered pages.
        fake().entry(AppControl::Format)->value = CM_FORMAT_PDF_MULTI;
        // The panel takes over the changed value first, and the dialog then renames its thumbnails
        // from the panel; both calls are needed before the titles are read again.
        dlg.ControlPanel().UpdateUI(0);
        dlg.UpdateUI();
        paged = titles(dlg);
        // Back to TIFF before OK is pressed, as the multi-page PDF would give one output and the
        // check below expects two.
        fake().entry(AppControl::Format)->value = CM_FORMAT_TIFF;
        dlg.ControlPanel().UpdateUI(0);
    });
    clicker.click(CM_PAGE_SAVE_DIALOG, AppControl::OK);
    const SaveDialogResult result = run(files);
    const QString date = today("yyyyMMdd");
    EXPECT_EQ(named, (QStringList{"A/B_" + date + "_0001", "A/B_" + date + "_0002"}));
    EXPECT_EQ(paged, (QStringList{"Page 1", "Page 2"}));
    ASSERT_EQ(result.outFiles.size(), 2u);
    EXPECT_EQ(QFileInfo(result.outFiles[0].path).fileName(), "A:B_" + date + "_0001.tif");
}

// ---- Turning and reordering ----

TEST_F(SaveDialog, FourTurnsInOneDirectionBringThePageBackUpright)
{
    struct Case {
        Qt::LayoutDirection direction;
        int button;
        int16_t afterOne;
    };
    // afterOne is the orientation after a single click. In a right-to-left layout the left button
    // turns clockwise and the right one counterclockwise, the reverse of the left-to-right layout.
    const Case cases[] = {
        {Qt::LeftToRight, AppControl::RotateRight, CM_ROTATION_CW},
        {Qt::LeftToRight, AppControl::RotateLeft, CM_ROTATION_CCW},
        {Qt::RightToLeft, AppControl::RotateLeft, CM_ROTATION_CW},   // the buttons swap their turns
        {Qt::RightToLeft, AppControl::RotateRight, CM_ROTATION_CCW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " button " << c.button);
        // Holds for the whole application, so it is set before the dialog is built.
        QApplication::setLayoutDirection(c.direction);
        const std::vector<ImageObject> files = pages(2);
        ModalClicker clicker;
        std::vector<int16_t> seen;
        std::vector<int> rotations;
        int unpainted = 0;
        clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
            auto* strip = dlg.findChild<CZQPV_CustomListView*>();
            ASSERT_TRUE(strip);
            // Only the repaints that are due: this runs inside the dialog's loop, whose timers
            // must not run here.
            const auto repaint = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); };
            // Clears the repaints still due from opening the dialog, so that the paints counted in
            // the loop belong to the turns.
            repaint();
            for (int i = 0; i < 4; ++i) {
                // Every turn shows at once in the thumbnail.
                int paints = 0;
                // The watch lasts for one turn only, and paints starts from 0 with it. A turn that
                // causes no paint of the strip's document view raises unpainted by one.
                EventWatch watch(strip->documentView(), [&](QEvent* e) { paints += e->type() == QEvent::Paint; });
                ModalClicker::clickControl(dlg, c.button);
                repaint();
                unpainted += paints == 0;
                seen.push_back(dlg.InFiles()[0].info.orientation);
                rotations.push_back(dlg.Thumbnails()[0]->rotate());
            }
            // A fifth click, after the page has come back upright, so that the result has a turn
            // to show: with four the page would return as it came and a lost orientation would go
            // unnoticed.
            ModalClicker::clickControl(dlg, c.button);
        });
        clicker.click(CM_PAGE_SAVE_DIALOG, AppControl::OK);
        const SaveDialogResult result = run(files);
        // Put back before the first ASSERT, which leaves the test on failure and would otherwise
        // hand the right-to-left layout to the tests that follow.
        QApplication::setLayoutDirection(Qt::LeftToRight);
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0], c.afterOne);
        EXPECT_EQ(seen[1], CM_ROTATION_HALF);
        EXPECT_EQ(seen[3], CM_ROTATION_NONE);
        // Compares the thumbnail's own rotation with the orientation stored for the page after
        // each turn: 2 for the half turn, 0 for upright, and for the quarter turns the stored
        // orientation less 4750.
        EXPECT_EQ(rotations, (std::vector<int>{seen[0] - 4750, 2, seen[2] - 4750, 0}));
        EXPECT_EQ(unpainted, 0);
        // The fifth turn goes back with the page; the other page stays upright.
        ASSERT_EQ(result.inFiles.size(), 2u);
        EXPECT_EQ(result.inFiles[0].info.orientation, c.afterOne);
        EXPECT_EQ(result.inFiles[1].info.orientation, CM_ROTATION_NONE);
        // The control model heard every click.
        int clicks = 0;
        for (const Action& a : fake().actions)
            clicks += a.id == c.button;
        EXPECT_EQ(clicks, 5);
        // The fake keeps adding to its list of actions, so it is emptied for the next case, which
        // also expects exactly five clicks.
        fake().actions.clear();
    }
}

TEST_F(SaveDialog, DraggingTheThirdThumbnailFirstMovesThePictureAndKeepsTheNames)
{
    const std::vector<ImageObject> files = pages(3);
    ModalClicker clicker;
    QStringList before, after;
    std::vector<int> ids;
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        before = titles(dlg);
        auto* strip = qobject_cast<CZQPV_CustomListView*>(dlg.ControlPanel().GetInstance(AppControl::Thumbnails));
        ASSERT_NE(strip, nullptr);
        // Calls the strip's data source as a drop would, without playing the mouse. Moving index 2
        // to position 0 turns the order 0, 1, 2 into 2, 0, 1.
        EXPECT_TRUE(strip->dataSource()->imageListViewMoveItemsAtIndexes(strip->documentView(), {2}, 0));
        after = titles(dlg);
        for (const CZQPV_LXImageObject* t : dlg.Thumbnails())
            ids.push_back(t->ID());
    });
    clicker.click(CM_PAGE_SAVE_DIALOG, AppControl::OK);
    const SaveDialogResult result = run(files);
    // The titles belong to the positions and stay, while the ids travel with the pictures. The
    // page dragged to the front is therefore saved under number 0001.
    EXPECT_EQ(after, before);
    EXPECT_EQ(ids, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(paths(result.inFiles), (QStringList{files[2].path, files[0].path, files[1].path}));
    ASSERT_EQ(result.outFiles.size(), 3u);
    EXPECT_TRUE(result.outFiles[0].path.endsWith(QStringLiteral("_0001.tif")));
}

// ---- The thumbnail loader ----
// A step that waits for the loader ends the dialog itself, also when the wait fails: the clicker
// would begin its next step inside that wait.

TEST_F(SaveDialog, ClosingWhileThumbnailsLoadStopsTheLoaderAfterItsCurrentFile)
{
    // Four pages, of which the loader gets stuck in the second. Cancel has to release it there,
    // and the third and fourth must not be asked for.
    const std::vector<ImageObject> files = pages(4);
    // The reader runs on the loader's thread, so the list of paths is guarded by this mutex, and
    // the sign that the second file has been reached is atomic.
    std::mutex mutex;
    QStringList asked;
    std::atomic<bool> inSecond = false;
    // The second file takes as long as nobody stops it (at most a minute).
    CZQPV_DlgMain::setThumbnailReader(
        [&](int rbnid, const QString& path, ImageInfo& info, int size, const std::atomic<bool>* stop) -> uint32_t* {
            {
                std::lock_guard<std::mutex> lock(mutex);
                asked << path;
            }
            if (path == files[1].path) {
                inSecond = true;
                QElapsedTimer t;
                t.start();
                // Looks at the stop flag every 5 ms. The minute is only an upper bound that lets
                // the test end if the flag is not set.
                while (!stop->load() && t.elapsed() < 60000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return nullptr;
            }
            return plainThumbnail(rbnid, path, info, size, stop);
        });
    ModalClicker clicker;
    qint64 closing = -1;
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        // Waits until the loader is really inside the second file; a Cancel before that could stop
        // it after the first and change the list of paths.
        EXPECT_TRUE(apptest::pumpUntil([&] { return inSecond.load(); }));
        QElapsedTimer t;
        t.start();
        ModalClicker::clickControl(dlg, AppControl::Cancel);
        closing = t.elapsed();
    });
    const SaveDialogResult result = run(files);
    EXPECT_EQ(result.answer, 2);
    EXPECT_GE(closing, 0);
    EXPECT_LT(closing, 30000);   // far below the minute the reader would wait
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(asked, (QStringList{files[0].path, files[1].path}));
}

TEST_F(SaveDialog, AFileThatCannotBeReadEndsTheLoaderAndLeavesThePlaceholders)
{
    const std::vector<ImageObject> files = pages(3);
    std::atomic<int> calls = 0;
    CZQPV_DlgMain::setThumbnailReader(
        [&](int rbnid, const QString& path, ImageInfo& info, int size, const std::atomic<bool>* stop) -> uint32_t* {
            ++calls;
            // The second of three files fails. The loader must then give up: two calls in all, and
            // the third thumbnail keeps its placeholder although its file could have been read.
            return path == files[1].path ? nullptr : plainThumbnail(rbnid, path, info, size, stop);
        });
    ModalClicker clicker;
    std::vector<bool> shown;   // placeholders
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        // The first picture arrives; the loader has then ended.
        EXPECT_TRUE(apptest::pumpUntil([&] { return !placeholder(dlg.Thumbnails()[0]->view(0)); }));
        // Leaves a loader that wrongly went on the time to ask for the third file, which would
        // show in the count of calls and in the last placeholder.
        apptest::pump(200);
        for (const CZQPV_LXImageObject* t : dlg.Thumbnails()) {
            shown.push_back(placeholder(t->view(0)));
            EXPECT_EQ(t->view(0).size(), QSize(148, 148));
        }
        ModalClicker::clickControl(dlg, AppControl::OK);
    });
    run(files);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(shown, (std::vector<bool>{false, true, true}));
}

TEST_F(SaveDialog, ThumbnailsAreReadBackThroughTheScanEngine)
{
    namespace io = ostrel::imageio;
    // The scan engine is the real one in this test, so the settings have to name the resources
    // folder of the built application before the module is loaded.
    fake().strings[UIID::ResourcesFolder] = QStringLiteral(OSTREL_APP_BUNDLE_DIR "/Contents/Resources");
    // Read back as an image file of any kind, as the settings ask for an ordinary page.
    UIController_GetXFormInfoL = [](UIControllerHandle, ISM_XFORM_INFO* info, uint32_t) -> uint8_t {
        info->SetXformType(CM_FORMAT_TIFF, CM_FORMAT_TIFF);
        return 1;
    };
    m_ScanModule.LoadModule();
    // Replaces the one-colour reader that SetUp installed, so the thumbnails come from the files
    // written below.
    CZQPV_DlgMain::setThumbnailReader(nullptr);
    // Three pages of one colour each, 600 x 300 at 200 dpi.
    const QRgb colours[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200)};
    std::vector<ImageObject> files;
    for (int i = 0; i < 3; ++i) {
        io::Image img;
        ASSERT_EQ(img.allocate(600, 300, 8, 3, false), io::Error::None);
        for (uint32_t y = 0; y < 300; ++y)
            for (uint32_t x = 0; x < 600; ++x) {
                // Three channels of 8 bits lie next to each other, so pixel x starts at byte 3 * x
                // of its row; pixel 10 is at bytes 30 to 32.
                img.row(y)[3 * x] = uint8_t(qRed(colours[i]));
                img.row(y)[3 * x + 1] = uint8_t(qGreen(colours[i]));
                img.row(y)[3 * x + 2] = uint8_t(qBlue(colours[i]));
            }
        const QString path = env.dir.filePath(QStringLiteral("pages/real%1.tif").arg(i));
        io::WriteOptions options;
        options.xDpi = options.yDpi = 200;
        ASSERT_EQ(io::writeImage(QFile::encodeName(path).toStdString(), io::FileType::Tiff, img, options), io::Error::None);
        // The dialog asks reader() for the properties, not the file, so they are entered here to
        // match what was written: 600 x 300 at 200 dpi, 24 bits.
        properties[path] = ImageInfo{24, 24, 600, 300, 200, CM_ROTATION_NONE};
        files.push_back({path, {}});
    }
    ModalClicker clicker;
    std::vector<QRgb> centres;
    std::vector<QRgb> corners;
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        EXPECT_TRUE(apptest::pumpUntil([&] { return allLoaded(dlg); }));
        for (const CZQPV_LXImageObject* t : dlg.Thumbnails()) {
            const QImage v = t->view(0);
            EXPECT_EQ(v.size(), QSize(148, 148));
            // The picture is twice as wide as high, so in a view of 148 pixels it is at most 74
            // high. Centred, it covers the middle pixel at 74, 74 but leaves row 10 to the canvas.
            centres.push_back(v.pixel(74, 74));
            corners.push_back(v.pixel(10, 10));   // the canvas is white above a wide picture
        }
        ModalClicker::clickControl(dlg, AppControl::OK);
    });
    const SaveDialogResult result = run(files);
    // Only after run() has returned and the dialog with its loader has ended, since the loader
    // reads through this module.
    m_ScanModule.ReleaseModule();
    EXPECT_EQ(result.answer, 1);
    EXPECT_EQ(centres, (std::vector<QRgb>(std::begin(colours), std::end(colours))));
    EXPECT_EQ(corners, (std::vector<QRgb>(3, qRgb(255, 255, 255))));
    EXPECT_EQ(m_ScanModule.GetScanModuleLastError(), 0u);
}

// ---- Against the real settings controller ----

TEST(SaveDialogSettings, TheChosenFormatAndPrefixNameTheOutputs)
{
    // This test does without the fixture and therefore sets up and takes down everything itself:
    // the reader, the settings model, the closed dialogs and the bindings.
    apptest::AppTestEnv env;
    ASSERT_TRUE(startRealModel(kId, standInModels().front()));
    // As after a scan of the document function, whose settings the dialog starts from.
    m_UIControll.SetValue(kId, UIID::ScanPage, CM_FUNCTION_DOCUMENT);
    // The default save folder of the settings lies under the test's own home and must exist, or OK
    // would refuse it.
    QDir().mkpath(env.home + QStringLiteral("/Pictures"));
    CZQPV_DlgMain::setThumbnailReader(plainThumbnail);
    std::vector<ImageObject> files;
    for (int i = 0; i < 2; ++i) {
        const QString path = env.dir.filePath(QStringLiteral("p%1.tif").arg(i));
        QFile(path).open(QIODevice::WriteOnly);
        files.push_back({path, {}});
    }
    ModalClicker clicker;
    int format = 0;
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        CUIItems& panel = dlg.ControlPanel();
        auto* popUp = qobject_cast<QComboBox*>(panel.GetInstance(AppControl::Format));
        ASSERT_NE(popUp, nullptr);
        // The items are the format codes in the order of the pop-up's rows, so the position of a
        // code in this list is also the index to choose in the combo box.
        const std::vector<int> tags = panel.GetCtrl(AppControl::Format)->Items();
        const auto jpeg = std::find(tags.begin(), tags.end(), CM_FORMAT_JPEG_EXIF);
        ASSERT_NE(jpeg, tags.end());
        popUp->setCurrentIndex(static_cast<int>(jpeg - tags.begin()));
        // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user.
        // It is sent by hand so that the panel takes over the new format.
        emit popUp->activated(static_cast<int>(jpeg - tags.begin()));
    });
    // Typed once the panel has followed the format.
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        auto* prefix = qobject_cast<QComboBox*>(dlg.ControlPanel().GetInstance(AppControl::FilePrefix));
        ASSERT_NE(prefix, nullptr);
        prefix->setEditText(QStringLiteral("Scan"));
    });
    clicker.on(CM_PAGE_SAVE_DIALOG, [&](CZQPV_DlgMain& dlg) {
        // Read just before OK, while the dialog still exists, to show that the choice made in the
        // pop-up has reached the dialog.
        format = dlg.GetFormat();
        ModalClicker::clickControl(dlg, AppControl::OK);
    });
    const SaveDialogResult result = OpenSaveDialog(nullptr, kId, files, 9600, [](const QString& path, ImageObject& out) {
        out = {path, ImageInfo{24, 24, 2000, 3000, 300, CM_ROTATION_NONE}};
        return 0;
    });
    CZQPV_DlgMain::setThumbnailReader(nullptr);
    EXPECT_EQ(format, CM_FORMAT_JPEG_EXIF);
    EXPECT_EQ(result.answer, 1);
    ASSERT_EQ(result.outFiles.size(), 2u);
    // The tables' default puts the date into the names.
    const QString date = today("yyyyMMdd");
    EXPECT_EQ(result.outFiles[0].path, env.home + "/Pictures/Scan_" + date + "_0001.jpg");
    EXPECT_EQ(result.outFiles[1].path, env.home + "/Pictures/Scan_" + date + "_0002.jpg");
    m_UIControll.Terminate(kId);
    // Deletes the closed dialogs here, before the bindings go, as flushDeletes does for the tests
    // with the fixture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    apptest::unbindAll();
}

// ---- The settings binding under the loader ----

TEST(SaveDialogSettings, AWorkerAndTheMainThreadReachTheSettingsControllerOneAtATime)
{
    installFake();
    // Static because the entry points are plain function pointers: a lambda can become one only
    // without captures, and it can still reach static variables. Both counters are atomic as two
    // threads change them.
    static std::atomic<int> inside = 0;
    static std::atomic<int> overlaps = 0;
    // An entry point that takes a while and notices a second caller inside it.
    UIController_GetValueL = [](UIControllerHandle, uint32_t) -> int32_t {
        if (++inside > 1)
            ++overlaps;
        // Holds the caller inside for 200 microseconds. Without that time two unguarded calls
        // could slip past each other and the test would see nothing.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
        return 0;
    };
    // A different entry point with the same counter. The worker uses this one and the main thread
    // the other, so the test passes only if one lock covers both, not one for each function.
    UIController_GetXFormInfoL = [](UIControllerHandle, ISM_XFORM_INFO*, uint32_t) -> uint8_t {
        if (++inside > 1)
            ++overlaps;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
        return 1;
    };
    std::thread worker([] {
        for (int i = 0; i < 300; ++i)
            m_UIControll.GetXFromInfo(kId, nullptr, 2);
    });
    for (int i = 0; i < 300; ++i)
        m_UIControll.GetValue(kId, UIID::DateFolderMode);
    // The worker must have finished before the count is read and the entry points are unbound.
    worker.join();
    EXPECT_EQ(overlaps.load(), 0);
    apptest::unbindAll();
}
