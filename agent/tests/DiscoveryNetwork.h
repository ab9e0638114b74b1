// The discovery tests' network. Where the system allows it, this still single-threaded process
// moves into network namespaces of its own and makes a veth pair there: veth0 10.9.0.1/24 with
// its broadcast address and the route of the multicast groups, veth1 with the simulated devices'
// addresses 10.9.0.2 to 10.9.0.4/24 and 10.9.1.5/24. Only this process sees them.
#pragma once

#include <chrono>
#include <string>

inline constexpr char kVethHost[] = "10.9.0.1";
inline constexpr char kVethBroadcast[] = "10.9.0.255";
inline constexpr const char* kVethDevices[] = {"10.9.0.2", "10.9.0.3", "10.9.0.4"};
inline constexpr char kVethOtherNetwork[] = "10.9.1.5";   // outside veth0's network

// False (with the reason in discoveryNetworkNote()) where namespaces or the ip tool are missing.
bool setUpDiscoveryNetwork();
bool discoveryNetworkReady();
// Waits until the system reports both veth ends up and running, as the walk reads them (the
// kernel may take its time with the second end's carrier); false when `bound` passes first.
bool waitForVethEndsRunning(std::chrono::milliseconds bound);
const std::string& discoveryNetworkNote();
