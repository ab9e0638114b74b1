// The WXNP datagram: its 16-byte header, the host-order field access that callers use to build
// and read datagrams, and the in-place conversion to and from the big-endian wire form around
// each send and receive.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace nimbrel::wxnp {

inline constexpr int kHeaderSize = 16;
inline constexpr uint32_t kMagic = 0x57584E50;   // "WXNP"
inline constexpr uint8_t kTypeRequest = 0x02;
inline constexpr uint8_t kTypeReply = 0x82;
inline constexpr uint16_t kReplyBit = 0x8000;

// Commands and their request codes (type << 8 | command).
inline constexpr uint8_t kCmdInterfaceInfo = 0x01;
inline constexpr uint8_t kCmdDeviceID = 0x30;
inline constexpr uint8_t kCmdNotify = 0x32;
inline constexpr uint8_t kCmdVersionInfo = 0x50;
inline constexpr uint8_t kCmdServiceAttribute = 0x52;
inline constexpr uint16_t kCodeNotify = 0x0232;

// Header offsets.
inline constexpr int kOffMagic = 0;
inline constexpr int kOffCode = 4;
inline constexpr int kOffError = 6;
inline constexpr int kOffSequence = 8;
inline constexpr int kOffSession = 10;
inline constexpr int kOffPayloadLength = 12;

// Host-order fields of a datagram under construction or already converted.
uint16_t get16(const uint8_t* buffer, int offset);
uint32_t get32(const uint8_t* buffer, int offset);
void put16(uint8_t* buffer, int offset, uint16_t value);
void put32(uint8_t* buffer, int offset, uint32_t value);

// Writes the header of a request (sequence and session as given, error 0).
void putRequestHeader(uint8_t* buffer, uint8_t command, uint16_t sequence, uint32_t payloadLength);

// Swap two or four bytes in place (between host and wire order on this host).
uint8_t* UB_WORD(uint8_t* p);
uint8_t* UB_DWORD(uint8_t* p);

// Per-command conversion of a datagram of `length` bytes. Only fields that lie wholly inside the
// datagram are touched. The code word (and a notify request's sub-command) that selects the rule
// is read in host order: before the swap for a request, after the header swap for a reply.
void Convert_WXNP_Request(uint8_t* datagram, size_t length);     // general, host -> wire
void Convert_WXNP_Request_2(uint8_t* datagram, size_t length);   // notify, host -> wire
void Convert_WXNP_Response(uint8_t* datagram, size_t length);    // wire -> host

// Socket wrappers: the request is converted and sent, then given back its host form (so the
// caller's buffer is unchanged); a received reply is converted to host order.
ssize_t UB_sendto(int socket, uint8_t* request, size_t length, int flags, const sockaddr* destination,
                  socklen_t destinationLength);
ssize_t UB_sendto_common_notify(int socket, uint8_t* request, size_t length, int flags,
                                const sockaddr* destination, socklen_t destinationLength);
ssize_t UB_send(int socket, uint8_t* request, size_t length, int flags);
ssize_t UB_recvfrom(int socket, uint8_t* buffer, size_t size, int flags, sockaddr* source,
                    socklen_t* sourceLength);
ssize_t UB_recv(int socket, uint8_t* buffer, size_t size, int flags);

}  // namespace nimbrel::wxnp
