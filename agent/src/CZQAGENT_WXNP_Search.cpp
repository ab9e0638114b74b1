// The discovery's search thread, registration, removal checks and posted list.
#include "CZQAGENT_WXNP_Search.h"

#include "AgentLog.h"
#include "CZQAGENT_WXNP_Transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>

namespace {

// Searches the network in repeated passes on one thread and keeps the list of devices found,
// adding new ones while a pass is running. After a pass, listed devices that did not answer become
// candidates, and each is asked again on a thread of its own before it is removed. Additions and
// removals are posted to the observers while pList is locked. Two counters, the candidates and the
// finished checks, hold back the next removal batch until they are equal. Stopping ends the search
// thread first and then joins the checks.
constexpr int kRetrySeconds = 5;

// A copy of the pass's answers, so that registering and posting do not hold the pass list.
void copyList(CZQAGENT_PrinterList& from, CZQAGENT_PrinterList& to)
{
    from.Lock();
    for (const CZQAGENT_PrinterItem* item = from.First(); item; item = CZQAGENT_PrinterList::Next(item))
        to.Add()->Copy(*item);
    from.UnLock();
}

bool allOver(CZQAGENT_THREAD_LIST& threads)
{
    threads.Lock();
    const bool over = threads.AllOver();
    threads.UnLock();
    return over;
}

}  // namespace

CZQAGENT_WXNP_Search::CZQAGENT_WXNP_Search(nimbrel::AgentContext context) : m_context(std::move(context))
{
    m_discovery.port = m_context.port;
    m_discovery.clock = m_context.clock;
}

CZQAGENT_WXNP_Search::~CZQAGENT_WXNP_Search()
{
    // The search thread and the removal checks use this object, so they must have ended before its
    // members are destroyed.
    stopWXNPSearch();
}

int CZQAGENT_WXNP_Search::addObserver(Observer observer)
{
    std::lock_guard<std::mutex> lock(m_observersMutex);
    // Tokens count upwards and are not handed out again after a removal, so an old token cannot
    // remove a newer observer.
    const int token = m_nextObserver++;
    m_observers.emplace(token, std::move(observer));
    return token;
}

void CZQAGENT_WXNP_Search::removeObserver(int token)
{
    std::lock_guard<std::mutex> lock(m_observersMutex);
    m_observers.erase(token);
}

void CZQAGENT_WXNP_Search::startWXNPThread()
{
    // A joinable thread with status 2 has finished its work but still has to be joined, because
    // assigning to a joinable std::thread terminates the program.
    if (m_thread.joinable()) {
        if (mThreadStatus.load() != 2)
            return;   // still searching
        m_thread.join();
    }
    exitFlg.store(false);
    // Reset before the thread starts: a leftover 2 from the last run would make the new search
    // look finished.
    mThreadStatus.store(0);
    m_thread = std::thread([this] { startWXNPSearch(); });
}

