// The application-list dialogs (8101 after-scan applications and folders, 8130 send-to): the list
// filled from the settings model, entries added with the file chooser or by dropping files,
// removed, chosen, and written back with OK.
#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "bindings/UIControllInterface.h"
#include "desktop/PathDescription.h"
#include "messages/ErrorMessageBox.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/views/CZQPV_CustomTableView.h"
#include "ui/widgets/CZQPV_SelectFolderObject.h"
#include "ui/widgets/ControlWidgets.h"

#include <ostrel/platform/fixedpath.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTimer>

namespace {

// Keeps the entries of a list dialog in step in three places: the settings model, m_stringList,
// and the rows of the list control. m_vecConvertListToString gives for each row the index of its
// entry in m_stringList, because an entry without a display name is held but gets no row.
// SetApplication fills all this from the model, AddItemToListCtrl and DelItemFromListCtrl change
// it, and GetApplication writes it back on OK. The model is used with its Function value switched
// to m_nListPage, and m_nCtrlID is put back afterwards. The control is looked up anew in each
// method, since a new layout replaces it.
constexpr int kListControl = 8032;
constexpr int kAddSegment = 8011;
constexpr int kRemoveSegment = 8012;
constexpr int kSendKind = 9330;   // the send-to list's kind of entry to add: off an application
// Limits what the user adds; entries loaded from the settings are not counted against it.
constexpr int kMaxRows = 10;
constexpr int kMaxExpandedPath = 938;

// The first element value of each mode's list; the count value shares its upper 16 bits.
constexpr uint32_t kModeBase[] = {0x6030001, 0x6050001, 0x6060001, 0x6070001, 0x6020001, 0x6000001, 0x6090001};
// What each mode may add (the table's select mode): 1 folders, 2 applications, 3 both.
constexpr int kModeSelect[] = {2, 2, 1, 2, 1, 2, 3};
// Also bounds the index into kModeSelect, so both tables must keep the same length.
constexpr int kModeCount = static_cast<int>(std::size(kModeBase));

// Stored in the settings but kept out of the dialog: AddItemToListCtrl refuses it and
// GetApplication appends it again.
const QString kNone = QStringLiteral("@None");

bool builtIn(const QString& entry)
{
    return entry.startsWith(QLatin1Char('@'));
}

// Two entries name the same target: the same text, or the same folder once expanded.
bool sameEntry(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString ea = ExpandDirectory(a);
    const QString eb = ExpandDirectory(b);
    // Without the empty test, two different entries that both fail to expand would count as the
    // same.
    return !ea.isEmpty() && ea == eb;
}

// The application package a chosen file lies in, when it lies in one (a bundle is picked through
// its program); else the file itself.
QString applicationOf(const QString& path)
{
    QString at = path;
    // The climb starts at the file itself, so the innermost package wins when packages are nested.
    while (!at.isEmpty() && at != QLatin1String("/")) {
        if (IsPackage(at))
            return at;
        at = QFileInfo(at).path();
    }
    return path;
}

}  // namespace

// ---- The modes ----

int CZQPV_DlgMain::IsSelectMode() const
{
    // A mode outside the table yields 0, which admits neither folders nor applications.
    return m_nApplicationMode >= 0 && m_nApplicationMode < kModeCount ? kModeSelect[m_nApplicationMode] : 0;
}

uint32_t CZQPV_DlgMain::GetUIIDApplicationNum(int mode)
{
    // For mode 1 the base 0x6050001 becomes 0x605FFFF.
    return (GetMakeUIIDApplication(mode, 0) & 0xFFFF0000u) | 0xFFFFu;
}

uint32_t CZQPV_DlgMain::GetMakeUIIDApplication(int mode, int index)
{
    // An unknown mode uses the elements of mode 0. Index 3 in mode 2 gives 0x6060004.
    const uint32_t base = mode >= 0 && mode < kModeCount ? kModeBase[mode] : kModeBase[0];
    return base + static_cast<uint32_t>(index);
}

// ---- The window's parts ----

void CZQPV_DlgMain::startApplicationList()
{
    auto* list = qobject_cast<CZQPV_CustomTableView*>(m_UIItems.GetInstance(kListControl));
    if (!list)
        return;
    list->setSelectMode(IsSelectMode());
    // The list is the connection's context, so the connection ends with the control and
    // relayoutApplicationList has to make it again. It is made before the filling so that
    // m_nListCurSor follows the selection from the start.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list,
            [this] { tableViewSelectionDidChange(); });
    SetApplication();
}

