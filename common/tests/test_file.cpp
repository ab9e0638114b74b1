// The file object and the file and folder functions, inside a temporary folder.
#include <Brask/CMFile.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exercises the file object made by NEW_CMFILE_CLASS and the free Com* file and folder functions
// against real files in a temporary folder. SetUp makes a new object for each fixture test and
// TearDown releases it, while path(), put(), get() and present() go through Qt, so the result on
// disk is checked by other means than the calls under test. Each test is one running sequence:
// later lines rely on the files, offsets and open state that earlier ones left behind. The last
// test touches no files and so does without the fixture.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use dir and file
        // without checking them again.
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(NEW_CMFILE_CLASS(&file), 0u);
    }
    void TearDown() override { DELETE_CMFILE_CLASS(&file); }

    QString path(const QString& name) const { return dir.filePath(name); }
    // Creates missing parent folders first, so a name such as "s/sub/other.txt" works in one call.
    // The bytes are on disk when it returns, because f closes at the end of the scope. A failed
    // ASSERT leaves only this helper; the calling test runs on.
    void put(const QString& name, const QByteArray& content) const
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // The "<missing>" marker keeps a file that cannot be opened apart from an empty one; without
    // it, a check for empty content would also pass when no file was created.
    QByteArray get(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // True for folders as well as files. It follows symbolic links, so a dangling link counts as
    // absent.
    bool present(const QString& name) const { return QFileInfo::exists(path(name)); }

    // Removes the folder and its content when the fixture is destroyed, which is after TearDown
    // has released the file object.
    QTemporaryDir dir;
    ICMFILE_CLASS* file = nullptr;
};

}  // namespace

TEST_F(FileTest, OpenModes)
{
    const QString missing = path(QStringLiteral("new.dat"));
    EXPECT_EQ(file->ComFOpen(&missing, CMFILE_MODE_READ), CM_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(file->ComFOpen(&missing, CMFILE_MODE_UPDATE), CM_ERR_FILE_NOT_FOUND);
    // Neither read nor update mode may create the file as a side effect of failing.
    EXPECT_FALSE(present(QStringLiteral("new.dat")));
    // The file is missing here too, yet the bad mode decides the status, not the absent file.
    EXPECT_EQ(file->ComFOpen(&missing, 3), CM_ERR_INVALID_ARG);
    EXPECT_EQ(file->ComFOpen(nullptr, CMFILE_MODE_READ), CM_ERR_INVALID_ARG);
    // A name without any folder part is refused even in write mode, and with another status than a
    // path whose folder does not exist.
    const QString bare = QStringLiteral("no-folder-part.dat");
    EXPECT_EQ(file->ComFOpen(&bare, CMFILE_MODE_WRITE), CM_ERR_SYSTEM_CALL);
    const QString inMissingFolder = path(QStringLiteral("nope/x.dat"));
    EXPECT_EQ(file->ComFOpen(&inMissingFolder, CMFILE_MODE_WRITE), CM_ERR_NO_PERMISSION);

    // Write mode creates the file empty and never truncates.
    ASSERT_EQ(file->ComFOpen(&missing, CMFILE_MODE_WRITE), 0u);
    EXPECT_EQ(get(QStringLiteral("new.dat")), QByteArray());
    put(QStringLiteral("ten.dat"), "0123456789");
    const QString ten = path(QStringLiteral("ten.dat"));
    ASSERT_EQ(file->ComFOpen(&ten, CMFILE_MODE_WRITE), 0u);  // replaces the open file
    // Writing starts at offset 0 and replaces four of the ten bytes, so "0123456789" becomes
    // "abcd456789" with the tail kept.
    ASSERT_EQ(file->ComFWrite("abcd", 4), 0u);
    ASSERT_EQ(file->ComFClose(), 0u);
    EXPECT_EQ(get(QStringLiteral("ten.dat")), QByteArray("abcd456789"));
    EXPECT_EQ(file->ComFClose(), CM_ERR_NOT_READY);

    // Update reads and writes.
    ASSERT_EQ(file->ComFOpen(&ten, CMFILE_MODE_UPDATE), 0u);
    char two[2];
    // Reads and writes share one offset: after two bytes are read, "XY" lands at offset 2 and
    // replaces "cd".
    ASSERT_EQ(file->ComFRead(two, 2), 0u);
    ASSERT_EQ(file->ComFWrite("XY", 2), 0u);
    ASSERT_EQ(file->ComFClose(), 0u);
    EXPECT_EQ(get(QStringLiteral("ten.dat")), QByteArray("abXY456789"));

    // A failed open leaves the object closed.
    ASSERT_EQ(file->ComFOpen(&ten, CMFILE_MODE_READ), 0u);
    // The invalid mode is reported, but the file that was open before is given up all the same, as
    // the size query then shows.
    EXPECT_EQ(file->ComFOpen(&missing, 7), CM_ERR_INVALID_ARG);
    uint64_t size = 0;
    EXPECT_EQ(file->ComFGetSize(&size), CM_ERR_NOT_READY);
}

TEST_F(FileTest, PermissionsAreChecked)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not bind the superuser";
    put(QStringLiteral("ro.dat"), "x");
    const QString ro = path(QStringLiteral("ro.dat"));
    ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0444), 0);
    EXPECT_EQ(file->ComFOpen(&ro, CMFILE_MODE_WRITE), CM_ERR_NO_PERMISSION);
    EXPECT_EQ(file->ComFOpen(&ro, CMFILE_MODE_UPDATE), CM_ERR_NO_PERMISSION);
    EXPECT_EQ(file->ComFOpen(&ro, CMFILE_MODE_READ), 0u);
    // Preset to the opposite of the expected answer, so a call that succeeds without storing
    // anything would be caught. The same is done with exists and got in later tests.
    char writable = 1;
    EXPECT_EQ(ComFileAttribute(&ro, &writable), 0u);
    EXPECT_EQ(writable, 0);
}

