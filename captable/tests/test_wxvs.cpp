// The portability layer's documented behaviours.
#include "wxvs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace olvex;

namespace {

// Pins the exact return values callers depend on, in four independent tests that share no state.
// Conventions differ between calls: strings return a length or an order, file calls a byte count
// or 0, and the data compare returns 1 for equal. The file and table tests write into temporary
// directories that Qt removes at scope exit. The thread test uses a mutex-guarded record to prove
// that one signal releases two waiters.
TEST(Portability, Strings) {
    EXPECT_EQ(WXVSCompString("a", "b"), -1);
    EXPECT_EQ(WXVSCompString("b", "a"), 1);
    EXPECT_EQ(WXVSCompString("a", "a"), 0);
    EXPECT_EQ(WXVSCompString(nullptr, "a"), kErrBadArgument);
    char buf[16] = "";
    EXPECT_EQ(WXVSCopyString(buf, "abc"), 3);
    EXPECT_EQ(WXVSCatString(buf, "de"), 5);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(WXVSGetLenOfString(buf), 5);
    EXPECT_EQ(WXVSGetLenOfString(nullptr), kErrBadArgument);
}

TEST(Portability, Files) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // The folder is still empty, so none of these three calls may produce a stream: mode 0 does
    // not create a missing file, and mode 2 fails for a 300-character name.
    EXPECT_EQ(WXVSOpenFile(folder.c_str(), "a.bin", 4), nullptr);
    EXPECT_EQ(WXVSOpenFile(folder.c_str(), "missing", 0), nullptr);
    EXPECT_EQ(WXVSOpenFile(folder.c_str(), std::string(300, 'n').c_str(), 2), nullptr);

    std::FILE* f = WXVSOpenFile(folder.c_str(), "a.bin", 3);  // append creates
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WXVSWriteFile(f, "abc", 3), 3);
    EXPECT_EQ(WXVSWriteFileAsString(f, "%d", 42), 2);
    EXPECT_EQ(WXVSCloseFile(f), 0);
    f = WXVSOpenFile(folder.c_str(), "a.bin", 3);  // append continues at the end
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WXVSGetPosOfFile(f), 5);
    EXPECT_EQ(WXVSWriteFile(f, "z", 1), 1);
    EXPECT_EQ(WXVSGetSizeOfFile(f), 6);
    // Writing left the position at the end, so the read needs this rewind; C also requires
    // repositioning when an update stream turns from writing to reading.
    EXPECT_EQ(WXVSSeekFile(f, 0, 0), 0);
    EXPECT_EQ(WXVSSeekFile(f, 0, 3), kErrBadArgument);
    char buf[8] = {};
    EXPECT_EQ(WXVSReadFile(f, buf, 6), 6);
    EXPECT_EQ(std::string(buf, 6), "abc42z");
    EXPECT_EQ(WXVSReadFile(f, buf, -1), kErrReadFailure);
    WXVSCloseFile(f);

    // The 7 is one separator, five characters of "a.bin" and the terminating null.
    EXPECT_EQ(WXVSGetPathDescSize(folder.c_str(), "a.bin"), int32_t(folder.size() + 7));
    EXPECT_EQ(WXVSDeleteFile(folder.c_str(), "a.bin"), 0);
    EXPECT_EQ(WXVSDeleteFile(folder.c_str(), "a.bin"), 0);  // missing counts as done

    char name[32];
    // A generated name is the prefix plus 8 characters (3 + 8 = 11 below), so a 24-character
    // prefix would fill all 32 bytes and leave no room for the null.
    EXPECT_EQ(WXVSOpenTempFile(folder.c_str(), std::string(24, 'p').c_str(), name), nullptr);
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        std::FILE* t = WXVSOpenTempFile(folder.c_str(), "tmp", name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::strlen(name), 11u);
        names.insert(name);
        WXVSCloseFile(t);
    }
    EXPECT_EQ(names.size(), 5u);
}

