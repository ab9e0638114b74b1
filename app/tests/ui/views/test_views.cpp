// The views: the thumbnail strip, the application list with its drops, the check-box tree and the
// folder chooser.
#include "ui/views/CZQPV_CustomListView.h"
#include "ui/views/CZQPV_CustomTableView.h"
#include "ui/views/CZQPV_CustomTreeView.h"
#include "ui/views/CZQPV_LXImageObject.h"
#include "ui/views/ControlMetrics.h"
#include "ui/widgets/CZQPV_SelectFolderObject.h"

#include "tests/support/AppTestEnv.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <sys/stat.h>

using namespace apptest;

namespace {

// Both overrides return copies of plain members, so a test can set the picture and its title
// directly before the item goes into the source.
struct Picture final : CZQPV_ListItem {
    QImage image;
    QString title;
    QImage imageRepresentation() const override { return image; }
    QString imageTitle() const override { return title; }
};

// Items named by their original position; moves as the save dialog makes them.
class Pages final : public CZQPV_CustomListViewDataSource {
public:
    explicit Pages(int n, QSize size = {300, 200})
    {
        // The title is the item's first index, so order() later shows where each item went,
        // however often they were moved.
        for (int i = 0; i < n; ++i) {
            Picture p;
            p.image = QImage(size, QImage::Format_RGB32);
            p.image.fill(Qt::gray);
            p.title = QString::number(i);
            items.push_back(p);
        }
    }
    std::optional<int> numberOfItemsInListView(CustomDocumentView*) override
    {
        // Turning hasCount off gives no number at all while the items stay in place, which lets a
        // test tell "no count" from an empty list.
        return hasCount ? std::optional<int>(static_cast<int>(items.size())) : std::nullopt;
    }
    const CZQPV_ListItem* imageListViewItemAtIndex(CustomDocumentView*, int i) override
    {
        // The pointer aims into the vector, so a move shifts or invalidates what it shows; it must
        // be fetched again after each move. An index outside the list gives null.
        return i >= 0 && i < static_cast<int>(items.size()) ? &items[static_cast<size_t>(i)] : nullptr;
    }
    // The target is a gap between items, counted while the moved item is still in its place: with
    // three items it runs from 0 to 3. Only the first index of the list is moved.
    bool imageListViewMoveItemsAtIndexes(CustomDocumentView*, const QList<int>& from, int to) override
    {
        moves.emplace_back(from.first(), to);
        // Copied before the erase, which shifts the later items over this slot.
        const Picture moved = items[static_cast<size_t>(from.first())];
        items.erase(items.begin() + from.first());
        // Taking the item out pulls each later gap back by one, hence the minus one. For 0 to 3 in
        // "012": the erase leaves "12", the insert goes to 2, and the result is "120".
        items.insert(items.begin() + (to > from.first() ? to - 1 : to), moved);
        return true;
    }
    void imageListViewCellWasDoubleClickedAtIndex(CustomDocumentView*, int i) override { doubleClicks.push_back(i); }
    void imageListViewSelectionDidChange(CZQPV_CustomListView*) override { ++selectionChanges; }
    QString order() const
    {
        QString s;
        for (const Picture& p : items)
            s += p.title;
        return s;
    }

    std::vector<Picture> items;
    bool hasCount = true;
    std::vector<std::pair<int, int>> moves;
    std::vector<int> doubleClicks;
    int selectionChanges = 0;
};

// The point is in the widget's own coordinates. The last argument is the state of the buttons
// after the event, so a release passes NoButton.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    // Delivered at once, without the event queue, so the caller can check the state on its next
    // line.
    QCoreApplication::sendEvent(w, &e);
}