void CZQPV_DlgMain::relayoutApplicationList()
{
    // A new layout made a new, empty list control: it shows the dialog's entries again.
    if (!m_bShown || (m_nCtrlID != AppDialog::ApplicationList && m_nCtrlID != AppDialog::SendList))
        return;
    auto* list = qobject_cast<CZQPV_CustomTableView*>(m_UIItems.GetInstance(kListControl));
    if (!list)
        return;
    list->setSelectMode(IsSelectMode());
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list,
            [this] { tableViewSelectionDidChange(); });
    // Copied first, because a selection change while the rows go in would overwrite m_nListCurSor.
    const int chosen = m_nListCurSor;
    // Rows go straight into the control. AddItemToListCtrl would find each entry already in
    // m_stringList and add nothing.
    for (int index : m_vecConvertListToString)
        list->addItem(m_stringList.value(index));
    SetListItemIndex(chosen);
    updateApplicationList();
}

void CZQPV_DlgMain::updateApplicationList()
{
    auto* list = qobject_cast<CZQPV_CustomTableView*>(m_UIItems.GetInstance(kListControl));
    auto* pair = qobject_cast<CZQPV_AddRemoveButtons*>(m_UIItems.GetInstance(kAddSegment));
    if (!list || !pair)
        return;
    const int rows = list->ItemsCount();
    pair->button(0)->setEnabled(rows < kMaxRows);
    // Only an entry the user added can go.
    const int row = std::max(list->selectedRow(), 0);
    bool removable = false;
    // The mapping is checked as well as the row count, because AddItemToListCtrl adds the row to
    // the control before it extends the mapping.
    if (row < rows && row < static_cast<int>(m_vecConvertListToString.size())) {
        const int index = m_vecConvertListToString[row];
        const QString entry = index >= 0 && index < m_stringList.size() ? m_stringList.at(index) : QString();
        removable = !entry.isEmpty() && !builtIn(entry);
    }
    pair->button(1)->setEnabled(removable);
}

void CZQPV_DlgMain::applicationListClicked(int tag)
{
    if (tag == kRemoveSegment) {
        DelItemFromListCtrl();
        return;
    }
    // A mode that admits no applications asks for a folder. Mode 6 admits both, so there the kind
    // control decides, and a missing control means a folder.
    bool folder = (IsSelectMode() & CZQPV_CustomTableViewDocument::kApplications) == 0;
    if (m_nApplicationMode == 6) {
        const CUIItems::Iterator kind = m_UIItems.GetCtrl(kSendKind);
        folder = kind == m_UIItems.GetItem().end() || kind->Value() != CM_OFF;
    }
    QString start;
    if (folder) {
        const int row = GetListItemIndex();
        // The chooser opens in the selected entry's folder, with built-in names expanded too; if
        // that is no existing directory, the picture folder is used.
        if (row >= 0 && row < static_cast<int>(m_vecConvertListToString.size()))
            start = ExpandDirectory(m_stringList.value(m_vecConvertListToString[row]));
        if (start.isEmpty() || !IsDirectory(start))
            start = ExpandDirectory(QStringLiteral("@Picture"));
    } else {
        start = ostrel::platform::resolveFixedPath(QStringLiteral("/Applications"));
        if (!QFileInfo(start).isDir())
            start = QDir::homePath();
    }
    SelectFolder(folder, start);
}

void CZQPV_DlgMain::exitApplicationList(int code)
{
    if (code == kExitOK)
        GetApplication();
    // Must follow GetApplication, which recomputes m_nApplicationIndex for the list as written.
    // With another exit code the earlier choice is handed back.
    m_nValue = m_nApplicationIndex;
}

void CZQPV_DlgMain::tableViewSelectionDidChange()
{
    auto* list = qobject_cast<CZQPV_CustomTableView*>(m_UIItems.GetInstance(kListControl));
    if (!list)
        return;
    const int row = list->selectedRow();
    if (row < 0) {
        // A row stays chosen; checked once the change that cleared the list is over (a new
        // choice clears the old one first).
        QTimer::singleShot(0, this, [this] {
            // The dialog may have ended before the timer fires. If a new row was chosen meanwhile,
            // there is nothing to restore.
            if (!m_bEnded && GetListItemIndex() < 0)
                SetListItemIndex(m_nListCurSor);
        });
        return;
    }
    m_nListCurSor = row;
    UpdateUI();
}

// ---- The list ----

