// The application-list dialogs (8101, 8130) against the recording settings controller: the rows
// and buttons, the ten-row limit, the order written back with OK, Cancel, the file chooser with its
// refusals, and drops judged file by file.
#include "base/Paths.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/views/CZQPV_CustomTableView.h"
#include "ui/widgets/CZQPV_SelectFolderObject.h"
#include "ui/widgets/ControlWidgets.h"

#include "tests/support/ModalClicker.h"
#include "tests/support/PanelFixtures.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>

using namespace paneltest;

namespace {

// SetUp puts this page into UIID::Function as the opener's page. The tests look for it again in
// the log of an opening and after a dialog has ended.
constexpr int kPage = CM_FUNCTION_DOCUMENT;
// A base is the id of a list's first entry, and entry i has the id base + i. The number of entries
// lies under the same upper half with a low half of 0xFFFF, so this list's count is at 0x0602FFFF.
constexpr uint32_t kFolderBase = 0x6020001;        // mode 4, the save folders
constexpr uint32_t kApplicationBase = 0x6030001;   // mode 0, the after-scan applications

struct End {
    int code;
    int value;
};
// recordEnd is a plain function and cannot reach the fixture, so the calls are kept in a static.
// It outlives a test, which is why SetUp clears it.
std::vector<End>& ends()
{
    static std::vector<End> e;
    return e;
}
void recordEnd(int code, int value, void*)
{
    ends().push_back({code, value});
}

// A test fills a stored list with store(), opens the dialog as a sheet with open(), works on its
// list control and its add and remove segments, and ends it with Exit. It then compares what
// stored() reads back and what recordEnd noted. An entry keeps its id only until OK writes the
// list back, since the written order may differ.
class ApplicationList : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFake();
        pinMetrics();
        ends().clear();
        fake().values[UIID::Function] = kPage;
        parent.resize(600, 400);
        parent.show();
        // The folder behind the key "@Picture": adding this path has to find the row of that key,
        // so it must exist.
        QDir().mkpath(env.home + QStringLiteral("/Pictures"));
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT, or that never ends its dialog, leaves the window
        // open. It is ended here while the fake controller is still bound. topLevelWidgets()
        // returns a copy, so closing windows does not disturb the loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CZQPV_DlgMain*>(w); dlg && dlg->isVisible())
                dlg->Exit(CZQPV_DlgMain::kExitCancel);
        flushDeletes();
        unpinMetrics();
        apptest::unbindAll();
    }
    static void store(uint32_t base, const QStringList& entries)
    {
        // The count goes under the base's upper half with the low half filled: for 0x6030001 that
        // is 0x0603FFFF. Strings of a longer list stored earlier are not removed, only left beyond
        // the count.
        fake().values[(base & 0xFFFF0000u) | 0xFFFFu] = static_cast<int>(entries.size());
        for (int i = 0; i < entries.size(); ++i)
            fake().strings[base + i] = entries.at(i);
    }
    static QStringList stored(uint32_t base)
    {
        QStringList out;
        const int n = fake().values[(base & 0xFFFF0000u) | 0xFFFFu];
        for (int i = 0; i < n; ++i)
            out << fake().strings[base + i];
        return out;
    }
    // DoModal answers 3 for a sheet as soon as it is shown, so the caller gets a dialog that is
    // still open. The value is set to 0, which no test expects back: an entry id in the completion
    // call must therefore have come from the list.
    CZQPV_DlgMain* open(int mode, int index, int dialog = AppDialog::ApplicationList, int rbnid = kId)
    {
        CZQPV_DlgMain* dlg = CZQPV_DlgMain::dlgMain();
        dlg->SetRBNID(rbnid);
        dlg->setCtrlID(dialog);
        dlg->setWindowTitle(AppString::TitleFolder);
        dlg->setValue(0);
        dlg->setFunction(recordEnd);
        dlg->setApplicationMode(mode);
        dlg->setApplicationIndex(index);
        EXPECT_EQ(dlg->DoModal(&parent, CZQPV_DlgMain::kSheet), 3);
        return dlg;
    }
    // Looked up anew at each use, because a new layout replaces the control and a kept pointer
    // would go stale. Null when the control is missing or of another kind.
    static CZQPV_CustomTableView* list(CZQPV_DlgMain* dlg)
    {
        return qobject_cast<CZQPV_CustomTableView*>(dlg->ControlPanel().GetInstance(8032));
    }
    // Segment 0 adds and opens the file chooser, segment 1 removes the chosen row.
    static QToolButton* segment(CZQPV_DlgMain* dlg, int i)
    {
        auto* pair = qobject_cast<CZQPV_AddRemoveButtons*>(dlg->ControlPanel().GetInstance(8011));
        return pair ? pair->button(i) : nullptr;
    }
    // The entries as they are stored, so a built-in one reads as its key, such as "@Picture". The
    // list must exist: callers assert it or rely on the dialog having built it.
    static QStringList rows(CZQPV_DlgMain* dlg) { return list(dlg)->document()->m_stringList; }
    // The same name gives the same path again, and creating an existing folder changes nothing, so
    // tests call this once more to compare or to clean up.
    QString folder(const QString& name) const
    {
        const QString path = env.dir.filePath(QStringLiteral("folders/") + name);
        QDir().mkpath(path);
        return path;
    }
    QString application(const QString& name) const
    {
        const QString path = env.dir.filePath(QStringLiteral("apps/") + name + QStringLiteral(".desktop"));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=/bin/true\n");
        return path;
    }
    static void drop(CZQPV_DlgMain* dlg, const QStringList& paths)
    {
        // The events only borrow the mime data. sendEvent returns after delivery, so it can be
        // deleted once both events have been sent.
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime->setUrls(urls);
        // As a real drag: it enters (the view judges the last file), then drops.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        // The events of a scroll area arrive through its viewport. The drop follows without a look
        // at whether the enter was accepted.
        QCoreApplication::sendEvent(list(dlg)->viewport(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list(dlg)->viewport(), &event);
        delete mime;
    }
    // The file chooser the add segment opened.
    static QFileDialog* chooser(CZQPV_DlgMain* dlg)
    {
        QFileDialog* found = nullptr;
        // The chooser is a child of the dialog and may appear after the click has returned, so the
        // event loop runs until one is visible. When the wait runs out the answer is null, which
        // the tests assert against.
        apptest::pumpUntil([&] {
            for (QFileDialog* d : dlg->findChildren<QFileDialog*>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        });
        return found;
    }
    static void choose(QFileDialog* d, const QString& path)
    {
        d->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
        // possible, and as the method is virtual it still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
        flushDeletes();
    }

    apptest::AppTestEnv env;
    QWidget parent;
};

}  // namespace

