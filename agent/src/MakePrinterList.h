// One discovery pass: the walk over the network interfaces, one interface thread per active
// Ethernet interface (and one for the all-hosts group) that asks for WXNP devices, and one
// responder thread per answering device that asks it for its device ID and service attribute
// and enters it into the pass's answer list.
#pragma once

#include "AgentContext.h"
#include "CZQAGENT_PrinterList.h"
#include "CZQAGENT_THREAD_LIST.h"
#include "DiscoveryInterfaces.h"

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>

// What the pass's threads take from their surroundings.
struct DiscoveryContext {
    uint16_t port = nimbrel::kWxnpPort;
    std::shared_ptr<nimbrel::AgentClock> clock;
    DiscoveryInterfaceSource interfaces = systemInterfaces;
    in_addr_t multicast = htonl(INADDR_ALLHOSTS_GROUP);   // 224.0.0.1, network order
};

// Bounds that keep one host on the network from making the agent start threads without end.
inline constexpr int kMaxRespondersPerInterface = 256;
inline constexpr int kInterfaceAnswerSize = 4128;
inline constexpr int kDeviceIDSize = 4096;
inline constexpr int kListenSeconds = 5;

// The record of an interface thread.
struct InterfaceRecord : CZQAGENT_ThreadRecord {
    ~InterfaceRecord() override;   // closes a socket still open
    CZQAGENT_PrinterList* passList = nullptr;
    uint32_t addressLength = 4;
    in_addr_t destination = 0;   // network order
    uint32_t netmask = 0;        // host order; 0 for the multicast thread
    uint32_t network = 0;        // netmask AND broadcast address, host order; 0 for the multicast thread
    int socket = -1;
    std::unique_ptr<CZQAGENT_THREAD_LIST> responders;
    const DiscoveryContext* context = nullptr;
};

// The record of a responder thread.
struct ResponderRecord : CZQAGENT_ThreadRecord {
    ~ResponderRecord() override;   // closes a socket still open
    std::unique_ptr<CZQAGENT_PrinterItem> item;
    CZQAGENT_PrinterList* passList = nullptr;
    uint8_t mac[6] = {};
    uint8_t ip[4] = {};   // network order
    int socket = -1;
    const DiscoveryContext* context = nullptr;
};

// Starts one interface thread per qualifying interface (an IPv4 address, whose first one is
// used; Ethernet; up and running; a nonzero broadcast address) and one for the multicast
// address, into `threads`. -1 when the interfaces cannot be read, or when a qualifying
// interface lacks its broadcast address (or, when it cannot broadcast, its netmask).
int MakePrinterList(CZQAGENT_PrinterList* passList, CZQAGENT_THREAD_LIST* threads, const DiscoveryContext& context);

// Whether an interface answer of `length` bytes (host order) from `sender` is accepted: the
// whole datagram as its header says, code 0x8201, sequence and session 0, its 16-byte payload
// there with hardware type 1, protocol 0x0800 and lengths 6 and 4, its IPv4 address inside the
// record's network and equal to the sender. Fills `mac` and `ip` when it is.
bool acceptInterfaceAnswer(const uint8_t* datagram, ssize_t length, const sockaddr_in& sender, uint32_t netmask,
                           uint32_t network, uint8_t mac[6], uint8_t ip[4]);

// The responder's entry of its device into the pass list: an entry with the same key is only
// touched; otherwise an entry with the same MAC text is replaced by a copy of the new one.
void enterAnswer(CZQAGENT_PrinterList& passList, CZQAGENT_PrinterItem& item);

// Thread bodies and their clean-up when they are told to stop.
void MakeListThread(CZQAGENT_THREAD_ITEM* item);
void makelist_cleanup(CZQAGENT_THREAD_ITEM* item);
void GetDeviceID_Thread(CZQAGENT_THREAD_ITEM* item);
void getdeviceid_cleanup(CZQAGENT_THREAD_ITEM* item);

class CZQAGENT_WrapMakePrinerList {
public:
    static int MakePrinterList(CZQAGENT_PrinterList* passList, CZQAGENT_THREAD_LIST* threads,
                               const DiscoveryContext& context)
    {
        return ::MakePrinterList(passList, threads, context);
    }
};
