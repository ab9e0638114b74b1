// The discovery's building blocks: the signal, the device item and list, the thread item and
// list, the posted device entry, the device-ID parsers, the interface-answer filter, the
// transport's stop request and the text helpers.
#include "CZQAGENT_DeviceInfo.h"
#include "CZQAGENT_PrinterList.h"
#include "CZQAGENT_ServiceAttribute.h"
#include "CZQAGENT_THREAD_LIST.h"
#include "CZQAGENT_WXNP_Polling.h"
#include "CZQAGENT_WXNP_Transfer.h"
#include "CZQR_SIGNAL.h"
#include "DiscoveryDevice.h"
#include "MakePrinterList.h"
#include "WXNP_Wire.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>

using namespace std::chrono_literals;

namespace {

// The steady clock never runs backwards, so a change of the system time cannot upset the bounds.
// The cast drops fractions: 89.9 ms counts as 89 and still fails a check for at least 90 ms.
std::chrono::milliseconds elapsedSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// The texts of a list in order, one field picked by `get`.
std::vector<std::string> texts(const CZQAGENT_PrinterList& list,
                               const char* (CZQAGENT_PrinterItem::*get)() const = &CZQAGENT_PrinterItem::Get_Product)
{
    // The walk uses First and Next on a const list and leaves out the cursor calls GoTop and
    // GoNext, so the cursor tests can compare contents in between. An empty list gives an empty
    // vector.
    std::vector<std::string> out;
    for (const CZQAGENT_PrinterItem* item = list.First(); item; item = CZQAGENT_PrinterList::Next(item))
        out.emplace_back((item->*get)());
    return out;
}

}  // namespace

// ---- signal ---------------------------------------------------------------------------------

TEST(DiscoverySignal, ASignalSentBeforeTheWaitIsKeptAndTakenOnce)
{
    // No thread is waiting yet when the signal is sent, so the signal has to remember it;
    // otherwise the wait below would block the test for good.
    CZQR_SIGNAL signal;
    signal.send_signal();
    const auto start = std::chrono::steady_clock::now();
    signal.wait_signal();
    EXPECT_LT(elapsedSince(start), 900ms);   // at once, not after a one-second look

    // Taken: the next wait sleeps until the next signal.
    auto waiter = std::async(std::launch::async, [&] { signal.wait_signal(); });
    // Still blocked after 200 ms means the first wait used up the stored signal. If it were still
    // set, the waiter would be ready here.
    EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
    // This send must come even if the check above failed: the future's destructor joins the waiter
    // and would hang without it.
    signal.send_signal();
    // The two minutes are only a ceiling for a loaded machine; wait_for returns as soon as the
    // waiter ends.
    EXPECT_EQ(waiter.wait_for(2min), std::future_status::ready);
}

// ---- device item and list -------------------------------------------------------------------

TEST(DiscoveryItem, TextsAreCutTo255BytesAndTheKeyNeedsAllThreeParts)
{
    CZQAGENT_PrinterItem item;
    const uint8_t mac[6] = {0x00, 0x1b, 0xa9, 0xff, 0x0a, 0x5c};
    const uint8_t ip[4] = {10, 9, 0, 254};
    item.Set_MAC_Addr_UC6(mac);
    item.Set_IP_Addr_UC4(ip);
    EXPECT_STREQ(item.Get_MAC_Addr(), "00.1b.a9.ff.0a.5c");
    EXPECT_STREQ(item.Get_IP_Addr(), "10.9.0.254");

    // Address and MAC are already set here, so the missing product alone makes the key fail.
    EXPECT_EQ(item.Make_WXNP(), -1);   // no product yet
    EXPECT_STREQ(item.Get_WXNP(), "");
    item.Set_Product("ZQ500 series");
    EXPECT_EQ(item.Make_WXNP(), 0);
    EXPECT_STREQ(item.Get_WXNP(), "10.9.0.254;00.1b.a9.ff.0a.5c;ZQ500 series");
    item.Set_Product("");
    EXPECT_EQ(item.Make_WXNP(), -1);
    EXPECT_STREQ(item.Get_WXNP(), "");   // a failed key leaves no old one behind

    // 300 bytes is well over the 255 that a field keeps, so both setters have to cut.
    const std::string longText(300, 'p');
    item.Set_Product(longText.c_str());
    item.Set_SOJ(longText.c_str());
    EXPECT_EQ(std::strlen(item.Get_Product()), 255u);
    EXPECT_EQ(std::strlen(item.Get_SOJ()), 255u);
    EXPECT_EQ(item.Make_WXNP(), 0);
    // The key is cut as a whole: address, MAC and two separators take 10 + 17 + 2 = 29 bytes,
    // which leaves 226 of the product's 255.
    EXPECT_EQ(std::strlen(item.Get_WXNP()), 255u);
    // rfind with position 0 can match only at the start, so this tests the prefix: the cut takes
    // bytes from the product's end and leaves address and MAC whole.
    EXPECT_EQ(std::string(item.Get_WXNP()).rfind("10.9.0.254;00.1b.a9.ff.0a.5c;ppp", 0), 0u);
    // A null text is stored as an empty one, so the getter still returns a string that can be
    // compared.
    item.Set_Manufacturer(nullptr);
    EXPECT_STREQ(item.Get_Manufacturer(), "");
}

