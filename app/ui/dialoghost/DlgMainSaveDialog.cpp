// The save dialog (3327) of the dialog host window: its input records and thumbnails, the loader
// that reads the thumbnails on the window's worker, turning and reordering the pages, the names of
// the outputs, the checks before it closes and the lists it hands back.
#include "afterscan/FileNaming.h"
#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/ResourceImages.h"
#include "base/Strings.h"
#include "base/Units.h"
#include "bindings/UIControllInterface.h"
#include "messages/ErrorMessageBox.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/views/CZQPV_LXImageObject.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <mutex>

// The pictures the loader has read and the main thread has not shown yet. The main thread takes
// them on a timer of its own: a timer also fires in the nested loops of message boxes and menus,
// where a posted call may wait until the loop it was posted under gets control back.
struct ThumbnailInbox {
    // Guards both fields below. The loader holds it only to append a picture or set the flag, the
    // main thread only to swap, so neither waits while a file is read.
    std::mutex mutex;
    // Each picture is paired with the index its file had in the path list, which is also the ID of
    // its thumbnail item.
    std::vector<std::pair<int, QImage>> images;
    bool done = false;   // the loader has ended
};

namespace {

// Multiplied by the device pixel ratio before use: at a ratio of 2 a thumbnail is 296 pixels long.
constexpr int kThumbnailLength = 148;              // points
constexpr int kInboxIntervalMs = 50;
constexpr QRgb kPlaceholderColour = qRgb(189, 211, 237);
constexpr int kPlaceholderRadius = 5;
constexpr int kPlaceholderImage = 787;              // the string naming the placeholder's picture
constexpr int kPageTitle = 9143;                    // "Page %d" (one multi-page PDF)
constexpr int kLastFileNumber = 9999;
constexpr double kTemporaryRoomMiB = 1024.0;

QMutex g_readerMutex;
CZQPV_DlgMain::ThumbnailReader g_reader;

// Returns a copy taken under the lock, so a loader keeps the reader it started with even if
// setThumbnailReader installs another one meanwhile. Without an installed reader the scan module
// reads the file.
CZQPV_DlgMain::ThumbnailReader thumbnailReader()
{
    QMutexLocker lock(&g_readerMutex);
    if (g_reader)
        return g_reader;
    return [](int rbnid, const QString& path, ImageInfo& info, int size, const std::atomic<bool>* stop) {
        return m_ScanModule.LoadRawImageData(nullptr, rbnid, path, info, 0, size, nullptr, stop);
    };
}

// 16 bits per sample: 16-bit grey and 48-bit colour (the bit of 32 cleared).
bool sixteenBitsPerSample(int32_t bitsPerPixel)
{
    // Clearing 32 maps 48 to 16 and leaves 16 as it is, while 8 and 24 stay different from 16.
    return bitsPerPixel > 0 && (bitsPerPixel & ~32) == 16;
}

// For these formats exitSaveDialog asks first when a page has 16 bits per sample.
bool losesSixteenBits(int format)
{
    return format == CM_FORMAT_JPEG || format == CM_FORMAT_JPEG_EXIF || format == CM_FORMAT_PDF_PAGE ||
           format == CM_FORMAT_PDF_MULTI;
}

// The reverse of the replacement in GetFilePrefix. The title is a copy, so the name used for the
// file keeps its ":".
QString shownTitle(QString title)
{
    return title.replace(QLatin1Char(':'), QLatin1Char('/'));
}

// A null control, or one that is neither a combo box nor a line edit, gives an empty text.
QString controlText(QWidget* control)
{
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* field = qobject_cast<QLineEdit*>(control))
        return field->text();
    return QString();
}

}  // namespace

void CZQPV_DlgMain::setThumbnailReader(ThumbnailReader reader)
{
    // An empty function brings the scan module's reader back. A loader already running is not
    // affected, because it works on its own copy.
    QMutexLocker lock(&g_readerMutex);
    g_reader = std::move(reader);
}

// ---- What the opener hands over ----

bool CZQPV_DlgMain::SetFileList(const std::vector<ImageObject>* files, const FileInfoReader& read)
{
    // No list counts as an empty one and succeeds.
    if (!files)
        return true;
    for (const ImageObject& file : *files) {
        ImageObject record;
        record.path = file.path;
        // The first file that cannot be read ends the call; the records added before it stay in
        // m_vecImage.
        if (!read || read(file.path, record) != 0)
            return false;
        m_vecImage.push_back(record);
    }
    return true;
}

