// A control record's action: what a click, choice or ended edit of each control does (functions,
// help, small dialogs, settings switches), the dialogs it opens itself, and the hook through which
// its panel refreshes once the action is over.
#include "base/AppCodes.h"
#include "base/CustomSize.h"
#include "base/Strings.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "ui/panel/CUIHost.h"
#include "ui/panel/CUIItemCore.h"
#include "ui/panel/CUIItems.h"
#include "ui/panel/CUIOpener.h"
#include "ui/widgets/CZQPV_SelectFolderObject.h"

#include <QApplication>

namespace {

// The settings a custom-size or custom-scale dialog changes while it is open, as they were when it
// opened (one such dialog is open at a time).
int nOrgWidth = 0;
int nOrgHeight = 0;
int nOrgUnit = 0;
// Set by AddCustomScale and put back by EndAddCustomScale; the three above belong to the
// custom-size pair in the same way.
int nOrgScale = 0;

// Does nothing for a null window or one that hosts no panel, since HostOf gives null for both.
void resetDefaultButton(QWidget* window)
{
    if (CUIHost* host = HostOf(window))
        host->resetDefaultButton();
}

void setDefaultButton(QWidget* window)
{
    if (CUIHost* host = HostOf(window))
        host->setDefaultButton();
}

// The record of an end function's context, freeing the context (each is handed over once).
CUIItemCore* takeRecord(void* context)
{
    // The cast relies on the context coming from NewEndContext. The record is looked up before the
    // context is deleted, and the pointer must not be used again afterwards.
    auto* end = static_cast<CUIItemCore::EndContext*>(context);
    CUIItemCore* item = end ? end->get() : nullptr;
    delete end;
    return item;
}

// Ties a control to the list mode and the title of the dialog behind its "add" entry.
struct ApplicationList {
    int control;
    int mode;
    int title;
};
// Holds the controls for which OnAction calls AddApplication. A control added there needs a row
// here, or its "add" entry opens nothing.
constexpr ApplicationList kApplicationLists[] = {
    {AppControl::AfterScanApplication, 0, AppString::TitleApplication},
    {AppControl::AfterScanPrinter, 1, AppString::TitleApplication},
    {AppControl::AfterScanFolder, 2, AppString::TitleFolder},
    {AppControl::AfterScanOCR, 3, AppString::TitleApplication},
    {AppControl::SaveFolder, 4, AppString::TitleFolder},
    {AppControl::AfterScanMail, 5, AppString::TitleApplication},
    {AppControl::SendTo, 6, AppString::TitleFolder},
};

}  // namespace

bool CUIItemCore::OpensDialog(int value)
{
    // OnAction tests these same values under their controls, so an entry that opens a new dialog
    // has to be added in both places.
    return value == CM_ADD_APPLICATION || value == CM_PAPER_CUSTOM || value == CM_SCALE_CUSTOM;
}

