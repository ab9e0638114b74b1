// The environment probes: raw row widths, fixed folders under the roots, older-product probes, debug log.
#include <Brask/CMEnvironment.h>

#include <ostrel/platform/plist.h>
#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs the environment probes and the debug log against temporary folders, so that no test touches
// the real system or home folder. The fixture points OSTREL_ROOT and the home folder at two fresh
// directories before each test, and its helpers build and read files below them. Tests then create
// the files a probe looks for step by step and check the answer after each change. The log keeps
// state between calls, so each test that logs initialises it first and TearDown ends it.
class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(home.isValid());
        qputenv("OSTREL_ROOT", QFile::encodeName(root.path()));
        ostrel::testing::usePrivateHome(home.path());
    }
    void TearDown() override { DebugLogTerminate(); }
    // macPath must begin with a slash, as it is appended directly to the root.
    QString under(const QString& macPath) const { return root.path() + macPath; }
    QByteArray read(const QString& path) const
    {
        QFile f(path);
        // The marker text tells a file that cannot be opened from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void writeUtilitySetting(const QVariant& value) const
    {
        const QString path = under(QStringLiteral("/Library/Application Support/Ostrel/ZQ Pictavo/CZQUtilitySetting.plist"));
        QDir().mkpath(QFileInfo(path).path());
        // A failed ASSERT leaves only this helper, which must return void for it; the calling test
        // goes on.
        ASSERT_TRUE(ostrel::platform::writePlistFile(path, value));
    }

    QTemporaryDir root;
    QTemporaryDir home;
    // Declared last, so it is built before SetUp changes the variables and destroyed before the
    // temporary folders.
    ostrel::testing::EnvironmentGuard environment{"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "OSTREL_ROOT"};
};

}  // namespace

TEST(RowWidths, MatchTheRawLineLayouts)
{
    // One-bit rows round up to whole bytes, so 9 pixels take 2. The last row pins the 32-bit
    // limits: the one-bit width must not overflow while rounding up, whereas the others wrap, as 3
    // * 0xFFFFFFFF gives 0xFFFFFFFD.
    const struct {
        uint32_t width, bw, gray8, gray16, color24, color48;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},     {1, 1, 1, 2, 3, 6},         {3, 1, 3, 6, 9, 18},
        {8, 1, 8, 16, 24, 48},  {9, 2, 9, 18, 27, 54},      {0xFFFFFFFFu, 0x20000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFDu, 0xFFFFFFFAu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComGetBytesPerLineForBW(c.width), c.bw) << c.width;
        EXPECT_EQ(ComGetBytesPerLineForGray8(c.width), c.gray8);
        EXPECT_EQ(ComGetBytesPerLineForGray16(c.width), c.gray16);
        EXPECT_EQ(ComGetBytesPerLineForColor24(c.width), c.color24);
        EXPECT_EQ(ComGetBytesPerLineForColor48(c.width), c.color48);
    }
    EXPECT_EQ(ComWinOrNot(), 0);
    EXPECT_EQ(ComMacOrNot(), 1);
}

TEST_F(EnvironmentTest, FixedFoldersResolveUnderTheRoots)
{
    // The old text shows that the result replaces the string rather than being added to it.
    QString out = QStringLiteral("old text");
    ASSERT_EQ(ComGetTorvexLibraryPath(0, &out), 0u);
    EXPECT_EQ(out, under(QStringLiteral("/Library/Printers/Ostrel/ZQScanner/Frameworks/CZQSDC.framework")));
    ASSERT_EQ(ComGetTempPath(0, &out), 0u);
    EXPECT_EQ(out, home.path() + QStringLiteral("/.config/Ostrel/Lumidex/"));
    EXPECT_EQ(ComGetTempPath(0, nullptr), CM_ERR_INVALID_ARG);
}

TEST_F(EnvironmentTest, OlderProductProbes)
{
    EXPECT_EQ(ComTWAINExist(), 0);
    const QString twain = under(QStringLiteral("/System/Library/Frameworks/TWAIN.framework"));
    QDir().mkpath(QFileInfo(twain).path());
    QFile(twain).open(QIODevice::WriteOnly);  // a file is not the framework folder
    EXPECT_EQ(ComTWAINExist(), 0);
    // The file must go first, since mkpath cannot create a folder where a file of that name
    // stands.
    QFile::remove(twain);
    QDir().mkpath(twain);
    EXPECT_EQ(ComTWAINExist(), 1);

    EXPECT_EQ(ComPictavo1Exist(), 0);  // no utility-setting list
    // Builds the nested AppInfo / Pictavo / AppPath map; an invalid QVariant leaves AppPath out.
    auto setting = [](const QVariant& appPath) {
        QVariantMap pictavo;
        if (appPath.isValid())
            pictavo.insert(QStringLiteral("AppPath"), appPath);
        return QVariantMap{{QStringLiteral("AppInfo"), QVariantMap{{QStringLiteral("Pictavo"), pictavo}}}};
    };
    writeUtilitySetting(setting(QVariant()));
    EXPECT_EQ(ComPictavo1Exist(), 0);  // no AppPath
    writeUtilitySetting(setting(QStringLiteral("/Applications/ZQ Pictavo/Launcher.app")));
    EXPECT_EQ(ComPictavo1Exist(), 0);  // the application is not there
    // Launcher.app itself is never created: the probe answers 1 because of this other application
    // in the same folder.
    QDir().mkpath(under(QStringLiteral("/Applications/ZQ Pictavo/Ostrel ZQ Pictavo.app")));
    EXPECT_EQ(ComPictavo1Exist(), 1);
    // The application folder still exists, so the 0 can only come from the number in AppPath.
    writeUtilitySetting(setting(42));
    EXPECT_EQ(ComPictavo1Exist(), 0);  // AppPath of the wrong kind
    // Here the top level is a list instead of a map.
    writeUtilitySetting(QVariantList{1, 2});
    EXPECT_EQ(ComPictavo1Exist(), 0);
}