void CZQPV_DlgMain::SetApplication()
{
    auto* list = qobject_cast<CZQPV_CustomTableView*>(m_UIItems.GetInstance(kListControl));
    if (!list)
        return;
    m_UIControll.SetValue(m_nRBNID, UIID::Function, m_nListPage);
    const int count = m_UIControll.GetValue(m_nRBNID, GetUIIDApplicationNum(m_nApplicationMode));
    int select = -1;
    for (int i = 0; i < count; ++i) {
        const uint32_t element = GetMakeUIIDApplication(m_nApplicationMode, i);
        const QString entry = ReadStringData(m_nRBNID, static_cast<int>(element));
        // Security-scoped access brackets a folder's adding; it is a no-op here.
        const int access = LoadSecurityScopeBookmarks(entry, m_nApplicationMode);
        // With false, the kind check and the row limit are skipped. The result is ignored, so a
        // refused entry does not stop the loading.
        AddItemToListCtrl(entry, false);
        (void)access;
        // The newest row is noted rather than i, because entries without a row make the two
        // differ: with A, an unnamed built-in and B, element 2 is row 1.
        if (element == static_cast<uint32_t>(m_nApplicationIndex))
            select = list->ItemsCount() - 1;
    }
    // Done after the loop, since adding an entry selects its row.
    SetListItemIndex(select < 0 ? 0 : select);
    list->scrollRowToVisible(std::max(select, 0));
    m_UIControll.SetValue(m_nRBNID, UIID::Function, m_nCtrlID);
}

void CZQPV_DlgMain::GetApplication()
{
    m_UIControll.SetValue(m_nRBNID, UIID::Function, m_nListPage);
    const uint32_t countID = GetUIIDApplicationNum(m_nApplicationMode);
    const int count = m_UIControll.GetValue(m_nRBNID, countID);
    // Built-in entries first in their stored order, then the user's in list order, "@None" last.
    QStringList stored;
    // The old list is read completely before any write, because the new one goes into the same
    // elements. Taking built-in entries from here also keeps those that have no row in the dialog.
    for (int i = 0; i < count; ++i)
        stored << ReadStringData(m_nRBNID, static_cast<int>(GetMakeUIIDApplication(m_nApplicationMode, i)));
    QStringList written;
    for (const QString& entry : stored)
        if (builtIn(entry) && entry != kNone)
            written << entry;
    for (const QString& entry : m_stringList)
        if (!builtIn(entry))
            written << entry;
    const bool hadNone = stored.contains(kNone);
    if (hadNone)
        written << kNone;

    // When the list has shrunk, elements past the new count are not touched; readers have to stop
    // at the count.
    m_UIControll.SetValue(m_nRBNID, countID, static_cast<int>(written.size()));
    for (int i = 0; i < written.size(); ++i)
        WriteStringData(m_nRBNID, GetMakeUIIDApplication(m_nApplicationMode, i), written.at(i));

    // The chosen entry's place in the list as written (its order differs from the dialog's).
    int chosen = hadNone ? static_cast<int>(written.size()) - 1 : 0;
    // If no row is selected, the choice stays on "@None" when that was stored, otherwise on the
    // first element.
    const int row = GetListItemIndex();
    if (row >= 0 && row < static_cast<int>(m_vecConvertListToString.size())) {
        const int at = written.indexOf(m_stringList.value(m_vecConvertListToString[row]));
        if (at >= 0)
            chosen = at;
    }
    // In mode 2, with a built-in, a user folder and "@None" written and the user folder selected,
    // chosen is 1 and the result 0x6060002.
    m_nApplicationIndex = static_cast<int>(GetMakeUIIDApplication(m_nApplicationMode, std::max(chosen, 0)));
    m_UIControll.SetValue(m_nRBNID, UIID::Function, m_nCtrlID);
    if (IsSelectMode() & CZQPV_CustomTableViewDocument::kFolders)
        SaveSecurityScopeBookmarks(written, m_nApplicationMode);
}

