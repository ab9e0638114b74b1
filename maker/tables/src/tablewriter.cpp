// The table writer: the JSON description parsed, checked and laid out as a table file, and the dump back.
#include "ostrel/tables/tablewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace ostrel::tables {

namespace {

// Turns a JSON description into the bytes of a table file and back. compile() parses each table
// into a Table, adds the tables it derives from the rest of the description, has checkPlan examine
// the whole set and lets layout() place one recordBody() per table. Failures on the way travel as
// a CompileError, which compileTableJson turns into false and a message. The dump goes through
// dumpRecord, which compiles its own result again and gives the raw bytes if the two differ.
// allowDamage relaxes the checks so that broken files can be built on purpose.
constexpr int kWildcard = -32768;
constexpr int kSlots = 300;
constexpr int kMaxKeys = 16;
constexpr int kMaxRowsPerListedTable = 200;
constexpr int kMaxIndexIds = 39;
constexpr int kHeaderBytes = 112;
// Serves two purposes: it is the tag of every entry in the tag list, and also the position in the
// file header where the offset of that list is stored.
constexpr int kTag = 8;
// Sixteen bytes of fields, then room for kMaxKeys key slots of 4 bytes each: 16 + 16 * 4 = 80.
constexpr int kRecordHeader = 80;
constexpr uint32_t kBlockMagic = 0x50178516u;

// Does not derive from std::exception, so a handler for that type would miss it; compileTableJson
// and dumpRecord catch it by its own name.
struct CompileError {
    QString message;
};

[[noreturn]] void fail(const QString& message) { throw CompileError{message}; }

// The put functions overwrite bytes in place, so the array must already reach past the field;
// appendLE32 grows it first.
void putLE16(QByteArray& b, int at, int16_t v) {
    b[at] = char(uint16_t(v) & 0xFF);
    b[at + 1] = char(uint16_t(v) >> 8);
}
void putLE32(QByteArray& b, int at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}
void appendLE32(QByteArray& b, int32_t v) {
    b.append(4, '\0');
    putLE32(b, int(b.size()) - 4, v);
}
// Does no range check of its own. Callers make sure that four bytes are there before they read.
int32_t getLE32(const QByteArray& b, qsizetype at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return int32_t(v);
}
int16_t getLE16(const QByteArray& b, qsizetype at) {
    return int16_t(uint16_t(uint8_t(b[at])) | (uint16_t(uint8_t(b[at + 1])) << 8));
}

// ---- The model ------------------------------------------------------------------------------

struct Row {
    // As long as the table's keySlots, so that maxMatches can index both with the same j.
    std::vector<int32_t> keys;
    std::vector<int64_t> values;   // integer tables and redirects
    std::vector<QByteArray> texts; // 256-byte string tables (one per value)
    int32_t id = 0;                // 264-byte records
    QByteArray text;
    int32_t flag = 0;
};

// Either rawBody holds the finished record, and mode, rows and the other fields keep their
// defaults, or the record is built from those fields. Code that draws conclusions from mode or
// valueType has to test rawBody first, as checkPlan does.
struct Table {
    int32_t id = 0;
    QString where;  // "table 5001" for messages
    int mode = 3;
    int status = 0;
    int valueType = 4;
    int valueCount = 3;
    int reserved = 0;
    std::vector<int32_t> keySlots;
    std::vector<Row> rows;
    std::optional<int> maxMatches;
    std::optional<QByteArray> rawBody;  // written as it stands
    QJsonObject damage;                 // header fields and sizes to overwrite after layout
};

// The flag strings decides which index table the category goes to, 1003 for false and 1004 for
// true. The order of tables is kept as the order of the index rows.
struct Category {
    int32_t category = 0;
    bool strings = false;
    std::vector<int32_t> tables;
};

QString tableName(int32_t id) { return QStringLiteral("table %1").arg(id); }

// "*" is answered before the range check and gives -32768 whatever lo and hi are. JSON numbers
// arrive as doubles, so a fraction such as 2.5 is found by comparing the number with its whole
// part.
int64_t intOf(const QJsonValue& v, const QString& where, int64_t lo, int64_t hi) {
    if (v.isString() && v.toString() == QLatin1String("*")) return kWildcard;
    if (!v.isDouble()) fail(where + QStringLiteral(": expected a number"));
    const double d = v.toDouble();
    if (d != double(int64_t(d)) || d < double(lo) || d > double(hi))
        fail(where + QStringLiteral(": %1 is not a whole number in %2..%3").arg(d).arg(lo).arg(hi));
    return int64_t(d);
}

// QByteArray::fromHex skips characters it does not know, so the bytes are turned back into text
// and compared with the input. "12g4" and the odd-length "abc" both fail that comparison; spaces
// and capital letters are allowed.
QByteArray fromHex(const QJsonValue& v, const QString& where) {
    const QString s = v.toString();
    QByteArray raw = QByteArray::fromHex(s.toLatin1());
    if (!v.isString() || raw.toHex() != s.toLower().remove(QLatin1Char(' ')).toLatin1())
        fail(where + QStringLiteral(": not a hex string"));
    return raw;
}

// 264 is one whole record of id (4), text (256) and flag (4), whatever the count says. An unknown
// type takes no bytes, which still gives damaged tables a defined row length.
int valueBytes(int type, int count) {
    switch (type) {
    case 1:
    case 2:
    case 4:
    case 256: return type * count;
    case 264: return 264;
    default: return 0;
    }
}
// Pads byte and 16-bit values to a multiple of 4 so that the keys of the next row stay aligned:
// three values of type 2 take 6 bytes and are stored in 8.
int paddedValueBytes(int type, int count) {
    int n = valueBytes(type, count);
    if (type == 1 || type == 2) n = (n + 3) / 4 * 4;
    return n;
}

// ---- Blocks ---------------------------------------------------------------------------------

void swapInPlace(QByteArray& b, qsizetype at, int count, int width) {
    for (int i = 0; i < count; ++i) {
        char* p = b.data() + at + qsizetype(i) * width;
        std::reverse(p, p + width);
    }
}

// Encodes one block (and its children) in the stored form the reader expects.
QByteArray encodeBlock(const QJsonObject& o, const QString& where, bool allowDamage, int depth) {
    // The outermost block has depth 0, so 33 levels are accepted. The limit keeps a deeply nested
    // description from using up the stack.
    if (depth > 32) fail(where + QStringLiteral(": blocks nested too deeply"));
    const QJsonArray entries = o.value(QLatin1String("entries")).toArray();
    const bool delta = o.value(QLatin1String("delta")).toBool();
    const bool compress = o.value(QLatin1String("compress")).toBool();
    const bool encipher = o.value(QLatin1String("encipher")).toBool();
    const bool bigEndian = o.value(QLatin1String("bigEndian")).toBool();
    const int n = int(entries.size());
    // A block starts with a 16-byte header of magic number, size, entry count and flags. Eight
    // bytes per entry follow, a code and an offset, and then the data. The header and entry words
    // are filled in later, once offsets and size are known.
    QByteArray b(16 + 8 * n, '\0');
    struct Typed {
        qsizetype at;
        int count;
        int width;
    };
    std::vector<Typed> typed;
    // Data is padded to 8 bytes. As the header and the entry table are multiples of 8 as well,
    // every offset is one too.
    auto align = [&b] { b.append((8 - b.size() % 8) % 8, '\0'); };
    for (int i = 0; i < n; ++i) {
        const QString ew = where + QStringLiteral(", entry %1").arg(i);
        const QJsonObject e = entries[i].toObject();
        int32_t code = 0, offset = int32_t(b.size());
        static const std::pair<const char*, int> kinds[] = {{"u8", 1}, {"u16", 2}, {"u32", 4}};
        bool done = false;
        for (const auto& [key, width] : kinds) {
            if (!e.contains(QLatin1String(key))) continue;
            const QJsonArray values = e.value(QLatin1String(key)).toArray();
            if (values.isEmpty()) fail(ew + QStringLiteral(": an array needs at least one element"));
            const int wk = width == 4 ? 3 : width - 1;
            // The low bits hold the element count and the bits from 26 up the width, as 0, 1 or 3.
            // In a block with one entry, three u16 values give code 0x04000003 and offset 24, and
            // their 6 bytes are padded up to 32.
            code = int32_t((uint32_t(wk) << 26) | uint32_t(values.size()));
            // Signed and unsigned spellings are both accepted, so u8 takes -128 to 255, and -1 and
            // 255 store the same byte.
            const int64_t lo = width == 4 ? INT32_MIN : -(int64_t(1) << (8 * width - 1));
            const int64_t hi = width == 4 ? UINT32_MAX : (int64_t(1) << (8 * width)) - 1;
            uint32_t previous = 0;
            for (int k = 0; k < values.size(); ++k) {
                const uint32_t v = uint32_t(intOf(values[k], ew, lo, hi));
                // Each element is stored as the difference from the one before, wrapping at its
                // width: u8 values 5, 7, 4 become 05 02 FD. The first is stored as it is, because
                // previous starts at 0.
                const uint32_t stored = delta ? v - previous : v;
                previous = v;
                for (int byte = 0; byte < width; ++byte) b.append(char((stored >> (8 * byte)) & 0xFF));
            }
            // Remembered for the byte swap below, which must know where elements start and how
            // wide they are.
            typed.push_back({offset, int(values.size()), width});
            align();
            done = true;
            break;
        }
        if (done) {
        } else if (e.contains(QLatin1String("bytes"))) {
            const QByteArray raw = fromHex(e.value(QLatin1String("bytes")), ew);
            code = int32_t(0x9A000000u | uint32_t(raw.size()));
            uint8_t previous = 0;
            // Raw bytes take part in delta coding one by one, but they are not entered in typed,
            // so bigEndian leaves their order alone.
            for (char c : raw) {
                b.append(char(delta ? uint8_t(uint8_t(c) - previous) : uint8_t(c)));
                previous = uint8_t(c);
            }
            align();
        } else if (e.contains(QLatin1String("value"))) {
            // A single value needs no data area: the offset word carries the number itself.
            code = int32_t(0xF8000000u);
            offset = int32_t(intOf(e.value(QLatin1String("value")), ew, INT32_MIN, INT32_MAX));
        } else if (e.contains(QLatin1String("child"))) {
            code = int32_t(0xDC000000u);
            // A child is a complete block with its own header and settings, and its offsets count
            // from its own start. Its length is a multiple of 8, so no padding follows.
            b.append(encodeBlock(e.value(QLatin1String("child")).toObject(), ew, allowDamage, depth + 1));
        } else if (e.contains(QLatin1String("code")) && allowDamage) {
            code = int32_t(intOf(e.value(QLatin1String("code")), ew, INT32_MIN, UINT32_MAX));
            offset = int32_t(intOf(e.value(QLatin1String("offset")), ew, INT32_MIN, INT32_MAX));
        } else {
            fail(ew + QStringLiteral(": an entry needs u8, u16, u32, bytes, value or child"));
        }
        putLE32(b, 16 + 8 * i, code);
        putLE32(b, 20 + 8 * i, offset);
    }
    uint32_t flags = 0;
    if (delta) flags |= 0x20000000u;
    putLE32(b, 0, int32_t(kBlockMagic));
    putLE32(b, 8, n);
    if (bigEndian) {
        // Must come before compression, as packed bytes can no longer be swapped by element. The
        // entry table counts as 2 * n words of 4 bytes; single-byte arrays need no change.
        swapInPlace(b, 16, 2 * n, 4);
        for (const Typed& t : typed)
            if (t.width > 1) swapInPlace(b, t.at, t.count, t.width);
    }
    if (compress) {
        // The 16 header bytes stay unpacked, so size and flags can be read before expanding. Entry
        // offsets still refer to the unpacked layout.
        QByteArray packed = lzwCompress(b.mid(16));
        b = b.left(16) + packed;
        align();
        flags |= 0x40000000u;
    }
    if (encipher) flags |= 0x80000000u;
    // Written after packing, so the size is that of the stored block with its header and padding.
    putLE32(b, 4, int32_t(b.size()));
    putLE32(b, 12, int32_t(flags));
    // The header is swapped last because its fields are written little-endian up to this point; an
    // earlier swap would leave it in mixed order.
    if (bigEndian) swapInPlace(b, 0, 4, 4);
    return b;
}

// ---- Parsing the description ------------------------------------------------------------------

Table parseTable(const QJsonObject& o, bool allowDamage) {
    Table t;
    t.id = int32_t(intOf(o.value(QLatin1String("id")), QStringLiteral("a table"), INT32_MIN, INT32_MAX));
    t.where = tableName(t.id);
    if (t.id == 0 && !allowDamage) fail(QStringLiteral("table 0: table ids must not be 0"));
    t.damage = o.value(QLatin1String("damage")).toObject();
    // The first form found wins: "bodyHex", then "block", then rows. Damage was read above, so it
    // applies to ready-made bodies as well.
    if (o.contains(QLatin1String("bodyHex"))) {
        t.rawBody = fromHex(o.value(QLatin1String("bodyHex")), t.where);
        return t;
    }
    if (o.contains(QLatin1String("block"))) {
        t.rawBody = encodeBlock(o.value(QLatin1String("block")).toObject(), t.where, allowDamage, 0);
        return t;
    }
    auto field = [&](const char* name, int def, int lo, int hi) {
        return o.contains(QLatin1String(name))
                   ? int(intOf(o.value(QLatin1String(name)), t.where + QStringLiteral(", ") + QLatin1String(name), lo, hi))
                   : def;
    };
    t.mode = field("mode", 3, -32768, 32767);
    t.status = field("status", 0, -32768, 32767);
    t.valueType = field("valueType", t.mode == 0 ? 4 : 4, -32768, 32767);
    // Redirects and string tables default to one value per row, other tables to three.
    const int defaultCount = t.mode == 0 ? 1 : (t.valueType == 256 || t.valueType == 264 ? 1 : 3);
    t.valueCount = field("valueCount", defaultCount, 0, 32767);
    t.reserved = field("reserved", 0, -32768, 32767);
    if (o.contains(QLatin1String("maxMatches"))) t.maxMatches = field("maxMatches", 0, 0, 32767);
    for (const QJsonValue& s : o.value(QLatin1String("keySlots")).toArray())
        t.keySlots.push_back(int32_t(intOf(s, t.where + QStringLiteral(", key slots"), INT32_MIN, INT32_MAX)));

    if (!allowDamage) {
        if (t.valueType != 1 && t.valueType != 2 && t.valueType != 4 && t.valueType != 256 && t.valueType != 264)
            fail(t.where + QStringLiteral(": value type %1 is not 1, 2, 4, 256 or 264").arg(t.valueType));
        if (t.mode == 1 ? t.keySlots.size() > 1 : t.keySlots.size() > size_t(kMaxKeys))
            fail(t.where + QStringLiteral(": %1 key columns, at most %2").arg(t.keySlots.size()).arg(kMaxKeys));
        for (int32_t s : t.keySlots)
            if (s < 0 || s >= kSlots)
                fail(t.where + QStringLiteral(": key slot %1 is outside 0..299").arg(s));
        if (t.mode == 1 && !t.keySlots.empty())
            fail(t.where + QStringLiteral(": a whole table (mode 1) has no key columns"));
        if (t.mode == 0 && (t.valueType != 4 || t.valueCount < 1))
            fail(t.where + QStringLiteral(": a redirect needs value type 4 and at least one value"));
    }
    const QJsonArray rows = o.value(QLatin1String("rows")).toArray();
    // The row count is stored as a signed 16-bit number, so this limit holds even when damage is
    // allowed.
    if (rows.size() > 32767) fail(t.where + QStringLiteral(": more than 32767 rows"));
    for (int r = 0; r < rows.size(); ++r) {
        const QString rw = t.where + QStringLiteral(", row %1").arg(r);
        const QJsonObject ro = rows[r].toObject();
        Row row;
        for (const QJsonValue& k : ro.value(QLatin1String("keys")).toArray())
            row.keys.push_back(int32_t(intOf(k, rw + QStringLiteral(", keys"), INT32_MIN, INT32_MAX)));
        if (row.keys.size() != t.keySlots.size() && !allowDamage)
            fail(rw + QStringLiteral(": %1 keys for %2 key slots").arg(row.keys.size()).arg(t.keySlots.size()));
        // With damage allowed a row may bring too few or too many keys. It is cut or filled with
        // wildcards here, because the code that follows indexes one key per slot.
        row.keys.resize(t.keySlots.size(), kWildcard);
        if (t.valueType == 264) {
            row.id = int32_t(intOf(ro.value(QLatin1String("id")), rw + QStringLiteral(", id"), INT32_MIN, INT32_MAX));
            row.flag = int32_t(intOf(ro.value(QLatin1String("flag")), rw + QStringLiteral(", flag"), INT32_MIN, INT32_MAX));
            row.text = ro.value(QLatin1String("text")).toString().toUtf8();
            // The text field has 256 bytes, the last of them for the terminating zero. The length
            // is counted in UTF-8 bytes, so a text with accented letters reaches the limit sooner
            // than its character count suggests.
            if (row.text.size() > 255 && !allowDamage)
                fail(rw + QStringLiteral(": text of %1 bytes leaves no room for its terminating zero").arg(row.text.size()));
        } else if (t.valueType == 256) {
            QJsonArray texts = ro.value(QLatin1String("texts")).toArray();
            // "text" is a short form for a row with one string and takes precedence if "texts" is
            // given too.
            if (ro.contains(QLatin1String("text"))) texts = QJsonArray{ro.value(QLatin1String("text"))};
            for (const QJsonValue& s : texts) row.texts.push_back(s.toString().toUtf8());
            if (int(row.texts.size()) != t.valueCount && !allowDamage)
                fail(rw + QStringLiteral(": %1 texts for value count %2").arg(row.texts.size()).arg(t.valueCount));
            for (const QByteArray& s : row.texts)
                if (s.size() > 255 && !allowDamage)
                    fail(rw + QStringLiteral(": text of %1 bytes leaves no room for its terminating zero").arg(s.size()));
        } else {
            const int width = (t.valueType == 1 || t.valueType == 2) ? t.valueType : 4;
            // Covers the signed and the unsigned range of the width, so type 1 accepts -128 to
            // 255. The dump prints such values as signed: 255 comes back as -1, which compiles to
            // the same byte.
            const int64_t lo = -(int64_t(1) << (8 * width - 1));
            const int64_t hi = (int64_t(1) << (8 * width)) - 1;
            for (const QJsonValue& v : ro.value(QLatin1String("values")).toArray())
                row.values.push_back(intOf(v, rw + QStringLiteral(", values"), lo, hi));
            if (int(row.values.size()) != t.valueCount && !allowDamage && (t.valueType == 1 || t.valueType == 2 || t.valueType == 4))
                fail(rw + QStringLiteral(": %1 values for value count %2").arg(row.values.size()).arg(t.valueCount));
        }
        t.rows.push_back(row);
    }
    return t;
}

// The most rows that one condition vector can match, taking each row's keys as the vector
// (a wildcard there stands for a slot the query does not set). Exact for tables without
// wildcards; a lower bound otherwise.
int maxMatches(const Table& t) {
    // Modes 0 and 2 count as one row at most. In mode 1 or without key columns there is nothing to
    // tell rows apart, so all of them count.
    if (t.mode == 0 || t.mode == 2) return t.rows.empty() ? 0 : 1;
    if (t.mode == 1 || t.keySlots.empty()) return int(t.rows.size());
    int best = 0;
    for (const Row& probe : t.rows) {
        std::map<int32_t, int32_t> vector;
        bool consistent = true;
        for (size_t j = 0; j < t.keySlots.size(); ++j) {
            // An unset slot is represented by -1. With one slot and the row keys 10, 10, * and 11,
            // the probe 10 matches three rows, the probe * just the wildcard row and the probe 11
            // two, so the result is 3.
            const int32_t want = probe.keys[j] == kWildcard ? -1 : probe.keys[j];
            auto [it, inserted] = vector.emplace(t.keySlots[j], want);
            // Two key columns may test the same slot. A row that asks for different values there
            // cannot match any vector and is no use as a probe.
            if (!inserted && it->second != want) consistent = false;
        }
        if (!consistent) continue;
        int count = 0;
        for (const Row& r : t.rows) {
            bool match = true;
            for (size_t j = 0; j < t.keySlots.size() && match; ++j)
                match = r.keys[j] == kWildcard || r.keys[j] == vector[t.keySlots[j]];
            count += match;
        }
        best = std::max(best, count);
    }
    return best;
}

// Builds the record as header, then rows of keys followed by values, and applies the table's
// damage last. That damage is applied with or without allowDamage, which concerns the checks
// alone.
QByteArray recordBody(const Table& t) {
    QByteArray body;
    if (t.rawBody) {
        body = *t.rawBody;
    } else {
        QByteArray data;
        for (const Row& r : t.rows) {
            for (int32_t k : r.keys) appendLE32(data, k);
            QByteArray values;
            if (t.valueType == 264) {
                appendLE32(values, r.id);
                // Cuts and pads to exactly 256 bytes. With damage allowed, a longer text fills the
                // field and leaves no terminating zero.
                QByteArray text = r.text.left(256);
                text.append(256 - text.size(), '\0');
                values.append(text);
                appendLE32(values, r.flag);
            } else if (t.valueType == 256) {
                for (int i = 0; i < t.valueCount; ++i) {
                    QByteArray text = i < int(r.texts.size()) ? r.texts[size_t(i)].left(256) : QByteArray();
                    text.append(256 - text.size(), '\0');
                    values.append(text);
                }
            } else if (t.valueType == 1 || t.valueType == 2 || t.valueType == 4) {
                for (int i = 0; i < t.valueCount; ++i) {
                    // A row with too few values, which needs allowDamage, is filled up with zeros
                    // so that all rows keep the same length.
                    const int64_t v = i < int(r.values.size()) ? r.values[size_t(i)] : 0;
                    for (int b = 0; b < t.valueType; ++b) values.append(char((uint64_t(v) >> (8 * b)) & 0xFF));
                }
                values.append(paddedValueBytes(t.valueType, t.valueCount) - values.size(), '\0');
            }
            data.append(values);
        }
        body = QByteArray(kRecordHeader, '\0');
        putLE16(body, 0, int16_t(t.mode));
        putLE16(body, 2, int16_t(t.status));
        putLE16(body, 4, int16_t(t.mode == 1 ? 0 : t.keySlots.size()));
        putLE16(body, 6, int16_t(t.valueCount));
        putLE16(body, 8, int16_t(t.valueType));
        putLE16(body, 10, int16_t(t.rows.size()));
        putLE16(body, 12, int16_t(t.reserved));
        // The word at offset 16 has two meanings: in mode 1 it holds the byte size of the row
        // data, otherwise the first key slot. This is why a mode 1 table has a key count of 0.
        if (t.mode == 1) putLE32(body, 16, int32_t(data.size()));
        else
            for (size_t j = 0; j < t.keySlots.size(); ++j) putLE32(body, 16 + 4 * int(j), t.keySlots[j]);
        body.append(data);
        body.append((4 - body.size() % 4) % 4, '\0');
    }
    // Deliberate damage, for tests of the reader.
    const QJsonObject& d = t.damage;
    static const std::pair<const char*, int> fields16[] = {{"mode", 0}, {"status", 2}, {"keyCount", 4},
                                                           {"valueCount", 6}, {"valueType", 8}, {"rowCount", 10}};
    // The size tests here and below keep a short raw body from being written past its end; a field
    // that does not fit is passed over.
    for (const auto& [name, at] : fields16)
        if (d.contains(QLatin1String(name)) && body.size() >= at + 2)
            putLE16(body, at, int16_t(d.value(QLatin1String(name)).toInt()));
    const QJsonArray slotValues = d.value(QLatin1String("keySlots")).toArray();
    for (int j = 0; j < slotValues.size() && j < kMaxKeys && body.size() >= 20 + 4 * j; ++j)
        putLE32(body, 16 + 4 * j, int32_t(slotValues[j].toDouble()));
    // Shares offset 16 with the first key slot, so when both are given the data size wins by being
    // written later.
    if (d.contains(QLatin1String("dataSize")) && body.size() >= 20)
        putLE32(body, 16, int32_t(d.value(QLatin1String("dataSize")).toDouble()));
    // Comes last because it changes the length: the body, with the field damage already in it, is
    // cut or padded with zeros to n bytes.
    if (d.contains(QLatin1String("bodyBytes"))) {
        const int n = d.value(QLatin1String("bodyBytes")).toInt();
        if (n >= 0) body = body.left(n).leftJustified(n, '\0');
    }
    return body;
}

// All tables in file order, derived ones included, with the settings that apply to the file as a
// whole.
struct Plan {
    std::vector<Table> tables;
    bool allowDamage = false;
    QJsonObject damage;
};

Table makeTable(int32_t id, int mode, int valueType, int valueCount, std::vector<int32_t> keySlots) {
    Table t;
    t.id = id;
    t.where = tableName(id);
    t.mode = mode;
    t.valueType = valueType;
    t.valueCount = valueCount;
    t.keySlots = std::move(keySlots);
    return t;
}

Row valueRow(std::vector<int32_t> keys, std::vector<int64_t> values) {
    Row r;
    r.keys = std::move(keys);
    r.values = std::move(values);
    return r;
}

// Refuses duplicate ids in any case, as the tag list finds records by id, and skips the rest when
// damage is allowed. byId points into plan.tables, which must not change while this runs.
void checkPlan(const Plan& plan, const std::vector<Category>& categories) {
    std::map<int32_t, const Table*> byId;
    for (const Table& t : plan.tables)
        if (!byId.emplace(t.id, &t).second) fail(t.where + QStringLiteral(": declared twice"));
    if (plan.allowDamage) return;

    // Redirect targets exist and no chain returns to a table it has passed.
    for (const Table& t : plan.tables) {
        if (t.rawBody || t.mode != 0) continue;
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const int32_t target = int32_t(t.rows[r].values.empty() ? 0 : t.rows[r].values[0]);
            // walk and ends below dereference byId for each target, so a missing one has to be
            // caught here first.
            if (!byId.count(target))
                fail(t.where + QStringLiteral(", row %1: redirect to %2, which is not declared").arg(r).arg(tableName(target)));
        }
    }
    std::map<int32_t, int> state;  // 1 on the current chain, 2 done
    // Follows redirects depth first. If table 10 leads to 20 and 20 back to 10, the second visit
    // to 10 finds it still in state 1 and fails. State 2 saves walking a shared target again.
    std::function<void(const Table&)> walk = [&](const Table& t) {
        int& st = state[t.id];
        if (st == 2) return;
        if (st == 1) fail(t.where + QStringLiteral(": redirect chain comes back to it"));
        st = 1;
        if (!t.rawBody && t.mode == 0)
            for (const Row& r : t.rows) walk(*byId[int32_t(r.values[0])]);
        state[t.id] = 2;
    };
    for (const Table& t : plan.tables) walk(t);
    // Value types at the end of every redirect chain from a table.
    std::map<int32_t, std::set<int>> endTypes;
    // Collects the value types in which the redirects from a table end, and keeps each result in
    // endTypes for later callers. It has no guard against loops and relies on walk having ruled
    // them out. Raw bodies add no type.
    std::function<void(const Table&, std::set<int>&)> ends = [&](const Table& t, std::set<int>& types) {
        auto known = endTypes.find(t.id);
        if (known == endTypes.end()) {
            std::set<int> mine;
            if (!t.rawBody && t.mode != 0) mine.insert(t.valueType);
            else if (!t.rawBody)
                for (const Row& r : t.rows) ends(*byId[int32_t(r.values[0])], mine);
            known = endTypes.emplace(t.id, std::move(mine)).first;
        }
        types.insert(known->second.begin(), known->second.end());
    };
    // The key includes the kind, so one number may serve once as an integer category and once as a
    // string category.
    std::set<std::pair<int32_t, bool>> seen;
    for (const Category& c : categories) {
        const QString cw = QStringLiteral("category %1 (%2)").arg(c.category).arg(c.strings ? "S" : "V");
        // A second declaration would add its tables to the same index rows, past the checks below.
        if (!seen.emplace(c.category, c.strings).second) fail(cw + QStringLiteral(": declared twice"));
        if (c.tables.empty()) fail(cw + QStringLiteral(": lists no table"));
        if (int(c.tables.size()) > kMaxIndexIds)
            fail(cw + QStringLiteral(": lists %1 tables, at most %2").arg(c.tables.size()).arg(kMaxIndexIds));
        std::set<int> types;
        for (size_t i = 0; i < c.tables.size(); ++i) {
            const int32_t id = c.tables[i];
            if (id == 0) fail(cw + QStringLiteral(", table %1 of the list: a 0 would end the list there").arg(i));
            auto it = byId.find(id);
            if (it == byId.end()) fail(cw + QStringLiteral(": lists %1, which is not declared").arg(tableName(id)));
            ends(*it->second, types);
            // Each row of a mode 3 table without key columns counts, so such a table can be listed
            // with 200 rows at most.
            const int matches = maxMatches(*it->second);
            if (matches > kMaxRowsPerListedTable)
                fail(cw + QStringLiteral(": %1 can match %2 rows, at most %3").arg(tableName(id)).arg(matches).arg(kMaxRowsPerListedTable));
        }
        // 256 and 264 count as different types, although both are strings. A set left empty, for
        // instance by raw bodies alone, passes this check and the next.
        if (types.size() > 1) fail(cw + QStringLiteral(": its listed tables mix value types"));
        if (!types.empty()) {
            const int type = *types.begin();
            const bool isString = type == 256 || type == 264;
            if (isString != c.strings)
                fail(cw + QStringLiteral(": its tables hold %1").arg(isString ? "strings" : "integers"));
        }
    }
    // Tests the limit a table sets for itself, whether a category lists it or not. With
    // "maxMatches" 3, four rows with equal keys are refused in mode 3.
    for (const Table& t : plan.tables) {
        if (!t.maxMatches) continue;
        const int matches = maxMatches(t);
        if (matches > *t.maxMatches)
            fail(t.where + QStringLiteral(": can match %1 rows, more than its maxMatches %2").arg(matches).arg(*t.maxMatches));
    }
}

