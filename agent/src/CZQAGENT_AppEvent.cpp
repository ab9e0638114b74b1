// Receiving RefreshPollingEvent.
#include "CZQAGENT_AppEvent.h"

#include "CZQAGENT_Utility.h"

#include <VORDAK/CZQPV_ICAAppleEvent.h>
#include <VORDAK/PVICA_RecordConstants.h>

using ostrel::events::Event;

// Turns a refresh-polling event on the channel into a delegate call. listen() opens the channel
// and installAppleEventHandler() registers the callback, which decodes the settings and passes
// them on; without a delegate they are dropped. The callback holds a bare this, so the destructor
// removes it before the receiver is closed.
CZQAGENT_AppEvent::CZQAGENT_AppEvent() : m_receiver(std::make_unique<ostrel::events::EventReceiver>()) {}

CZQAGENT_AppEvent::~CZQAGENT_AppEvent()
{
    uninstallAppleEventHandler();
    m_receiver->close();
}

bool CZQAGENT_AppEvent::listen(const QString& bundleIdentifier, QString* error)
{
    return m_receiver->listen(bundleIdentifier, error);
}

void CZQAGENT_AppEvent::installAppleEventHandler()
{
    m_receiver->installHandler(kPVICA_RefreshPollingEventClass, kPVICA_RefreshPollingEventID,
                               [this](const Event& event) { return handleRefreshPollingEvent(event); });
}

void CZQAGENT_AppEvent::uninstallAppleEventHandler()
{
    m_receiver->removeHandler(kPVICA_RefreshPollingEventClass, kPVICA_RefreshPollingEventID);
}

bool CZQAGENT_AppEvent::handleRefreshPollingEvent(const Event& event)
{
    nimbrel::guardMainThreadEntry("network-settings event", [&] { agentAppEvent(analyzeAppleEventDescriptor(event)); });
    // True says that the event was taken, whether or not it held settings or a delegate was there
    // to get them.
    return true;
}

std::optional<CZQPV_ICANWSelect> CZQAGENT_AppEvent::analyzeAppleEventDescriptor(const Event& event)
{
    return CZQPV_ICAAppleEvent::analyzeAppleEventDescriptor(event);
}

void CZQAGENT_AppEvent::agentAppEvent(const std::optional<CZQPV_ICANWSelect>& settings)
{
    if (m_delegate)
        m_delegate->agentAppEvent(*this, settings);
}
