// The agent's login item: switched on (4080) or off (4081).
#pragma once

#include <functional>

// Switches the push-scan agent's login item. Until the login item is built, the switch is a hook
// that does nothing by default (tests record the calls through it).
void SetNWScanAgent(int mode);
using NWScanAgentSwitch = std::function<void(int mode)>;
void setNWScanAgentSwitch(NWScanAgentSwitch hook);
