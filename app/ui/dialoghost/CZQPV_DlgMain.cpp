// The dialog host window: its properties, the show modes and the modal loop, the end of a window
// with its exit code and completion call, closing, the default button, the dialogs' own refresh
// and the events of its controls.
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include "base/AppCodes.h"
#include "base/Strings.h"
#include "bindings/UIControllInterface.h"
#include "messages/MessagePresenter.h"
#include "startup/CZQPV_AppDelegate.h"
#include "ui/views/CZQPV_CustomView.h"
#include "ui/widgets/AppMenus.h"
#include "windowing/WindowPlacement.h"

#include <VORDAK/CZQPV_ICABonjour.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

namespace {

// The application menu's preferences item and the window menu's zoom item.
constexpr int kMenuPreferences = 1001;
constexpr int kMenuZoom = 3001;
// The application lists' add and remove segments.
constexpr int kAddSegment = 8011;
constexpr int kRemoveSegment = 8012;

constexpr Qt::WindowFlags kTitledClosable = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
// Application-modal windows have no close or minimise box.
constexpr Qt::WindowFlags kTitledOnly = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

bool offscreen()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

bool isListDialog(int id)
{
    return id == AppDialog::ApplicationList || id == AppDialog::SendList;
}

bool isSelector(int id)
{
    return id == CM_FUNCTION_PULL_SELECTOR || id == CM_FUNCTION_PUSH_SELECTOR;
}

}  // namespace

CZQPV_DlgMain::CZQPV_DlgMain() : QDialog(nullptr, kTitledClosable)
{
    m_oldProgressData.uiScanStatusMsg = 2;
    m_pContent = new CZQPV_CustomView(this);
    m_UIItems.Init(m_pContent);
    setSizeGripEnabled(false);
}

CZQPV_DlgMain* CZQPV_DlgMain::dlgMain()
{
    return new CZQPV_DlgMain();
}

void CZQPV_DlgMain::OpenTestDialog(int rbnid, uint32_t number)
{
    // The four turn-over dialogs, then the auto-scan message and the panels 8117 to 8124.
    constexpr int kTurnOver[] = {AppDialog::TurnOverTopLong, AppDialog::TurnOverTopShort, AppDialog::TurnOverLeftLong,
                                 AppDialog::TurnOverLeftShort};
    constexpr uint32_t kFirst = 0xFF01;
    constexpr uint32_t kLastTurnOver = 0xFF04;
    constexpr uint32_t kLastPanel = 0xFF0C;
    CZQPV_DlgMain* dlg = dlgMain();
    dlg->SetRBNID(rbnid);
    if (number >= kFirst && number <= kLastTurnOver)
        dlg->setCtrlID(kTurnOver[number - kFirst]);
    else if (number > kLastTurnOver && number <= kLastPanel)
        dlg->setCtrlID(AppDialog::AutoScanMessage + static_cast<int>(number - kLastTurnOver - 1));
    dlg->setWindowTitle(number <= kLastTurnOver ? AppString::TitleTurnOver : AppString::Name);
    dlg->setValue(0);
    dlg->setFunction(nullptr);
    dlg->DoModal(nullptr, kApplicationModal);
}

CZQPV_DlgMain::~CZQPV_DlgMain()
{
    // The worker has handed its end over by now (the window is deleted only after that); the
    // save dialog's loader stops at its next file or row.
    m_bStopLoader = true;
    if (m_OperationQueue.joinable())
        m_OperationQueue.join();
    // The Bonjour list holds a plain pointer to the pull selector.
    if (m_nCtrlID == CM_FUNCTION_PULL_SELECTOR && CZQPV_ICABonjour::sharedInstance().delegate() == this)
        CZQPV_ICABonjour::sharedInstance().setDelegate(nullptr);
    releaseThumbnails();
    m_UIItems.Release();
}

void CZQPV_DlgMain::SetRBNID(int rbnid)
{
    m_nRBNID = rbnid;
    m_UIItems.SetRBNID(rbnid);
}

void CZQPV_DlgMain::setCtrlID(int id)
{
    // Only the launch instance's opener gets its page back; a reopen's instance serves one window.
    if (m_nRBNID == AppInstance::Launch)
        m_nOrgPage = m_UIControll.GetValue(m_nRBNID, UIID::Function);
    // The application lists read and write the opener's page's lists, for either instance.
    if (isListDialog(id))
        m_nListPage = m_UIControll.GetValue(m_nRBNID, UIID::Function);
    m_nCtrlID = id;
    m_UIControll.SetValue(m_nRBNID, UIID::Function, id);
}

// ---- Showing ----

