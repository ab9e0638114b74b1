// The service-attribute query of a discovered device: whether it refuses network push scanning.
#pragma once

#include "AgentContext.h"

#include <cstdint>
#include <functional>
#include <memory>

class CZQAGENT_ServiceAttribute {
public:
    static constexpr uint32_t kPushScanBit = 0x80000000u;

    // Queries go to `port`, time their waits by `clock` and leave at a wait step once
    // `stopRequested` answers true.
    CZQAGENT_ServiceAttribute(uint16_t port, std::shared_ptr<nimbrel::AgentClock> clock,
                              std::function<bool()> stopRequested = {});

    // The attribute query on a transfer object of its own; its result.
    int sendGetServiceAttribute(int socket, const char* address, uint32_t* attribute) const;
    // Clears *noPush, asks for the attribute and sets *noPush when the exchange succeeded and the
    // attribute's top bit is clear; the exchange's result.
    int isNoNWPushScanDevice(int socket, const char* address, bool* noPush) const;

private:
    uint16_t m_port;
    std::shared_ptr<nimbrel::AgentClock> m_clock;
    std::function<bool()> m_stopRequested;
};
