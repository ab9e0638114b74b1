// The WXNP exchange: send, then wait for the one reply that matches, and the four queries.
#include "CZQAGENT_WXNP_Transfer.h"

#include "WXNP_Wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace nimbrel::wxnp;

namespace {

// Sends a WXNP request to one device over UDP and waits for the reply that belongs to it. The
// queries each build a request header, run it through WXNP_TRANSFER_SA and read their values at
// fixed offsets of the reply, which by then is in host order. The socket and the buffers belong to
// the caller. findTag and findTag_2_Key stand apart from the exchange and cut single values out of
// the device ID text that GetDeviceID_SA delivers.
constexpr int kReadyStepMs = 10;

// The attempt has timed out once the whole-second clock has moved on by more than three seconds
// (the last of them partly elapsed): between 3 and 4 seconds after the send.
bool attemptTimedOut(int64_t sentAt, int64_t now)
{
    // A request sent at whole second 100 is still waited for at 103, since 3 * 60 = 180 is not
    // above 181, and times out at 104 with 240.
    return now != sentAt && (now - sentAt) * 60 > 181;
}

}  // namespace

CZQAGENT_WXNP_Transfer::CZQAGENT_WXNP_Transfer(uint16_t port, std::shared_ptr<nimbrel::AgentClock> clock,
                                               std::function<bool()> stopRequested)
    : m_port(port), m_clock(std::move(clock)), m_stopRequested(std::move(stopRequested))
{
}

// Each attempt is one send with its own wait loop: an ignored datagram leads back to the wait, a
// timeout to the next send. With three attempts a silent device holds the caller for 9 to 12
// seconds unless a stop is requested. m_clock is used untested, so the constructor must be given
// one.
int CZQAGENT_WXNP_Transfer::WXNP_TRANSFER_SA(int socket, const char* address, uint8_t* request, int requestLength,
                                             uint8_t* reply, int replySize, int notify, int* replyLength) const
{
    if (socket <= 0 || !address || !request || !reply || requestLength < kHeaderSize || replySize <= 0)
        return -1;
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(m_port);
    if (inet_pton(AF_INET, address, &destination.sin_addr) != 1)
        return -1;   // no address yet, or not one we can speak to: nothing is sent

    // Taken before the first send, these three fields are what a reply has to carry back, the code
    // with kReplyBit added.
    const uint16_t code = get16(request, kOffCode);
    const uint16_t sequence = get16(request, kOffSequence);
    const uint16_t session = get16(request, kOffSession);
    // The request's own code sets the number of attempts; the notify argument only picks the send
    // function.
    const int attempts = code == kCodeNotify ? 1 : 3;

    const int flags = ::fcntl(socket, F_GETFL, 0);
    // poll can report a datagram that recvfrom then does not deliver, and a blocking socket would
    // hang there past the timeout and the stop request. The flag stays set on the caller's socket.
    if (flags >= 0)
        ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);

    for (int attempt = 0; attempt < attempts; ++attempt) {
        const ssize_t sent = notify
            ? UB_sendto_common_notify(socket, request, size_t(requestLength), 0,
                                      reinterpret_cast<const sockaddr*>(&destination), sizeof(destination))
            : UB_sendto(socket, request, size_t(requestLength), 0,
                        reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
        if (sent == 0)
            continue;
        if (sent != requestLength)
            return -1;
        const int64_t sentAt = m_clock->wholeSeconds();
        for (;;) {
            // The wait step is where a thread that was told to stop leaves the exchange.
            if (m_stopRequested && m_stopRequested())
                return kCancelled;
            if (attemptTimedOut(sentAt, m_clock->wholeSeconds()))
                break;
            pollfd ready {socket, POLLIN, 0};
            if (::poll(&ready, 1, kReadyStepMs) <= 0 || !(ready.revents & POLLIN))
                continue;
            sockaddr_in source {};
            socklen_t sourceLength = sizeof(source);
            const ssize_t received = ::recvfrom(socket, reply, size_t(replySize), 0,
                                                reinterpret_cast<sockaddr*>(&source), &sourceLength);
            if (received < 0)
                continue;
            // Any port of the device's address; every other sender is dropped unread.
            if (sourceLength < sizeof(sockaddr_in) || source.sin_family != AF_INET ||
                source.sin_addr.s_addr != destination.sin_addr.s_addr)
                continue;
            Convert_WXNP_Response(reply, size_t(received));
            if (received == 0)
                return -1;
            if (received < kHeaderSize)
                continue;
            // A datagram larger than replySize arrives cut, so its length no longer fits its
            // header and it is ignored. The 64-bit sum keeps a huge payload length from wrapping
            // round to a match.
            if (uint64_t(get32(reply, kOffPayloadLength)) + kHeaderSize != uint64_t(received))
                continue;
            // As a 16-bit value a refusal is 1 to 65535, so callers can tell it from 0 and from
            // the negative results.
            const uint16_t error = get16(reply, kOffError);
            if (error != 0)
                return error;
            if (get16(reply, kOffCode) != (code | kReplyBit) || get16(reply, kOffSequence) != sequence ||
                get16(reply, kOffSession) != session)
                continue;
            if (replyLength)
                *replyLength = int(received);
            return 0;
        }
    }
    return -1;
}

