// Reading the values of the records' dictionary forms as the property-list types allow.
#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

namespace vordak_records {

// A string value, or null for a missing value or one of another type.
QString stringValue(const QVariant& v);
// true/false; numbers by being non-zero; texts starting (after blanks) with Y, y, T, t or 1-9.
bool boolValue(const QVariant& v);
// Integers and reals truncated to 32 bits, booleans 0/1, texts by their leading integer; else 0.
int32_t int32Value(const QVariant& v);
// Both names present and equal: a missing name never matches.
inline bool sameName(const QString& a, const QString& b)
{
    return !a.isNull() && !b.isNull() && a == b;
}
inline QString describe(const QString& s)
{
    return s.isNull() ? QStringLiteral("(null)") : s;
}

}  // namespace vordak_records
