// The stitch window: its frames, tool bar and settings sheet, the enabling of its buttons, its
// clicks and choices, the pieces taken after each piece scan, their thumbnails and its end.
#include "ui/stitch/CZQPV_DlgImageMerge.h"

#include "base/AppCodes.h"
#include "base/Presets.h"
#include "base/ResourceImages.h"
#include "base/Strings.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "desktop/ManualLauncher.h"
#include "messages/ErrorMessageBox.h"
#include "stitch/CStitchController.h"
#include "ui/stitch/CZQPV_CustomMergeDocumentView.h"
#include "ui/stitch/CZQPV_CustomMergeView.h"
#include "ui/stitch/CZQPV_ImageMergeSheetView.h"
#include "ui/views/CZQPV_LXImageObject.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QWindow>

namespace {

// Builds and runs the stitch window, from its frames to the hand-over of the pieces to the merge.
// DoModal creates the model first, then the strip and the canvas that show it, and fits the frames
// to the screen last. Clicks from the tool bar and the sheet meet in OnClicked; a finished scan
// goes on to EndScanImage, which fills the model, the canvas and the thumbnail list slot by slot.
// Save, cancel and closing the window all pass through Exit, which either leaves the window usable
// or tears the shared model down.
constexpr int kContentWidth = 800;
constexpr int kContentHeight = 600;
constexpr int kToolSize = 48;
constexpr int kSeparatorWidth = 3;
constexpr int kSeparatorHeight = 45;
constexpr int kThumbnailLength = 100;

// Control ids of the sheet and the tool bar.
constexpr int kSave = 8013;
constexpr int kScanFirst = 8014;
constexpr int kScanSecond = 8015;
constexpr int kCrop = 8016;
constexpr int kOutputSize = 8017;
constexpr int kReadOrder = 8018;
constexpr int kDelete = 8036;
constexpr int kZoom = 8037;
constexpr int kTurnHalf = 8039;
constexpr int kTurnLeft = 8040;
constexpr int kTurnRight = 8041;
constexpr int kWebManual = 5050;
constexpr int kDeviceManual = 4730;
constexpr uint32_t kDeviceManualOffset = 0xFC0000;
constexpr StatusCode kQuestionDiscard = 0x97E01;

// Shared by all stitch windows and made on first use. While it is empty, sizeToScreen asks the
// primary screen instead.
CZQPV_DlgImageMerge::AvailableArea& availableArea()
{
    static CZQPV_DlgImageMerge::AvailableArea area;
    return area;
}

bool rightToLeft()
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

// How a frame follows the content's size: which margin or size takes the change on each axis.
enum class Grow { Near, Size, Far };   // Near: the left (top) margin grows; Far: the right (bottom)
// One rule for each axis. {Near, Size}, for example, keeps a frame at the right edge and lets its
// height follow the window.
struct Anchor {
    Grow x;
    Grow y;
};

void setAnchor(QWidget* w, Anchor a)
{
    // Kept as properties of the widget, so that resizeFrames needs no list of its own and can skip
    // children that have no anchor.
    w->setProperty("stitchAnchorX", int(a.x));
    w->setProperty("stitchAnchorY", int(a.y));
}

}  // namespace

// ---- Creation and the opener's settings ----

CZQPV_DlgImageMerge::CZQPV_DlgImageMerge()
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint)
{
    // Exit goes on using members after close(), so closing must not delete the window; deleteLater
    // does that afterwards.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(kContentWidth, kContentHeight);
    m_pContent = this;
}

CZQPV_DlgImageMerge* CZQPV_DlgImageMerge::dlgImageMerge()
{
    // The caller need not delete the window: DoModal or Exit schedules its deletion, depending on
    // the mode.
    return new CZQPV_DlgImageMerge();
}

CZQPV_DlgImageMerge::~CZQPV_DlgImageMerge()
{
    // The child widgets are destroyed after the members of this class, so the view and the strip
    // must let go of the model and the data source here.
    if (m_pView)
        m_pView->releaseController();
    if (m_pStrip)
        m_pStrip->setDataSource(nullptr);
}

void CZQPV_DlgImageMerge::setAvailableArea(AvailableArea area)
{
    availableArea() = std::move(area);
}

void CZQPV_DlgImageMerge::SetRBNID(int rbnid)
{
    m_UIItems.SetRBNID(rbnid);
}

