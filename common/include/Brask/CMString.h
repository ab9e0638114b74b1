// The string object and the functions on UTF-8 buffers and platform strings.
#pragma once

#include <Brask/BraskExport.h>
#include <Brask/StatusCode.h>

#include <QString>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Platform strings are QString; lengths and positions count UTF-16 units. An argument that
// is a platform string is passed as `const QString*` (null where the operation says so), a
// string that is written is a `QString*`.
//
// In the "W" formatting functions the format is a QString holding printf-style directives;
// `%@` takes a `const QString*` argument (a null pointer prints "(null)"), every other
// directive takes what printf takes. `%s` takes UTF-8 text.
//
// A string object holds one text together with a maximum length, which bounds only the
// buffer of ComSprintf.
class BRASK_CLASS ICMSTR_CLASS {
public:
    virtual ~ICMSTR_CLASS();

    virtual StatusCode ComAllocWString(uint32_t maxLength) = 0;
    virtual StatusCode ComAllocWString(const char* utf8, uint32_t maxLength) = 0;
    virtual StatusCode ComAllocWString(const QString* text, uint32_t maxLength) = 0;
    virtual StatusCode ComReleaseWString() = 0;
    virtual StatusCode ComSetStrInit() = 0;
    virtual StatusCode ComSprintf(const char* fmt, ...) = 0;
    virtual StatusCode ComWSprintf(const QString* fmt, ...) = 0;
    virtual StatusCode ComCopyString(char* dst, uint32_t size) const = 0;
    // The object's own text (null when it has none); the caller may change it in place.
    virtual QString* ComGetWString() const = 0;
    virtual StatusCode ComSetString(const char* utf8) = 0;
    virtual StatusCode ComWStrcpy(const QString* src) = 0;
    virtual StatusCode ComWStrncpy(const QString* src, uint32_t n) = 0;
    virtual uint32_t ComGetMaxLength() const = 0;
    virtual StatusCode ComWStrlen(uint32_t* len) const = 0;
    virtual StatusCode ComWStrcmp(const QString* other, int32_t* r) const = 0;
    // mode 0 literal, 1 case-insensitive; *r = 1 when NOT found, 0 when found.
    virtual StatusCode ComWStrStr(const QString* sub, int32_t mode, int32_t* r) const = 0;
    // LIKE match of the whole text ("*" any run, "?" one character, case-sensitive);
    // *r = 0 when it matches, 1 when not.
    virtual StatusCode ComWStrMacth(const QString* pattern, int32_t* r) const = 0;
    virtual StatusCode ComWStrcat(const QString* src) = 0;
    virtual StatusCode ComWAddSlash() = 0;
    virtual StatusCode ComWGetFileName(QString* out, uint32_t size) const = 0;
    virtual StatusCode ComWGetDirectoryName(QString* out, uint32_t size) const = 0;
    // The extension of the last path component without its dot; a null QString when there is none.
    virtual QString ComWGetExtension() const = 0;
    virtual StatusCode ComWExchangeExtension(const QString* ext) = 0;
};

// Factories and destroyer (the out-pointer must be null on entry).
BRASK_API StatusCode NEW_CMSTR_CLASS(ICMSTR_CLASS** out);
BRASK_API StatusCode NEW_CMSTR_CLASS_LEN(ICMSTR_CLASS** out, uint32_t maxLength);
BRASK_API StatusCode NEW_CMSTR_CLASS_STR_LEN(ICMSTR_CLASS** out, const char* utf8, uint32_t maxLength);
BRASK_API StatusCode NEW_CMSTR_CLASS_WSTR_LEN(ICMSTR_CLASS** out, const QString* text, uint32_t maxLength);
BRASK_API StatusCode NEW_CMSTR_CLASS_CLONE(ICMSTR_CLASS** out, const ICMSTR_CLASS* src);
BRASK_API StatusCode DELETE_CMSTR_CLASS(ICMSTR_CLASS** p);

// UTF-8 buffer functions.
BRASK_API StatusCode ComSprintf(char* buf, uint32_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
BRASK_API StatusCode ComVsprintf(char* buf, uint32_t size, const char* fmt, va_list args);
BRASK_API StatusCode ComStrcpy(char* dst, uint32_t size, const char* src);             // strlcpy
BRASK_API StatusCode ComStrncpy(char* dst, uint32_t size, const char* src, uint32_t n); // n bytes, then dst[n] = 0
BRASK_API StatusCode ComStrcat(char* dst, uint32_t size, const char* src);             // strlcat
BRASK_API StatusCode ComStrcmp(const char* a, const char* b, int32_t* r);
BRASK_API StatusCode ComStrlen(const char* s, uint32_t max, uint32_t* len);
BRASK_API StatusCode ComStrTok(char* s, const char* delim, uint32_t size, char** token);

// How many bytes of the UTF-8 text to keep so that at most `limit` remain and no character is
// cut in two: all of them when the text fits, else the bytes before the character that would
// cross the limit. Header-only on purpose: the library exports only its flat functions and
// interface classes, and this step needs none of its state.
inline size_t CMUtf8CutLength(const QByteArray& utf8, size_t limit)
{
    if (static_cast<size_t>(utf8.size()) <= limit)
        return static_cast<size_t>(utf8.size());
    size_t n = limit;
    while (n > 0 && (static_cast<uint8_t>(utf8[static_cast<qsizetype>(n)]) & 0xC0) == 0x80)
        --n;  // back over the continuation bytes to the start of the character that does not fit
    return n;
}

// Platform string functions (the size arguments are not used).
BRASK_API StatusCode ComWSprintf(QString* dst, uint32_t size, const QString* fmt, ...);
BRASK_API StatusCode ComWStrcpy(QString* dst, uint32_t size, const QString* src);
BRASK_API StatusCode ComWStrncpy(QString* dst, uint32_t size, const QString* src, uint32_t n);
BRASK_API StatusCode ComWStrcat(QString* dst, uint32_t size, const QString* src);
BRASK_API StatusCode ComWStrcmp(const QString* a, const QString* b, int32_t* r);
BRASK_API StatusCode ComWStrStr(const QString* s, const QString* sub, int32_t mode, int32_t* r);
BRASK_API StatusCode ComWStrlen(const QString* s, uint32_t size, uint32_t* len);
BRASK_API StatusCode ComWAddSlash(QString* s, uint32_t size);
BRASK_API StatusCode ComWStrMacth(const QString* s, const QString* pattern, int32_t* r);
BRASK_API StatusCode ComWcharToMchar(char* dst, uint32_t size, const QString* src);
BRASK_API StatusCode ComMcharToWchar(QString* dst, uint32_t size, const char* utf8);