class Strip : public ::testing::Test {
protected:
    // The pixel numbers expected below rest on these pinned metrics; TearDown lifts the pin so
    // that it does not reach into other tests.
    void SetUp() override { ControlMetrics::Pin(ControlMetrics::Pinned{}); }
    void TearDown() override { ControlMetrics::Pin(std::nullopt); }
    // A strip 180 high with titles: cells of 148.
    void make(int width, Pages& pages)
    {
        strip.setHasString(true);
        strip.setCanDragDrop(true);
        strip.setDataSource(&pages);
        strip.resize(width, 180);
        strip.show();
        strip.UpdateItem();
    }
    CustomDocumentView* doc() { return strip.documentView(); }
    // A cell of 148 and its gap of 10 make a step of 158; 10 is the gap before the first cell and
    // 74 half a cell. Item 1 gives 242. This holds only for cells of 148, not for the strip with a
    // scroller.
    int cellMiddle(int i) { return 158 * i + 10 + 74; }

    CZQPV_CustomListView strip;
};

}  // namespace

TEST_F(Strip, CellsSelectionAndKeys)
{
    Pages pages(3);
    make(600, pages);
    EXPECT_EQ(doc()->m_nImageLength, 148);
    // Three steps and the leading gap: 484.
    EXPECT_EQ(doc()->width(), 158 * 3 + 10);
    // A click left of the first cell selects it; one past the last selects the last.
    mouse(doc(), QEvent::MouseButtonPress, {3, 60});
    mouse(doc(), QEvent::MouseButtonRelease, {3, 60}, Qt::NoButton);
    EXPECT_EQ(strip.selectedItem(), 0);
    // The last cell runs from 326 to 474, so 480 lies in the gap behind it but still inside the
    // document.
    mouse(doc(), QEvent::MouseButtonPress, {480, 60});
    mouse(doc(), QEvent::MouseButtonRelease, {480, 60}, Qt::NoButton);
    EXPECT_EQ(strip.selectedItem(), 2);
    // One change for each of the two clicks; the press and the release of a click do not count
    // separately.
    EXPECT_EQ(pages.selectionChanges, 2);
    // The right arrow on the last item keeps it and reports nothing.
    QTest::keyClick(&strip, Qt::Key_Right);
    EXPECT_EQ(strip.selectedItem(), 2);
    EXPECT_EQ(pages.selectionChanges, 2);
    QTest::keyClick(&strip, Qt::Key_Left);
    EXPECT_EQ(strip.selectedItem(), 1);
    // A double click opens the selected item.
    mouse(doc(), QEvent::MouseButtonDblClick, {cellMiddle(1), 60});
    mouse(doc(), QEvent::MouseButtonRelease, {cellMiddle(1), 60}, Qt::NoButton);
    // The click reports the index that the left arrow selected, and reports it once.
    EXPECT_EQ(pages.doubleClicks, std::vector<int>{1});

    // A wide image is fitted into L - 10 and never enlarged; it is centred in its cell.
    EXPECT_EQ(doc()->drawnSize({3000, 1000}), QSize(138, 46));
    // The image above is limited by its width: 148 - 10 = 138, and a third of that is 46. This one
    // already fits, so it keeps its size.
    EXPECT_EQ(doc()->drawnSize({60, 40}), QSize(60, 40));
    // From the left: two steps of 158, the leading gap of 10 and a margin of 5, together 331. From
    // the top: (148 - 46) / 2 = 51 to centre it, then 28 for the title band, together 79.
    EXPECT_EQ(doc()->imageRect({3000, 1000}, 2), QRect(158 * 2 + 5 + 10, (148 - 46) / 2 + 2 + 26, 138, 46));
    // Without titles the band is 2 and the cells grow.
    strip.setHasString(false);
    strip.UpdateItem();
    // The 26 that the title took goes to the cell: 148 + 26 = 174.
    EXPECT_EQ(doc()->m_nImageLength, 174);
    EXPECT_EQ(doc()->titleBand(), 2);
}

