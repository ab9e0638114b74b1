// The table writer: compiles a readable JSON description into a capability table file and
// prints a table file back as JSON. See maker/tables/README.md for the format.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace ostrel::tables {

// Compiles a JSON description into the bytes of a table file. On failure returns false and sets
// *error to a message naming the table and row at fault.
bool compileTableJson(const QByteArray& json, QByteArray* file, QString* error);

// Writes table bytes to `path` (temporary file in the same folder, then rename). Refuses a path of
// 288 bytes or more, which the reader could never open.
bool writeTableFile(const QString& path, const QByteArray& file, QString* error);

// Compiles `json` and writes it to `path`.
bool compileTableFile(const QByteArray& json, const QString& path, QString* error);

// Prints a table file as JSON in the writer's own format: every table explicit, in file order.
// Records that cannot be parsed as row tables are given as their raw bytes ("bodyHex"), so that
// compiling the dump gives the same file back. Returns false only for a file without a tag list.
bool dumpTableFile(const QByteArray& file, QByteArray* json, QString* error);

// LZW compression in the form the reader expands (9 to 12-bit codes, most significant bit first,
// starting with the clear code 256 and ending with 257).
QByteArray lzwCompress(const QByteArray& plain);

}  // namespace ostrel::tables