// ---- Values of the controls ----

CZQPV_CustomListView* CZQPV_DlgMain::thumbnailStrip() const
{
    // Null when the panel has no such control or it is of another class, so callers must test the
    // result.
    return qobject_cast<CZQPV_CustomListView*>(const_cast<CUIItems&>(m_UIItems).GetInstance(AppControl::Thumbnails));
}

int CZQPV_DlgMain::GetFormat() const
{
    auto& items = const_cast<CUIItems&>(m_UIItems);
    const CUIItems::Iterator format = items.GetCtrl(AppControl::Format);
    return format == items.GetItem().end() ? CM_FORMAT_TIFF : format->Value();
}

// Keeps the prefix in two forms: as typed, for the message about exhausted numbers, and with the
// time stamp, for the file names. Without a prefix field both start from "IMG".
void CZQPV_DlgMain::GetFilePrefix(bool datedFolder)
{
    QString prefix = QStringLiteral("IMG");
    if (m_UIItems.GetCtrl(AppControl::FilePrefix) != m_UIItems.GetItem().end()) {
        // The field shows ":" as "/": a name holds no "/".
        prefix = controlText(m_UIItems.GetInstance(AppControl::FilePrefix));
        prefix.replace(QLatin1Char('/'), QLatin1Char(':'));
    }
    m_strPrefixWODate = prefix;
    m_strPrefix = StringAddTimeStamp(prefix, datedFolder ? 1 : 0);
}

QString CZQPV_DlgMain::GetFilename(int index) const
{
    // With the prefix "IMG", m_nBeginPage 12 and index 3 the name is "IMG_0015". Four digits are a
    // minimum width, so the check against kLastFileNumber in exitSaveDialog is what keeps the
    // numbers from growing to five.
    return QStringLiteral("%1_%2").arg(m_strPrefix).arg(m_nBeginPage + index, 4, 10, QLatin1Char('0'));
}

QString CZQPV_DlgMain::GetImageTitle(int index) const
{
    // A negative index stands for the selected page; without a strip it stays negative and the
    // title is empty.
    if (index < 0)
        index = thumbnailStrip() ? thumbnailStrip()->selectedItem() : -1;
    if (index < 0 || index >= static_cast<int>(m_vecImage.size()))
        return QString();
    // All pages go into one file here, so they are told apart by page number, counted from 1, and
    // not by file name.
    if (GetFormat() == CM_FORMAT_PDF_MULTI) {
        QString title = ReadStringData(m_nRBNID, kPageTitle);
        // The number is inserted as text already formatted by LengthToString, so the integer
        // placeholder is exchanged for one that takes a string.
        title.replace(QLatin1String("%d"), QLatin1String("%@"));
        return FormatString(title, {LengthToString(index + 1, CM_UNIT_NUMBER)});
    }
    return GetFilename(index);
}

int CZQPV_DlgMain::GetSelectItem() const
{
    const CZQPV_CustomListView* strip = thumbnailStrip();
    return strip ? strip->selectedItem() : 0;
}

// The folder control's value is a string ID; the string found there is expanded to a path, by
// ExpandSaveFolder or ExpandDirectory depending on forSaving. An empty path is returned as it is,
// so that no date folder is added to nothing.
QString CZQPV_DlgMain::chosenFolder(bool withDateFolder, bool forSaving) const
{
    auto& items = const_cast<CUIItems&>(m_UIItems);
    const CUIItems::Iterator folder = items.GetCtrl(AppControl::SaveFolder);
    const int stringID = folder == items.GetItem().end() ? 0 : folder->Value();
    const QString key = ReadStringData(m_nRBNID, stringID);
    const QString path = forSaving ? ExpandSaveFolder(key) : ExpandDirectory(key);
    return path.isEmpty() ? path : AddDateFolder(path, withDateFolder ? 1 : 0);
}

// ---- The start ----

