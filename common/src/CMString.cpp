// The string object and the UTF-8 buffer and platform string functions.
#include <Brask/CMString.h>

#include "Internal.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace brask;

namespace {

// The text lives behind a pointer so that "no text" (null) differs from "empty text". Nearly every
// method tests the pointer first and answers CM_ERR_NOT_READY when it is null. The maximum length
// sizes the buffer of ComSprintf and is reported by ComGetMaxLength; the methods that copy or
// append a QString do not test it.
class CMSTR_CLASS final : public ICMSTR_CLASS {
public:
    // Starts without a text: until a ComAllocWString call succeeds, the text methods answer
    // CM_ERR_NOT_READY.
    CMSTR_CLASS() = default;
    explicit CMSTR_CLASS(uint32_t maxLength) : m_pText(new QString), m_uiMaxLength(maxLength) {}
    // A constructor cannot return a status, so a failed conversion leaves as a thrown
    // CM_ERR_NO_MEMORY and whoever constructs the object must be ready to catch it.
    CMSTR_CLASS(const char* utf8, uint32_t maxLength)
    {
        QString text;
        if (!FromUtf8(utf8, &text))
            throw CM_ERR_NO_MEMORY;
        m_pText = std::make_unique<QString>(text);
        m_uiMaxLength = maxLength;
    }
    CMSTR_CLASS(const QString& text, uint32_t maxLength) : m_pText(new QString(text)), m_uiMaxLength(maxLength) {}

    StatusCode ComAllocWString(uint32_t maxLength) override
    {
        drop();
        m_pText = std::make_unique<QString>();
        m_uiMaxLength = maxLength;
        return CM_OK;
    }

    // Replaces text and maximum length together. A null argument is refused before anything is
    // dropped, so the old text survives it; a failed conversion comes after the drop and leaves
    // the object with no text and length 0.
    StatusCode ComAllocWString(const char* utf8, uint32_t maxLength) override
    {
        if (utf8 == nullptr)
            return CM_ERR_INVALID_ARG;
        drop();
        QString text;
        if (!FromUtf8(utf8, &text))
            return CM_ERR_NO_MEMORY;
        m_pText = std::make_unique<QString>(text);
        m_uiMaxLength = maxLength;
        return CM_OK;
    }

    StatusCode ComAllocWString(const QString* text, uint32_t maxLength) override
    {
        if (text == nullptr)
            return CM_ERR_INVALID_ARG;
        const QString copy = *text;  // `text` may be our own string
        // This frees the string that `text` may point to, so from here on only the copy may be
        // read.
        drop();
        m_pText = std::make_unique<QString>(copy);
        m_uiMaxLength = maxLength;
        return CM_OK;
    }

    // A second release in a row finds no text and returns CM_ERR_NOT_READY.
    StatusCode ComReleaseWString() override
    {
        if (!m_pText)
            return CM_ERR_NOT_READY;
        drop();
        return CM_OK;
    }

    // Empties the text but keeps it allocated with its maximum length, so the object stays usable,
    // unlike after ComReleaseWString.
    StatusCode ComSetStrInit() override
    {
        if (!m_pText)
            return CM_ERR_NOT_READY;
        m_pText->clear();
        return CM_OK;
    }

    // Formats into a temporary buffer of m_uiMaxLength bytes, terminating zero included. The limit
    // therefore counts UTF-8 bytes, not characters: with a maximum of 4, "hello" is stored as
    // "hel".
    StatusCode ComSprintf(const char* fmt, ...) override
    {
        if (fmt == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        if (m_uiMaxLength == 0)
            return CM_ERR_INVALID_ARG;  // no room even for the terminating zero
        std::vector<char> buf;
        try {
            // The size was chosen by the caller and may be huge, so a failed allocation is turned
            // into a status here instead of leaving as an exception.
            buf.assign(m_uiMaxLength, '\0');
        } catch (const std::bad_alloc&) {
            return CM_ERR_NO_MEMORY;
        }
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf.data(), buf.size(), fmt, ap);
        va_end(ap);
        // Only a negative result is an error. A result of buf.size() or more means the output was
        // cut to fit, and that still counts as success.
        if (n < 0)
            return CM_ERR_SYSTEM_CALL;
        // Converted into a local first, so a failure leaves the old text unchanged.
        QString text;
        if (!FromUtf8(buf.data(), &text))
            return CM_ERR_NO_MEMORY;  // the cut split a multi-byte character
        *m_pText = text;
        return CM_OK;
    }