// Writes the header, the entry count, 12 bytes per entry and then the records, each with its size
// in front. Two records give 112 + 4 + 24, so the first one starts at byte 140.
QByteArray layout(const Plan& plan) {
    std::vector<int32_t> omit;
    // Index tables were built before this point, so they still name a table that is left out here.
    for (const QJsonValue& v : plan.damage.value(QLatin1String("omitTables")).toArray()) omit.push_back(v.toInt());
    std::vector<std::pair<int32_t, QByteArray>> records;
    for (const Table& t : plan.tables)
        if (std::find(omit.begin(), omit.end(), t.id) == omit.end()) records.emplace_back(t.id, recordBody(t));

    QByteArray file(kHeaderBytes, '\0');
    putLE32(file, kTag, kHeaderBytes);
    const int count = int(records.size());
    appendLE32(file, count);
    const qsizetype entries = file.size();
    file.append(12 * count, '\0');
    const QJsonObject sizes = plan.damage.value(QLatin1String("recordSizes")).toObject();
    for (int i = 0; i < count; ++i) {
        const auto& [id, body] = records[size_t(i)];
        putLE32(file, int(entries + 12 * i), kTag);
        putLE32(file, int(entries + 12 * i + 4), id);
        // The entry is filled just before its record is appended, while the file's size is still
        // the record's offset. The offset points at the size word, not at the body.
        putLE32(file, int(entries + 12 * i + 8), int32_t(file.size()));
        const QString key = QString::number(id);
        // A size given under "recordSizes" replaces the number in the file but not the body, so
        // the two can be made to disagree.
        appendLE32(file, sizes.contains(key) ? int32_t(sizes.value(key).toDouble()) : int32_t(body.size()));
        file.append(body);
    }
    // Cuts the finished file, which is why offsets and sizes written above may then point past its
    // end.
    if (plan.damage.contains(QLatin1String("truncateFile")))
        file.truncate(plan.damage.value(QLatin1String("truncateFile")).toInt());
    return file;
}

