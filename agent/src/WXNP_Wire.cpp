// WXNP header, host-order field access and byte-order conversion.
#include "WXNP_Wire.h"

#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace nimbrel::wxnp {

// Lets callers build and read datagrams in host order and turns them big-endian only around the
// socket calls. The sending wrappers share sendConverted, which converts the caller's buffer in
// place, sends it and restores it; they differ in the conversion routine they hand over.
// UB_recvfrom converts what arrived before returning it. Which fields are swapped depends on the
// code word, so that word must be read while it is in host order: before the header swap on the
// way out, after it on the way in.
uint16_t get16(const uint8_t* buffer, int offset)
{
    uint16_t v;
    std::memcpy(&v, buffer + offset, sizeof(v));
    return v;
}

uint32_t get32(const uint8_t* buffer, int offset)
{
    uint32_t v;
    // Copied rather than read through a cast pointer, because the offset need not be aligned for a
    // 32-bit load.
    std::memcpy(&v, buffer + offset, sizeof(v));
    return v;
}

void put16(uint8_t* buffer, int offset, uint16_t value)
{
    std::memcpy(buffer + offset, &value, sizeof(value));
}

void put32(uint8_t* buffer, int offset, uint32_t value)
{
    std::memcpy(buffer + offset, &value, sizeof(value));
}

void putRequestHeader(uint8_t* buffer, uint8_t command, uint16_t sequence, uint32_t payloadLength)
{
    put32(buffer, kOffMagic, kMagic);
    // Command 0x32 gives 0x02 << 8 | 0x32 = 0x0232, the value the conversion later switches on.
    put16(buffer, kOffCode, uint16_t(kTypeRequest << 8 | command));
    put16(buffer, kOffError, 0);
    put16(buffer, kOffSequence, sequence);
    put16(buffer, kOffSession, 0);
    put32(buffer, kOffPayloadLength, payloadLength);
}

uint8_t* UB_WORD(uint8_t* p)
{
    // On a little-endian host 0x0232 lies as 32 02 and becomes 02 32; on a big-endian host the
    // bytes already have wire order and stay put. Swapping twice restores the value, so one
    // routine serves both directions.
    if constexpr (std::endian::native == std::endian::little)
        std::swap(p[0], p[1]);
    return p;
}

uint8_t* UB_DWORD(uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
    return p;
}

namespace {

void swap16(uint8_t* d, size_t length, size_t offset)
{
    // A field cut off by the end of the datagram is left as it is: at offset 16 a length of 17
    // changes nothing, 18 swaps.
    if (offset + 2 <= length)
        UB_WORD(d + offset);
}

void swap32(uint8_t* d, size_t length, size_t offset)
{
    if (offset + 4 <= length)
        UB_DWORD(d + offset);
}

void swapHeader(uint8_t* d, size_t length)
{
    swap32(d, length, kOffMagic);
    swap16(d, length, kOffCode);
    swap16(d, length, kOffError);
    swap16(d, length, kOffSequence);
    swap16(d, length, kOffSession);
    swap32(d, length, kOffPayloadLength);
}

// The rules that general and notify requests share; `notifyFields` handles code 0x0232.
template <typename NotifyFields>
void convertRequest(uint8_t* d, size_t length, NotifyFields notifyFields)
{
    // Both selectors are taken before swapHeader and the payload swaps, which would leave them in
    // wire order. A datagram too short for them yields code 0 or sub-command 0xFF, and neither
    // matches a rule below, so just the header is converted.
    const uint16_t code = length >= 6 ? get16(d, kOffCode) : 0;
    const uint8_t subCommand = length >= 18 ? uint8_t(get16(d, 16) & 0xFF) : 0xFF;
    swapHeader(d, length);
    switch (code) {
    case 0x0210:
        swap32(d, length, 16);
        swap32(d, length, 20);
        break;
    case 0x0230:
        swap32(d, length, 16);
        break;
    case kCodeNotify:
        if (subCommand <= 5)
            notifyFields(subCommand);
        break;
    default:
        break;
    }
}

ssize_t sendConverted(int socket, uint8_t* request, size_t length, int flags, const sockaddr* destination,
                      socklen_t destinationLength, void (*convert)(uint8_t*, size_t))
{
    // Swapping back could not tell every converted field from an unconverted one, so the host
    // form is kept aside and put back.
    const std::vector<uint8_t> host(request, request + length);
    convert(request, length);
    const ssize_t sent = destination ? ::sendto(socket, request, length, flags, destination, destinationLength)
                                     : ::send(socket, request, length, flags);
    // Done whether or not the send succeeded, so the caller can send the same buffer again without
    // converting it twice.
    std::memcpy(request, host.data(), length);
    return sent;
}

}  // namespace