void CZQPV_DlgMain::InitImageListView(int length)
{
    // Frees the items of an earlier call, which would otherwise stay in the list in front of the
    // new ones.
    releaseThumbnails();
    const double scale = devicePixelRatioF();
    const int pixels = static_cast<int>(length * scale);
    QImage placeholder(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    placeholder.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is changed and shared among the items.
        QPainter p(&placeholder);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(0, 0, pixels, pixels), kPlaceholderRadius * scale, kPlaceholderRadius * scale);
        p.fillPath(square, QColor(kPlaceholderColour));
        const QImage picture = ResourceImageOfString(m_nRBNID, kPlaceholderImage);
        if (!picture.isNull())
            p.drawImage((pixels - picture.width()) / 2, (pixels - picture.height()) / 2, picture);
    }
    // Set only after the drawing, which therefore works in device pixels. With the ratio already
    // set, the painter would scale the coordinates and the radius a second time.
    placeholder.setDevicePixelRatio(scale);
    for (size_t i = 0; i < m_vecImage.size(); ++i) {
        auto* item = new CZQPV_LXImageObject();
        // The ID is the record's index in m_vecImage and stays with the item when the user drags
        // it. Position in m_ImageObjectList gives the page order, the ID gives the record; the two
        // differ after a move.
        item->setID(static_cast<int>(i));
        item->setTitle(shownTitle(GetImageTitle(static_cast<int>(i))));
        item->setImage(placeholder);
        // The list holds plain pointers; releaseThumbnails deletes them.
        m_ImageObjectList.push_back(item);
    }
}

// Builds the items first, since the strip asks this object for them as soon as it has its data
// source. Returns false when there is no strip and the window has ended itself.
bool CZQPV_DlgMain::startSaveDialog()
{
    InitImageListView(kThumbnailLength);
    CZQPV_CustomListView* strip = thumbnailStrip();
    if (!strip) {
        // Not shown: the window ends here, with its page put back.
        setCtrlAction(nullptr);
        if (m_nOrgPage != 0)
            m_UIControll.SetValue(m_nRBNID, UIID::Function, m_nOrgPage);
        m_UIItems.Release();
        releaseThumbnails();
        // Makes late calls such as showLoadedThumbnails return at once. The object itself lives
        // until the event loop runs again, because the caller is still working on it.
        m_bEnded = true;
        deleteLater();
        return false;
    }
    strip->setDataSource(this);
    strip->setCanDragDrop(true);
    strip->UpdateItem();
    strip->documentView()->SelectItem(0);
    strip->documentView()->update();

    // Only a window that is shown reads its thumbnails.
    if (m_bIsSheetDialog != kSheet && m_bIsSheetDialog != kApplicationModal && m_bIsSheetDialog != kModeless)
        return true;
    // The loader gets its own copy of the paths, so it never touches m_vecImage, which the main
    // thread changes when a page is turned.
    std::vector<QString> paths;
    for (const ImageObject& record : m_vecImage)
        paths.push_back(record.path);
    // Must be cleared before the thread starts: a flag left set would end the loader before its
    // first file.
    m_bStopLoader = false;
    m_pLoadedThumbnails = std::make_shared<ThumbnailInbox>();
    // Created once and reused by a later start.
    if (!m_pLoadedTimer) {
        m_pLoadedTimer = new QTimer(this);
        m_pLoadedTimer->setInterval(kInboxIntervalMs);
        connect(m_pLoadedTimer, &QTimer::timeout, this, &CZQPV_DlgMain::showLoadedThumbnails);
    }
    m_pLoadedTimer->start();
    // The earlier thread must have been joined by now, since assigning to a joinable std::thread
    // terminates the program. The pixel ratio is read here because the loader must not query a
    // widget from its own thread.
    m_OperationQueue = std::thread(&CZQPV_DlgMain::LoadBitmapFromFile, this, thumbnailReader(), std::move(paths),
                                   devicePixelRatioF(), m_pLoadedThumbnails);
    return true;
}

// ---- The thumbnail loader ----

