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

namespace {

// Kinds of argument a directive takes from the argument list.
enum class ArgKind { None, Int, UInt, Long, ULong, LongLong, ULongLong, IntMax, UIntMax, Size, PtrDiff, Double, LongDouble, Pointer };

struct Arg {
    ArgKind kind = ArgKind::None;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    long double ld = 0;
    const void* p = nullptr;
};

struct Directive {
    qsizetype literalStart = 0;  // literal text before the directive
    qsizetype literalLength = 0;
    std::string flags;
    int widthArg = -1;     // argument index of a "*" width, else -1
    std::string width;     // digits
    bool hasPrecision = false;
    int precisionArg = -1;
    std::string precision;
    std::string length;    // normalised length modifier
    char16_t conv = 0;     // 0: only literal text follows
    int valueArg = -1;     // argument index of the value
};

ArgKind kindFor(char16_t conv, const std::string& length, bool* ok)
{
    *ok = true;
    switch (conv) {
    case u'd':
    case u'i':
        if (length.empty() || length == "h" || length == "hh") return ArgKind::Int;
        if (length == "l") return ArgKind::Long;
        if (length == "ll") return ArgKind::LongLong;
        if (length == "j") return ArgKind::IntMax;
        if (length == "z") return ArgKind::Size;
        if (length == "t") return ArgKind::PtrDiff;
        break;
    case u'o':
    case u'u':
    case u'x':
    case u'X':
        if (length.empty() || length == "h" || length == "hh") return ArgKind::UInt;
        if (length == "l") return ArgKind::ULong;
        if (length == "ll") return ArgKind::ULongLong;
        if (length == "j") return ArgKind::UIntMax;
        if (length == "z") return ArgKind::Size;
        if (length == "t") return ArgKind::PtrDiff;
        break;
    case u'c':
    case u'C':
        if (length.empty() || length == "l") return ArgKind::Int;
        break;
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        if (length.empty() || length == "l") return ArgKind::Double;
        if (length == "L") return ArgKind::LongDouble;
        break;
    case u's':
    case u'S':
    case u'@':
    case u'p':
        if (length.empty() || (conv == u's' && length == "l")) return conv == u's' && length == "l" ? ArgKind::None : ArgKind::Pointer;
        break;
    default:
        break;
    }
    *ok = false;
    return ArgKind::None;
}

bool fetch(Arg* a, va_list& ap)
{
    switch (a->kind) {
    case ArgKind::Int: a->i = va_arg(ap, int); return true;
    case ArgKind::UInt: a->u = va_arg(ap, unsigned int); return true;
    case ArgKind::Long: a->i = va_arg(ap, long); return true;
    case ArgKind::ULong: a->u = va_arg(ap, unsigned long); return true;
    case ArgKind::LongLong: a->i = va_arg(ap, long long); return true;
    case ArgKind::ULongLong: a->u = va_arg(ap, unsigned long long); return true;
    case ArgKind::IntMax: a->i = va_arg(ap, intmax_t); return true;
    case ArgKind::UIntMax: a->u = va_arg(ap, uintmax_t); return true;
    case ArgKind::Size: a->u = va_arg(ap, size_t); return true;
    case ArgKind::PtrDiff: a->i = va_arg(ap, ptrdiff_t); return true;
    case ArgKind::Double: a->d = va_arg(ap, double); return true;
    case ArgKind::LongDouble: a->ld = va_arg(ap, long double); return true;
    case ArgKind::Pointer: a->p = va_arg(ap, const void*); return true;
    case ArgKind::None: return false;
    }
    return false;
}

}  // namespace

