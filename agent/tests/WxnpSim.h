// A simulated WXNP device for the tests: a UDP peer bound to 127.0.0.x that logs every request
// and answers as a push-scan device would, or as a script says. It can also receive on further
// addresses (a broadcast address shared with other devices, a multicast group); its answers
// always leave from its own address.
#pragma once

#include <QByteArray>
#include <QString>

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct WxnpRequest {
    std::chrono::steady_clock::time_point at;
    int64_t clockSeconds = 0;   // the agent clock's seconds (of the clock the sim was given)
    QByteArray wire;            // as received
    sockaddr_in from {};
    uint16_t code = 0;
    uint16_t sequence = 0;
    uint16_t session = 0;
    uint32_t payloadLength = 0;
    uint16_t subCommand = 0xFFFF;   // notify requests only
    uint32_t stamp = 0;
    QByteArray label;               // 64 bytes
    QByteArray at92;                // 20 bytes
    uint32_t appLength = 0;
    QByteArray appData;
    QString receivedOn;             // the address of the socket it arrived on
    QString labelText() const;      // the UTF-16BE label up to its first zero unit
};

// A further address the device receives on, bound with SO_REUSEADDR on the device's port;
// `group`: a multicast group, joined on the device's own address.
struct WxnpListen {
    std::string address;
    bool group = false;
};

// Answers to a query (any command but notify) that is not scripted: zero or more datagrams.
using WxnpQueryAnswerer = std::function<std::vector<QByteArray>(const WxnpRequest&)>;

// One scripted answer: a status with its interrupt data, a raw datagram, or silence.
struct WxnpAnswer {
    enum Kind { Status, Raw, Silent } kind = Status;
    uint16_t status = 0;
    QByteArray interruptData;
    std::optional<uint32_t> n;   // the n to state (default: the data's length)
    uint16_t error = 0;
    QByteArray raw;
    static WxnpAnswer ok(uint16_t status = 0) { return {Status, status, {}, {}, 0, {}}; }
    static WxnpAnswer event(const QByteArray& data) { return {Status, 0x8000, data, {}, 0, {}}; }
    static WxnpAnswer silent() { return {Silent, 0, {}, {}, 0, {}}; }
    static WxnpAnswer refused(uint16_t error) { return {Status, 0, {}, {}, error, {}}; }
    static WxnpAnswer rawDatagram(const QByteArray& bytes) { return {Raw, 0, {}, {}, 0, bytes}; }
};

class WxnpSim {
public:
    static constexpr uint32_t kStamp = 0x5A17C0DE;

    // Binds `address` on `port` (0: any free port). `clock` reads the agent clock for the log.
    WxnpSim(const char* address, uint16_t port, std::function<int64_t()> clock = {},
            const std::vector<WxnpListen>& also = {});
    ~WxnpSim();
    bool ok() const { return m_fd >= 0 && m_alsoOk; }
    uint16_t port() const { return m_port; }
    QString address() const { return m_address; }

    // Answers for the next requests of a notify sub-command (or of a query command, given as
    // 0x100 + command), taken in order; without one the device answers status 0 (register: stamp
    // kStamp; acknowledgement: n = 36 and the last event's data).
    void script(uint16_t subCommand, std::vector<WxnpAnswer> answers);
    void pressButton(const QByteArray& eventData);   // the next poll answers 0x8000 with the data
    void setSilent(bool silent) { m_silent = silent; }
    void setQueryAnswerer(WxnpQueryAnswerer answerer);

    std::vector<WxnpRequest> requests() const;
    std::vector<WxnpRequest> requestsOf(uint16_t subCommand) const;
    size_t count() const;
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::minutes(2)) const;
    bool waitForSubCommand(uint16_t subCommand, size_t count = 1,
                           std::chrono::milliseconds timeout = std::chrono::minutes(2)) const;
    void clear();

    // A notify reply in wire form for `request`.
    static QByteArray notifyReply(const WxnpRequest& request, uint16_t status, uint32_t stamp,
                                  const QByteArray& interruptData, std::optional<uint32_t> n = {},
                                  uint16_t error = 0);
    // A query reply in wire form: header (code, sequence and session of `request`, `error`) and
    // `payload`.
    static QByteArray queryReply(const WxnpRequest& request, const QByteArray& payload, uint16_t error = 0);
    // Sends raw bytes from this device's socket to the sender of `request`.
    void sendTo(const WxnpRequest& request, const QByteArray& bytes) const;

private:
    void run();
    std::vector<QByteArray> answerFor(const WxnpRequest& request);
    bool listenAlso(const WxnpListen& listen);

    int m_fd = -1;
    std::vector<std::pair<int, QString>> m_also;   // further sockets and their addresses
    bool m_alsoOk = true;
    uint16_t m_port = 0;
    QString m_address;
    std::function<int64_t()> m_clock;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_silent {false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrived;
    std::vector<WxnpRequest> m_requests;
    std::map<uint16_t, std::deque<WxnpAnswer>> m_script;
    WxnpQueryAnswerer m_queryAnswerer;
    QByteArray m_lastEvent;
};

// Big-endian helpers for building datagrams by hand.
void putBE16(QByteArray& b, int offset, uint16_t v);
void putBE32(QByteArray& b, int offset, uint32_t v);
uint16_t getBE16(const QByteArray& b, int offset);
uint32_t getBE32(const QByteArray& b, int offset);
