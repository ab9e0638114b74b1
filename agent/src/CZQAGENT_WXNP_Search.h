// The discovery of WXNP devices on the computer's local networks: pass after pass it asks every
// active Ethernet interface and the all-hosts group for devices, keeps the devices found,
// posts their list to its observers and removes devices that fall silent. Nothing in the agent
// starts it; it is a component of its own.
#pragma once

#include "AgentContext.h"
#include "CZQAGENT_DeviceInfo.h"
#include "CZQAGENT_PrinterList.h"
#include "MakePrinterList.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

inline constexpr char kWXNPDeviceNotification[] = "CZQNK2_WXNPDeviceNotification";

class CZQAGENT_WXNP_Search {
public:
    // Devices beyond this many are left out of the list, with a log line.
    static constexpr size_t kMaxDevices = 256;

    // Called at once, on the search's own threads and with the device list locked, each time
    // the list changed; getWXNPDeviceList() is valid during the call. An observer must not stop
    // the search.
    using Observer = std::function<void(const char* notification, CZQAGENT_WXNP_Search& search)>;

    explicit CZQAGENT_WXNP_Search(nimbrel::AgentContext context = nimbrel::AgentContext::fromEnvironment());
    ~CZQAGENT_WXNP_Search();   // stops the search
    CZQAGENT_WXNP_Search(const CZQAGENT_WXNP_Search&) = delete;
    CZQAGENT_WXNP_Search& operator=(const CZQAGENT_WXNP_Search&) = delete;

    // Where the interfaces come from (getifaddrs unless a test hands in its own) and where the
    // multicast thread asks (224.0.0.1); set before the search starts.
    void setInterfaceSource(DiscoveryInterfaceSource source) { m_discovery.interfaces = std::move(source); }
    void setMulticastAddress(in_addr_t address) { m_discovery.multicast = address; }

    int addObserver(Observer observer);   // a token for removeObserver
    void removeObserver(int token);

    // Starts the search thread, unless one runs.
    void startWXNPThread();
    // Ends the search and returns once the search thread and every removal check have ended.
    // A pass that runs is finished first; a removal check stops at its next wait step.
    void stopWXNPSearch();

    const std::vector<CZQAGENT_DeviceInfo>* getWXNPDeviceList() const { return mWXNPDeviceList; }
    int threadStatus() const { return mThreadStatus.load(); }   // 0 not started, 1 running, 2 ended
    // The devices found so far (lock it around a walk).
    CZQAGENT_PrinterList& printerList() { return pList; }

private:
    void startWXNPSearch();
    void registerNewDevice(CZQAGENT_PrinterList& answers);
    bool makeCanddidatePrinterList(CZQAGENT_PrinterList& answers);
    void detachDeletePrinterlist();
    void deletePrinterItem(const std::string& ip);
    void postNotifictionToDeviceManager();   // with pList locked
    void joinRemovalChecks();

    nimbrel::AgentContext m_context;
    DiscoveryContext m_discovery;

    std::atomic<bool> exitFlg {false};
    const std::vector<CZQAGENT_DeviceInfo>* mWXNPDeviceList = nullptr;
    CZQAGENT_PrinterList pList;
    CZQAGENT_PrinterList CandidateDeletePList;
    std::atomic<int> FinishDeleteThreadNum {0};
    std::atomic<int> CandidateDeleteDeviceNum {0};
    std::atomic<int> mThreadStatus {0};

    std::thread m_thread;
    std::mutex m_checksMutex;
    std::vector<std::thread> m_checks;
    std::mutex m_observersMutex;
    std::map<int, Observer> m_observers;
    int m_nextObserver = 1;
};