void CZQPV_DlgImageMerge::setCtrlID(int id)
{
    // The old value has to be read before it is overwritten; Exit writes it back unless it was 0.
    m_nOrgPage = m_UIControll.GetValue(RBNID(), UIID::Function);
    m_nCtrlID = id;
    m_UIControll.SetValue(RBNID(), UIID::Function, id);
}

// ---- Building and showing ----

int CZQPV_DlgImageMerge::DoModal(QWidget* parent, int mode)
{
    // Exit needs the mode again, to close the window the way it was opened.
    m_bIsSheetDialog = mode;
    m_pParent = parent;
    const bool rtl = rightToLeft();

    // The view's constructor and UpdateUILayout both use the model, so it must exist before them.
    m_pStitchController = std::make_unique<CStitchController>();
    m_pStitchController->SetDeviceType(m_UIControll.GetValue(RBNID(), UIID::ReadBasePosition));

    // Frames at the content's creation size, top-down (the anchors keep them on resize).
    m_pSheet = new QTabWidget(m_pContent);
    // Left to right, the sheet covers x 500 to 800 and the strip and canvas 10 to 500; right to
    // left, the sheet covers 0 to 300 and they cover 300 to 790.
    m_pSheet->setGeometry(rtl ? 0 : 500, 0, 300, 560);
    setAnchor(m_pSheet, {rtl ? Grow::Far : Grow::Near, Grow::Size});
    m_pSheetView = new CZQPV_ImageMergeSheetView(m_UIItems);
    m_pSheet->addTab(m_pSheetView, ReadStringData(RBNID(), m_nWindowTitle));

    m_pCancel = new QPushButton(ReadStringData(RBNID(), AppString::Cancel), m_pContent);
    m_pCancel->setGeometry(rtl ? 10 : 690, 560, 100, 30);
    // A push button in a dialog is an auto-default one unless told otherwise, and Enter could then
    // cancel the window.
    m_pCancel->setAutoDefault(false);
    setAnchor(m_pCancel, {rtl ? Grow::Far : Grow::Near, Grow::Near});
    connect(m_pCancel, &QPushButton::clicked, this, [this] { OnClicked(kCancel); });

    // The tool bar, from the left edge (the right edge in a right-to-left layout).
    m_nButtonCount = 0;
    setToolButton(kDelete, 764);
    setToolButton(0, 0);
    setToolButton(kZoom, 767);
    setToolButton(0, 0);
    // Right to left, buttons are placed from the right edge, so the reversed order keeps the left
    // turn leftmost on the screen.
    if (rtl) {
        setToolButton(kTurnRight, 786);
        setToolButton(kTurnHalf, 784);
        setToolButton(kTurnLeft, 785);
    } else {
        setToolButton(kTurnLeft, 785);
        setToolButton(kTurnHalf, 784);
        setToolButton(kTurnRight, 786);
    }
    const int device = m_UIControll.GetValue(RBNID(), UIID::CurrentDevice);
    // The second test derives its item id from the current device by an unsigned subtraction: a
    // device value of the offset plus 5 reads item 5.
    if (m_UIControll.GetValue(RBNID(), UIID::ManualKind) == kWebManual ||
        m_UIControll.GetValue(RBNID(), uint32_t(device) - kDeviceManualOffset) == kDeviceManual) {
        setToolButton(0, 0);
        setToolButton(kHelp, 773);
    }

    m_pStrip = new CZQPV_CustomListView(m_pContent);
    m_pStrip->setGeometry(rtl ? 300 : 10, 50, 490, 106);
    m_pStrip->setTag(kStrip);
    m_pStrip->setDataSource(this);
    m_pStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pStrip->setCanDragDrop(false);
    m_pStrip->setHasString(false);
    m_pStrip->setImageLength(kThumbnailLength);
    setAnchor(m_pStrip, {Grow::Size, Grow::Far});

    m_pView = new CZQPV_CustomMergeView(QRect(rtl ? 300 : 10, 158, 490, 432), m_pStitchController.get(), m_pContent);
    // With the window as host, a press on a piece goes through SetActive here, and the strip's
    // selection follows.
    m_pView->setHost(this);
    setAnchor(m_pView, {Grow::Size, Grow::Size});

    m_UIItems.Init(m_pSheetView);
    QDialog::setWindowTitle(ReadStringData(RBNID(), m_nWindowTitle));
    // This may widen the sheet at the creation size, so it must run before sizeToScreen moves the
    // frames by their anchors.
    UpdateUILayout();
    UpdateUI();
    sizeToScreen();
    setCtrlAction(this);
    // There is no switch for full keyboard access here: the output size always takes the focus.
    if (QWidget* first = m_UIItems.GetInstance(kOutputSize))
        first->setFocus();

    switch (mode) {
    case kModeless:
        // setParent hides the widget and would reset its window flags, so the flags are passed
        // along and show() follows.
        if (parent)
            setParent(parent->window(), windowFlags());
        move(pos());
        show();
        raise();
        activateWindow();
        return 3;
    case kApplicationModal: {
        setWindowModality(Qt::ApplicationModal);
        // Blocks until Exit calls done() with its code. Exit does not schedule the deletion in
        // this mode, so it is done here once the loop has returned.
        const int result = exec();
        deleteLater();
        return result;
    }
    // Returns at once like the modeless case; the window lives on until Exit closes it and
    // schedules its deletion.
    case kSheet:
        if (parent)
            setParent(parent->window(), windowFlags());
        setWindowModality(Qt::WindowModal);
        show();
        return 3;
    default:
        deleteLater();
        return 1;
    }
}