// The result 1 means the action is over and the hook runs before returning; 3 means a dialog or
// function is still open, and its end function runs the hook instead.
int CUIItemCore::OnAction(int ctrlID, int value, QWidget* window)
{
    // Remembered here because a dialog or a rebuild can take the focus away;
    // InvoleCallbackFunction gives it back.
    m_pFirstResponder = window ? window->focusWidget() : QApplication::focusWidget();
    const int rbnid = m_nRBNID;
    // A function or dialog can run an event loop in which this panel is rebuilt: after it, the
    // record is used only when it still exists.
    const std::weak_ptr<CUIItemCore*> alive = m_alive;
    int result = 1;
    switch (ctrlID) {
    case CM_FUNCTION_AUTO: case CM_FUNCTION_PHOTO: case CM_FUNCTION_DOCUMENT: case CM_FUNCTION_COPY:
    case CM_FUNCTION_DRIVER_DIALOG: case CM_FUNCTION_CUSTOM: case CM_FUNCTION_OCR: case CM_FUNCTION_MAIL:
    case CM_FUNCTION_PDF: case CM_FUNCTION_STITCH_PIECE:
        result = m_ScanModule.ExecFunction(window, ctrlID, rbnid);
        break;
    case CM_FUNCTION_STITCH: case CM_PUSH_MFP_PC_3: case CM_PUSH_MFP_MAIL_3: case CM_FUNCTION_PREFERENCES_2:
    case AppControl::StitchFunction: case CM_FUNCTION_MAIN_2:
        // Registered before the call, so that the module already knows whose hook to run if the
        // function ends later.
        m_ScanModule.SetCallbackUIItem(this);
        result = m_ScanModule.ExecFunction(window, ctrlID, rbnid);
        break;
    // Both controls start the same function, so the function's id is passed instead of the
    // control's own.
    case AppControl::StitchPiece1: case AppControl::StitchPiece2:
        m_ScanModule.SetCallbackUIItem(this);
        result = m_ScanModule.ExecFunction(window, CM_FUNCTION_STITCH_PIECE, rbnid);
        break;
    case CM_PAGE_FEEDER: case CM_PAGE_FORMAT: case CM_PAGE_DUPLEX_OUTPUT:
        result = OpenSubDialog(ctrlID, window);
        break;
    // An ordinary paper size opens nothing: the result stays 1 and the hook runs at once.
    case AppControl::PaperSize:
        if (value == CM_PAPER_CUSTOM)
            result = AddCustomSize(value, window);
        break;
    case AppControl::CopyScale:
        if (value == CM_SCALE_CUSTOM)
            result = AddCustomScale(value, window);
        break;
    case AppControl::AfterScanApplication: case AppControl::AfterScanMail: case AppControl::AfterScanPrinter:
    case AppControl::AfterScanFolder: case AppControl::AfterScanOCR: case AppControl::SaveFolder:
    case AppControl::SendTo:
        if (value == CM_ADD_APPLICATION)
            result = AddApplication(ctrlID, window);
        break;
    // `m_nValue` must still hold the old device here; had the new choice been stored in the record
    // first, the two would be equal and nothing would load.
    case AppControl::Device:
        // Only another device than the current one is loaded.
        if (value != m_nValue)
            m_UIControll.Update(rbnid, 2);
        break;
    case AppControl::ChooseTemporaryFolder:
        result = SelectFolder();
        break;
    case AppControl::NetworkSelector:
    case AppControl::PushNetworkSelector:
        // The result stays 1, so if the record still exists after the call, InvoleCallbackFunction
        // gives the default button back.
        resetDefaultButton(window);
        uiOpener().OpenNetworkSelector(ctrlID == AppControl::NetworkSelector ? CM_FUNCTION_PULL_SELECTOR
                                                                             : CM_FUNCTION_PUSH_SELECTOR,
                                       AppString::Name, window, rbnid);
        break;
    case AppControl::HelpMain: case AppControl::HelpPage3: case AppControl::HelpPage2: case AppControl::HelpPage4:
    case AppControl::HelpWebMain: case AppControl::HelpWebPage3: case AppControl::HelpWebPage4:
    case AppControl::HelpSelector: case AppControl::HelpSource:
        result = uiOpener().LaunchManual(ctrlID, rbnid);
        break;
    // Turns the chosen caption's string id into the stored unit code; another value leaves the
    // unit alone.
    case AppControl::LengthUnit:
        if (value == AppString::UnitInch)
            m_UIControll.SetValue(rbnid, UIID::DisplayUnit, CM_UNIT_INCH);
        else if (value == AppString::UnitMillimetre)
            m_UIControll.SetValue(rbnid, UIID::DisplayUnit, CM_UNIT_MM);
        break;
    case AppControl::AutoScanMessage:
        // The setting becomes the opposite of `value`: CM_ON stores the "off" code, and anything
        // else stores the "on" code. The button information below works the same way.
        m_UIControll.SetValue(rbnid, UIID::AutoScanMessage, value == CM_ON ? CM_AUTO_MESSAGE_OFF : CM_AUTO_MESSAGE_ON);
        break;
    case AppControl::ButtonInformation:
        m_UIControll.SetValue(rbnid, UIID::ButtonInformation, value == CM_ON ? CM_BUTTON_INFO_OFF : CM_BUTTON_INFO_ON);
        break;
    default:
        break;
    }
    // 3: a dialog or a function runs on and ends the action (its end runs the hook).
    if (result == 3 || alive.expired())
        return result;
    // The function has ended within the call, so its registration is no longer needed. The
    // comparison keeps a registration that another record made meanwhile.
    if (m_ScanModule.CallbackUIItem() == this)
        m_ScanModule.SetCallbackUIItem(nullptr);
    InvoleCallbackFunction();
    // The hook may have destroyed this record, so only the local variable is used from here on.
    return result;
}

void CUIItemCore::InvoleCallbackFunction()
{
    // The hook may ask the host to rebuild the panel, which destroys this record: everything that
    // is needed afterwards is taken first.
    CUIItems* owner = m_pOwner;
    const PostProcess hook = m_pfnPostProcess;
    // Guarded pointers turn null if the rebuild deletes the widget or the window, and the steps
    // after the hook then do nothing.
    const QPointer<QWidget> responder = m_pFirstResponder;
    const QPointer<QWidget> window = m_pParentView ? m_pParentView->window() : nullptr;
    // Cleared before the call, so the hook cannot run twice for one action, and a new hook set
    // while it runs is not wiped out.
    m_pfnPostProcess = nullptr;
    if (owner && hook)
        (owner->*hook)(this);
    if (responder)
        responder->setFocus();
    // Also done without a hook, to match the reset made when a dialog was opened.
    setDefaultButton(window);
}