int CZQPV_DlgMain::DoModal(QWidget* parent, int mode)
{
    m_bIsSheetDialog = mode;
    if (parent)
        setParent(parent->window(), windowFlags());
    if (mode == kApplicationModal)
        setWindowFlags(kTitledOnly);
    QDialog::setWindowTitle(ReadStringData(m_nRBNID, m_nWindowTitle));
    // The main window carries the application's menus (the platform has no menu bar of its own).
    if (m_nCtrlID == CM_FUNCTION_MAIN && !m_pMenuBar)
        if (CZQPV_AppDelegate* app = CZQPV_AppDelegate::shared()) {
            m_pMenuBar = new QMenuBar(this);
            for (QMenu* menu : app->menus().menus())
                m_pMenuBar->addMenu(menu);
        }

    UpdateUILayout();
    setDefaultButton();
    // The dialogs' own starts: the application lists (8101, 8130) and the pull-scan selector
    // (8115) join here with their windows.
    if (m_nCtrlID == AppDialog::Progress)
        startProgress();
    if (isListDialog(m_nCtrlID))
        startApplicationList();
    if (isSelector(m_nCtrlID))
        startSelector();
    // The save dialog: without its thumbnail strip it is not shown.
    if (m_nCtrlID == CM_PAGE_SAVE_DIALOG && !startSaveDialog())
        return kExitCancel;
    UpdateUI();

    m_bShown = true;
    switch (mode) {
    case kModeless: {
        // Centred over the window it belongs to, else on the screen, its frame on the screen.
        PlaceOver(this, parent);
        show();
        raise();
        activateWindow();
        return 3;
    }
    case kApplicationModal:
        if (const int answer = answerWithoutUser(); answer != 0 && !messagePresenter().canWaitForAnswer())
            takeAnswerWithoutUser(answer);
        return runModal();
    case kSheet:
        open();
        return 3;
    default:
        m_bShown = false;
        // Nothing keeps it: it goes once control is back in the event loop, unless a worker
        // still has to end it.
        if (!m_OperationQueue.joinable())
            deleteLater();
        return 1;
    }
}

int CZQPV_DlgMain::runModal()
{
    const int result = exec();
    // The worker ends the loop from its last step: it is done once the loop is over.
    if (m_OperationQueue.joinable())
        m_OperationQueue.join();
    // The opener reads the results right after this returns; the window goes afterwards.
    deleteLater();
    return result;
}

// ---- The end ----

bool CZQPV_DlgMain::Exit(int code)
{
    if (m_bEnded)
        return true;
    if (code == kExitOK || code == kExitCancel) {
        // A field being edited commits its text (and may find it wrong) before the window ends.
        QWidget* focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus))
            focus->clearFocus();
    }
    if (m_UIItems.HasFieldError())
        return false;
    // The dialogs' own checks: the application lists (8101, 8130) and the network selectors
    // (8115, 8116) join here with their windows.
    if (m_nCtrlID == CM_PAGE_SAVE_DIALOG && !exitSaveDialog(code))
        return false;
    if (code == kExitOK && !customValuesInRange())
        return false;
    if (m_nCtrlID == AppDialog::Progress) {
        // The progress window ends with its job only.
        if (code != kExitWorker)
            return false;
        endProgress();
    }
    if (isSelector(m_nCtrlID) && !exitSelector(code))
        return false;
    if (isListDialog(m_nCtrlID))
        exitApplicationList(code);
    setCtrlAction(nullptr);
    if (code == kExitCancel && m_nCtrlID != CM_FUNCTION_MAIN)
        m_UIItems.RevertValue();
    if (m_nOrgPage != 0)
        m_UIControll.SetValue(m_nRBNID, UIID::Function, m_nOrgPage);
    m_UIItems.Release();

    m_bEnded = true;
    m_bEnding = true;
    switch (m_bIsSheetDialog) {
    case kApplicationModal:
        done(code);
        break;
    case kSheet:
        done(code);
        close();
        deleteLater();
        break;
    case kModeless:
        close();
        deleteLater();
        break;
    default:
        hide();
        deleteLater();
        break;
    }
    m_bEnding = false;
    m_stringList.clear();
    releaseThumbnails();
    m_strPrefix.clear();
    m_strPrefixWODate.clear();
    if (m_function)
        m_function(code, m_nValue, m_This);
    return true;
}

bool CZQPV_DlgMain::customValuesInRange()
{
    // A field checks what the user types; a value nobody typed (one the settings held, or their
    // defaults) is checked here, with the field's own message.
    for (int id : {AppControl::CustomWidth, AppControl::CustomHeight, AppControl::CustomScale}) {
        const CUIItems::Iterator it = m_UIItems.GetCtrl(id);
        if (it == m_UIItems.GetItem().end())
            continue;
        const std::vector<int>& range = it->Items();
        if (range.size() > 3 && (it->Value() < range[2] || it->Value() > range[3])) {
            m_UIItems.FieldError(id, 0);
            return false;
        }
    }
    return true;
}

