// The system's network interfaces.
#include "DiscoveryInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// Turns the flat list of getifaddrs, which has one entry per address, into one record per
// interface. systemInterfaces walks the entries and interfaceNamed finds or adds the record by
// name, so the link-level type and the IPv4 addresses of one interface meet in the same record
// whatever their order.
DiscoveryInterface& interfaceNamed(std::vector<DiscoveryInterface>& list, const char* name)
{
    for (DiscoveryInterface& known : list)
        if (known.name == name)
            return known;
    list.push_back(DiscoveryInterface {name, 0, std::nullopt, {}});
    return list.back();
}

std::optional<in_addr_t> ipv4Of(const sockaddr* address)
{
    if (!address || address->sa_family != AF_INET)
        return std::nullopt;
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

}  // namespace

bool systemInterfaces(std::vector<DiscoveryInterface>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, which must be passed over before
        // its family is read.
        if (!entry->ifa_name || !entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_PACKET && family != AF_INET)
            continue;
        // The reference holds for this entry only: the next call may add an element and move the
        // whole vector.
        DiscoveryInterface& interface = interfaceNamed(out, entry->ifa_name);
        interface.flags = entry->ifa_flags;
        if (family == AF_PACKET) {
            interface.linkType = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr)->sll_hatype;
            continue;
        }
        DiscoveryIPv4 ipv4;
        ipv4.address = *ipv4Of(entry->ifa_addr);
        ipv4.netmask = ipv4Of(entry->ifa_netmask);
        // The same field holds the peer of a point-to-point link.
        if (entry->ifa_flags & IFF_BROADCAST)
            ipv4.broadcast = ipv4Of(entry->ifa_broadaddr);
        interface.ipv4.push_back(ipv4);
    }
    ::freeifaddrs(list);
    return true;
}