TEST_F(ApplicationList, TenRowsRefuseMoreAndBuiltInEntriesStay)
{
    // Ten stored entries: one key, eight folders and "@None". Nine of them become rows, which
    // leaves room for exactly one more.
    QStringList entries{QStringLiteral("@Picture")};
    for (int i = 0; i < 8; ++i)
        entries << folder(QStringLiteral("f%1").arg(i));
    entries << QStringLiteral("@None");
    store(kFolderBase, entries);
    CZQPV_DlgMain* dlg = open(4, kFolderBase);
    ASSERT_NE(list(dlg), nullptr);
    // "@None" has no row; the opener's entry is chosen.
    EXPECT_EQ(list(dlg)->ItemsCount(), 9);
    EXPECT_EQ(list(dlg)->selectedRow(), 0);
    EXPECT_TRUE(segment(dlg, 0)->isEnabled());
    EXPECT_FALSE(segment(dlg, 1)->isEnabled());   // a built-in entry
    // Row 1 is the user's folder f0, so removing becomes possible.
    dlg->SetListItemIndex(1);
    EXPECT_TRUE(segment(dlg, 1)->isEnabled());

    // 0 means the entry was added, and the new row is then the chosen one.
    EXPECT_EQ(dlg->AddItemToListCtrl(folder(QStringLiteral("tenth")), true), 0);
    EXPECT_EQ(list(dlg)->ItemsCount(), 10);
    EXPECT_EQ(list(dlg)->selectedRow(), 9);
    EXPECT_FALSE(segment(dlg, 0)->isEnabled());
    // The eleventh is tried as a drop and the twelfth as a direct call, since both ways have to
    // keep to the limit of ten rows.
    drop(dlg, {folder(QStringLiteral("eleventh"))});
    EXPECT_EQ(dlg->AddItemToListCtrl(folder(QStringLiteral("twelfth")), true), -1);
    EXPECT_EQ(list(dlg)->ItemsCount(), 10);

    // "@None" stays last whatever was added.
    dlg->Exit(CZQPV_DlgMain::kExitOK);
    const QStringList after = stored(kFolderBase);
    // The ten rows and "@None", which counts as a stored entry though it has no row. The added
    // folder is at index 9, just before it.
    ASSERT_EQ(after.size(), 11);
    EXPECT_EQ(after.first(), QStringLiteral("@Picture"));
    EXPECT_EQ(after.last(), QStringLiteral("@None"));
    EXPECT_EQ(after.at(9), folder(QStringLiteral("tenth")));
    ASSERT_EQ(ends().size(), 1u);
    EXPECT_EQ(ends()[0].value, static_cast<int>(kFolderBase + 9));
    // The lists of the opener's page were read and written; the dialog's page is current again
    // until the host puts the opener's back.
    EXPECT_EQ(fake().values[UIID::Function], kPage);
}

