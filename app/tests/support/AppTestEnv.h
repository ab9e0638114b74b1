// The application's test environment: private roots and folders, the staged bundle, the device
// tables and the stand-in driver, and recorders for what the application hands to the settings
// controller, the message box, the desktop and the agent's login item.
#pragma once

#include "base/ExitStatus.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "desktop/AgentLoginItem.h"
#include "desktop/DesktopServices.h"
#include "messages/MessagePresenter.h"
#include "startup/LaunchContext.h"

#include <ostrel/platform/plist.h>
#include <ostrel/testing/privatehome.h>
#include <ostrel/standin/testbundle.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace apptest {

// Runs the event loop until `done` or `ms` pass (generous bounds: the suite runs on busy machines).
inline bool pumpUntil(const std::function<bool()>& done, int ms = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
inline void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Every box shown and every quiet code, with the answer to give.
class RecordingPresenter final : public MessagePresenter {
public:
    int present(const MessageBoxContent& box, QWidget*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        boxes.push_back(box);
        return answer;
    }
    void quiet(uint32_t code) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        quietCodes.push_back(code);
    }
    bool canWaitForAnswer() override { return display; }
    void answeredAlone(const QString& question, const QString& answer) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        alone.push_back({question, answer});
    }
    // The answers windows took by themselves.
    std::vector<QString> aloneAnswers() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<QString> out;
        for (const auto& a : alone)
            out.push_back(a.second);
        return out;
    }
    std::vector<uint32_t> codes() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint32_t> out;
        for (const MessageBoxContent& b : boxes)
            out.push_back(b.code);
        return out;
    }
    mutable std::mutex mutex;
    std::vector<MessageBoxContent> boxes;
    std::vector<uint32_t> quietCodes;
    std::vector<std::pair<QString, QString>> alone;   // question, answer taken without a user
    int answer = 1;
    bool display = true;   // false: as without a display, no window may wait for an answer
};

// A desktop with the applications a test names.
class FakeDesktop final : public DesktopServices {
public:
    std::optional<DesktopApplication> defaultApplication(const QString& mimeType) override
    {
        const auto it = defaults.find(mimeType);
        return it == defaults.end() ? std::nullopt : std::optional<DesktopApplication>(it->second);
    }
    std::optional<DesktopApplication> findApplication(const QString& name) override
    {
        const auto it = installed.find(name);
        return it == installed.end() ? std::nullopt : std::optional<DesktopApplication>(it->second);
    }
    bool openURL(const QUrl& url) override
    {
        opened.push_back(url);
        return opens;
    }
    bool revealFiles(const QStringList& paths) override
    {
        revealed.push_back(paths);
        return true;
    }
    bool composeMail(const QStringList& attachments) override
    {
        mails.push_back(attachments);
        return mailStarts;
    }
    bool launchApplication(const QString& application, const QStringList& documents,
                           const QStringList& options) override
    {
        launches.push_back({application, documents, options});
        if (startProcesses)
            return XdgDesktopServices().launchApplication(application, documents, options);
        return launchStarts;
    }
    struct Launch {
        QString application;
        QStringList documents;
        QStringList options;
    };
    std::map<QString, DesktopApplication> defaults;
    std::map<QString, DesktopApplication> installed;
    std::vector<QUrl> opened;             // every document or URL handed to the desktop
    bool opens = true;                    // what handing one over answers
    std::vector<QStringList> revealed;    // the files of each reveal
    std::vector<QStringList> mails;       // the attachments of each mail
    bool mailStarts = true;
    std::vector<Launch> launches;         // every application started
    bool launchStarts = true;             // what starting one answers
    bool startProcesses = false;          // really start them (through the real desktop)
};

// What the application handed to the settings controller, recorded at the entry points and
// passed on to the real controller.
struct SettingsCall {
    UIControllerHandle handle;
    uint32_t uiid;
    int32_t value;
    QString text;
};
struct SettingsRecord {
    std::vector<SettingsCall> values;
    std::vector<SettingsCall> strings;
    std::vector<std::pair<UIControllerHandle, QByteArray>> pushScans;
    std::vector<std::pair<UIControllerHandle, uint32_t>> updates;
    std::vector<std::pair<QString, uint32_t>> deletes;   // subfolder (null for none), keep
    int initializes = 0;

