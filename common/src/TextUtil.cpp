#include "Internal.h"

#include <QList>

#include <cstring>
#include <string>
#include <vector>

namespace brask {

size_t Strlcpy(char* dst, const char* src, size_t size)
{
    const size_t len = std::strlen(src);
    if (size > 0) {
        const size_t n = len < size - 1 ? len : size - 1;
        std::memmove(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

size_t Strlcat(char* dst, const char* src, size_t size)
{
    const size_t dlen = strnlen(dst, size);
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
        if (i + n >= length)
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool FromUtf8(const char* text, size_t length, QString* out)
{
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

namespace {

bool appendFormatted(std::string* out, const std::string& spec, ...)
{
    va_list ap;
    va_start(ap, spec);
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, spec.c_str(), ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return false;
    }
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    const int m = std::vsnprintf(buf.data(), buf.size(), spec.c_str(), ap2);
    va_end(ap2);
    if (m < 0)
        return false;
    out->append(buf.data(), static_cast<size_t>(m));
    return true;
}

}  // namespace

bool FormatW(const QString& fmt, va_list args, QString* out)
{
    va_list ap;
    va_copy(ap, args);
    QString result;
    std::string piece;  // UTF-8 of the directive just formatted
    const qsizetype len = fmt.size();
    qsizetype i = 0;
    bool ok = true;
    while (ok && i < len) {
        const QChar ch = fmt[i];
        if (ch != QLatin1Char('%')) {
            // Copy the literal run at once.
            qsizetype j = fmt.indexOf(QLatin1Char('%'), i);
            if (j < 0)
                j = len;
            result += QStringView(fmt).mid(i, j - i);
            i = j;
            continue;
        }
        ++i;
        std::string spec = "%";
        auto peek = [&]() -> char16_t { return i < len ? fmt[i].unicode() : u'\0'; };
        while (std::u16string_view(u"-+ #0'").find(peek()) != std::u16string_view::npos && peek() != u'\0') {
            spec += static_cast<char>(peek());
            ++i;
        }
        if (peek() == u'*') {
            spec += std::to_string(va_arg(ap, int));
            ++i;
        } else {
            while (peek() >= u'0' && peek() <= u'9') {
                spec += static_cast<char>(peek());
                ++i;
            }
        }
        if (peek() == u'.') {
            spec += '.';
            ++i;
            if (peek() == u'*') {
                spec += std::to_string(va_arg(ap, int));
                ++i;
            } else {
                while (peek() >= u'0' && peek() <= u'9') {
                    spec += static_cast<char>(peek());
                    ++i;
                }
            }
        }
        std::string lengthMod;
        for (;;) {
            const char16_t c = peek();
            if (c == u'h' || c == u'l' || c == u'L' || c == u'q' || c == u'j' || c == u'z' || c == u't') {
                lengthMod += c == u'q' ? "ll" : std::string(1, static_cast<char>(c));
                ++i;
            } else {
                break;
            }
        }
        if (lengthMod.size() > 2) {
            ok = false;
            break;
        }
        const char16_t conv = peek();
        if (conv == u'\0') {
            ok = false;
            break;
        }
        ++i;
        piece.clear();
        switch (conv) {
        case u'%':
            result += QLatin1Char('%');
            continue;
        case u'@': {
            const QString* s = va_arg(ap, const QString*);
            result += s ? *s : QStringLiteral("(null)");
            continue;
        }
        case u'd':
        case u'i':
        case u'o':
        case u'u':
        case u'x':
        case u'X': {
            const std::string s = spec + lengthMod + static_cast<char>(conv);
            const bool isSigned = conv == u'd' || conv == u'i';
            if (lengthMod == "ll")
                ok = isSigned ? appendFormatted(&piece, s, va_arg(ap, long long)) : appendFormatted(&piece, s, va_arg(ap, unsigned long long));
            else if (lengthMod == "l")
                ok = isSigned ? appendFormatted(&piece, s, va_arg(ap, long)) : appendFormatted(&piece, s, va_arg(ap, unsigned long));
            else if (lengthMod == "j")
                ok = isSigned ? appendFormatted(&piece, s, va_arg(ap, intmax_t)) : appendFormatted(&piece, s, va_arg(ap, uintmax_t));
            else if (lengthMod == "z")
                ok = appendFormatted(&piece, s, va_arg(ap, size_t));
            else if (lengthMod == "t")
                ok = appendFormatted(&piece, s, va_arg(ap, ptrdiff_t));
            else if (lengthMod.empty() || lengthMod == "h" || lengthMod == "hh")
                ok = isSigned ? appendFormatted(&piece, s, va_arg(ap, int)) : appendFormatted(&piece, s, va_arg(ap, unsigned int));
            else
                ok = false;
            break;
        }
        case u'c':
            if (lengthMod == "l") {
                const QChar c(static_cast<char16_t>(va_arg(ap, int)));
                result += c;
                continue;
            }
            ok = lengthMod.empty() && appendFormatted(&piece, spec + "c", va_arg(ap, int));
            break;
        case u'C': {
            const QChar c(static_cast<char16_t>(va_arg(ap, int)));
            result += c;
            continue;
        }
        case u's': {
            const char* s = va_arg(ap, const char*);
            ok = lengthMod.empty() && appendFormatted(&piece, spec + "s", s ? s : "(null)");
            break;
        }
        case u'S': {
            const char16_t* s = va_arg(ap, const char16_t*);
            result += s ? QString::fromUtf16(s) : QStringLiteral("(null)");
            continue;
        }
        case u'p':
            ok = appendFormatted(&piece, spec + "p", va_arg(ap, void*));
            break;
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A': {
            const std::string s = spec + (lengthMod == "L" ? "L" : "") + static_cast<char>(conv);
            if (lengthMod == "L")
                ok = appendFormatted(&piece, s, va_arg(ap, long double));
            else if (lengthMod.empty() || lengthMod == "l")
                ok = appendFormatted(&piece, s, va_arg(ap, double));
            else
                ok = false;
            break;
        }
        default:
            ok = false;  // %n and unknown directives are refused
            break;
        }
        if (ok) {
            QString text;
            if (!FromUtf8(piece.data(), piece.size(), &text))
                ok = false;
            else
                result += text;
        }
    }
    va_end(ap);
    if (!ok)
        return false;
    *out = result;
    return true;
}

}  // namespace brask