TEST_F(ApplicationList, TheChosenEntryIsFoundInTheListAsWritten)
{
    const QString app = QStringLiteral("/opt/app.desktop");
    // The opener's entry base + 1 is the application by its stored place. The dialog puts the
    // built-in entries first, so taking row 1 of the new order would choose "@Viewer" instead.
    store(kApplicationBase, {QStringLiteral("@Filer"), app, QStringLiteral("@Viewer"), QStringLiteral("@None")});
    // A reopen's instance too reads the opener's page's list.
    CZQPV_DlgMain* dlg = open(0, kApplicationBase + 1, AppDialog::ApplicationList, AppInstance::Reopen);
    EXPECT_TRUE(fake().log.contains(QStringLiteral("value 10002 %1").arg(kPage)));
    ASSERT_NE(list(dlg), nullptr);
    // The chosen row is used as an index next, and -1 for no choice would reach outside the list.
    ASSERT_GE(list(dlg)->selectedRow(), 0);
    EXPECT_EQ(rows(dlg).at(list(dlg)->selectedRow()), app);
    dlg->Exit(CZQPV_DlgMain::kExitOK);
    EXPECT_EQ(stored(kApplicationBase),
              (QStringList{QStringLiteral("@Filer"), QStringLiteral("@Viewer"), app, QStringLiteral("@None")}));
    ASSERT_EQ(ends().size(), 1u);
    // The application moved from index 1 to index 2 when the order was written, and the answer has
    // to name its new place.
    EXPECT_EQ(ends()[0].value, static_cast<int>(kApplicationBase + 2));
}

