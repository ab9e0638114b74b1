// The wire form of events, request frames and acknowledgements, read with bounds checks.
#include "ostrel/events/codec.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace ostrel::events {
namespace {

// Turns descriptors, events, request frames and acknowledgements into big-endian bytes and back. A
// descriptor is a type code, then a payload length or item count, then its content, and containers
// nest by recursion. The encoders append to one growing array. The descriptor and event decoders
// drive one Reader, whose position, item total and first error are shared by all nested calls, and
// they refuse input with bytes left over. A request goes out as a header and an encoded event; the
// header is decoded on its own to learn the body length before decodeEvent gets the body.
constexpr char kRequestMagic[4] = {'O', 'S', 'E', 'V'};
constexpr char kAckMagic[4] = {'O', 'S', 'E', 'A'};
constexpr uint16_t kKindEvent = 1;

void putU32(QByteArray& out, uint32_t v)
{
    char b[4];
    qToBigEndian<uint32_t>(v, b);
    out.append(b, 4);
}

void putU16(QByteArray& out, uint16_t v)
{
    char b[2];
    qToBigEndian<uint16_t>(v, b);
    out.append(b, 2);
}

// Recurses once per nesting level. A boolean true takes nine bytes: four of type, four holding the
// length 1, and the payload byte. The second word is a count of items for a list or record but a
// count of bytes for anything else, so Reader::descriptor must branch on the type in the same way.
void putDescriptor(QByteArray& out, const Descriptor& d)
{
    putU32(out, d.type());
    if (d.isList()) {
        putU32(out, uint32_t(d.items().size()));
        for (const auto& item : d.items())
            putDescriptor(out, item);
    } else if (d.isRecord()) {
        putU32(out, uint32_t(d.params().size()));
        for (const auto& [key, value] : d.params()) {
            putU32(out, key);
            putDescriptor(out, value);
        }
    } else {
        putU32(out, uint32_t(d.bytes().size()));
        out.append(d.bytes());
    }
}

// Bounds-checked reader over untrusted bytes.
class Reader {
public:
    // Keeps a reference, not a copy: the array must outlive the Reader and stay unchanged while it
    // reads.
    explicit Reader(const QByteArray& b) : m_bytes(b) {}

    bool u32(uint32_t* v)
    {
        if (remaining() < 4)
            return fail("truncated");
        *v = qFromBigEndian<uint32_t>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return true;
    }
    bool s32(int32_t* v)
    {
        // The sign survives as two's complement: -1 is written as 0xFFFFFFFF and comes back as -1.
        uint32_t u = 0;
        if (!u32(&u))
            return false;
        *v = int32_t(u);
        return true;
    }
    bool bytes(uint32_t n, QByteArray* out)
    {
        // Compared before n is turned into a signed size. The position moves only after a check
        // like this, so remaining() never goes negative and the cast to unsigned holds.
        if (uint64_t(remaining()) < n)
            return fail("truncated");
        *out = m_bytes.mid(m_pos, qsizetype(n));
        m_pos += qsizetype(n);
        return true;
    }
    // Writes *out only on success, but the read position is not rewound after a failure, so a
    // Reader that has failed is of no further use except for its error.
    bool descriptor(Descriptor* out, int depth)
    {
        // Each level of nesting is a level of recursion here, so this limit also bounds the stack.
        // The outermost descriptor has depth 0, and depth kMaxNesting itself is still accepted.
        if (depth > kMaxNesting)
            return fail("nested too deeply");
        // Counts lists, records and plain values alike, over the whole life of the Reader; an
        // event's target and its parameters therefore draw on the same allowance.
        if (++m_items > kMaxItems)
            return fail("too many items");
        uint32_t t = 0, n = 0;
        if (!u32(&t) || !u32(&n))
            return false;
        // The product is taken in 64 bits because a count of 0x20000000 times 8 would wrap to 0 in
        // 32 bits and pass the check.
        if (t == type::List) {
            // Every item needs at least eight bytes: a count beyond that is a lie.
            if (uint64_t(n) * 8 > uint64_t(remaining()))
                return fail("list count exceeds the data");
            Descriptor list = Descriptor::list();
            for (uint32_t i = 0; i < n; ++i) {
                Descriptor item;
                if (!descriptor(&item, depth + 1))
                    return false;
                list.append(std::move(item));
            }
            *out = std::move(list);
            return true;
        }
        if (t == type::Record) {
            // An entry is at least a four-byte key, a four-byte type and a four-byte length, so a
            // count of 3 needs 36 bytes still unread.
            if (uint64_t(n) * 12 > uint64_t(remaining()))
                return fail("record count exceeds the data");
            Descriptor::KeyedItems items;
            if (!keyedItems(n, depth + 1, &items))
                return false;
            *out = Descriptor::record(std::move(items));
            return true;
        }
        QByteArray b;
        if (!bytes(n, &b))
            return false;
        *out = Descriptor::typed(t, b);
        return true;
    }
    // Reads the values at exactly the depth it is given; the record case has already added one.
    // Repeated keys are kept here and merged later by Descriptor::record or Event::setParams.
    bool keyedItems(uint32_t n, int depth, Descriptor::KeyedItems* out)
    {
        // Capped so that the count alone cannot decide how much memory is set aside; the item
        // limit ends the loop soon after that anyway.
        out->reserve(std::min(n, kMaxItems));
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t key = 0;
            Descriptor value;
            if (!u32(&key) || !descriptor(&value, depth))
                return false;
            out->emplace_back(key, std::move(value));
        }
        return true;
    }
    bool atEnd() const { return m_pos == m_bytes.size(); }
    const QString& error() const { return m_error; }
    // Keeps the first reason, the one nearest the cause, and returns false so that a check can
    // fail in a single statement.
    bool fail(const char* why)
    {
        if (m_error.isEmpty())
            m_error = QString::fromLatin1(why);
        return false;
    }

private:
    qsizetype remaining() const { return m_bytes.size() - m_pos; }
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
    uint32_t m_items = 0;
    QString m_error;
};

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

