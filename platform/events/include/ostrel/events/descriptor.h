// Event descriptors: typed values, lists and keyed records, and the event that carries them
// between programs (class, id, target address, keyed parameters such as 'prdt').
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ostrel::events {

using FourCC = uint32_t;

// 'abcd' as a big-endian 32-bit code.
constexpr FourCC fourCC(const char (&s)[5])
{
    return (FourCC(uint8_t(s[0])) << 24) | (FourCC(uint8_t(s[1])) << 16) |
           (FourCC(uint8_t(s[2])) << 8) | FourCC(uint8_t(s[3]));
}
QString fourCCText(FourCC code);

// Descriptor types.
namespace type {
inline constexpr FourCC Null = fourCC("null");
inline constexpr FourCC List = fourCC("list");
inline constexpr FourCC Record = fourCC("reco");
inline constexpr FourCC UnicodeText = fourCC("utxt");   // carried as UTF-8
inline constexpr FourCC Boolean = fourCC("bool");       // one byte, 0 or 1
inline constexpr FourCC SInt32 = fourCC("long");        // four bytes, big-endian
inline constexpr FourCC Data = fourCC("tdta");          // raw bytes
inline constexpr FourCC BundleID = fourCC("bund");      // receiver address: bundle identifier, UTF-8, no zero
}  // namespace type

inline constexpr FourCC kDirectObjectKeyword = fourCC("----");

class Descriptor {
public:
    Descriptor() = default;   // a null descriptor

    static Descriptor text(const QString& value);
    static Descriptor boolean(bool value);
    static Descriptor int32(int32_t value);
    static Descriptor data(const QByteArray& bytes);
    static Descriptor typed(FourCC type, const QByteArray& bytes);   // any scalar type
    static Descriptor list();
    static Descriptor record();
    using KeyedItems = std::vector<std::pair<FourCC, Descriptor>>;
    // A record of keyed items as they came, in linear time: a key that comes again replaces
    // the value at its first place, as setParam does.
    static Descriptor record(KeyedItems items);

    FourCC type() const { return m_type; }
    bool isNull() const { return m_type == type::Null; }
    bool isList() const { return m_type == type::List; }
    bool isRecord() const { return m_type == type::Record; }
    bool isScalar() const { return !isList() && !isRecord(); }

    // Lists: items are numbered from 1.
    int count() const;
    void append(const Descriptor& item);                 // ignored unless this is a list
    void append(Descriptor&& item);
    std::optional<Descriptor> item(int oneBasedIndex) const;
    const std::vector<Descriptor>& items() const { return m_items; }

    // Records: keyed items, in insertion order; setting a key again replaces its value.
    void setParam(FourCC keyword, const Descriptor& value);   // ignored unless this is a record
    std::optional<Descriptor> param(FourCC keyword) const;
    const std::vector<std::pair<FourCC, Descriptor>>& params() const { return m_params; }

    // Scalars.
    const QByteArray& bytes() const { return m_bytes; }
    std::optional<QString> stringValue() const;   // text only
    bool booleanValue() const;                     // boolean, or a non-zero integer; false otherwise
    int32_t int32Value() const;                    // integer, or a boolean as 0/1; 0 otherwise
    std::optional<QByteArray> dataValue() const;   // data only

    bool operator==(const Descriptor& other) const;

private:
    explicit Descriptor(FourCC t) : m_type(t) {}
    FourCC m_type = type::Null;
    QByteArray m_bytes;
    std::vector<Descriptor> m_items;
    std::vector<std::pair<FourCC, Descriptor>> m_params;
};

inline constexpr int32_t kAutoGenerateReturnID = -1;
inline constexpr int32_t kAnyTransactionID = 0;

// One event: class and id select the receiver's handler; the target names the receiving program.
class Event {
public:
    Event() = default;
    Event(FourCC eventClass, FourCC eventID, const Descriptor& target,
          int32_t returnID = kAutoGenerateReturnID, int32_t transactionID = kAnyTransactionID);

    FourCC eventClass() const { return m_class; }
    FourCC eventID() const { return m_id; }
    const Descriptor& target() const { return m_target; }
    int32_t returnID() const { return m_returnID; }
    void setReturnID(int32_t id) { m_returnID = id; }
    int32_t transactionID() const { return m_transactionID; }

    // The bundle identifier of a 'bund' target; empty for any other target.
    QString targetBundleIdentifier() const;

    void setParam(FourCC keyword, const Descriptor& value);
    // Replaces every parameter with the keyed items as they came, in linear time (see record()).
    void setParams(Descriptor::KeyedItems items);
    std::optional<Descriptor> param(FourCC keyword) const;
    const std::vector<std::pair<FourCC, Descriptor>>& params() const { return m_params; }

    bool operator==(const Event& other) const;

private:
    FourCC m_class = 0;
    FourCC m_id = 0;
    Descriptor m_target;
    int32_t m_returnID = kAutoGenerateReturnID;
    int32_t m_transactionID = kAnyTransactionID;
    std::vector<std::pair<FourCC, Descriptor>> m_params;
};

Descriptor bundleTarget(const QString& bundleIdentifier);

}  // namespace ostrel::events
