// The discovery tests' network namespace and veth pair.
#include "DiscoveryNetwork.h"

#include "DiscoveryInterfaces.h"
#include "ProcessNamespace.h"

#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

// Builds a private test network by running the ip tool step by step, and keeps the outcome in a
// flag and a note that tests can query. Setup must come first, while the process has a single
// thread; the wait for both link ends makes sense only after it has succeeded.
extern char** environ;

namespace {

bool g_ready = false;
std::string g_note = "the discovery network was not set up";

bool runIp(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    // The program name is inserted before this loop because argv points into the strings, and a
    // later insertion could move them.
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Success needs a normal exit with status 0; a child killed by a signal counts as failure.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool setUpDiscoveryNetwork()
{
    if (!enterPrivateNetwork()) {
        g_note = "no private network namespace here (or NIMBREL_TEST_SHARED_NETWORK is set)";
        return false;
    }
    // The order matters: the pair must exist before it gets addresses, and veth0 must be up before
    // a route can use it. "brd +" derives the broadcast address from the prefix, here 10.9.0.255.
    const std::vector<std::vector<std::string>> steps = {
        {"link", "add", "veth0", "type", "veth", "peer", "name", "veth1"},
        {"addr", "add", std::string(kVethHost) + "/24", "brd", "+", "dev", "veth0"},
        {"addr", "add", std::string(kVethDevices[0]) + "/24", "dev", "veth1"},
        {"addr", "add", std::string(kVethDevices[1]) + "/24", "dev", "veth1"},
        {"addr", "add", std::string(kVethDevices[2]) + "/24", "dev", "veth1"},
        {"addr", "add", std::string(kVethOtherNetwork) + "/24", "dev", "veth1"},
        {"link", "set", "veth0", "up"},
        {"link", "set", "veth1", "up"},
        {"route", "add", "224.0.0.0/4", "dev", "veth0"},
    };
    for (const auto& step : steps) {
        if (!runIp(step)) {
            g_note = "the ip tool (iproute2) is missing or could not make the veth pair";
            return false;
        }
    }
    g_ready = true;
    g_note.clear();
    return true;
}

bool discoveryNetworkReady()
{
    return g_ready;
}

bool waitForVethEndsRunning(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::vector<DiscoveryInterface> interfaces;
        // Counted afresh on each pass, so both ends must be running in the same reading.
        int running = 0;
        if (systemInterfaces(interfaces))
            for (const DiscoveryInterface& i : interfaces)
                if ((i.name == "veth0" || i.name == "veth1") && (i.flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING))
                    ++running;
        if (running == 2)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

const std::string& discoveryNetworkNote()
{
    return g_note;
}
