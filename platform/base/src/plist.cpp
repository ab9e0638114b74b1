#include "ostrel/platform/plist.h"

#include "ostrel/platform/atomicfile.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace ostrel::platform {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& plistEpoch()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

struct NodeDeleter {
    void operator()(plist_t node) const { if (node) plist_free(node); }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

constexpr int kMaxDepth = 512;

plist_t toNode(const QVariant& value, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        NodePtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = toNode(it.value(), depth + 1);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child);
        }
        return dict.release();
    }
    case QMetaType::QVariantList:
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
        if (msRest < 0) {
            msRest += 1000;
            sec -= 1;
        }
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(msRest * 1000));
    }
    default:
        return nullptr;
    }
}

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
            if (!child) {
                std::free(key);
                break;
            }
            QVariant v;
            if (!fromNode(child, &v, depth + 1)) {
                std::free(key);
                ok = false;
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), v);
            std::free(key);
        }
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
        plist_get_date_val(node, &sec, &usec);
        *out = plistEpoch().addMSecs(static_cast<qint64>(sec) * 1000 + usec / 1000);
        return true;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        *out = static_cast<qint64>(v);
        return true;
    }
    default:
        return false;
    }
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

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

bool fromPlistData(const QByteArray& data, QVariant* out, QString* error)
{
    if (!out) {
        setError(error, QStringLiteral("no place for the result"));
        return false;
    }
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) {
        setError(error, QStringLiteral("empty or oversized property list"));
        return false;
    }
    plist_t node = nullptr;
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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
        return false;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        return false;
    }
    if (!fromPlistData(data, out, error)) {
        if (error)
            *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}

bool writePlistFile(const QString& path, const QVariant& value, PlistFormat format, QString* error)
{
    const QByteArray data = toPlistData(value, format);
    if (data.isEmpty()) {
        setError(error, QStringLiteral("value cannot be written as a property list"));
        return false;
    }
    return writeFileAtomically(path, data, error);
}

}  // namespace ostrel::platform