TEST(Portability, MemoryHandlesAndHost) {
    auto* p = static_cast<uint8_t*>(WXVSNewPTR(16));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 0);
    WXVSSetData(p, 7, 4);
    WXVSCopyData(p + 1, p, 4);  // overlap
    EXPECT_EQ(p[4], 7);
    // Opposite sense to memcmp: 1 means equal. Bytes 0 to 4 are now 7, while bytes 12 to 14 are
    // still zero.
    EXPECT_EQ(WXVSCompData(p, p + 1, 3), 1);
    EXPECT_EQ(WXVSCompData(p, p + 12, 3), 0);
    uint16_t v16[2] = {0x0102, 0x0304};
    WXVSSwapData(v16, 2, 2);
    EXPECT_EQ(v16[1], 0x0403);
    EXPECT_EQ(WXVSSwapData(v16, 1, 3), kErrBadArgument);
    WXVSDisposePTR(p);
    EXPECT_EQ(WXVSCheckEndian(0), 0);
    // Exactly one of the two byte orders must match, so this holds on either kind of host.
    EXPECT_EQ(WXVSCheckEndian(1) + WXVSCheckEndian(2), 1);
    EXPECT_EQ(WXVSGetSamplePerSec(), 1000000u);
    EXPECT_EQ(WXVSGetSystemInfo(1), 3);
    EXPECT_EQ(IsG5(), 0);

    // A table copy through a handle record.
    QTemporaryDir dir;
    QFile out(dir.filePath("T.TBL"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Little-endian layout: byte 8 points to the directory at 12, which holds one entry (8, 5,
    // offset 0x1c). At offset 28 stands the size 4, followed by the four data bytes.
    QByteArray file(12, '\0');
    file[8] = 12;
    file += QByteArray::fromHex("01000000" "08000000" "05000000" "1c000000" "04000000" "aabbccdd");
    out.write(file);
    // Closing flushes the buffered bytes, so the table reader below sees the whole file.
    out.close();
    WXVSFile tf;
    ASSERT_TRUE(tf.open(dir.path().toUtf8().constData(), "T.TBL"));
    WXVSTableHandle* h = WXVSLoadTable(tf, 8, 5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->state, kHandleUnlocked);
    EXPECT_EQ(WXVSGetSizeOfTable(h), 4);
    const auto* data = static_cast<const uint8_t*>(WXVSLockTable(h));
    EXPECT_EQ(h->state, kHandleLocked);
    EXPECT_EQ(data[0], 0xAA);
    WXVSUnlockTable(h);
    EXPECT_EQ(h->state, kHandleUnlocked);
    WXVSFreeTable(h);
    EXPECT_EQ(WXVSLoadTable(tf, 8, 6), nullptr);
}

TEST(Portability, Threads) {
    WXVSMutex* m = WXVSNewMutex();
    WXVSCond* c = WXVSNewCond();
    struct Shared {
        WXVSMutex* m;
        WXVSCond* c;
        int waiting = 0;
        bool go = false;
    } s{m, c};
    auto waiter = [](void* arg) -> void* {
        auto* sh = static_cast<Shared*>(arg);
        WXVSLockMutex(sh->m);
        // Counted under the mutex, which is given up only inside the wait; a count of 2 seen under
        // the lock therefore means both threads are waiting and the signal cannot be missed.
        ++sh->waiting;
        while (!sh->go) WXVSWaitCond(sh->c, sh->m);
        WXVSUnlockMutex(sh->m);
        return nullptr;
    };
    WXVSThread* a = WXVSNewThread(waiter, &s);
    WXVSThread* b = WXVSNewThread(waiter, &s);
    ASSERT_TRUE(a && b);
    for (;;) {
        WXVSLockMutex(m);
        const bool both = s.waiting == 2;
        if (both) {
            EXPECT_EQ(WXVSTryLockMutex(m), 1);  // busy: this thread holds it
            s.go = true;
            WXVSSignalCond(c);  // wakes both
        }
        WXVSUnlockMutex(m);
        if (both) break;
    }
    // Both joins come before any disposal because the waiters still use the mutex, the condition
    // and the stack record until they return.
    EXPECT_EQ(WXVSJoinThread(a), 0);
    EXPECT_EQ(WXVSJoinThread(b), 0);
    WXVSDisposeThread(a);
    WXVSDisposeThread(b);
    EXPECT_EQ(WXVSTryLockMutex(m), 0);
    WXVSUnlockMutex(m);
    WXVSDisposeCond(c);
    WXVSDisposeMutex(m);
}

}  // namespace