// Puts the derived tables 1000 to 1005 first and the declared ones after them in the order of the
// description.
QByteArray compile(const QJsonObject& root) {
    Plan plan;
    plan.allowDamage = root.value(QLatin1String("allowDamage")).toBool();
    plan.damage = root.value(QLatin1String("damage")).toObject();
    std::vector<Table> declared;
    for (const QJsonValue& v : root.value(QLatin1String("tables")).toArray())
        declared.push_back(parseTable(v.toObject(), plan.allowDamage));
    // A declared table takes the place of the derived one with the same id. This lets a dump,
    // which lists 1000 and the index tables explicitly, compile back without gaining a second
    // copy.
    auto isDeclared = [&](int32_t id) {
        return std::any_of(declared.begin(), declared.end(), [id](const Table& t) { return t.id == id; });
    };

    if (!isDeclared(1000)) {
        Table t = makeTable(1000, 3, 4, 2, {});
        // A missing number is replaced by 0 here, because intOf refuses an undefined value.
        t.rows.push_back(valueRow({}, {intOf(root.value(QLatin1String("consistency")).isUndefined() ? QJsonValue(0) : root.value(QLatin1String("consistency")), QStringLiteral("consistency"), INT32_MIN, INT32_MAX),
                                       intOf(root.value(QLatin1String("formatType")).isUndefined() ? QJsonValue(0) : root.value(QLatin1String("formatType")), QStringLiteral("formatType"), INT32_MIN, INT32_MAX)}));
        plan.tables.push_back(t);
    }
    if (root.contains(QLatin1String("mainStrings")) && !isDeclared(1001)) {
        // Works on a copy of the object, so the fixed id and the default type can be set before
        // the usual parsing.
        QJsonObject o = root.value(QLatin1String("mainStrings")).toObject();
        o.insert(QLatin1String("id"), 1001);
        if (!o.contains(QLatin1String("valueType"))) o.insert(QLatin1String("valueType"), 264);
        plan.tables.push_back(parseTable(o, plan.allowDamage));
    }
    if (root.contains(QLatin1String("mainValues")) && !isDeclared(1002)) {
        Table t = makeTable(1002, 3, 4, 3, {});
        const QJsonArray rows = root.value(QLatin1String("mainValues")).toArray();
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonArray triple = rows[r].toArray();
            if (triple.size() != 3) fail(QStringLiteral("table 1002, row %1: a main value is a triple").arg(r));
            std::vector<int64_t> values;
            for (const QJsonValue& v : triple) values.push_back(intOf(v, QStringLiteral("table 1002, row %1").arg(r), INT32_MIN, UINT32_MAX));
            t.rows.push_back(valueRow({}, values));
        }
        plan.tables.push_back(t);
    }

    std::vector<Category> categories;
    for (const QJsonValue& v : root.value(QLatin1String("categories")).toArray()) {
        const QJsonObject o = v.toObject();
        Category c;
        c.category = int32_t(intOf(o.value(QLatin1String("category")), QStringLiteral("a category"), INT32_MIN, INT32_MAX));
        const QString kind = o.value(QLatin1String("kind")).toString(QStringLiteral("V"));
        if (kind != QLatin1String("V") && kind != QLatin1String("S"))
            fail(QStringLiteral("category %1: kind must be V or S").arg(c.category));
        c.strings = kind == QLatin1String("S");
        for (const QJsonValue& id : o.value(QLatin1String("tables")).toArray())
            c.tables.push_back(int32_t(intOf(id, QStringLiteral("category %1, tables").arg(c.category), INT32_MIN, INT32_MAX)));
        categories.push_back(c);
    }
    // Makes one index for integer categories (1003) and one for strings (1004), with the category
    // as key and a listed table as value. Category 3000 with tables [3000, 3005] gives two rows
    // with key 3000. An index without rows is left out.
    for (int strings = 0; strings < 2; ++strings) {
        const int32_t indexId = strings ? 1004 : 1003;
        if (isDeclared(indexId)) continue;
        Table index = makeTable(indexId, 3, 4, 1, {1});
        for (const Category& c : categories)
            if (c.strings == bool(strings))
                for (int32_t id : c.tables) index.rows.push_back(valueRow({c.category}, {id}));
        if (!index.rows.empty()) plan.tables.push_back(index);
    }
    const QJsonArray blocks = root.value(QLatin1String("blocks")).toArray();
    if (!blocks.isEmpty() && !isDeclared(1005)) {
        Table index = makeTable(1005, 3, 4, 3, {1});
        std::set<int32_t> blockCategories;
        for (const QJsonValue& v : blocks) {
            const QJsonObject o = v.toObject();
            const int32_t category = int32_t(intOf(o.value(QLatin1String("category")), QStringLiteral("a block category"), INT32_MIN, INT32_MAX));
            const int32_t table = int32_t(intOf(o.value(QLatin1String("table")), QStringLiteral("block category %1").arg(category), INT32_MIN, INT32_MAX));
            if (!plan.allowDamage) {
                // The reader wants exactly two index rows per category, naming a block that is there.
                const QString bw = QStringLiteral("block category %1").arg(category);
                if (!blockCategories.insert(category).second) fail(bw + QStringLiteral(": declared twice"));
                // Looks in declared, since these tables are moved into the plan further down and
                // are not in it yet.
                const auto it = std::find_if(declared.begin(), declared.end(), [table](const Table& t) { return t.id == table; });
                if (it == declared.end()) fail(bw + QStringLiteral(": %1 is not declared").arg(tableName(table)));
                if (!it->rawBody) fail(bw + QStringLiteral(": %1 is not a block").arg(tableName(table)));
            }
            // The first number tells the two rows of a category apart: 80 goes with the tag and 81
            // with the id of the block's table.
            index.rows.push_back(valueRow({category}, {80, kTag, 0}));
            index.rows.push_back(valueRow({category}, {81, table, 0}));
        }
        plan.tables.push_back(index);
    }
    // The tables are moved out, so declared and isDeclared must not be used after this line.
    for (Table& t : declared) plan.tables.push_back(std::move(t));
    checkPlan(plan, categories);
    return layout(plan);
}

}  // namespace