    // The last value or text stored under a UIID (for any handle).
    std::optional<int32_t> value(uint32_t uiid) const
    {
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            if (it->uiid == uiid)
                return it->value;
        return std::nullopt;
    }
    std::optional<QString> text(uint32_t uiid) const
    {
        for (auto it = strings.rbegin(); it != strings.rend(); ++it)
            if (it->uiid == uiid)
                return it->text;
        return std::nullopt;
    }
};

inline SettingsRecord& settingsRecord()
{
    static SettingsRecord r;
    return r;
}

inline uint8_t recordSetValue(UIControllerHandle h, uint32_t uiid, int32_t value)
{
    settingsRecord().values.push_back({h, uiid, value, {}});
    return UIController_SetValue(h, uiid, value);
}
inline uint8_t recordSetString(UIControllerHandle h, uint32_t uiid, const QString* text, uint32_t length)
{
    settingsRecord().strings.push_back({h, uiid, 0, text ? *text : QString()});
    return UIController_SetString(h, uiid, text, length);
}
inline uint8_t recordSetPushScan(UIControllerHandle h, const uint8_t* data, uint32_t length)
{
    settingsRecord().pushScans.push_back({h, QByteArray(reinterpret_cast<const char*>(data), int(length))});
    return UIController_SetPushScan(h, data, length);
}
inline uint8_t recordUpdate(UIControllerHandle h, uint32_t mode)
{
    settingsRecord().updates.push_back({h, mode});
    return UIController_Update(h, mode);
}
inline uint8_t recordDelete(UIControllerHandle h, const QString* subfolder, uint32_t keep)
{
    settingsRecord().deletes.push_back({subfolder ? *subfolder : QString(), keep});
    return UIController_DeletePreference(h, subfolder, keep);
}
inline uint8_t recordInitialize(UIControllerHandle* h)
{
    ++settingsRecord().initializes;
    return UIController_Initialize(h);
}

// Every entry point unbound (as at program start).
inline void unbindAll()
{
    UIController_InitializeL = nullptr;
    UIController_TerminateL = nullptr;
    UIController_UpdateL = nullptr;
    UIController_SetUIActionL = nullptr;
    UIController_GetValueL = nullptr;
    UIController_SetValueL = nullptr;
    UIController_GetStringL = nullptr;
    UIController_SetStringL = nullptr;
    UIController_GetScanningParamL = nullptr;
    UIController_SetScanningParamL = nullptr;
    UIController_GetRequireNextParamL = nullptr;
    UIController_GetSaveParamL = nullptr;
    UIController_SetPushScanL = nullptr;
    UIController_GetXFormInfoL = nullptr;
    UIController_DeletePreferenceL = nullptr;
    UIController_GetLastErrorL = nullptr;
    UIController_SaveSettingL = nullptr;
}

// Installs the recorders in place of the settings controller's entry points (binding then fills
// in the rest with the real ones).
inline void recordSettings()
{
    settingsRecord() = SettingsRecord();
    UIController_InitializeL = recordInitialize;
    UIController_SetValueL = recordSetValue;
    UIController_SetStringL = recordSetString;
    UIController_SetPushScanL = recordSetPushScan;
    UIController_UpdateL = recordUpdate;
    UIController_DeletePreferenceL = recordDelete;
    m_UIControll.LoadModule();
}

// A device list for the scan engine's SCM_GetDeviceList.
inline std::vector<std::string>& fakeDeviceNames()
{
    static std::vector<std::string> names;
    return names;
}
inline uint8_t fakeGetDeviceList(char*** names, uint32_t* count)
{
    const auto& list = fakeDeviceNames();
    *count = static_cast<uint32_t>(list.size());
    *names = static_cast<char**>(std::calloc(list.size() + 1, sizeof(char*)));
    for (size_t i = 0; i < list.size(); ++i)
        (*names)[i] = strdup(list[i].c_str());
    return 1;
}
inline uint8_t fakeReleaseDeviceList(char** names, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
    return 1;
}