TEST_F(ApplicationList, AListedFolderIsChosenAgainAndRemovingTheFirstRowChoosesNothingNew)
{
    const QString a = folder(QStringLiteral("a"));
    store(kFolderBase, {a, QStringLiteral("@Picture")});
    CZQPV_DlgMain* dlg = open(4, kFolderBase + 1);
    // The folder list keeps a user's entry ahead of a built-in one; moving the key to the front
    // would have made this row 0.
    ASSERT_EQ(list(dlg)->selectedRow(), 1);
    // The same folder by its path, or a key by its folder: the existing row is chosen.
    EXPECT_EQ(dlg->AddItemToListCtrl(a, true), -1);
    EXPECT_EQ(list(dlg)->selectedRow(), 0);
    dlg->SetListItemIndex(1);
    // -1 says that no row was added, not that nothing changed: the choice moves to the row that
    // already stands for this folder.
    EXPECT_EQ(dlg->AddItemToListCtrl(env.home + QStringLiteral("/Pictures"), true), -1);
    EXPECT_EQ(list(dlg)->selectedRow(), 1);
    EXPECT_EQ(list(dlg)->ItemsCount(), 2);

    dlg->SetListItemIndex(0);
    EXPECT_TRUE(segment(dlg, 1)->isEnabled());
    segment(dlg, 1)->click();
    EXPECT_EQ(rows(dlg), QStringList{QStringLiteral("@Picture")});
    // The remaining row moves up to index 0 but is not chosen in place of the removed one.
    EXPECT_EQ(list(dlg)->selectedRow(), -1);
    EXPECT_FALSE(segment(dlg, 1)->isEnabled());   // refreshed: the first row is built in
}

TEST_F(ApplicationList, CancelLeavesTheListAndAnswersTheOpenersEntry)
{
    const QStringList entries{QStringLiteral("@Picture"), folder(QStringLiteral("a"))};
    store(kFolderBase, entries);
    CZQPV_DlgMain* dlg = open(4, kFolderBase + 1);
    EXPECT_EQ(dlg->AddItemToListCtrl(folder(QStringLiteral("b")), true), 0);
    // Forgets the writes made so far, so that a string written by the cancelling itself would
    // show.
    fake().setStrings.clear();
    apptest::ModalClicker::clickControl(*dlg, AppControl::Cancel);
    EXPECT_TRUE(fake().setStrings.empty());
    EXPECT_EQ(stored(kFolderBase), entries);
    ASSERT_EQ(ends().size(), 1u);
    EXPECT_EQ(ends()[0].code, CZQPV_DlgMain::kExitCancel);
    // The added folder had become the chosen row 2, yet Cancel answers base + 1, the entry the
    // opener came with.
    EXPECT_EQ(ends()[0].value, static_cast<int>(kFolderBase + 1));
}

TEST_F(ApplicationList, TheChooserStartsAtTheChosenFolderAndATooLongPathIsRefused)
{
    const QString a = folder(QStringLiteral("a"));
    store(kFolderBase, {QStringLiteral("@Picture"), a});
    CZQPV_DlgMain* dlg = open(4, kFolderBase + 1);

    segment(dlg, 0)->click();
    QFileDialog* d = chooser(dlg);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    // Compared in canonical form, as the temporary folder may be reached through a symbolic link.
    EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(a).canonicalPath());
    // A path of 939 characters once expanded.
    QString deep = env.dir.filePath(QStringLiteral("deep"));
    // Built from many names because file systems commonly limit a single one to 255 bytes. The
    // loop stops between 838 and 938 characters: a start of 60 grows by eight steps of 101 to 868,
    // and the last name then takes a slash and 70 letters to reach 939.
    while (deep.size() < 939 - 101)
        deep += QLatin1Char('/') + QString(100, QLatin1Char('d'));
    deep += QLatin1Char('/') + QString(939 - deep.size() - 1, QLatin1Char('e'));
    ASSERT_EQ(deep.size(), 939);
    ASSERT_TRUE(QDir().mkpath(deep));
    choose(d, deep);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::ListPathTooLong});
    EXPECT_EQ(list(dlg)->ItemsCount(), 2);
    // From a drop it goes silently.
    drop(dlg, {deep});
    // Still the one message from the chooser.
    EXPECT_EQ(env.presenter->codes().size(), 1u);
    EXPECT_EQ(list(dlg)->ItemsCount(), 2);

}

