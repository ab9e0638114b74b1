// Where a device's capability tables are: its device table (named in the maker's driver bundle)
// and its UI table (among the application's resources).
#pragma once

#include <QString>

// which 0: the device table; any other: the UI table. A null string when the driver bundles know
// no such model, or know it without its table year.
QString GetTorvexPath(const QString& deviceName, int which);
// Both tables of the device are files that exist.
bool DeviceTablesExist(const QString& deviceName);