void CZQPV_DlgImageMerge::setToolButton(int tag, int imageStringID)
{
    const bool rtl = rightToLeft();
    const int content = kContentWidth;
    if (tag == 0) {
        auto* line = new QFrame(m_pContent);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        // Measured against the creation width, since the anchors apply later changes. Right to
        // left, the first button is at 800 - 48 = 752 and the separator after it at 800 - 3 - 48 =
        // 749.
        const int x = rtl ? content - kSeparatorWidth - m_nButtonCount : m_nButtonCount;
        line->setGeometry(x, 0, kSeparatorWidth, kSeparatorHeight);
        setAnchor(line, {rtl ? Grow::Near : Grow::Far, Grow::Far});
        m_toolBar.emplace_back(0, line);
        m_nButtonCount += kSeparatorWidth;
        return;
    }
    auto* button = new QToolButton(m_pContent);
    const int x = rtl ? content - kToolSize - m_nButtonCount : m_nButtonCount;
    button->setGeometry(x, 0, kToolSize, kToolSize);
    button->setCheckable(true);
    button->setAutoRaise(true);   // the border shows only while the mouse is inside
    button->setProperty("tag", tag);
    const QImage image = ResourceImageOfString(RBNID(), imageStringID);
    if (!image.isNull()) {
        button->setIcon(QIcon(QPixmap::fromImage(image)));
        button->setIconSize(image.size());
    }
    if (tag != kHelp) {
        const QString tip = ReadStringData(RBNID(), tag).trimmed();
        if (!tip.isEmpty())
            button->setToolTip(tip);
    } else {
        button->setToolTip(stringForToolTip(kHelp));
    }
    setAnchor(button, {rtl ? Grow::Near : Grow::Far, Grow::Far});
    connect(button, &QToolButton::clicked, this, [this, tag] { OnClicked(tag); });
    m_toolBar.emplace_back(tag, button);
    m_nButtonCount += kToolSize;
}

QToolButton* CZQPV_DlgImageMerge::toolButton(int tag) const
{
    // Tag 0 marks separators, which are plain frames; the cast below would be wrong for them, so 0
    // finds nothing.
    for (const auto& [t, w] : m_toolBar)
        if (t == tag && tag != 0)
            return static_cast<QToolButton*>(w);
    return nullptr;
}

std::vector<int> CZQPV_DlgImageMerge::toolBarOrder() const
{
    // Sorted by position, so the result is the order on the screen from left to right, with 0 for
    // each separator; right to left this differs from the order of creation.
    std::vector<std::pair<int, int>> byX;
    for (const auto& [t, w] : m_toolBar)
        byX.emplace_back(w->x(), t);
    std::sort(byX.begin(), byX.end());
    std::vector<int> tags;
    for (const auto& [x, t] : byX)
        tags.push_back(t);
    return tags;
}

void CZQPV_DlgImageMerge::addRow(int ctrlID, int stringID, int type, int value, const std::vector<int>& list)
{
    m_UIItems.AddCtrlItem(CUIItemCore(RBNID(), ctrlID, stringID, type, value, list));
}

