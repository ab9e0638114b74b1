// Fixtures of the control model's tests: a recording fake of the settings controller's seventeen
// entry points that serves one page, pinned metrics, a plain host window for a panel, and the start
// of a real settings model on a stand-in scanner.
#pragma once

#include "base/AppCodes.h"
#include "bindings/CInterface.h"
#include "bindings/UIControllInterface.h"
#include "ui/panel/CUIControlTarget.h"
#include "ui/panel/CUIHost.h"
#include "ui/panel/CUIItems.h"
#include "ui/panel/CUIOpener.h"
#include "ui/views/CZQPV_CustomView.h"
#include "ui/views/ControlMetrics.h"

#include "tests/support/AppTestEnv.h"

#include <QApplication>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

namespace paneltest {

constexpr int kId = AppInstance::Launch;

// One entry of the fake's open page.
struct Entry {
    Entry(int id_, int type_, int caption_ = 0, int value_ = 0, std::vector<int> list_ = {}, int enable_ = CM_ENABLED,
          int visible_ = CM_SHOWN)
        : id(id_), type(type_), caption(caption_), value(value_), list(std::move(list_)), enable(enable_), visible(visible_)
    {
    }
    int id;
    int type;
    int caption;
    int value;
    std::vector<int> list;
    int enable;
    int visible;
};

struct Action {
    int kind;
    int id;
    int value;
    bool operator==(const Action&) const = default;
};

// The settings controller as the panel sees it: one page, values and strings, and a record of
// everything the panel hands over.
struct FakeController {
    std::vector<Entry> page;
    bool noPage = false;
    std::map<uint32_t, int32_t> values;
    std::map<uint32_t, QString> strings;
    std::vector<Action> actions;
    std::vector<std::pair<uint32_t, int32_t>> setValues;
    std::vector<std::pair<uint32_t, QString>> setStrings;
    std::vector<uint32_t> updates;
    // In order: "action k id v", "value uiid v" (hexadecimal uiid), "update m" and "count" (a read
    // of the page's entry count, which opens every rebuild and refresh).
    QStringList log;
    int calls = 0;   // every entry point
    // The model's answer to an action (for example a row it adds), run after it is recorded.
    std::function<void(const Action&)> onAction;

