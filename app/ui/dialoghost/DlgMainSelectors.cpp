// The network selectors (8115 pull scan, 8116 push scan): the tree of the network scanners the
// device layer knows, grouped by model, and the choice stored back through the device layer, which
// writes the selector list and tells the push-scan agent. The pull selector also switches the
// agent's login item, and follows the Bonjour list while it is open.
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "bindings/UIControllInterface.h"
#include "desktop/AgentLoginItem.h"
#include "messages/ErrorMessageBox.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/views/CZQPV_CustomTreeView.h"

#include <VORDAK/CZQPV_ICABonjour.h>
#include <VORDAK/CZQPV_ICANWSelect.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/PVICA_Error.h>

namespace {

constexpr int kTree = 7042;
constexpr int kNoScanner = 9316;
// As an unsigned number this exceeds any row count, which is how isDeviceRow tells these rows
// apart.
constexpr unsigned kNoIndex = ~0u;   // group and no-device rows
// The device table lists network models under the model name with this ending, so it is added
// before each lookup.
const QString kNetworkSuffix = QStringLiteral(" Network");

using Row = CZQPV_CustomTreeViewItem;

// Device rows carry their running number; the others all bits set.
bool isDeviceRow(const Row& row, int rows)
{
    // A running number is below the row count because each numbered device takes a row itself.
    // With a group row, a no-device row and two devices there are 4 rows and the numbers are 0 and
    // 1.
    return row.m_nIndex_ < static_cast<unsigned>(rows);
}

bool isOn(const Row& row)
{
    return row.m_nType_ == Row::kRadioOn || row.m_nType_ == Row::kCheckOn;
}

// Finds the first device with this name, or null. Changes made through the result go into the
// settings that saveNWDevices stores.
CZQPV_ICADevicePtr recordOf(const CZQPV_ICANWSelectPtr& settings, const QString& bonjourName)
{
    if (!settings)
        return nullptr;
    for (const CZQPV_ICADevicePtr& d : settings->nwDevices())
        if (d && d->bonjourName() == bonjourName)
            return d;
    return nullptr;
}

}  // namespace

// Maps each device name to its push support value. Names and values lie at consecutive IDs; if a
// name occurs twice, the later value stays.
QVariantMap CZQPV_DlgMain::GetNWPushSupportDevice() const
{
    QVariantMap devices;
    const int count = m_UIControll.GetValue(m_nRBNID, UIID::DeviceCount);
    for (int i = 0; i < count; ++i)
        devices.insert(ReadStringData(m_nRBNID, static_cast<int>(UIID::DeviceName + i)),
                       m_UIControll.GetValue(m_nRBNID, UIID::PushSupport + i));
    return devices;
}

bool CZQPV_DlgMain::GetNWPullScanSettings()
{
    auto* tree = qobject_cast<CZQPV_CustomTreeView*>(m_UIItems.GetInstance(kTree));
    if (!tree)
        return true;
    const QVariantMap devices = GetNWPushSupportDevice();
    const CZQPV_ICANWSelectPtr settings = CZQPV_ICAScanner::PVICA_GetNWDevices(nullptr);
    QList<Row> rows;
    // An index and not a pointer, since adding rows can move the list's memory; -1 means that no
    // group is open yet.
    int noDeviceRow = -1;   // of the open group
    bool groupPulls = false;
    QString model;
    unsigned number = 0;
    // Turns on the no-device row when no scanner of the group pulls, so that a group is not left
    // without a chosen radio button.
    const auto closeGroup = [&] {
        if (noDeviceRow >= 0 && !groupPulls)
            rows[noDeviceRow].m_nType_ = Row::kRadioOn;
    };
    if (settings)
        for (const CZQPV_ICADevicePtr& d : settings->nwDevices()) {
            if (!d || !devices.contains(d->modelName() + kNetworkSuffix))
                continue;
            // A group starts whenever the model differs from the one before, so devices of one
            // model must be adjacent in the list to share a group.
            if (noDeviceRow < 0 || d->modelName() != model) {
                closeGroup();
                model = d->modelName();
                rows << Row(model, Row::kGroupExpanded, kNoIndex);
                // The size before the append is the index of the row added next: with only the
                // group row present it is 1.
                noDeviceRow = static_cast<int>(rows.size());
                rows << Row(ReadStringData(m_nRBNID, kNoScanner), Row::kRadioOff, kNoIndex);
                groupPulls = false;
            }
            groupPulls = groupPulls || d->nwPull();
            rows << Row(d->bonjourName(), d->nwPull() ? Row::kRadioOn : Row::kRadioOff, number++);
        }
    // The last group is followed by no other model that would close it.
    closeGroup();
    tree->setM_array(rows);
    tree->addOutlineView();
    return true;
}