// Expand_WXNP is the reverse of Make_WXNP: it fills address, MAC and product from the key. Copy
// then carries these fields, the key and the NOPUSH flag over, but not the SOJ.
TEST(DiscoveryItem, TheKeySplitsBackAndCopyLeavesTheSOJ)
{
    CZQAGENT_PrinterItem item;
    item.Set_WXNP("10.0.0.7;00.11.22.33.44.55;ZQ;500");   // the product keeps its own ";"
    ASSERT_EQ(item.Expand_WXNP(), 0);
    EXPECT_STREQ(item.Get_IP_Addr(), "10.0.0.7");
    EXPECT_STREQ(item.Get_MAC_Addr(), "00.11.22.33.44.55");
    EXPECT_STREQ(item.Get_Product(), "ZQ;500");
    // Each of these keys lacks at least one part: no address, no MAC, no product, no separator,
    // nothing. The product set beforehand shows that a failed split changes nothing, since "kept"
    // must still be there.
    for (const char* bad : {";00.11.22.33.44.55;ZQ", "10.0.0.7;;ZQ", "10.0.0.7;00.11.22.33.44.55;", "10.0.0.7", ""}) {
        CZQAGENT_PrinterItem other;
        other.Set_Product("kept");
        other.Set_WXNP(bad);
        EXPECT_EQ(other.Expand_WXNP(), -1) << bad;
        EXPECT_STREQ(other.Get_Product(), "kept") << bad;
    }

    item.Set_Manufacturer("Ostrel");
    item.Set_SOJ("WXNPe");
    item.Set_NOPUSH(1);
    CZQAGENT_PrinterItem copy;
    // The target gets its own SOJ first; with an empty one the test could not tell a skipped field
    // from one that was overwritten and lost.
    copy.Set_SOJ("own");
    copy.Copy(item);
    EXPECT_STREQ(copy.Get_IP_Addr(), "10.0.0.7");
    EXPECT_STREQ(copy.Get_Manufacturer(), "Ostrel");
    EXPECT_STREQ(copy.Get_WXNP(), "10.0.0.7;00.11.22.33.44.55;ZQ;500");
    EXPECT_EQ(copy.Get_NOPUSH(), 1);
    EXPECT_STREQ(copy.Get_SOJ(), "own");

    copy.Set_UpdateTime(std::time(nullptr) - 29);
    EXPECT_FALSE(copy.CheckTimeout());
    // The limit is inclusive: an age of 29 seconds is still current, 30 seconds is timed out.
    // Touch then renews the time, so the same item counts as current again.
    copy.Set_UpdateTime(std::time(nullptr) - 30);
    EXPECT_TRUE(copy.CheckTimeout());
    copy.Touch();
    EXPECT_FALSE(copy.CheckTimeout());
}

