// Wire form of events and acknowledgements on the local channel. All integers are big-endian.
//
//   request frame : "OSEV" u16 version(1) u16 kind(1) u32 length  <event, length bytes>
//   event         : u32 class  u32 id  s32 returnID  s32 transactionID  <descriptor target>
//                   u32 paramCount  paramCount x (u32 keyword <descriptor>)
//   descriptor    : u32 type, then
//                     'list': u32 count  count x <descriptor>
//                     'reco': u32 count  count x (u32 keyword <descriptor>)
//                     other : u32 length  length bytes
//   ack frame     : "OSEA" u16 version(1) u16 reserved(0) s32 returnID  s32 status
#pragma once

#include "ostrel/events/descriptor.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace ostrel::events {

inline constexpr uint16_t kWireVersion = 1;
inline constexpr int kRequestHeaderSize = 12;
inline constexpr int kAckFrameSize = 16;
inline constexpr uint32_t kMaxEventSize = 16u * 1024u * 1024u;   // larger frames are refused
inline constexpr int kMaxNesting = 64;                           // deeper descriptors are refused
inline constexpr uint32_t kMaxItems = 65536;                     // descriptors of one event, at most

// Acknowledgement status sent back by the receiver.
enum class AckStatus : int32_t {
    Handled = 0,
    NotHandled = 1,   // no handler for the event's class and id, or the handler declined it
    Malformed = 2,    // the frame or the event could not be read
    Refused = 3,      // the sender does not run as the receiver's user
};

QByteArray encodeDescriptor(const Descriptor& d);
std::optional<Descriptor> decodeDescriptor(const QByteArray& bytes, QString* error = nullptr);

QByteArray encodeEvent(const Event& event);   // without the frame header
std::optional<Event> decodeEvent(const QByteArray& bytes, QString* error = nullptr);

QByteArray encodeRequestFrame(const Event& event);
// Reads a request frame header: the event length, or nullopt when the header is not ours or too big.
std::optional<uint32_t> decodeRequestHeader(const QByteArray& header, QString* error = nullptr);

QByteArray encodeAck(int32_t returnID, AckStatus status);
struct Ack {
    int32_t returnID = 0;
    AckStatus status = AckStatus::Malformed;
};
std::optional<Ack> decodeAck(const QByteArray& frame);

}  // namespace ostrel::events
