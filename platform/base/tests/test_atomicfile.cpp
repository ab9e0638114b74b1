// The atomic file replacement: new content and mode kept, the old file kept on failure.
#include "ostrel/platform/atomicfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using ostrel::platform::writeFileAtomically;

TEST(AtomicFile, ReplacesContentKeepsModeAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.dat"));
    // Longer than the second content (21 bytes against 6), so writing over the old file without
    // cutting it would leave a tail that the comparison below finds.
    ASSERT_TRUE(writeFileAtomically(path, "first, longer content"));
    // A mode that a newly created file would hardly get by itself, so finding it again means it
    // was carried over from the old file.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("f.dat")});
    // Empty content is a valid request and leaves a file of length zero.
    ASSERT_TRUE(writeFileAtomically(path, QByteArray()));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(AtomicFile, FailureKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.dat"));
    ASSERT_TRUE(writeFileAtomically(path, "keep"));
    QString error;
    EXPECT_FALSE(writeFileAtomically(dir.filePath(QStringLiteral("missing/f.dat")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // A path ending in a slash names no file to replace.
    EXPECT_FALSE(writeFileAtomically(dir.path() + QLatin1Char('/'), "x"));
    // A folder in the way: rename fails, the temporary file is removed.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // The file inside keeps the folder from being empty, so it cannot simply give way to the new
    // file.
    QFile inner(dir.filePath(QStringLiteral("sub/x")));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    EXPECT_FALSE(writeFileAtomically(dir.filePath(QStringLiteral("sub")), "x"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("f.dat")});
}
