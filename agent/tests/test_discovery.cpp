// The WXNP device discovery against simulated devices: the interface walk, one pass's interface
// and responder threads with their bounds, and whole searches with registration and removal, in
// a network namespace with a veth pair where the system allows it and on the loopback with
// interfaces handed in otherwise. Nothing is sent outside the loopback or the namespace.
#include "CZQAGENT_WXNP_Search.h"
#include "DiscoveryDevice.h"
#include "DiscoveryNetwork.h"
#include "MakePrinterList.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

using namespace std::chrono_literals;

namespace {

// Short seconds keep passes quick; long enough that a busy machine still answers inside a
// listening window (five of them).
constexpr auto kSecond = 250ms;
// Upper bound for the waits in these tests. They return as soon as their condition holds, so a
// passing run does not pay for the large value; reaching it means a failure.
constexpr auto kPatience = std::chrono::minutes(3);
// The default flags of `ethernet`. The walk test passes the same set with one bit left out to get
// an interface that is down or not running.
constexpr unsigned kActive = IFF_UP | IFF_RUNNING | IFF_BROADCAST;

// Also waits until both veth ends run: the walk skips an interface that does not run yet.
#define SKIP_WITHOUT_VETH()                                                                                   \
    do {                                                                                                      \
        if (!discoveryNetworkReady())                                                                         \
            GTEST_SKIP() << "needs a network namespace with a veth pair: " << discoveryNetworkNote();         \
        ASSERT_TRUE(waitForVethEndsRunning(kPatience)) << "the veth ends never reported running";             \
    } while (0)

// The result is in network byte order, as a record's `destination` is, so the two compare
// directly. A record's `netmask` and `network` are compared with plain numbers instead.
in_addr_t ip(const char* text)
{
    return inet_addr(text);
}

DiscoveryInterface ethernet(const char* name, const char* address, const char* netmask, const char* broadcast,
                            unsigned flags = kActive)
{
    DiscoveryInterface interface {name, flags, ARPHRD_ETHER, {}};
    DiscoveryIPv4 ipv4;
    ipv4.address = ip(address);
    if (netmask)
        ipv4.netmask = ip(netmask);
    if (broadcast)
        ipv4.broadcast = ip(broadcast);
    interface.ipv4.push_back(ipv4);
    return interface;
}

// The returned source owns a copy of the list, so it can be called repeatedly, from the search's
// thread too, after the caller's vector is gone. Returning true says that the list was read, even
// when it is empty.
DiscoveryInterfaceSource fixedInterfaces(std::vector<DiscoveryInterface> interfaces)
{
    return [interfaces](std::vector<DiscoveryInterface>& out) {
        out = interfaces;
        return true;
    };
}

// One loopback interface per device, whose "broadcast address" is the device's own address.
DiscoveryInterfaceSource loopbackInterfaces(const std::vector<QString>& devices)
{
    std::vector<DiscoveryInterface> interfaces;
    // The temporary from `toLatin1` lives until the end of the statement, and `ethernet` turns the
    // text into a number before it returns, so no pointer into it is kept.
    for (const QString& device : devices)
        interfaces.push_back(ethernet("sim", "127.0.0.1", "255.0.0.0", device.toLatin1().constData()));
    return fixedInterfaces(interfaces);
}

// The number of threads in this process as the kernel reports it, or 0 if the line is not found.
// Tests take it before and after a pass or search to show that no thread was left behind.
size_t threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The prefix "Threads:" is 8 characters long and `stoul` skips the white space after it, so
    // "Threads:\t5" gives 5.
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoul(line.substr(8));
    return 0;
}

// Polls for conditions that no condition variable announces. `done` is tested before the clock, so
// a condition that already holds returns without sleeping, and one that comes true during the last
// sleep still counts.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// One pass run by hand, with its lists kept for the test to read after every thread is over.
class Pass {
public:
    // Tests that drive a responder through `runResponder` pass an empty source and a zero group
    // address, since neither is used without `run`. The clock can be replaced through `context` as
    // long as no thread has been started.
    Pass(uint16_t port, DiscoveryInterfaceSource interfaces, in_addr_t multicast)
    {
        context.port = port;
        context.clock = std::make_shared<nimbrel::ScaledClock>(kSecond);
        context.interfaces = std::move(interfaces);
        context.multicast = multicast;
    }
    // Returns what `MakePrinterList` returned: 0 after a completed walk, -1 after one that failed.
    // It waits for the started threads in both cases, so `answers` and the records can be read
    // afterwards without another thread writing to them.
    int run()
    {
        const int result = MakePrinterList(&answers, threads.get(), context);
        threads->Lock();
        while (!threads->AllOver()) {
        }
        threads->UnLock();
        return result;
    }
    // Takes no lock, so it belongs after `run`. The order is that of the list, and a MAC entered
    // twice would show up twice.
    std::vector<std::string> macs() const
    {
        std::vector<std::string> out;
        for (const CZQAGENT_PrinterItem* item = answers.First(); item; item = CZQAGENT_PrinterList::Next(item))
            out.emplace_back(item->Get_MAC_Addr());
        return out;
    }
    // Records stand in the order in which their threads were added: the qualifying interfaces
    // first and the group last. `index` must be below `threads->Count()`, as the steps along the
    // list are not checked. A record stays readable after its thread has ended, because the list
    // still holds the item.
    const InterfaceRecord& record(size_t index) const
    {
        const CZQAGENT_THREAD_ITEM* item = threads->First();
        for (size_t i = 0; i < index; ++i)
            item = CZQAGENT_THREAD_LIST::Next(item);
        return item->userData<InterfaceRecord>();
    }

    DiscoveryContext context;
    CZQAGENT_PrinterList answers;
    // Declared last so that it is destroyed first: releasing the list ends its threads, which
    // still use `answers` and `context` until then.
    std::unique_ptr<CZQAGENT_THREAD_LIST> threads = std::make_unique<CZQAGENT_THREAD_LIST>();
};

