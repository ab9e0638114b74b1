// What the scan thread and the exchange thread share: the frame each runs in (the end mark of
// its thread record and an autorelease pool of its own; a call into the device layer takes such
// a pool too) and the test for their page files.
#pragma once

#include <Brask/Brask.h>

#include <QString>

namespace tav {

// Marks a thread's end record whenever the thread body returns.
struct EndRecordMark {
    ComPthreadRecord* record;
    ~EndRecordMark() { ComPthreadSetLast(record); }
};

struct AutoPool {
    void* pool = ComCreateAutoPool();
    ~AutoPool() { ComDeleteAutoPool(pool); }
};

inline bool fileExists(const QString& path)
{
    char exists = 0;
    return ComFileExist(&path, &exists) == 0 && exists == 1;
}

}  // namespace tav
