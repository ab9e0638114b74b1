// What the agent's tests share: a clock whose sleeps are counted instead of slept, a sandbox of
// temporary folders for every path the agent touches, the fake application and its records.
#pragma once

#include "AgentContext.h"

#include <ostrel/events/descriptor.h>
#include <ostrel/testing/privatehome.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

// Whole seconds pass in real time at `second` per second; a sleep of the agent adds one second
// at once and is counted, so waits are checked exactly without being waited.
class CountingClock final : public nimbrel::AgentClock {
public:
    explicit CountingClock(std::chrono::milliseconds second) : m_second(second) {}
    int64_t wholeSeconds() const override;
    void sleepOneSecond() override;
    std::chrono::milliseconds second() const override { return m_second; }
    int64_t sleptSeconds() const { return m_slept.load(); }

private:
    std::chrono::milliseconds m_second;
    std::atomic<int64_t> m_slept {0};
};

// Runs the Qt event loop of this thread until `done` or the time-out (minutes by default).
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::minutes(2));
void spinFor(std::chrono::milliseconds duration);

// One device entry of the agent settings file.
struct DeviceEntry {
    QString bonjourName;
    bool push = true;
    QString model = QStringLiteral("Ostrel ZQ500 series");
    bool withPushKey = true;
};

class AgentSandbox {
public:
    static constexpr char kFakeAppIdentifier[] = "ostrelhq.zq.pictavo2.fakeapp";

    AgentSandbox();    // points HOME, OSTREL_ROOT, the socket and runtime folders at temporary ones
    ~AgentSandbox();   // ends every fake application it started and puts the environment back
    bool ok() const { return m_dir.isValid(); }
    QString path(const QString& relative = QString()) const;

    // A fake application bundle (the fake_app program, its Info.plist) under the system root,
    // named by the utility setting; folders 0755, files 0644, the program 0755.
    QString installFakeApp();
    void writeUtilitySetting(const QString& appPath);
    QString utilitySettingPath() const;

    // Nimbrel.plist as the device layer's settings would leave it.
    QString nimbrelPlistPath() const;
    void writeNimbrelPlist(const std::vector<DeviceEntry>& devices, bool allPush = true) const;
    // The same settings as a RefreshPollingEvent 'prdt'.
    static ostrel::events::Descriptor settingsDescriptor(const std::vector<DeviceEntry>& devices, bool allPush = true);

    // What the fake application recorded: the arguments of each start, and each reopen event.
    std::vector<QStringList> launches() const;
    std::vector<ostrel::events::Event> reopens() const;

private:
    ostrel::testing::EnvironmentGuard m_environment{"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                                   "OSTREL_ROOT", "OSTREL_EVENT_SOCKET_DIR", "OSTREL_RUNTIME_DIR",
                                                   "OSTREL_BONJOUR", "NIMBREL_FAKE_APP_RECORD"};
    QTemporaryDir m_dir;
};

// The 'prdt' of a button event: list[ list[ eight items ] ], with the expected values.
void expectButtonEvent(const ostrel::events::Descriptor& prdt, const QByteArray& eventData,
                       const QString& bonjourName, const QString& deviceName, const QString& version);