// A responder run by hand against one device, entering into `pass`.
void runResponder(DiscoveryContext& context, CZQAGENT_PrinterList& pass, const DiscoveryDevice& device)
{
    // A separate list for this one thread, so that the responder can be waited for without an
    // interface thread. It goes out of scope after the responder is over.
    CZQAGENT_THREAD_LIST responders;
    CZQAGENT_THREAD_ITEM* item = responders.addItem<ResponderRecord>();
    // The record has to be complete before `Start`, because the new thread reads it. MAC and
    // address go in as raw bytes, the address in network order; the finished entry shows them as
    // text, such as "00.c0.ff.ee.00.01".
    ResponderRecord& record = item->userData<ResponderRecord>();
    record.passList = &pass;
    std::memcpy(record.mac, device.mac().constData(), 6);
    const in_addr_t address = ip(device.address().toLatin1().constData());
    std::memcpy(record.ip, &address, 4);
    record.context = &context;
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on to
    // its own checks.
    ASSERT_EQ(item->Start(GetDeviceID_Thread), 0);
    while (!responders.AllOver()) {
    }
    // Holds for devices that refuse, stay silent or send a bad length as well: a responder that
    // enters nothing still ends normally.
    EXPECT_EQ(item->Status(), kThreadFinished);
}

// What the observers of a search saw: every posted list, in order. Declared after the search
// and whatever its hook uses; it stops the search before it goes.
class Posts {
public:
    // The observer holds `this` and is not taken back, which is why the destructor has to stop the
    // search before the members go away.
    explicit Posts(CZQAGENT_WXNP_Search& search) : m_search(search)
    {
        search.addObserver([this](const char* name, CZQAGENT_WXNP_Search& from) {
            EXPECT_STREQ(name, kWXNPDeviceNotification);
            ASSERT_NE(from.getWXNPDeviceList(), nullptr);
            EXPECT_EQ(from.printerList().mutexStatus(), 1);   // observers run with the list locked
            // A copy, taken while the search still has its list locked, so later passes cannot
            // change a post that was kept.
            std::vector<CZQAGENT_DeviceInfo> list = *from.getWXNPDeviceList();
            // Runs without `m_lock` and before the post can be seen by `waitFor`. Once a test has
            // been handed a post, the hook's work for it is therefore complete. The hook is read
            // without a lock, so it must be set before the search starts.
            if (onPost)
                onPost(list);
            std::lock_guard<std::mutex> lock(m_lock);
            m_posts.push_back(std::move(list));
            m_arrived.notify_all();
        });
    }
    ~Posts() { m_search.stopWXNPSearch(); }
    // Waits for a post for which `match` holds; its index.
    std::optional<size_t> waitFor(const std::function<bool(const std::vector<CZQAGENT_DeviceInfo>&)>& match,
                                  size_t from = 0)
    {
        // Posts that arrived before the call count too, from index `from` on. The result is empty
        // if nothing matched within `kPatience`. `match` runs with `m_lock` held, so it must not
        // call `all`, which would lock the same mutex again.
        std::unique_lock<std::mutex> lock(m_lock);
        std::optional<size_t> found;
        m_arrived.wait_for(lock, kPatience, [&] {
            // `bool(found = i)` asks whether the optional now has a value, not whether the index
            // is nonzero, so a match at index 0 also ends the wait.
            for (size_t i = from; i < m_posts.size(); ++i)
                if (match(m_posts[i]))
                    return bool(found = i);
            return false;
        });
        return found;
    }
    // Returns a copy, so the caller can read it while the search goes on posting. Posts are only
    // appended, so an index from `waitFor` stays valid in later copies.
    std::vector<std::vector<CZQAGENT_DeviceInfo>> all() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_posts;
    }
    // Called on the posting thread, before the post is kept.
    std::function<void(const std::vector<CZQAGENT_DeviceInfo>&)> onPost;

private:
    CZQAGENT_WXNP_Search& m_search;
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::vector<CZQAGENT_DeviceInfo>> m_posts;
};

// Sets make comparisons independent of the order in which devices answered. A MAC listed twice
// would count once, so this does not detect duplicates.
std::set<QString> macsOf(const std::vector<CZQAGENT_DeviceInfo>& list)
{
    std::set<QString> out;
    for (const CZQAGENT_DeviceInfo& info : list)
        out.insert(info.MACAdress());
    return out;
}

// The pointer leads into `list` and is valid as long as that vector is; it is null if no entry has
// the device's MAC.
const CZQAGENT_DeviceInfo* entryOf(const std::vector<CZQAGENT_DeviceInfo>& list, const DiscoveryDevice& device)
{
    for (const CZQAGENT_DeviceInfo& info : list)
        if (info.MACAdress() == device.macText())
            return &info;
    return nullptr;
}

// Reads the search's own list and not a post, under the list's lock, so it may be called while the
// search runs as well as after it has stopped.
std::set<std::string> foundMACs(CZQAGENT_WXNP_Search& search)
{
    std::set<std::string> out;
    CZQAGENT_PrinterList& list = search.printerList();
    list.Lock();
    for (const CZQAGENT_PrinterItem* item = list.First(); item; item = CZQAGENT_PrinterList::Next(item))
        out.insert(item->Get_MAC_Addr());
    list.UnLock();
    return out;
}

// Sets just the port and the clock. Interfaces and group address keep the search's defaults unless
// the test replaces them through the setters before the start.
nimbrel::AgentContext searchContext(uint16_t port)
{
    nimbrel::AgentContext context;
    context.port = port;
    context.clock = std::make_shared<nimbrel::ScaledClock>(kSecond);
    return context;
}

