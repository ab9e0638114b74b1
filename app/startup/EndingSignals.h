// The signals that end a session: SIGTERM (a service manager, the end of the desktop session),
// SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal or the login going away).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace EndingSignals {

// Catches them while it lives. The handler only writes the signal's number into a pipe; `ended`
// gets it on the event loop of `context`'s thread, once per signal. `cutShort` runs on a thread
// of the catcher's own `bound` after the first signal, also when the main thread is stuck and
// never reads the pipe; it must end the process. Once the catcher is gone (the application ended
// by itself) the cut-short is called off and the signals have their earlier actions again.
// One catcher at a time.
class Catcher {
public:
    Catcher(QObject* context, std::function<void(int signal)> ended, std::chrono::milliseconds bound,
            std::function<void()> cutShort);
    ~Catcher();
    Catcher(const Catcher&) = delete;
    Catcher& operator=(const Catcher&) = delete;

    // False when the pipe cannot be made (the signals then keep their default action).
    bool ok() const { return m_ok; }

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
    bool m_ok = false;
};

}  // namespace EndingSignals