TEST_F(FileTest, OnlyRegularFilesAreOpened)
{
    // A blocking open of the FIFO would never return: the alarm ends the test instead.
    ::alarm(120);
    const QString fifo = path(QStringLiteral("UIVER.DAT"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString zero = QStringLiteral("/dev/zero");
    for (const int32_t mode : {CMFILE_MODE_WRITE, CMFILE_MODE_READ, CMFILE_MODE_UPDATE}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(file->ComFOpen(&fifo, mode), CM_ERR_NO_PERMISSION);
        EXPECT_EQ(file->ComFOpen(&folder, mode), CM_ERR_NO_PERMISSION);
        // Not ready on close proves that neither refused open left the object holding something.
        EXPECT_EQ(file->ComFClose(), CM_ERR_NOT_READY);
    }
    EXPECT_EQ(file->ComFOpen(&zero, CMFILE_MODE_READ), CM_ERR_NO_PERMISSION);
    struct stat st {};
    // The FIFO must still be there after the write mode attempts, not replaced by a plain file.
    // lstat looks at the entry itself rather than at what a link would lead to.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ::alarm(0);

    // A dangling link does not make its target when opened for writing.
    const QString link = path(QStringLiteral("link.dat"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("target.dat")), link));
    EXPECT_EQ(file->ComFOpen(&link, CMFILE_MODE_WRITE), CM_ERR_NO_PERMISSION);
    EXPECT_FALSE(present(QStringLiteral("target.dat")));

    // A plain file opens and reads as before.
    put(QStringLiteral("plain.dat"), "abc");
    const QString plain = path(QStringLiteral("plain.dat"));
    ASSERT_EQ(file->ComFOpen(&plain, CMFILE_MODE_READ), 0u);
    char got[3] = {};
    EXPECT_EQ(file->ComFRead(got, 3), 0u);
    EXPECT_EQ(QByteArray(got, 3), QByteArray("abc"));
}

TEST_F(FileTest, ReadWriteSeekAndSize)
{
    const QString p = path(QStringLiteral("rw.dat"));
    uint64_t pos = 99;
    EXPECT_EQ(file->ComGetFilePointer(&pos), CM_ERR_NOT_READY);
    EXPECT_EQ(file->ComFWrite("x", 1), CM_ERR_NOT_READY);
    char buf[8] = {};
    EXPECT_EQ(file->ComFRead(buf, 1), CM_ERR_NOT_READY);

    ASSERT_EQ(file->ComFOpen(&p, CMFILE_MODE_WRITE), 0u);
    EXPECT_EQ(file->ComFWrite(nullptr, 1), CM_ERR_INVALID_ARG);
    // The size of 6 includes the terminating zero: "line-42" is cut to "line-", and the offset
    // ends at 5.
    ASSERT_EQ(file->ComFPrintf(6, "%s-%d", "line", 42), 0u);  // at most 5 bytes
    ASSERT_EQ(file->ComGetFilePointer(&pos), 0u);
    EXPECT_EQ(pos, 5u);
    // Five bytes beyond the end is refused; the seek to offset 0 from the end further down is
    // allowed.
    EXPECT_EQ(file->ComSetFilePointer(5, CMFILE_SEEK_END), CM_ERR_INVALID_ARG);
    EXPECT_EQ(file->ComSetFilePointer(0, 3), CM_ERR_INVALID_ARG);
    ASSERT_EQ(file->ComSetFilePointer(1, CMFILE_SEEK_SET), 0u);
    // Relative to the offset just set: 1 + 2 = 3, so "!" replaces the "e" and the file reads
    // "lin!-". Appending "end" then makes 8 bytes.
    ASSERT_EQ(file->ComSetFilePointer(2, CMFILE_SEEK_CUR), 0u);
    ASSERT_EQ(file->ComFWrite("!", 1), 0u);
    ASSERT_EQ(file->ComSetFilePointer(0, CMFILE_SEEK_END), 0u);
    ASSERT_EQ(file->ComFWrite("end", 3), 0u);
    uint64_t size = 0;
    ASSERT_EQ(file->ComSetFilePointer(2, CMFILE_SEEK_SET), 0u);
    ASSERT_EQ(file->ComFGetSize(&size), 0u);
    EXPECT_EQ(size, 8u);
    ASSERT_EQ(file->ComGetFilePointer(&pos), 0u);
    EXPECT_EQ(pos, 2u);  // size does not move the offset
    ASSERT_EQ(file->ComFClose(), 0u);
    EXPECT_EQ(get(QStringLiteral("rw.dat")), QByteArray("lin!-end"));

    // Reading: exact reads fail short; counted reads report what arrived.
    ASSERT_EQ(file->ComFOpen(&p, CMFILE_MODE_READ), 0u);
    ASSERT_EQ(file->ComSetFilePointer(5, CMFILE_SEEK_SET), 0u);
    // The dots show which bytes the read touched: 8 are asked for, 3 arrive, and the other 5 must
    // keep their dots.
    std::memset(buf, '.', sizeof buf);
    uint32_t got = 99;
    EXPECT_EQ(file->ComFRead(buf, 8, &got), 0u);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(QByteArray(buf, 8), QByteArray("end....."));
    // A counted read returns success while at least one byte arrives; only with nothing left does
    // it report the end of data, with a count of 0.
    EXPECT_EQ(file->ComFRead(buf, 8, &got), CM_ERR_END_OF_DATA);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(file->ComFRead(buf, 1), CM_ERR_END_OF_DATA);
    ASSERT_EQ(file->ComSetFilePointer(6, CMFILE_SEEK_SET), 0u);
    EXPECT_EQ(file->ComFRead(buf, 4), CM_ERR_END_OF_DATA);  // asked for 4, only 2 left
    ASSERT_EQ(file->ComSetFilePointer(0, CMFILE_SEEK_SET), 0u);
    // An exact read that stops right at the end of the file is a success, since all 8 bytes were
    // there.
    EXPECT_EQ(file->ComFRead(buf, 8), 0u);
    EXPECT_EQ(QByteArray(buf, 8), QByteArray("lin!-end"));
    EXPECT_EQ(file->ComFRead(nullptr, 1), CM_ERR_INVALID_ARG);
}

TEST_F(FileTest, ExistCreateAndDelete)
{
    char exists = 9;
    const QString sub = path(QStringLiteral("a/b/c"));
    EXPECT_EQ(ComFileExist(&sub, &exists), 0u);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(ComFileExist(nullptr, &exists), CM_ERR_INVALID_ARG);
    // Makes the whole chain a, a/b and a/b/c in one call.
    ASSERT_EQ(ComCreateFolder(&sub), 0u);
    EXPECT_EQ(ComFileExist(&sub, &exists), 0u);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(ComCreateFolder(&sub), 0u);
    put(QStringLiteral("plain"), "x");
    const QString plain = path(QStringLiteral("plain"));
    EXPECT_EQ(ComCreateFolder(&plain), 0u);  // something already there counts
    const QString under = path(QStringLiteral("plain/x"));
    // "plain" is a file, so no folder can be made beneath it.
    EXPECT_EQ(ComCreateFolder(&under), CM_ERR_SYSTEM_CALL);

    const QString folder = path(QStringLiteral("a"));
    EXPECT_EQ(ComDeleteFile(&folder), 0u);  // a folder is left alone
    EXPECT_TRUE(present(QStringLiteral("a/b/c")));
    EXPECT_EQ(ComDeleteFile(&plain), 0u);
    EXPECT_FALSE(present(QStringLiteral("plain")));
    EXPECT_EQ(ComDeleteFile(&plain), 0u);  // nothing there
    EXPECT_EQ(ComDeleteFile(nullptr), CM_ERR_INVALID_ARG);

    // Deleting a folder removes symbolic links inside it, not what they point to.
    put(QStringLiteral("outside/keep.txt"), "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                        QFile::encodeName(path(QStringLiteral("a/b/link"))).constData()),
              0);
    EXPECT_EQ(ComDeleteFolder(&folder), 0u);
    EXPECT_FALSE(present(QStringLiteral("a")));
    EXPECT_EQ(get(QStringLiteral("outside/keep.txt")), QByteArray("keep"));
    // The folder is already gone, and deleting it again still counts as success.
    EXPECT_EQ(ComDeleteFolder(&folder), 0u);
    EXPECT_EQ(ComDeleteFolder(nullptr), CM_ERR_INVALID_ARG);
}

TEST_F(FileTest, DeleteFilesByPattern)
{
    put(QStringLiteral("s/UIVER.DAT"), "1");
    put(QStringLiteral("s/sub/UIDEV.DAT"), "2");
    put(QStringLiteral("s/sub/other.txt"), "3");
    put(QStringLiteral("s/ui.dat"), "4");
    put(QStringLiteral("s/UIfolder/UICOM.DAT"), "5");
    put(QStringLiteral("s/UIfolder/z.txt"), "6");
    const QString folder = path(QStringLiteral("s"));
    const QString pattern = QStringLiteral("UI*");
    // Matching goes by name at every level and respects case, so "ui.dat" stays. "z.txt" does not
    // match but goes along with its folder "UIfolder".
    EXPECT_EQ(ComDeleteFiles(&folder, &pattern), 0u);
    EXPECT_FALSE(present(QStringLiteral("s/UIVER.DAT")));
    EXPECT_FALSE(present(QStringLiteral("s/sub/UIDEV.DAT")));
    EXPECT_FALSE(present(QStringLiteral("s/UIfolder")));  // a matching folder goes whole
    EXPECT_TRUE(present(QStringLiteral("s/sub/other.txt")));
    EXPECT_TRUE(present(QStringLiteral("s/ui.dat")));
    const QString one = QStringLiteral("other.txt");
    // A pattern without a wildcard matches the full name, and it is found in a subfolder too.
    EXPECT_EQ(ComDeleteFiles(&folder, &one), 0u);
    EXPECT_FALSE(present(QStringLiteral("s/sub/other.txt")));
    const QString missing = path(QStringLiteral("none"));
    // Unlike ComDeleteFolder, a missing start folder is an error here.
    EXPECT_EQ(ComDeleteFiles(&missing, &pattern), CM_ERR_SYSTEM_CALL);
    EXPECT_EQ(ComDeleteFiles(nullptr, &pattern), CM_ERR_INVALID_ARG);
}

TEST_F(FileTest, CopyAndMove)
{
    put(QStringLiteral("a"), "alpha");
    put(QStringLiteral("b"), "beta");
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    const QString c = path(QStringLiteral("c"));
    // Success is returned though nothing was copied, so the status alone does not tell a caller
    // whether the target was replaced.
    EXPECT_EQ(ComCopyFile(&a, &b, 0), 0u);
    EXPECT_EQ(get(QStringLiteral("b")), QByteArray("beta"));  // kept without overwrite
    EXPECT_EQ(ComCopyFile(&a, &b, 1), 0u);
    EXPECT_EQ(get(QStringLiteral("b")), QByteArray("alpha"));
    // The overwrite flag is not a plain truth value: 0 and 1 are accepted, 2 is refused.
    EXPECT_EQ(ComCopyFile(&a, &b, 2), CM_ERR_INVALID_ARG);
    const QString none = path(QStringLiteral("none"));
    // A missing source counts as an invalid argument, while a missing target folder has a status
    // of its own.
    EXPECT_EQ(ComCopyFile(&none, &c, 1), CM_ERR_INVALID_ARG);
    const QString intoMissing = path(QStringLiteral("no/such"));
    EXPECT_EQ(ComCopyFile(&a, &intoMissing, 1), CM_ERR_NO_SUCH_PATH);
    QDir().mkpath(path(QStringLiteral("dirdst")));
    const QString dirdst = path(QStringLiteral("dirdst"));
    EXPECT_EQ(ComCopyFile(&a, &dirdst, 1), CM_ERR_SYSTEM_CALL);  // a folder in the way stays

    // Moving a file onto itself is refused even with overwrite set; the real move two lines on
    // needs "a" to have survived.
    EXPECT_EQ(ComMoveFile(&a, &a, 1), CM_ERR_INVALID_ARG);
    EXPECT_EQ(ComMoveFile(&a, nullptr, 1), CM_ERR_INVALID_ARG);
    EXPECT_EQ(ComMoveFile(&a, &c, 1), 0u);
    EXPECT_FALSE(present(QStringLiteral("a")));
    EXPECT_EQ(get(QStringLiteral("c")), QByteArray("alpha"));
    // Without overwrite an existing target is kept and so is the source.
    EXPECT_EQ(ComMoveFile(&b, &c, 0), 0u);
    EXPECT_TRUE(present(QStringLiteral("b")));
}

TEST(FileFunctions, MemcpyAndLibraryStubs)
{
    char dst[4] = {};
    // Four bytes fill dst exactly and leave no terminating zero, hence the memcmp rather than a
    // string comparison.
    EXPECT_EQ(ComMemcpy(dst, sizeof dst, "abcd", 4), 0u);
    EXPECT_EQ(std::memcmp(dst, "abcd", 4), 0);
    EXPECT_EQ(ComMemcpy(nullptr, 0, "a", 1), CM_ERR_INVALID_ARG);
    const QString lib = QStringLiteral("/any/lib.dylib");
    // Loading gives a null handle for this path, and that null is what the unload and lookup calls
    // below are tested with.
    void* handle = ComLoadLibrary(&lib);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ComUnloadLibrary(handle), CM_ERR_INVALID_ARG);
    EXPECT_EQ(ComGetProcAddress(handle, "x"), nullptr);
}
