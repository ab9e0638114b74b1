// Text helpers of the library: bounded copies, strict UTF-8 and the LIKE match.
#include "Internal.h"

#include <QList>

#include <cstring>

namespace brask {

// Copies and joins C strings within a buffer size, checks and converts UTF-8, and matches wildcard
// patterns. Strlcat builds on Strlcpy, and both return the length the full result would need, so a
// return value of at least size means the text was cut. Both FromUtf8 forms go through IsValidUtf8
// first.
size_t Strlcpy(char* dst, const char* src, size_t size)
{
    const size_t len = std::strlen(src);
    if (size > 0) {
        // With size 4 and "abcdef", n is 3: "abc" is stored and 6 returned.
        const size_t n = len < size - 1 ? len : size - 1;
        std::memmove(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

size_t Strlcat(char* dst, const char* src, size_t size)
{
    const size_t dlen = strnlen(dst, size);
    // No terminator within size: dst counts as full and stays untouched.
    if (dlen == size)
        return size + std::strlen(src);
    return dlen + Strlcpy(dst + dlen, src, size - dlen);
}

bool IsValidUtf8(const char* text, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n = 0;
        uint32_t cp = 0;
        uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
            // The smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is
            // refused as overlong.
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end before its bytes are read.
        if (i + n >= length)
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Surrogates are not characters in UTF-8; F5 80 80 80 gives 0x140000, beyond the last code
        // point.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool FromUtf8(const char* text, size_t length, QString* out)
{
    // QString::fromUtf8 would replace bad bytes silently; here out stays unchanged instead.
    if (!IsValidUtf8(text, length))
        return false;
    *out = QString::fromUtf8(text, static_cast<qsizetype>(length));
    return true;
}

bool FromUtf8(const char* text, QString* out)
{
    return FromUtf8(text, std::strlen(text), out);
}

bool LikeMatch(const QString& text, const QString& pattern)
{
    // UCS-4 lets "?" take one whole code point, even outside the BMP.
    const QList<uint> t = text.toUcs4();
    const QList<uint> p = pattern.toUcs4();
    // Iterative wildcard match with backtracking to the last "*".
    qsizetype ti = 0, pi = 0, starP = -1, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && p[pi] == t[ti]))) {
            ++ti;
            ++pi;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starT = ti;
        } else if (starP >= 0) {
            // The last "*" swallows one more character and matching resumes behind it.
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

}  // namespace brask