void CZQPV_DlgMain::LoadBitmapFromFile(const ThumbnailReader& read, const std::vector<QString>& paths, double scale,
                                      const std::shared_ptr<ThumbnailInbox>& inbox)
{
    const int size = static_cast<int>(kThumbnailLength * scale);
    // The flag is tested between files and also handed to the reader, which can then give up
    // within a long file.
    for (size_t i = 0; i < paths.size() && !m_bStopLoader; ++i) {
        ImageInfo info;
        uint32_t* canvas = read(m_nRBNID, paths[i], info, size, &m_bStopLoader);
        // A file that cannot be read ends the loader: the later placeholders stay.
        if (!canvas)
            break;
        // The QImage built on the canvas only refers to its memory. The deep copy makes the
        // picture independent, so the canvas can be deleted right after.
        QImage image = QImage(reinterpret_cast<const uchar*>(canvas), info.width, info.height, 4 * info.width,
                              QImage::Format_ARGB32)
                           .copy();
        delete[] canvas;
        image.setDevicePixelRatio(scale);
        // The strip is the main thread's: the picture waits there for it, the loader goes on.
        std::lock_guard<std::mutex> lock(inbox->mutex);
        inbox->images.emplace_back(static_cast<int>(i), std::move(image));
    }
    // Reached after the last file, after a failed one and after a stop, so the timer learns of the
    // end in each case.
    std::lock_guard<std::mutex> lock(inbox->mutex);
    inbox->done = true;
}

void CZQPV_DlgMain::showLoadedThumbnails()
{
    if (!m_pLoadedThumbnails || m_bEnded)
        return;
    std::vector<std::pair<int, QImage>> images;
    bool done = false;
    {
        // Pictures and flag are taken under one lock: when done is true, nothing more can arrive
        // after this swap and the timer may stop.
        std::lock_guard<std::mutex> lock(m_pLoadedThumbnails->mutex);
        images.swap(m_pLoadedThumbnails->images);
        done = m_pLoadedThumbnails->done;
    }
    if (done && m_pLoadedTimer)
        m_pLoadedTimer->stop();
    if (images.empty())
        return;
    // Matched by ID and not by position, because the user may have moved pages while the loader
    // was still reading.
    for (const auto& [id, image] : images)
        for (CZQPV_LXImageObject* item : m_ImageObjectList)
            if (item->ID() == id)
                item->setImage(image);
    UpdateListView();
}

void CZQPV_DlgMain::UpdateListView()
{
    if (CZQPV_CustomListView* strip = thumbnailStrip()) {
        strip->UpdateItem();
        strip->documentView()->update();
    }
}

// Can be called repeatedly or without a loader, as joinable() is then false. Joining on the main
// thread does not deadlock: the loader waits for the main thread nowhere except at the briefly
// held inbox lock. Pictures still in the inbox are not shown any more.
void CZQPV_DlgMain::stopThumbnailLoader()
{
    // The loader stops after the file it is reading (or between its rows).
    m_bStopLoader = true;
    if (m_OperationQueue.joinable())
        m_OperationQueue.join();
    if (m_pLoadedTimer)
        m_pLoadedTimer->stop();
}

void CZQPV_DlgMain::releaseThumbnails()
{
    // The strip must let go of its data source before the items are deleted, or it could draw one
    // that is gone.
    if (CZQPV_CustomListView* strip = thumbnailStrip())
        strip->setDataSource(nullptr);
    for (CZQPV_LXImageObject* item : m_ImageObjectList)
        delete item;
    m_ImageObjectList.clear();
}

// ---- The refresh ----

void CZQPV_DlgMain::updateSaveDialog()
{
    const bool datedFolder = m_UIControll.GetValue(m_nRBNID, UIID::DateFolderMode) != CM_OFF;
    // The order matters: the search for the highest number needs the new prefix, and the titles
    // need the new first number. If 7 is the highest number found, the first page gets 0008.
    GetFilePrefix(datedFolder);
    m_nBeginPage = FindMaxFileNumber(chosenFolder(datedFolder), m_strPrefix) + 1;
    // Numbered by position and not by ID, so a moved page takes the name of its new place.
    for (size_t i = 0; i < m_ImageObjectList.size(); ++i)
        m_ImageObjectList[i]->setTitle(shownTitle(GetImageTitle(static_cast<int>(i))));
    // A rebuilt panel has a new strip: it shows the same pages.
    if (CZQPV_CustomListView* strip = thumbnailStrip(); strip && strip->dataSource() != this) {
        strip->setDataSource(this);
        strip->setCanDragDrop(true);
        strip->UpdateItem();
        strip->documentView()->SelectItem(0);
    }
    if (CZQPV_CustomListView* strip = thumbnailStrip())
        strip->documentView()->update();
}

