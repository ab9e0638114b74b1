// Names of saved files: the output path of a scan, date folders and stamps, file numbers and
// unique names for copies.
#pragma once

#include <QString>

#include <cstdint>

// With `add`, the path plus a folder named by today's date ("yyyy_MM_dd"); otherwise the path.
QString AddDateFolder(const QString& path, char add);
// Unless `skip`, the name + "_" + today's date ("yyyyMMdd").
QString StringAddTimeStamp(const QString& name, char skip);
// The save folder of the instance (with its date folder unless the date goes into the prefix),
// the name, and the format's extension (none for a negative format).
QString GetOutputPath(const QString& name, int32_t format, int rbnid);
// The highest n of the folder's entries named <prefix>_<digits>[.extension] (the prefix's last
// path component, any case); 0 when there is none.
int32_t FindMaxFileNumber(const QString& folder, const QString& prefix);
// The path when nothing is there, else the first free "<path without extension>(n)<extension>",
// n = 0, 1, ... below `numbers`; a null string when all are taken, so that no copy overwrites a file.
QString RenameFilenameForSaveFile(const QString& path, int numbers = 1000000);
