// Status codes: how a code is made of a module and a kind, and the common library's own codes.
#pragma once

#include <cstdint>

// Result of every operation: 0 is success, anything else is (module byte << 16) | kind.
using StatusCode = uint32_t;

// Module bytes.
constexpr uint8_t CM_MODULE_APPLICATION = 0x09;
constexpr uint8_t CM_MODULE_SAVE_ENGINE = 0x0A;   // DOX
constexpr uint8_t CM_MODULE_SCAN_ENGINE = 0x0B;   // TAV
constexpr uint8_t CM_MODULE_COMMON = 0x0D;        // Brask
constexpr uint8_t CM_MODULE_SETTINGS = 0x0E;      // RBN
constexpr uint8_t CM_MODULE_DEVICE_LAYER = 0x0F;  // VORDAK

// Kinds shared by all modules.
constexpr uint16_t CM_KIND_NO_MEMORY = 0x9801;      // out of memory / platform object not made
constexpr uint16_t CM_KIND_NOT_READY = 0x9802;      // object not ready (no text, no open file)
constexpr uint16_t CM_KIND_FAILURE = 0xCA00;        // general failure
constexpr uint16_t CM_KIND_INVALID_ARG = 0xCA01;    // invalid argument
constexpr uint16_t CM_KIND_SYSTEM_CALL = 0xCA02;    // a system call failed
constexpr uint16_t CM_KIND_TIMEOUT = 0xCA03;        // time-out
constexpr uint16_t CM_KIND_FILE_NOT_FOUND = 0xC901; // file not found
constexpr uint16_t CM_KIND_NO_PERMISSION = 0xF400;  // no permission
constexpr uint16_t CM_KIND_END_OF_DATA = 0xF300;    // end of data
constexpr uint16_t CM_KIND_NO_SUCH_PATH = 0x7200;   // empty path, or no such file
constexpr uint16_t CM_KIND_DISK_FULL = 0xE900;      // disk full

constexpr StatusCode CMMakeStatus(uint8_t module, uint16_t kind)
{
    return (static_cast<StatusCode>(module) << 16) | kind;
}
constexpr uint8_t CMStatusModule(StatusCode code) { return static_cast<uint8_t>((code >> 16) & 0xFF); }
constexpr uint16_t CMStatusKind(StatusCode code) { return static_cast<uint16_t>(code & 0xFFFF); }

// Full codes raised by the common library.
constexpr StatusCode CM_OK = 0;
constexpr StatusCode CM_ERR_NO_MEMORY = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_NO_MEMORY);            // 0xD9801
constexpr StatusCode CM_ERR_NOT_READY = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_NOT_READY);            // 0xD9802
constexpr StatusCode CM_ERR_FAILURE = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_FAILURE);                // 0xDCA00
constexpr StatusCode CM_ERR_INVALID_ARG = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_INVALID_ARG);        // 0xDCA01
constexpr StatusCode CM_ERR_SYSTEM_CALL = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_SYSTEM_CALL);        // 0xDCA02
constexpr StatusCode CM_ERR_TIMEOUT = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_TIMEOUT);                // 0xDCA03
constexpr StatusCode CM_ERR_FILE_NOT_FOUND = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_FILE_NOT_FOUND);  // 0xDC901
constexpr StatusCode CM_ERR_NO_PERMISSION = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_NO_PERMISSION);    // 0xDF400
constexpr StatusCode CM_ERR_END_OF_DATA = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_END_OF_DATA);        // 0xDF300
constexpr StatusCode CM_ERR_NO_SUCH_PATH = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_NO_SUCH_PATH);      // 0xD7200
constexpr StatusCode CM_ERR_DISK_FULL = CMMakeStatus(CM_MODULE_COMMON, CM_KIND_DISK_FULL);            // 0xDE900

static_assert(CM_ERR_NO_MEMORY == 0xD9801 && CM_ERR_INVALID_ARG == 0xDCA01 && CM_ERR_TIMEOUT == 0xDCA03);