    Entry* entry(int id)
    {
        for (Entry& e : page)
            if (e.id == id)
                return &e;
        return nullptr;
    }
};

inline FakeController& fake()
{
    static FakeController f;
    return f;
}

namespace entry {

inline UIControllerHandle handle()
{
    static int block = 0;
    return reinterpret_cast<UIControllerHandle>(&block);
}
inline uint8_t initialize(UIControllerHandle* h)
{
    ++fake().calls;
    *h = handle();
    return 1;
}
inline uint8_t terminate(UIControllerHandle* h)
{
    ++fake().calls;
    *h = nullptr;
    return 1;
}
inline uint8_t update(UIControllerHandle, uint32_t mode)
{
    ++fake().calls;
    fake().updates.push_back(mode);
    fake().log << QStringLiteral("update %1").arg(mode);
    return 1;
}
inline uint8_t setUIAction(UIControllerHandle, int32_t kind, int32_t id, int32_t value)
{
    ++fake().calls;
    const Action a{kind, id, value};
    fake().actions.push_back(a);
    fake().log << QStringLiteral("action %1 %2 %3").arg(kind).arg(id).arg(value);
    if (fake().onAction)
        fake().onAction(a);
    return 1;
}
inline int32_t getValue(UIControllerHandle, uint32_t uiid)
{
    FakeController& f = fake();
    ++f.calls;
    const auto n = static_cast<uint32_t>(f.page.size());
    if (uiid == UIID::PageEntryCount) {
        f.log << QStringLiteral("count");
        return f.noPage ? -1 : static_cast<int32_t>(n);
    }
    if (uiid >= UIID::EntryList && uiid < UIID::EntryList + 64 * UIID::EntryListStep) {
        const uint32_t i = (uiid - UIID::EntryList) % UIID::EntryListStep;
        const uint32_t j = (uiid - UIID::EntryList) / UIID::EntryListStep;
        if (i < n && j < f.page[i].list.size())
            return f.page[i].list[j];
        return -1;
    }
    const uint32_t field = uiid & 0xFFFF0000u;
    const uint32_t i = (uiid & 0xFFFFu) - 1;
    if (i < n && (field >> 24) == 0x1F) {
        const Entry& e = f.page[i];
        switch (field) {
        case UIID::EntryControl & 0xFFFF0000u: return e.id;
        case UIID::EntryType & 0xFFFF0000u: return e.type;
        case UIID::EntryCaption & 0xFFFF0000u: return e.caption;
        case UIID::EntryEnable & 0xFFFF0000u: return e.enable;
        case UIID::EntryVisible & 0xFFFF0000u: return e.visible;
        case UIID::EntryValue & 0xFFFF0000u: return e.value;
        case UIID::EntryListSize & 0xFFFF0000u: return static_cast<int32_t>(e.list.size());
        default: break;
        }
    }
    const auto it = f.values.find(uiid);
    return it == f.values.end() ? -1 : it->second;
}
inline uint8_t setValue(UIControllerHandle, uint32_t uiid, int32_t value)
{
    ++fake().calls;
    fake().setValues.emplace_back(uiid, value);
    fake().log << QStringLiteral("value %1 %2").arg(uiid, 0, 16).arg(value);
    fake().values[uiid] = value;
    return 1;
}
inline const QString* getString(UIControllerHandle, uint32_t uiid)
{
    ++fake().calls;
    const auto it = fake().strings.find(uiid);
    return it == fake().strings.end() ? nullptr : &it->second;
}
inline uint8_t setString(UIControllerHandle, uint32_t uiid, const QString* text, uint32_t)
{
    ++fake().calls;
    fake().setStrings.emplace_back(uiid, text ? *text : QString());
    fake().strings[uiid] = text ? *text : QString();
    return 1;
}
inline uint8_t getScanningParam(UIControllerHandle, ISM_SCAN_PARAM*) { return ++fake().calls, 1; }
inline uint8_t setScanningParam(UIControllerHandle, const UTLP_ScannedParam*) { return ++fake().calls, 1; }
inline uint8_t getRequireNextParam(UIControllerHandle, UTLP_RequireNextParam*, uint32_t) { return ++fake().calls, 1; }
inline uint8_t getSaveParam(UIControllerHandle, UTLP_SaveParam*) { return ++fake().calls, 1; }
inline uint8_t setPushScan(UIControllerHandle, const uint8_t*, uint32_t) { return ++fake().calls, 1; }
inline uint8_t getXFormInfo(UIControllerHandle, ISM_XFORM_INFO*, uint32_t) { return ++fake().calls, 1; }
inline uint8_t deletePreference(UIControllerHandle, const QString*, uint32_t) { return ++fake().calls, 1; }
inline uint8_t getLastError(UIControllerHandle, uint32_t* code)
{
    ++fake().calls;
    *code = 0;
    return 1;
}
inline uint8_t saveSetting(UIControllerHandle) { return ++fake().calls, 1; }

}  // namespace entry

// Binds the fake in place of every entry point and starts instance 123456 on it.
inline void installFake()
{
    fake() = FakeController();
    UIController_InitializeL = entry::initialize;
    UIController_TerminateL = entry::terminate;
    UIController_UpdateL = entry::update;
    UIController_SetUIActionL = entry::setUIAction;
    UIController_GetValueL = entry::getValue;
    UIController_SetValueL = entry::setValue;
    UIController_GetStringL = entry::getString;
    UIController_SetStringL = entry::setString;
    UIController_GetScanningParamL = entry::getScanningParam;
    UIController_SetScanningParamL = entry::setScanningParam;
    UIController_GetRequireNextParamL = entry::getRequireNextParam;
    UIController_GetSaveParamL = entry::getSaveParam;
    UIController_SetPushScanL = entry::setPushScan;
    UIController_GetXFormInfoL = entry::getXFormInfo;
    UIController_DeletePreferenceL = entry::deletePreference;
    UIController_GetLastErrorL = entry::getLastError;
    UIController_SaveSettingL = entry::saveSetting;
    m_UIControll.Initialize(kId);
}

// Fixed measures for the geometry: 7 points a character, lines 16 high, 13-point system font.
inline void pinMetrics()
{
    ControlMetrics::Pin(ControlMetrics::Pinned{});
    CUIItemCore::m_vecCtrlSize.clear();
}
inline void unpinMetrics()
{
    ControlMetrics::Pin(std::nullopt);
    CUIItemCore::m_vecCtrlSize.clear();
}

// Deferred deletions (controls go with deleteLater).
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A plain window around one panel, as the dialog host will be.
class TestHost final : public QWidget, public CUIHost, public CUIControlTarget {
public:
    explicit TestHost(int rbnid = kId, Kind kind = Kind::DialogHost) : m_kind(kind)
    {
        panel = new CZQPV_CustomView(this);
        items.Init(panel);
        items.SetRBNID(rbnid);
    }
    ~TestHost() override { items.Release(); }

