// The base temporary folder and the operation's working folders.
#include "Fakes.h"
#include "ICAHandler.h"
#include "TempFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavtest;

namespace {

// The path crosses the flat interface as an ICMSTR_CLASS, so each call builds one and deletes it
// once the result is known. The 2048 passed along is above the longest path tried here, 1004
// characters.
uint8_t setBase(const QString& path)
{
    ICMSTR_CLASS* folder = nullptr;
    NEW_CMSTR_CLASS_WSTR_LEN(&folder, &path, 2048);
    const uint8_t ok = SCM_SetTempFolderPath(folder);
    DELETE_CMSTR_CLASS(&folder);
    return ok;
}

// A process number that belonged to a process that has ended.
pid_t gonePid()
{
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // buffered output copied from the test process.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    // Until it is waited for, an ended child still holds its process number and would look alive.
    waitpid(pid, nullptr, 0);
    return pid;
}

// An empty ownerMark gives a folder without the mark file. A failed assertion returns from this
// helper only, so the calling test runs on.
void makeFolder(const QString& path, const QByteArray& ownerMark)
{
    ASSERT_TRUE(QDir().mkpath(path));
    if (!ownerMark.isEmpty()) {
        QFile f(path + "/" + tav::kOwnerMarkName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ownerMark);
    }
}

// The mask drops the file type bits, so results compare directly with values such as 0700.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST_F(EngineTest, BaseFolderPathLengthLimit)
{
    // 1003 characters are accepted, 1004 refused (the working folder's name must fit).
    QString deep = base.path();
    // Each turn adds 201 characters and the last name fills the rest, so no single name is longer
    // than 200. From a base of 30 characters, four turns give 834, and a slash with 168 letters
    // makes 1003.
    while (deep.size() < 1003 - 201)
        deep += "/" + QString(200, 'd');
    deep += "/" + QString(1003 - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size(), 1003);
    ASSERT_EQ(SCM_InitializeScanModule(), 1);
    EXPECT_EQ(setBase(deep), 1) << std::hex << error();
    // The save engine gets the working folder without a closing slash, while the handler keeps it
    // with one.
    EXPECT_EQ(save.tempFolder, deep + "/ZQ_PICTAVO00");
    EXPECT_EQ(*tav::Handler().GetTempFolderPath(), deep + "/ZQ_PICTAVO00/");
    EXPECT_EQ(SCM_TerminateScanModule(), 1);

    ASSERT_EQ(SCM_InitializeScanModule(), 1);
    EXPECT_EQ(setBase(deep + "f"), 0);
    EXPECT_EQ(error(), 0xB7900u);
}

TEST_F(EngineTest, BaseFolderMustBePrivateToTheUser)
{
    // Neither of the two levels exists yet, so setBase has to create them, and the new folders
    // must be closed to group and others.
    const QString missing = base.path() + "/made/here";
    ASSERT_EQ(SCM_InitializeScanModule(), 1);
    EXPECT_EQ(setBase(missing), 1) << std::hex << error();
    EXPECT_EQ(modeOf(missing), 0700u);
    EXPECT_EQ(modeOf(missing + "/ZQ_PICTAVO00"), 0700u);
    SCM_TerminateScanModule();

    struct Case {
        const char* what;
        mode_t mode;
    } cases[] = {{"others can write", 0777}, {"the group can write", 0770}, {"not writable", 0500}};
    for (const Case& c : cases) {
        if (c.mode == 0500 && geteuid() == 0)
            continue;  // the superuser can write anywhere
        const QString folder = base.path() + "/shared";
        QDir().mkpath(folder);
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        // A refused folder leaves its error behind, and that error alone would refuse the next
        // setBase. Each round therefore initialises again.
        ASSERT_EQ(SCM_InitializeScanModule(), 1);
        EXPECT_EQ(setBase(folder), 0) << c.what;
        EXPECT_EQ(error(), 0xBF400u) << c.what;
        EXPECT_TRUE(QDir(folder).entryList({"ZQ_PICTAVO*"}, QDir::Dirs).isEmpty()) << c.what;
        chmod(QFile::encodeName(folder).constData(), 0700);
    }
    // Only the superuser can give a folder away, so this part runs under that account alone.
    if (geteuid() == 0) {
        // A folder of another user, even one that only its owner can write.
        const QString foreign = base.path() + "/foreign";
        QDir().mkpath(foreign);
        ASSERT_EQ(chmod(QFile::encodeName(foreign).constData(), 0700), 0);
        ASSERT_EQ(chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        ASSERT_EQ(SCM_InitializeScanModule(), 1);
        EXPECT_EQ(setBase(foreign), 0);
        EXPECT_EQ(error(), 0xBF400u);
        EXPECT_TRUE(QDir(foreign).entryList({"ZQ_PICTAVO*"}, QDir::Dirs).isEmpty());
    }
    // A plain file in place of the folder gets the same code as a folder with the wrong rights.
    const QString file = base.path() + "/plain";
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_EQ(SCM_InitializeScanModule(), 1);
    EXPECT_EQ(setBase(file), 0);
    EXPECT_EQ(error(), 0xBF400u);
}

TEST_F(EngineTest, NumberedPickSkipsTakenFoldersAndTerminateRemovesOnlyOwnAndAbandoned)
{
    const pid_t gone = gonePid();
    const QByteArray goneMark = QByteArray::number(gone) + " 1\n";
    // The parent of the test process is alive while the test runs, so its number stands for a
    // running owner.
    const QByteArray liveMark = QByteArray::number(getppid()) + " 0\n";
    for (int i = 0; i < 5; ++i)
        makeFolder(base.path() + QString::asprintf("/ZQ_PICTAVO%02d", i), goneMark);
    makeFolder(base.path() + "/ZQ_PICTAVO07", liveMark);  // another running process
    makeFolder(base.path() + "/ZQ_PICTAVO08", QByteArray());  // unmarked: perhaps being made now
    QFile(base.path() + "/ZQ_PICTAVO07/work.tif").open(QIODevice::WriteOnly);

    begin();
    // Numbers 00 to 04 are still on disk, so 05 is the first free one even though the owners of
    // the lower ones are gone.
    EXPECT_EQ(save.tempFolder, base.path() + "/ZQ_PICTAVO05");
    EXPECT_TRUE(QFileInfo::exists(base.path() + "/ZQ_PICTAVO05/" + tav::kOwnerMarkName));
    // A second operation of the same process picks the next free number.
    QFile(base.path() + "/ZQ_PICTAVO05/PV_tmpTF000.TIF").open(QIODevice::WriteOnly);
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    // Terminate took its own 05 with the file inside it and the abandoned 00 to 04, which is why
    // the next operation gets 00 again.
    EXPECT_EQ(workingFolders(), QStringList({"ZQ_PICTAVO07", "ZQ_PICTAVO08"}));
    EXPECT_TRUE(QFileInfo::exists(base.path() + "/ZQ_PICTAVO07/work.tif"));

    begin();
    EXPECT_EQ(save.tempFolder, base.path() + "/ZQ_PICTAVO00");
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    EXPECT_EQ(workingFolders(), QStringList({"ZQ_PICTAVO07", "ZQ_PICTAVO08"}));
}

TEST_F(EngineTest, AllNumbersTakenReusesThoseOfGoneProcesses)
{
    const QByteArray goneMark = QByteArray::number(gonePid()) + " 0\n";
    const QByteArray liveMark = QByteArray::number(getppid()) + " 0\n";
    // All of 00 to 99 exist and only 42 has an ended owner, so it is the one number that can be
    // taken over.
    for (int i = 0; i < 100; ++i)
        makeFolder(base.path() + QString::asprintf("/ZQ_PICTAVO%02d", i), i == 42 ? goneMark : liveMark);
    begin();
    EXPECT_EQ(save.tempFolder, base.path() + "/ZQ_PICTAVO42");
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    EXPECT_EQ(workingFolders().size(), 99);
}

TEST_F(EngineTest, TerminateWithoutANewFolderDoesNotTouchTheLastOne)
{
    begin();
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    // Another process now holds number 00.
    makeFolder(base.path() + "/ZQ_PICTAVO00", QByteArray::number(getppid()) + " 0\n");
    // No base folder is set in this operation. Terminate must not fall back on the path of the
    // previous one, which now belongs to another process.
    ASSERT_EQ(SCM_InitializeScanModule(), 1);
    EXPECT_EQ(SCM_TerminateScanModule(), 1);
    EXPECT_EQ(workingFolders(), QStringList({"ZQ_PICTAVO00"}));
}

TEST_F(EngineTest, TerminateRemovesTheFolderEvenWhenTheSaveEngineFails)
{
    begin();
    EXPECT_TRUE(QFileInfo::exists(base.path() + "/ZQ_PICTAVO00"));
    save.terminateFails = true;
    save.latched = 0xA1000;
    // The failure and its code reach the caller, but the working folder is removed all the same.
    EXPECT_EQ(SCM_TerminateScanModule(), 0);
    EXPECT_EQ(error(), 0xA1000u);
    EXPECT_TRUE(workingFolders().isEmpty());
}
