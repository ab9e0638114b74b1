// A control record: construction, copies, its values and lists, and its size rule.
#include "ui/panel/CUIItemCore.h"

#include "base/AppCodes.h"
#include "base/Strings.h"
#include "bindings/ScanModuleInterface.h"
#include "ui/views/ControlMetrics.h"
#include "ui/widgets/ControlWidgets.h"

#include <QComboBox>
#include <QDebug>

#include <cmath>

namespace {

// For these two types SetValue(int) accepts a list position as well as an element.
bool isPopUpOrCombo(int type)
{
    return type == CtrlType::PopUp || type == CtrlType::ComboBox;
}

}  // namespace

// ---- The control holder ----

void CUIControlHolder::clearActions()
{
    // The list is emptied after the disconnects, so a second call does nothing.
    for (const QMetaObject::Connection& c : actions)
        QObject::disconnect(c);
    actions.clear();
}

// Runs when the last record sharing the control lets go. The connections end first, so that
// signals sent while the control is hidden, such as a lost focus, no longer reach the host.
// `widget` is already null when Qt deleted the control with its parent.
CUIControlHolder::~CUIControlHolder()
{
    clearActions();
    if (widget) {
        // Deleted later: the control may be the one whose signal is being delivered.
        widget->hide();
        widget->deleteLater();
    }
}

// ---- Construction ----

std::vector<PVSize> CUIItemCore::m_vecCtrlSize;

CUIItemCore::CUIItemCore()
{
    init(0xFFFF, 0, 0, 0, 0, {});
}

CUIItemCore::CUIItemCore(int rbnid, int ctrlID, int stringID)
{
    init(rbnid, ctrlID, stringID, 0, 0, {});
}

CUIItemCore::CUIItemCore(int rbnid, int ctrlID, int stringID, int type)
{
    init(rbnid, ctrlID, stringID, type, 0, {});
}

CUIItemCore::CUIItemCore(int rbnid, int ctrlID, int stringID, int type, int value)
{
    init(rbnid, ctrlID, stringID, type, value, {});
}

CUIItemCore::CUIItemCore(int rbnid, int ctrlID, int stringID, int type, int value, const std::vector<int>& list)
{
    init(rbnid, ctrlID, stringID, type, value, list);
}

// Every constructor but the copy constructor comes through here. The update flags keep their
// initial 0, so a new record starts enabled, shown and with nothing pending. `m_alive` holds this
// object's address; end contexts keep only weak references to it.
void CUIItemCore::init(int rbnid, int ctrlID, int stringID, int type, int value, const std::vector<int>& list)
{
    m_nRBNID = rbnid;
    m_nCtrlID = ctrlID;
    m_nStringID = stringID;
    m_nCtrlType = type;
    m_nValue = value;
    m_vecItems = list;
    m_nEnable = CM_ENABLED;
    m_nVisible = CM_SHOWN;
    m_alive = std::make_shared<CUIItemCore*>(this);
}

// The copy shares the Qt control through `m_pCtrl` but gets its own life token, so a dialog opened
// by `other` still ends on `other` and not on the copy.
CUIItemCore::CUIItemCore(const CUIItemCore& other)
    : m_nCtrlType(other.m_nCtrlType), m_nCtrlID(other.m_nCtrlID), m_nStringID(other.m_nStringID),
      m_nEnable(other.m_nEnable), m_nVisible(other.m_nVisible), m_nValue(other.m_nValue),
      m_vecItems(other.m_vecItems), m_pCtrl(other.m_pCtrl), m_nUpdateInfo(other.m_nUpdateInfo),
      m_pParentView(other.m_pParentView), m_nTextWidth(other.m_nTextWidth), m_nTextHeight(-1),
      m_pOwner(other.m_pOwner), m_pFirstResponder(other.m_pFirstResponder),
      m_pfnPostProcess(other.m_pfnPostProcess), m_nRBNID(other.m_nRBNID),
      m_alive(std::make_shared<CUIItemCore*>(this))
{
}

