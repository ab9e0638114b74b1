// Property lists over libplist, with the input bounded before libplist reads it.
#include "ostrel/platform/plist.h"

#include "ostrel/platform/atomicfile.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrel::platform {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& plistEpoch()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

struct NodeDeleter {
    // plist_free frees the whole tree below a node, so a NodePtr may hold only a root. A node
    // added to a dict or array belongs to that parent from then on.
    void operator()(plist_t node) const { if (node) plist_free(node); }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

// Shared by the checks before parsing and by the recursion of toNode and fromNode.
constexpr int kMaxDepth = 512;

// What is handed to libplist is bounded first: its parsers recurse once per nesting level and
// expand every reference of a binary list into a copy of its own, so a small file nested or
// shared deeply enough would overflow the stack or never finish. No property list of this
// system comes near these limits.
constexpr qsizetype kMaxPlistBytes = 4 * 1024 * 1024;
constexpr uint64_t kMaxNodes = 1u << 18;  // values, keys included, once every reference is expanded

// Whether the XML text nests its elements at most kMaxDepth deep and holds at most kMaxNodes
// of them. Comments, processing instructions, the document type and CDATA sections are
// skipped; a quoted attribute value may hold '>'.
bool xmlWithinBounds(const QByteArray& data)
{
    const char* p = data.constData();
    const char* const end = p + data.size();
    // Gives the place just after the marker, or the end of the data when the marker is missing,
    // which ends the scan.
    auto skipPast = [&](const char* from, const char* marker) {
        const size_t n = std::strlen(marker);
        for (const char* q = from; q + n <= end; ++q)
            if (std::memcmp(q, marker, n) == 0)
                return q + n;
        return end;
    };
    auto startsWith = [&](const char* at, const char* marker) {
        const size_t n = std::strlen(marker);
        return size_t(end - at) >= n && std::memcmp(at, marker, n) == 0;
    };
    int depth = 0;
    uint64_t elements = 0;
    // Each turn starts at the next '<'; text between tags needs no look. p stays below end here,
    // or equals it for empty data, so the length cannot wrap.
    while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)))) != nullptr) {
        if (startsWith(p, "<!--")) {
            p = skipPast(p + 4, "-->");
        } else if (startsWith(p, "<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
        } else if (startsWith(p, "<?")) {
            p = skipPast(p + 2, "?>");
        } else if (startsWith(p, "<!")) {
            // A document type, with its internal subset in brackets.
            int brackets = 0;
            // A '>' inside the brackets closes a declaration of the subset, not the document type,
            // so it counts only with no bracket open.
            for (++p; p < end && (*p != '>' || brackets > 0); ++p)
                brackets += *p == '[' ? 1 : *p == ']' ? -1 : 0;
        } else if (startsWith(p, "</")) {
            --depth;
            p = skipPast(p + 2, ">");
        } else {
            // Holds the open quote character, or 0 outside quotes. In <a b="x>y"> the first '>' is
            // therefore passed over and the second ends the tag.
            char quote = 0;
            const char* q = p + 1;
            for (; q < end && (quote || *q != '>'); ++q) {
                if (quote && *q == quote)
                    quote = 0;
                else if (!quote && (*q == '"' || *q == '\''))
                    quote = *q;
            }
            const bool selfClosing = q < end && q[-1] == '/';
            // A self-closing element adds to the count but not to the depth, as no closing tag
            // will take it back.
            if (++elements > kMaxNodes || (!selfClosing && ++depth > kMaxDepth))
                return false;
            p = q;
        }
        // Keeps the length given to memchr from wrapping when a skip ran to or past the end.
        if (p >= end)
            break;
    }
    return true;
}

