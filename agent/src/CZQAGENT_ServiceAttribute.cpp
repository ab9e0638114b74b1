// The service-attribute query.
#include "CZQAGENT_ServiceAttribute.h"

#include "CZQAGENT_WXNP_Transfer.h"

// Asks a device for its service attribute and reads from one bit whether it refuses push scanning.
// Each query builds its own transfer object from the stored port, clock and stop test.
CZQAGENT_ServiceAttribute::CZQAGENT_ServiceAttribute(uint16_t port, std::shared_ptr<nimbrel::AgentClock> clock,
                                                     std::function<bool()> stopRequested)
    : m_port(port), m_clock(std::move(clock)), m_stopRequested(std::move(stopRequested))
{
}

int CZQAGENT_ServiceAttribute::sendGetServiceAttribute(int socket, const char* address, uint32_t* attribute) const
{
    const CZQAGENT_WXNP_Transfer transfer(m_port, m_clock, m_stopRequested);
    return transfer.GetServiceAttribute_SA(socket, address, attribute);
}

int CZQAGENT_ServiceAttribute::isNoNWPushScanDevice(int socket, const char* address, bool* noPush) const
{
    if (noPush)
        *noPush = false;
    uint32_t attribute = 0;
    const int result = sendGetServiceAttribute(socket, address, &attribute);
    // A failed exchange leaves the answer false, so a silent device does not count as refusing.
    // Attribute 0x80000000 gives false, 0x7FFFFFFF gives true.
    if (noPush && result == 0 && !(attribute & kPushScanBit))
        *noPush = true;
    return result;
}