// The list has one cursor that Add, GoTop, GoNext and Delete work with, while Find and FindMAC
// only return an item. The steps build on each other, so the order of the calls below matters.
TEST(DiscoveryList, CursorRulesOfAddDeleteAndFind)
{
    CZQAGENT_PrinterList list;
    EXPECT_TRUE(list.NoData());
    EXPECT_EQ(list.Find("x"), nullptr);
    EXPECT_EQ(list.FindMAC("x"), nullptr);
    EXPECT_TRUE(list.NoData());   // an empty find leaves the cursor where it was

    // On an empty list the new item becomes both the first and the current one.
    CZQAGENT_PrinterItem* a = list.Add();
    EXPECT_EQ(list.First(), a);
    EXPECT_EQ(list.Get_Current(), a);
    a->Set_Product("A");
    a->Set_MAC_Addr("00.00.00.00.00.0a");
    CZQAGENT_PrinterItem* b = list.Add();
    b->Set_Product("B");
    b->Set_WXNP("key-b");
    CZQAGENT_PrinterItem* c = list.Add();
    c->Set_Product("C");
    EXPECT_EQ(texts(list), (std::vector<std::string> {"A", "B", "C"}));

    // The cursor is put on A while the finds look for B, for A and for a missing key; a find that
    // moved it would show up in the check after them.
    list.GoTop();
    EXPECT_EQ(list.Find("key-b"), b);
    EXPECT_EQ(list.FindMAC("00.00.00.00.00.0a"), a);
    EXPECT_EQ(list.Find("none"), nullptr);
    EXPECT_EQ(list.Get_Current(), a);   // the finds left the cursor alone

    // Two steps lead from A over B to C, the last item, so the Delete that follows has a
    // predecessor to go to.
    list.GoNext();
    list.GoNext();
    EXPECT_EQ(list.Get_Current(), c);
    list.Delete();                      // a later item: the cursor goes to its predecessor
    EXPECT_EQ(list.Get_Current(), b);
    list.GoTop();
    list.Delete();                      // the first item: the cursor goes to the new first one
    EXPECT_EQ(list.Get_Current(), b);
    EXPECT_EQ(list.First(), b);
    EXPECT_EQ(texts(list), (std::vector<std::string> {"B"}));
    // B is the only item left, so there is neither a predecessor nor a new first item, and the
    // cursor ends up empty.
    list.Delete();
    EXPECT_TRUE(list.NoData());
    EXPECT_EQ(list.First(), nullptr);
    list.Delete();                      // no cursor: nothing
    list.GoNext();
    EXPECT_TRUE(list.NoData());

    // mutexStatus reads 1 while the list is locked and 0 once it is free; later tests use it to
    // see that a call gave the lock back.
    list.Lock();
    EXPECT_EQ(list.mutexStatus(), 1);
    list.UnLock();
    EXPECT_EQ(list.mutexStatus(), 0);
}

// ---- threads --------------------------------------------------------------------------------

namespace {

// The test's own data for a thread item: addItem<Probe>() creates it with the item and
// userData<Probe>() gives it back, on the test's side as well as in the thread.
struct Probe : CZQAGENT_ThreadRecord {
    // Atomic because the test sets it while the thread polls it.
    std::atomic<bool> release {false};
    // It points outside the record because the list, with its items, is gone by the time the test
    // reads the result. Null means nobody wants it.
    std::atomic<int>* endedAs = nullptr;   // where the thread leaves its last status
    int zero = 0;
};

// The last steps of a probe thread. The status is set before signal_end is sent, so whoever wakes
// on that signal already finds the final value.
void end(CZQAGENT_THREAD_ITEM* item, int status)
{
    if (std::atomic<int>* endedAs = item->userData<Probe>().endedAs)
        endedAs->store(status);
    item->SetStatus(status);
    item->signal_end.send_signal();
}

// Runs until released or told to stop; a stop is seen only at its cancellation point.
void probeThread(CZQAGENT_THREAD_ITEM* item)
{
    Probe& probe = item->userData<Probe>();
    // The status comes before the signal: Start returns on signal_start, and the test expects to
    // read kThreadRunning right then.
    item->SetStatus(kThreadRunning);
    item->signal_start.send_signal();
    // The release is looked at before the stop request, so a thread that sees both at the top of
    // the loop ends as finished.
    while (!probe.release.load()) {
        if (item->stopRequested())
            return end(item, kThreadCancelled);
        std::this_thread::sleep_for(1ms);
    }
    end(item, kThreadFinished);
}

}  // namespace

