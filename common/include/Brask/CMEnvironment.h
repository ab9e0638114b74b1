// The environment probes: the maker's older software, fixed folders, raw row widths, the debug log.
#pragma once

#include <Brask/BraskExport.h>
#include <Brask/StatusCode.h>

#include <QString>

#include <cstdint>

// Probes for the maker's older scanning software (1 present, 0 absent). Their fixed paths
// are resolved under $OSTREL_ROOT.
BRASK_API uint8_t ComTWAINExist(void);
BRASK_API uint8_t ComPictavo1Exist(void);

// The folder of the device capability tables, already resolved through the fixed-path layer
// ("/Library/Printers/Ostrel/ZQScanner/Frameworks/CZQSDC.framework" under $OSTREL_ROOT).
BRASK_API StatusCode ComGetTorvexLibraryPath(uint32_t size, QString* out);
// "~/Library/Preferences/Ostrel/Lumidex/" resolved: $XDG_CONFIG_HOME (~/.config) + "/Ostrel/Lumidex/".
BRASK_API StatusCode ComGetTempPath(uint32_t size, QString* out);

// Platform switches: this system never runs on Windows.
BRASK_API uint8_t ComWinOrNot(void);  // 0
BRASK_API uint8_t ComMacOrNot(void);  // 1

// Bytes of one unpadded raw row of `width` pixels.
BRASK_API uint32_t ComGetBytesPerLineForBW(uint32_t width);
BRASK_API uint32_t ComGetBytesPerLineForGray8(uint32_t width);
BRASK_API uint32_t ComGetBytesPerLineForGray16(uint32_t width);
BRASK_API uint32_t ComGetBytesPerLineForColor24(uint32_t width);
BRASK_API uint32_t ComGetBytesPerLineForColor48(uint32_t width);

// Debug log under /Users/Shared (resolved under $OSTREL_ROOT): `name` is a plain file name
// (null: "Pictavo.txt"); with `append` 0 an existing log of that name is removed first.
// The formats follow the "W" formatting rules of CMString.h. Each returns 1, or 0 on failure.
BRASK_API int32_t DebugLogInitialize(const QString* name, int32_t append);
BRASK_API int32_t DebugLogTerminate(void);
BRASK_API int32_t DebugLogMessageOut(const QString* fmt, ...);
BRASK_API int32_t DebugLogStringOut(const QString* fmt, ...);