// The object graph of a binary property list, checked without building it: the trailer and
// the offset table lie inside the file, every object and its references lie before the offset
// table, every reference names an object of the file, no object is reached again on its own
// path, nesting stays within kMaxDepth and the expanded tree within kMaxNodes.
bool binaryWithinBounds(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const uint64_t size = uint64_t(data.size());
    constexpr uint64_t kHeader = 8, kTrailer = 32;
    // The smallest list has the header, one object byte and the trailer, 41 bytes with no table
    // yet. From here on the trailer can be read without a further check.
    if (size < kHeader + kTrailer + 1)
        return false;
    // Reads a big-endian number of up to eight bytes, so 01 02 gives 258. It checks no range; its
    // callers must have done so.
    auto be = [&](uint64_t at, unsigned width) {
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i)
            v = (v << 8) | bytes[at + i];
        return v;
    };
    const uint64_t trailer = size - kTrailer;
    const unsigned offsetSize = bytes[trailer + 6];
    const unsigned refSize = bytes[trailer + 7];
    const uint64_t objects = be(trailer + 8, 8);
    const uint64_t top = be(trailer + 16, 8);
    const uint64_t table = be(trailer + 24, 8);
    // The order matters: offsetSize is known not to be 0 and table not to exceed trailer before
    // the division and subtraction use them. Dividing, rather than multiplying objects by
    // offsetSize, cannot overflow. Passing also means there are no more objects than bytes in the
    // file, which bounds onPath below.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objects == 0 || top >= objects ||
        table < kHeader || table > trailer || objects > (trailer - table) / offsetSize)
        return false;
    // Valid only for object < objects; enter checks that before it calls children.
    auto offsetOf = [&](uint64_t object) { return be(table + object * offsetSize, offsetSize); };

    // Where an object's references start and how many it has (0 for a scalar), or false when
    // the object does not lie inside the object area.
    auto children = [&](uint64_t object, uint64_t* refs, uint64_t* count) {
        const uint64_t at = offsetOf(object);
        if (at < kHeader || at >= table)
            return false;
        // The marker byte holds the kind in its high half and a length or size in its low half:
        // 0xA3 is an array of three.
        const unsigned kind = bytes[at] >> 4, info = bytes[at] & 0x0F;
        uint64_t length = info, pos = at + 1;
        const bool sized = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0xA || kind == 0xC || kind == 0xD;
        // A low half of 15 means that an integer object with the real length follows. 5F 10 14 is
        // thus ASCII text of 20 bytes: 0x10 announces a one-byte integer, and 0x14 is its value.
        if (sized && info == 0x0F) {
            if (pos >= table || (bytes[pos] >> 4) != 0x1 || (bytes[pos] & 0x0F) > 3)
                return false;
            const unsigned width = 1u << (bytes[pos] & 0x0F);
            if (table - pos - 1 < width)
                return false;
            length = be(pos + 1, width);
            pos += 1 + width;
        }
        // The object's content takes units times unitSize bytes from pos on.
        uint64_t units = 0, unitSize = 1;
        *count = 0;
        switch (kind) {
        case 0x0: units = 0; break;                         // null, booleans, fill
        case 0x1: case 0x2: units = uint64_t(1) << (info & 7); break;  // integer, real
        case 0x3: units = 8; break;                         // date
        case 0x4: case 0x5: units = length; break;          // data, ASCII text
        case 0x6: units = length; unitSize = 2; break;      // UTF-16 text
        case 0x8: units = info + 1; break;                  // UID
        case 0xA: case 0xC: units = length; unitSize = refSize; *count = length; break;  // array, set
        // A dict stores all its key references, then all its value references, so each entry
        // counts as two children.
        case 0xD: units = length; unitSize = 2 * uint64_t(refSize); *count = 2 * length; break;  // dict
        default: return false;
        }
        // Divided instead of multiplied, so that a huge length cannot overflow and slip through.
        // The count set above is used only when this check passes.
        if (units > (table - pos) / unitSize)
            return false;
        *refs = pos;
        return true;
    };

    // One object on the current path, with the index of its next child. The walk keeps these in a
    // vector rather than calling itself, so deep nesting costs no stack.
    struct Frame {
        uint64_t object, refs, count, next;
    };
    std::vector<Frame> path;
    std::vector<bool> onPath(objects, false);
    // Counts every arrival, not every distinct object, since libplist copies a shared object for
    // each reference. In a chain of 19 objects where each of the first 18 refers twice to the
    // next, the tree would have 524,287 values and is refused.
    uint64_t visited = 0;
    auto enter = [&](uint64_t object) {
        Frame f {object, 0, 0, 0};
        // onPath marks only the objects between the top and here, so a loop is refused while two
        // branches may share an object. The range check comes first because onPath and the offset
        // table are indexed with the object.
        if (object >= objects || onPath[object] || ++visited > kMaxNodes || path.size() >= size_t(kMaxDepth) ||
            !children(object, &f.refs, &f.count))
            return false;
        onPath[object] = true;
        path.push_back(f);
        return true;
    };
    if (!enter(top))
        return false;
    while (!path.empty()) {
        Frame& f = path.back();
        // All children are done, or it was a scalar with none. The mark is cleared so that another
        // branch may reach the object again.
        if (f.next == f.count) {
            onPath[f.object] = false;
            path.pop_back();
            continue;
        }
        const uint64_t child = be(f.refs + f.next * refSize, refSize);
        // Advanced before enter, whose push_back may move the frames and leave f dangling.
        ++f.next;
        if (!enter(child))
            return false;
    }
    return true;
}