void CZQPV_DlgImageMerge::UpdateUILayout()
{
    using namespace CtrlType;
    const std::vector<int> scanImages = {200, 40, 721, 722, 723, 724, 725, 726};
    m_UIItems.ClearCtrlItem();
    addRow(0, 0, Columns, 0, {50, 200, 10});
    addRow(8007, 0, Image, 739);
    addRow(0, 0, ColumnSpace);
    addRow(0, 9133, Label);
    addRow(0, 0, RowEnd);
    addRow(0, 0, ColumnSpace);
    addRow(kOutputSize, 0, PopUp, CStitchController::GetOutputSize(),
           {StitchCode::SizeB4, StitchCode::SizeA3, StitchCode::SizeLedger, StitchCode::SizeMaximum});
    addRow(0, 0, RowEnd);
    addRow(8005, 0, Image, 735, {32});
    addRow(0, 0, ColumnSpace);
    addRow(0, 9147, Label);
    addRow(0, 0, RowEnd);
    addRow(0, 0, ColumnSpace);
    addRow(kReadOrder, 0, PopUp, m_pStitchController->GetReadOrder(), {StitchCode::ReadFromLeft, StitchCode::ReadFromRight});
    addRow(0, 0, RowEnd);
    addRow(8008, 0, Image, 740);
    addRow(0, 0, ColumnSpace);
    addRow(0, 9126, Label);
    addRow(0, 0, RowEnd);
    addRow(0, 0, ColumnSpace);
    addRow(kScanFirst, 9127, PushButton, CM_ACTS_FOR_ITSELF, scanImages);
    addRow(0, 0, RowEnd);
    addRow(8009, 0, Image, 741);
    addRow(0, 0, ColumnSpace);
    addRow(0, 9128, Label);
    addRow(0, 0, RowEnd);
    addRow(0, 0, ColumnSpace);
    addRow(kScanSecond, 9129, PushButton, CM_ACTS_FOR_ITSELF, scanImages);
    addRow(0, 0, RowEnd);
    addRow(8006, 0, Image, 735, {32});
    addRow(0, 0, ColumnSpace);
    addRow(8004, 0, Image, 719);
    addRow(kCrop, 9157, CheckBox, CM_OFF);
    addRow(0, 0, RowEnd);
    addRow(8010, 0, Image, 742);
    addRow(0, 0, ColumnSpace);
    addRow(0, 9132, Label);
    addRow(0, 0, RowEnd);
    addRow(0, 0, ColumnSpace);
    addRow(kSave, 9132, PushButton, CM_ACTS_FOR_ITSELF, {200, 40, 727, 728, 729, 730, 731, 732});
    addRow(0, 0, RowEnd);
    m_UIItems.UpdateUI(1);
    m_UIItems.ClearCtrlItem();

    // A sheet whose controls need more room widens, taking it from the strip and the canvas.
    const int w = m_UIItems.GetWidth(), h = m_UIItems.GetHeight();
    // The 10 is spare room beside the controls. Controls 320 wide in the 300 wide sheet give dx =
    // 30: the sheet's left edge goes from 500 to 470, and the strip and canvas each lose 30 at
    // their right.
    const int dx = std::max(0, int(w - m_pSheet->width() + 10));
    if (dx > 0) {
        QRect sheet = m_pSheet->geometry();
        QRect strip = m_pStrip->geometry(), view = m_pView->geometry();
        if (rightToLeft()) {
            sheet.setRight(sheet.right() + dx);
            strip.setLeft(strip.left() + dx);
            view.setLeft(view.left() + dx);
        } else {
            sheet.setLeft(sheet.left() - dx);
            strip.setRight(strip.right() - dx);
            view.setRight(view.right() - dx);
        }
        m_pSheet->setGeometry(sheet);
        m_pStrip->setGeometry(strip);
        m_pView->setGeometry(view);
    }
    m_pSheetView->setMinimumHeight(std::max(0, h));
    m_UIItems.SetResizeFlag(1);

    // Help controls take a tip that depends on the kind of manual; the others use the string under
    // their own id and get no tip if it is blank.
    for (CUIItemCore& item : m_UIItems.GetItem()) {
        QWidget* control = m_UIItems.GetInstance(item.CtrlID());
        if (!control || item.CtrlID() == 0)
            continue;
        const int id = item.CtrlID();
        if (id == AppControl::HelpMain || id == AppControl::HelpPage3 || id == AppControl::HelpPage4) {
            control->setToolTip(stringForToolTip(id));
            continue;
        }
        const QString tip = ReadStringData(RBNID(), id).trimmed();
        if (!tip.isEmpty())
            control->setToolTip(tip);
    }
}