// ---- Dialogs ----

CUIDialogRequest CUIItemCore::SheetRequest(int dialogID, int title, int value, DlgMainEndFunc end, QWidget* window)
{
    resetDefaultButton(window);
    CUIDialogRequest request;
    request.dialogID = dialogID;
    request.title = title;
    request.value = value;
    request.showMode = CUIDialogRequest::kSheet;
    request.rbnid = m_nRBNID;
    request.end = end;
    // Each request carries its own context, which the end function frees, so one request must not
    // be ended twice.
    request.context = NewEndContext();
    request.parent = window;
    return request;
}

// The page id serves as dialog id and as value. An id that is neither feeder nor format gets the
// duplex output title.
int CUIItemCore::OpenSubDialog(int id, QWidget* window)
{
    const int title = id == CM_PAGE_FEEDER   ? AppString::TitleFeeder
                      : id == CM_PAGE_FORMAT ? AppString::TitleFormat
                                             : AppString::TitleDuplexOutput;
    uiOpener().OpenDialog(SheetRequest(id, title, id, EndOpenSubDialog, window));
    return 3;
}

// The exit code and value are ignored: the panel refreshes after a cancel too.
void CUIItemCore::EndOpenSubDialog(int, int, void* context)
{
    if (CUIItemCore* item = takeRecord(context))
        item->InvoleCallbackFunction();
}

// Returns 1 without opening anything when the control has no row in the table, so that OnAction
// finishes the action itself.
int CUIItemCore::AddApplication(int ctrlID, QWidget* window)
{
    const ApplicationList* list = nullptr;
    for (const ApplicationList& l : kApplicationLists)
        if (l.control == ctrlID)
            list = &l;
    if (!list)
        return 1;
    CUIDialogRequest request =
        SheetRequest(ctrlID == AppControl::SendTo ? AppDialog::SendList : AppDialog::ApplicationList, list->title, 0,
                     EndAddApplication, window);
    request.applicationMode = list->mode;
    // The entry that was chosen before "add".
    request.applicationIndex = m_nValue;
    uiOpener().OpenDialog(request);
    return 3;
}

void CUIItemCore::EndAddApplication(int result, int value, void* context)
{
    CUIItemCore* item = takeRecord(context);
    if (!item)
        return;
    // SetValue reads a number below the list size as a position, so with a list of four entries a
    // returned 2 selects the third. The next call therefore passes the resulting `m_nValue`, not
    // `value`.
    if (result == 1)
        item->SetValue(value);
    // Also after a cancel: the pop-up shows the record's value again instead of "add".
    m_UIControll.SetUIAction(item->m_nRBNID, 1, item->m_nCtrlID, item->m_nValue);
    // Here the control is only flagged for a refresh, whereas runEndedDialog updates it directly.
    item->SetUpdateString();
    item->SetUpdateValue();
    item->InvoleCallbackFunction();
}

// The stored settings are saved before anything is written, since the dialog works on the live
// settings. With a stored width of -1, a usable width is written for the dialog, and a cancel
// writes -1 back.
int CUIItemCore::AddCustomSize(int value, QWidget* window)
{
    nOrgWidth = m_UIControll.GetValue(m_nRBNID, UIID::CustomWidth);
    nOrgHeight = m_UIControll.GetValue(m_nRBNID, UIID::CustomHeight);
    nOrgUnit = m_UIControll.GetValue(m_nRBNID, UIID::DisplayUnit);
    // A size never set (-1) or outside the range opens as the paper size in use; a cancel puts
    // the stored one back.
    const CustomSize::Size open = CustomSize::SizeToOpen({nOrgWidth, nOrgHeight}, m_nValue);
    if (open != CustomSize::Size{nOrgWidth, nOrgHeight}) {
        m_UIControll.SetValue(m_nRBNID, UIID::CustomWidth, open.width);
        m_UIControll.SetValue(m_nRBNID, UIID::CustomHeight, open.height);
    }
    // The control's own id doubles as the dialog id.
    uiOpener().OpenDialog(SheetRequest(m_nCtrlID, AppString::TitleCustomSize, value, EndAddCustomSize, window));
    return 3;
}