TEST_F(Strip, AStripWithoutItemsOrCountSelectsNothing)
{
    Pages pages(2);
    pages.hasCount = false;
    make(600, pages);
    // The source still holds two pictures, but without a number the view counts none.
    EXPECT_EQ(doc()->ItemsCount(), 0);
    // No steps, only the leading gap.
    EXPECT_EQ(doc()->width(), 10);
    // Index 1 exists in the source but not for the view, so the request is dropped and the
    // selection stays at -1, which means none.
    doc()->SelectItem(1);
    EXPECT_EQ(strip.selectedItem(), -1);
    EXPECT_EQ(pages.selectionChanges, 0);
    // A double click without a selection sends nothing.
    mouse(doc(), QEvent::MouseButtonDblClick, {20, 60});
    mouse(doc(), QEvent::MouseButtonRelease, {20, 60}, Qt::NoButton);
    EXPECT_TRUE(pages.doubleClicks.empty());
    strip.repaint();   // draws nothing, and does not fail
}

TEST_F(Strip, DraggingReordersTheItems)
{
    Pages pages(3);
    make(600, pages);
    // Item 0 dropped after the last moves to the end.
    mouse(doc(), QEvent::MouseButtonPress, {cellMiddle(0), 60});
    mouse(doc(), QEvent::MouseMove, {cellMiddle(0) + 20, 60});
    // Twenty pixels with the button held are enough to turn the press into a drag.
    EXPECT_TRUE(doc()->m_bIsDragging);
    mouse(doc(), QEvent::MouseMove, {doc()->width() - 2, 60});
    // The target is a gap and not an item, so 3 is valid with three items: it means behind the
    // last.
    EXPECT_EQ(doc()->m_nDstItem, 3);
    mouse(doc(), QEvent::MouseButtonRelease, {doc()->width() - 2, 60}, Qt::NoButton);
    EXPECT_EQ(pages.moves, (std::vector<std::pair<int, int>>{{0, 3}}));
    EXPECT_EQ(pages.order(), QStringLiteral("120"));
    // The selection follows the moved item to its new index, 2, rather than staying on the gap
    // number 3.
    EXPECT_EQ(strip.selectedItem(), 2);
    EXPECT_FALSE(doc()->m_bIsDragging);
    // The target goes back to -1 after the drop, so that no old gap is left for the next drag.
    EXPECT_EQ(doc()->m_nDstItem, -1);

    // Dropped on its own place: a move to the same index, the order unchanged.
    mouse(doc(), QEvent::MouseButtonPress, {cellMiddle(1), 60});
    mouse(doc(), QEvent::MouseMove, {cellMiddle(1) - 30, 60});
    // The pointer is at 212, still in cell 1 (168 to 316) but left of its middle, so the gap
    // before item 1 is the target.
    EXPECT_EQ(doc()->m_nDstItem, 1);
    mouse(doc(), QEvent::MouseButtonRelease, {cellMiddle(1) - 30, 60}, Qt::NoButton);
    // The source is called even when nothing changes place, so it has to cope with equal indexes.
    EXPECT_EQ(pages.moves.back(), std::make_pair(1, 1));
    EXPECT_EQ(pages.order(), QStringLiteral("120"));
    EXPECT_EQ(strip.selectedItem(), 1);
}

TEST_F(Strip, ADragNearAnEdgeScrollsOneCellPerStep)
{
    Pages pages(10);
    make(400, pages);
    // Ten cells do not fit: the scroller shows and takes its width from the cells.
    EXPECT_EQ(doc()->m_nImageLength, 148 - 15);
    const int cell = doc()->m_nImageLength + 10;
    QScrollBar* bar = strip.horizontalScrollBar();
    // The range must exceed two steps, or the second one would stop at the end and the value below
    // would be wrong.
    ASSERT_GT(bar->maximum(), 2 * cell);
    mouse(doc(), QEvent::MouseButtonPress, {40, 60});
    // Five pixels inside the right edge of the visible part, close enough to count as the edge.
    mouse(doc(), QEvent::MouseMove, {strip.viewport()->width() - 5, 60});
    ASSERT_TRUE(doc()->m_bIsDragging);
    // The scroll step is called directly instead of waiting for time to pass, so the number of
    // steps is exact.
    doc()->timeControl();
    EXPECT_EQ(bar->value(), cell);
    doc()->timeControl();
    EXPECT_EQ(bar->value(), 2 * cell);
    // Mouse points are in document coordinates. The document has moved by two cells, so the same
    // spot on the screen now lies that much further right.
    mouse(doc(), QEvent::MouseButtonRelease, {strip.viewport()->width() - 5 + 2 * cell, 60}, Qt::NoButton);
}