void CZQPV_DlgImageMerge::sizeToScreen()
{
    QRect available;
    if (availableArea())
        available = availableArea()();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    // A screen smaller than 800 x 600 lowers the minimum, so that the window still fits on it.
    const int minW = std::min(available.width(), kContentWidth);
    const int minH = std::min(available.height(), kContentHeight);
    setMinimumSize(minW, minH);
    // An area of 1920 x 1080 gives 1536 x 990, placed 192 from the left and 45 from the top; one
    // of 900 x 620 would give 720 x 568 and is raised to 800 x 600.
    const int w = std::max(available.width() * 8 / 10, minW);
    const int h = std::max(available.height() * 11 / 12, minH);
    // The frames were made for 800 x 600: resizing moves them by their anchors.
    resize(w, h);
    resizeFrames(QSize(kContentWidth, kContentHeight), QSize(w, h));
    move(available.x() + (available.width() - w) / 2, available.y() + (available.height() - h) / 2);
}

void CZQPV_DlgImageMerge::resizeFrames(const QSize& from, const QSize& to)
{
    // Frames move by the difference only, so each call must start from the size the last one ended
    // with. From 800 x 600 to 1536 x 990 the sheet moves 736 to the right and grows 390 taller,
    // while the canvas grows by 736 x 390.
    const int dw = to.width() - from.width(), dh = to.height() - from.height();
    if (dw == 0 && dh == 0)
        return;
    // Nested widgets are left out, because their own parents lay them out.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant ax = w->property("stitchAnchorX"), ay = w->property("stitchAnchorY");
        if (!ax.isValid() || !ay.isValid())
            continue;
        QRect r = w->geometry();
        switch (Grow(ax.toInt())) {
        case Grow::Near: r.translate(dw, 0); break;
        case Grow::Size: r.setWidth(r.width() + dw); break;
        case Grow::Far: break;
        }
        switch (Grow(ay.toInt())) {
        case Grow::Near: r.translate(0, dh); break;
        case Grow::Size: r.setHeight(r.height() + dh); break;
        case Grow::Far: break;
        }
        w->setGeometry(r);
    }
}

void CZQPV_DlgImageMerge::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // An event without a valid old size has no difference to apply; sizeToScreen has already moved
    // the frames for the first size itself.
    if (m_pSheet && event->oldSize().isValid())
        resizeFrames(event->oldSize(), event->size());
}

// ---- Enabling ----

bool CZQPV_DlgImageMerge::slotUsed(int slot) const
{
    // False for every slot once Exit has released the model.
    return m_pStitchController && m_pStitchController->IsValidItem(slot);
}

void CZQPV_DlgImageMerge::UpdateUI()
{
    const auto enable = [this](int id, bool on) {
        if (QWidget* w = m_UIItems.GetInstance(id))
            w->setEnabled(on);
    };
    // Leads through the work in order: an empty window offers the first scan, a filled slot 0 the
    // second, and two filled slots the save. Deleting a piece opens its scan again.
    enable(kScanFirst, !slotUsed(0));
    enable(kScanSecond, slotUsed(0) && !slotUsed(1));
    enable(kSave, slotUsed(0) && slotUsed(1));
    const bool tools = anyPiece();
    for (int tag : {kDelete, kZoom, kTurnHalf, kTurnLeft, kTurnRight})
        if (QToolButton* b = toolButton(tag)) {
            b->setEnabled(tools);
            // Unchecking by code emits no click, so OnClicked does not run; deleting the last
            // piece turns the canvas's zoom off through ResetRoupe.
            if (!tools && tag == kZoom)
                b->setChecked(false);
        }
}

void CZQPV_DlgImageMerge::setCtrlAction(CUIControlTarget* target)
{
    m_UIItems.SetCtrlAction(target);
}

// ---- Clicks and choices ----

