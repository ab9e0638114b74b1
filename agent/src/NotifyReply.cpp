// Bounded readers of a notify reply.
#include "NotifyReply.h"

#include "WXNP_Wire.h"

#include <algorithm>

namespace nimbrel::notify {

using wxnp::get16;
using wxnp::get32;

// Picks single fields and variable parts out of a notify reply already in host order. The number
// getters give 0 when the datagram ends before their field. Places are chained: n at 24 fixes
// where m lies, and m how far the application information runs, so the later readers call the
// earlier ones with the same reply and length.
uint16_t GetNotifyStatus(const uint8_t* reply, int length)
{
    return length >= kOffStatus + 2 ? get16(reply, kOffStatus) : 0;
}

uint32_t GetNotifyTimeStamp(const uint8_t* reply, int length)
{
    return length >= kOffStamp + 4 ? get32(reply, kOffStamp) : 0;
}

uint32_t GetNotifyInterruptDataLength(const uint8_t* reply, int length)
{
    return length >= kOffInterruptLength + 4 ? get32(reply, kOffInterruptLength) : 0;
}

namespace {

// Bytes of the interrupt data that the datagram really holds.
int64_t interruptBytesHeld(const uint8_t* reply, int length)
{
    if (length < kMinimumReply)
        return 0;
    return std::min<int64_t>(GetNotifyInterruptDataLength(reply, length), int64_t(length) - kOffInterruptData);
}

}  // namespace

QByteArray GetNotifyInterruptData(const uint8_t* reply, int length)
{
    const int64_t held = interruptBytesHeld(reply, length);
    return QByteArray(reinterpret_cast<const char*>(reply) + kOffInterruptData, qsizetype(held));
}

std::optional<uint32_t> GetNotifyApplicationInfoLength(const uint8_t* reply, int length)
{
    if (length < kMinimumReply)
        return std::nullopt;
    // Added in 64 bits because n is taken as sent: 28 + 0xFFFFFFFF would wrap to 27 in 32 bits and
    // pass the length test.
    const uint64_t at = uint64_t(kOffInterruptData) + GetNotifyInterruptDataLength(reply, length);
    if (at + 4 > uint64_t(length))
        return std::nullopt;
    return get32(reply, int(at));
}

QByteArray GetNotifyApplicationInfo(const uint8_t* reply, int length)
{
    const std::optional<uint32_t> m = GetNotifyApplicationInfoLength(reply, length);
    if (!m)
        return QByteArray();
    const int64_t at = int64_t(kOffInterruptData) + GetNotifyInterruptDataLength(reply, length) + 4;
    // With length 40, n 4 and m 100, the data starts at 36 and 4 bytes are given.
    const int64_t held = std::min<int64_t>(*m, int64_t(length) - at);
    return QByteArray(reinterpret_cast<const char*>(reply) + at, qsizetype(held));
}

}  // namespace nimbrel::notify
