// The agent's event receiver: it listens on the agent's channel and hands RefreshPollingEvent
// to its delegate.
#pragma once

#include <VORDAK/CZQPV_ICANWSelect.h>

#include <ostrel/events/channel.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CZQAGENT_AppEvent;

class CZQAGENT_AppEventDelegate {
public:
    virtual ~CZQAGENT_AppEventDelegate() = default;
    virtual void agentAppEvent(CZQAGENT_AppEvent& sender, const std::optional<CZQPV_ICANWSelect>& settings) = 0;
};

class CZQAGENT_AppEvent {
public:
    CZQAGENT_AppEvent();
    ~CZQAGENT_AppEvent();

    // Listens under `bundleIdentifier`; false with an error when the channel cannot be opened
    // (also when another receiver listens there).
    bool listen(const QString& bundleIdentifier, QString* error = nullptr);
    ostrel::events::EventReceiver& receiver() { return *m_receiver; }

    void installAppleEventHandler();
    void uninstallAppleEventHandler();
    // The handler: the settings of the event's 'prdt' (nothing when missing or not a list) go to
    // the delegate. The acknowledgement follows once it returns.
    bool handleRefreshPollingEvent(const ostrel::events::Event& event);
    static std::optional<CZQPV_ICANWSelect> analyzeAppleEventDescriptor(const ostrel::events::Event& event);
    void agentAppEvent(const std::optional<CZQPV_ICANWSelect>& settings);

    CZQAGENT_AppEventDelegate* delegate() const { return m_delegate; }
    void setDelegate(CZQAGENT_AppEventDelegate* delegate) { m_delegate = delegate; }

private:
    std::unique_ptr<ostrel::events::EventReceiver> m_receiver;
    CZQAGENT_AppEventDelegate* m_delegate = nullptr;   // not owned
};
