// Status codes of the save engine (module byte 0x0A) and its one check step.
#pragma once

#include <Brask/StatusCode.h>

namespace dox {

constexpr StatusCode SM_ERR_CANCELLED = 0xA0B0D;
constexpr StatusCode SM_ERR_TEMP_PATH_LONG = 0xA7900;
constexpr StatusCode SM_ERR_NO_MEMORY = 0xA9800;
constexpr StatusCode SM_ERR_ROTATE_NO_IMAGE = 0xA9807;
constexpr StatusCode SM_ERR_PAGE_PIXELS_NULL = 0xA981B;
constexpr StatusCode SM_ERR_RAW_OPTION_CLONE = 0xA981E;
constexpr StatusCode SM_ERR_OUT_NAME = 0xA9821;
constexpr StatusCode SM_ERR_TMP_NAME = 0xA9822;
constexpr StatusCode SM_ERR_PAGE_RECORD = 0xA9825;
constexpr StatusCode SM_ERR_FILE_OPTION_CLONE = 0xA982C;
constexpr StatusCode SM_ERR_PAGE_BUFFER = 0xA982D;
constexpr StatusCode SM_ERR_NO_SETTINGS = 0xACA00;
constexpr StatusCode SM_ERR_RANGE = 0xACA01;
constexpr StatusCode SM_ERR_INVALID = 0xACA02;
constexpr StatusCode SM_ERR_NOT_ALLOWED = 0xACA03;
constexpr StatusCode SM_ERR_BUSY = 0xACA04;
constexpr StatusCode SM_ERR_MISSING = 0xACA05;
constexpr StatusCode SM_ERR_JOIN_TIMEOUT = 0xACA09;
constexpr StatusCode SM_ERR_FILE = 0xAF200;
constexpr StatusCode SM_ERR_CUT_READ = 0xAF205;
constexpr StatusCode SM_ERR_DESTINATION = 0xAF207;
constexpr StatusCode SM_ERR_SOURCE = 0xAF307;
constexpr StatusCode SM_ERR_NOT_WRITABLE = 0xAF400;

// 0 passes; a code with a module byte is thrown as it is, one without gets the engine's 0x0A.
inline void SVM_CHECK(StatusCode code)
{
    if (code == 0) return;
    if ((code >> 16) & 0xFF) throw static_cast<StatusCode>(code);
    throw static_cast<StatusCode>(code | 0xA0000);
}

}  // namespace dox
