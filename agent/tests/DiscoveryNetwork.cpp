// The discovery tests' network namespace and veth pair.
#include "DiscoveryNetwork.h"

#include "ProcessNamespace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace {

bool g_ready = false;
std::string g_note = "the discovery network was not set up";

bool runIp(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool setUpDiscoveryNetwork()
{
    if (!enterPrivateNetwork()) {
        g_note = "no private network namespace here (or NIMBREL_TEST_SHARED_NETWORK is set)";
        return false;
    }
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

const std::string& discoveryNetworkNote()
{
    return g_note;
}
