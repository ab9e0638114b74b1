// Reading the records' dictionary values as the property-list types allow.
#include "RecordValues.h"

namespace vordak_records {
namespace {

// Turns loosely typed dictionary values into the strings, flags and 32-bit integers the records
// hold, with null, false or 0 for types it cannot use. Booleans are not numbers here, so boolValue
// and int32Value test for them first.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

}  // namespace

QString stringValue(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return {};
    QString s = v.toString();
    // A present but null string becomes empty, so that null means missing or of another type.
    if (s.isNull())
        s = QStringLiteral("");
    return s;
}

bool boolValue(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return false;
        // Only the first character decides: "Yes" and "10" are true, "No", "-1" and "01" false.
        const QChar c = s.at(0);
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    return false;
}

int32_t int32Value(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (!(d == d) || d >= 9.3e18 || d <= -9.3e18)
            return 0;
        // Drops the fraction, then keeps the low 32 bits: -2.7 gives -2, 4294967297.0 gives 1.
        return int32_t(int64_t(d));
    }
    if (isNumber(v))
        return int32_t(v.toLongLong());
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        qsizetype i = 0;
        bool negative = false;
        if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
            negative = s[i++] == u'-';
        int64_t value = 0;
        // Takes ASCII digits only and stops once past 2147483648, long before 64 bits could
        // overflow. That bound lets "-2147483648" through exactly, while "3000000000" ends at
        // INT32_MAX.
        for (; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) {
            value = value * 10 + (s[i].unicode() - u'0');
            if (value > INT64_C(0x7FFFFFFF) + 1)
                break;
        }
        value = negative ? -value : value;
        if (value > INT32_MAX)
            return INT32_MAX;
        if (value < INT32_MIN)
            return INT32_MIN;
        return int32_t(value);
    }
    return 0;
}

}  // namespace vordak_records