// The SOJ value decides whether a responder sends the attribute query: A and C list WXNPe and are
// asked, B lists just WXNPs and is not. B also spells its keys the long way, so both spellings are
// covered.
const QByteArray kIdA = "MFG:Ostrel;MDL:ZQ500 series;SOJ:WXNPe,WXNPs;";
const QByteArray kIdB = "MANUFACTURER:Ostrel;MODEL:ZQ300;SOJ:WXNPs;";
const QByteArray kIdC = "MFG:Ostrel;MDL:ZQ700;SOJ:WXNPe;";

// A answers always; B falls silent from the second pass; C answers the first pass fully and
// later only the device-ID query, with an error. The first pass posts all three and removes
// nothing; a later pass removes B (its check gets no answer) and posts again, and keeps A and C.
void runThreeDevices(CZQAGENT_WXNP_Search& search, DiscoveryDevice& a, DiscoveryDevice& b, DiscoveryDevice& c)
{
    a.setAttribute(0x80000000u);   // push scanning offered
    c.setAttribute(0x00000000u);   // push scanning not offered
    // Taken with the three devices already built, so any threads of theirs are in both counts and
    // only the search's own can make a difference.
    const size_t threadsBefore = threadCount();
    const QString macA = a.macText(), macB = b.macText(), macC = c.macText();
    const std::set<QString> all {macA, macB, macC};

    Posts posts(search);
    std::atomic<bool> switched {false};
    std::atomic<size_t> cQueriesAtSwitch {0};
    // The switch happens on the search thread, while it posts the first pass's list: the next
    // pass sees the new behaviour.
    posts.onPost = [&](const std::vector<CZQAGENT_DeviceInfo>& list) {
        // Acts once, and just when all three are listed. An earlier post of the same pass may hold
        // one or two devices, and silencing B or C then could keep them from being found at all.
        if (switched.load() || macsOf(list) != all)
            return;
        // B must miss the interface query to become a candidate for removal, and must miss the
        // device-ID query for the check to give it up.
        for (uint8_t command : {DiscoveryDevice::kInterface, DiscoveryDevice::kDeviceID, DiscoveryDevice::kAttribute})
            b.silent(command);
        // With the interface query unanswered, C drops out of the next pass just as B does and
        // gets checked too. The refusal is still an answer, which is enough to keep C listed.
        c.silent(DiscoveryDevice::kInterface);
        c.refuse(DiscoveryDevice::kDeviceID, 0x0101);
        // The count at the moment of the switch. Waiting for one more than this later on proves
        // that a query came in after the refusal was in place.
        cQueriesAtSwitch.store(c.count(DiscoveryDevice::kDeviceID));
        switched.store(true);
    };
    search.startWXNPThread();

    const std::optional<size_t> first = posts.waitFor([&](const auto& list) { return macsOf(list) == all; });
    ASSERT_TRUE(first) << "the first pass did not post all three devices";
    // The copy is needed because `all` returns a temporary, while the entry pointers below have to
    // stay valid.
    const std::vector<CZQAGENT_DeviceInfo> firstList = posts.all()[*first];
    for (const CZQAGENT_DeviceInfo& info : firstList) {
        EXPECT_TRUE(info.isConnect());
        EXPECT_FALSE(info.isBonjour());
        EXPECT_TRUE(info.name().isNull());
        EXPECT_TRUE(info.isLatest().isNull());
    }
    const CZQAGENT_DeviceInfo* entryA = entryOf(firstList, a);
    const CZQAGENT_DeviceInfo* entryB = entryOf(firstList, b);
    const CZQAGENT_DeviceInfo* entryC = entryOf(firstList, c);
    ASSERT_TRUE(entryA && entryB && entryC);
    EXPECT_EQ(entryA->deviceName(), "ZQ500 series");
    EXPECT_EQ(entryA->IPAdress(), a.address());
    EXPECT_FALSE(entryA->NoPushScan());
    EXPECT_EQ(entryB->deviceName(), "ZQ300");   // the second keys of model and maker
    EXPECT_FALSE(entryB->NoPushScan());         // no "WXNPe": not asked, not refused
    EXPECT_EQ(b.count(DiscoveryDevice::kAttribute), 0u);
    EXPECT_TRUE(entryC->NoPushScan());          // bit 31 clear
    EXPECT_GE(c.count(DiscoveryDevice::kAttribute), 1u);

    // The first pass only adds: each post holds every device of the one before.
    const auto before = posts.all();
    // `std::includes` needs sorted ranges, which the sets provide. Posts of {A}, {A, B}, {A, B, C}
    // pass; {A} followed by {B} would not. If the very first post already holds all three, there
    // is nothing to compare.
    for (size_t i = 1; i <= *first; ++i) {
        const std::set<QString> earlier = macsOf(before[i - 1]), later = macsOf(before[i]);
        EXPECT_TRUE(std::includes(later.begin(), later.end(), earlier.begin(), earlier.end()));
    }

    // The search for a post without B begins after the full one, because partial posts of the
    // first pass, such as {A}, would match too.
    const std::optional<size_t> removed = posts.waitFor([&](const auto& list) { return !macsOf(list).count(macB); },
                                                        *first + 1);
    ASSERT_TRUE(removed) << "B was not removed";
    EXPECT_EQ(macsOf(posts.all()[*removed]), (std::set<QString> {macA, macC}));
    // C's check got its refusal, and a pass after it kept C.
    ASSERT_TRUE(c.waitFor(DiscoveryDevice::kDeviceID, cQueriesAtSwitch.load() + 1));
    // A still answers, so its query count serves as a sign of passes: one more interface query
    // than now shows that the search goes on after B is gone.
    const size_t aQueries = a.count(DiscoveryDevice::kInterface);
    ASSERT_TRUE(a.waitFor(DiscoveryDevice::kInterface, aQueries + 1)) << "no pass after the removal";
    // Counted anew after that pass, so that the wait sees a further check of C and not one that
    // had already happened.
    const size_t cChecks = c.count(DiscoveryDevice::kDeviceID);
    ASSERT_TRUE(c.waitFor(DiscoveryDevice::kDeviceID, cChecks + 1)) << "C was not checked again";

    search.stopWXNPSearch();
    EXPECT_EQ(search.threadStatus(), 2);
    // Stopping does not clear the list, so it still shows the outcome of the last pass: C kept
    // although it no longer answers the interface query.
    EXPECT_EQ(foundMACs(search),
              (std::set<std::string> {macA.toStdString(), macC.toStdString()}));
    EXPECT_EQ(threadCount(), threadsBefore);   // the search, its passes and its checks all ended
}

}  // namespace