TEST(DiscoveryThreads, StartReturnsRunningAndReleaseStopsAndJoins)
{
    // Declared outside the inner block because the first thread writes to it while the list is
    // being destroyed.
    std::atomic<int> firstEndedAs {-1};
    {
        CZQAGENT_THREAD_LIST list;
        CZQAGENT_THREAD_ITEM* first = list.addItem<Probe>();
        CZQAGENT_THREAD_ITEM* second = list.addItem<Probe>();
        // Set before Start, so the thread cannot reach its end without seeing the pointer.
        first->userData<Probe>().endedAs = &firstEndedAs;
        EXPECT_EQ(list.First(), first);
        EXPECT_EQ(CZQAGENT_THREAD_LIST::Next(first), second);   // each new item after the current one
        EXPECT_EQ(first->userData<Probe>().zero, 0);
        EXPECT_EQ(first->Status(), kThreadCreated);
        ASSERT_EQ(first->Start(probeThread), 0);
        ASSERT_EQ(second->Start(probeThread), 0);
        EXPECT_EQ(first->Status(), kThreadRunning);   // Start waited for the start signal

        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(first->Over());
        EXPECT_GE(elapsedSince(start), 90ms);         // a running thread's Over pauses
        EXPECT_FALSE(list.AllOver());

        second->userData<Probe>().release.store(true);
        // The release only asks the thread to end; it notices on its next round, so the test has
        // to wait for the status.
        while (second->Status() != kThreadFinished)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(second->Over());
        // One running thread is enough to keep the whole list from being over.
        EXPECT_FALSE(list.AllOver());
        // The release tells the running thread to stop and joins it.
    }
    // Only a stop request gives this value, as the first thread was never released. Reading it
    // here relies on the join at the end of the block.
    EXPECT_EQ(firstEndedAs.load(), kThreadCancelled);
}

TEST(DiscoveryThreads, AllOverAnswersAtOnceWhenEveryThreadEnded)
{
    CZQAGENT_THREAD_LIST list;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(list.addItem<Probe>()->Start(probeThread), 0);
    // Only the middle one of the three threads is released.
    CZQAGENT_THREAD_LIST::Next(list.First())->userData<Probe>().release.store(true);
    list.AllCancel();   // the others end as cancelled
    while (!list.AllOver()) {
    }
    // The first thread was never released, so cancelled is the only way it can have ended.
    EXPECT_EQ(list.First()->Status(), kThreadCancelled);
    // Both results are right for the middle thread: it may have just found release unset when the
    // release and the cancel arrive, and then it sees the stop request first.
    EXPECT_EQ(CZQAGENT_THREAD_LIST::Next(list.First())->Status() == kThreadFinished ||
                  CZQAGENT_THREAD_LIST::Next(list.First())->Status() == kThreadCancelled,
              true);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(list.AllOver());
    EXPECT_LT(elapsedSince(start), 500ms);   // a hundred answers without a 10 ms pause each
}

