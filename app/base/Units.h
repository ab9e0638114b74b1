// Lengths in the system's unit (1/19200 inch) and their display, the user's unit and paper
// standard, and the file extensions of the save formats.
#pragma once

#include <QString>

#include <cstdint>

// 4662: millimetres with one decimal, 4661: inches with two, any other unit the plain count;
// always rounded down, with the locale's decimal separator.
QString LengthToString(int32_t length, int32_t unit);
// The reverse, read without locale ("25.4"); rounded up to the next count. `valid` is 1 when the
// text is a number, else 0 (and the result 0).
int32_t StringToLength(const QString& text, int32_t unit, char& valid);
// 4662 when the locale measures in metric units, else 4661.
int32_t GetLengthUnit();
// Letter-size paper: the locale does not measure in metric units.
bool IsLetter();

// The extension written for a format (".jpg", ...), a null string for any other code.
QString GetExtension(int32_t format);
// The format read back from a path's extension (any case); 4333 for any other.
int32_t GetFileFormatbyExtension(const QString& path);
