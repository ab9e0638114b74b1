// Simulated devices for the discovery tests. A DiscoveryDevice answers the interface query
// (0x01) with its MAC and address, the device-ID query (0x30) with its device ID, the version
// (0x50) and service-attribute (0x52) queries, each normally unless the test gives that command
// another answer (silence, a refusal, or any datagrams it builds). An AnswerFlood answers one
// interface query from many addresses at once.
#pragma once

#include "WxnpSim.h"

#include <QByteArray>

#include <netinet/in.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class DiscoveryDevice {
public:
    static constexpr uint8_t kInterface = 0x01;
    static constexpr uint8_t kDeviceID = 0x30;
    static constexpr uint8_t kVersion = 0x50;
    static constexpr uint8_t kAttribute = 0x52;

    // The device at `address` on `port` (0: a free one), also receiving on `also`.
    DiscoveryDevice(const char* address, uint16_t port, const QByteArray& mac, const QByteArray& deviceID,
                    const std::vector<WxnpListen>& also = {});
    bool ok() const { return m_sim.ok(); }
    uint16_t port() const { return m_sim.port(); }
    QString address() const { return m_sim.address(); }
    QByteArray mac() const { return m_mac; }
    QString macText() const;   // "00.11.22.33.44.55"
    WxnpSim& sim() { return m_sim; }

    void setDeviceID(const QByteArray& deviceID);
    void setAttribute(uint32_t attribute);
    // Replaces the answer to a command; normal() puts the device's own answer back.
    void answer(uint8_t command, WxnpQueryAnswerer answerer);
    void silent(uint8_t command);
    void refuse(uint8_t command, uint16_t error = 1);
    void normal(uint8_t command);

    // The device's own answers to `request`.
    QByteArray interfaceAnswer(const WxnpRequest& request, const QString& payloadAddress = QString()) const;
    QByteArray deviceIDAnswer(const WxnpRequest& request) const;
    QByteArray attributeAnswer(const WxnpRequest& request) const;

    // Requests of a command (0x0200 | command) that arrived.
    size_t count(uint8_t command) const;
    // Distinct senders (address and port) of a command's requests: the sockets, and so the
    // threads, that asked.
    size_t senders(uint8_t command) const;
    bool waitFor(uint8_t command, size_t count, std::chrono::milliseconds timeout = std::chrono::minutes(2)) const;

private:
    std::vector<QByteArray> respond(const WxnpRequest& request);

    QByteArray m_mac;
    mutable std::mutex m_lock;
    QByteArray m_deviceID;
    uint32_t m_attribute = 0x80000000u;
    std::map<uint8_t, WxnpQueryAnswerer> m_answers;
    WxnpSim m_sim;
};

// `count` sockets on consecutive addresses from `first` (127.0.x.y), all on `port`; when an
// interface query arrives at `trigger` each of them answers it with its own address. Logs the
// device-ID queries that reach them and answers them with a device ID when `answerDeviceID`.
class AnswerFlood {
public:
    AnswerFlood(const char* trigger, const char* first, int count, uint16_t port, bool answerDeviceID = false);
    ~AnswerFlood();
    bool ok() const { return m_ok; }
    size_t deviceIDSenders() const;   // distinct sockets that asked any of them for a device ID
    size_t deviceIDQueries() const { return m_deviceIDQueries.load(); }
    size_t answered() const { return m_answered.load(); }

private:
    void run();

    std::vector<std::pair<int, in_addr_t>> m_sockets;   // [0] is the trigger
    bool m_ok = true;
    bool m_answerDeviceID = false;
    std::atomic<bool> m_stop {false};
    std::atomic<size_t> m_answered {0};
    std::atomic<size_t> m_deviceIDQueries {0};
    mutable std::mutex m_lock;
    std::set<std::pair<in_addr_t, in_port_t>> m_deviceIDSenders;
    std::thread m_thread;
};

// An interface answer in wire form for `request`, from a device with this MAC and address.
QByteArray interfaceAnswerFor(const WxnpRequest& request, const QByteArray& mac, const QString& address);
