// The counter store: the handle behind the exported functions, the device id, the counter file
// of a device and its hand-off to the survey program.
#pragma once

#include "CounterTable.h"
#include "QltFiles.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <ctime>
#include <vector>

struct PVQLT_Handler {
    QString deviceId;                 // names the file and is written as DevID
    QString firstTime;                // "YYYY-MM-DD" of first use, as read from the file
    QString version;                  // the caller's version, written as Version
    std::vector<uint16_t> counters;   // one per row of the counter table
    uint32_t counterCount = 0;
    int8_t enabled = 0;               // set once opened; operations on a handle that is not do nothing
    int8_t newFile = 1;               // 1 until a stored file has been read
    time_t openTime = 0;
    tesmer::LockedFile store;         // the device's file, locked from opening to closing
};

namespace tesmer {

// Counts the counter up by one, staying at 0xFFFF; an index beyond the table is ignored.
void countUp(PVQLT_Handler& handle, uint32_t index, uint32_t times = 1);

// The device id of a device name: "Ostrel AB1234 series Network" gives "AB1234 series".
QString deviceIdFromName(const QString& deviceName);

// Whether the device id may become part of a file name: no "/", no ".." and no control
// characters.
bool isSafeDeviceId(const QString& deviceId);

// "PV" + device id + "_info.XML".
QString counterFileName(const QString& deviceId);

// What a counter file holds.
struct CounterFileContent {
    QString firstTime;
    QString deviceId;
    std::vector<uint16_t> counters;
};

// Reads the text of a counter file. Accepts any XML declaration and encoding, whitespace,
// comments and foreign elements and attributes, and ignores whatever follows the root element;
// fails for text that is not XML up to the end of the root element, a missing FirstTime or DevID
// and a counter element without text.
bool parseCounterFile(const QByteArray& data, CounterFileContent* out);

// The text of the counter file of the handle; fails when a text cannot be written as XML.
bool buildCounterFile(const PVQLT_Handler& handle, QByteArray* out);

// Opens the store of the handle's device: makes the counter folders, opens and locks the file and
// reads it (an empty or missing file is a new one).
bool openStore(PVQLT_Handler& handle);

// Writes the handle's counter file and hands its text to the survey program. Returns whether both
// succeeded. Releases the file's lock.
bool closeStore(PVQLT_Handler& handle);

// Hands the text of a counter file to the survey program's plug-in; false when the plug-in is
// missing, cannot be trusted or does not take the text.
bool handOffToSurvey(const QByteArray& text, const QString& deviceId);

}  // namespace tesmer
