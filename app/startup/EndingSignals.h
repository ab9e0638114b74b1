// The signals that end a session: SIGTERM (a service manager, the end of the desktop session),
// SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal or the login going away).
#pragma once

#include <functional>

class QObject;

namespace EndingSignals {

// Catches them from now on. The handler only writes the signal's number into a pipe; `ended`
// gets it on the event loop of `context`'s thread, once per signal. False when the pipe cannot
// be made (the signals then keep their default action).
bool install(QObject* context, std::function<void(int signal)> ended);

}  // namespace EndingSignals