TEST(ImageObject, KeepsItsFourQuarterTurns)
{
    // Unequal sides and a single red corner make a wrong turn or a swapped frame visible.
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.setPixelColor(0, 0, Qt::red);
    CZQPV_LXImageObject page;
    page.setTitle(QStringLiteral("Page 1"));
    page.setImage(image);
    EXPECT_EQ(page.imageRepresentation().pixelColor(0, 0), QColor(Qt::red));
    // Half a turn puts the top-left corner bottom right; the canvas keeps the image's frame.
    page.setRotate(2);
    EXPECT_EQ(page.imageRepresentation().size(), QSize(4, 2));
    // Half a turn sends (x, y) to (3 - x, 1 - y), so the red corner at (0, 0) arrives at (3, 1).
    EXPECT_EQ(page.imageRepresentation().pixelColor(3, 1), QColor(Qt::red));
    page.setRotate(4);
    // The turns are numbered 0 to 3, so 4 has no image and gives a null one; the title does not
    // depend on the turn.
    EXPECT_TRUE(page.imageRepresentation().isNull());
    EXPECT_EQ(page.imageTitle(), QStringLiteral("Page 1"));
    EXPECT_EQ(page.imageUID(), QStringLiteral("Page 1"));
}

namespace {

// Stands in for the owner of the list and notes what a drop hands over, in order; it adds nothing
// to the list itself.
class Drops final : public CZQPV_CustomTableDelegate {
public:
    int AddItemToListCtrl(const QString& path, bool flag) override
    {
        added.emplace_back(path, flag);
        return 0;
    }
    std::vector<std::pair<QString, bool>> added;
};

class ListView : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = env.dir.filePath(QStringLiteral("Scans"));
        QDir().mkpath(folder);
        // An empty file with its execute bits set: it is the mode, not any content, that makes it
        // a program here.
        program = env.dir.filePath(QStringLiteral("viewer"));
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ::chmod(QFile::encodeName(program).constData(), 0755);
        list.setDelegate(&drops);
        list.resize(300, 200);
    }
    // A drag of these files enters the list: whether it is taken.
    bool enter(const QStringList& files)
    {
        // The data lives only for this call, which is enough because the event is delivered before
        // it returns.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &e);
        // Both are needed: an event accepted with another action does not count as taken.
        return e.isAccepted() && e.dropAction() == Qt::CopyAction;
    }
    void drop(const QStringList& files)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        QDropEvent e(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &e);
    }

    AppTestEnv env;
    QString folder;
    QString program;
    // Declared before the list, so it is destroyed after it and the list's delegate stays valid to
    // the end.
    Drops drops;
    CZQPV_CustomTableView list;
};

}  // namespace