TEST_F(ApplicationList, AFolderThatCannotBeWrittenIsRefused)
{
    store(kFolderBase, {QStringLiteral("@Picture")});
    CZQPV_DlgMain* dlg = open(4, kFolderBase);
    QString locked = folder(QStringLiteral("locked"));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Permission bits do not hold back the super-user, so the test asks whether the folder is
    // really refused and otherwise falls back to one in the proc file system.
    if (IsEnableAccess(locked)) {
        // The super-user writes anywhere but on a read-only file system.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        locked = QStringLiteral("/proc/sys");
        if (!IsDirectory(locked) || IsEnableAccess(locked))
            GTEST_SKIP() << "no folder that cannot be written";
    }
    segment(dlg, 0)->click();
    QFileDialog* d = chooser(dlg);
    ASSERT_NE(d, nullptr);
    choose(d, locked);
    EXPECT_EQ(env.presenter->codes(), std::vector<uint32_t>{AppStatus::ChosenFolderNotWritable});
    // From a drop it goes silently.
    drop(dlg, {locked});
    EXPECT_EQ(env.presenter->codes().size(), 1u);
    EXPECT_EQ(list(dlg)->ItemsCount(), 1);
    // Named again instead of using `locked`, which may by now be /proc/sys.
    QFile::setPermissions(folder(QStringLiteral("locked")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(ApplicationList, ADropOnAFolderListAddsTheFoldersOnly)
{
    store(kFolderBase, {QStringLiteral("@Picture")});
    CZQPV_DlgMain* dlg = open(4, kFolderBase);
    const QString f = folder(QStringLiteral("dropped"));
    const QString app = application(QStringLiteral("Viewer"));
    // The folder comes last: the view lets the drag in, the dialog judges each file.
    drop(dlg, {app, f});
    // The application file is passed over without stopping the folder after it.
    EXPECT_EQ(rows(dlg), (QStringList{QStringLiteral("@Picture"), f}));
    EXPECT_TRUE(env.presenter->codes().empty());
}

TEST_F(ApplicationList, TheSendToListsCheckBoxPicksTheKindAndIsOffAtEveryLayout)
{
    constexpr uint32_t kSendBase = 0x6090001;
    const QString user = folder(QStringLiteral("user"));
    store(kSendBase, {QStringLiteral("@Picture"), user});
    CZQPV_DlgMain* dlg = open(6, kSendBase, AppDialog::SendList);
    auto* box = qobject_cast<QCheckBox*>(dlg->ControlPanel().GetInstance(9330));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    // The record's value is checked beside the widget, so that the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(dlg->ControlPanel().GetCtrl(9330)->Value(), CM_OFF);

    segment(dlg, 0)->click();
    QFileDialog* d = chooser(dlg);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
    EXPECT_FALSE(d->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(d->nameFilters(), CZQPV_SelectFolderObject::ApplicationFilters());
    d->reject();
    flushDeletes();

    box->click();
    ASSERT_EQ(dlg->ControlPanel().GetCtrl(9330)->Value(), CM_ON);
    segment(dlg, 0)->click();
    d = chooser(dlg);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(d->testOption(QFileDialog::DontUseNativeDialog));
    d->reject();
    flushDeletes();

    // A choice other than the opener's first row, to see that the rebuilt list takes it over.
    dlg->SetListItemIndex(1);
    dlg->UpdateUILayout();
    // The layout built new controls, so the check box has to be fetched again.
    box = qobject_cast<QCheckBox*>(dlg->ControlPanel().GetInstance(9330));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    // The new list control shows the same entries and choice.
    EXPECT_EQ(rows(dlg), (QStringList{QStringLiteral("@Picture"), user}));
    EXPECT_EQ(list(dlg)->selectedRow(), 1);
    EXPECT_TRUE(segment(dlg, 1)->isEnabled());
}
