// The named lock shared between processes.
#pragma once

#include <Brask/BraskExport.h>
#include <Brask/StatusCode.h>

#include <QString>

#include <cstdint>

// A named lock shared between processes: the directory folder/.LOCK_<name> exists while it
// is held, folder/.PID_<name> holds the owner's process id (4 bytes, little-endian).
// A lock whose owner is gone, or that is older than the break interval, is taken over.
constexpr int32_t CMLOCK_DEFAULT_BREAK_INTERVAL = 86400000;  // 24 hours in ms

class BRASK_CLASS ICMLOCK_CLASS {
public:
    virtual ~ICMLOCK_CLASS();

    virtual void SetBreakInterval(int32_t ms) = 0;
    virtual int32_t GetBreakInterval() const = 0;
    // Takes the lock, waiting at most `ms` (0xFFFFFFFF: no limit): 0 taken, 0xDCA03 not taken
    // in time, 0xDCA00 when the lock cannot be used at all.
    virtual StatusCode ComLock(uint32_t ms) = 0;
    // Releases a lock held by this process; does nothing to a lock held by another.
    virtual StatusCode ComUnLock() = 0;
};

BRASK_API StatusCode NEW_CMLOCK_CLASS(ICMLOCK_CLASS** out, const QString* folder, const QString* name);
BRASK_API StatusCode DELETE_CMLOCK_CLASS(ICMLOCK_CLASS** p);
