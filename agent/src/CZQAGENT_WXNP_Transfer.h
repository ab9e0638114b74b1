// One WXNP exchange with a device over UDP, and the queries built on it.
#pragma once

#include "AgentContext.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class CZQAGENT_WXNP_Transfer {
public:
    // The result of an exchange that saw its caller's stop request at a wait step.
    static constexpr int kCancelled = -2;

    // Speaks to `port` of each device (8612 outside tests) and times its waits by `clock`. When
    // given, `stopRequested` is asked at every wait step: a thread that is told to stop leaves
    // the exchange there with kCancelled.
    CZQAGENT_WXNP_Transfer(uint16_t port, std::shared_ptr<nimbrel::AgentClock> clock,
                           std::function<bool()> stopRequested = {});

    // Sends the host-order request to the device at `address` (dotted IPv4) on `socket` and waits
    // for the matching reply, which is left in `reply` in host order. 0 for a matching reply, the
    // device's error code for a refusal, -1 otherwise (nothing sent to an address that is not
    // IPv4 text, a failed or short send, an empty datagram, no reply in time). One attempt for a
    // notify request, three for the others, each ending 3 to 4 seconds after its send; kCancelled
    // when the stop request was seen.
    // `replyLength` receives the length of the accepted datagram.
    int WXNP_TRANSFER_SA(int socket, const char* address, uint8_t* request, int requestLength, uint8_t* reply,
                         int replySize, int notify, int* replyLength = nullptr) const;
    int GetNotify_SA(int socket, const char* address, uint8_t* request, int requestLength, uint8_t* reply,
                     int replySize, int notify, int* replyLength = nullptr) const;

    // Queries (sequence and session 0).
    int GetNICInfo_SA(int socket, const char* address, uint8_t out[6]) const;
    int GetDeviceID_SA(int socket, const char* address, char* out, int outSize) const;
    int GetVersionInfo_SA(int socket, const char* address, uint16_t* version) const;
    // A reply without the 4-byte attribute is a failed exchange (-1), not attribute 0.
    int GetServiceAttribute_SA(int socket, const char* address, uint32_t* attribute) const;

    // Device-ID parsing. `out` (of `outSize` bytes) receives the text after the first "key:"
    // anywhere in the device ID, up to the next ";" or the end, cut to outSize - 1 bytes and
    // NUL-terminated; empty when there is none.
    static void findTag(const char* deviceID, const char* key, char* out, size_t outSize);
    // findTag with key1, and with key2 when that gave an empty text.
    static void findTag_2_Key(const char* deviceID, const char* key1, const char* key2, char* out, size_t outSize);

private:
    uint16_t m_port;
    std::shared_ptr<nimbrel::AgentClock> m_clock;
    std::function<bool()> m_stopRequested;
};