TEST_F(ListView, TheLastDraggedFileDecidesAndTenEntriesRefuseEveryDrop)
{
    list.setSelectMode(CZQPV_CustomTableViewDocument::kFolders);
    // The folder alone would be taken; the program behind it decides against the whole drag.
    EXPECT_FALSE(enter({folder, program}));
    EXPECT_FALSE(list.document()->m_bIsEnable);
    EXPECT_TRUE(enter({program, folder}));
    EXPECT_TRUE(list.document()->m_bIsEnable);   // the hover ring
    drop({program, folder});
    EXPECT_FALSE(list.document()->m_bIsEnable);
    // The drop hands over every file in its order, even the program that the folder mode refuses
    // as the last one. The mode is applied on entering, not to each dropped file.
    EXPECT_EQ(drops.added, (std::vector<std::pair<QString, bool>>{{program, true}, {folder, true}}));

    list.setSelectMode(CZQPV_CustomTableViewDocument::kApplications);
    EXPECT_TRUE(enter({program}));
    EXPECT_FALSE(enter({folder}));

    // The modes are flags. With both set, a folder is a kind the list takes, so only the ten
    // entries can be the reason for the refusal.
    list.setSelectMode(CZQPV_CustomTableViewDocument::kFolders | CZQPV_CustomTableViewDocument::kApplications);
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("@None");
    list.addItems(ten);
    EXPECT_EQ(list.ItemsCount(), 10);
    EXPECT_FALSE(enter({folder}));
    EXPECT_FALSE(list.document()->m_bIsAcceptable);
}

TEST_F(ListView, RowsEntriesAndScrolling)
{
    QStringList entries;
    for (int i = 0; i < 12; ++i)
        entries << QStringLiteral("/no/such/app%1").arg(i);
    list.addItems(entries);
    EXPECT_EQ(list.ItemsCount(), 10);                 // at most ten
    EXPECT_EQ(list.selectedRow(), 9);                 // the last one is selected
    // A row shows its entry's description, or the entry itself.
    list.addItem(QStringLiteral("ignored"));
    // Takes the entry just added off again, so that ten are left and the removal of row 3 below
    // ends at nine.
    list.document()->m_stringList.removeLast();
    // The list was changed behind the view's back, so the rows have to be built again.
    list.document()->reload();
    EXPECT_EQ(list.document()->rowTitle(0), QStringLiteral("/no/such/app0"));
    list.setSelected(3);
    list.removeItem();
    EXPECT_EQ(list.ItemsCount(), 9);
    // The entries behind the removed one move up: app4 now stands at 3.
    EXPECT_EQ(list.document()->m_stringList.at(3), QStringLiteral("/no/such/app4"));
    // After a removal the last row is selected, not the neighbour of the removed one.
    EXPECT_EQ(list.selectedRow(), 8);

    list.show();
    // Lets the shown list finish its layout, since the scroll bar needs its range before it can
    // move.
    QCoreApplication::processEvents();
    list.scrollRowToVisible(3);
    // Three rows at a step of 50 each put row 3 at the top.
    EXPECT_EQ(list.verticalScrollBar()->value(), 150);

    // A row's title beside its image, centred in its height.
    EXPECT_EQ(CZQPV_CustomCell::titleRect(QRect(0, 0, 300, 48), 48, 16, false), QRect(56, 16, 236, 16));
    // Mirrored, with the image on the right. Both ways the width is 300 - 48 - 2 * 8 = 236, and
    // the top is (48 - 16) / 2 = 16.
    EXPECT_EQ(CZQPV_CustomCell::titleRect(QRect(0, 0, 300, 48), 48, 16, true), QRect(8, 16, 236, 16));
    EXPECT_EQ(CZQPV_CustomCell::imageRect(QRect(0, 0, 300, 48), {32, 32}, false), QRect(0, 0, 48, 48));
    // Mirrored, the image ends at the right edge: 300 - 40 = 260.
    EXPECT_EQ(CZQPV_CustomCell::imageRect(QRect(0, 0, 300, 48), {40, 20}, true), QRect(260, 0, 40, 20));
    // A title too long for one line breaks at the last blank that fits; a word too long is cut.
    const QFontMetrics metrics(list.font());
    const QString label = QStringLiteral("Scanner Button: Document to E-mail");
    // Measured with the list's own font, so the break falls after the second word whatever font is
    // installed.
    const int width = metrics.horizontalAdvance(QStringLiteral("Scanner Button:")) + 2;
    EXPECT_EQ(CZQPV_CustomCell::titleLines(metrics, label, metrics.horizontalAdvance(label)), QStringList{label});
    const QStringList two = CZQPV_CustomCell::titleLines(metrics, label, width);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], QStringLiteral("Scanner Button:"));
    // What is left after the break is one line only, shortened with an ellipsis if it is still too
    // wide.
    EXPECT_EQ(two[1], metrics.elidedText(QStringLiteral("Document to E-mail"), Qt::ElideRight, width));
    const QStringList one = CZQPV_CustomCell::titleLines(metrics, QStringLiteral("Scanner-Button-Document"), width);
    // Hyphens are no place to break, so the text stays one line and is cut to the width.
    ASSERT_EQ(one.size(), 1);
    EXPECT_LE(metrics.horizontalAdvance(one[0]), width);

    list.deleteAllItems();
    EXPECT_EQ(list.ItemsCount(), 0);
    EXPECT_EQ(list.selectedRow(), -1);
}