// ---- Turning and reordering ----

void CZQPV_DlgMain::ThumbnailRotate(int tag)
{
    CZQPV_CustomListView* strip = thumbnailStrip();
    const int position = strip ? strip->selectedItem() : -1;
    if (position < 0 || position >= static_cast<int>(m_ImageObjectList.size()))
        return;
    CZQPV_LXImageObject* item = m_ImageObjectList[static_cast<size_t>(position)];
    const int id = item->ID();
    if (id < 0 || id >= static_cast<int>(m_vecImage.size()))
        return;
    // A reference into the record, so the turn is kept in m_vecImage and leaves the dialog with
    // the input list.
    int16_t& orientation = m_vecImage[static_cast<size_t>(id)].info.orientation;
    if (orientation < CM_ROTATION_NONE || orientation > CM_ROTATION_CCW)
        return;
    // The rotate buttons swap their pictures in a right-to-left interface, and so their turns.
    const int forward = QApplication::layoutDirection() == Qt::RightToLeft ? AppControl::RotateLeft
                                                                           : AppControl::RotateRight;
    // Three quarter turns forward equal one back, which keeps the sum below from going negative.
    const int step = tag == forward ? 1 : 3;
    // Works on the offset from CM_ROTATION_NONE and relies on four consecutive values: offset 3
    // and step 1 give 0, offset 0 and step 3 give 3.
    orientation = static_cast<int16_t>(CM_ROTATION_NONE + (orientation - CM_ROTATION_NONE + step) % 4);
    item->setRotate(orientation - CM_ROTATION_NONE);
    // The strip's document draws the thumbnails: it is the one to repaint.
    strip->documentView()->update();
}

std::optional<int> CZQPV_DlgMain::numberOfItemsInListView(CustomDocumentView*)
{
    return static_cast<int>(m_ImageObjectList.size());
}

const CZQPV_ListItem* CZQPV_DlgMain::imageListViewItemAtIndex(CustomDocumentView*, int index)
{
    if (index < 0 || index >= static_cast<int>(m_ImageObjectList.size()))
        return nullptr;
    // The item still belongs to m_ImageObjectList; the strip must not delete it.
    return m_ImageObjectList[static_cast<size_t>(index)];
}

// Moves one page, the last of the given indexes. toIndex is a gap counted before the removal, from
// 0 to n. m_vecImage keeps its order until CreateOutputFiles.
bool CZQPV_DlgMain::imageListViewMoveItemsAtIndexes(CustomDocumentView*, const QList<int>& indexes, int toIndex)
{
    const int n = static_cast<int>(m_ImageObjectList.size());
    if (indexes.isEmpty())
        return false;
    const int from = indexes.last();
    if (from < 0 || from >= n || toIndex < 0 || toIndex > n)
        return false;
    // The names stay in place; the pictures move.
    QStringList titles;
    for (const CZQPV_LXImageObject* item : m_ImageObjectList)
        titles << item->title();
    CZQPV_LXImageObject* moved = m_ImageObjectList[static_cast<size_t>(from)];
    m_ImageObjectList.erase(m_ImageObjectList.begin() + from);
    // Removing the page shifts the later gaps down by one. With A B C D E, moving index 1 to gap 4
    // inserts at 3 and gives A C D B E; moving index 3 to gap 1 inserts at 1 and gives A D B C E.
    const int to = from < toIndex ? toIndex - 1 : toIndex;
    m_ImageObjectList.insert(m_ImageObjectList.begin() + to, moved);
    for (int i = 0; i < n; ++i)
        m_ImageObjectList[static_cast<size_t>(i)]->setTitle(titles.at(i));
    return true;
}

// ---- The end ----