bool FormatW(const QString& fmt, va_list args, QString* out)
{
    // First pass: parse every directive and note which argument (by position) it takes and
    // of what kind, so that positional directives ("%2$@") can take them in any order.
    std::vector<Directive> directives;
    std::vector<ArgKind> kinds;
    int sequential = 0;
    bool anyPositional = false;
    bool anySequential = false;
    auto claim = [&](int index, ArgKind kind) {
        if (index >= static_cast<int>(kinds.size()))
            kinds.resize(static_cast<size_t>(index) + 1, ArgKind::None);
        if (kinds[static_cast<size_t>(index)] != ArgKind::None && kinds[static_cast<size_t>(index)] != kind)
            return false;
        kinds[static_cast<size_t>(index)] = kind;
        return true;
    };

    const qsizetype len = fmt.size();
    qsizetype i = 0;
    qsizetype literalStart = 0;
    auto peek = [&]() -> char16_t { return i < len ? fmt[i].unicode() : u'\0'; };
    auto readNumber = [&](std::string* digits) {
        while (peek() >= u'0' && peek() <= u'9') {
            digits->push_back(static_cast<char>(peek()));
            ++i;
        }
    };
    // "<digits>$" at the current place: the 1-based position, else 0 (and nothing consumed).
    auto readPosition = [&]() -> int {
        qsizetype j = i;
        int value = 0;
        while (j < len && fmt[j].unicode() >= u'0' && fmt[j].unicode() <= u'9') {
            value = value * 10 + (fmt[j].unicode() - u'0');
            if (value > 1000)
                return -1;
            ++j;
        }
        if (j > i && j < len && fmt[j] == QLatin1Char('$') && value > 0) {
            i = j + 1;
            return value;
        }
        return 0;
    };
    auto nextIndex = [&](int position) -> int {
        if (position > 0) {
            anyPositional = true;
            return position - 1;
        }
        anySequential = true;
        return sequential++;
    };

    while (i < len) {
        const qsizetype pct = fmt.indexOf(QLatin1Char('%'), i);
        if (pct < 0)
            break;
        Directive d;
        d.literalStart = literalStart;
        d.literalLength = pct - literalStart;
        i = pct + 1;
        if (peek() == u'%') {
            ++i;
            d.conv = u'%';
            directives.push_back(d);
            literalStart = i;
            continue;
        }
        const int valuePosition = readPosition();
        if (valuePosition < 0)
            return false;
        while (peek() != u'\0' && std::u16string_view(u"-+ #0'").find(peek()) != std::u16string_view::npos) {
            d.flags.push_back(static_cast<char>(peek()));
            ++i;
        }
        if (peek() == u'*') {
            ++i;
            const int pos = readPosition();
            if (pos < 0)
                return false;
            d.widthArg = nextIndex(pos);
            if (!claim(d.widthArg, ArgKind::Int))
                return false;
        } else {
            readNumber(&d.width);
        }
        if (peek() == u'.') {
            ++i;
            d.hasPrecision = true;
            if (peek() == u'*') {
                ++i;
                const int pos = readPosition();
                if (pos < 0)
                    return false;
                d.precisionArg = nextIndex(pos);
                if (!claim(d.precisionArg, ArgKind::Int))
                    return false;
            } else {
                readNumber(&d.precision);
            }
        }
        for (;;) {
            const char16_t c = peek();
            if (c == u'h' || c == u'l' || c == u'L' || c == u'q' || c == u'j' || c == u'z' || c == u't') {
                d.length += c == u'q' ? "ll" : std::string(1, static_cast<char>(c));
                ++i;
            } else {
                break;
            }
        }
        if (d.length.size() > 2 || (d.length.size() == 2 && d.length != "ll" && d.length != "hh"))
            return false;
        d.conv = peek();
        if (d.conv == u'\0')
            return false;  // a lone "%" at the end
        ++i;
        bool ok = false;
        const ArgKind kind = kindFor(d.conv, d.length, &ok);
        if (!ok || kind == ArgKind::None)
            return false;  // %n and unknown directives are refused
        d.valueArg = nextIndex(valuePosition);
        if (!claim(d.valueArg, kind))
            return false;
        directives.push_back(d);
        literalStart = i;
    }
    if (anyPositional && anySequential)
        return false;

    // Take the arguments in order; every position up to the highest must be used.
    std::vector<Arg> values(kinds.size());
    va_list ap;
    va_copy(ap, args);
    for (size_t k = 0; k < kinds.size(); ++k) {
        values[k].kind = kinds[k];
        if (!fetch(&values[k], ap)) {
            va_end(ap);
            return false;
        }
    }
    va_end(ap);

    // Second pass: render.
    QString result;
    for (const Directive& d : directives) {
        result += QStringView(fmt).mid(d.literalStart, d.literalLength);
        if (d.conv == u'%') {
            result += QLatin1Char('%');
            continue;
        }
        const Arg& v = values[static_cast<size_t>(d.valueArg)];
        switch (d.conv) {
        case u'@': {
            const auto* s = static_cast<const QString*>(v.p);
            result += s ? *s : QStringLiteral("(null)");
            continue;
        }
        case u'C':
            result += QChar(static_cast<char16_t>(v.i));
            continue;
        case u'c':
            if (d.length == "l") {
                result += QChar(static_cast<char16_t>(v.i));
                continue;
            }
            break;
        case u'S': {
            const auto* s = static_cast<const char16_t*>(v.p);
            result += s ? QString::fromUtf16(s) : QStringLiteral("(null)");
            continue;
        }
        default:
            break;
        }
        std::string spec = "%" + d.flags;
        spec += d.widthArg >= 0 ? std::to_string(values[static_cast<size_t>(d.widthArg)].i) : d.width;
        if (d.hasPrecision)
            spec += "." + (d.precisionArg >= 0 ? std::to_string(values[static_cast<size_t>(d.precisionArg)].i) : d.precision);
        std::string piece;
        bool ok = false;
        // Narrow lengths print the value converted to their type, as printf does.
        long long iv = v.i;
        unsigned long long uv = v.u;
        if (d.length == "h") {
            iv = static_cast<short>(iv);
            uv = static_cast<unsigned short>(uv);
        } else if (d.length == "hh") {
            iv = static_cast<signed char>(iv);
            uv = static_cast<unsigned char>(uv);
        }
        if (d.conv == u'c') {
            ok = appendFormatted(&piece, spec + "c", static_cast<int>(v.i));
        } else switch (v.kind) {
        case ArgKind::Int:
        case ArgKind::Long:
        case ArgKind::LongLong:
        case ArgKind::IntMax:
        case ArgKind::PtrDiff:
            ok = appendFormatted(&piece, spec + "ll" + static_cast<char>(d.conv), iv);
            break;
        case ArgKind::UInt:
        case ArgKind::ULong:
        case ArgKind::ULongLong:
        case ArgKind::UIntMax:
        case ArgKind::Size:
            ok = appendFormatted(&piece, spec + "ll" + static_cast<char>(d.conv), uv);
            break;
        case ArgKind::Double:
            ok = appendFormatted(&piece, spec + static_cast<char>(d.conv), v.d);
            break;
        case ArgKind::LongDouble:
            ok = appendFormatted(&piece, spec + "L" + static_cast<char>(d.conv), v.ld);
            break;
        case ArgKind::Pointer:
            if (d.conv == u's')
                ok = appendFormatted(&piece, spec + "s", v.p ? static_cast<const char*>(v.p) : "(null)");
            else
                ok = appendFormatted(&piece, spec + "p", v.p);
            break;
        case ArgKind::None:
            break;
        }
        QString text;
        if (!ok || !FromUtf8(piece.data(), piece.size(), &text))
            return false;
        result += text;
    }
    result += QStringView(fmt).mid(literalStart);
    *out = result;
    return true;
}

}  // namespace brask