int CUIItemCore::AddCustomScale(int value, QWidget* window)
{
    nOrgScale = m_UIControll.GetValue(m_nRBNID, UIID::CustomScale);
    // Written only when the stored scale cannot be opened as it is; `nOrgScale` keeps the earlier
    // number for a cancel.
    if (const int32_t open = CustomSize::ScaleToOpen(nOrgScale); open != nOrgScale)
        m_UIControll.SetValue(m_nRBNID, UIID::CustomScale, open);
    uiOpener().OpenDialog(SheetRequest(m_nCtrlID, AppString::TitleCustomScale, value, EndAddCustomScale, window));
    return 3;
}

// After a cancel `m_nValue` is still the earlier choice, so passing it on and updating the control
// replaces the custom entry on show. The hook comes last because it may destroy this record.
void CUIItemCore::runEndedDialog(int result, int value)
{
    if (result == 1)
        SetValue(value);
    m_UIControll.SetUIAction(m_nRBNID, 1, m_nCtrlID, m_nValue);
    SetUpdateString();
    UpdateString();
    SetUpdateValue();
    UpdateValue();
    InvoleCallbackFunction();
}

void CUIItemCore::EndAddCustomSize(int result, int value, void* context)
{
    CUIItemCore* item = takeRecord(context);
    if (result != 1) {
        // A cancel takes back what the dialog's fields changed while it was open.
        const int rbnid = item ? item->m_nRBNID : AppInstance::Launch;
        m_UIControll.SetValue(rbnid, UIID::CustomWidth, nOrgWidth);
        m_UIControll.SetValue(rbnid, UIID::CustomHeight, nOrgHeight);
        m_UIControll.SetValue(rbnid, UIID::DisplayUnit, nOrgUnit);
    }
    if (item)
        item->runEndedDialog(result, value);
}

void CUIItemCore::EndAddCustomScale(int result, int value, void* context)
{
    CUIItemCore* item = takeRecord(context);
    // Same order as for the custom size: first the setting is restored, then the record, if it
    // still exists, is refreshed.
    if (result != 1) {
        const int rbnid = item ? item->m_nRBNID : AppInstance::Launch;
        m_UIControll.SetValue(rbnid, UIID::CustomScale, nOrgScale);
    }
    if (item)
        item->runEndedDialog(result, value);
}

// ---- Folder choice ----

int CUIItemCore::SelectFolder()
{
    QWidget* window = m_pParentView ? m_pParentView->window() : nullptr;
    resetDefaultButton(window);
    CZQPV_SelectFolderObject* chooser = CZQPV_SelectFolderObject::selectFolderObject();
    // Context and end function are set before the chooser opens, so that they are in place however
    // soon it ends. The 3 returned below makes OnAction leave the hook to EndSelectFoler.
    chooser->setThis(NewEndContext());
    chooser->setFunction(EndSelectFoler);
    chooser->SelectFolder(window, true, ReadStringData(m_nRBNID, static_cast<int>(UIID::TemporaryFolder)));
    return 3;
}

void CUIItemCore::EndSelectFoler(int result, const QString& path, void* context)
{
    CUIItemCore* item = takeRecord(context);
    if (!item)
        return;
    if (result == CZQPV_SelectFolderObject::kCancel) {
        // Nothing changes and no hook runs; the window gets its default button back.
        setDefaultButton(item->m_pParentView ? item->m_pParentView->window() : nullptr);
        return;
    }
    // An empty path keeps the stored folder, but the hook still runs.
    if (!path.isEmpty())
        WriteStringData(item->m_nRBNID, UIID::TemporaryFolder, path);
    item->InvoleCallbackFunction();
}

// Uses the same folder chooser as SelectFolder, but the result goes into this record's value
// instead of the temporary folder setting.
int CUIItemCore::SelectFile(int)
{
    QWidget* window = m_pParentView ? m_pParentView->window() : nullptr;
    resetDefaultButton(window);
    CZQPV_SelectFolderObject* chooser = CZQPV_SelectFolderObject::selectFolderObject();
    chooser->setThis(NewEndContext());
    chooser->setFunction(EndSelectFile);
    chooser->SelectFolder(window, true, QString());
    return 3;
}

void CUIItemCore::EndSelectFile(int result, const QString& path, void* context)
{
    CUIItemCore* item = takeRecord(context);
    if (!item)
        return;
    if (result == CZQPV_SelectFolderObject::kCancel) {
        setDefaultButton(item->m_pParentView ? item->m_pParentView->window() : nullptr);
        return;
    }
    // The control type decides where the path lands: for a path field it becomes the string whose
    // id is `m_nValue`.
    item->SetValue(path);
    item->UpdateValue();
    item->InvoleCallbackFunction();
}

// Returns 1 because no dialog is left open. SetValue only flags the change; the control is not
// updated here.
int CUIItemCore::ResetFile(int)
{
    SetValue(QStringLiteral(""));
    return 1;
}
