// The "W" formats of the string functions: printf directives plus %@ for a const QString*,
// with positional arguments ("%2$@"), read in three steps: parse, take the arguments, render.
#include "Internal.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace brask {

namespace {

// Kinds of argument a directive takes from the argument list.
enum class ArgKind {
    None,
    Int,
    UInt,
    Long,
    ULong,
    LongLong,
    ULongLong,
    IntMax,
    UIntMax,
    Size,
    PtrDiff,
    Double,
    LongDouble,
    Pointer
};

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
    int widthArg = -1;  // argument index of a "*" width, else -1
    std::string width;  // digits
    bool hasPrecision = false;
    int precisionArg = -1;
    std::string precision;
    std::string length;  // normalised length modifier
    char16_t conv = 0;   // 0: only literal text follows
    int valueArg = -1;   // argument index of the value
};

// A parsed format: its directives in order, the kind of the argument at each position, and
// where the literal text after the last directive starts.
struct ParsedFormat {
    std::vector<Directive> directives;
    std::vector<ArgKind> kinds;
    qsizetype tailStart = 0;
};

// The kind of an integer argument under the length modifier `length`; None for a modifier
// that integers do not take.
ArgKind integerKind(bool isSigned, const std::string& length)
{
    if (length.empty() || length == "h" || length == "hh")
        return isSigned ? ArgKind::Int : ArgKind::UInt;
    if (length == "l")
        return isSigned ? ArgKind::Long : ArgKind::ULong;
    if (length == "ll")
        return isSigned ? ArgKind::LongLong : ArgKind::ULongLong;
    if (length == "j")
        return isSigned ? ArgKind::IntMax : ArgKind::UIntMax;
    if (length == "z")
        return ArgKind::Size;
    if (length == "t")
        return ArgKind::PtrDiff;
    return ArgKind::None;
}

// The kind of argument that conversion `conv` takes under `length`; None for a directive that
// is refused: one printf does not have, %n, and "%ls" (a wide C string).
ArgKind kindFor(char16_t conv, const std::string& length)
{
    ArgKind kind = ArgKind::None;
    switch (conv) {
    case u'd':
    case u'i':
        kind = integerKind(true, length);
        break;
    case u'o':
    case u'u':
    case u'x':
    case u'X':
        kind = integerKind(false, length);
        break;
    case u'c':
    case u'C':
        if (length.empty() || length == "l")
            kind = ArgKind::Int;
        break;
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        if (length.empty() || length == "l")
            kind = ArgKind::Double;
        else if (length == "L")
            kind = ArgKind::LongDouble;
        break;
    case u's':
    case u'S':
    case u'@':
    case u'p':
        if (length.empty())
            kind = ArgKind::Pointer;
        break;
    default:
        break;
    }
    return kind;
}

// Reads the directives of a format, noting which argument (by position) each takes and of
// what kind, so that positional directives can take them in any order.
class FormatParser {
public:
    explicit FormatParser(const QString& fmt) : m_fmt(fmt), m_len(fmt.size()) {}

    // False on a directive that cannot be formatted, an argument claimed with two kinds, or
    // positional and sequential directives mixed.
    bool parse(ParsedFormat* out)
    {
        qsizetype literalStart = 0;
        while (m_i < m_len) {
            const qsizetype pct = m_fmt.indexOf(QLatin1Char('%'), m_i);
            if (pct < 0)
                break;
            Directive d;
            d.literalStart = literalStart;
            d.literalLength = pct - literalStart;
            m_i = pct + 1;
            if (!readDirective(&d))
                return false;
            m_directives.push_back(d);
            literalStart = m_i;
        }
        if (m_anyPositional && m_anySequential)
            return false;
        out->directives = std::move(m_directives);
        out->kinds = std::move(m_kinds);
        out->tailStart = literalStart;
        return true;
    }

private:
    // One directive, from just after its "%".
    bool readDirective(Directive* d)
    {
        if (peek() == u'%') {
            ++m_i;
            d->conv = u'%';
            return true;
        }
        const int valuePosition = readPosition();
        if (valuePosition < 0)
            return false;
        while (peek() != u'\0' && std::u16string_view(u"-+ #0'").find(peek()) != std::u16string_view::npos) {
            d->flags.push_back(static_cast<char>(peek()));
            ++m_i;
        }
        if (!readWidthOrPrecision(&d->widthArg, &d->width))
            return false;
        if (peek() == u'.') {
            ++m_i;
            d->hasPrecision = true;
            if (!readWidthOrPrecision(&d->precisionArg, &d->precision))
                return false;
        }
        if (!readLength(&d->length))
            return false;
        d->conv = peek();
        if (d->conv == u'\0')
            return false;  // a lone "%" at the end
        ++m_i;
        const ArgKind kind = kindFor(d->conv, d->length);
        if (kind == ArgKind::None)
            return false;
        // The value's index comes after those of a "*" width and precision.
        d->valueArg = nextIndex(valuePosition);
        return claim(d->valueArg, kind);
    }