int CZQAGENT_WXNP_Transfer::GetNotify_SA(int socket, const char* address, uint8_t* request, int requestLength,
                                         uint8_t* reply, int replySize, int notify, int* replyLength) const
{
    return WXNP_TRANSFER_SA(socket, address, request, requestLength, reply, replySize, notify, replyLength);
}

// The six bytes copied from offset 22 are the MAC, at the place where acceptInterfaceAnswer reads
// it from answers to the same command.
int CZQAGENT_WXNP_Transfer::GetNICInfo_SA(int socket, const char* address, uint8_t out[6]) const
{
    uint8_t request[kHeaderSize] = {};
    putRequestHeader(request, kCmdInterfaceInfo, 0, 0);
    uint8_t reply[32] = {};
    const int result = WXNP_TRANSFER_SA(socket, address, request, sizeof(request), reply, sizeof(reply), 0);
    // Only an accepted reply says anything of this device: the buffer of a failed exchange may
    // hold an ignored datagram.
    if (result == 0 && out)
        std::memcpy(out, reply + 22, 6);
    return result;
}

// A result of 0 does not mean that out was written: a payload of outSize bytes or more leaves it
// alone, so the caller has to fill it with zeros beforehand, as GetDeviceID_Thread does.
int CZQAGENT_WXNP_Transfer::GetDeviceID_SA(int socket, const char* address, char* out, int outSize) const
{
    uint8_t request[kHeaderSize + 4] = {};
    putRequestHeader(request, kCmdDeviceID, 0, 4);
    put32(request, 16, 0);
    std::vector<uint8_t> reply(4116, 0);
    int length = 0;
    const int result =
        WXNP_TRANSFER_SA(socket, address, request, sizeof(request), reply.data(), int(reply.size()), 0, &length);
    if (result != 0 || !out || outSize <= 0)
        return result;
    const uint32_t payload = get32(reply.data(), kOffPayloadLength);
    if (payload >= uint32_t(outSize))
        return result;   // out is left as it was
    // The text's length is bounded by what the datagram carries after the length field.
    const int idLength = length >= 18 ? get16(reply.data(), 16) : 0;
    // The length at offset 16 counts its own two bytes. A value of 27 means 25 characters from
    // offset 18, which need a datagram of at least 43 bytes and an out of at least 26.
    const int textLength = idLength - 2;
    if (idLength < 3 || textLength >= outSize || textLength > length - 18) {
        out[0] = '\0';
        return result;
    }
    std::memcpy(out, reply.data() + 18, size_t(textLength));
    out[textLength] = '\0';
    return result;
}

int CZQAGENT_WXNP_Transfer::GetVersionInfo_SA(int socket, const char* address, uint16_t* version) const
{
    uint8_t request[kHeaderSize] = {};
    putRequestHeader(request, kCmdVersionInfo, 0, 0);
    uint8_t reply[256] = {};
    int length = 0;
    const int result = WXNP_TRANSFER_SA(socket, address, request, sizeof(request), reply, sizeof(reply), 0, &length);
    if (version)
        *version = result == 0 && length >= 18 ? get16(reply, 16) : 0;
    return result;
}

int CZQAGENT_WXNP_Transfer::GetServiceAttribute_SA(int socket, const char* address, uint32_t* attribute) const
{
    uint8_t request[kHeaderSize] = {};
    putRequestHeader(request, kCmdServiceAttribute, 0, 0);
    uint8_t reply[256] = {};
    int length = 0;
    int result = WXNP_TRANSFER_SA(socket, address, request, sizeof(request), reply, sizeof(reply), 0, &length);
    if (result == 0 && length < 20)
        result = -1;   // the reply does not carry the attribute
    if (attribute)
        *attribute = result == 0 ? get32(reply, 16) : 0;
    return result;
}

// In "MFG:Acme;MDL:X1;" the key MDL is searched for as "MDL:" and gives "X1"; with an outSize of 2
// it gives "X". out is emptied before deviceID is read, so the two must not share memory.
void CZQAGENT_WXNP_Transfer::findTag(const char* deviceID, const char* key, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return;
    out[0] = '\0';
    if (!deviceID || !key)
        return;
    const std::string tag = std::string(key) + ':';
    const char* at = std::strstr(deviceID, tag.c_str());
    if (!at)
        return;
    at += tag.size();
    const char* end = std::strchr(at, ';');
    const size_t length = std::min(end ? size_t(end - at) : std::strlen(at), outSize - 1);
    std::memcpy(out, at, length);
    out[length] = '\0';
}

void CZQAGENT_WXNP_Transfer::findTag_2_Key(const char* deviceID, const char* key1, const char* key2, char* out,
                                           size_t outSize)
{
    findTag(deviceID, key1, out, outSize);
    // A key1 that is present with nothing behind its colon also leads to key2.
    if (out && outSize > 0 && out[0] == '\0')
        findTag(deviceID, key2, out, outSize);
}
