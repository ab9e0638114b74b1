// One WXNP exchange with a device over UDP, and the queries built on it.
#pragma once

#include "AgentContext.h"

#include <cstdint>
#include <memory>

class CZQAGENT_WXNP_Transfer {
public:
    // Speaks to `port` of each device (8612 outside tests) and times its waits by `clock`.
    CZQAGENT_WXNP_Transfer(uint16_t port, std::shared_ptr<nimbrel::AgentClock> clock);

    // Sends the host-order request to the device at `address` (dotted IPv4) on `socket` and waits
    // for the matching reply, which is left in `reply` in host order. 0 for a matching reply, the
    // device's error code for a refusal, -1 otherwise (nothing sent to an address that is not
    // IPv4 text, a failed or short send, an empty datagram, no reply in time). One attempt for a
    // notify request, three for the others, each ending 3 to 4 seconds after its send.
    // `replyLength` receives the length of the accepted datagram.
    int WXNP_TRANSFER_SA(int socket, const char* address, uint8_t* request, int requestLength, uint8_t* reply,
                         int replySize, int notify, int* replyLength = nullptr) const;
    int GetNotify_SA(int socket, const char* address, uint8_t* request, int requestLength, uint8_t* reply,
                     int replySize, int notify, int* replyLength = nullptr) const;

    // Queries (sequence and session 0).
    int GetNICInfo_SA(int socket, const char* address, uint8_t out[6]) const;
    int GetDeviceID_SA(int socket, const char* address, char* out, int outSize) const;
    int GetVersionInfo_SA(int socket, const char* address, uint16_t* version) const;
    int GetServiceAttribute_SA(int socket, const char* address, uint32_t* attribute) const;

private:
    uint16_t m_port;
    std::shared_ptr<nimbrel::AgentClock> m_clock;
};