CUIItemCore& CUIItemCore::operator=(const CUIItemCore& other)
{
    // Without this check a self-assignment would replace `m_alive` and cut off the record's own
    // open dialogs.
    if (this == &other)
        return *this;
    m_nCtrlType = other.m_nCtrlType;
    m_nCtrlID = other.m_nCtrlID;
    m_nStringID = other.m_nStringID;
    m_nEnable = other.m_nEnable;
    m_nVisible = other.m_nVisible;
    m_nValue = other.m_nValue;
    m_vecItems = other.m_vecItems;
    // This may release the last hold on the previous control, which is then hidden and deleted
    // later.
    m_pCtrl = other.m_pCtrl;
    m_nUpdateInfo = other.m_nUpdateInfo;
    m_pParentView = other.m_pParentView;
    m_nTextWidth = other.m_nTextWidth;
    m_nTextHeight = -1;
    m_pOwner = other.m_pOwner;
    m_pFirstResponder = other.m_pFirstResponder;
    m_pfnPostProcess = other.m_pfnPostProcess;
    m_nRBNID = other.m_nRBNID;
    // Dialogs opened by the record that was here end without it.
    m_alive = std::make_shared<CUIItemCore*>(this);
    return *this;
}

CUIItemCore::~CUIItemCore()
{
    // The scan module must not run the hook of a record that is gone.
    if (m_ScanModule.CallbackUIItem() == this)
        m_ScanModule.SetCallbackUIItem(nullptr);
}

// Gives null once the record has been destroyed or assigned over, because both drop the token that
// the weak reference watches.
CUIItemCore* CUIItemCore::EndContext::get() const
{
    const std::shared_ptr<CUIItemCore*> alive = item.lock();
    return alive ? *alive : nullptr;
}

// The caller owns the result. It travels as a plain pointer because the end functions receive it
// as void*; takeRecord in the action file deletes it.
CUIItemCore::EndContext* CUIItemCore::NewEndContext()
{
    return new EndContext{m_alive};
}

bool CUIItemCore::IsVisible() const
{
    return m_nVisible == CM_SHOWN;
}

// ---- Values ----

int CUIItemCore::SetItem(const CUIItemCore& other)
{
    // Only the value is taken over, and an equal value raises no flag, so an unchanged control is
    // not refreshed.
    if (other.m_nValue != m_nValue) {
        m_nValue = other.m_nValue;
        m_nUpdateInfo |= UpdateFlag::Value;
    }
    return 1;
}

int CUIItemCore::SetValue(int v)
{
    // "No value", and a button that acts for itself, keep what the record has.
    if (v < 0 || m_nValue == CM_ACTS_FOR_ITSELF)
        return m_nUpdateInfo;
    // For a pop-up with the list {500, 501, 502}, 1 is a position and becomes 501, while 501 lies
    // beyond the list size and is stored as it is. An element smaller than the list size would
    // therefore be read as a position.
    int next = v;
    if (isPopUpOrCombo(m_nCtrlType) && v >= 0 && v < static_cast<int>(m_vecItems.size()))
        next = m_vecItems[static_cast<size_t>(v)];
    if (next != m_nValue) {
        m_nValue = next;
        m_nUpdateInfo |= UpdateFlag::Value;
    }
    return m_nUpdateInfo;
}

// The control type decides where the text goes: into the value, into the choice of a list element,
// or into the string store under the id that the value holds.
void CUIItemCore::SetValue(const QString& text)
{
    switch (m_nCtrlType) {
    case CtrlType::NumberField:
    case CtrlType::Slider:
        // Text that is no number gives 0, as toInt does on failure.
        m_nValue = text.trimmed().toInt();
        break;
    case CtrlType::ComboBox: {
        int chosen = -1;
        // The first element with this string wins when several share it.
        for (int id : m_vecItems)
            if (ReadStringData(m_nRBNID, id) == text) {
                chosen = id;
                break;
            }
        if (chosen >= 0) {
            m_nValue = chosen;
        } else if (!m_vecItems.empty()) {
            // A new text becomes the first element's string and is chosen.
            WriteStringData(m_nRBNID, static_cast<uint32_t>(m_vecItems.front()), text);
            m_nValue = m_vecItems.front();
        }
        break;
    }
    default:
        WriteStringData(m_nRBNID, static_cast<uint32_t>(m_nValue), text);
        break;
    }
    // Set without comparing, because a string can change while the value that names it stays the
    // same.
    m_nUpdateInfo |= UpdateFlag::Value;
}

