// The event that hands the network-selector settings to the agent: made, sent and read.
#pragma once

#include <VORDAK/CZQPV_ICANWSelect.h>
#include <VORDAK/VORDAKExport.h>

#include <ostrel/events/descriptor.h>

#include <chrono>
#include <optional>

// Makes and reads RefreshPollingEvent, which carries the network-selector settings to the agent.
class VORDAK_CLASS CZQPV_ICAAppleEvent {
public:
    // Builds the event for the agent named by the application bundle's login item and sends it over
    // the local channel, waiting for the agent's acknowledgement. YES when it was delivered.
    bool sendAppleEventWithNWSelect(const CZQPV_ICANWSelect& settings) const;

    // The settings in a received event's 'prdt' parameter; nothing when the parameter is missing
    // or is not a list.
    static std::optional<CZQPV_ICANWSelect> analyzeAppleEventDescriptor(const ostrel::events::Event& event);

    // The event itself, addressed to the given bundle identifier.
    static ostrel::events::Event makeRefreshPollingEvent(const QString& agentBundleIdentifier,
                                                         const CZQPV_ICANWSelect& settings);

    // Time the send waits for the agent's acknowledgement (the channel's default unless set).
    static void setSendTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds sendTimeout();
};
