// Property lists (XML or binary) to and from QVariant, bounded on reading.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace ostrel::platform {

// Property lists (XML or binary) to and from QVariant:
//   dict -> QVariantMap, array -> QVariantList, string -> QString, integer -> qint64,
//   real -> double, boolean -> bool, date -> QDateTime (UTC), data -> QByteArray.
// When writing, int/uint/qint64/quint64 become integers, float/double reals, QStringList an
// array of strings; a QVariant of any other kind cannot be written.
// Reading refuses what is not a regular file, more than 4 MiB, nesting deeper than 512, and a
// binary list whose references loop or expand to more than 262,144 values.
enum class PlistFormat { Xml, Binary };

bool readPlistFile(const QString& path, QVariant* out, QString* error = nullptr);
// Writes atomically (temporary file in the same folder, then rename).
bool writePlistFile(const QString& path, const QVariant& value, PlistFormat format = PlistFormat::Xml,
                    QString* error = nullptr);

// An empty array on failure (a value that cannot be represented).
QByteArray toPlistData(const QVariant& value, PlistFormat format);
// Accepts either format.
bool fromPlistData(const QByteArray& data, QVariant* out, QString* error = nullptr);

}  // namespace ostrel::platform