// Returns 0 when a row was added, an AppStatus code when the user should be told why not, and -1
// for a silent refusal or an entry that got no row. The flag is true for entries the user adds.
int CZQPV_DlgMain::AddItemToListCtrl(const QString& path, bool flag)
{
    auto* list = qobject_cast<CZQPV_CustomTableView*>(m_UIItems.GetInstance(kListControl));
    if (!list || path.isEmpty())
        return -1;
    const int select = IsSelectMode();
    // What the user adds must be of the kind the list holds (a drop may bring anything).
    if (flag && !builtIn(path)) {
        const bool folderOK = (select & CZQPV_CustomTableViewDocument::kFolders) && IsDirectory(path);
        const bool applicationOK = (select & CZQPV_CustomTableViewDocument::kApplications) && IsApplication(path);
        if (!folderOK && !applicationOK)
            return -1;
    }
    QString name;
    GetPathDescription(path, name, nullptr, m_nRBNID);
    // A user entry without a description is shown by its path; a built-in one keeps the empty name
    // and so stays hidden.
    if (name.isEmpty() && !builtIn(path))
        name = path;

    // Duplicates are looked for before the access, length and row limits, so picking an existing
    // entry selects its row even when the list is full.
    for (int i = 0; i < m_stringList.size(); ++i) {
        if (!sameEntry(m_stringList.at(i), path))
            continue;
        const auto row = std::find(m_vecConvertListToString.begin(), m_vecConvertListToString.end(), i);
        if (row != m_vecConvertListToString.end()) {
            const int r = static_cast<int>(row - m_vecConvertListToString.begin());
            SetListItemIndex(r);
            list->scrollRowToVisible(r);
        }
        return -1;
    }
    if (path == kNone)
        return -1;
    if ((select & CZQPV_CustomTableViewDocument::kFolders) && !builtIn(path) && IsDirectory(path)) {
        if (!IsEnableAccess(path))
            return static_cast<int>(AppStatus::ChosenFolderNotWritable);
        // Measured on the expanded path: 938 characters pass, 939 do not.
        if (ExpandDirectory(path).size() > kMaxExpandedPath)
            return static_cast<int>(AppStatus::ListPathTooLong);
    }
    if (flag && list->ItemsCount() >= kMaxRows)
        return -1;

    // Stored before the name is tested, so a hidden entry still takes an index and blocks later
    // duplicates. If the second of three entries is hidden, the mapping is {0, 2}.
    m_stringList << path;
    if (name.isEmpty())
        return -1;
    list->addItem(path);
    m_vecConvertListToString.push_back(static_cast<int>(m_stringList.size()) - 1);
    // Selecting triggers tableViewSelectionDidChange, so the row and its mapping must both exist
    // by now.
    list->selectLastItem();
    list->scrollRowToVisible(list->ItemsCount() - 1);
    UpdateUI();
    return 0;
}

void CZQPV_DlgMain::DelItemFromListCtrl()
{
    auto* list = qobject_cast<CZQPV_CustomTableView*>(m_UIItems.GetInstance(kListControl));
    const int row = list ? list->selectedRow() : -1;
    if (row < 0 || row >= static_cast<int>(m_vecConvertListToString.size()))
        return;
    // Read before the mapping is erased, as the renumbering below still needs it.
    const int index = m_vecConvertListToString[row];
    list->document()->removeRow(row);
    if (index >= 0 && index < m_stringList.size())
        m_stringList.removeAt(index);
    m_vecConvertListToString.erase(m_vecConvertListToString.begin() + row);
    // Entries behind the removed one moved down by one. Removing row 1 from {0, 2, 3} takes out
    // index 2 and leaves {0, 3}, which becomes {0, 2}.
    for (int& mapped : m_vecConvertListToString)
        if (mapped > index)
            --mapped;
    // The row above takes the selection. When row 0 goes and the selection is cleared with it, the
    // deferred check in tableViewSelectionDidChange selects again.
    if (row > 0)
        SetListItemIndex(row - 1);
    else
        UpdateUI();
}

bool CZQPV_DlgMain::SetListItemIndex(int row)
{
    auto* list = qobject_cast<CZQPV_CustomTableView*>(m_UIItems.GetInstance(kListControl));
    // A row out of range leaves the selection as it is, so callers may pass -1 or a stale row.
    if (!list || row < 0 || row >= list->ItemsCount())
        return false;
    list->selectRowIndexes({row}, false);
    return true;
}

int CZQPV_DlgMain::GetListItemIndex() const
{
    auto* list = qobject_cast<CZQPV_CustomTableView*>(const_cast<CUIItems&>(m_UIItems).GetInstance(kListControl));
    // A missing control and an empty selection both give -1.
    return list ? list->selectedRow() : -1;
}

// ---- The file chooser ----

void CZQPV_DlgMain::SelectFolder(bool folder, const QString& originalPath)
{
    auto* chooser = new QFileDialog(this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    CZQPV_SelectFolderObject::PrepareDialog(chooser, folder, originalPath);
    // With the dialog as context, the handler is not called once the dialog is destroyed; m_bEnded
    // covers one that has ended but still exists.
    connect(chooser, &QFileDialog::accepted, this, [this, chooser, folder] {
        const QStringList chosen = chooser->selectedFiles();
        if (chosen.isEmpty() || m_bEnded)
            return;
        // Links are followed to what they name.
        const QString canonical = QFileInfo(chosen.first()).canonicalFilePath();
        // The canonical path is empty when the file does not exist, and then the path as chosen is
        // used.
        const QString path = canonical.isEmpty() ? chosen.first() : canonical;
        const int result = AddItemToListCtrl(folder ? path : applicationOf(path), true);
        // Both 0 and -1 count as done here, so a duplicate, which merely selects its row, brings
        // no message.
        if (result >= 1)   // the list stays open for another choice
            InputErrorMessageBox(this, static_cast<uint32_t>(result));
        else
            m_UIItems.OnClicked(kAddSegment);
    });
    // Returns at once without waiting for a choice; the chooser deletes itself on closing.
    chooser->open();
}