    StatusCode ComWSprintf(const QString* fmt, ...) override
    {
        if (fmt == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        va_list ap;
        va_start(ap, fmt);
        QString text;
        // The result goes to a local, so the format may be our own text and a failure changes
        // nothing. The outcome is kept in `ok` so that va_end runs on both paths.
        const bool ok = FormatW(*fmt, ap, &text);
        va_end(ap);
        if (!ok)
            return CM_ERR_NO_MEMORY;
        *m_pText = text;
        return CM_OK;
    }

    StatusCode ComCopyString(char* dst, uint32_t size) const override
    {
        if (!m_pText)
            return CM_ERR_NOT_READY;
        if (dst == nullptr)
            return CM_ERR_INVALID_ARG;
        // The temporary made by toUtf8 lives until the end of this statement, which keeps its
        // pointer valid for the whole copy.
        Strlcpy(dst, m_pText->toUtf8().constData(), size);
        return CM_OK;
    }

    // Hands out the owned string itself, not a copy: changes made through the pointer change this
    // object, and the pointer dangles after a release or a new ComAllocWString. Null means there
    // is no text, which the clone factory relies on.
    QString* ComGetWString() const override { return m_pText.get(); }

    StatusCode ComSetString(const char* utf8) override
    {
        if (utf8 == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        QString text;
        // The same failed conversion gives CM_ERR_NO_MEMORY in ComAllocWString but CM_ERR_FAILURE
        // here, and here the old text is kept.
        if (!FromUtf8(utf8, &text))
            return CM_ERR_FAILURE;
        *m_pText = text;
        return CM_OK;
    }

    StatusCode ComWStrcpy(const QString* src) override
    {
        if (src == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        *m_pText = *src;
        return CM_OK;
    }

    StatusCode ComWStrncpy(const QString* src, uint32_t n) override
    {
        if (src == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        // Asking for more than the source holds is an error, not a shorter copy: for "abc", 3 is
        // accepted and 4 is refused.
        if (n > static_cast<uint64_t>(src->size()))
            return CM_ERR_INVALID_ARG;
        *m_pText = src->left(n);
        return CM_OK;
    }

    uint32_t ComGetMaxLength() const override { return m_uiMaxLength; }

    // The length is in UTF-16 code units, so a character outside the basic plane counts as 2.
    StatusCode ComWStrlen(uint32_t* len) const override
    {
        if (len == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        *len = static_cast<uint32_t>(m_pText->size());
        return CM_OK;
    }

    // The result is zeroed before the other checks, and 0 also means "equal", so callers must look
    // at the status before they use it.
    StatusCode ComWStrcmp(const QString* other, int32_t* r) const override
    {
        if (r == nullptr)
            return CM_ERR_INVALID_ARG;
        *r = 0;
        if (other == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        // The leading :: is needed because the member of the same name hides the free function.
        return ::ComWStrcmp(m_pText.get(), other, r);
    }

    StatusCode ComWStrStr(const QString* sub, int32_t mode, int32_t* r) const override
    {
        if (r == nullptr)
            return CM_ERR_INVALID_ARG;
        *r = 0;
        if (sub == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        return ::ComWStrStr(m_pText.get(), sub, mode, r);
    }

    // As with strcmp, 0 stands for a match and 1 for none. A failed call also leaves 0, so the
    // status decides whether the result counts.
    StatusCode ComWStrMacth(const QString* pattern, int32_t* r) const override
    {
        if (r == nullptr)
            return CM_ERR_INVALID_ARG;
        *r = 0;
        if (pattern == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        *r = LikeMatch(*m_pText, *pattern) ? 0 : 1;
        return CM_OK;
    }

    StatusCode ComWStrcat(const QString* src) override
    {
        if (src == nullptr)
            return CM_ERR_INVALID_ARG;
        if (!m_pText)
            return CM_ERR_NOT_READY;
        // Appending from a copy keeps the source apart from the string being grown, so src may be
        // our own text: "ab" then becomes "abab".
        m_pText->append(QString(*src));
        return CM_OK;
    }

    StatusCode ComWAddSlash() override
    {
        if (!m_pText)
            return CM_ERR_NOT_READY;
        // The test makes repeated calls harmless. An empty text becomes "/".
        if (!m_pText->endsWith(QLatin1Char('/')))
            m_pText->append(QLatin1Char('/'));
        return CM_OK;
    }

    StatusCode ComWGetFileName(QString* out, uint32_t) const override
    {
        const StatusCode check = pathChecks(out);
        if (check != CM_OK)
            return check;
        // pathChecks has refused a trailing slash, so something always follows the last one:
        // "/usr/lib" gives "lib", and a text without a slash is returned whole.
        const qsizetype slash = m_pText->lastIndexOf(QLatin1Char('/'));
        *out = slash < 0 ? *m_pText : m_pText->mid(slash + 1);
        return CM_OK;
    }

    StatusCode ComWGetDirectoryName(QString* out, uint32_t) const override
    {
        const StatusCode check = pathChecks(out);
        if (check != CM_OK)
            return check;
        // The root needs its own case, since cutting before the slash would leave nothing:
        // "/usr/lib" gives "/usr", "/lib" gives "/", and "lib" gives an empty text.
        const qsizetype slash = m_pText->lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            out->clear();
        else if (slash == 0)
            *out = QStringLiteral("/");
        else
            *out = m_pText->left(slash);
        return CM_OK;
    }

    // There is no status to return, so a missing text, a path ending in a slash and a name without
    // an extension all give a null QString.
    QString ComWGetExtension() const override
    {
        if (!m_pText || m_pText->isEmpty() || m_pText->endsWith(QLatin1Char('/')) || !m_pText->contains(QLatin1Char('.')))
            return {};
        // Without a slash lastIndexOf gives -1, so the name starts at 0.
        const qsizetype start = m_pText->lastIndexOf(QLatin1Char('/')) + 1;
        const qsizetype dot = m_pText->lastIndexOf(QLatin1Char('.'));
        // A dot before the name belongs to a folder, as in "a.d/file", and a dot at the very end
        // has nothing after it; neither yields an extension. "a.tar.gz" gives "gz".
        if (dot < start || dot == m_pText->size() - 1)
            return {};
        return m_pText->mid(dot + 1);
    }

    StatusCode ComWExchangeExtension(const QString* ext) override
    {
        if (ext == nullptr)
            return CM_ERR_INVALID_ARG;
        const QString newExt = *ext;  // `ext` may be our own text
        // Our own text is passed as the argument: if it is null, the first check already answers
        // CM_ERR_NOT_READY, so the null-argument check cannot fire here.
        const StatusCode check = pathChecks(m_pText.get());
        if (check != CM_OK)
            return check;
        // This looks for a dot in the whole path, folders included, so "file" is refused while
        // "a.d/file" goes on.
        if (!m_pText->contains(QLatin1Char('.')))
            return CM_ERR_INVALID_ARG;
        const qsizetype start = m_pText->lastIndexOf(QLatin1Char('/')) + 1;
        const qsizetype dot = m_pText->lastIndexOf(QLatin1Char('.'));
        // Only a dot inside the name is cut at: "a.tar.gz" with "zip" becomes "a.tar.zip", while
        // "a.d/file" keeps its folder and becomes "a.d/file.zip". The dot is added below, so the
        // new extension comes without one.
        if (dot >= start)
            m_pText->truncate(dot);
        m_pText->append(QLatin1Char('.') + newExt);
        return CM_OK;
    }

private:
    // Clears text and length together, so an object without a text reports a maximum length of 0.
    void drop()
    {
        m_pText.reset();
        m_uiMaxLength = 0;
    }

    // Shared checks of the path operations, in their order.
    StatusCode pathChecks(const QString* arg) const
    {
        // Must come first, because the later checks dereference the text. The order also decides
        // which code a caller sees when several conditions hold.
        if (!m_pText)
            return CM_ERR_NOT_READY;
        if (arg == nullptr)
            return CM_ERR_INVALID_ARG;
        if (m_pText->isEmpty())
            return CM_ERR_NO_SUCH_PATH;
        // Such a path has no last name to work on; "/" alone is refused here too.
        if (m_pText->endsWith(QLatin1Char('/')))
            return CM_ERR_INVALID_ARG;
        return CM_OK;
    }

    std::unique_ptr<QString> m_pText;
    uint32_t m_uiMaxLength = 0;
};

}  // namespace

// ---- factories ----

StatusCode NEW_CMSTR_CLASS(ICMSTR_CLASS** out)
{
    return MakeObject<ICMSTR_CLASS, CMSTR_CLASS>(out);
}

StatusCode NEW_CMSTR_CLASS_LEN(ICMSTR_CLASS** out, uint32_t maxLength)
{
    return MakeObject<ICMSTR_CLASS, CMSTR_CLASS>(out, maxLength);
}

StatusCode NEW_CMSTR_CLASS_STR_LEN(ICMSTR_CLASS** out, const char* utf8, uint32_t maxLength)
{
    // Checked before construction so that null gets its own code, with the out-pointer cleared as
    // well.
    if (utf8 == nullptr) {
        if (out)
            *out = nullptr;
        return CM_ERR_INVALID_ARG;
    }
    return MakeObject<ICMSTR_CLASS, CMSTR_CLASS>(out, utf8, maxLength);
}

StatusCode NEW_CMSTR_CLASS_WSTR_LEN(ICMSTR_CLASS** out, const QString* text, uint32_t maxLength)
{
    // This factory leaves a non-null out-pointer as it was.
    if (out == nullptr || *out != nullptr)
        return CM_ERR_INVALID_ARG;
    // The text is dereferenced in the call below, so null has to be caught here. *out is already
    // null at this point.
    if (text == nullptr)
        return CM_ERR_INVALID_ARG;
    return MakeObject<ICMSTR_CLASS, CMSTR_CLASS>(out, *text, maxLength);
}

StatusCode NEW_CMSTR_CLASS_CLONE(ICMSTR_CLASS** out, const ICMSTR_CLASS* src)
{
    if (out == nullptr)
        return CM_ERR_INVALID_ARG;
    // A source whose text was released cannot be cloned. Unlike NEW_CMSTR_CLASS_WSTR_LEN, a
    // refusal here sets *out to null even when it held a pointer.
    if (*out != nullptr || src == nullptr || src->ComGetWString() == nullptr) {
        *out = nullptr;
        return CM_ERR_INVALID_ARG;
    }
    // *out is null by now, which the called factory requires. The clone gets its own text and the
    // same maximum length.
    return NEW_CMSTR_CLASS_WSTR_LEN(out, src->ComGetWString(), src->ComGetMaxLength());
}

StatusCode DELETE_CMSTR_CLASS(ICMSTR_CLASS** p)
{
    return DeleteObject(p);
}

// ---- UTF-8 buffer functions ----

StatusCode ComVsprintf(char* buf, uint32_t size, const char* fmt, va_list args)
{
    if (buf == nullptr || fmt == nullptr)
        return CM_ERR_INVALID_ARG;
    // Output cut to fit the buffer still counts as success; only a negative result, such as an
    // encoding error, is reported.
    return std::vsnprintf(buf, size, fmt, args) < 0 ? CM_ERR_SYSTEM_CALL : CM_OK;
}

StatusCode ComSprintf(char* buf, uint32_t size, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The null checks are left to ComVsprintf, and the code is kept so that va_end runs before
    // returning.
    const StatusCode code = ComVsprintf(buf, size, fmt, ap);
    va_end(ap);
    return code;
}

StatusCode ComStrcpy(char* dst, uint32_t size, const char* src)
{
    if (dst == nullptr || src == nullptr)
        return CM_ERR_INVALID_ARG;
    Strlcpy(dst, src, size);
    return CM_OK;
}

StatusCode ComStrncpy(char* dst, uint32_t, const char* src, uint32_t n)
{
    if (dst == nullptr || src == nullptr)
        return CM_ERR_INVALID_ARG;
    std::strncpy(dst, src, n);
    dst[n] = '\0';
    return CM_OK;
}

StatusCode ComStrcat(char* dst, uint32_t size, const char* src)
{
    if (dst == nullptr || src == nullptr)
        return CM_ERR_INVALID_ARG;
    Strlcat(dst, src, size);
    return CM_OK;
}

StatusCode ComStrcmp(const char* a, const char* b, int32_t* r)
{
    if (r == nullptr)
        return CM_ERR_INVALID_ARG;
    *r = 0;
    if (a == nullptr || b == nullptr)
        return CM_ERR_INVALID_ARG;
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    const int c = std::strcmp(a, b);
    *r = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return CM_OK;
}

// Reads at most max bytes, so s needs no terminating zero within them: "hello" with a max of 3
// gives 3.
StatusCode ComStrlen(const char* s, uint32_t max, uint32_t* len)
{
    if (s == nullptr || len == nullptr)
        return CM_ERR_INVALID_ARG;
    *len = static_cast<uint32_t>(strnlen(s, max));
    return CM_OK;
}

// A null s is let through because strtok takes it as "go on with the previous string". The
// position is kept between calls, so finish one string before starting another. A null token with
// CM_OK means no tokens are left.
StatusCode ComStrTok(char* s, const char* delim, uint32_t, char** token)
{
    if (delim == nullptr || token == nullptr)
        return CM_ERR_INVALID_ARG;
    *token = std::strtok(s, delim);
    return CM_OK;
}

// ---- platform string functions ----

StatusCode ComWSprintf(QString* dst, uint32_t, const QString* fmt, ...)
{
    if (dst == nullptr || fmt == nullptr)
        return CM_ERR_INVALID_ARG;
    va_list ap;
    va_start(ap, fmt);
    QString text;
    // Formatting into a local lets dst double as the format and leaves it unchanged on failure.
    const bool ok = FormatW(*fmt, ap, &text);
    va_end(ap);
    if (!ok)
        return CM_ERR_NO_MEMORY;
    *dst = text;
    return CM_OK;
}

StatusCode ComWStrcpy(QString* dst, uint32_t, const QString* src)
{
    if (dst == nullptr || src == nullptr)
        return CM_ERR_INVALID_ARG;
    *dst = *src;
    return CM_OK;
}

StatusCode ComWStrncpy(QString* dst, uint32_t, const QString* src, uint32_t n)
{
    if (dst == nullptr || src == nullptr)
        return CM_ERR_INVALID_ARG;
    // The same rule as in the string object: n may equal the source's length but not exceed it.
    if (n > static_cast<uint64_t>(src->size()))
        return CM_ERR_INVALID_ARG;
    *dst = src->left(n);
    return CM_OK;
}

StatusCode ComWStrcat(QString* dst, uint32_t, const QString* src)
{
    if (dst == nullptr || src == nullptr)
        return CM_ERR_INVALID_ARG;
    // The copy allows dst and src to be the same string.
    dst->append(QString(*src));
    return CM_OK;
}

StatusCode ComWStrcmp(const QString* a, const QString* b, int32_t* r)
{
    if (r == nullptr)
        return CM_ERR_INVALID_ARG;
    *r = 0;
    if (a == nullptr || b == nullptr)
        return CM_ERR_INVALID_ARG;
    // Canonically equivalent texts compare equal: compare their decomposed forms.
    const QString na = a->normalized(QString::NormalizationForm_D);
    // Both sides must be decomposed the same way: "é" as one character and as "e" plus a combining
    // accent then give 0. Case still counts, so "A" and "a" differ.
    const QString nb = b->normalized(QString::NormalizationForm_D);
    const int c = QString::compare(na, nb, Qt::CaseSensitive);
    *r = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return CM_OK;
}

// Gives 0 when found and 1 when not; mode 0 respects case and mode 1 ignores it. Other modes are
// refused with the result left at 0, so check the status first.
StatusCode ComWStrStr(const QString* s, const QString* sub, int32_t mode, int32_t* r)
{
    if (r == nullptr)
        return CM_ERR_INVALID_ARG;
    *r = 0;
    if (s == nullptr || sub == nullptr)
        return CM_ERR_INVALID_ARG;
    if (mode != 0 && mode != 1)
        return CM_ERR_INVALID_ARG;
    // An empty text to look for is never found, as with the platform's range search.
    const bool found = !sub->isEmpty() && s->contains(*sub, mode == 1 ? Qt::CaseInsensitive : Qt::CaseSensitive);
    *r = found ? 0 : 1;
    return CM_OK;
}

StatusCode ComWStrlen(const QString* s, uint32_t, uint32_t* len)
{
    if (s == nullptr || len == nullptr)
        return CM_ERR_INVALID_ARG;
    *len = static_cast<uint32_t>(s->size());
    return CM_OK;
}

StatusCode ComWAddSlash(QString* s, uint32_t)
{
    if (s == nullptr)
        return CM_ERR_INVALID_ARG;
    if (!s->endsWith(QLatin1Char('/')))
        s->append(QLatin1Char('/'));
    return CM_OK;
}

StatusCode ComWStrMacth(const QString* s, const QString* pattern, int32_t* r)
{
    if (r == nullptr)
        return CM_ERR_INVALID_ARG;
    *r = 0;
    if (s == nullptr || pattern == nullptr)
        return CM_ERR_INVALID_ARG;
    *r = LikeMatch(*s, *pattern) ? 0 : 1;
    return CM_OK;
}

StatusCode ComWcharToMchar(char* dst, uint32_t size, const QString* src)
{
    if (dst == nullptr || src == nullptr)
        return CM_ERR_INVALID_ARG;
    // The size limits UTF-8 bytes, so a non-ASCII character takes more than one of them.
    Strlcpy(dst, src->toUtf8().constData(), size);
    return CM_OK;
}

StatusCode ComMcharToWchar(QString* dst, uint32_t, const char* utf8)
{
    if (dst == nullptr || utf8 == nullptr)
        return CM_ERR_INVALID_ARG;
    // dst is assigned only after the conversion has succeeded, so a failure leaves its old text.
    QString text;
    if (!FromUtf8(utf8, &text))
        return CM_ERR_NO_MEMORY;
    *dst = text;
    return CM_OK;
}
