// Status codes raised by the settings controller itself and the check step that
// turns a failing library call into a thrown code.
#pragma once

#include <cstdint>

namespace rbn {

using StatusCode = uint32_t;

inline constexpr StatusCode kOK = 0;
inline constexpr StatusCode kOutOfMemory = 0xE9801;     // allocation inside the model
inline constexpr StatusCode kIndexBeyondEnd = 0xE9802;  // element index at or beyond a list's end
inline constexpr StatusCode kInvalidArgument = 0xECA01;
inline constexpr StatusCode kTableQueryFailed = 0xECA03;
inline constexpr StatusCode kWrongRecordTag = 0xECA04;
inline constexpr StatusCode kNoDuplexCombination = 0xECA00;  // the feeder page chooses no duplex
// The scan page is not listed: a push scan names a page the scanner's tables do not have. Its
// error number (235) has a message of its own; 234 would read as a disk that cannot be accessed.
inline constexpr StatusCode kScanPageNotListed = 0xEEB00;

// Codes of the common library that the controller raises on its own behalf.
inline constexpr StatusCode kComOutOfMemory = 0xD9801;  // also the flat layer's out of memory
inline constexpr StatusCode kComNotReady = 0xD9802;     // a handle without its model
inline constexpr StatusCode kUnknownUITable = 0xDCA00;  // the UI table is none of the seven
inline constexpr StatusCode kComEndOfData = 0xDF300;
inline constexpr StatusCode kComTimeOut = 0xDCA03;

}  // namespace rbn
