// The agent's login-item switch.
#include "AgentLoginItem.h"

#include <QtGlobal>

namespace {
// Starts empty, so SetNWScanAgent does nothing until setNWScanAgentSwitch installs a function; an
// empty one disables it again.
NWScanAgentSwitch& hook()
{
    static NWScanAgentSwitch h;
    return h;
}
}  // namespace

void SetNWScanAgent(int mode)
{
    if (hook())
        hook()(mode);
}

void setNWScanAgentSwitch(NWScanAgentSwitch h)
{
    hook() = std::move(h);
}