// ---- the interface walk ---------------------------------------------------------------------

TEST(DiscoveryWalk, OneThreadPerQualifyingInterfaceAndOneForTheGroup)
{
    DiscoveryInterface twoAddresses = ethernet("eth0", "127.0.32.1", "255.255.255.0", "127.0.32.255");
    // A second, fully valid address on the same interface. It must not lead to a second thread.
    twoAddresses.ipv4.push_back({ip("127.0.33.1"), ip("255.255.255.0"), ip("127.0.33.255")});
    DiscoveryInterface noAddress {"eth2", kActive, ARPHRD_ETHER, {}};
    DiscoveryInterface noLink = ethernet("eth3", "127.0.32.3", "255.0.0.0", "127.0.32.30");
    noLink.linkType.reset();
    DiscoveryInterface tunnel = ethernet("tun0", "127.0.32.4", "255.0.0.0", "127.0.32.40");
    tunnel.linkType = ARPHRD_NONE;
    // Apart from eth0, each interface fails for one reason of its own. Those with a usable
    // broadcast address have a distinct one, so a thread started by mistake would show in the
    // count and in its record.
    const std::vector<DiscoveryInterface> interfaces = {
        twoAddresses,
        ethernet("eth1", "127.0.32.2", "255.0.0.0", "127.0.32.20", IFF_UP | IFF_BROADCAST),        // not running
        ethernet("eth4", "127.0.32.5", "255.0.0.0", "127.0.32.50", IFF_RUNNING | IFF_BROADCAST),   // down
        noAddress,
        noLink,
        tunnel,
        ethernet("ptp0", "127.0.32.6", "255.0.0.0", nullptr, IFF_UP | IFF_RUNNING),   // cannot broadcast
        ethernet("eth5", "127.0.32.7", "255.0.0.0", "0.0.0.0"),                      // no broadcast address
    };
    // No device is simulated here. The threads have nothing to collect, and just their number and
    // their records matter.
    Pass pass(9, fixedInterfaces(interfaces), ip("127.0.32.254"));
    ASSERT_EQ(pass.run(), 0);
    ASSERT_EQ(pass.threads->Count(), 2u);
    EXPECT_EQ(pass.record(0).destination, ip("127.0.32.255"));   // the first address of eth0
    EXPECT_EQ(pass.record(0).netmask, 0xFFFFFF00u);
    EXPECT_EQ(pass.record(0).network, 0x7F002000u);
    EXPECT_EQ(pass.record(0).addressLength, 4u);
    EXPECT_EQ(pass.record(1).destination, ip("127.0.32.254"));   // the group, every answer taken
    // Any address masked with 0 gives 0, which equals the stored network, so this pair leaves no
    // sender out.
    EXPECT_EQ(pass.record(1).netmask, 0u);
    EXPECT_EQ(pass.record(1).network, 0u);
}

TEST(DiscoveryWalk, AnUnreadableListOrAMissingAddressEndsTheWalk)
{
    struct Case {
        const char* name;
        DiscoveryInterfaceSource source;
    };
    // The third case differs from ptp0 in the test above only by its missing netmask: with one the
    // interface is skipped, without one the whole walk fails. The netmask thus matters even for an
    // interface that would not be used.
    const Case cases[] = {
        {"the interfaces cannot be read", [](std::vector<DiscoveryInterface>&) { return false; }},
        {"a broadcast interface without its broadcast address",
         fixedInterfaces({ethernet("eth0", "127.0.32.1", "255.0.0.0", nullptr)})},
        {"an interface that cannot broadcast, without its netmask",
         fixedInterfaces({ethernet("ptp0", "127.0.32.1", nullptr, nullptr, IFF_UP | IFF_RUNNING)})},
    };
    // A failed walk returns -1 and leaves no thread at all, not even the one for the group.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass(9, c.source, ip("127.0.32.254"));
        EXPECT_EQ(pass.run(), -1);
        EXPECT_EQ(pass.threads->Count(), 0u);
    }
}

TEST(DiscoveryWalk, TheSystemListShowsBothVethEndsAndNotTheLoopback)
{
    SKIP_WITHOUT_VETH();
    Pass pass(9, systemInterfaces, htonl(INADDR_ALLHOSTS_GROUP));
    ASSERT_EQ(pass.run(), 0);
    // Collected in a set because the system may list its interfaces in any order. A thread for the
    // loopback would add a fourth tuple and fail the comparison.
    std::set<std::tuple<in_addr_t, uint32_t, uint32_t>> records;
    for (size_t i = 0; i < pass.threads->Count(); ++i)
        records.emplace(pass.record(i).destination, pass.record(i).netmask, pass.record(i).network);
    // veth1 has no broadcast address of its own: the system gives its address in its place.
    const std::set<std::tuple<in_addr_t, uint32_t, uint32_t>> expected = {
        {ip(kVethBroadcast), 0xFFFFFF00u, 0x0A090000u},
        {ip(kVethDevices[0]), 0xFFFFFF00u, 0x0A090000u},
        {ip("224.0.0.1"), 0u, 0u},
    };
    EXPECT_EQ(records, expected);
}

// ---- one pass: responders -------------------------------------------------------------------