// The default stack size holds for the whole process, so the change is made in a forked child and
// the other tests keep theirs. A failed check in the child would not reach the parent, so the
// child reports by exit code: 10 for the setup, 11 for Start, 12 for the states, 13 for the pass.
TEST(DiscoveryThreads, AThreadThatCannotBeCreatedCountsAsFinished)
{
    // In a child process every new thread asks for a stack that cannot be mapped.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        // 1 << 46 bytes are 64 TiB for each stack. As the default attribute it also reaches
        // threads that the code under test creates itself.
        if (pthread_attr_setstacksize(&huge, size_t(1) << 46) != 0 || pthread_setattr_default_np(&huge) != 0)
            ::_exit(10);
        {
            CZQAGENT_THREAD_LIST list;
            CZQAGENT_THREAD_ITEM* item = list.addItem<Probe>();
            if (item->Start(probeThread) == 0)
                ::_exit(11);
            // Nobody would ever send the end signal for a thread that does not exist, so the item
            // must already count as over, or a wait for the list would never finish.
            if (item->Status() != kThreadFinished || !item->Over() || !list.AllOver())
                ::_exit(12);
            // A pass whose interface threads cannot start goes on: the walk succeeds and its
            // list is over at once.
            CZQAGENT_PrinterList pass;
            CZQAGENT_THREAD_LIST threads;
            DiscoveryContext context;
            context.clock = std::make_shared<nimbrel::ScaledClock>(10ms);
            // The context supplies the interface table, so the pass does not depend on the
            // machine's real interfaces: one Ethernet entry that is up, running and able to
            // broadcast, with a loopback address.
            context.interfaces = [](std::vector<DiscoveryInterface>& out) {
                out = {{"eth0", IFF_UP | IFF_RUNNING | IFF_BROADCAST, ARPHRD_ETHER,
                        {{inet_addr("127.0.31.1"), inet_addr("255.0.0.0"), inet_addr("127.0.31.2")}}}};
                return true;
            };
            context.multicast = inet_addr("127.0.31.3");
            // Both items stay in the list although neither thread started, so a failed start must
            // not shorten the list or fail the pass.
            if (MakePrinterList(&pass, &threads, context) != 0 || threads.Count() != 2 || !threads.AllOver())
                ::_exit(13);
        }   // the releases wait for nothing
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- device entry ---------------------------------------------------------------------------

TEST(DiscoveryDeviceInfo, EntriesFromArgumentsDictionaryAndDummy)
{
    // The keys must be spelled exactly like this, "MACAdress" included. There is no entry for the
    // IP address, which is why it reads as null below.
    const QVariantMap dictionary {{"DeviceName", "ZQ500"}, {"BonjourName", "ZQ500 office"},
                                  {"MACAdress", "00.11.22.33.44.55"}, {"LatestAccess", "20240501100000000"},
                                  {"PC", true}, {"Panel", true}};
    const CZQAGENT_DeviceInfo bonjour = CZQAGENT_DeviceInfo::initWithDictionary(dictionary);
    EXPECT_TRUE(bonjour.isBonjour());
    EXPECT_TRUE(bonjour.isConnect());
    EXPECT_TRUE(bonjour.PC());
    EXPECT_TRUE(bonjour.Panel());
    EXPECT_EQ(bonjour.deviceName(), "ZQ500");
    EXPECT_EQ(bonjour.isLatest(), "20240501100000000");
    EXPECT_TRUE(bonjour.IPAdress().isNull());
    EXPECT_EQ(bonjour.displayName(), "ZQ500 office");
    // For a Bonjour entry the MAC alone is not enough: the flag and the name must match too, so
    // the same MAC with another name or without the flag is a different device.
    EXPECT_TRUE(bonjour.isEqualMACAdress("00.11.22.33.44.55", true, "ZQ500 office"));
    EXPECT_FALSE(bonjour.isEqualMACAdress("00.11.22.33.44.55", true, "other"));
    EXPECT_FALSE(bonjour.isEqualMACAdress("00.11.22.33.44.55", false, QString()));

    QVariantMap plain = dictionary;
    // The key is still present but empty, and that already makes the entry a plain one that is
    // matched by its MAC.
    plain["BonjourName"] = "";
    const CZQAGENT_DeviceInfo found = CZQAGENT_DeviceInfo::initWithDictionary(plain);
    EXPECT_FALSE(found.isBonjour());
    EXPECT_TRUE(found.isEqualMACAdress("00.11.22.33.44.55", false, QString()));
    EXPECT_EQ(found.displayName(), "00.11.22.33.44.55");   // an empty name shows the MAC

    CZQAGENT_DeviceInfo entry =
        CZQAGENT_DeviceInfo::initWithDeviceName("ZQ500", QString(), "00.11.22.33.44.55", "10.9.0.2", false, QString());
    // An entry made from arguments starts as not connected, while those from the dictionary and
    // the dummy count as connected.
    EXPECT_FALSE(entry.isConnect());
    EXPECT_TRUE(entry.isEqualName(QString()));   // null equals only null
    EXPECT_FALSE(entry.isEqualName(""));
    EXPECT_FALSE(entry.isEqualIPAdress(QString()));
    EXPECT_TRUE(entry.isEqualIPAdress("10.9.0.2"));
    // Setting a null address is ignored, so the known one stays.
    entry.setIPAdress(QString());
    EXPECT_EQ(entry.IPAdress(), "10.9.0.2");
    entry.setPanel(true);
    EXPECT_TRUE(entry.Panel());
    // The order matters: Panel was true a moment ago, and the same setPanel(true) must have no
    // effect once the flag is set.
    entry.setNoPushScan(true);
    entry.setPanel(true);
    EXPECT_FALSE(entry.Panel());   // a device without network push scanning has no panel
    entry.setNewLatest();
    // "20", twelve digits and "000" make 17 characters, the same length as the LatestAccess text
    // in the dictionary above.
    EXPECT_TRUE(QRegularExpression("^20\\d{12}000$").match(entry.isLatest()).hasMatch()) << entry.isLatest().toStdString();
    const CZQAGENT_DeviceInfo copy(entry);
    EXPECT_TRUE(copy.NoPushScan());
    EXPECT_EQ(copy.isLatest(), entry.isLatest());

    // The dummy carries the word "Dummy" as MAC and IP address, so code that compares these texts
    // meets neither null nor an empty value.
    const CZQAGENT_DeviceInfo dummy = CZQAGENT_DeviceInfo::initDummyWithDeviceName("None");
    EXPECT_TRUE(dummy.isDummy());
    EXPECT_TRUE(dummy.isConnect());
    EXPECT_EQ(dummy.MACAdress(), "Dummy");
    EXPECT_EQ(dummy.IPAdress(), "Dummy");
    EXPECT_EQ(dummy.deviceName(), "None");
    EXPECT_EQ(dummy.displayName(), "UI_RADIO_SELECT_NONE");   // the agent ships no strings
}

// ---- device-ID parsers ----------------------------------------------------------------------

TEST(DiscoveryParsers, FindTagTakesTheFirstValueAndCutsItToTheOutput)
{
    struct Case {
        const char* id;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"MFG:Ostrel;MDL:ZQ500;SOJ:WXNPe,WXNPs;", "MDL", "ZQ500"},
        {"MFG:Ostrel;MDL:ZQ500", "MDL", "ZQ500"},            // up to the end
        {"MFG:Ostrel;MDL:;", "MDL", ""},
        {"MFG:Ostrel;", "MDL", ""},                          // none
        {"XMDL:first;MDL:second;", "MDL", "first"},          // anywhere, the first occurrence
        {"MDL ZQ500;", "MDL", ""},                           // the key needs its ":"
        {"", "MDL", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        // Filled with '#' so that an output left untouched shows: when the key is missing, findTag
        // still has to write an empty string.
        std::memset(out, '#', sizeof(out));
        CZQAGENT_WXNP_Transfer::findTag(c.id, c.key, out, sizeof(out));
        EXPECT_STREQ(out, c.expected) << c.id;
    }
    char out[64];
    // "MDL:" does not occur in this ID, so the second key is used. In the next call both are
    // present and the first key wins.
    CZQAGENT_WXNP_Transfer::findTag_2_Key("MODEL:ZQ600;MANUFACTURER:Ostrel;", "MDL", "MODEL", out, sizeof(out));
    EXPECT_STREQ(out, "ZQ600");
    CZQAGENT_WXNP_Transfer::findTag_2_Key("MDL:ZQ500;MODEL:ZQ600;", "MDL", "MODEL", out, sizeof(out));
    EXPECT_STREQ(out, "ZQ500");

    // A device ID of 4095 bytes with a 4000-byte model value: nothing is written past the
    // 256-byte output, which ends at byte 255.
    std::string id = "MFG:Ostrel;MDL:" + std::string(4000, 'M') + ";SOJ:WXNPe;";
    // The text so far is 15 + 4000 + 11 = 4026 bytes long; 69 bytes of 'x' fill it up to 4095.
    id.resize(4095, 'x');
    // The 16 bytes behind the 256 are a guard: they must still be '#' after the call.
    std::vector<char> field(256 + 16, '#');
    CZQAGENT_WXNP_Transfer::findTag(id.c_str(), "MDL", field.data(), 256);
    EXPECT_EQ(std::strlen(field.data()), 255u);
    EXPECT_EQ(std::string(field.data() + 256, 16), std::string(16, '#'));
    // With room for a single byte only the terminator fits, so the result is empty although a
    // value was found.
    CZQAGENT_WXNP_Transfer::findTag(id.c_str(), "MDL", field.data(), 1);
    EXPECT_STREQ(field.data(), "");
}

// ---- interface answers ----------------------------------------------------------------------

TEST(DiscoveryAnswers, AnInterfaceAnswerIsReadOnlyWhereItHoldsItsBytes)
{
    const QByteArray mac = QByteArray::fromHex("0011223344aa");
    WxnpRequest request;
    request.code = 0x0201;
    const QByteArray good = interfaceAnswerFor(request, mac, "127.0.31.9");
    // Changes a copy of the good answer at one offset and keeps its length, so each case below
    // differs from a valid answer only in what its name says.
    auto with = [&](int offset, const QByteArray& bytes) { QByteArray b = good; b.replace(offset, bytes.size(), bytes); return b; };
    auto be16 = [](uint16_t v) { QByteArray b(2, '\0'); putBE16(b, 0, v); return b; };
    struct Case {
        const char* name;
        QByteArray wire;
        const char* sender;
        // Mask and network are numbers in host order. A mask of 0 with network 0 fits every
        // address.
        uint32_t netmask;
        uint32_t network;
        bool accepted;
    };
    const uint32_t mask8 = 0xFF000000u;
    const uint32_t net127 = 0x7F000000u;
    const Case cases[] = {
        {"a device of the network", good, "127.0.31.9", mask8, net127, true},
        {"the multicast thread takes any network", good, "127.0.31.9", 0, 0, true},
        {"a header without its payload", with(12, QByteArray(4, '\0')).left(16), "127.0.31.9", 0, 0, false},
        {"a payload shorter than 16", with(12, QByteArray::fromHex("0000000c")).left(28), "127.0.31.9", 0, 0, false},
        {"a length field that does not match", with(12, QByteArray::fromHex("00000011")), "127.0.31.9", 0, 0, false},
        {"another code", with(5, QByteArray(1, '\x30')), "127.0.31.9", 0, 0, false},
        {"a request", with(4, QByteArray(1, '\x02')), "127.0.31.9", 0, 0, false},
        {"a sequence number", with(8, be16(1)), "127.0.31.9", 0, 0, false},
        {"a session number", with(10, be16(1)), "127.0.31.9", 0, 0, false},
        {"another hardware type", with(16, be16(6)), "127.0.31.9", 0, 0, false},
        {"another protocol", with(18, be16(0x0806)), "127.0.31.9", 0, 0, false},
        {"another hardware-address length", with(20, QByteArray(1, '\x08')), "127.0.31.9", 0, 0, false},
        {"another protocol-address length", with(21, QByteArray(1, '\x10')), "127.0.31.9", 0, 0, false},
        {"an address outside the network", good, "127.0.31.9", 0xFFFFFF00u, 0x0A090000u, false},
        {"a sender that is not the address", good, "127.0.31.8", mask8, net127, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Converted in a copy, because the conversion works in place. The cases are written in
        // wire order, and acceptInterfaceAnswer expects the buffer after this step.
        QByteArray host = c.wire;
        nimbrel::wxnp::Convert_WXNP_Response(reinterpret_cast<uint8_t*>(host.data()), size_t(host.size()));
        sockaddr_in sender {};
        sender.sin_family = AF_INET;
        inet_pton(AF_INET, c.sender, &sender.sin_addr);
        uint8_t outMac[6] = {};
        uint8_t outIp[4] = {};
        EXPECT_EQ(acceptInterfaceAnswer(reinterpret_cast<const uint8_t*>(host.constData()), host.size(), sender,
                                        c.netmask, c.network, outMac, outIp),
                  c.accepted);
        if (c.accepted) {
            EXPECT_EQ(QByteArray(reinterpret_cast<char*>(outMac), 6), mac);
            EXPECT_EQ(QByteArray(reinterpret_cast<char*>(outIp), 4), QByteArray::fromHex("7f001f09"));
        }
    }
}

// ---- transport: stop request and the attribute --------------------------------------------

TEST(DiscoveryTransport, AStopRequestEndsTheExchangeAtItsNextWaitStep)
{
    WxnpSim device("127.0.31.20", 0);
    ASSERT_TRUE(device.ok());
    // A silent device takes the request but never answers, so the exchange is still waiting when
    // the stop comes.
    device.setSilent(true);
    std::atomic<bool> stop {false};
    auto clock = std::make_shared<nimbrel::ScaledClock>(1000ms);   // real seconds: only the stop ends it soon
    const CZQAGENT_WXNP_Transfer transfer(device.port(), clock, [&] { return stop.load(); });
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<char> id(4096, '\0');
    auto result = std::async(std::launch::async, [&] { return transfer.GetDeviceID_SA(socket, "127.0.31.20", id.data(), 4096); });
    // Only after the request has arrived is the exchange surely past its send; an earlier stop
    // could end it before the wait that this test is about.
    ASSERT_TRUE(device.waitForRequests(1));
    const auto start = std::chrono::steady_clock::now();
    stop.store(true);
    EXPECT_EQ(result.get(), CZQAGENT_WXNP_Transfer::kCancelled);
    EXPECT_LT(elapsedSince(start), 2500ms);   // not the 3-second attempt
    // One request in all: the stop ends the exchange and does not lead to another attempt.
    EXPECT_EQ(device.count(), 1u);
    ::close(socket);
}

TEST(DiscoveryTransport, TheServiceAttributeDecidesNoPushOnlyFromAWholeAnswer)
{
    struct Case {
        const char* name;
        // A null array and an empty one are different here, as isNull() below chooses between
        // refusing and answering.
        QByteArray payload;   // null: a refusal
        int result;
        bool noPush;
    };
    auto attribute = [](uint32_t v) { QByteArray b(4, '\0'); putBE32(b, 0, v); return b; };
    // The top bit decides: 0x80000000 has it and offers push scanning, 0x00000007 has other bits
    // only and does not. Two bytes are too short for the four-byte value and give -1, while a
    // refusal comes back as its own code, 5.
    const Case cases[] = {
        {"push scanning offered", attribute(0x80000000u), 0, false},
        {"push scanning not offered", attribute(0x00000007u), 0, true},
        {"an answer without the attribute", QByteArray(2, '\0'), -1, false},
        {"a refusal", QByteArray(), 5, false},
    };
    auto clock = std::make_shared<nimbrel::ScaledClock>(20ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryDevice device("127.0.31.21", 0, QByteArray::fromHex("001122334455"), "MDL:ZQ;");
        ASSERT_TRUE(device.ok());
        if (c.payload.isNull())
            device.refuse(DiscoveryDevice::kAttribute, 5);
        else
            device.answer(DiscoveryDevice::kAttribute, [&](const WxnpRequest& r) {
                return std::vector<QByteArray> {WxnpSim::queryReply(r, c.payload)};
            });
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Starts as the opposite of the expected value, so a call that leaves the output alone
        // fails. In the two error cases it starts as true and has to be reset to false.
        bool noPush = !c.noPush;
        EXPECT_EQ(CZQAGENT_ServiceAttribute(device.port(), clock).isNoNWPushScanDevice(socket, "127.0.31.21", &noPush),
                  c.result);
        EXPECT_EQ(noPush, c.noPush);
        ::close(socket);
    }
}

// ---- text helpers of the notify client ----------------------------------------------------

TEST(DiscoveryTexts, MACWithoutDotsOnlyFromTheSixPairForm)
{
    // Only the dots go; the letters keep their case, as the second check shows.
    EXPECT_EQ(CZQAGENT_WXNP_Polling::convMACtoNoDot("00.1b.a9.ff.0a.5c"), std::optional<std::string>("001ba9ff0a5c"));
    EXPECT_EQ(CZQAGENT_WXNP_Polling::convMACtoNoDot("AA.bb.CC.dd.EE.ff"), std::optional<std::string>("AAbbCCddEEff"));
    // "0.1b.a9.ff.0a.5cc" has the right 17 characters but its dots in the wrong places, so a check
    // of the length alone would let it through. The last entry ends in a byte outside ASCII, which
    // must not pass as a hex digit.
    for (const char* bad : {"", "00.1b.a9.ff.0a", "00.1b.a9.ff.0a.5c.", "00.1b.a9.ff.0a.5c.77", "00:1b:a9:ff:0a:5c",
                            "0.1b.a9.ff.0a.5cc", "zz.1b.a9.ff.0a.5c", "00.1b.a9.ff.0a.5\xff"})
        EXPECT_EQ(CZQAGENT_WXNP_Polling::convMACtoNoDot(bad), std::nullopt) << bad;
    EXPECT_EQ(CZQAGENT_WXNP_Polling::convMACtoNoDot(nullptr), std::nullopt);

    // Null and empty stay apart: a null text gives a null array, an empty text an array that is
    // empty but not null.
    EXPECT_TRUE(CZQAGENT_WXNP_Polling::getStringInfo(QString()).isNull());
    EXPECT_EQ(CZQAGENT_WXNP_Polling::getStringInfo(QString::fromUtf8("B\xc3\xbcro")), QByteArray("B\xc3\xbcro"));
    EXPECT_FALSE(CZQAGENT_WXNP_Polling::getStringInfo(QStringLiteral("")).isNull());

    CZQAGENT_PrinterList list;
    CZQAGENT_PrinterItem* item = list.Add();
    item->Set_MAC_Addr("00.1b.a9.ff.0a.5c");
    item->Set_IP_Addr("10.9.0.3");
    EXPECT_EQ(CZQAGENT_WXNP_Polling::Get_IP_From_MAC(list, "00.1b.a9.ff.0a.5c"), std::optional<std::string>("10.9.0.3"));
    const auto start = std::chrono::steady_clock::now();
    // An unknown MAC is not answered at once: the call takes about a tenth of a second before it
    // returns nothing, so a caller that asks in a loop does not spin.
    EXPECT_EQ(CZQAGENT_WXNP_Polling::Get_IP_From_MAC(list, "00.00.00.00.00.00"), std::nullopt);
    EXPECT_GE(elapsedSince(start), 90ms);
    // Checked after a hit and a miss, so neither way out may leave the list locked.
    EXPECT_EQ(list.mutexStatus(), 0);
}
