// Readers of a notify reply (host order): status, stamp, interrupt data and application
// information. Every length the device sends is used only as far as the received datagram holds
// it, so nothing is read or allocated past the `length` bytes that arrived.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace nimbrel::notify {

inline constexpr int kOffStatus = 18;
inline constexpr int kOffStamp = 20;
inline constexpr int kOffInterruptLength = 24;
inline constexpr int kOffInterruptData = 28;
inline constexpr int kMinimumReply = 28;   // header, status, stamp and n

uint16_t GetNotifyStatus(const uint8_t* reply, int length);
uint32_t GetNotifyTimeStamp(const uint8_t* reply, int length);
uint32_t GetNotifyInterruptDataLength(const uint8_t* reply, int length);   // n as sent
QByteArray GetNotifyInterruptData(const uint8_t* reply, int length);       // at most n bytes, as received
std::optional<uint32_t> GetNotifyApplicationInfoLength(const uint8_t* reply, int length);   // m, when inside
QByteArray GetNotifyApplicationInfo(const uint8_t* reply, int length);

}  // namespace nimbrel::notify
