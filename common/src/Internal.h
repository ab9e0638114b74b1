// What the library's own files share: the check step, text helpers and the factory steps.
#pragma once

#include <Brask/StatusCode.h>

#include <QString>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace brask {

// The library's check step: a failing code is thrown (as StatusCode, the one type every
// routine catches), success returns.
inline void IsError(StatusCode code)
{
    if (code != 0)
        throw code;
}

// strlcpy / strlcat: copy or append with the whole buffer size, always zero-terminated
// when size > 0; the result is the length of the text they tried to make.
size_t Strlcpy(char* dst, const char* src, size_t size);
size_t Strlcat(char* dst, const char* src, size_t size);

// Strict UTF-8 check (no overlong forms, surrogates or values beyond U+10FFFF).
bool IsValidUtf8(const char* text, size_t length);
// Text from UTF-8; false (and *out untouched) when it is not valid UTF-8.
bool FromUtf8(const char* text, size_t length, QString* out);
bool FromUtf8(const char* text, QString* out);

// Formats a "W" format: printf directives plus %@ for a const QString*. False on a
// directive that cannot be formatted.
bool FormatW(const QString& fmt, va_list args, QString* out);

// LIKE match of the whole text: "*" any run (also none), "?" exactly one character,
// every other character itself, case-sensitive.
bool LikeMatch(const QString& text, const QString& pattern);

// Factory steps shared by every NEW_/DELETE_ function.
template <class Interface, class Concrete, class... Args>
StatusCode MakeObject(Interface** out, Args&&... args)
{
    if (out == nullptr)
        return CM_ERR_INVALID_ARG;
    if (*out != nullptr) {
        *out = nullptr;
        return CM_ERR_INVALID_ARG;
    }
    try {
        *out = new Concrete(std::forward<Args>(args)...);
        return CM_OK;
    } catch (const std::bad_alloc&) {
        return CM_ERR_NO_MEMORY;
    } catch (StatusCode code) {
        return code;
    } catch (...) {
        return CM_ERR_NO_MEMORY;
    }
}

template <class Interface>
StatusCode DeleteObject(Interface** p)
{
    if (p == nullptr || *p == nullptr)
        return CM_ERR_INVALID_ARG;
    delete *p;
    *p = nullptr;
    return CM_OK;
}

}  // namespace brask