bool CZQPV_DlgMain::ShouldCloseWindow()
{
    return m_nCtrlID == CM_PAGE_SAVE_DIALOG ? Exit(kExitCancel) : true;
}

bool CZQPV_DlgMain::windowShouldClose()
{
    m_UIItems.ResetFieldError();
    if (Exit(kExitCancel))
        return true;
    m_UIItems.ResetInputCancel();
    return false;
}

void CZQPV_DlgMain::closeEvent(QCloseEvent* event)
{
    // Exit's own closing, or the close box (window managers may show one in spite of the hints).
    if (m_bEnding || m_bEnded || windowShouldClose())
        event->accept();
    else
        event->ignore();
}

void CZQPV_DlgMain::reject()
{
    // Escape is a dialog's close box; the main window is no dialog and stays, as a desktop's
    // main windows do.
    if (m_nCtrlID == CM_FUNCTION_MAIN)
        return;
    windowShouldClose();
}

// ---- The default button ----

void CZQPV_DlgMain::setDefaultButton()
{
    for (QPushButton* button : m_pContent->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    if (auto* ok = qobject_cast<QPushButton*>(m_UIItems.GetInstance(AppControl::OK)))
        ok->setDefault(true);
}

void CZQPV_DlgMain::resetDefaultButton()
{
    for (QPushButton* button : m_pContent->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

// ---- The dialogs' own refresh ----

void CZQPV_DlgMain::UpdateUI()
{
    // The save dialog (3327), the application lists (8101, 8130) and the network selectors (8115,
    // 8116) refresh here with their windows.
    if (m_nCtrlID == CM_PAGE_SAVE_DIALOG) {
        updateSaveDialog();
    } else if (isListDialog(m_nCtrlID)) {
        updateApplicationList();
    } else if (isSelector(m_nCtrlID)) {
        updateSelector();
    } else if (m_nCtrlID == AppControl::PaperSize) {
        const auto item = [this](int id) {
            const CUIItems::Iterator it = m_UIItems.GetCtrl(id);
            return it == m_UIItems.GetItem().end() ? nullptr : &*it;
        };
        if (CUIItemCore* width = item(AppControl::CustomWidth)) {
            width->SetValue(m_UIControll.GetValue(m_nRBNID, UIID::CustomWidth));
            width->SetUpdateValue();
        }
        if (CUIItemCore* height = item(AppControl::CustomHeight)) {
            height->SetValue(m_UIControll.GetValue(m_nRBNID, UIID::CustomHeight));
            height->SetUpdateValue();
        }
        for (int id : {AppControl::SizeUnitLabelLetter, AppControl::SizeUnitLabel})
            if (CUIItemCore* label = item(id))
                label->SetUpdateString();
        if (CUIItemCore* unit = item(AppControl::LengthUnit)) {
            unit->SetValue(m_UIControll.GetValue(m_nRBNID, UIID::DisplayUnit) == CM_UNIT_INCH ? AppString::UnitInch
                                                                                                 : AppString::UnitMillimetre);
            unit->SetUpdateValue();
        }
        if (CUIItemCore* i = item(AppControl::CustomWidth))
            i->UpdateValue();
        if (CUIItemCore* i = item(AppControl::SizeUnitLabelLetter))
            i->UpdateString();
        if (CUIItemCore* i = item(AppControl::CustomHeight))
            i->UpdateValue();
        if (CUIItemCore* i = item(AppControl::SizeUnitLabel))
            i->UpdateString();
        if (CUIItemCore* i = item(AppControl::LengthUnit))
            i->UpdateValue();
    } else if (m_nCtrlID == AppControl::CopyScale) {
        const CUIItems::Iterator scale = m_UIItems.GetCtrl(AppControl::CustomScale);
        if (scale != m_UIItems.GetItem().end()) {
            scale->SetValue(m_UIControll.GetValue(m_nRBNID, UIID::CustomScale));
            scale->SetUpdateValue();
            scale->UpdateValue();
        }
    }
}

// ---- Events of the controls ----

void CZQPV_DlgMain::setCtrlAction(CUIControlTarget* target)
{
    m_UIItems.SetCtrlAction(target);
}

void CZQPV_DlgMain::OnClicked(int tag)
{
    const int width = m_UIItems.GetWidth();
    const int height = m_UIItems.GetHeight();
    m_UIItems.ResetFieldError();
    // A function can run its own loops (a whole scan) in which this window may go.
    const QPointer<CZQPV_DlgMain> alive(this);
    switch (tag) {
    case AppControl::OK:
        Exit(kExitOK);
        break;
    case AppControl::Cancel:
        m_UIItems.SetInputCancel();
        Exit(kExitCancel);
        m_UIItems.ResetInputCancel();
        break;
    case AppControl::MultiPageEnd:
    case AppControl::MultiPageNext:
    case AppControl::ScanCancel:
        progressButton(tag);
        break;
    case AppControl::RotateLeft:
    case AppControl::RotateRight:
        // The save dialog's turns; the control model hears the click as well.
        ThumbnailRotate(tag);
        m_UIItems.OnClicked(tag);
        break;
    // The application lists' buttons (8011, 8012) and the pull-scan selector's saving (9320).
    case kAddSegment:
    case kRemoveSegment:
        if (isListDialog(m_nCtrlID))
            applicationListClicked(tag);
        else
            m_UIItems.OnClicked(tag);
        break;
    case AppControl::PushNetworkSelector:
        // The pull choice is stored before the push selector reads the list.
        if (m_nCtrlID == CM_FUNCTION_PULL_SELECTOR)
            SetNWPullScanSettings(false);
        m_UIItems.OnClicked(tag);
        break;
    default:
        m_UIItems.OnClicked(tag);
        if (alive && (tag == AppControl::RestoreDefaults || tag == AppControl::DateFolder))
            UpdateUI();
        break;
    }
    if (!alive || m_bEnded)
        return;
    const int newWidth = m_UIItems.GetWidth();
    const int newHeight = m_UIItems.GetHeight();
    if (newWidth == width && newHeight == height)
        return;
    // The panel grew or shrank: the window follows, keeping its bottom-left corner.
    m_UIItems.SetResizeFlag(0);
    const int menu = m_pMenuBar ? m_pMenuBar->height() : 0;
    const QRect from = geometry();
    const int windowWidth = widthForPanel(newWidth);
    const QRect to(from.x(), from.y() + from.height() - (newHeight + menu), windowWidth, newHeight + menu);
    m_pContent->setGeometry((windowWidth - newWidth) / 2, menu, newWidth, newHeight);
    if (m_pMenuBar)
        m_pMenuBar->setGeometry(0, 0, windowWidth, menu);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (offscreen() || !isVisible()) {
        setGeometry(to);
        setFixedSize(to.size());
    } else {
        auto* animation = new QPropertyAnimation(this, "geometry", this);
        animation->setDuration(150);
        animation->setStartValue(from);
        animation->setEndValue(to);
        connect(animation, &QPropertyAnimation::finished, this, [this, to] { setFixedSize(to.size()); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_UIItems.SetResizeFlag(1);
}

void CZQPV_DlgMain::OnSelendOK(int tag, int value)
{
    m_UIItems.OnSelendOK(tag, value);
    // The rebuild destroys the pop-up whose signal is running: it follows the event.
    QTimer::singleShot(0, this, [this] {
        if (m_bEnded)
            return;
        if (m_UIItems.IsRequireUpdateLayout())
            UpdateUILayout();
        UpdateUI();
    });
}

// ---- Menus ----

void CZQPV_DlgMain::showPreferences()
{
    if (m_UIItems.GetCtrl(CM_FUNCTION_PREFERENCES_2) != m_UIItems.GetItem().end())
        OnClicked(CM_FUNCTION_PREFERENCES_2);
}

bool CZQPV_DlgMain::validateMenuItem(int tag)
{
    if (tag == kMenuPreferences)
        return m_UIItems.GetCtrl(CM_FUNCTION_PREFERENCES_2) != m_UIItems.GetItem().end();
    // These windows are never resizable.
    if (tag == kMenuZoom)
        return false;
    return true;
}

// ---- The help buttons' tool tips ----

QString CZQPV_DlgMain::stringForToolTip(int ctrlID) const
{
    const bool web = m_UIControll.GetValue(m_nRBNID, UIID::ManualKind) == CM_WEB_MANUAL;
    int string = ctrlID;
    if (web) {
        switch (ctrlID) {
        case AppControl::HelpMain: string = AppControl::HelpWebMain; break;
        case AppControl::HelpPage3: string = AppControl::HelpWebPage3; break;
        case AppControl::HelpPage4: string = AppControl::HelpWebPage4; break;
        default: break;
        }
    }
    return ReadStringData(m_nRBNID, string);
}

bool CZQPV_DlgMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* view = qobject_cast<QWidget*>(watched);
        const QString text = view ? stringForToolTip(view->property("ctrlID").toInt()) : QString();
        if (view && !text.isEmpty())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, view);
        else
            QToolTip::hideText();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