void CZQAGENT_WXNP_Search::stopWXNPSearch()
{
    exitFlg.store(true);
    if (m_thread.joinable()) {
        while (mThreadStatus.load() != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_thread.join();
    }
    // Comes after the join above: only the search thread starts checks, so none can be added any
    // more.
    joinRemovalChecks();
}

void CZQAGENT_WXNP_Search::joinRemovalChecks()
{
    std::vector<std::thread> checks;
    {
        std::lock_guard<std::mutex> lock(m_checksMutex);
        // The threads are moved out under the lock and joined outside it, so the mutex is not held
        // during the wait.
        checks.swap(m_checks);
    }
    for (std::thread& check : checks)
        check.join();
}

void CZQAGENT_WXNP_Search::startWXNPSearch()
{
    mThreadStatus.store(1);
    pList.Lock();
    pList.Clear();
    pList.UnLock();
    // Equal counters mean that no batch is outstanding, so a new search starts with both at zero.
    FinishDeleteThreadNum.store(0);
    CandidateDeleteDeviceNum.store(0);
    bool firstPass = true;
    bool walkFailed = false;
    try {
        while (!exitFlg.load()) {
            auto answers = std::make_unique<CZQAGENT_PrinterList>();
            auto threads = std::make_unique<CZQAGENT_THREAD_LIST>();
            if (CZQAGENT_WrapMakePrinerList::MakePrinterList(answers.get(), threads.get(), m_discovery) != 0) {
                if (!walkFailed)
                    nimbrelLog() << "discovery: the network interfaces cannot be read; trying again every"
                                 << kRetrySeconds << "s";
                walkFailed = true;
                // Waiting in steps of one second lets a stop request cut the pause short.
                for (int second = 0; second < kRetrySeconds && !exitFlg.load(); ++second)
                    m_context.clock->sleepOneSecond();
                threads.reset();   // the threads first: they use the answer list
                continue;
            }
            walkFailed = false;
            // Each round copies the whole answer list again; registerNewDevice skips the MAC
            // addresses it already knows, so repeats do no harm.
            while (!allOver(*threads)) {
                m_context.clock->sleepOneSecond();
                CZQAGENT_PrinterList found;
                copyList(*answers, found);
                registerNewDevice(found);
            }
            // A removal batch starts only when the last one has finished, and not once the
            // search is to end.
            if (!firstPass && !exitFlg.load() && FinishDeleteThreadNum.load() == CandidateDeleteDeviceNum.load() &&
                makeCanddidatePrinterList(*answers))
                detachDeletePrinterlist();
            // The first pass makes no candidates, since the list was cleared at the start and
            // holds only what that pass has just found.
            firstPass = false;
            threads.reset();
        }
    } catch (const std::exception& e) {
        nimbrelLog() << "discovery ended by an exception:" << e.what();
    }
    // Set after an exception too, because stopWXNPSearch waits for this value and would otherwise
    // wait forever.
    mThreadStatus.store(2);
}

void CZQAGENT_WXNP_Search::registerNewDevice(CZQAGENT_PrinterList& answers)
{
    pList.Lock();
    bool added = false;
    size_t count = pList.Count();
    size_t dropped = 0;
    for (const CZQAGENT_PrinterItem* answer = answers.First(); answer; answer = CZQAGENT_PrinterList::Next(answer)) {
        // Entries added in this loop are found as well, so two answers with the same MAC address
        // make one device.
        if (pList.FindMAC(answer->Get_MAC_Addr()))
            continue;
        if (count >= kMaxDevices) {
            ++dropped;
            continue;
        }
        pList.Add()->Copy(*answer);
        ++count;
        added = true;
    }
    if (dropped)
        nimbrelLog() << "discovery: the device list is full at" << kMaxDevices << "devices;" << dropped
                     << "more left out";
    // One post covers all additions of the call, and it is made before the unlock because the post
    // reads pList.
    if (added)
        postNotifictionToDeviceManager();
    pList.UnLock();
}

bool CZQAGENT_WXNP_Search::makeCanddidatePrinterList(CZQAGENT_PrinterList& answers)
{
    // The three locks are taken in the order pList, answers, candidates and released in reverse;
    // code that needs several of them should keep to this order.
    pList.Lock();
    answers.Lock();
    CandidateDeletePList.Lock();
    // Both counters go back to zero even if no candidate follows, so a pass without candidates
    // leaves the next one free to start a batch.
    FinishDeleteThreadNum.store(0);
    CandidateDeleteDeviceNum.store(0);
    CandidateDeletePList.Clear();
    for (const CZQAGENT_PrinterItem* item = pList.First(); item; item = CZQAGENT_PrinterList::Next(item))
        if (!answers.FindMAC(item->Get_MAC_Addr()))
            CandidateDeletePList.Add()->Copy(*item);
    const bool any = CandidateDeletePList.First() != nullptr;
    CandidateDeletePList.UnLock();
    answers.UnLock();
    pList.UnLock();
    return any;
}

void CZQAGENT_WXNP_Search::detachDeletePrinterlist()
{
    joinRemovalChecks();   // the last batch has counted itself finished
    CandidateDeletePList.Lock();
    // The target is set before any check starts. With three candidates, the next batch has to wait
    // until the finished count reaches 3.
    CandidateDeleteDeviceNum.store(int(CandidateDeletePList.Count()));
    for (const CZQAGENT_PrinterItem* candidate = CandidateDeletePList.First(); candidate;
         candidate = CZQAGENT_PrinterList::Next(candidate)) {
        // The address is copied into the thread's function, which can outlive both this loop and
        // the list entry.
        const std::string ip = candidate->Get_IP_Addr();
        try {
            std::lock_guard<std::mutex> lock(m_checksMutex);
            m_checks.emplace_back([this, ip] { deletePrinterItem(ip); });
        } catch (const std::system_error& e) {
            nimbrelLog() << "discovery: no thread for the removal check of" << ip.c_str() << ":" << e.what();
            // A check that could not start counts as finished; otherwise the counters would never
            // match again and no later batch could begin. The device stays listed.
            FinishDeleteThreadNum.fetch_add(1);
        }
    }
    CandidateDeletePList.UnLock();
}

// Asks one candidate for its device ID and removes it from pList if no answer comes. When no
// socket can be opened the device stays, since nothing was learned about it.
void CZQAGENT_WXNP_Search::deletePrinterItem(const std::string& ip)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket >= 0) {
        const CZQAGENT_WXNP_Transfer transfer(m_context.port, m_context.clock, [this] { return exitFlg.load(); });
        std::vector<char> deviceID(kDeviceIDSize, '\0');
        // Only silence removes a device; a refusal is an answer.
        if (transfer.GetDeviceID_SA(socket, ip.c_str(), deviceID.data(), kDeviceIDSize) == -1) {
            pList.Lock();
            for (CZQAGENT_PrinterItem* item = pList.First(); item; item = CZQAGENT_PrinterList::Next(item)) {
                if (ip == item->Get_IP_Addr()) {
                    pList.MoveTo(item);
                    pList.Delete();
                    // The loop has to end here, because item was just deleted and Next must not be
                    // called on it.
                    break;
                }
            }
            postNotifictionToDeviceManager();
            pList.UnLock();
        }
        ::close(socket);
    }
    // Counted last and on every path through the socket test, as the search thread compares this
    // number before it starts another batch.
    FinishDeleteThreadNum.fetch_add(1);
}

