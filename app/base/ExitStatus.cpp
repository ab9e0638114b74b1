// The program's exit status: failures and saved files noted while it runs.
#include "base/ExitStatus.h"

#include <atomic>

namespace ExitStatus {
namespace {

std::atomic<uint32_t> g_firstFailure{0};
std::atomic<bool> g_failed{false};
std::atomic<bool> g_saved{false};

}  // namespace

void NoteFailure(uint32_t code)
{
    uint32_t none = 0;
    g_firstFailure.compare_exchange_strong(none, code);
    g_failed = true;
}

void NoteSaved()
{
    g_saved = true;
}

int Value()
{
    // Pages that were saved count as the work done, whatever failed after them.
    return g_failed && !g_saved ? kFailure : kSuccess;
}

uint32_t FirstFailure()
{
    return g_firstFailure;
}

void Reset()
{
    g_firstFailure = 0;
    g_failed = false;
    g_saved = false;
}

}  // namespace ExitStatus
