// The agent's own files and identity, and the guard of its main-thread entry points.
#pragma once

#include <QString>

#include <functional>

inline constexpr char kNimbrelBundleIdentifier[] = "ostrelhq.zq.pictavo2.Nimbrel";

class CZQAGENT_Utility {
public:
    // The agent settings file in the user's Library folder; its folder is created when missing.
    // Empty when the folder cannot be made.
    static QString NimbrelPlistURL();
    // CFBundleVersion of the agent's own bundle (the one around its program); null when none.
    static QString NimbrelBundleVersion();
    // The agent's bundle: three folders above its program. Never $OSTREL_MAIN_BUNDLE, which names
    // the application's bundle and is inherited when the application starts the agent.
    static QString agentBundlePath();
    // The text of `key` in the agent bundle's "Contents/Resources/<language>.lproj/Localizable.json"
    // (the first of the user's interface languages that has one, else "en"); the key itself when
    // there is none. The agent ships no strings of its own.
    static QString localizedString(const QString& key);
};

namespace nimbrel {

// Runs an entry point that the system calls on the main thread; an exception escaping it ends
// the agent (after its termination sequence) with a log line naming `what`.
void guardMainThreadEntry(const char* what, const std::function<void()>& body);

// Ends the agent: its event loop returns with status 1 and the termination sequence runs.
void terminateAgent(const QString& reason);
bool terminationRequested();

}  // namespace nimbrel