// The border between exceptions and return values: CompileError stops here. *file is set just on
// success, so a caller's old bytes survive a failure, and either pointer may be null.
bool compileTableJson(const QByteArray& json, QByteArray* file, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    try {
        const QByteArray bytes = compile(doc.object());
        if (file) *file = bytes;
        return true;
    } catch (const CompileError& e) {
        if (error) *error = e.message;
        return false;
    }
}

// The limit applies to the encoded name, in which one character can take several bytes, so a path
// of fewer than 288 characters can still be refused.
bool writeTableFile(const QString& path, const QByteArray& file, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= 288) {
        if (error) *error = QStringLiteral("%1: a path of %2 bytes; the reader opens only paths below 288 bytes").arg(path).arg(native.size());
        return false;
    }
    QSaveFile out(path);
    // A short write counts as an error. Without commit() QSaveFile drops its temporary file, so a
    // table already at this path is kept.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

// The && matters: after a failed compilation nothing is written, and the error is the one from the
// first step that failed.
bool compileTableFile(const QByteArray& json, const QString& path, QString* error) {
    QByteArray bytes;
    return compileTableJson(json, &bytes, error) && writeTableFile(path, bytes, error);
}

// ---- Dump -----------------------------------------------------------------------------------------

namespace {

// Gives a record as a readable table if its fields fit its size, and as raw bytes in every other
// case.
QJsonObject dumpRecord(int32_t id, const QByteArray& body) {
    QJsonObject t;
    t.insert(QLatin1String("id"), id);
    auto raw = [&] {
        QJsonObject r;
        r.insert(QLatin1String("id"), id);
        r.insert(QLatin1String("bodyHex"), QString::fromLatin1(body.toHex()));
        return r;
    };
    if (body.size() < kRecordHeader || body.size() % 4 != 0) return raw();
    const int mode = getLE16(body, 0), status = getLE16(body, 2), keyCount = getLE16(body, 4);
    const int valueCount = getLE16(body, 6), valueType = getLE16(body, 8), rowCount = getLE16(body, 10);
    const int reserved = getLE16(body, 12);
    // Together with the size test below, these limits keep the reads that follow inside the body.
    // More than 16 keys would run past the header into the rows.
    if (keyCount < 0 || keyCount > kMaxKeys || valueCount < 0 || rowCount < 0) return raw();
    if (mode == 1 && keyCount != 0) return raw();
    // Must agree with the row length that recordBody produces, and uses the same padding function.
    // One key and three 16-bit values give 4 + 8 = 12 bytes.
    const int stride = keyCount * 4 + paddedValueBytes(valueType, valueCount);
    const int dataSize = mode == 1 ? getLE32(body, 16) : int(body.size()) - kRecordHeader;
    // The product is formed in 64 bits, since a large row length times 32767 rows does not fit an
    // int.
    if (dataSize < 0 || dataSize > body.size() - kRecordHeader || int64_t(stride) * rowCount > dataSize) return raw();
    QJsonArray keySlots;
    if (mode != 1)
        for (int j = 0; j < keyCount; ++j) keySlots.append(getLE32(body, 16 + 4 * j));
    t.insert(QLatin1String("mode"), mode);
    if (status) t.insert(QLatin1String("status"), status);
    t.insert(QLatin1String("valueType"), valueType);
    t.insert(QLatin1String("valueCount"), valueCount);
    if (reserved) t.insert(QLatin1String("reserved"), reserved);
    if (!keySlots.isEmpty()) t.insert(QLatin1String("keySlots"), keySlots);
    QJsonArray rows;
    for (int r = 0; r < rowCount; ++r) {
        const qsizetype at = kRecordHeader + qsizetype(r) * stride;
        QJsonObject row;
        QJsonArray keys;
        for (int j = 0; j < keyCount; ++j) {
            const int32_t k = getLE32(body, at + 4 * j);
            keys.append(k == kWildcard ? QJsonValue(QStringLiteral("*")) : QJsonValue(k));
        }
        if (keyCount) row.insert(QLatin1String("keys"), keys);
        const qsizetype v = at + 4 * keyCount;
        // Stops at the first zero byte, so anything stored behind it is lost from the text. The
        // comparison at the end notices that and falls back to the raw bytes.
        auto text = [&](qsizetype from) {
            const QByteArray s = body.mid(from, 256);
            const qsizetype end = s.indexOf('\0');
            return QString::fromUtf8(end < 0 ? s : s.left(end));
        };
        if (valueType == 264) {
            row.insert(QLatin1String("id"), getLE32(body, v));
            row.insert(QLatin1String("text"), text(v + 4));
            row.insert(QLatin1String("flag"), getLE32(body, v + 260));
        } else if (valueType == 256) {
            QJsonArray texts;
            for (int i = 0; i < valueCount; ++i) texts.append(text(v + 256 * i));
            row.insert(QLatin1String("texts"), texts);
        } else if (valueType == 1 || valueType == 2 || valueType == 4) {
            QJsonArray values;
            for (int i = 0; i < valueCount; ++i) {
                const qsizetype p = v + qsizetype(i) * valueType;
                values.append(valueType == 1 ? int(int8_t(body[p])) : valueType == 2 ? int(getLE16(body, p)) : getLE32(body, p));
            }
            row.insert(QLatin1String("values"), values);
        }
        rows.append(row);
    }
    t.insert(QLatin1String("rows"), rows);
    // A dump must compile back to the same bytes: fall back to the raw body when it would not.
    Plan probe;
    // Lets parseTable accept unusual but readable fields, such as an unknown value type, which
    // would otherwise throw.
    probe.allowDamage = true;
    try {
        probe.tables.push_back(parseTable(t, true));
        // Catches bytes the JSON has no place for, for example a nonzero value at offset 14 of the
        // record, which recordBody leaves at zero.
        if (recordBody(probe.tables.front()) != body) return raw();
    } catch (const CompileError&) {
        return raw();
    }
    return t;
}

}  // namespace

