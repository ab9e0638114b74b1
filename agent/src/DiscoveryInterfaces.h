// The network interfaces the discovery looks at: names, flags, link-level type and IPv4
// addresses, from getifaddrs or from a source a test hands in.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct DiscoveryIPv4 {
    in_addr_t address = 0;                 // network order
    std::optional<in_addr_t> netmask;      // network order
    std::optional<in_addr_t> broadcast;    // network order; only on an interface that can broadcast
};

struct DiscoveryInterface {
    std::string name;
    unsigned flags = 0;                    // IFF_*
    std::optional<uint16_t> linkType;      // ARPHRD_* of its link-level entry
    std::vector<DiscoveryIPv4> ipv4;       // in the order the system lists them
};

// Fills the list and answers true, or answers false when the interfaces cannot be read.
using DiscoveryInterfaceSource = std::function<bool(std::vector<DiscoveryInterface>&)>;

// The system's interfaces, through getifaddrs (in a network namespace, the namespace's own).
bool systemInterfaces(std::vector<DiscoveryInterface>& out);