void CZQPV_DlgImageMerge::OnClicked(int tag)
{
    // Taken before the click is handled, to tell below whether it changed the size the controls
    // need.
    const int oldW = m_UIItems.GetWidth(), oldH = m_UIItems.GetHeight();
    m_UIItems.ResetFieldError();
    switch (tag) {
    case kCancel:
        m_UIItems.SetInputCancel();
        Exit(kExitCancel);
        return;   // the window may be gone
    case kHelp:
        LaunchManual(kHelp, RBNID());
        m_UIControll.SetUIAction(RBNID(), 0, kHelp, CM_ACTS_FOR_ITSELF);
        break;
    case kSave:
        Exit(kExitSave);
        return;
    case kCrop:
        CheckCrop(kCrop);
        break;
    case kDelete: {
        // DeleteItem acts on the active piece, so its slot is noted first; the canvas wraps that
        // slot's pixels without a copy and must refresh its image after they are gone.
        const int i = m_pStitchController->ActiveIndex();
        m_pStitchController->DeleteItem();
        m_pView->UpdateImage(i);
        m_pStrip->UpdateItem();
        m_pStrip->documentView()->update();
        // Without pieces the zoom button is disabled, so the canvas goes back to scale 100 here.
        if (!anyPiece())
            m_pView->ResetRoupe();
        else
            m_pView->canvas()->update();
        SetActive(i);
        UpdateUI();
        break;
    }
    case kZoom: {
        QToolButton* b = toolButton(kZoom);
        m_pView->SetZoomMode(b && b->isChecked());
        break;
    }
    case kTurnHalf:
    case kTurnLeft:
    case kTurnRight:
        // Repainting is enough: the strip gets the new orientation when it next asks
        // imageListViewItemAtIndex for the piece.
        m_pStitchController->RotateItem(tag == kTurnHalf   ? CM_ROTATION_HALF
                                        : tag == kTurnLeft ? CM_ROTATION_CCW
                                                           : CM_ROTATION_CW);
        m_pStrip->documentView()->update();
        m_pView->canvas()->update();
        break;
    default: {
        // The piece scans (8014, 8015) run the page loop and return when it has ended.
        m_UIItems.OnClicked(tag);
        // The window can end while the scan's loop runs, and the model is null then, so nothing
        // below may touch it.
        if (m_bEnded)
            return;
        if (tag == kScanFirst || tag == kScanSecond)
            EndScanImage();
        break;
    }
    }
    // Only the height can grow here; a window already tall enough keeps its size.
    if (m_UIItems.GetWidth() != oldW || m_UIItems.GetHeight() != oldH)
        resize(width(), std::max(height(), m_UIItems.GetHeight()));
}

void CZQPV_DlgImageMerge::OnSelendOK(int tag, int value)
{
    m_UIItems.OnSelendOK(tag, value);
    // The read order goes to the model and needs a repaint; a new output size goes to the canvas,
    // which also resets the crop frame to the whole page.
    if (tag == kReadOrder) {
        m_pStitchController->SetReadOrder(value);
        m_pView->canvas()->update();
    } else if (tag == kOutputSize) {
        m_pView->SetOutputSize(value);
    }
    m_UIItems.IsUpdateFlag();
}

int CZQPV_DlgImageMerge::CheckCrop(int tag)
{
    auto* box = qobject_cast<QAbstractButton*>(m_UIItems.GetInstance(tag));
    // A missing check box counts as off.
    m_pView->EnableCrop(box && box->isChecked());
    return 1;
}

QString CZQPV_DlgImageMerge::stringForToolTip(int tag) const
{
    const bool web = m_UIControll.GetValue(RBNID(), UIID::ManualKind) == kWebManual;
    switch (tag) {
    case AppControl::HelpPage4: return ReadStringData(RBNID(), web ? AppControl::HelpWebPage4 : AppControl::HelpPage4);
    case AppControl::HelpPage3: return ReadStringData(RBNID(), web ? AppControl::HelpWebPage3 : AppControl::HelpPage3);
    case AppControl::HelpMain: return ReadStringData(RBNID(), web ? AppControl::HelpWebMain : AppControl::HelpMain);
    default: return QString();
    }
}

void CZQPV_DlgImageMerge::flagsChanged(bool control)
{
    // Reaches the canvas also when another control of the window has the keyboard focus.
    if (m_pView)
        m_pView->setAltKey(control);
}

void CZQPV_DlgImageMerge::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        flagsChanged(true);
    QDialog::keyPressEvent(event);
}

void CZQPV_DlgImageMerge::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        flagsChanged(false);
    QDialog::keyReleaseEvent(event);
}

// ---- Pieces ----

float CZQPV_DlgImageMerge::backingScale() const
{
    const qreal ratio = devicePixelRatioF();
    return ratio > 0 ? float(ratio) : 1.0f;
}