bool CZQPV_DlgMain::exitSaveDialog(int code)
{
    // Any other code closes without questions, deletes no input and makes no output list.
    if (code != kExitOK && code != kExitCancel) {
        stopThumbnailLoader();
        return true;
    }
    // Looks up the prefix and the highest number again, so that files added to the folder since
    // the last refresh are counted.
    updateSaveDialog();
    const int format = GetFormat();
    bool sixteenBits = false;
    int32_t largestSide = 0;
    for (const ImageObject& record : m_vecImage) {
        // Any page of 16 bits per sample asks, whatever the depth of the others.
        sixteenBits = sixteenBits || sixteenBitsPerSample(record.info.bitsPerPixel);
        largestSide = std::max({largestSide, record.info.width, record.info.height});
    }

    // Answer 2 keeps the dialog open with its pages. With no pages there is nothing to lose and no
    // question.
    if (code == kExitCancel) {
        if (!m_vecImage.empty() && ErrorMessageBox(this, AppStatus::QuestionDiscardImages) == 2)
            return false;
    } else {
        // Each refusal keeps the dialog open for the user to choose again.
        const QString folder = chosenFolder(false, true);
        if (!IsDirectory(folder)) {
            InputErrorMessageBox(this, AppStatus::SaveFolderMissingStitch);
            return false;
        }
        if (!IsEnableAccess(folder)) {
            InputErrorMessageBox(this, AppStatus::ChosenFolderNotWritable);
            return false;
        }
        const QString temporary = ReadStringData(m_nRBNID, UIID::TemporaryFolder);
        if (!CheckDiskspace(temporary, kTemporaryRoomMiB) && ErrorMessageBox(this, AppStatus::QuestionLittleSpace) == 2)
            return false;
        // The left side is the number of the last page: starting at 9998, two pages end at 9999
        // and pass, three reach 10000 and are refused.
        if (m_nBeginPage - 1 + static_cast<int>(m_vecImage.size()) > kLastFileNumber) {
            // The message names the prefix the user typed.
            m_ScanModule.SetFilePrefix(m_strPrefixWODate);
            InputErrorMessageBox(this, AppStatus::NumbersExhaustedStitch);
            m_ScanModule.SetFilePrefix(QString());
            return false;
        }
        // Both sides are widened, so that the signed side and the unsigned limit compare by value.
        // A side equal to the limit is accepted.
        if (CMIsPDFFormat(static_cast<uint32_t>(format)) && static_cast<int64_t>(largestSide) > static_cast<int64_t>(m_nPDFPixelLimits)) {
            InputErrorMessageBox(this, AppStatus::PDFTooLarge);
            return false;
        }
        if (losesSixteenBits(format) && sixteenBits && ErrorMessageBox(this, AppStatus::QuestionSixteenBits) == 2)
            return false;
    }

    // Comes after the last refusal, because a dialog that stays open still needs its thumbnails,
    // and before the inputs are deleted, because the loader may be reading one.
    stopThumbnailLoader();
    if (code == kExitCancel) {
        for (const ImageObject& record : m_vecImage)
            QFile::remove(record.path);
    } else {
        CreateOutputFiles(format);
    }
    return true;
}

void CZQPV_DlgMain::CreateOutputFiles(int format)
{
    // The inputs in the order the user left them, each with its turn.
    if (thumbnailStrip() && m_ImageObjectList.size() == m_vecImage.size()) {
        std::vector<ImageObject> ordered;
        // The ID finds the record in the old order, so the new order is built in a second vector.
        for (const CZQPV_LXImageObject* item : m_ImageObjectList)
            ordered.push_back(m_vecImage.at(static_cast<size_t>(item->ID())));
        // From here on the IDs no longer match the positions in m_vecImage; running this step
        // twice would shuffle the records again.
        m_vecImage = std::move(ordered);
    }
    m_vecOutputFiles.clear();
    m_vecOutputFiles.reserve(10);
    const auto output = [this](int index, int outputFormat) {
        ImageObject record;
        record.path = GetOutputPath(GetFilename(index), outputFormat, m_nRBNID);
        // The turns stay with the input records; an output starts without one.
        record.info.orientation = CM_ROTATION_NONE;
        return record;
    };
    // One file for all pages, named with the first free number.
    if (format == CM_FORMAT_PDF_MULTI) {
        m_vecOutputFiles.push_back(output(0, CM_FORMAT_PDF_MULTI));
        return;
    }
    // Output i belongs to input i, in the order just established.
    for (size_t i = 0; i < m_vecImage.size(); ++i)
        m_vecOutputFiles.push_back(output(static_cast<int>(i), format));
}