    // A "*" (with an optional position) that takes an int argument, or digits.
    bool readWidthOrPrecision(int* argIndex, std::string* digits)
    {
        if (peek() != u'*') {
            readNumber(digits);
            return true;
        }
        ++m_i;
        const int pos = readPosition();
        if (pos < 0)
            return false;
        *argIndex = nextIndex(pos);
        return claim(*argIndex, ArgKind::Int);
    }

    // The length modifier, "q" read as "ll"; false for a combination printf does not have.
    bool readLength(std::string* length)
    {
        for (;;) {
            const char16_t c = peek();
            if (c != u'h' && c != u'l' && c != u'L' && c != u'q' && c != u'j' && c != u'z' && c != u't')
                break;
            *length += c == u'q' ? "ll" : std::string(1, static_cast<char>(c));
            ++m_i;
        }
        return length->size() <= 2 && (length->size() < 2 || *length == "ll" || *length == "hh");
    }

    char16_t peek() const { return m_i < m_len ? m_fmt[m_i].unicode() : u'\0'; }

    void readNumber(std::string* digits)
    {
        while (peek() >= u'0' && peek() <= u'9') {
            digits->push_back(static_cast<char>(peek()));
            ++m_i;
        }
    }

    // "<digits>$" at the current place: the 1-based position, else 0 (and nothing consumed);
    // -1 for a position beyond 1000.
    int readPosition()
    {
        qsizetype j = m_i;
        int value = 0;
        while (j < m_len && m_fmt[j].unicode() >= u'0' && m_fmt[j].unicode() <= u'9') {
            value = value * 10 + (m_fmt[j].unicode() - u'0');
            if (value > 1000)
                return -1;
            ++j;
        }
        if (j > m_i && j < m_len && m_fmt[j] == QLatin1Char('$') && value > 0) {
            m_i = j + 1;
            return value;
        }
        return 0;
    }

    int nextIndex(int position)
    {
        if (position > 0) {
            m_anyPositional = true;
            return position - 1;
        }
        m_anySequential = true;
        return m_sequential++;
    }

    // Notes that argument `index` is of `kind`; false when it was claimed with another kind.
    bool claim(int index, ArgKind kind)
    {
        const auto k = static_cast<size_t>(index);
        if (k >= m_kinds.size())
            m_kinds.resize(k + 1, ArgKind::None);
        if (m_kinds[k] != ArgKind::None && m_kinds[k] != kind)
            return false;
        m_kinds[k] = kind;
        return true;
    }

    const QString& m_fmt;
    const qsizetype m_len;
    qsizetype m_i = 0;
    int m_sequential = 0;
    bool m_anyPositional = false;
    bool m_anySequential = false;
    std::vector<Directive> m_directives;
    std::vector<ArgKind> m_kinds;
};

bool fetch(Arg* a, va_list& ap)
{
    switch (a->kind) {
    case ArgKind::Int:
        a->i = va_arg(ap, int);
        return true;
    case ArgKind::UInt:
        a->u = va_arg(ap, unsigned int);
        return true;
    case ArgKind::Long:
        a->i = va_arg(ap, long);
        return true;
    case ArgKind::ULong:
        a->u = va_arg(ap, unsigned long);
        return true;
    case ArgKind::LongLong:
        a->i = va_arg(ap, long long);
        return true;
    case ArgKind::ULongLong:
        a->u = va_arg(ap, unsigned long long);
        return true;
    case ArgKind::IntMax:
        a->i = va_arg(ap, intmax_t);
        return true;
    case ArgKind::UIntMax:
        a->u = va_arg(ap, uintmax_t);
        return true;
    case ArgKind::Size:
        a->u = va_arg(ap, size_t);
        return true;
    case ArgKind::PtrDiff:
        a->i = va_arg(ap, ptrdiff_t);
        return true;
    case ArgKind::Double:
        a->d = va_arg(ap, double);
        return true;
    case ArgKind::LongDouble:
        a->ld = va_arg(ap, long double);
        return true;
    case ArgKind::Pointer:
        a->p = va_arg(ap, const void*);
        return true;
    case ArgKind::None:
        return false;
    }
    return false;
}

