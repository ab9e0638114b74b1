// The push-scan agent's login item: switched on (4080) or off (4081), and whether the agent runs.
#pragma once

#include <QString>

#include <functional>

// At least one process of this user runs registered as the agent (the application's bundle
// identifier followed by ".Nimbrel").
bool IsRunningNWScanAgent();

// On while the agent does not run: writes its autostart entry, starts it and waits until it runs,
// at most 10 s. On while it runs: makes sure the entry exists and starts nothing. Off: removes the
// entry and ends every running agent (SIGTERM). Any other mode does nothing.
void SetNWScanAgent(int mode);

// The agent's program inside the application bundle; empty when the bundle has none.
QString NWScanAgentProgram();

// Tests replace the switch (it then receives every mode); null restores the login item.
using NWScanAgentSwitch = std::function<void(int mode)>;
void setNWScanAgentSwitch(NWScanAgentSwitch hook);