TEST(TreeView, ChecksRadiosAndGroups)
{
    using Row = CZQPV_CustomTreeViewItem;
    CZQPV_CustomTreeView tree;
    // A flat array: each group row is followed by its own rows, and the last number is the row's
    // position in the array. The calls below name rows by that position.
    tree.setM_array({Row(QStringLiteral("Scanners"), Row::kGroupExpanded, 0), Row(QStringLiteral("A"), Row::kCheckOn, 1),
                     Row(QStringLiteral("B"), Row::kCheckOn, 2), Row(QStringLiteral("C"), Row::kCheckOn, 3),
                     Row(QStringLiteral("D"), Row::kCheckOff, 4), Row(QStringLiteral("Pull"), Row::kGroupCollapsed, 5),
                     Row(QStringLiteral("X"), Row::kRadioOn, 6), Row(QStringLiteral("Y"), Row::kRadioOff, 7)});
    tree.addOutlineView();
    EXPECT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.numberOfChildren(0), 4);
    // The second child of the group at 5: 5 + 1 + 1 = 7.
    EXPECT_EQ(tree.childPosition(5, 1), 7);
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
    EXPECT_FALSE(tree.topLevelItem(1)->isExpanded());
    const auto type = [&](int i) { return tree.m_array().at(i).m_nType_; };

    // A fourth check box stays off; once one is off, it may go on.
    tree.setObjectValue(4);
    // Rows 1, 2 and 3 are on already, which is the limit, so the click on 4 is ignored.
    EXPECT_EQ(type(4), Row::kCheckOff);
    tree.setObjectValue(1);
    tree.setObjectValue(4);
    EXPECT_EQ(type(1), Row::kCheckOff);
    EXPECT_EQ(type(4), Row::kCheckOn);
    // Clicking the radio that is on changes nothing; the other one takes over its group only.
    tree.setObjectValue(6);
    EXPECT_EQ(type(6), Row::kRadioOn);
    tree.setObjectValue(7);
    EXPECT_EQ(type(6), Row::kRadioOff);
    EXPECT_EQ(type(7), Row::kRadioOn);
    // The radios' change leaves the check boxes of the other group as they were.
    EXPECT_EQ(type(2), Row::kCheckOn);
    // Groups remember whether they are open, for the next build.
    tree.topLevelItem(1)->setExpanded(true);
    EXPECT_EQ(type(5), Row::kGroupExpanded);
    tree.topLevelItem(1)->setExpanded(false);
    EXPECT_EQ(type(5), Row::kGroupCollapsed);
    tree.setObjectValue(0);   // a group row: nothing
    EXPECT_EQ(type(0), Row::kGroupExpanded);
}