// Takes the arguments in order; every position up to the highest must be used.
bool fetchArguments(const std::vector<ArgKind>& kinds, va_list args, std::vector<Arg>* values)
{
    values->assign(kinds.size(), Arg{});
    va_list ap;
    va_copy(ap, args);
    bool ok = true;
    for (size_t k = 0; k < kinds.size() && ok; ++k) {
        (*values)[k].kind = kinds[k];
        ok = fetch(&(*values)[k], ap);
    }
    va_end(ap);
    return ok;
}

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

// The conversions that make Qt text rather than go through printf (%@, %C, %lc, %S); false
// when `d` is none of them.
bool renderQtText(const Directive& d, const Arg& v, QString* result)
{
    switch (d.conv) {
    case u'@': {
        const auto* s = static_cast<const QString*>(v.p);
        *result += s ? *s : QStringLiteral("(null)");
        return true;
    }
    case u'C':
        *result += QChar(static_cast<char16_t>(v.i));
        return true;
    case u'c':
        if (d.length != "l")
            return false;
        *result += QChar(static_cast<char16_t>(v.i));
        return true;
    case u'S': {
        const auto* s = static_cast<const char16_t*>(v.p);
        *result += s ? QString::fromUtf16(s) : QStringLiteral("(null)");
        return true;
    }
    default:
        return false;
    }
}

// The directive as a printf conversion prefix without its length and conversion: flags, width
// and precision, with "*" replaced by the argument's value.
std::string printfSpec(const Directive& d, const std::vector<Arg>& values)
{
    std::string spec = "%" + d.flags;
    spec += d.widthArg >= 0 ? std::to_string(values[static_cast<size_t>(d.widthArg)].i) : d.width;
    if (d.hasPrecision)
        spec += "." + (d.precisionArg >= 0 ? std::to_string(values[static_cast<size_t>(d.precisionArg)].i)
                                           : d.precision);
    return spec;
}

// A directive printed by printf, its value widened to the widest type of its kind; false when
// printf fails or makes no valid UTF-8.
bool renderPrintf(const Directive& d, const std::vector<Arg>& values, QString* result)
{
    const Arg& v = values[static_cast<size_t>(d.valueArg)];
    const std::string spec = printfSpec(d, values);
    const char conv = static_cast<char>(d.conv);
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
    std::string piece;
    bool ok = false;
    if (d.conv == u'c') {
        ok = appendFormatted(&piece, spec + "c", static_cast<int>(v.i));
    } else {
        switch (v.kind) {
        case ArgKind::Int:
        case ArgKind::Long:
        case ArgKind::LongLong:
        case ArgKind::IntMax:
        case ArgKind::PtrDiff:
            ok = appendFormatted(&piece, spec + "ll" + conv, iv);
            break;
        case ArgKind::UInt:
        case ArgKind::ULong:
        case ArgKind::ULongLong:
        case ArgKind::UIntMax:
        case ArgKind::Size:
            ok = appendFormatted(&piece, spec + "ll" + conv, uv);
            break;
        case ArgKind::Double:
            ok = appendFormatted(&piece, spec + conv, v.d);
            break;
        case ArgKind::LongDouble:
            ok = appendFormatted(&piece, spec + "L" + conv, v.ld);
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
    }
    QString text;
    if (!ok || !FromUtf8(piece.data(), piece.size(), &text))
        return false;
    *result += text;
    return true;
}

// The text of a parsed format with its arguments; false when a directive cannot be printed.
bool render(const QString& fmt, const ParsedFormat& parsed, const std::vector<Arg>& values, QString* out)
{
    QString result;
    for (const Directive& d : parsed.directives) {
        result += QStringView(fmt).mid(d.literalStart, d.literalLength);
        if (d.conv == u'%') {
            result += QLatin1Char('%');
            continue;
        }
        if (!renderQtText(d, values[static_cast<size_t>(d.valueArg)], &result) &&
            !renderPrintf(d, values, &result))
            return false;
    }
    result += QStringView(fmt).mid(parsed.tailStart);
    *out = result;
    return true;
}

}  // namespace

bool FormatW(const QString& fmt, va_list args, QString* out)
{
    ParsedFormat parsed;
    std::vector<Arg> values;
    return FormatParser(fmt).parse(&parsed) && fetchArguments(parsed.kinds, args, &values) &&
           render(fmt, parsed, values, out);
}

}  // namespace brask
