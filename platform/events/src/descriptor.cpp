// Event descriptors and the event that carries them.
#include "ostrel/events/descriptor.h"

#include <QtEndian>

#include <unordered_map>

namespace ostrel::events {

namespace {

// Keyed items with each key once: the first place of a key keeps the last value given for
// it. One look-up per item, so that a record of many thousand keys costs no more than its
// reading.
Descriptor::KeyedItems uniqueKeys(Descriptor::KeyedItems items)
{
    // Maps a key to its index in the output. For the input A=1, B=2, A=3 the result is A=3, B=2.
    std::unordered_map<FourCC, size_t> placeOf;
    placeOf.reserve(items.size());
    Descriptor::KeyedItems out;
    out.reserve(items.size());
    for (auto& [key, value] : items) {
        // out.size() is the index the item will get if it is new; try_emplace leaves an entry that
        // already exists untouched, so the iterator then gives the earlier place.
        const auto [it, fresh] = placeOf.try_emplace(key, out.size());
        if (fresh)
            out.emplace_back(key, std::move(value));
        else
            out[it->second].second = std::move(value);
    }
    return out;
}

}  // namespace

// Reads the code from its high byte down, so 0x6C697374 gives "list". Bytes outside printable
// ASCII become '?', so different codes can share one text: use it for display, not as a key.
QString fourCCText(FourCC code)
{
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar('?');
    }
    return s;
}

Descriptor Descriptor::text(const QString& value)
{
    Descriptor d(type::UnicodeText);
    d.m_bytes = value.toUtf8();
    return d;
}

Descriptor Descriptor::boolean(bool value)
{
    Descriptor d(type::Boolean);
    d.m_bytes = QByteArray(1, value ? 1 : 0);
    return d;
}

Descriptor Descriptor::int32(int32_t value)
{
    Descriptor d(type::SInt32);
    // The payload is stored in wire order already, 1 being 00 00 00 01, so the encoder appends it
    // unchanged. The resize must come before the write through data().
    d.m_bytes.resize(4);
    qToBigEndian<int32_t>(value, d.m_bytes.data());
    return d;
}

Descriptor Descriptor::data(const QByteArray& bytes)
{
    return typed(type::Data, bytes);
}

Descriptor Descriptor::typed(FourCC t, const QByteArray& bytes)
{
    // Containers never hold raw bytes. The encoder would leave such bytes out while operator==
    // would still compare them, so they are dropped here and an empty list or record is returned.
    if (t == type::List || t == type::Record)
        return Descriptor(t);
    Descriptor d(t);
    d.m_bytes = bytes;
    return d;
}

Descriptor Descriptor::list()
{
    return Descriptor(type::List);
}

Descriptor Descriptor::record()
{
    return Descriptor(type::Record);
}

Descriptor Descriptor::record(KeyedItems items)
{
    Descriptor d(type::Record);
    // Each key must occur once, because param() and setParam() stop at the first match.
    d.m_params = uniqueKeys(std::move(items));
    return d;
}

// Zero means either an empty container or a plain value; the length of a payload is not counted.
int Descriptor::count() const
{
    if (isList())
        return int(m_items.size());
    if (isRecord())
        return int(m_params.size());
    return 0;
}

// On anything but a list this does nothing and reports nothing, so check isList() first if that
// matters.
void Descriptor::append(const Descriptor& item)
{
    if (isList())
        m_items.push_back(item);
}

void Descriptor::append(Descriptor&& item)
{
    if (isList())
        m_items.push_back(std::move(item));
}

std::optional<Descriptor> Descriptor::item(int oneBasedIndex) const
{
    // Valid indexes run from 1 to count(): 1 gives the first item, while 0 and count() + 1 give
    // nothing.
    if (!isList() || oneBasedIndex < 1 || oneBasedIndex > int(m_items.size()))
        return std::nullopt;
    return m_items[size_t(oneBasedIndex - 1)];
}

// Replaces in place, so an existing key keeps its position, or else adds at the end. Each call
// scans the whole record; to fill a large one, pass all items to record() at once.
void Descriptor::setParam(FourCC keyword, const Descriptor& value)
{
    if (!isRecord())
        return;
    for (auto& [key, v] : m_params) {
        if (key == keyword) {
            v = value;
            return;
        }
    }
    m_params.emplace_back(keyword, value);
}

// An empty result means that the key is absent; a key with an empty value still returns a
// descriptor.
std::optional<Descriptor> Descriptor::param(FourCC keyword) const
{
    for (const auto& [key, v] : m_params)
        if (key == keyword)
            return v;
    return std::nullopt;
}

std::optional<QString> Descriptor::stringValue() const
{
    if (m_type != type::UnicodeText)
        return std::nullopt;
    return QString::fromUtf8(m_bytes);
}

// Calls int32Value only for an integer, and int32Value calls back only for a Boolean, so the two
// never loop. A Boolean whose payload is not exactly one byte is false.
bool Descriptor::booleanValue() const
{
    if (m_type == type::Boolean)
        return m_bytes.size() == 1 && m_bytes[0] != 0;
    if (m_type == type::SInt32)
        return int32Value() != 0;
    return false;
}

// Zero also stands for a payload of the wrong size or a type that does not convert; look at the
// type to tell these from a real 0.
int32_t Descriptor::int32Value() const
{
    if (m_type == type::SInt32 && m_bytes.size() == 4)
        return qFromBigEndian<int32_t>(m_bytes.constData());
    if (m_type == type::Boolean)
        return booleanValue() ? 1 : 0;
    return 0;
}

std::optional<QByteArray> Descriptor::dataValue() const
{
    if (m_type != type::Data)
        return std::nullopt;
    return m_bytes;
}

// Record entries are compared in order, so two records with the same pairs set in a different
// order are unequal.
bool Descriptor::operator==(const Descriptor& other) const
{
    return m_type == other.m_type && m_bytes == other.m_bytes && m_items == other.m_items &&
           m_params == other.m_params;
}

Event::Event(FourCC eventClass, FourCC eventID, const Descriptor& target, int32_t returnID,
             int32_t transactionID)
    : m_class(eventClass), m_id(eventID), m_target(target), m_returnID(returnID),
      m_transactionID(transactionID)
{
}

// Undoes bundleTarget. Any other type of target gives an empty string.
QString Event::targetBundleIdentifier() const
{
    if (m_target.type() != type::BundleID)
        return {};
    return QString::fromUtf8(m_target.bytes());
}

void Event::setParam(FourCC keyword, const Descriptor& value)
{
    for (auto& [key, v] : m_params) {
        if (key == keyword) {
            v = value;
            return;
        }
    }
    m_params.emplace_back(keyword, value);
}

// Replaces all earlier parameters, and merges repeated keys so that the look-ups by first match
// stay correct.
void Event::setParams(Descriptor::KeyedItems items)
{
    m_params = uniqueKeys(std::move(items));
}

std::optional<Descriptor> Event::param(FourCC keyword) const
{
    for (const auto& [key, v] : m_params)
        if (key == keyword)
            return v;
    return std::nullopt;
}

bool Event::operator==(const Event& other) const
{
    return m_class == other.m_class && m_id == other.m_id && m_target == other.m_target &&
           m_returnID == other.m_returnID && m_transactionID == other.m_transactionID &&
           m_params == other.m_params;
}

Descriptor bundleTarget(const QString& bundleIdentifier)
{
    return Descriptor::typed(type::BundleID, bundleIdentifier.toUtf8());
}

}  // namespace ostrel::events