namespace {

// The chooser calls back through a plain function, which can capture nothing, so its result is
// kept in a global that each round resets first.
struct ChooserEnd {
    int calls = 0;
    int result = 0;
    QString path;
    void* context = nullptr;
};
ChooserEnd g_end;
void chooserEnded(int result, const QString& path, void* context)
{
    // Counted, and not just noted, so that a second call for the same dialog would show.
    ++g_end.calls;
    g_end.result = result;
    g_end.path = path;
    g_end.context = context;
}

}  // namespace

TEST(FolderChooser, CallsBackOnceWithItsResult)
{
    AppTestEnv env;
    QWidget window;
    window.show();
    const QString start = env.dir.filePath(QStringLiteral("start"));
    QDir().mkpath(start + QStringLiteral("/Photos"));
    QFile::link(start + QStringLiteral("/Photos"), env.dir.filePath(QStringLiteral("link")));

    // A cancelled chooser still calls back, with 2.
    g_end = {};
    // Only its address matters: it has to come back unchanged as the context.
    int marker = 0;
    CZQPV_SelectFolderObject* chooser = CZQPV_SelectFolderObject::selectFolderObject();
    chooser->setFunction(chooserEnded);
    chooser->setThis(&marker);
    chooser->SelectFolder(&window, true, start);
    ASSERT_TRUE(chooser->dialog());
    EXPECT_EQ(chooser->dialog()->windowModality(), Qt::WindowModal);
    // The desktop's own dialog wherever the platform has one.
    EXPECT_FALSE(chooser->dialog()->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(chooser->dialog()->testOption(QFileDialog::ShowDirsOnly));
    // Compared as canonical paths, so that a link somewhere in the temporary path makes no
    // difference.
    EXPECT_EQ(QDir(chooser->dialog()->directory()).canonicalPath(), QDir(start).canonicalPath());
    chooser->dialog()->reject();
    EXPECT_EQ(g_end.calls, 1);
    EXPECT_EQ(g_end.result, 2);
    EXPECT_EQ(g_end.context, &marker);

    // A chosen link comes back as its target.
    g_end = {};
    chooser = CZQPV_SelectFolderObject::selectFolderObject();
    chooser->setFunction(chooserEnded);
    chooser->SelectFolder(&window, true, env.dir.path());
    chooser->dialog()->selectFile(env.dir.filePath(QStringLiteral("link")));
    // QFileDialog's accept is protected; through the base class it can be called, and being
    // virtual it still runs the file dialog's own version.
    static_cast<QDialog*>(chooser->dialog())->accept();
    EXPECT_EQ(g_end.result, 1);
    EXPECT_EQ(g_end.path, QDir(start + QStringLiteral("/Photos")).canonicalPath());

    // Applications: the first applications folder of the desktop.
    const QString apps = env.dir.filePath(QStringLiteral("data/applications"));
    // Has to exist before the chooser opens, because it is looked up then as the starting folder.
    QDir().mkpath(apps);
    g_end = {};
    chooser = CZQPV_SelectFolderObject::selectFolderObject();
    chooser->setFunction(chooserEnded);
    // False asks for applications, and the empty start leaves the choice of the folder to the
    // chooser.
    chooser->SelectFolder(&window, false, QString());
    EXPECT_EQ(QDir(chooser->dialog()->directory()).canonicalPath(), QDir(apps).canonicalPath());
    EXPECT_EQ(chooser->dialog()->fileMode(), QFileDialog::ExistingFile);
    // Filtered to what the list takes: desktop entries first, and programs.
    EXPECT_FALSE(chooser->dialog()->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(chooser->dialog()->nameFilters(), CZQPV_SelectFolderObject::ApplicationFilters());
    EXPECT_EQ(chooser->dialog()->selectedNameFilter(), QStringLiteral("Applications (*.desktop)"));
    chooser->dialog()->reject();
    EXPECT_EQ(g_end.result, 2);
    // No event loop runs in this test, so deletions that were put off are carried out here, while
    // the window and the environment still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