QByteArray encodeDescriptor(const Descriptor& d)
{
    QByteArray out;
    putDescriptor(out, d);
    return out;
}

std::optional<Descriptor> decodeDescriptor(const QByteArray& bytes, QString* error)
{
    Reader r(bytes);
    Descriptor d;
    if (!r.descriptor(&d, 0)) {
        setError(error, r.error());
        return std::nullopt;
    }
    // Without this, two different byte strings could decode to the same descriptor, the longer one
    // with its tail silently dropped.
    if (!r.atEnd()) {
        setError(error, QStringLiteral("trailing bytes"));
        return std::nullopt;
    }
    return d;
}

// Field order is the contract with decodeEvent: class, ID, return ID, transaction ID, target,
// parameter count, then key and value pairs. No magic or length is included, which lets the launch
// argument carry the same bytes without a frame.
QByteArray encodeEvent(const Event& event)
{
    QByteArray out;
    putU32(out, event.eventClass());
    putU32(out, event.eventID());
    putU32(out, uint32_t(event.returnID()));
    putU32(out, uint32_t(event.transactionID()));
    putDescriptor(out, event.target());
    putU32(out, uint32_t(event.params().size()));
    for (const auto& [key, value] : event.params()) {
        putU32(out, key);
        putDescriptor(out, value);
    }
    return out;
}

std::optional<Event> decodeEvent(const QByteArray& bytes, QString* error)
{
    Reader r(bytes);
    uint32_t cls = 0, id = 0, count = 0;
    int32_t returnID = 0, transactionID = 0;
    Descriptor target;
    // The chain stops at the first failed read, and the order of the operands is the order of the
    // fields on the wire.
    if (!r.u32(&cls) || !r.u32(&id) || !r.s32(&returnID) || !r.s32(&transactionID) ||
        !r.descriptor(&target, 0) || !r.u32(&count)) {
        setError(error, r.error());
        return std::nullopt;
    }
    // Every parameter needs at least twelve bytes: a count beyond that is a lie.
    Descriptor::KeyedItems params;
    // Measured against the whole input, so it is only a coarse bound; the reads in keyedItems find
    // the exact end. A refusal by this test leaves the reader's error empty, hence the separate
    // message below. Parameters start at depth 0, like the target.
    if (uint64_t(count) * 12 > uint64_t(bytes.size()) || !r.keyedItems(count, 0, &params)) {
        setError(error, r.error().isEmpty() ? QStringLiteral("parameter count exceeds the data") : r.error());
        return std::nullopt;
    }
    Event event(cls, id, target, returnID, transactionID);
    event.setParams(std::move(params));
    if (!r.atEnd()) {
        setError(error, QStringLiteral("trailing bytes"));
        return std::nullopt;
    }
    return event;
}

// The header is twelve bytes: magic at 0, version at 4, kind at 6 and body length at 8.
// decodeRequestHeader reads the same offsets.
QByteArray encodeRequestFrame(const Event& event)
{
    const QByteArray body = encodeEvent(event);
    QByteArray out(kRequestMagic, 4);
    putU16(out, kWireVersion);
    putU16(out, kKindEvent);
    putU32(out, uint32_t(body.size()));
    out.append(body);
    return out;
}

std::optional<uint32_t> decodeRequestHeader(const QByteArray& header, QString* error)
{
    // The size test must come first, since the comparison and the reads below go straight to the
    // raw bytes.
    if (header.size() < kRequestHeaderSize || memcmp(header.constData(), kRequestMagic, 4) != 0) {
        setError(error, QStringLiteral("not an event frame"));
        return std::nullopt;
    }
    const uint16_t version = qFromBigEndian<uint16_t>(header.constData() + 4);
    const uint16_t kind = qFromBigEndian<uint16_t>(header.constData() + 6);
    const uint32_t length = qFromBigEndian<uint32_t>(header.constData() + 8);
    if (version != kWireVersion || kind != kKindEvent) {
        setError(error, QStringLiteral("unknown frame version or kind"));
        return std::nullopt;
    }
    // Checked before the length is handed out, so a caller that sizes its body read by the result
    // stays within kMaxEventSize.
    if (length > kMaxEventSize) {
        setError(error, QStringLiteral("event too large"));
        return std::nullopt;
    }
    return length;
}

// Sixteen bytes: magic, version, two zero bytes where a request has its kind, the return ID at 8
// and the status at 12.
QByteArray encodeAck(int32_t returnID, AckStatus status)
{
    QByteArray out(kAckMagic, 4);
    putU16(out, kWireVersion);
    putU16(out, 0);
    putU32(out, uint32_t(returnID));
    putU32(out, uint32_t(status));
    return out;
}

std::optional<Ack> decodeAck(const QByteArray& frame)
{
    if (frame.size() != kAckFrameSize || memcmp(frame.constData(), kAckMagic, 4) != 0 ||
        qFromBigEndian<uint16_t>(frame.constData() + 4) != kWireVersion)
        return std::nullopt;
    Ack ack;
    ack.returnID = qFromBigEndian<int32_t>(frame.constData() + 8);
    const int32_t status = qFromBigEndian<int32_t>(frame.constData() + 12);
    // Only a value within the range of AckStatus may reach the cast below; it is read as signed,
    // so a negative number is refused too.
    if (status < int32_t(AckStatus::Handled) || status > int32_t(AckStatus::Refused))
        return std::nullopt;
    ack.status = AckStatus(status);
    return ack;
}

}  // namespace ostrel::events