// Builds the tree from the bottom up and hands its ownership to the caller. One value that cannot
// be written gives null for the whole tree.
plist_t toNode(const QVariant& value, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        // Held by a NodePtr so that an early return frees the dict with the children already
        // added; release hands it over at the end.
        NodePtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = toNode(it.value(), depth + 1);
            if (!child)
                return nullptr;
            // The dict takes ownership of the child, so it is not freed here.
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child);
        }
        return dict.release();
    }
    case QMetaType::QVariantList:
    // toList turns a QStringList into a list of string variants, so both kinds share this loop.
    case QMetaType::QStringList: {
        NodePtr array(plist_new_array());
        const QVariantList list = value.toList();
        for (const QVariant& item : list) {
            plist_t child = toNode(item, depth + 1);
            if (!child)
                return nullptr;
            plist_array_append_item(array.get(), child);
        }
        return array.release();
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        // A negative number keeps its bit pattern: -1 becomes 2^64 - 1, which the cast to qint64
        // in fromNode turns back into -1.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::ULongLong: {
        // Integers above the signed range would read back as negative numbers.
        const qulonglong v = value.toULongLong();
        if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return nullptr;
        return plist_new_uint(v);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), static_cast<uint64_t>(data.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return nullptr;
        const qint64 ms = plistEpoch().msecsTo(dt);
        qint64 sec = ms / 1000;
        qint64 msRest = ms % 1000;
        // Division rounds toward zero, but the fraction must not be negative. A quarter second
        // before the epoch is -250 ms, which gives 0 s and -250 ms, and is corrected to -1 s and
        // 750 ms.
        if (msRest < 0) {
            msRest += 1000;
            sec -= 1;
        }
        // The seconds are passed as 32 bits, which reaches from late 1932 to early 2069; dates
        // outside are refused rather than wrapped.
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
            return nullptr;
        // The fraction is passed in microseconds.
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(msRest * 1000));
    }
    default:
        return nullptr;
    }
}

// Copies the tree into variants, and sets *out only when the node and everything below it could be
// converted. The nodes stay with the caller.
bool fromNode(plist_t node, QVariant* out, int depth)
{
    if (!node || depth > kMaxDepth)
        return false;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return false;
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, it, &key, &child);
            // A null child marks the end of the dict.
            if (!child) {
                std::free(key);
                break;
            }
            QVariant v;
            if (!fromNode(child, &v, depth + 1)) {
                // libplist allocates the key anew for each item, so it is freed on every way out
                // of the loop body; the child still belongs to the dict.
                std::free(key);
                ok = false;
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), v);
            std::free(key);
        }
        // The iterator is a plain allocation of libplist; both ways out of the loop lead here.
        std::free(it);
        if (!ok)
            return false;
        *out = map;
        return true;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v;
            // A null item is refused by the check at the top of fromNode.
            if (!fromNode(plist_array_get_item(node, i), &v, depth + 1))
                return false;
            list.append(v);
        }
        *out = list;
        return true;
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        *out = QString::fromUtf8(s ? s : "");
        std::free(s);
        return true;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        *out = b != 0;
        return true;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        *out = static_cast<qint64>(v);
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        *out = d;
        return true;
    }
    case PLIST_DATA: {
        char* data = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &data, &len);
        *out = QByteArray(data ? data : "", static_cast<qsizetype>(data ? len : 0));
        std::free(data);
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        // Microseconds are cut to whole milliseconds, the resolution of QDateTime.
        plist_get_date_val(node, &sec, &usec);
        *out = plistEpoch().addMSecs(static_cast<qint64>(sec) * 1000 + usec / 1000);
        return true;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        // A UID becomes a plain integer, so writing the value again gives an integer and not a
        // UID.
        plist_get_uid_val(node, &v);
        *out = static_cast<qint64>(v);
        return true;
    }
    default:
        return false;
    }
}