TEST_F(EnvironmentTest, DebugLogAppendsWholeLinesToAPrivateFile)
{
    const QString shared = under(QStringLiteral("/Users/Shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    const QString fmt = QStringLiteral("%@ %d");
    const QString word = QStringLiteral("page");

    // Before set-up nothing is written.
    EXPECT_EQ(DebugLogMessageOut(&fmt, &word, 0), 1);
    // The call above still answered 1, so a missing log does not count as an error.
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/Pictavo.txt")));

    {
        // Earlier content makes it visible whether initialising keeps or clears the file.
        QFile f(shared + QStringLiteral("/Pictavo.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    ASSERT_EQ(DebugLogInitialize(nullptr, 0), 1);  // the default log is never removed
    EXPECT_EQ(DebugLogMessageOut(&fmt, &word, 1), 1);
    EXPECT_EQ(DebugLogMessageOut(&fmt, &word, 2), 1);
    EXPECT_EQ(read(shared + QStringLiteral("/Pictavo.txt")), QByteArray("earlier\npage 1\npage 2\n"));
    // An unsupported conversion and a null format both answer 0.
    const QString bad = QStringLiteral("%n");
    EXPECT_EQ(DebugLogMessageOut(&bad, nullptr), 0);
    EXPECT_EQ(DebugLogMessageOut(nullptr), 0);

    // A named log without append starts afresh, is private, and keeps at most 1023 bytes a line.
    const QString name = QStringLiteral("scan.log");
    {
        QFile f(shared + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    ASSERT_EQ(DebugLogInitialize(&name, 0), 1);
    const QString plain = QStringLiteral("%@");
    const QString longText(1100, QLatin1Char('x'));
    EXPECT_EQ(DebugLogMessageOut(&plain, &longText), 1);
    // The 1100 characters are cut to 1023, and the line break falls away with the rest.
    EXPECT_EQ(read(shared + QLatin1Char('/') + name), QByteArray(1023, 'x'));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(shared + QLatin1Char('/') + name).constData(), &st), 0);
    // The file already existed, created above with default permissions, so initialising must also
    // narrow the access to an old file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Lines from several threads never interleave.
    ASSERT_EQ(DebugLogInitialize(&name, 0), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Here %s takes a plain C string, while %@ above takes a pointer to a QString.
            const QString f = QStringLiteral("thread %d line %d %s");
            for (int i = 0; i < 50; ++i)
                DebugLogMessageOut(&f, t, i, "0123456789012345678901234567890123456789");
        });
    for (auto& th : threads)
        th.join();
    const QList<QByteArray> lines = read(shared + QLatin1Char('/') + name).split('\n');
    // Four threads with 50 lines each give 200, and split adds an empty piece after the final line
    // break. The count is exact because initialising without append cleared the file.
    EXPECT_EQ(lines.size(), 201);
    // The loop leaves out that last empty piece. A line broken up by another thread would lose its
    // expected start or end.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith("thread ") && lines[i].endsWith("0123456789")) << lines[i].constData();
}

TEST_F(EnvironmentTest, DebugLogStaysInTheSharedFolder)
{
    const QString shared = under(QStringLiteral("/Users/Shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    // A symbolic link planted at the log path is not followed.
    const QString victim = root.path() + QStringLiteral("/victim.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The target needs content, so that truncating and appending would both show.
        f.write("precious");
    }
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(shared + QStringLiteral("/Pictavo.txt")).constData()),
              0);
    ASSERT_EQ(DebugLogInitialize(nullptr, 1), 1);
    const QString fmt = QStringLiteral("attack");
    // The return value is left unchecked; what counts is that the link's target keeps its text.
    DebugLogMessageOut(&fmt);
    EXPECT_EQ(read(victim), QByteArray("precious"));

    // A log name must be a plain file name: folder parts, the parent folder and an empty name are
    // refused.
    for (const char* name : {"../escape.txt", "a/b", "..", ""}) {
        const QString n = QString::fromUtf8(name);
        EXPECT_EQ(DebugLogInitialize(&n, 0), 0) << name;
    }
    EXPECT_EQ(DebugLogTerminate(), 1);
    const QString bad = QStringLiteral("%n");
    // Bad formats answer 0 even after the log has been ended, unlike a valid message without a
    // log, which answers 1.
    EXPECT_EQ(DebugLogStringOut(nullptr), 0);
    EXPECT_EQ(DebugLogStringOut(&bad, nullptr), 0);
}