// Any value other than the tested one falls to a defined state: a disclosure opens unless it was
// open, and a radio button or check box goes off unless it was off. Other types keep their value
// but are still flagged.
void CUIItemCore::SetValue()
{
    switch (m_nCtrlType) {
    case CtrlType::Disclosure:
        m_nValue = m_nValue == CM_DISCLOSURE_OPEN ? CM_DISCLOSURE_CLOSED : CM_DISCLOSURE_OPEN;
        showChecked(m_nValue == CM_DISCLOSURE_OPEN);
        break;
    case CtrlType::Radio:
        m_nValue = m_nValue == CM_RADIO_OFF ? CM_RADIO_ON : CM_RADIO_OFF;
        showChecked(m_nValue != CM_RADIO_OFF);
        break;
    case CtrlType::CheckBox:
        m_nValue = m_nValue == CM_OFF ? CM_ON : CM_OFF;
        showChecked(m_nValue == CM_ON);
        break;
    default:
        break;
    }
    m_nUpdateInfo |= UpdateFlag::Value;
}

int CUIItemCore::SetVisible(int code)
{
    if (code != m_nVisible) {
        m_nVisible = code;
        // Showing or hiding moves the neighbouring rows, so a new layout is needed; a change of
        // the enable code raises only its own flag.
        m_nUpdateInfo |= UpdateFlag::Layout;
    }
    return m_nUpdateInfo;
}

int CUIItemCore::SetEnable(int code)
{
    if (code != m_nEnable) {
        m_nEnable = code;
        m_nUpdateInfo |= UpdateFlag::Enable;
    }
    return m_nUpdateInfo;
}

// A different list always needs new entries. The same ids can still stand for new texts, since
// SetValue with a typed text overwrites the string of the first element; for a combo box the texts
// are therefore compared with those on show.
void CUIItemCore::SetItems(const std::vector<int>& list)
{
    if (list != m_vecItems) {
        m_vecItems = list;
        m_nUpdateInfo |= UpdateFlag::Caption | UpdateFlag::Value;
        return;
    }
    if (m_nCtrlType != CtrlType::ComboBox)
        return;
    // The same list: a combo box still takes it again when an element's string changed.
    const auto* combo = qobject_cast<QComboBox*>(CtrlInstance());
    if (!combo)
        return;
    // Counts entries in the control, not list elements: empty strings are skipped, so the two
    // positions can differ.
    int entry = 0;
    for (int id : list) {
        QString text = ReadStringData(m_nRBNID, id);
        if (text.isEmpty())
            continue;
        // The comparison needs the form with slashes for colons; otherwise each text with a colon
        // would count as changed.
        text.replace(QLatin1Char(':'), QLatin1Char('/'));
        if (entry >= combo->count() || combo->itemText(entry) != text) {
            m_nUpdateInfo |= UpdateFlag::Caption | UpdateFlag::Value;
            return;
        }
        ++entry;
    }
    // The control still shows more entries than the list now gives.
    if (entry != combo->count())
        m_nUpdateInfo |= UpdateFlag::Caption | UpdateFlag::Value;
}

// Appends to the list, so the bounds become elements 0 and 1, where SliderValue reads them, only
// if the list was empty before.
void CUIItemCore::SetMinMax(int min, int max)
{
    m_vecItems.push_back(min);
    m_vecItems.push_back(max);
}

// The hook serves one action: InvoleCallbackFunction clears it before running it, so it has to be
// set again for the next.
void CUIItemCore::SetPostProcess(CUIItems* owner, PostProcess hook)
{
    m_pOwner = owner;
    m_pfnPostProcess = hook;
}

int CUIItemCore::SliderValue(int step) const
{
    if (m_vecItems.size() < 2) {
        qWarning("control %d: a slider needs its minimum and maximum", m_nCtrlID);
        return m_nValue;
    }
    const int lo = m_vecItems[0], hi = m_vecItems[1];
    // Dividing by 6.0 keeps the fraction for the rounding up. With 0 and 100, step 0 gives 50,
    // step 1 gives 67, step 3 gives 100 and step 6 gives 150.
    return lo + static_cast<int>(std::ceil((hi - lo) * (step + 3) / 6.0));
}

// A tie keeps the lower step, because only a strictly smaller distance replaces it. With 0 and
// 100, the value 92 lies 8 away from both step 2 (84) and step 3 (100), and step 2 is returned.
int CUIItemCore::SliderStep(int value) const
{
    int best = 0;
    for (int step = 1; step <= 6; ++step)
        if (std::abs(SliderValue(step) - value) < std::abs(SliderValue(best) - value))
            best = step;
    return best;
}

bool CUIItemCore::IsLastItem() const
{
    return !m_vecItems.empty() && m_vecItems.back() == m_nCtrlID;
}

// ---- Size ----