void CZQPV_DlgImageMerge::EndScanImage()
{
    std::vector<ImageObject>* list = m_ScanModule.GetScanedImage();
    // The kind is the second lowest byte of the error: 0x30B02 gives 0x0B, which is 11.
    const int kind = int((m_ScanModule.GetScanModuleLastError() >> 8) & 0xFF);
    // A piece scan that ended without a piece (stopped, or failed with its message shown by the
    // page loop) takes nothing; the pieces already scanned and the window stay.
    if (kind != 11 && kind != 13 && list) {
        const float scale = backingScale();
        int slot = -1;
        for (const ImageObject& image : *list) {
            slot = m_pStitchController->SetImage(image.path, scale, RBNID());
            m_pView->UpdateImage(slot);
            // A negative slot means the model gave the image no place, so it gets no thumbnail.
            if (slot >= 0)
                ListSetImage(image.path, slot);
        }
        // Emptied once taken, or the next scan would add the same pieces again.
        m_ScanModule.ClearScanedImage();
        // After several images the last one becomes the active piece.
        if (slot >= 0)
            SetActive(slot);
    }
    UpdateUI();
}

void CZQPV_DlgImageMerge::ListSetImage(const QString& path, int slot)
{
    const float scale = backingScale();
    // Length in device pixels: at scale 2 a thumbnail is loaded for 200 pixels and, with the ratio
    // set below, drawn 100 long.
    const int n = int(scale * kThumbnailLength);
    ImageInfo info{};
    uint32_t* pixels = m_ScanModule.LoadRawImageData(m_pContent, RBNID(), path, info, 0, n, nullptr);
    if (!pixels)
        return;
    // This QImage only borrows the buffer, so the deep copy must be made before the buffer is
    // deleted.
    QImage image = QImage(reinterpret_cast<const uchar*>(pixels), info.width, info.height, info.width * 4,
                          QImage::Format_ARGB32)
                       .copy();
    delete[] pixels;
    image.setDevicePixelRatio(scale);
    auto item = std::make_unique<CZQPV_LXImageObject>();
    item->setID(0);
    item->setImage(image);
    if (size_t(slot) < m_ImageObjectList.size())
        m_ImageObjectList[size_t(slot)] = std::move(item);
    else
        m_ImageObjectList.push_back(std::move(item));
}

void CZQPV_DlgImageMerge::SetActive(int n)
{
    // A negative number selects the last piece: 1 when the count is 2, and 0 when there is none.
    if (n < 0)
        n = std::max(0, GetImageCount() - 1);
    // The strip is given the index the model returns, which need not be the one asked for.
    const int index = m_pStitchController->SetActive(n);
    m_pStrip->setSelectedItem(index);
    m_pStrip->UpdateItem();
    m_pStrip->documentView()->update();
    m_pView->canvas()->update();
}

std::optional<int> CZQPV_DlgImageMerge::numberOfItemsInListView(CustomDocumentView*)
{
    int n = 0;
    for (int i = 0; i < GetImageCount(); ++i)
        if (slotUsed(i))
            ++n;
    return n;
}

const CZQPV_ListItem* CZQPV_DlgImageMerge::imageListViewItemAtIndex(CustomDocumentView*, int index)
{
    int slot = 0;
    // The strip counts used slots only. With slot 0 empty and slot 1 filled, position 0 of the
    // strip is slot 1.
    for (int i = 0, k = 0; i < GetImageCount(); ++i)
        if (slotUsed(i) && k++ == index) {
            slot = i;
            break;
        }
    if (size_t(slot) >= m_ImageObjectList.size() || !m_ImageObjectList[size_t(slot)])
        return nullptr;
    CZQPV_LXImageObject* item = m_ImageObjectList[size_t(slot)].get();
    // The turn is set on each request, in clockwise quarter turns, so a counterclockwise turn is
    // 3. The list keeps ownership of the returned item.
    switch (m_pStitchController->GetOrientation(slot)) {
    case CM_ROTATION_NONE: item->setRotate(0); break;
    case CM_ROTATION_CW: item->setRotate(1); break;
    case CM_ROTATION_HALF: item->setRotate(2); break;
    case CM_ROTATION_CCW: item->setRotate(3); break;
    default: break;
    }
    return item;
}

void CZQPV_DlgImageMerge::imageListViewSelectionDidChange(CZQPV_CustomListView* view)
{
    SetActive(view->selectedItem());
}

// ---- What the merge reads ----

QString CZQPV_DlgImageMerge::GetFileName() const
{
    return m_pStitchController ? m_pStitchController->GetFilePath() : QString();
}