// Callers may pass a null error when they want no text.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

// Converts the whole value to nodes first and then lets libplist write them out. The result stays
// empty when either step fails, which is how writePlistFile notices a failure.
QByteArray toPlistData(const QVariant& value, PlistFormat format)
{
    NodePtr root(toNode(value, 0));
    if (!root)
        return {};
    char* bytes = nullptr;
    uint32_t length = 0;
    QByteArray result;
    if (format == PlistFormat::Xml) {
        plist_to_xml(root.get(), &bytes, &length);
        // Copied, because the buffer belongs to libplist and is freed just below.
        if (bytes)
            result = QByteArray(bytes, length);
        plist_to_xml_free(bytes);
    } else {
        plist_to_bin(root.get(), &bytes, &length);
        if (bytes)
            result = QByteArray(bytes, length);
        plist_to_bin_free(bytes);
    }
    return result;
}

// Size and structure are checked before libplist sees the data, then the parsed nodes become
// variants. *out is changed only on success.
bool fromPlistData(const QByteArray& data, QVariant* out, QString* error)
{
    if (!out) {
        setError(error, QStringLiteral("no place for the result"));
        return false;
    }
    if (data.isEmpty() || data.size() > kMaxPlistBytes) {
        setError(error, QStringLiteral("empty or oversized property list"));
        return false;
    }
    // The eight-byte signature of a binary list chooses the check; everything else is scanned as
    // XML text.
    const bool binary = data.startsWith("bplist00");
    if (!(binary ? binaryWithinBounds(data) : xmlWithinBounds(data))) {
        setError(error, QStringLiteral("property list nested, shared or sized beyond its limits"));
        return false;
    }
    plist_t node = nullptr;
    // The size fits 32 bits because of the limit of 4 MiB checked above.
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &node);
    NodePtr root(node);
    if (!root) {
        setError(error, QStringLiteral("not a property list"));
        return false;
    }
    QVariant v;
    if (!fromNode(root.get(), &v, 0)) {
        setError(error, QStringLiteral("property list holds an unsupported value"));
        return false;
    }
    *out = v;
    return true;
}

bool readPlistFile(const QString& path, QVariant* out, QString* error)
{
    // Opened without blocking, so that a FIFO cannot hang the reader, and read only when it is
    // a regular file: a device such as /dev/zero never ends.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    // Once the file is known to be a regular one, O_NONBLOCK has done its work and is taken off
    // again before reading.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        setError(error, QStringLiteral("cannot read %1: not a regular file").arg(path));
        return false;
    }
    // Refuses a large file before reading any of it; the check in the loop covers one that grows
    // afterwards.
    if (st.st_size > kMaxPlistBytes) {
        setError(error, QStringLiteral("%1: empty or oversized property list").arg(path));
        return false;
    }
    // Read up to the end, but never beyond the limit: the file may grow meanwhile.
    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setError(error, QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        if (n == 0)
            break;
        // Checked before the append, so data never holds more than the limit.
        if (data.size() + n > kMaxPlistBytes) {
            setError(error, QStringLiteral("%1: empty or oversized property list").arg(path));
            return false;
        }
        data.append(chunk, qsizetype(n));
    }
    if (!fromPlistData(data, out, error)) {
        // fromPlistData does not know the path, so it is put in front of its message here.
        if (error)
            *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}

bool writePlistFile(const QString& path, const QVariant& value, PlistFormat format, QString* error)
{
    // The value is converted completely before the file is touched, so one that cannot be written
    // leaves an existing file as it was.
    const QByteArray data = toPlistData(value, format);
    if (data.isEmpty()) {
        setError(error, QStringLiteral("value cannot be written as a property list"));
        return false;
    }
    return writeFileAtomically(path, data, error);
}

}  // namespace ostrel::platform