    // Builds the panel (UpdateUILayout, then the refresh) and shows it.
    void open(bool show = true)
    {
        UpdateUILayout();
        UpdateUI();
        if (show)
            this->show();
    }

    Kind HostKind() const override { return m_kind; }
    void UpdateUILayout() override
    {
        ++layouts;
        items.UpdateUI(1);
        items.SetCtrlAction(this);
        fit();
    }
    void UpdateUI() override { ++refreshes; }
    void ResizeToPanel() override
    {
        ++resizes;
        fit();
    }
    void resetDefaultButton() override { ++defaultResets; }
    void setDefaultButton() override { ++defaultSets; }
    CUIItems& ControlPanel() override { return items; }
    CUIHost& ControlHost() override { return *this; }

    void fit()
    {
        const int w = std::max(items.GetWidth(), 1), h = std::max(items.GetHeight(), 1);
        panel->setGeometry(0, 0, w, h);
        resize(w, h);
    }
    template <class T>
    T* control(int id)
    {
        return qobject_cast<T*>(items.GetInstance(id));
    }

    CUIItems items;
    CZQPV_CustomView* panel;
    int layouts = 0;
    int refreshes = 0;
    int resizes = 0;
    int defaultResets = 0;
    int defaultSets = 0;

private:
    Kind m_kind;
};

// The stand-in scanners.
inline const std::vector<QString>& standInModels()
{
    static const std::vector<QString> models{QStringLiteral("Ostrel ZQ100 series"),
                                             QStringLiteral("Ostrel ZQ200 series Network"),
                                             QStringLiteral("Ostrel ZQ90 series")};
    return models;
}

// A real settings model started as the start routine starts it, with one device registered.
inline bool startRealModel(int rbnid, const QString& device)
{
    apptest::unbindAll();
    m_UIControll.LoadModule();
    if (!m_UIControll.Initialize(rbnid))
        return false;
    CInterface::InitializeOSInfomation(rbnid);
    m_UIControll.Update(rbnid, 0);
    if (!CInterface::SetDevice(rbnid, device, 0))
        return false;
    m_UIControll.Update(rbnid, 1);
    CInterface::InitializeOSInfomation2(rbnid);
    return true;
}

// A desktop with a file manager, an image viewer, a mail program and a text editor.
inline void fillDesktop(apptest::FakeDesktop& desktop)
{
    desktop.defaults[QStringLiteral("inode/directory")] = {QStringLiteral("Files"), QString(), QStringLiteral("folder")};
    desktop.defaults[QStringLiteral("image/jpeg")] = {QStringLiteral("Image Viewer"), QString(), QStringLiteral("image-x-generic")};
    desktop.defaults[QStringLiteral("text/plain")] = {QStringLiteral("Text Editor"), QString(), QStringLiteral("text-x-generic")};
    desktop.defaults[QStringLiteral("x-scheme-handler/mailto")] = {QStringLiteral("Mail"), QString(), QStringLiteral("mail")};
}

}  // namespace paneltest