TEST(DiscoveryPass, TheResponderReadsTheDeviceIDAndAsksForTheAttributeOnlyForWXNPe)
{
    struct Case {
        const char* name;
        QByteArray deviceID;
        uint32_t attribute;
        std::function<void(DiscoveryDevice&)> setUp;
        const char* product;   // nullptr: not entered
        const char* manufacturer;
        int noPush;
        size_t attributeQueries;
    };
    QByteArray hugeModel = "MFG:Ostrel;MDL:" + QByteArray(4000, 'M') + ";SOJ:WXNPe;";
    // Has to outlive the table, which keeps a pointer to its characters. 255 is the longest
    // product text an entry holds.
    const std::string cutModel(255, 'M');
    // Makes a setup step that replaces the whole device-ID reply payload, including the length in
    // front of the text. Both lambdas capture by value, since the device calls the inner one long
    // after this call has returned.
    auto rawID = [](const QByteArray& payload) {
        return [payload](DiscoveryDevice& d) {
            d.answer(DiscoveryDevice::kDeviceID, [payload](const WxnpRequest& r) {
                return std::vector<QByteArray> {WxnpSim::queryReply(r, payload)};
            });
        };
    };
    // Only bit 31 of the attribute counts: 0x80000001 has it set and gives 0 for `noPush`, while
    // 0x7FFFFFFF has every other bit set and gives 1. Without an attribute answer the value stays
    // 0, and the silent case shows three attempts before the responder gives up.
    const Case cases[] = {
        {"push scanning offered", "MFG:Ostrel;MDL:ZQ500;SOJ:WXNPe,WXNPs;", 0x80000001u, {}, "ZQ500", "Ostrel", 0, 1},
        {"push scanning not offered", "MFG:Ostrel;MDL:ZQ500;SOJ:WXNPe;", 0x7FFFFFFFu, {}, "ZQ500", "Ostrel", 1, 1},
        {"no WXNPe: no attribute query", "MANUFACTURER:Ostrel;MODEL:ZQ600;SOJ:WXNPs;", 0u, {}, "ZQ600", "Ostrel", 0, 0},
        {"a silent attribute query keeps push scanning", "MDL:ZQ500;SOJ:WXNPe;", 0u,
         [](DiscoveryDevice& d) { d.silent(DiscoveryDevice::kAttribute); }, "ZQ500", "", 0, 3},
        {"a 4000-byte model value is cut", hugeModel, 0x80000000u, {}, cutModel.c_str(), "Ostrel", 0, 1},
        {"no product", "MFG:Ostrel;SOJ:WXNPs;", 0u, {}, nullptr, nullptr, 0, 0},
        {"a device-ID refusal", "MDL:ZQ500;", 0u, [](DiscoveryDevice& d) { d.refuse(DiscoveryDevice::kDeviceID); },
         nullptr, nullptr, 0, 0},
        {"no device ID at all", "MDL:ZQ500;", 0u, [](DiscoveryDevice& d) { d.silent(DiscoveryDevice::kDeviceID); },
         nullptr, nullptr, 0, 0},
        {"a length of 4000 in a 10-byte payload", "", 0u, rawID(QByteArray::fromHex("0fa0") + QByteArray(8, 'x')),
         nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so its query counts start at zero. Port 0 lets the system
        // choose a free port, which the pass then takes from the device.
        DiscoveryDevice device("127.0.34.9", 0, QByteArray::fromHex("00c0ffee0001"), c.deviceID);
        ASSERT_TRUE(device.ok());
        device.setAttribute(c.attribute);
        // Cases without a setup step hold an empty function, and calling that would throw.
        if (c.setUp)
            c.setUp(device);
        Pass pass(device.port(), {}, 0);
        runResponder(pass.context, pass.answers, device);
        EXPECT_EQ(device.count(DiscoveryDevice::kAttribute), c.attributeQueries);
        if (!c.product) {
            EXPECT_EQ(pass.answers.First(), nullptr);
            continue;
        }
        const CZQAGENT_PrinterItem* entry = pass.answers.First();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(CZQAGENT_PrinterList::Next(entry), nullptr);
        EXPECT_STREQ(entry->Get_Product(), c.product);
        EXPECT_STREQ(entry->Get_Manufacturer(), c.manufacturer);
        EXPECT_STREQ(entry->Get_MAC_Addr(), "00.c0.ff.ee.00.01");
        EXPECT_STREQ(entry->Get_IP_Addr(), "127.0.34.9");
        EXPECT_EQ(entry->Get_NOPUSH(), c.noPush);
        // The key is address, MAC and product joined by semicolons and cut to 255 characters. The
        // part before the product has 10 + 1 + 17 + 1 = 29 characters, so ZQ500 gives 34, and the
        // 255-character model would give 284 and is cut.
        EXPECT_EQ(std::strlen(entry->Get_WXNP()), std::min<size_t>(255, std::strlen("127.0.34.9;00.c0.ff.ee.00.01;") +
                                                                            std::strlen(c.product)));
    }
}

TEST(DiscoveryPass, ADeviceThatChangesItsProductKeepsOneEntry)
{
    DiscoveryDevice device("127.0.34.10", 0, QByteArray::fromHex("00c0ffee0002"), "MFG:Ostrel;MDL:ZQ500;");
    ASSERT_TRUE(device.ok());
    Pass pass(device.port(), {}, 0);
    runResponder(pass.context, pass.answers, device);
    // Address and MAC stay the same and just the product changes. That changes the key, yet the
    // old entry must give way instead of staying beside the new one.
    device.setDeviceID("MFG:Ostrel;MDL:ZQ500 Mk II;");
    runResponder(pass.context, pass.answers, device);
    ASSERT_NE(pass.answers.First(), nullptr);
    EXPECT_EQ(pass.answers.Count(), 1u);
    EXPECT_STREQ(pass.answers.First()->Get_Product(), "ZQ500 Mk II");
    EXPECT_STREQ(pass.answers.First()->Get_WXNP(), "127.0.34.10;00.c0.ff.ee.00.02;ZQ500 Mk II");

    // The same key again is only touched.
    pass.answers.First()->Set_UpdateTime(1);
    // The update time was set back to 1 beforehand, so a touch shows at once and the test need not
    // wait for the clock to move on.
    runResponder(pass.context, pass.answers, device);
    EXPECT_EQ(pass.answers.Count(), 1u);
    EXPECT_GT(pass.answers.First()->Get_UpdateTime(), 1);
}

// ---- one pass: interface threads and hostile answers ----------------------------------------

TEST(DiscoveryPass, AnswersThatDoNotHoldWhatTheySayStartNoResponder)
{
    // V would answer a device-ID query; F answers for V's address from its own; S sends a bare
    // 16-byte header; W a length field that does not match.
    DiscoveryDevice v("127.0.34.20", 0, QByteArray::fromHex("00c0ffee0020"), "MDL:ZQ500;");
    ASSERT_TRUE(v.ok());
    // A pass sends to one port at every destination, so the devices share V's port and differ in
    // their loopback address.
    const uint16_t port = v.port();
    DiscoveryDevice f("127.0.34.21", port, QByteArray::fromHex("00c0ffee0021"), "MDL:ZQ500;");
    DiscoveryDevice s("127.0.34.22", port, QByteArray::fromHex("00c0ffee0022"), "MDL:ZQ500;");
    DiscoveryDevice w("127.0.34.23", port, QByteArray::fromHex("00c0ffee0023"), "MDL:ZQ500;");
    ASSERT_TRUE(f.ok() && s.ok() && w.ok());
    // The payload names V while the datagram comes from F. A responder started from this answer,
    // for either address, would show up as a device-ID query at V or F.
    f.answer(DiscoveryDevice::kInterface, [&](const WxnpRequest& r) {
        return std::vector<QByteArray> {f.interfaceAnswer(r, v.address())};
    });
    s.answer(DiscoveryDevice::kInterface, [&](const WxnpRequest& r) {
        QByteArray header = s.interfaceAnswer(r).left(16);
        // Clears the length field at offset 12, so the header is consistent with itself and lacks
        // nothing but its payload. Left as it was, it would be another case of a wrong length,
        // which W covers.
        putBE32(header, 12, 0);
        return std::vector<QByteArray> {header};
    });
    w.answer(DiscoveryDevice::kInterface, [&](const WxnpRequest& r) {
        QByteArray answer = w.interfaceAnswer(r);
        putBE32(answer, 12, 40);
        return std::vector<QByteArray> {answer};
    });
    const size_t threadsBefore = threadCount();
    {
        // V is not among the destinations, so it can be asked only if the address in F's payload
        // is believed. The inner block ends the pass before the threads are counted.
        Pass pass(port, loopbackInterfaces({f.address(), s.address(), w.address()}), ip("127.0.34.250"));
        ASSERT_EQ(pass.run(), 0);
        EXPECT_TRUE(pass.macs().empty());
    }
    // Shows that the three queries arrived and were answered, so the empty result comes from the
    // answers being turned down and not from silence.
    for (DiscoveryDevice* d : {&f, &s, &w})
        EXPECT_EQ(d->count(DiscoveryDevice::kInterface), 1u);
    for (DiscoveryDevice* d : {&v, &f, &s, &w})
        EXPECT_EQ(d->count(DiscoveryDevice::kDeviceID), 0u);
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(DiscoveryPass, AThousandAnswersFromOneAddressStartOneResponder)
{
    DiscoveryDevice device("127.0.34.30", 0, QByteArray::fromHex("00c0ffee0030"), "MDL:ZQ500;");
    ASSERT_TRUE(device.ok());
    // One query is answered with a thousand identical datagrams, all from the same address.
    device.answer(DiscoveryDevice::kInterface, [&](const WxnpRequest& r) {
        return std::vector<QByteArray>(1000, device.interfaceAnswer(r));
    });
    const size_t threadsBefore = threadCount();
    {
        Pass pass(device.port(), loopbackInterfaces({device.address()}), ip("127.0.34.250"));
        ASSERT_EQ(pass.run(), 0);
        EXPECT_EQ(pass.macs(), (std::vector<std::string> {"00.c0.ff.ee.00.30"}));
        EXPECT_EQ(pass.record(0).responders, nullptr);   // released when the thread ended
    }
    // Senders are compared and not queries, because a responder that waits too long for its reply
    // asks again.
    EXPECT_EQ(device.senders(DiscoveryDevice::kDeviceID), 1u);
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(DiscoveryPass, AnswersFromThreeHundredAddressesStartAtMost256Responders)
{
    WxnpSim probe("127.0.38.1", 0);   // finds a free port
    ASSERT_TRUE(probe.ok());
    const uint16_t port = probe.port();
    // 300 is 44 more than one interface thread may serve. The probe keeps its own address, so the
    // flood can use the same port number on others.
    AnswerFlood flood("127.0.38.2", "127.0.39.1", 300, port, true);
    ASSERT_TRUE(flood.ok());
    const size_t threadsBefore = threadCount();
    {
        Pass pass(port, loopbackInterfaces({"127.0.38.2"}), ip("127.0.38.250"));
        // Real seconds: the whole five-second window, in which a busy machine starts every
        // responder it may.
        pass.context.clock = std::make_shared<nimbrel::ScaledClock>(1000ms);
        ASSERT_EQ(pass.run(), 0);
        // Exactly the limit is expected, not just at most: the first 256 addresses get their
        // responders, and the rest are dropped without harming those.
        EXPECT_EQ(pass.answers.Count(), size_t(kMaxRespondersPerInterface));
    }
    // All 300 answers went out, so it was the limit that kept the count at 256 and not a lack of
    // answers.
    EXPECT_GE(flood.answered(), 300u);
    // Each responder asks once, as it gets its answer at once.
    EXPECT_EQ(flood.deviceIDQueries(), size_t(kMaxRespondersPerInterface));
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(DiscoveryPass, AReleasedPassStopsItsThreadsAtTheirNextWait)
{
    // A device that answers the interface query but never its device ID keeps a responder
    // busy for three attempts; releasing the pass ends it at once.
    DiscoveryDevice device("127.0.34.40", 0, QByteArray::fromHex("00c0ffee0040"), "MDL:ZQ500;");
    ASSERT_TRUE(device.ok());
    device.silent(DiscoveryDevice::kDeviceID);
    const size_t threadsBefore = threadCount();
    auto pass = std::make_unique<Pass>(device.port(), loopbackInterfaces({device.address()}), ip("127.0.34.250"));
    pass->context.clock = std::make_shared<nimbrel::ScaledClock>(1000ms);   // real seconds
    // Called directly because `run` would wait for the threads, and here they have to be still
    // busy when the list is released.
    ASSERT_EQ(MakePrinterList(&pass->answers, pass->threads.get(), pass->context), 0);
    // Once the first device-ID query has arrived, the responder is waiting for a reply that will
    // not come, which is the state the release has to interrupt.
    ASSERT_TRUE(device.waitFor(DiscoveryDevice::kDeviceID, 1));
    const auto start = std::chrono::steady_clock::now();
    // Just the thread list goes here; `answers` and `context` stay until the whole pass is
    // released below, so the ending threads can still use them.
    pass->threads.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);   // not the 5 s listening, nor the query
    EXPECT_EQ(device.count(DiscoveryDevice::kDeviceID), 1u);      // and no second attempt
    pass.reset();
    EXPECT_EQ(threadCount(), threadsBefore);
}

// ---- searches -------------------------------------------------------------------------------

TEST(DiscoverySearch, ThreeDevicesInTheNamespace)
{
    SKIP_WITHOUT_VETH();
    // Here the queries go to the real broadcast and group addresses, so the devices listen on
    // those besides their own. On the loopback the destination is the device's own address
    // instead.
    std::vector<WxnpListen> also {{kVethBroadcast, false}, {"224.0.0.1", true}};
    DiscoveryDevice a(kVethDevices[0], nimbrel::kWxnpPort, QByteArray::fromHex("00c0ffee00a0"), kIdA, also);
    DiscoveryDevice b(kVethDevices[1], nimbrel::kWxnpPort, QByteArray::fromHex("00c0ffee00b0"), kIdB, also);
    DiscoveryDevice c(kVethDevices[2], nimbrel::kWxnpPort, QByteArray::fromHex("00c0ffee00c0"), kIdC, also);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    CZQAGENT_WXNP_Search search(searchContext(nimbrel::kWxnpPort));   // the system's interfaces
    runThreeDevices(search, a, b, c);
    // The broadcast itself reached them.
    for (DiscoveryDevice* d : {&a, &b, &c}) {
        // The group's query alone would be enough to find the devices, so finding them does not
        // prove that the broadcast works. This looks for at least one request that came in that
        // way.
        bool broadcast = false;
        for (const WxnpRequest& r : d->sim().requests())
            broadcast = broadcast || r.receivedOn == QLatin1String(kVethBroadcast);
        EXPECT_TRUE(broadcast) << d->address().toStdString();
    }
}

TEST(DiscoverySearch, ThreeDevicesOnTheLoopback)
{
    DiscoveryDevice a("127.0.35.2", 0, QByteArray::fromHex("00c0ffee00a0"), kIdA);
    ASSERT_TRUE(a.ok());
    DiscoveryDevice b("127.0.35.3", a.port(), QByteArray::fromHex("00c0ffee00b0"), kIdB);
    DiscoveryDevice c("127.0.35.4", a.port(), QByteArray::fromHex("00c0ffee00c0"), kIdC);
    ASSERT_TRUE(b.ok() && c.ok());
    CZQAGENT_WXNP_Search search(searchContext(a.port()));
    search.setInterfaceSource(loopbackInterfaces({a.address(), b.address(), c.address()}));
    // None of the devices has this address, so they can be found only through the interfaces
    // handed in.
    search.setMulticastAddress(ip("127.0.35.250"));
    runThreeDevices(search, a, b, c);
}

TEST(DiscoverySearch, ADeviceReachedOnlyThroughTheGroupIsFound)
{
    const QByteArray mac = QByteArray::fromHex("00c0ffee00d0");
    if (discoveryNetworkReady()) {
        ASSERT_TRUE(waitForVethEndsRunning(kPatience)) << "the veth ends never reported running";
        // Outside veth0's network, listening on the group only.
        DiscoveryDevice device(kVethOtherNetwork, nimbrel::kWxnpPort, mac, kIdA, {{"224.0.0.1", true}});
        ASSERT_TRUE(device.ok());
        CZQAGENT_WXNP_Search search(searchContext(nimbrel::kWxnpPort));
        Posts posts(search);
        search.startWXNPThread();
        EXPECT_TRUE(posts.waitFor([&](const auto& list) { return macsOf(list).count(device.macText()); }));
        search.stopWXNPSearch();
        for (const WxnpRequest& r : device.sim().requests()) {
            // Just the query that looks for devices is held to the group address. The device-ID
            // query that follows goes to the device's own address.
            if (r.code == 0x0201) {
                EXPECT_EQ(r.receivedOn, "224.0.0.1");
            }
        }
        return;
    }
    // No interface at all: only the group's thread asks, here at the device's own address.
    DiscoveryDevice device("127.0.35.20", 0, mac, kIdA);
    ASSERT_TRUE(device.ok());
    CZQAGENT_WXNP_Search search(searchContext(device.port()));
    // An empty list is a successful walk, unlike one that cannot be read, so the group's thread is
    // still started.
    search.setInterfaceSource(fixedInterfaces({}));
    search.setMulticastAddress(ip("127.0.35.20"));
    Posts posts(search);
    search.startWXNPThread();
    EXPECT_TRUE(posts.waitFor([&](const auto& list) { return macsOf(list).count(device.macText()); }));
    search.stopWXNPSearch();
}

TEST(DiscoverySearch, StopEndsEveryThreadAlsoWhileARemovalCheckWaits)
{
    DiscoveryDevice a("127.0.35.30", 0, QByteArray::fromHex("00c0ffee00e0"), kIdA);
    ASSERT_TRUE(a.ok());
    DiscoveryDevice b("127.0.35.31", a.port(), QByteArray::fromHex("00c0ffee00e1"), kIdB);
    ASSERT_TRUE(b.ok());
    const size_t threadsBefore = threadCount();
    auto context = searchContext(a.port());
    context.clock = std::make_shared<nimbrel::ScaledClock>(300ms);   // a check that waits for a while
    std::atomic<size_t> bQueries {0};
    CZQAGENT_WXNP_Search search(context);
    search.setInterfaceSource(loopbackInterfaces({a.address(), b.address()}));
    search.setMulticastAddress(ip("127.0.35.250"));
    Posts posts(search);
    // Lets B be found once and then silences it, so the next device-ID query it gets belongs to
    // the removal check. The stored number is the total after that query; as it is at least 1, it
    // also keeps the hook from acting twice.
    posts.onPost = [&](const std::vector<CZQAGENT_DeviceInfo>& list) {
        if (macsOf(list).count(b.macText()) && !bQueries.load()) {
            b.silent(DiscoveryDevice::kInterface);
            b.silent(DiscoveryDevice::kDeviceID);
            bQueries.store(b.count(DiscoveryDevice::kDeviceID) + 1);
        }
    };
    search.startWXNPThread();
    // The hook has finished before this post becomes visible, so `bQueries` is set by the time it
    // is read below.
    ASSERT_TRUE(posts.waitFor([&](const auto& list) { return macsOf(list).count(b.macText()) > 0; }));
    // The removal check's first query arrives and goes unanswered: stop while it waits.
    ASSERT_TRUE(b.waitFor(DiscoveryDevice::kDeviceID, bQueries.load()));
    const auto start = std::chrono::steady_clock::now();
    search.stopWXNPSearch();
    // A loose bound that just rules out a hang. That the check was cut short follows from the
    // query count, which must not have grown.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(b.count(DiscoveryDevice::kDeviceID), bQueries.load());   // no second attempt
    EXPECT_TRUE(foundMACs(search).count(b.macText().toStdString()));   // a stopped check removes nothing
}

TEST(DiscoverySearch, AFailedWalkIsTriedAgainAndTheSearchGoesOn)
{
    DiscoveryDevice device("127.0.35.40", 0, QByteArray::fromHex("00c0ffee00f0"), kIdA);
    ASSERT_TRUE(device.ok());
    // Counts the calls of the interface source, which the search makes from its own thread, hence
    // the atomic.
    std::atomic<int> walks {0};
    const DiscoveryInterfaceSource working = loopbackInterfaces({device.address()});
    CZQAGENT_WXNP_Search search(searchContext(device.port()));
    // `fetch_add` returns the old value: the first call sees 0 and reports an unreadable list
    // without touching `out`, and later calls see 1 or more and hand over the device's interface.
    search.setInterfaceSource([&](std::vector<DiscoveryInterface>& out) { return walks.fetch_add(1) > 0 && working(out); });
    search.setMulticastAddress(ip("127.0.35.250"));
    Posts posts(search);
    search.startWXNPThread();
    EXPECT_TRUE(posts.waitFor([&](const auto& list) { return macsOf(list).count(device.macText()) > 0; }));
    search.stopWXNPSearch();
    EXPECT_GE(walks.load(), 2);
    search.startWXNPThread();   // a stopped search starts again with an empty list
    EXPECT_TRUE(eventually([&] { return walks.load() >= 3; }));
    search.stopWXNPSearch();
}

TEST(DiscoverySearch, TheDeviceListHoldsAtMost256Devices)
{
    WxnpSim probe("127.0.40.1", 0);
    ASSERT_TRUE(probe.ok());
    const uint16_t port = probe.port();
    // Each flood of 150 stays below the 256 responders of one interface thread, while both
    // together make 300. The limit reached is therefore that of the device list and not that of a
    // thread.
    AnswerFlood first("127.0.40.2", "127.0.41.1", 150, port, true);
    AnswerFlood second("127.0.40.3", "127.0.42.1", 150, port, true);
    ASSERT_TRUE(first.ok() && second.ok());
    CZQAGENT_WXNP_Search search(searchContext(port));
    search.setInterfaceSource(loopbackInterfaces({"127.0.40.2", "127.0.40.3"}));
    search.setMulticastAddress(ip("127.0.40.250"));
    Posts posts(search);
    search.startWXNPThread();
    // Both floods answered the device-ID query of all 150 (two passes at most): the list is full.
    EXPECT_TRUE(eventually([&] { return first.deviceIDSenders() >= 150 && second.deviceIDSenders() >= 150; }));
    // Waits for a list of exactly the maximum size; the loop after the stop then checks that no
    // post went beyond it, including those that came later.
    EXPECT_TRUE(posts.waitFor([](const auto& list) { return list.size() == CZQAGENT_WXNP_Search::kMaxDevices; }));
    search.stopWXNPSearch();
    for (const auto& list : posts.all())
        EXPECT_LE(list.size(), CZQAGENT_WXNP_Search::kMaxDevices);
    // The posts are copies made for observers, so the search's own list is counted as well, under
    // its lock.
    search.printerList().Lock();
    EXPECT_EQ(search.printerList().Count(), CZQAGENT_WXNP_Search::kMaxDevices);
    search.printerList().UnLock();
}
