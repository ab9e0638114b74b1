// The string object and the UTF-8 buffer and platform string functions.
#include <Brask/CMString.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Owns a string object for one test.
struct Str {
    ICMSTR_CLASS* p = nullptr;
    // EXPECT rather than ASSERT: a failed ASSERT returns from the function, which a constructor
    // does not allow.
    explicit Str(const char* text = "", uint32_t max = 1024) { EXPECT_EQ(NEW_CMSTR_CLASS_STR_LEN(&p, text, max), 0u); }
    ~Str()
    {
        if (p)
            DELETE_CMSTR_CLASS(&p);
    }
    ICMSTR_CLASS* operator->() { return p; }
    QString text() const { return p->ComGetWString() ? *p->ComGetWString() : QStringLiteral("<none>"); }
};

// Makes an object that has no QString at all, which differs from holding an empty one. The caller
// deletes it.
ICMSTR_CLASS* noText()
{
    ICMSTR_CLASS* p = nullptr;
    EXPECT_EQ(NEW_CMSTR_CLASS(&p), 0u);
    return p;
}

}  // namespace

TEST(StringObject, FactoriesAndAllocation)
{
    ICMSTR_CLASS* p = nullptr;
    ASSERT_EQ(NEW_CMSTR_CLASS(&p), 0u);
    EXPECT_EQ(p->ComGetWString(), nullptr);
    EXPECT_EQ(p->ComGetMaxLength(), 0u);
    EXPECT_EQ(p->ComReleaseWString(), CM_ERR_NOT_READY);
    ASSERT_EQ(p->ComAllocWString("Grüße", 64), 0u);
    EXPECT_EQ(*p->ComGetWString(), QStringLiteral("Grüße"));
    EXPECT_EQ(p->ComGetMaxLength(), 64u);
    // Invalid UTF-8 drops the old text and leaves the object without text.
    EXPECT_EQ(p->ComAllocWString("\xC3\x28", 64), CM_ERR_NO_MEMORY);
    EXPECT_EQ(p->ComGetWString(), nullptr);
    EXPECT_EQ(p->ComGetMaxLength(), 0u);
    const QString own = QStringLiteral("own");
    ASSERT_EQ(p->ComAllocWString(&own, 8), 0u);
    ASSERT_EQ(p->ComAllocWString(p->ComGetWString(), 9), 0u);  // its own text as the source
    // The source was the object's own QString, so a copy has to be taken before the old text is
    // freed for this to hold.
    EXPECT_EQ(*p->ComGetWString(), own);
    EXPECT_EQ(p->ComReleaseWString(), 0u);
    EXPECT_EQ(p->ComGetMaxLength(), 0u);
    EXPECT_EQ(DELETE_CMSTR_CLASS(&p), 0u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(DELETE_CMSTR_CLASS(&p), CM_ERR_INVALID_ARG);

    // The byte FF occurs in no valid UTF-8. After the failure p is null, so no object without its
    // text is handed out.
    EXPECT_EQ(NEW_CMSTR_CLASS_STR_LEN(&p, "\xFF", 10), CM_ERR_NO_MEMORY);
    EXPECT_EQ(p, nullptr);

    // A non-null out-pointer is refused; only the platform-string form leaves it as it was.
    ICMSTR_CLASS* busy = noText();
    ICMSTR_CLASS* q = busy;
    EXPECT_EQ(NEW_CMSTR_CLASS_LEN(&q, 4), CM_ERR_INVALID_ARG);
    EXPECT_EQ(q, nullptr);
    q = busy;
    EXPECT_EQ(NEW_CMSTR_CLASS_WSTR_LEN(&q, &own, 4), CM_ERR_INVALID_ARG);
    EXPECT_EQ(q, busy);

    // Clones are deep; a source without text is refused.
    ICMSTR_CLASS* c = nullptr;
    EXPECT_EQ(NEW_CMSTR_CLASS_CLONE(&c, busy), CM_ERR_INVALID_ARG);
    EXPECT_EQ(c, nullptr);
    Str src("source", 77);
    ASSERT_EQ(NEW_CMSTR_CLASS_CLONE(&c, src.p), 0u);
    EXPECT_EQ(c->ComGetMaxLength(), 77u);
    c->ComGetWString()->append(QStringLiteral("!"));
    EXPECT_EQ(src.text(), QStringLiteral("source"));
    DELETE_CMSTR_CLASS(&c);
    DELETE_CMSTR_CLASS(&busy);
}

TEST(StringObject, ObjectWithoutTextIsNotReady)
{
    ICMSTR_CLASS* p = noText();
    const QString s = QStringLiteral("x");
    // Starts at 5 so that the reset to 0 by the failing ComWStrcmp below is visible.
    int32_t r = 5;
    uint32_t len = 0;
    char buf[8];
    QString out;
    EXPECT_EQ(p->ComSetStrInit(), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComSprintf("%d", 1), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComWSprintf(&s), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComWSprintf(nullptr), CM_ERR_INVALID_ARG);  // the null check comes first
    EXPECT_EQ(p->ComCopyString(nullptr, 8), CM_ERR_NOT_READY);  // here no text comes first
    EXPECT_EQ(p->ComCopyString(buf, 8), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComSetString("a"), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComWStrcpy(&s), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComWStrlen(&len), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComWStrcmp(&s, &r), CM_ERR_NOT_READY);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(p->ComWStrcat(&s), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComWAddSlash(), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComWGetFileName(&out, 0), CM_ERR_NOT_READY);
    EXPECT_EQ(p->ComWExchangeExtension(nullptr), CM_ERR_INVALID_ARG);  // ext is checked first
    EXPECT_EQ(p->ComWExchangeExtension(&s), CM_ERR_NOT_READY);
    EXPECT_TRUE(p->ComWGetExtension().isNull());
    DELETE_CMSTR_CLASS(&p);
}

TEST(StringObject, SetCopyAndCompare)
{
    Str s("abc", 16);
    // E2 82 is the start of a three-byte character without its end. This setter keeps the old text
    // on bad input, while ComAllocWString drops it.
    EXPECT_EQ(s->ComSetString("\xE2\x82"), CM_ERR_FAILURE);  // invalid UTF-8
    EXPECT_EQ(s.text(), QStringLiteral("abc"));
    EXPECT_EQ(s->ComSetString(nullptr), CM_ERR_INVALID_ARG);

    const QString src = QStringLiteral("Scanner");
    EXPECT_EQ(s->ComWStrncpy(&src, 4), 0u);
    EXPECT_EQ(s.text(), QStringLiteral("Scan"));
    // Asking for 8 units of a 7-unit source is refused rather than shortened; exactly 7 is
    // accepted below.
    EXPECT_EQ(s->ComWStrncpy(&src, 8), CM_ERR_INVALID_ARG);
    EXPECT_EQ(s.text(), QStringLiteral("Scan"));
    EXPECT_EQ(s->ComWStrncpy(&src, 7), 0u);

    // Lengths count UTF-16 units: one character outside the basic plane counts 2.
    ASSERT_EQ(s->ComSetString("a\xF0\x9F\x93\x84"), 0u);
    uint32_t len = 0;
    EXPECT_EQ(s->ComWStrlen(&len), 0u);
    EXPECT_EQ(len, 3u);

    char small[4];
    ASSERT_EQ(s->ComSetString("abcdef"), 0u);
    EXPECT_EQ(s->ComCopyString(small, sizeof small), 0u);
    EXPECT_STREQ(small, "abc");

    // Results are reduced to -1, 0 and 1. Case counts, with "A" before "a". In the last row e
    // followed by a combining accent equals the single character é, so canonically equivalent
    // spellings compare as equal.
    const struct {
        const char* a;
        const char* b;
        int32_t r;
    } cmp[] = {{"a", "b", -1}, {"b", "a", 1}, {"a", "a", 0}, {"A", "a", -1}, {"e\xCC\x81", "\xC3\xA9", 0}};
    for (const auto& c : cmp) {
        ASSERT_EQ(s->ComSetString(c.a), 0u);
        const QString other = QString::fromUtf8(c.b);
        int32_t r = 99;
        EXPECT_EQ(s->ComWStrcmp(&other, &r), 0u);
        EXPECT_EQ(r, c.r) << c.a << " vs " << c.b;
    }
}

TEST(StringObject, SearchAndLikeMatch)
{
    Str s("Scan");
    const QString scan = QStringLiteral("scan");
    int32_t r = -1;
    // The second argument picks the comparison: 0 respects case, 1 ignores it, and 2 is refused.
    // The result is 0 for found, as with strcmp, not a truth value.
    EXPECT_EQ(s->ComWStrStr(&scan, 0, &r), 0u);
    EXPECT_EQ(r, 1);  // not found
    EXPECT_EQ(s->ComWStrStr(&scan, 1, &r), 0u);
    EXPECT_EQ(r, 0);  // found
    r = 7;
    EXPECT_EQ(s->ComWStrStr(&scan, 2, &r), CM_ERR_INVALID_ARG);
    EXPECT_EQ(r, 0);

    // In a pattern * stands for a run of characters, which may be empty, and ? for exactly one;
    // brackets are literal. "abXbc" against "*bc" needs a second try: the b at index 1 is followed
    // by X, so the star has to grow to "abX" before "bc" fits. The last row shows that ? takes a
    // whole character even when it is two UTF-16 units.
    const struct {
        const char* text;
        const char* pattern;
        int32_t r;
    } like[] = {
        {"UIVER.DAT", "UI*", 0}, {"UIVER.DAT", "ui*", 1}, {"UIVER.DAT", "UI?ER.DAT", 0}, {"UIVER.DAT", "UI?.DAT", 1},
        {"", "*", 0},           {"", "?", 1},            {"abc", "abc", 0},           {"abcd", "abc", 1},
        {"a*c", "a*c", 0},      {"abXbc", "*bc", 0},     {"aXbYc", "a*b*c", 0},       {"[x]", "[x]", 0},
        {"\xC3\xA9", "?", 0},   {"\xF0\x9F\x93\x84", "?", 0},
    };
    for (const auto& c : like) {
        ASSERT_EQ(s->ComSetString(c.text), 0u);
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(s->ComWStrMacth(&pattern, &r), 0u);
        EXPECT_EQ(r, c.r) << c.text << " LIKE " << c.pattern;
        const QString text = QString::fromUtf8(c.text);
        int32_t free = -1;
        EXPECT_EQ(ComWStrMacth(&text, &pattern, &free), 0u);
        EXPECT_EQ(free, c.r);
    }
}

TEST(StringObject, Formatting)
{
    Str s("", 8);
    // The maximum length of 8 includes the terminator, so 7 of the 20 letters stay and the call
    // still succeeds.
    EXPECT_EQ(s->ComSprintf("%s", "abcdefghijklmnopqrst"), 0u);
    EXPECT_EQ(s.text(), QStringLiteral("abcdefg"));
    EXPECT_EQ(s->ComSprintf(nullptr), CM_ERR_INVALID_ARG);
    // A cut through a two-byte character is refused and keeps the text.
    EXPECT_EQ(s->ComSprintf("abcdef\xC3\xA9"), CM_ERR_NO_MEMORY);
    // Six letters and the two bytes of é make 8, but 7 fit, so the cut would fall between C3 and
    // A9.
    EXPECT_EQ(s.text(), QStringLiteral("abcdefg"));
    Str zero("", 0);
    EXPECT_EQ(zero->ComSprintf("x"), CM_ERR_INVALID_ARG);

    // The W form has no length limit and takes QString pointers for %@.
    const QString folder = QStringLiteral("/tmp/Ä");
    const QString fmt = QStringLiteral("%@/%04d_%s.%x %5.2f%% %@ %C %lld");
    // Variadic arguments are not converted, so each type must match its conversion: the null needs
    // its QString pointer type and the large number its LL. 7 becomes 0007, 255 becomes ff, and
    // 3.14159 becomes 3.14 padded to five places, which gives the second space before it.
    EXPECT_EQ(s->ComWSprintf(&fmt, &folder, 7, "név", 255u, 3.14159, static_cast<const QString*>(nullptr), 0x263A,
                             -9000000000LL),
              0u);
    EXPECT_EQ(s.text(), QStringLiteral("/tmp/Ä/0007_név.ff  3.14% (null) ☺ -9000000000"));
    const QString bad = QStringLiteral("%n");
    EXPECT_EQ(s->ComWSprintf(&bad, nullptr), CM_ERR_NO_MEMORY);
    const QString dangling = QStringLiteral("50%");
    EXPECT_EQ(s->ComWSprintf(&dangling), CM_ERR_NO_MEMORY);
    const QString star = QStringLiteral("[%*d|%-*.*s]");
    EXPECT_EQ(s->ComWSprintf(&star, 4, 7, 5, 2, "abc"), 0u);
    EXPECT_EQ(s.text(), QStringLiteral("[   7|ab   ]"));

    // Positions let a translated format take its arguments in another order.
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    // Argument 2 is used twice, and *4$ reads the width 3 from argument 4, so 7 prints as two
    // spaces and the digit.
    const QString swapped = QStringLiteral("%2$@-%1$@ %3$*4$d|%2$@");
    EXPECT_EQ(s->ComWSprintf(&swapped, &a, &b, 7, 3), 0u);
    EXPECT_EQ(s.text(), QStringLiteral("B-A   7|B"));
    // Mixing numbered and plain arguments, skipping number 1, the wide %ls and the unknown %q each
    // refuse the format, even when an earlier conversion was valid. The last row is the accepted
    // counterexample.
    const struct {
        const char* fmt;
        bool ok;
    } refused[] = {{"%1$@ %@", false}, {"%2$@", false}, {"%ls", false}, {"%lld %q", false}, {"%hhd", true}};
    for (const auto& r : refused) {
        const QString f = QString::fromUtf8(r.fmt);
        EXPECT_EQ(s->ComWSprintf(&f, &a, &b, 0LL, 0LL) == 0u, r.ok) << r.fmt;
    }
    // The arguments travel as int and are narrowed by the conversion: 70000 - 65536 is 4464 and
    // 300 - 256 is 44.
    const QString narrow = QStringLiteral("%hd %hhu %zu");
    EXPECT_EQ(s->ComWSprintf(&narrow, 70000, 300, size_t(5)), 0u);
    EXPECT_EQ(s.text(), QStringLiteral("4464 44 5"));

    QString dst;
    EXPECT_EQ(ComWSprintf(&dst, 0, &fmt, &folder, 1, "", 0u, 0.0, &folder, 0x41, 1LL), 0u);
    EXPECT_EQ(dst, QStringLiteral("/tmp/Ä/0001_.0  0.00% /tmp/Ä A 1"));
    EXPECT_EQ(ComWSprintf(nullptr, 0, &fmt), CM_ERR_INVALID_ARG);
}

TEST(StringObject, PathOperations)
{
    // Both calls split at the last slash. The root keeps its slash as directory, a bare name has
    // an empty directory, and a trailing slash leaves no file name and is an error.
    const struct {
        const char* text;
        StatusCode code;
        const char* file;
        const char* dir;
    } cases[] = {
        {"/a/b/", CM_ERR_INVALID_ARG, "", ""},
        {"", CM_ERR_NO_SUCH_PATH, "", ""},
        {"b", 0, "b", ""},
        {"/a", 0, "a", "/"},
        {"/a/b.tif", 0, "b.tif", "/a"},
        {"rel/x", 0, "x", "rel"},
    };
    for (const auto& c : cases) {
        Str s(c.text);
        QString file = QStringLiteral("keep");
        QString dir = QStringLiteral("keep");
        EXPECT_EQ(s->ComWGetFileName(&file, 0), c.code) << c.text;
        EXPECT_EQ(s->ComWGetDirectoryName(&dir, 0), c.code) << c.text;
        if (c.code == 0) {
            EXPECT_EQ(file, QString::fromUtf8(c.file)) << c.text;
            EXPECT_EQ(dir, QString::fromUtf8(c.dir)) << c.text;
        } else {
            EXPECT_EQ(file, QStringLiteral("keep"));
        }
        // For the empty text this also fixes the order of checks: the null output is reported
        // before the missing path.
        EXPECT_EQ(s->ComWGetFileName(nullptr, 0), CM_ERR_INVALID_ARG);
    }

    const QString jpg = QStringLiteral("jpg");
    // Reading an extension looks at the file name alone, so the dot in "/a.d/b" yields none. The
    // exchange accepts that path and appends, but refuses "/a/b", which has no dot anywhere. Of
    // "b.tar.gz" just the last part is replaced.
    const struct {
        const char* text;
        StatusCode code;
        const char* exchanged;
        const char* ext;  // nullptr: none
    } ext[] = {
        {"/a/b.tif", 0, "/a/b.jpg", "tif"},
        {"/a.d/b", 0, "/a.d/b.jpg", nullptr},
        {"/a/b", CM_ERR_INVALID_ARG, "/a/b", nullptr},
        {"/a/b.", 0, "/a/b.jpg", nullptr},
        {"/a/b.tar.gz", 0, "/a/b.tar.jpg", "gz"},
        {"/a/b.tif/", CM_ERR_INVALID_ARG, "/a/b.tif/", nullptr},
        {"", CM_ERR_NO_SUCH_PATH, "", nullptr},
    };
    for (const auto& c : ext) {
        Str s(c.text);
        const QString got = s->ComWGetExtension();
        if (c.ext)
            EXPECT_EQ(got, QString::fromUtf8(c.ext)) << c.text;
        else
            EXPECT_TRUE(got.isNull()) << c.text;
        EXPECT_EQ(s->ComWExchangeExtension(&jpg), c.code) << c.text;
        EXPECT_EQ(s.text(), QString::fromUtf8(c.exchanged)) << c.text;
    }

    Str empty("");
    EXPECT_EQ(empty->ComWAddSlash(), 0u);
    EXPECT_EQ(empty.text(), QStringLiteral("/"));
    // A second call adds nothing, as the text already ends in a slash.
    EXPECT_EQ(empty->ComWAddSlash(), 0u);
    EXPECT_EQ(empty.text(), QStringLiteral("/"));
    QString plain = QStringLiteral("/x");
    EXPECT_EQ(ComWAddSlash(&plain, 0), 0u);
    EXPECT_EQ(plain, QStringLiteral("/x/"));
}

TEST(StringFunctions, Utf8Buffers)
{
    char buf[16];
    // The filler shows how far a write reaches: after the copy below, bytes 4 and 5 must still be
    // Z.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(ComStrncpy(buf, 0, "abcdef", 3), 0u);
    EXPECT_EQ(std::memcmp(buf, "abc\0ZZ", 6), 0);  // exactly four bytes written

    uint32_t len = 0;
    EXPECT_EQ(ComStrlen("abcdef", 4, &len), 0u);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(ComStrlen("ab", 4, &len), 0u);
    EXPECT_EQ(len, 2u);

    EXPECT_EQ(ComStrcpy(buf, 4, "abcdef"), 0u);
    EXPECT_STREQ(buf, "abc");
    // The size is that of the whole buffer: 6 less the terminator and the three letters already
    // there leaves room for "xy".
    EXPECT_EQ(ComStrcat(buf, 6, "xyz"), 0u);
    EXPECT_STREQ(buf, "abcxy");
    EXPECT_EQ(ComStrcat(buf, 6, "more"), 0u);
    EXPECT_STREQ(buf, "abcxy");
    char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(ComStrcat(unterminated, 3, "d"), 0u);  // strlcat: full buffer, nothing appended
    EXPECT_EQ(std::memcmp(unterminated, "abc", 3), 0);

    int32_t r = 9;
    EXPECT_EQ(ComStrcmp("a", "c", &r), 0u);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(ComStrcmp(nullptr, "c", &r), CM_ERR_INVALID_ARG);
    EXPECT_EQ(r, 0);

    EXPECT_EQ(ComSprintf(buf, 5, "%d", 123456), 0u);
    EXPECT_STREQ(buf, "1234");
    EXPECT_EQ(ComSprintf(nullptr, 5, "x"), CM_ERR_INVALID_ARG);

    // A writable array, as strtok needs one. A null first argument continues in the same text, the
    // empty field between the two commas is skipped, and the end is a null token with a success
    // code.
    char text[] = "a,b,,c";
    char* token = nullptr;
    ASSERT_EQ(ComStrTok(text, ",", 0, &token), 0u);
    EXPECT_STREQ(token, "a");
    ASSERT_EQ(ComStrTok(nullptr, ",", 0, &token), 0u);
    EXPECT_STREQ(token, "b");
    ASSERT_EQ(ComStrTok(nullptr, ",", 0, &token), 0u);
    EXPECT_STREQ(token, "c");
    ASSERT_EQ(ComStrTok(nullptr, ",", 0, &token), 0u);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(ComStrTok(nullptr, nullptr, 0, &token), CM_ERR_INVALID_ARG);

    QString w;
    EXPECT_EQ(ComMcharToWchar(&w, 0, "Grüße"), 0u);
    EXPECT_EQ(w, QStringLiteral("Grüße"));
    EXPECT_EQ(ComMcharToWchar(&w, 0, "\xC0\xAF"), CM_ERR_NO_MEMORY);  // overlong form
    EXPECT_EQ(w, QStringLiteral("Grüße"));
    // The size 5 leaves 4 bytes for text, and "Grü" takes exactly 4: G, r and the two bytes of ü.
    EXPECT_EQ(ComWcharToMchar(buf, 5, &w), 0u);
    EXPECT_STREQ(buf, "Gr\xC3\xBC");

    const QString src = QStringLiteral("abc");
    EXPECT_EQ(ComWStrncpy(&w, 0, &src, 4), CM_ERR_INVALID_ARG);
    EXPECT_EQ(ComWStrncpy(&w, 0, &src, 2), 0u);
    EXPECT_EQ(w, QStringLiteral("ab"));
    EXPECT_EQ(ComWStrcat(&w, 0, &w), 0u);  // appending to itself
    EXPECT_EQ(w, QStringLiteral("abab"));
    EXPECT_EQ(ComWStrlen(&w, 0, &len), 0u);
    EXPECT_EQ(len, 4u);
}

TEST(StringFunctions, Utf8CutEndsOnACharacterBoundary)
{
    // limit and kept count bytes. The literals are split before "c" because a hex escape would
    // otherwise take that letter as another digit.
    struct Case {
        const char* text;
        size_t limit;
        size_t kept;
    };
    // "é" is 2 bytes (C3 A9), "€" 3 (E2 82 AC), "😀" 4 (F0 9F 98 80).
    const Case cases[] = {
        {"", 0, 0},
        {"", 5, 0},
        {"abc", 0, 0},
        {"abc", 2, 2},
        {"abc", 3, 3},              // exact fit
        {"abc", 9, 3},
        {"\xC3\xA9", 0, 0},
        {"\xC3\xA9", 1, 0},         // inside the only character
        {"a\xC3\xA9", 2, 1},
        {"a\xC3\xA9", 3, 3},        // exact fit ending on a two-byte character
        {"\xC3\xA9\xC3\xA9", 2, 2}, // the limit falls between two characters
        {"\xC3\xA9\xC3\xA9", 3, 2},
        {"\xE2\x82\xAC", 1, 0},
        {"\xE2\x82\xAC", 2, 0},
        {"\xE2\x82\xAC", 3, 3},
        {"ab\xE2\x82\xAC", 4, 2},
        {"\xF0\x9F\x98\x80", 3, 0},
        {"\xF0\x9F\x98\x80", 4, 4},
        {"ab\xF0\x9F\x98\x80" "c", 5, 2},
        {"ab\xF0\x9F\x98\x80" "c", 6, 6},
        {"ab\xF0\x9F\x98\x80" "c", 7, 7},
    };
    for (const Case& c : cases) {
        const QByteArray text(c.text);
        // A cut inside a character moves back to where that character starts. In "ab😀c" the
        // four-byte character fills bytes 2 to 5, so a limit of 5 falls back to 2 and a limit of 6
        // keeps it whole.
        EXPECT_EQ(CMUtf8CutLength(text, c.limit), c.kept) << text.toHex().constData() << " limit " << c.limit;
        // What is kept is whole characters: it reads back as valid UTF-8.
        const QByteArray kept = text.left(static_cast<qsizetype>(CMUtf8CutLength(text, c.limit)));
        // Decoding replaces a broken sequence with U+FFFD, which encodes to other bytes, so a
        // split character would fail the round trip.
        EXPECT_EQ(QString::fromUtf8(kept).toUtf8(), kept) << text.toHex().constData() << " limit " << c.limit;
    }
}
