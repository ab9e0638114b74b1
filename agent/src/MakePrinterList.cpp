// One discovery pass: interface walk, interface threads and responder threads.
#include "MakePrinterList.h"

#include "AgentLog.h"
#include "CZQAGENT_ServiceAttribute.h"
#include "CZQAGENT_WXNP_Transfer.h"
#include "WXNP_Wire.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

using namespace nimbrel::wxnp;

namespace {

// Runs one discovery pass on two levels of threads. MakePrinterList starts a MakeListThread for
// each usable interface and one for the multicast group, and returns without waiting for them.
// Each of these sends one interface request and starts a GetDeviceID_Thread for every new address
// that answers, up to a limit. The responder asks the device for its ID and hands the result to
// enterAnswer, which merges it into the pass list that all threads share under its lock. Pass list
// and context are held by pointer and must outlive the threads.
constexpr uint16_t kInterfaceAnswerCode = 0x8201;
constexpr int kInterfaceAnswerLength = kHeaderSize + 16;

// The -1 makes a second call harmless: the threads close their sockets early and the record's
// destructor calls this again, when the old number may already belong to another thread's socket.
void closeSocket(int& socket)
{
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

// ---- walk -----------------------------------------------------------------------------------

void startInterfaceThread(CZQAGENT_PrinterList* passList, CZQAGENT_THREAD_LIST* threads,
                          const DiscoveryContext& context, in_addr_t destination, uint32_t netmask, uint32_t network)
{
    // The list stays locked from adding the item to starting it, and the record is filled before
    // Start, because the new thread reads it at once. The destination is in network order, netmask
    // and network are in host order.
    threads->Lock();
    CZQAGENT_THREAD_ITEM* item = threads->addItem<InterfaceRecord>();
    InterfaceRecord& record = item->userData<InterfaceRecord>();
    record.passList = passList;
    record.destination = destination;
    record.netmask = netmask;
    record.network = network;
    record.context = &context;
    item->Start(MakeListThread);   // a thread that cannot be made counts as finished
    threads->UnLock();
}

// ---- interface thread -----------------------------------------------------------------------

bool openInterfaceSocket(InterfaceRecord& record)
{
    record.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (record.socket < 0)
        return false;
    const int on = 1;
    // Without SO_BROADCAST the system refuses a send to a broadcast address.
    if (::setsockopt(record.socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        closeSocket(record.socket);
        return false;
    }
    return true;
}

bool sendInterfaceRequest(InterfaceRecord& record)
{
    uint8_t request[kHeaderSize] = {};
    // Sequence and session are 0 here because acceptInterfaceAnswer takes only answers that carry
    // 0 in both.
    putRequestHeader(request, kCmdInterfaceInfo, 0, 0);
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(record.context->port);
    destination.sin_addr.s_addr = record.destination;
    const ssize_t sent = UB_sendto(record.socket, request, sizeof(request), 0,
                                   reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
    if (sent != ssize_t(sizeof(request))) {
        closeSocket(record.socket);
        return false;
    }
    return true;
}

void startResponder(InterfaceRecord& record, const uint8_t mac[6], const uint8_t ip[4])
{
    record.responders->Lock();
    CZQAGENT_THREAD_ITEM* item = record.responders->addItem<ResponderRecord>();
    ResponderRecord& responder = item->userData<ResponderRecord>();
    responder.passList = record.passList;
    // mac and ip point to locals of the listening loop that the next answer overwrites, so the
    // responder gets its own copies.
    std::memcpy(responder.mac, mac, 6);
    std::memcpy(responder.ip, ip, 4);
    responder.context = record.context;
    item->Start(GetDeviceID_Thread);
    record.responders->UnLock();
}

// Listens for answers for five seconds after the send, in waits of one second; false when the
// thread was told to stop.
bool listenForAnswers(CZQAGENT_THREAD_ITEM* item, InterfaceRecord& record, int64_t sentAt)
{
    const DiscoveryContext& context = *record.context;
    const int waitMs = int(context.clock->second().count());
    std::vector<uint8_t> buffer(kInterfaceAnswerSize, 0);
    // One responder per answering address, at most kMaxRespondersPerInterface in all.
    std::unordered_set<in_addr_t> answered;
    bool loggedFull = false;
    // Whole seconds are compared, so with five seconds the loop still runs at a difference of 5
    // and ends at 6. It listens for five to six seconds, plus the rest of a wait under way.
    while (context.clock->wholeSeconds() - sentAt <= kListenSeconds) {
        if (item->stopRequested())
            return false;
        pollfd ready {record.socket, POLLIN, 0};
        const int result = ::poll(&ready, 1, waitMs);
        if (result < 0 && errno == EINTR)
            continue;
        // A broken socket ends the listening but still leads to true, so the responders already
        // started are waited for and not cancelled.
        if (result < 0 || (result > 0 && !(ready.revents & POLLIN)))
            break;
        if (result == 0)
            continue;
        sockaddr_in sender {};
        socklen_t senderLength = sizeof(sender);
        const ssize_t received = UB_recvfrom(record.socket, buffer.data(), buffer.size(), 0,
                                             reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received <= 0 || senderLength < sizeof(sockaddr_in))
            continue;
        uint8_t mac[6];
        uint8_t ip[4];
        if (!acceptInterfaceAnswer(buffer.data(), received, sender, record.netmask, record.network, mac, ip))
            continue;
        in_addr_t address;
        std::memcpy(&address, ip, sizeof(address));
        // This comes before the limit, so a repeated answer from a known address neither takes a
        // place nor sets off the log line.
        if (answered.count(address))
            continue;
        if (answered.size() >= size_t(kMaxRespondersPerInterface)) {
            if (!loggedFull)
                nimbrelLog() << "discovery: more than" << kMaxRespondersPerInterface
                             << "devices answer on one interface; the others are left out of this pass";
            loggedFull = true;
            continue;
        }
        answered.insert(address);
        startResponder(record, mac, ip);
    }
    return true;
}

void waitForResponders(CZQAGENT_THREAD_LIST& responders)
{
    for (;;) {
        responders.Lock();
        const bool over = responders.AllOver();
        responders.UnLock();
        if (over)
            return;
    }
}

}  // namespace

InterfaceRecord::~InterfaceRecord()
{
    closeSocket(socket);
}

ResponderRecord::~ResponderRecord()
{
    closeSocket(socket);
}

// Returns 0 when the threads were set going, which says nothing about devices found. A -1 can also
// come from the middle of the walk, when threads for earlier interfaces already run, so the caller
// has to see the thread list to its end in both cases.
int MakePrinterList(CZQAGENT_PrinterList* passList, CZQAGENT_THREAD_LIST* threads, const DiscoveryContext& context)
{
    std::vector<DiscoveryInterface> interfaces;
    if (!passList || !threads || !context.clock || !context.interfaces || !context.interfaces(interfaces))
        return -1;
    for (const DiscoveryInterface& interface : interfaces) {
        // An interface without a link-level entry has an empty linkType, which is unequal to
        // ARPHRD_ETHER and is passed over as well.
        if (interface.ipv4.empty() || interface.linkType != ARPHRD_ETHER)
            continue;
        if ((interface.flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING))
            continue;   // down, or its medium is not active
        // Further addresses of the same interface are not asked.
        const DiscoveryIPv4& address = interface.ipv4.front();
        const bool canBroadcast = interface.flags & IFF_BROADCAST;
        if (canBroadcast ? !address.broadcast : !address.netmask)
            return -1;
        // Only a broadcast address is asked: an interface that cannot broadcast has none.
        if (!canBroadcast || *address.broadcast == 0)
            continue;
        // A missing netmask becomes 0, which makes the network 0 too and lets answers from any
        // network through.
        const uint32_t netmask = ntohl(address.netmask.value_or(0));
        const uint32_t broadcast = ntohl(*address.broadcast);
        // With a netmask of 24 one-bits, a broadcast address ending in 255 gives a network ending
        // in 0, and an answer from a device ending in 37 masks to the same value.
        startInterfaceThread(passList, threads, context, *address.broadcast, netmask, netmask & broadcast);
    }
    // Every answer to the all-hosts group is taken, from whatever network it comes.
    startInterfaceThread(passList, threads, context, context.multicast, 0, 0);
    return 0;
}

// Checks run from the length inwards: 32 bytes must be there before any field is read, as the last
// one fills bytes 28 to 31. mac and ip are written only when the answer is accepted.
bool acceptInterfaceAnswer(const uint8_t* d, ssize_t length, const sockaddr_in& sender, uint32_t netmask,
                           uint32_t network, uint8_t mac[6], uint8_t ip[4])
{
    if (!d || length < kInterfaceAnswerLength)
        return false;   // also a header without its payload
    if (uint64_t(get32(d, kOffPayloadLength)) + kHeaderSize != uint64_t(length))
        return false;
    if (get16(d, kOffCode) != kInterfaceAnswerCode || get16(d, kOffSequence) != 0 || get16(d, kOffSession) != 0)
        return false;
    // Bytes 20 and 21 must be 6 and 4, the very sizes copied to mac and ip below.
    if (get16(d, 16) != 1 || get16(d, 18) != 0x0800 || d[20] != 6 || d[21] != 4)
        return false;
    in_addr_t address;
    std::memcpy(&address, d + 28, sizeof(address));
    if ((ntohl(address) & netmask) != network)
        return false;
    if (sender.sin_family != AF_INET || sender.sin_addr.s_addr != address)
        return false;   // a device speaks only for its own address
    std::memcpy(mac, d + 22, 6);
    std::memcpy(ip, d + 28, 4);
    return true;
}

// A socket or send that fails skips the listening and still ends as finished, not cancelled. Only
// a stop seen while listening goes through makelist_cleanup, which does the closing, the status
// and the end signal itself, so the thread returns right after it.
void MakeListThread(CZQAGENT_THREAD_ITEM* item)
{
    InterfaceRecord& record = item->userData<InterfaceRecord>();
    item->SetStatus(kThreadRunning);
    item->signal_start.send_signal();
    record.responders = std::make_unique<CZQAGENT_THREAD_LIST>();

    if (openInterfaceSocket(record) && sendInterfaceRequest(record)) {
        const int64_t sentAt = record.context->clock->wholeSeconds();
        if (!listenForAnswers(item, record, sentAt)) {
            makelist_cleanup(item);
            return;
        }
        closeSocket(record.socket);
        record.context->clock->sleepOneSecond();
    }
    waitForResponders(*record.responders);
    // The responders are gone before the status says finished, so nobody who sees that status can
    // still meet one of them writing to the pass list.
    record.responders.reset();
    item->SetStatus(kThreadFinished);
    item->signal_end.send_signal();
}

void makelist_cleanup(CZQAGENT_THREAD_ITEM* item)
{
    InterfaceRecord& record = item->userData<InterfaceRecord>();
    closeSocket(record.socket);
    record.responders.reset();   // stops and joins every responder
    item->SetStatus(kThreadCancelled);
    item->signal_end.send_signal();
}

// A device enters the pass list only when its ID was read and Make_WXNP returned 0; otherwise it
// is left out of this pass and the thread still counts as finished. The stop request is handed
// into both exchanges, so a cancelled thread need not wait out their timeouts.
void GetDeviceID_Thread(CZQAGENT_THREAD_ITEM* item)
{
    ResponderRecord& record = item->userData<ResponderRecord>();
    const DiscoveryContext& context = *record.context;
    item->SetStatus(kThreadRunning);
    item->signal_start.send_signal();
    record.item = std::make_unique<CZQAGENT_PrinterItem>();
    CZQAGENT_PrinterItem& device = *record.item;
    device.Set_MAC_Addr_UC6(record.mac);
    device.Set_IP_Addr_UC4(record.ip);

    const auto stopRequested = [item] { return item->stopRequested(); };
    record.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (record.socket >= 0) {
        const CZQAGENT_WXNP_Transfer transfer(context.port, context.clock, stopRequested);
        // The zeros matter: GetDeviceID_SA can return 0 without writing, and the tag searches then
        // read an empty text.
        std::vector<char> deviceID(kDeviceIDSize, '\0');
        const int result = transfer.GetDeviceID_SA(record.socket, device.Get_IP_Addr(), deviceID.data(), kDeviceIDSize);
        if (result == CZQAGENT_WXNP_Transfer::kCancelled) {
            getdeviceid_cleanup(item);
            return;
        }
        if (result == 0) {
            char text[CZQAGENT_PrinterItem::kTextSize];
            CZQAGENT_WXNP_Transfer::findTag_2_Key(deviceID.data(), "MDL", "MODEL", text, sizeof(text));
            device.Set_Product(text);
            CZQAGENT_WXNP_Transfer::findTag_2_Key(deviceID.data(), "MFG", "MANUFACTURER", text, sizeof(text));
            device.Set_Manufacturer(text);
            CZQAGENT_WXNP_Transfer::findTag(deviceID.data(), "SOJ", text, sizeof(text));
            device.Set_SOJ(text);
            if (std::strstr(device.Get_SOJ(), "WXNPe")) {
                const CZQAGENT_ServiceAttribute attribute(context.port, context.clock, stopRequested);
                bool noPush = false;
                // Only a cancelled question ends the thread here. After any other failure the
                // device can still be entered.
                if (attribute.isNoNWPushScanDevice(record.socket, device.Get_IP_Addr(), &noPush) ==
                    CZQAGENT_WXNP_Transfer::kCancelled) {
                    getdeviceid_cleanup(item);
                    return;
                }
                if (noPush)
                    device.Set_NOPUSH(1);
            }
            if (device.Make_WXNP() == 0)
                enterAnswer(*record.passList, device);
        }
    }
    item->SetStatus(kThreadFinished);
    closeSocket(record.socket);
    record.item.reset();
    item->signal_end.send_signal();
}

// Destroys the item that the thread's device reference points to, so the thread must return at
// once and not touch it again.
void getdeviceid_cleanup(CZQAGENT_THREAD_ITEM* item)
{
    ResponderRecord& record = item->userData<ResponderRecord>();
    closeSocket(record.socket);
    record.item.reset();
    item->SetStatus(kThreadCancelled);
    item->signal_end.send_signal();
}

// Search, removal and insertion happen under one lock of the list. A device that answers both the
// broadcast and the multicast request has two responders, and without the lock both could miss
// each other's entry and add it twice. The list is locked before the item, an order other code
// that takes both has to keep.
void enterAnswer(CZQAGENT_PrinterList& passList, CZQAGENT_PrinterItem& item)
{
    passList.Lock();
    item.Lock();
    if (CZQAGENT_PrinterItem* same = passList.Find(item.Get_WXNP())) {
        // The entry is only touched; its stored values stay those of the first answer.
        same->Touch();
    } else {
        // The same device under a new address or product: its old entry goes.
        if (CZQAGENT_PrinterItem* old = passList.FindMAC(item.Get_MAC_Addr())) {
            // MoveTo picks the entry that Delete then removes, so nothing may move the list's
            // position in between.
            passList.MoveTo(old);
            passList.Delete();
        }
        CZQAGENT_PrinterItem* added = passList.Add();
        // The list gets a copy, so the responder can release its own item afterwards.
        added->Copy(item);
        added->Touch();
    }
    item.UnLock();
    passList.UnLock();
}