// Problems with the header or the tag list end the dump. A faulty entry is noted under "problems"
// and skipped, and the result is still true.
bool dumpTableFile(const QByteArray& file, QByteArray* json, QString* error) {
    auto bad = [&](const QString& m) {
        if (error) *error = m;
        return false;
    };
    if (file.size() < 12) return bad(QStringLiteral("file of %1 bytes has no header").arg(file.size()));
    // The list offset occupies bytes 8 to 11, which is why a file below 12 bytes was refused
    // above.
    const int32_t listOffset = getLE32(file, kTag);
    if (listOffset < 0 || int64_t(listOffset) + 4 > file.size()) return bad(QStringLiteral("tag list offset %1 is outside the file").arg(listOffset));
    const int32_t count = getLE32(file, listOffset);
    // Checked before the loop, so every 12-byte entry can be read without another test. The
    // multiplication is done in 64 bits because count comes straight from the file.
    if (count < 0 || int64_t(count) * 12 > file.size() - listOffset - 4)
        return bad(QStringLiteral("tag list count %1 does not fit the file").arg(count));
    QJsonArray tables;
    QJsonArray problems;
    for (int32_t i = 0; i < count; ++i) {
        const qsizetype e = listOffset + 4 + qsizetype(i) * 12;
        const int32_t tag = getLE32(file, e), id = getLE32(file, e + 4), offset = getLE32(file, e + 8);
        if (tag != kTag) {
            problems.append(QStringLiteral("tag list entry %1: tag %2").arg(i).arg(tag));
            continue;
        }
        if (offset < 0 || int64_t(offset) + 4 > file.size()) {
            problems.append(QStringLiteral("%1: record offset %2 is outside the file").arg(tableName(id)).arg(offset));
            continue;
        }
        const int32_t size = getLE32(file, offset);
        // The size counts the body alone, hence the 4 bytes taken off for the size word itself. An
        // empty body is reported as a problem too.
        if (size <= 0 || int64_t(size) > file.size() - offset - 4) {
            problems.append(QStringLiteral("%1: record size %2 does not fit the file").arg(tableName(id)).arg(size));
            continue;
        }
        tables.append(dumpRecord(id, file.mid(offset + 4, size)));
    }
    QJsonObject root;
    root.insert(QLatin1String("tables"), tables);
    // Present just when something was skipped. compile() does not read this key, so a dump that
    // carries it can still be compiled, without the skipped entries.
    if (!problems.isEmpty()) root.insert(QLatin1String("problems"), problems);
    if (json) *json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return true;
}

}  // namespace ostrel::tables