std::vector<PVSize> CUIItemCore::GetCtrlItemSize(QWidget*)
{
    // Filled on first use. GetCtrlSize picks entries by position, so their order must stay. A
    // positive number is a size in itself; a negative one divides the available space, -1 taking
    // all and -3 a third.
    if (m_vecCtrlSize.size() < 21) {
        m_vecCtrlSize = {
            {4, 4},   {26, 26}, {-1, 22}, {-3, 22}, {-1, 26}, {-1, ControlMetrics::ScrollerWidth() + 26},
            {-1, 26}, {-1, 30}, {-1, 26}, {-1, 26}, {-1, 26}, {60, 58},
            {-1, 2},  {26, 26}, {26, 26}, {72, 72}, {72, 26}, {-1, 200},
            {2, -1},  {-1, 14}, {-1, 300},
        };
    }
    return m_vecCtrlSize;
}

// A number field with an empty list and 300 available takes entry 3, {-3, 22}: its width becomes
// 300 / 3 = 100 and its height stays 22.
PVSize CUIItemCore::GetCtrlSize(int availW, int availH) const
{
    const std::vector<PVSize> table = GetCtrlItemSize();
    // The table entry of each type, and whether the list gives the size.
    int entry = -1;
    // Cleared for types whose list holds something else, such as a pop-up's entries, a radio
    // group's members or a slider's bounds; these must not be read as width and height.
    bool listSize = true;
    switch (m_nCtrlType) {
    case CtrlType::Label: case CtrlType::WrappedLabel: case CtrlType::RightLabel: case CtrlType::WrappingLabel:
        entry = 6; break;
    case CtrlType::GroupCaption: entry = 6; listSize = false; break;
    case CtrlType::Line: entry = 12; break;
    case CtrlType::Image: case CtrlType::CentredImage: case CtrlType::RightImage: case CtrlType::SmallSpace:
        entry = 0; break;
    case CtrlType::FunctionButton: entry = 15; break;
    case CtrlType::PushButton: entry = 7; break;
    case CtrlType::IconButton: entry = 11; break;
    case CtrlType::CheckBox: entry = 8; break;
    case CtrlType::Radio: entry = 8; listSize = false; break;
    case CtrlType::Disclosure: entry = 1; break;
    case CtrlType::ButtonSpace: entry = 16; break;
    case CtrlType::AddRemove: entry = 7; listSize = false; break;
    case CtrlType::PopUp: entry = 10; listSize = false; break;
    case CtrlType::ComboBox: entry = 9; listSize = false; break;
    case CtrlType::PathField: entry = 2; break;
    case CtrlType::NumberField: case CtrlType::TextField1: case CtrlType::TextField2: case CtrlType::TextField3:
        entry = 3; break;
    case CtrlType::Stepper: entry = 13; listSize = false; break;
    case CtrlType::Slider: entry = 4; listSize = false; break;
    case CtrlType::Thumbnails: entry = 5; break;
    case CtrlType::Table: entry = 17; break;
    case CtrlType::Progress: entry = 19; listSize = false; break;
    case CtrlType::Tree: entry = 20; break;
    case CtrlType::VerticalLine: entry = 18; break;
    default: break;
    }
    PVSize s;
    if (entry >= 0) {
        s = table[static_cast<size_t>(entry)];
        // A 0 in the list keeps the table's number. A negative element is a share like those in
        // the table: -2 gives half.
        if (listSize && !m_vecItems.empty() && m_vecItems[0] != 0)
            s.nWidth = m_vecItems[0];
        if (listSize && m_vecItems.size() > 1 && m_vecItems[1] != 0)
            s.nHeight = m_vecItems[1];
    } else if (m_nCtrlType == CtrlType::ColumnSpace) {
        s = {availW, 0};
    }
    if (s.nWidth < 0)
        s.nWidth = availW / -s.nWidth;
    if (s.nHeight < 0) {
        s.nHeight = availH / -s.nHeight;
        if (m_nCtrlType == CtrlType::PushButton) {
            // A button's height is never a sliver of its row.
            s.nHeight = std::max(s.nHeight, table[7].nHeight);
            return s;
        }
    }
    // These types keep their own height. The others grow to at least the row's height, except a
    // plain label, which takes the fixed label height whatever the row offers.
    switch (m_nCtrlType) {
    case CtrlType::Line: case CtrlType::PushButton: case CtrlType::NumberField: case CtrlType::TextField1:
    case CtrlType::Progress:
        break;
    default:
        s.nHeight = std::max(s.nHeight, availH);
        if (m_nCtrlType == CtrlType::Label)
            s.nHeight = ControlMetrics::LabelHeight();
        break;
    }
    return s;
}
