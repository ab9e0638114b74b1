// The process's bundle identifier and the registry of running programs that shows who runs.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel::platform {

// The bundle identifier of this process ("ostrelhq.zq.pictavo2" for the application,
// "ostrelhq.zq.pictavo2.Nimbrel" for the agent). Each program sets it once at start.
// Setting it also registers the process in the per-user running-applications folder so
// that other processes can tell that it runs (see RunningApplications).
// The value is kept process-wide (every library of the process sees the same one) and is
// not inherited by child processes.
void setBundleIdentifier(const QString& identifier);
QString bundleIdentifier();  // empty until set

// The per-user folder that holds one registration file per running program:
// $OSTREL_RUNTIME_DIR when set, else $XDG_RUNTIME_DIR/ostrel-apps, else /tmp/ostrel-<uid>.
QString runningApplicationsFolder();

// Answers "which registered application runs with this process id".
class RunningApplications {
public:
    virtual ~RunningApplications();
    // The bundle identifier that process `pid` registered, or a null string when no
    // application of this user runs with that id.
    virtual QString bundleIdentifierOf(int64_t pid) const = 0;
    // The process ids of this user's running applications that registered `identifier`, in
    // ascending order (none by default).
    virtual std::vector<int64_t> processesWithIdentifier(const QString& identifier) const;
};

// The registry over the running-applications folder: a pid counts when its registration
// file exists, the process exists, belongs to this user, is not a zombie, and is the very
// process that registered (its start time matches, so a reused pid does not count).
class RegisteredApplications final : public RunningApplications {
public:
    QString bundleIdentifierOf(int64_t pid) const override;
    std::vector<int64_t> processesWithIdentifier(const QString& identifier) const override;
};

// The registry used by this copy of the code (RegisteredApplications unless replaced).
// Tests may install a fake; passing null restores the default.
std::shared_ptr<RunningApplications> runningApplications();
void setRunningApplications(std::shared_ptr<RunningApplications> registry);

// Process facts read from /proc, used by the registry: whether `pid` is a live (not
// zombie) process of this user, and its start time in clock ticks since boot (0 if unknown).
bool isLiveProcessOfThisUser(int64_t pid);
uint64_t processStartTime(int64_t pid);

}  // namespace ostrel::platform
