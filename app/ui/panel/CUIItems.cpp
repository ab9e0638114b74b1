// A panel: its rebuild and refresh from the settings controller, radio groups, controls and key
// loop, its events, the post-processing after an action, field errors and the revert of a dialog.
#include "ui/panel/CUIItems.h"

#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "base/Units.h"
#include "bindings/UIControllInterface.h"
#include "messages/ErrorMessageBox.h"
#include "ui/panel/CUIControlTarget.h"
#include "ui/panel/CUIHost.h"
#include "ui/panel/CUIOpener.h"
#include "ui/views/CZQPV_CustomTableView.h"
#include "ui/widgets/ControlWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <set>

namespace {

// Capacity set aside, not a limit: a page with more entries still works, but its vector
// reallocates while it grows.
constexpr int kReservedItems = 256;
// HasFieldError goes on answering true for this long after the last field message closed, even
// once its flag is down.
constexpr int kFieldErrorHoldMs = 1000;
// Counted as QString counts, in UTF-16 units, so a character outside the basic plane uses up two
// of the 64.
constexpr int kMaxPrefixLength = 64;

// The steady clock does not jump when the system time is set, so differences between two readings
// hold. A single reading has no calendar meaning.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// These fields hold a converted number with optional bounds. OnKillFocus parses and clamps their
// text, and FieldError counts their messages as field errors.
bool isLengthField(int id)
{
    return id == AppControl::CustomHeight || id == AppControl::CustomWidth || id == AppControl::CustomScale;
}

// A prefix cut to its first n characters, never between the two halves of a character.
QString cutPrefix(const QString& text, qsizetype n)
{
    QString cut = text.left(n);
    // A high surrogate at the end has lost its low half. With a pair in units 64 and 65, a cut at
    // 64 drops one more unit and leaves 63. The result can be empty, which OnKillFocus checks for.
    while (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

}  // namespace

// m_alive is the panel's life token. Queued host updates hold it only weakly, so once the panel is
// destroyed their lock fails and they do not touch its members.
CUIItems::CUIItems() : m_alive(std::make_shared<CUIItems*>(this))
{
    m_vecCtrlItems.reserve(kReservedItems);
}

CUIItems::~CUIItems()
{
    Release();
}

void CUIItems::Release()
{
    m_vecCtrlItems.clear();
}

QWidget* CUIItems::window() const
{
    return m_pParent ? m_pParent->window() : nullptr;
}

// Searches with a probe record built from the page and control id, so CUIItemCore's equality
// decides the match and the first one wins. It gives end() for an unknown id. The iterator dies
// when a rebuild clears the vector, so look it up again after anything that can run an event loop.
CUIItems::Iterator CUIItems::GetCtrl(int ctrlID)
{
    return std::find(m_vecCtrlItems.begin(), m_vecCtrlItems.end(), CUIItemCore(m_nRBNID, ctrlID, 0, 0));
}

QWidget* CUIItems::GetInstance(int ctrlID)
{
    const Iterator it = GetCtrl(ctrlID);
    return it == m_vecCtrlItems.end() ? nullptr : it->CtrlInstance();
}

// ---- Reading the page ----

CUIItemCore CUIItems::readEntry(int i, int& remembered, bool caption)
{
    // Each property has its own base id and the row index is added to it: the value of row 3 is
    // read at EntryValue + 3.
    const auto at = [&](uint32_t base) { return m_UIControll.GetValue(m_nRBNID, base + static_cast<uint32_t>(i)); };
    const int id = at(UIID::EntryControl);
    const int type = at(UIID::EntryType);
    // The refresh passes false and gets 0 here, because it copies value, visibility, enable state
    // and list into the records but not the caption.
    int stringID = caption ? at(UIID::EntryCaption) : 0;
    if (stringID == AppString::ReplacedCaption)
        stringID = AppString::ReplacementCaption;
    const int enable = at(UIID::EntryEnable);
    const int visible = at(UIID::EntryVisible);
    const int value = at(UIID::EntryValue);
    const int n = at(UIID::EntryListSize);
    std::vector<int> list;
    // Element j of row i sits at EntryList + j * EntryListStep + i. A size of zero or less leaves
    // the list empty.
    for (int j = 0; j < n; ++j)
        list.push_back(at(UIID::EntryList + static_cast<uint32_t>(j) * UIID::EntryListStep));
    // The caller passes the same variable for each row of a pass, so one row's value can end up in
    // the list of a later row. The remembering row must come first; otherwise 0 is appended.
    if (id == AppControl::RememberedValue)
        remembered = value;
    if (id == AppControl::TakesRememberedValue)
        list.push_back(remembered);
    CUIItemCore item(m_nRBNID, id, stringID, type, value, list);
    item.SetVisible(visible);
    item.SetEnable(enable);
    return item;
}

// With rebuild set, drops the records and reads the page anew; otherwise copies the controller's
// state into the records it already has. Both ways end in layout, then content, then focus, unless
// the refresh finds a negative count, a changed count or no matching row.
void CUIItems::UpdateUI(signed char rebuild)
{
    // Taken as a control id before anything is cleared, since the focused widget itself may not
    // outlive a rebuild.
    const int focus = focusedControl();
    if (rebuild) {
        m_bIsRequireUpdateLayout = 0;
        m_vecCtrlItems.clear();
        m_vecCtrlItems.reserve(kReservedItems);
        // Counts the controller's rows only, without the front-end items added below. The refresh
        // compares the controller's new count with this number, not with the size of the vector.
        m_nItemNum = m_UIControll.GetValue(m_nRBNID, UIID::PageEntryCount);
        m_nNeedlessRedraw = 0;
        int remembered = 0;
        for (int i = 0; i < m_nItemNum; ++i)
            m_vecCtrlItems.push_back(readEntry(i, remembered, true));
        // Front-end items must follow the controller's rows: the refresh, IsUpdate and RevertValue
        // all take index i below the count to be the controller's row i.
        for (const CUIItemCore& item : m_vecCtrlItemsFromFrontEnd)
            m_vecCtrlItems.push_back(item);
        // The opening values, kept in record order so that RevertValue can compare them with the
        // controller row by row.
        m_vecOrgValue.clear();
        for (const CUIItemCore& item : m_vecCtrlItems)
            m_vecOrgValue.push_back(item.Value());
        // The order matters: radio records carry their columns and members before their controls
        // are created, and the key loop can only chain controls that exist.
        groupRadios();
        createControls();
        setKeyViewLoop();
    } else {
        const int count = m_UIControll.GetValue(m_nRBNID, UIID::PageEntryCount);
        // Without a usable count the records stay as they are and are merely applied to the
        // controls again.
        if (count < 0) {
            UpdateUIContent();
            return;
        }
        if (count != m_nItemNum) {
            // Rows came or went: the host must rebuild; until then nothing changes on screen.
            m_bIsRequireUpdateLayout = 1;
            return;
        }
        // The last index stands for no visibility change; the first row that changes replaces it.
        // With 10 rows it starts at 9, and if rows 4 and 7 change it ends at 4.
        m_nNeedlessRedraw = count - 1;
        bool matched = false;
        int remembered = 0;
        for (int i = 0; i < count; ++i) {
            const CUIItemCore entry = readEntry(i, remembered, false);
            // A row whose record does not match the controller's entry keeps its old state instead
            // of taking values meant for another control.
            if (i >= static_cast<int>(m_vecCtrlItems.size()) || m_vecCtrlItems[static_cast<size_t>(i)] != entry)
                continue;
            matched = true;
            CUIItemCore& item = m_vecCtrlItems[static_cast<size_t>(i)];
            if (item.Visible() != entry.Visible() && m_nNeedlessRedraw == count - 1)
                m_nNeedlessRedraw = i;
            if (item.CtrlType() == CtrlType::WrappingLabel) {
                // Its wrapped height feeds the layout.
                item.SetUpdateString();
                item.UpdateString();
            }
            item.SetValue(entry.Value());
            item.SetVisible(entry.Visible());
            item.SetEnable(entry.Enable());
            // Other types keep their list. A radio's list in particular is the group made by
            // groupRadios, which the controller's list would overwrite.
            if (item.CtrlType() == CtrlType::Columns || item.CtrlType() == CtrlType::PopUp ||
                item.CtrlType() == CtrlType::ComboBox)
                item.SetItems(entry.Items());
        }
        // The records past the count are the front-end items. No controller row describes them, so
        // they are only flagged for an update.
        for (size_t i = static_cast<size_t>(count); i < m_vecCtrlItems.size(); ++i)
            m_vecCtrlItems[i].SetUpdate();
        // A single item whose layout changed can shift the ones around it, so one such flag marks
        // all the records.
        const bool layout = std::any_of(m_vecCtrlItems.begin(), m_vecCtrlItems.end(),
                                        [](const CUIItemCore& item) { return item.UpdateInfo() & UpdateFlag::Layout; });
        if (layout)
            for (CUIItemCore& item : m_vecCtrlItems)
                item.SetUpdateLayout();
        if (!matched)
            return;
    }
    LayoutUIItem();
    UpdateUIContent();
    restoreFocus(focus);
}

void CUIItems::UpdateUIContent()
{
    // A negative value in the main pop-up disables it and three dependent controls. This has to
    // happen in the records before the loop below hands their enable state to the controls.
    const Iterator main = GetCtrl(AppControl::HostFilledPopUpMain);
    if (main != m_vecCtrlItems.end() && main->Value() < 0)
        for (int id : {AppControl::HostFilledPopUpMain, AppControl::HostFilledPopUp, AppControl::RememberedValue,
                       AppControl::DisabledWithHostPopUp}) {
            const Iterator it = GetCtrl(id);
            if (it != m_vecCtrlItems.end())
                it->SetEnable(CM_DISABLED);
        }
    for (CUIItemCore& item : m_vecCtrlItems) {
        item.UpdateEnable();
        item.UpdateString();
        item.UpdateValue();
    }
}

bool CUIItems::IsUpdate()
{
    const int count = m_UIControll.GetValue(m_nRBNID, UIID::PageEntryCount);
    int remembered = 0;
    for (size_t i = 0; i < m_vecCtrlItems.size(); ++i) {
        if (static_cast<int>(i) >= count)
            return true;
        // Captions are read here, unlike in the refresh, because string ids are compared. The
        // remembered value is threaded through as in a rebuild, so the list that receives it has
        // the same length on both sides.
        const CUIItemCore entry = readEntry(static_cast<int>(i), remembered, true);
        const CUIItemCore& item = m_vecCtrlItems[i];
        if (item.CtrlID() != entry.CtrlID() || item.CtrlType() != entry.CtrlType() ||
            item.StringID() != entry.StringID() || item.Visible() != entry.Visible() || item.Value() != entry.Value() ||
            item.Items().size() != entry.Items().size())
            return true;
    }
    return false;
}

// ---- Radio groups, controls and the key loop ----

void CUIItems::groupRadios()
{
    // Slot 0 is kept for the number of columns and member ids start at index 1, which is why the
    // loops over a radio's items elsewhere begin at 1.
    std::vector<int> group{0};
    std::vector<size_t> members;
    int rows = 0;
    bool rowHasRadios = false;
    for (size_t i = 0; i < m_vecCtrlItems.size(); ++i) {
        CUIItemCore& item = m_vecCtrlItems[i];
        switch (item.CtrlType()) {
        // A new box or caption discards whatever was collected, so radios before it that met no
        // end marker are left without a group.
        case CtrlType::GroupBox:
        case CtrlType::GroupCaption:
            group = {0};
            members.clear();
            rows = 0;
            rowHasRadios = false;
            break;
        case CtrlType::Radio:
            group.push_back(item.CtrlID());
            members.push_back(i);
            rowHasRadios = true;
            break;
        // Only rows holding at least one radio count, so a row with just a label does not distort
        // the columns.
        case CtrlType::RowEnd:
            if (rowHasRadios)
                ++rows;
            rowHasRadios = false;
            break;
        case CtrlType::GroupBoxEnd:
        case CtrlType::GroupCaptionEnd:
            // The columns: the members divided by the rows, rounded up.
            group[0] = rows > 0 ? (rows + static_cast<int>(group.size()) - 2) / rows : 1;
            // Five radios over two rows make a list of 6, and (2 + 6 - 2) / 2 gives 3 columns.
            // Without a counted row it is 1. Each member gets the same list, so the whole group
            // can be reached from any one of them.
            for (size_t m : members)
                m_vecCtrlItems[m].SetItems(group);
            break;
        default:
            break;
        }
    }
}

void CUIItems::createControls()
{
    // A stack of open group boxes with the panel's parent at the bottom. New controls go into the
    // innermost box, and the bottom entry is not popped even if an end marker has no start.
    std::vector<QWidget*> parents{m_pParent};
    for (CUIItemCore& item : m_vecCtrlItems) {
        item.CreateItem(parents.back());
        // A box without a widget still pushes an entry, the current parent again, so that its end
        // marker pops its own entry and not an outer one.
        if (item.CtrlType() == CtrlType::GroupBox)
            parents.push_back(item.CtrlInstance() ? item.CtrlInstance() : parents.back());
        else if (item.CtrlType() == CtrlType::GroupBoxEnd && parents.size() > 1)
            parents.pop_back();
    }
}

void CUIItems::setKeyViewLoop()
{
    // Qt's focus chain is the window's loop: ordering the panel's focusable controls in item order
    // makes the chain run through them and, past the last, back to the first.
    std::vector<QWidget*> chain;
    for (const CUIItemCore& item : m_vecCtrlItems) {
        QWidget* control = item.CtrlInstance();
        if (!control)
            continue;
        // A radio record adds its own cell rather than the matrix, because several records can
        // share one matrix and each choice needs its place in the chain.
        if (item.CtrlType() == CtrlType::Radio) {
            if (auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(control))
                if (QWidget* cell = matrix->cellWithTag(item.CtrlID()))
                    chain.push_back(cell);
        } else if (auto* pair = qobject_cast<CZQPV_AddRemoveButtons*>(control)) {
            chain.push_back(pair->button(0));
            chain.push_back(pair->button(1));
        } else if (control->focusPolicy() & Qt::TabFocus) {
            chain.push_back(control);
        }
    }
    // Links neighbours pairwise, so with fewer than two focusable controls Qt's order is left
    // alone.
    for (size_t k = 1; k < chain.size(); ++k)
        QWidget::setTabOrder(chain[k - 1], chain[k]);
}

int CUIItems::focusedControl() const
{
    // Answers 0 when nothing inside the panel has the focus, which restoreFocus takes as nothing
    // to do.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !m_pParent || !m_pParent->isAncestorOf(focus))
        return 0;
    for (const CUIItemCore& item : m_vecCtrlItems) {
        QWidget* control = item.CtrlInstance();
        // The focus often sits on a child, such as the line edit inside an editable combo box, so
        // ancestors count as well.
        if (!control || (control != focus && !control->isAncestorOf(focus)))
            continue;
        // Radios sharing a matrix would all pass the ancestor test and the first would claim the
        // focus, so the cell itself must match.
        if (item.CtrlType() == CtrlType::Radio) {
            auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(control);
            if (!matrix || matrix->cellWithTag(item.CtrlID()) != focus)
                continue;
        }
        return item.CtrlID();
    }
    return 0;
}

void CUIItems::restoreFocus(int ctrlID)
{
    if (!ctrlID)
        return;
    const Iterator it = GetCtrl(ctrlID);
    if (it == m_vecCtrlItems.end() || !it->CtrlInstance())
        return;
    QWidget* control = it->CtrlInstance();
    // For a radio the focus belongs on the cell, not the matrix. A missing cell gives null, and
    // the focus is then left where it is.
    if (it->CtrlType() == CtrlType::Radio)
        if (auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(control))
            control = matrix->cellWithTag(ctrlID);
    if (control && QApplication::focusWidget() != control)
        control->setFocus();
}

// ---- Events ----

int CUIItems::OnClicked(int ctrlID)
{
    m_bIsUpdateFlag = 0;
    // Returns 1 if the panel has no such control and 0 in the other cases, including a control
    // that does not take clicks.
    Iterator clicked = GetCtrl(ctrlID);
    if (clicked == m_vecCtrlItems.end())
        return 1;
    // A range test: the numeric order of the CtrlType constants decides which controls react, so a
    // type added or moved there changes the answer.
    if (clicked->CtrlType() < CtrlType::FunctionButton || clicked->CtrlType() > CtrlType::ButtonSpace)
        return 0;
    CUIItemCore* item = &*clicked;
    // A push button can stand for the control whose id is its value.
    if (item->CtrlType() == CtrlType::PushButton && item->Value() != CM_ACTS_FOR_ITSELF) {
        // From here item may be another control's record while ctrlID stays the button's. The
        // action below therefore runs with the button's id and the other control's value.
        const Iterator standsFor = GetCtrl(item->Value());
        if (standsFor != m_vecCtrlItems.end())
            item = &*standsFor;
    }
    switch (item->CtrlType()) {
    // Only a button whose value is on or off flips; one with some other value keeps it.
    case CtrlType::IconButton:
        if (item->Value() == CM_ON || item->Value() == CM_OFF)
            item->SetValue(item->Value() == CM_ON ? CM_OFF : CM_ON);
        break;
    case CtrlType::CheckBox:
    case CtrlType::Disclosure:
        item->SetValue();
        break;
    case CtrlType::Radio:
        // The whole group is switched off before the clicked member goes on, so two members are
        // not left on together.
        for (size_t k = 1; k < item->Items().size(); ++k) {
            const Iterator member = GetCtrl(item->Items()[k]);
            if (member != m_vecCtrlItems.end())
                member->SetValue(CM_RADIO_OFF);
        }
        item->SetValue(CM_RADIO_ON);
        item->UpdateValue();
        break;
    default:
        break;
    }
    // Copied out because item points into the vector and dangles if the panel is rebuilt during
    // the print panel or the message box.
    const int itemID = item->CtrlID();
    if (itemID == AppControl::Print || itemID == AppControl::PrintPageLayout) {
        uiOpener().OpenPrintPanel(window(), m_nRBNID, itemID == AppControl::PrintPageLayout);
        // A panel runs its own loop: the panel may have been rebuilt meanwhile.
        const Iterator again = GetCtrl(itemID);
        if (again == m_vecCtrlItems.end())
            return 0;
        item = &*again;
    }
    if (ctrlID == AppControl::ChooseTemporaryFolder) {
        const Iterator folder = GetCtrl(AppControl::TemporaryFolder);
        if (folder != m_vecCtrlItems.end())
            folder->SetUpdateValue();
    }
    // Asked only when the click left the value on. The record is looked up again afterwards by
    // itemID, as after the print panel.
    if ((ctrlID == AppControl::QuestionReplace || ctrlID == AppControl::QuestionKeep) && item->Value() == CM_ON) {
        const int answer = FieldError(ctrlID, 0);
        const Iterator again = GetCtrl(itemID);
        if (again == m_vecCtrlItems.end())
            return 0;
        item = &*again;
        if (answer == 2)
            item->SetValue();
    }
    // A click is reported to the controller in this hook, after the value changed in the record.
    // OnSelendOK instead reports the choice before its action starts.
    item->SetPostProcess(this, &CUIItems::PostProcessOnClick);
    item->OnAction(ctrlID, item->Value(), window());
    return 0;
}

int CUIItems::OnSelendOK(int ctrlID, int value)
{
    m_bIsUpdateFlag = 0;
    const Iterator it = GetCtrl(ctrlID);
    if (it == m_vecCtrlItems.end())
        return 1;
    if (it->CtrlType() != CtrlType::PopUp && it->CtrlType() != CtrlType::ComboBox)
        return 0;
    // "Add", a custom size or scale are sent when their dialog answers.
    if (!CUIItemCore::OpensDialog(value) && value != it->Value())
        m_UIControll.SetUIAction(m_nRBNID, 1, ctrlID, value);
    // This method does not store the choice in the record; the refresh in the hook reads it back
    // from the controller.
    it->SetPostProcess(this, &CUIItems::PostProcessOnSelendOK);
    it->OnAction(ctrlID, value, window());
    return 0;
}

int CUIItems::OnKillFocus(int ctrlID, const QString& typed)
{
    m_bIsUpdateFlag = 0;
    Iterator it = GetCtrl(ctrlID);
    if (it == m_vecCtrlItems.end())
        return 1;
    if (it->CtrlType() != CtrlType::ComboBox && it->CtrlType() != CtrlType::NumberField &&
        it->CtrlType() != CtrlType::Slider)
        return -1;
    QString text = typed;
    if (isLengthField(ctrlID)) {
        // A scale is a plain number, whereas height and width are read in the unit the controller
        // currently displays.
        const int32_t unit = ctrlID == AppControl::CustomScale ? CM_UNIT_NUMBER
                                                                : m_UIControll.GetValue(m_nRBNID, UIID::DisplayUnit);
        // Compared as text in the form the stored value would be shown in, so leaving an untouched
        // field sends nothing and shows no message.
        if (text == LengthToString(it->Value(), unit))
            return -1;
        char valid = 0;
        int32_t result = StringToLength(text, unit, valid);
        bool wrong = valid == 0;
        if (valid) {
            const std::vector<int>& list = it->Items();
            // Entries 2 and 3 of the list are the lower and upper bound; a shorter list skips that
            // check. With bounds 100 and 500, an input converted to 700 is stored as 500 and still
            // reported as wrong.
            if (list.size() > 2 && result < list[2]) {
                result = list[2];
                wrong = true;
            }
            if (list.size() > 3 && result > list[3]) {
                result = list[3];
                wrong = true;
            }
        } else {
            // Text that cannot be read keeps the old value, which is written back so that the
            // field shows it again.
            result = it->Value();
        }
        const uint32_t setting = ctrlID == AppControl::CustomHeight ? UIID::CustomHeight
                                 : ctrlID == AppControl::CustomWidth ? UIID::CustomWidth
                                                                     : UIID::CustomScale;
        // Stored before the message appears, so the corrected number is in the controller even if
        // the panel is rebuilt while the box is open and this method returns early.
        m_UIControll.SetValue(m_nRBNID, setting, result);
        // The typed text is replaced by the bare converted number, because the shared code at the
        // end stores text in the record once more.
        text = QString::number(result);
        it->SetValue(text);
        it->UpdateValue();
        if (wrong) {
            FieldError(ctrlID, 0);
            it = GetCtrl(ctrlID);   // the message box runs its own loop
            if (it == m_vecCtrlItems.end())
                return 0;
        }
    } else if (ctrlID == AppControl::FilePrefix) {
        // The record's value serves as the key to the stored string. That prefix is the fallback
        // when the input is refused.
        const QString current = ReadStringData(m_nRBNID, it->Value());
        // Each check that fails shows its message: a cut prefix is still checked for its dot.
        std::vector<StatusCode> errors;
        if (text.isEmpty()) {
            errors.push_back(AppStatus::PrefixEmpty);
            text = current;
        } else {
            // Exactly 64 units pass. A 70-unit name starting with a dot is cut to 64, then fails
            // the visibility check as well: two messages appear and the current prefix returns.
            if (text.size() > kMaxPrefixLength) {
                errors.push_back(AppStatus::PrefixTooLong);
                text = cutPrefix(text, kMaxPrefixLength);
                if (text.isEmpty())
                    text = current;
            }
            if (!IsVisibleFileName(text)) {
                errors.push_back(AppStatus::PrefixHidden);
                text = current;
            }
        }
        // The final text is settled before the first message, so the boxes only inform and cannot
        // change what gets stored.
        for (StatusCode code : errors) {
            FieldError(ctrlID, code);
            it = GetCtrl(ctrlID);   // the message box runs its own loop
            if (it == m_vecCtrlItems.end())
                return 0;
        }
    }
    it->SetValue(text);
    // The value is read back from the record after SetValue, so the controller receives the number
    // the record holds and not the text.
    m_UIControll.SetUIAction(m_nRBNID, 2, ctrlID, it->Value());
    it->SetPostProcess(this, &CUIItems::PostProcessOnKillFocus);
    it->OnAction(ctrlID, -1, window());
    return 0;
}

// ---- Post-processing ----

void CUIItems::queueHostUpdate(bool layoutAlways, bool layoutWhenRequired, bool resize)
{
    // The host's rebuild destroys the records, among them the one whose hook is running: it runs
    // after the event instead.
    const QPointer<QWidget> host = window();
    if (!host || !HostOf(host))
        return;
    const std::weak_ptr<CUIItems*> panel = m_alive;
    // The host is the timer's context, so the call is dropped if the host is destroyed first. A
    // zero delay runs it once control is back in the event loop.
    QTimer::singleShot(0, host, [host, panel, layoutAlways, layoutWhenRequired, resize] {
        CUIHost* target = HostOf(host);
        if (!target)
            return;
        const std::shared_ptr<CUIItems*> items = panel.lock();
        // Read when the update runs, not when it is queued, so a refresh in between still counts.
        // A destroyed panel requires nothing.
        const bool required = items && (*items)->IsRequireUpdateLayout();
        if (layoutAlways || (layoutWhenRequired && required))
            target->UpdateUILayout();
        if (resize)
            target->ResizeToPanel();
        target->UpdateUI();
    });
}

void CUIItems::PostProcessOnClick(CUIItemCore* item)
{
    const int ctrlID = item->CtrlID();
    if (item->CtrlType() == CtrlType::Radio) {
        // The group is reported member by member.
        std::vector<std::pair<int, int>> members;
        // The pairs are copied before the first is sent, so reporting does not depend on the
        // records staying as they are. Members that are off are reported too.
        for (size_t k = 1; k < item->Items().size(); ++k) {
            const Iterator member = GetCtrl(item->Items()[k]);
            if (member != m_vecCtrlItems.end())
                members.emplace_back(member->CtrlID(), member->Value());
        }
        for (const auto& [id, value] : members)
            m_UIControll.SetUIAction(m_nRBNID, 0, id, value);
    } else {
        m_UIControll.SetUIAction(m_nRBNID, 0, ctrlID, item->Value());
    }
    // Must precede the queued update: this refresh raises the layout flag when the number of rows
    // changed.
    UpdateUI(0);
    if (CUIHost* host = HostOf(window()); host && host->HostKind() == CUIHost::Kind::DialogHost)
        queueHostUpdate(ctrlID == CM_FUNCTION_PREFERENCES_2, true, false);
}

void CUIItems::PostProcessOnSelendOK(CUIItemCore* item)
{
    const int ctrlID = item->CtrlID();
    UpdateUI(0);
    CUIHost* host = HostOf(window());
    if (!host)
        return;
    if (host->HostKind() == CUIHost::Kind::Preferences) {
        // In the preferences only a device change that altered the number of rows makes the host
        // lay out again. A dialog host is updated after each choice.
        if (m_bIsRequireUpdateLayout && ctrlID == AppControl::Device)
            queueHostUpdate(true, false, false);
    } else if (host->HostKind() == CUIHost::Kind::DialogHost) {
        queueHostUpdate(ctrlID == CM_FUNCTION_PREFERENCES_2 || ctrlID == AppControl::Device, true,
                        ctrlID == AppControl::Format);
    }
}

void CUIItems::PostProcessOnKillFocus(CUIItemCore*)
{
    UpdateUI(0);
}

// ---- Field errors and revert ----

int CUIItems::FieldError(int ctrlID, uint32_t code)
{
    // Answers 1 without a message when input is being cancelled or the control is gone. OnClicked
    // acts only on 2, so nothing is undone then.
    if (m_bIsInputCancel || GetCtrl(ctrlID) == m_vecCtrlItems.end())
        return 1;
    uint32_t message = AppStatus::InvalidInput;
    // Only the file prefix uses the caller's code; the other fields have a fixed message and their
    // callers pass 0.
    switch (ctrlID) {
    case AppControl::FilePrefix: message = code; break;
    case AppControl::QuestionReplace: message = AppStatus::QuestionImagesReplaced; break;
    case AppControl::QuestionKeep: message = AppStatus::QuestionImagesKept; break;
    case AppControl::CustomHeight: message = AppStatus::HeightOutOfRange; break;
    case AppControl::CustomScale: message = AppStatus::ScaleOutOfRange; break;
    case AppControl::CustomWidth: message = AppStatus::WidthOutOfRange; break;
    default: break;
    }
    // The user corrects the field; the window's function has not failed.
    const int answer = InputErrorMessageBox(window(), message);
    // The two questions are not errors and leave this state alone. The time is taken after the box
    // closes, so reading the message does not use up the hold time.
    if (ctrlID == AppControl::FilePrefix || isLengthField(ctrlID)) {
        m_bHasFieldError = 1;
        m_timeInvalidateInput = nowMs();
    }
    return answer;
}

bool CUIItems::HasFieldError() const
{
    // A time of 0 means no field error has happened yet; without that test a clock reading below
    // the hold time would pass for one.
    return m_bHasFieldError || (m_timeInvalidateInput != 0 && nowMs() - m_timeInvalidateInput < kFieldErrorHoldMs);
}

void CUIItems::RevertValue()
{
    const int count = m_UIControll.GetValue(m_nRBNID, UIID::PageEntryCount);
    // The saved list also covers front-end items at its end. Limiting the loop to the smaller
    // count keeps both sides on the controller's rows.
    const int n = std::min(count, static_cast<int>(m_vecOrgValue.size()));
    for (int i = 0; i < n; ++i) {
        const auto at = [&](uint32_t base) { return m_UIControll.GetValue(m_nRBNID, base + static_cast<uint32_t>(i)); };
        const int opening = m_vecOrgValue[static_cast<size_t>(i)];
        // Read afresh for each row, because undoing one setting may already have changed a later
        // one.
        if (at(UIID::EntryValue) == opening)
            continue;
        const int id = at(UIID::EntryControl);
        const int type = at(UIID::EntryType);
        // Uses the same action kinds as the events: 1 for a choice from a list, 0 for a click.
        // Rows of other types are passed over.
        if (type == CtrlType::PopUp || type == CtrlType::ComboBox)
            m_UIControll.SetUIAction(m_nRBNID, 1, id, opening);
        else if (type == CtrlType::CheckBox || type == CtrlType::Radio)
            m_UIControll.SetUIAction(m_nRBNID, 0, id, opening);
    }
}

// ---- The host's connections ----

void CUIItems::SetCtrlAction(CUIControlTarget* target)
{
    // Records can share a holder, as the radios of one matrix do. It must be handled once, or the
    // second record would clear the first one's connections.
    std::set<CUIControlHolder*> done;
    for (CUIItemCore& item : m_vecCtrlItems) {
        const std::shared_ptr<CUIControlHolder> holder = item.CtrlHolder();
        if (!holder || !holder->widget || !done.insert(holder.get()).second)
            continue;
        // Old connections go first, so calling this again does not make a click fire twice. A null
        // target stops here and leaves the controls disconnected.
        holder->clearActions();
        QWidget* control = holder->widget;
        const int id = item.CtrlID();
        if (auto* table = qobject_cast<CZQPV_CustomTableView*>(control))
            table->setDelegate(target);
        if (!target)
            continue;
        auto& actions = holder->actions;
        switch (item.CtrlType()) {
        case CtrlType::FunctionButton:
        case CtrlType::PushButton:
        case CtrlType::IconButton:
        case CtrlType::CheckBox:
        case CtrlType::Disclosure:
            actions.push_back(QObject::connect(static_cast<QAbstractButton*>(control), &QAbstractButton::clicked,
                                               control, [target, id] { target->OnClicked(id); }));
            break;
        case CtrlType::Radio:
            // One connection serves the whole matrix, so it forwards the clicked member's id and
            // not the id of the record being visited.
            if (auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(control))
                actions.push_back(QObject::connect(matrix->group(), &QButtonGroup::idClicked, control,
                                                   [target](int member) { target->OnClicked(member); }));
            break;
        case CtrlType::AddRemove:
            if (auto* pair = qobject_cast<CZQPV_AddRemoveButtons*>(control))
                for (int segment : {0, 1})
                    actions.push_back(QObject::connect(pair->button(segment), &QToolButton::clicked, control,
                                                       [target, tag = pair->tagOf(segment)] { target->OnClicked(tag); }));
            break;
        case CtrlType::PopUp:
            if (auto* popUp = qobject_cast<QComboBox*>(control))
                actions.push_back(QObject::connect(popUp, &QComboBox::activated, control, [target, id, popUp](int index) {
                    // A pop-up passes on the data stored with the entry, while the combo box below
                    // passes the index and leaves the lookup to the target.
                    target->OnSelendOK(id, popUp->itemData(index).toInt());
                }));
            break;
        case CtrlType::ComboBox:
            if (auto* combo = qobject_cast<QComboBox*>(control)) {
                actions.push_back(QObject::connect(combo, &QComboBox::activated, control,
                                                   [target, id](int index) { target->comboBoxSelectionDidChange(id, index); }));
                if (QLineEdit* edit = combo->lineEdit()) {
                    actions.push_back(QObject::connect(edit, &QLineEdit::editingFinished, control,
                                                       [target, id, edit] { target->controlTextDidEndEditing(id, edit->text()); }));
                    // The target may return a different text to show. Writing it back cannot loop,
                    // since QLineEdit does not emit textEdited for setText.
                    actions.push_back(QObject::connect(edit, &QLineEdit::textEdited, control, [target, id, edit](const QString& text) {
                        const QString shown = target->controlTextDidChange(id, true, text);
                        if (shown != text)
                            edit->setText(shown);
                    }));
                }
            }
            break;
        case CtrlType::NumberField:
        case CtrlType::TextField1:
        case CtrlType::TextField2:
        case CtrlType::TextField3:
            if (auto* field = qobject_cast<QLineEdit*>(control)) {
                actions.push_back(QObject::connect(field, &QLineEdit::editingFinished, control,
                                                   [target, id, field] { target->controlTextDidEndEditing(id, field->text()); }));
                actions.push_back(QObject::connect(field, &QLineEdit::textEdited, control,
                                                   [target, id](const QString& text) { target->controlTextDidChange(id, false, text); }));
            }
            break;
        case CtrlType::Slider:
            if (auto* slider = qobject_cast<QSlider*>(control)) {
                // The step becomes the slider's settings value when the knob is let go or a key moved it.
                const auto report = [this, target, id, slider] {
                    // The record is looked up when the signal fires, not captured, because a
                    // rebuild may have replaced it since.
                    const Iterator it = GetCtrl(id);
                    if (it != m_vecCtrlItems.end())
                        target->OnSlider(id, it->SliderValue(slider->value()));
                };
                actions.push_back(QObject::connect(slider, &QSlider::sliderReleased, control, report));
                // Steps during a drag are held back and sliderReleased sends the final one. Key
                // presses and other changes with the knob up are reported at once.
                actions.push_back(QObject::connect(slider, &QSlider::valueChanged, control, [slider, report](int) {
                    if (!slider->isSliderDown())
                        report();
                }));
            }
            break;
        default:
            break;
        }
    }
}
