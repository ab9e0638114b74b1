// The dialog test mode's opener.
#include "startup/LaunchTestMode.h"

namespace {
// Keeps the installed opener in a function-local static and passes each request on to it; without
// one, a request does nothing.
std::function<void(int, uint32_t)>& opener()
{
    static std::function<void(int, uint32_t)> o;
    return o;
}
}  // namespace

void OpenDialogTestMode(int rbnid, uint32_t number)
{
    if (opener())
        opener()(rbnid, number);
}

void setDialogTestModeOpener(std::function<void(int, uint32_t)> o)
{
    opener() = std::move(o);
}