bool CZQPV_DlgMain::GetNWPushScanSettings()
{
    auto* tree = qobject_cast<CZQPV_CustomTreeView*>(m_UIItems.GetInstance(kTree));
    if (!tree)
        return true;
    const QVariantMap devices = GetNWPushSupportDevice();
    const CZQPV_ICANWSelectPtr settings = CZQPV_ICAScanner::PVICA_GetNWDevices(nullptr);
    QList<Row> rows;
    QString model;
    bool first = true;
    unsigned number = 0;
    if (settings)
        for (const CZQPV_ICADevicePtr& d : settings->nwDevices()) {
            // A null device is looked up under an empty name only to avoid dereferencing it; the
            // test below drops it before its support value is read.
            const auto support = devices.constFind(d ? d->modelName() + kNetworkSuffix : QString());
            if (!d || support == devices.constEnd() || support->toInt() == CM_PUSH_INCAPABLE)
                continue;
            // The flag opens a group for the first device even if its model name is empty and so
            // equals the initial value.
            if (first || d->modelName() != model) {
                model = d->modelName();
                rows << Row(model, Row::kGroupExpanded, kNoIndex);
                first = false;
            }
            // Check boxes let several scanners of a model push, so there is no no-device row here.
            rows << Row(d->bonjourName(), d->nwPush() ? Row::kCheckOn : Row::kCheckOff, number++);
        }
    tree->setM_array(rows);
    tree->addOutlineView();
    return true;
}

// Returns false only if the user, asked about having no scanner chosen, goes back to the dialog.
// With ask false the choice is stored silently.
bool CZQPV_DlgMain::SetNWPullScanSettings(bool ask)
{
    auto* tree = qobject_cast<CZQPV_CustomTreeView*>(m_UIItems.GetInstance(kTree));
    const QList<Row> rows = tree ? tree->m_array() : QList<Row>();
    const int count = static_cast<int>(rows.size());
    // No-device rows do not count as a choice, although their radio button may be on.
    const bool chosen = std::any_of(rows.begin(), rows.end(),
                                    [count](const Row& r) { return isDeviceRow(r, count) && isOn(r); });
    if (ask && !chosen && ErrorMessageBox(this, AppStatus::QuestionNoNetworkScanner) == 2)
        return false;

    const CZQPV_ICANWSelectPtr settings = CZQPV_ICAScanner::PVICA_GetNWDevices(nullptr);
    if (!settings)
        return true;
    const QVariantMap devices = GetNWPushSupportDevice();
    for (const Row& row : rows) {
        if (!isDeviceRow(row, count))
            continue;
        // Rows are matched by name against freshly fetched settings; a scanner that has gone
        // meanwhile is skipped.
        const CZQPV_ICADevicePtr record = recordOf(settings, row.m_string_);
        if (!record)
            continue;
        // A device newly chosen for pull scan on a model that can push also pushes.
        const bool on = isOn(row);
        // Must come before setNwPull, which overwrites the old state that shows whether the choice
        // is new. Turning pull off leaves push as it was.
        if (!record->nwPull() && on && devices.value(record->modelName() + kNetworkSuffix).toInt() == CM_PUSH_CAPABLE)
            record->setNwPush(true);
        record->setNwPull(on);
    }
    // Looks at all devices in the settings, including those that have no row in the tree.
    const bool pushes = std::any_of(settings->nwDevices().begin(), settings->nwDevices().end(),
                                    [](const CZQPV_ICADevicePtr& d) { return d && d->nwPush(); });
    // Switched before saving, because the save also has to reach the agent.
    SetNWScanAgent(pushes ? CM_ON : CM_OFF);
    saveNWDevices(settings);
    return true;
}