// One test's private world. The application bundle is the one the build staged (its strings,
// Info.plist and UI table); the system root holds the device tables and the stand-in driver.
class AppTestEnv {
public:
    AppTestEnv()
    {
        root = dir.filePath(QStringLiteral("root"));
        home = dir.filePath(QStringLiteral("home"));
        for (const QString& f : {root, home, dir.filePath(QStringLiteral("run")), dir.filePath(QStringLiteral("cache")),
                                 dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("config"))})
            QDir().mkpath(f);
        set("HOME", home);
        set("OSTREL_ROOT", root);
        set("OSTREL_RUNTIME_DIR", dir.filePath(QStringLiteral("run")));
        set("OSTREL_EVENT_SOCKET_DIR", dir.filePath(QStringLiteral("sockets")));
        set("OSTREL_BONJOUR", QStringLiteral("fake"));
        set("OSTREL_MAIN_BUNDLE", QStringLiteral(OSTREL_APP_BUNDLE_DIR));
        set("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        set("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")));
        set("XDG_DATA_DIRS", dir.filePath(QStringLiteral("data-dirs")));
        set("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")));
        set("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("config-dirs")));
        // The device tables where the driver bundle's list names them, and the driver bundle.
        const QString tables = root + QStringLiteral("/Library/Printers/Ostrel/ZQScanner/Frameworks");
        QDir().mkpath(tables);
        QFile::link(QStringLiteral(OSTREL_TABLESET_DEVICE_DIR), tables + QStringLiteral("/CZQSDC.framework"));
        QDir().mkpath(root + QStringLiteral("/Library/Caches"));
        ostrel::standin::installBundle(root);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        presenter = std::make_shared<RecordingPresenter>();
        setMessagePresenter(presenter);
        desktop = std::make_shared<FakeDesktop>();
        setDesktopServices(desktop);
        setNWScanAgentSwitch([this](int mode) { agentSwitches.push_back(mode); });
        LaunchContext::setArguments({QStringLiteral("/path/to/program")});
        LaunchContext::setLaunchEvent(std::nullopt);
        ExitStatus::Reset();
    }
    ~AppTestEnv()
    {
        ExitStatus::Reset();
        setMessagePresenter(nullptr);
        setDesktopServices(nullptr);
        setNWScanAgentSwitch(nullptr);
    }
    AppTestEnv(const AppTestEnv&) = delete;
    AppTestEnv& operator=(const AppTestEnv&) = delete;

    static void set(const char* name, const QString& value) { qputenv(name, QFile::encodeName(value)); }
    // Where the application keeps its settings: the desktop's configuration folder.
    QString settingsFolder() const { return dir.filePath(QStringLiteral("config/Ostrel/ZQ Pictavo2")); }
    void setArguments(const QStringList& options)
    {
        LaunchContext::setArguments(QStringList{QStringLiteral("/path/to/program")} + options);
    }
    bool writeText(const QString& path, const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }
    bool writePlist(const QString& path, const QVariant& value) const
    {
        QDir().mkpath(QFileInfo(path).path());
        return ostrel::platform::writePlistFile(path, value);
    }

    // Every variable set here is put back when the test ends.
    ostrel::testing::EnvironmentGuard savedEnvironment{
        "HOME", "OSTREL_ROOT", "OSTREL_RUNTIME_DIR", "OSTREL_EVENT_SOCKET_DIR", "OSTREL_BONJOUR", "OSTREL_MAIN_BUNDLE",
        "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    QTemporaryDir dir;
    QString root;
    QString home;
    std::shared_ptr<RecordingPresenter> presenter;
    std::shared_ptr<FakeDesktop> desktop;
    std::vector<int> agentSwitches;
};

}  // namespace apptest