void Convert_WXNP_Request(uint8_t* d, size_t length)
{
    convertRequest(d, length, [&](uint8_t sub) {
        // The older notify layout.
        swap16(d, length, 16);
        swap32(d, length, 20);
        swap32(d, length, 88);
        // The last field's offset depends on the sub-command: 96 for 2 and 5, 92 for 0, 1, 3 and
        // 4.
        swap32(d, length, (sub == 2 || sub == 5) ? 96 : 92);
    });
}

void Convert_WXNP_Request_2(uint8_t* d, size_t length)
{
    convertRequest(d, length, [&](uint8_t) {
        swap16(d, length, 16);
        swap32(d, length, 20);
        swap32(d, length, 88);
        // Unlike the general conversion, this layout has its last field at 112 whatever the
        // sub-command, so a notify request must go out through the wrapper that matches the layout
        // it was built with.
        swap32(d, length, 112);
    });
}

void Convert_WXNP_Response(uint8_t* d, size_t length)
{
    // Must come first: the code word read next selects the rule and is still big-endian until this
    // swap.
    swapHeader(d, length);
    const uint16_t code = length >= 6 ? get16(d, kOffCode) : 0;
    switch (code) {
    case 0x8201:
    case 0x8212:
        swap16(d, length, 16);
        swap16(d, length, 18);
        break;
    case 0x8210:
    case 0x8221:
    case 0x8252:
        swap32(d, length, 16);
        break;
    case 0x8220:
    case 0x8230:
    case 0x8250:
        swap16(d, length, 16);
        break;
    case 0x8232: {
        swap16(d, length, 18);
        swap32(d, length, 20);
        swap32(d, length, 24);
        if (length >= 28) {
            // m follows the interrupt data; it is converted only when wholly inside the datagram.
            const uint64_t at = 28 + uint64_t(get32(d, 24));
            if (at + 4 <= length)
                UB_DWORD(d + at);
        }
        break;
    }
    default:
        break;
    }
}

ssize_t UB_sendto(int socket, uint8_t* request, size_t length, int flags, const sockaddr* destination,
                  socklen_t destinationLength)
{
    return sendConverted(socket, request, length, flags, destination, destinationLength, Convert_WXNP_Request);
}

ssize_t UB_sendto_common_notify(int socket, uint8_t* request, size_t length, int flags,
                                const sockaddr* destination, socklen_t destinationLength)
{
    return sendConverted(socket, request, length, flags, destination, destinationLength, Convert_WXNP_Request_2);
}

ssize_t UB_send(int socket, uint8_t* request, size_t length, int flags)
{
    return sendConverted(socket, request, length, flags, nullptr, 0, Convert_WXNP_Request);
}

ssize_t UB_recvfrom(int socket, uint8_t* buffer, size_t size, int flags, sockaddr* source, socklen_t* sourceLength)
{
    const ssize_t received = ::recvfrom(socket, buffer, size, flags, source, sourceLength);
    // An error (-1) or an empty datagram leaves nothing to convert, and -1 cast to size_t would
    // pass as an enormous length.
    if (received > 0)
        Convert_WXNP_Response(buffer, size_t(received));
    return received;
}

ssize_t UB_recv(int socket, uint8_t* buffer, size_t size, int flags)
{
    return ::recv(socket, buffer, size, flags);
}

}  // namespace nimbrel::wxnp