// The caller must hold the pList lock: the list is walked here without taking it, and the lock
// also keeps the search thread and a removal check from setting mWXNPDeviceList at the same time.
void CZQAGENT_WXNP_Search::postNotifictionToDeviceManager()
{
    std::vector<CZQAGENT_DeviceInfo> devices;
    for (const CZQAGENT_PrinterItem* item = pList.First(); item; item = CZQAGENT_PrinterList::Next(item)) {
        CZQAGENT_DeviceInfo info = CZQAGENT_DeviceInfo::initWithDeviceName(
            QString::fromUtf8(item->Get_Product()), QString(), QString::fromLatin1(item->Get_MAC_Addr()),
            QString::fromLatin1(item->Get_IP_Addr()), false, QString());
        info.setNoPushScan(item->Get_NOPUSH());
        info.setConnect(true);
        devices.push_back(std::move(info));
    }
    std::vector<Observer> observers;
    {
        // The observers are copied so that they run without this mutex and can add or remove
        // observers themselves. One removed during the post may still be called this once.
        std::lock_guard<std::mutex> lock(m_observersMutex);
        for (const auto& entry : m_observers)
            observers.push_back(entry.second);
    }
    // Points to a local vector and is valid only during the calls below; an observer that needs
    // the devices later must copy them.
    mWXNPDeviceList = &devices;
    for (const Observer& observer : observers) {
        // Caught for each observer separately, so that one failure does not keep the rest from
        // being told.
        try {
            observer(kWXNPDeviceNotification, *this);
        } catch (const std::exception& e) {
            nimbrelLog() << "discovery: an observer failed:" << e.what();
        }
    }
    mWXNPDeviceList = nullptr;
}