int CZQPV_DlgImageMerge::GetImageCount() const
{
    return m_pStitchController ? m_pStitchController->GetImageCount() : 0;
}

SMergeItem* CZQPV_DlgImageMerge::GetItem()
{
    return m_pStitchController ? m_pStitchController->GetItem() : nullptr;
}

QRectF CZQPV_DlgImageMerge::GetCrop() const
{
    return m_pView ? m_pView->GetCrop() : QRectF();
}

// ---- The end ----

void CZQPV_DlgImageMerge::deleteAllPieces()
{
    // The canvas's cached images wrap the model's pixels, so they are dropped right after the
    // pieces, before a paint can come.
    m_pStitchController->DeleteAllItems();
    m_pView->DeleteCashe();
    m_pView->ResetRoupe();
    m_ImageObjectList.clear();
    m_pStrip->UpdateItem();
    m_pStrip->documentView()->update();
    UpdateUI();
}

bool CZQPV_DlgImageMerge::Exit(int code)
{
    // The merge runs in a dialog of its own loop, in which the user can reach this window again.
    static bool bIsBlock = false;
    // The block is static, so while one stitch window is ending, a call from any other is refused
    // too.
    if (bIsBlock || m_bEnded)
        return false;
    bIsBlock = true;
    // Lifts the block on every way out, including the early returns below.
    struct Unblock {
        ~Unblock() { bIsBlock = false; }
    } unblock;

    if (code == kExitSave) {
        // A field being edited commits its text first.
        QWidget* focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus)) {
            focus->clearFocus();
            focus->setFocus();
        }
    }
    if (m_UIItems.HasFieldError())
        return false;
    // The question appears only when the model asks for it, and answer 2 keeps the window open.
    if (code == kExitCancel && m_pStitchController && m_pStitchController->IsCancelStich() &&
        ErrorMessageBox(this, kQuestionDiscard) == 2)
        return false;

    // The dashes of the crop frame stand still during the merge; StartTimer follows whatever the
    // result, as the window may stay.
    m_pView->StopTimer();
    const int r = m_ScanModule.EndStitchScan(code, this, m_pParent, RBNID());
    m_pView->StartTimer();
    if (r == 1) {
        // After a result of 1 the user may go on with another stitch. The window is then emptied
        // and stays, so false is returned although the merge went through.
        if (m_ScanModule.RequireNextScan(m_pParent, CM_FUNCTION_STITCH, RBNID(), -1) == 1) {
            deleteAllPieces();
            return false;
        }
    } else if (r != 2) {
        // The merge failed and has been shown: the pieces stay for another save or a cancel.
        return false;
    }

    if (m_nOrgPage != 0)
        m_UIControll.SetValue(RBNID(), UIID::Function, m_nOrgPage);
    setCtrlAction(nullptr);
    // Set before the window is closed, because close() calls closeEvent, which would otherwise
    // start another Exit.
    m_bEnded = true;
    m_bEnding = true;
    m_pView->StopTimer();
    // Deletion waits for the event loop, so the members used below are still there after these
    // calls.
    switch (m_bIsSheetDialog) {
    case kModeless:
        close();
        deleteLater();
        break;
    case kApplicationModal:
        done(code);
        break;
    case kSheet:
        close();
        deleteLater();
        break;
    default:
        break;
    }
    m_bEnding = false;
    m_ImageObjectList.clear();
    // The strip and the view must let go before the model is destroyed.
    m_pStrip->setDataSource(nullptr);
    m_pView->releaseController();
    m_pStitchController.reset();
    // Called last, when this window no longer holds the model.
    if (m_function)
        m_function(m_pParent, RBNID());
    return true;
}

bool CZQPV_DlgImageMerge::windowShouldClose()
{
    if (Exit(kExitCancel))
        return true;
    // The window stays, so the cancelled input state is undone and its fields work again.
    m_UIItems.ResetInputCancel();
    return false;
}

void CZQPV_DlgImageMerge::closeEvent(QCloseEvent* event)
{
    // An ended window closes without a question; otherwise Exit decides, and a refusal keeps the
    // window open.
    if (m_bEnding || m_bEnded || windowShouldClose())
        event->accept();
    else
        event->ignore();
}

void CZQPV_DlgImageMerge::reject()
{
    // Escape arrives here. The base class is not called, since Exit closes the window itself when
    // it agrees.
    windowShouldClose();
}