bool CZQPV_DlgMain::SetNWPushScanSettings()
{
    auto* tree = qobject_cast<CZQPV_CustomTreeView*>(m_UIItems.GetInstance(kTree));
    const QList<Row> rows = tree ? tree->m_array() : QList<Row>();
    const CZQPV_ICANWSelectPtr settings = CZQPV_ICAScanner::PVICA_GetNWDevices(nullptr);
    if (!settings)
        return true;
    const int count = static_cast<int>(rows.size());
    for (const Row& row : rows)
        if (isDeviceRow(row, count))
            if (const CZQPV_ICADevicePtr record = recordOf(settings, row.m_string_))
                record->setNwPush(row.m_nType_ == Row::kCheckOn);
    saveNWDevices(settings);
    return true;
}

void CZQPV_DlgMain::saveNWDevices(const std::shared_ptr<CZQPV_ICANWSelect>& settings)
{
    PVICA_ErrorPtr error;
    // Returns when the save succeeded, and also when it failed without an error to report.
    if (CZQPV_ICAScanner::PVICA_SetNWDevices(settings, &error) || !error)
        return;
    // The user's choice that did not reach the list file is reported; an agent that was not
    // reached matters only when some device should push (the agent was just switched on).
    const bool pushes = std::any_of(settings->nwDevices().begin(), settings->nwDevices().end(),
                                    [](const CZQPV_ICADevicePtr& d) { return d && d->nwPush(); });
    if (error->isPVICA(PVICA_Code::NetworkSettingsNotSaved) || (error->isPVICA(PVICA_Code::AgentNotReached) && pushes))
        ErrorMessageBox(this, static_cast<uint32_t>(error->code));
}

// ---- The window's parts ----

void CZQPV_DlgMain::startSelector()
{
    if (m_nCtrlID == CM_FUNCTION_PULL_SELECTOR)
        CZQPV_ICABonjour::sharedInstance().setDelegate(this);
}

void CZQPV_DlgMain::updateSelector()
{
    if (m_nCtrlID == CM_FUNCTION_PULL_SELECTOR)
        GetNWPullScanSettings();
    else
        GetNWPushScanSettings();
}

bool CZQPV_DlgMain::exitSelector(int)
{
    if (m_nCtrlID == CM_FUNCTION_PUSH_SELECTOR)
        return SetNWPushScanSettings();
    // The question may run a loop of its own: the Bonjour list must not call in meanwhile.
    CZQPV_ICABonjour& bonjour = CZQPV_ICABonjour::sharedInstance();
    // Withdraws only this window, so that a delegate set by another one stays.
    if (bonjour.delegate() == this)
        bonjour.setDelegate(nullptr);
    if (SetNWPullScanSettings(true))
        return true;
    // The user went back to the dialog, so it must follow the Bonjour list again.
    bonjour.setDelegate(this);
    return false;
}

void CZQPV_DlgMain::updateBonjourDevice(uint32_t kind)
{
    // The Bonjour list can still call while the window is closing; a tree that has ended is left
    // alone.
    if (m_nCtrlID != CM_FUNCTION_PULL_SELECTOR || m_bEnded)
        return;
    switch (kind) {
    case CZQPV_BONJOUR_ADDED:
    case CZQPV_BONJOUR_REMOVED:
        GetNWPullScanSettings();
        break;
    case CZQPV_BONJOUR_WILL_REMOVE:
        // Stores the choice before the scanner goes, because the rebuild after the removal reads
        // it back from the device layer. It does not ask, as the user has not tried to close the
        // dialog.
        SetNWPullScanSettings(false);
        break;
    default:
        break;
    }
}
