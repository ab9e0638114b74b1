// The simulated WXNP device.
#include "WxnpSim.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Simulates a WXNP device over UDP: one thread receives datagrams, decodes them, picks an answer,
// logs the request and then sends the replies. Tests steer it from other threads by queueing
// scripted answers or installing a query answerer, and follow it through the log and its condition
// variable. m_lock guards the script, log, answerer and last event. The sockets are fixed before
// the thread starts and closed after it ends, so they need no lock.
void putBE16(QByteArray& b, int offset, uint16_t v)
{
    b[offset] = char(v >> 8);
    b[offset + 1] = char(v);
}

void putBE32(QByteArray& b, int offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char(v >> (24 - 8 * i));
}

uint16_t getBE16(const QByteArray& b, int offset)
{
    // A field past the end reads as 0, so run() can decode a truncated datagram without checking
    // each header field.
    if (offset + 2 > b.size())
        return 0;
    return uint16_t(uint8_t(b[offset]) << 8 | uint8_t(b[offset + 1]));
}

uint32_t getBE32(const QByteArray& b, int offset)
{
    if (offset + 4 > b.size())
        return 0;
    return uint32_t(uint8_t(b[offset])) << 24 | uint32_t(uint8_t(b[offset + 1])) << 16 |
           uint32_t(uint8_t(b[offset + 2])) << 8 | uint32_t(uint8_t(b[offset + 3]));
}

QString WxnpRequest::labelText() const
{
    QString text;
    // Takes two bytes at a time, high byte first, and stops at a zero unit: 00 41 00 42 00 00
    // gives "AB". An odd last byte is ignored.
    for (int i = 0; i + 1 < label.size(); i += 2) {
        const char16_t unit = char16_t(uint8_t(label[i]) << 8 | uint8_t(label[i + 1]));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

WxnpSim::WxnpSim(const char* address, uint16_t port, std::function<int64_t()> clock,
                 const std::vector<WxnpListen>& also)
    : m_address(QString::fromLatin1(address)), m_clock(std::move(clock))
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        // With -1 here and no thread started, the destructor has nothing to join or close for this
        // socket.
        m_fd = -1;
        return;
    }
    socklen_t len = sizeof(a);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Port 0 lets the system choose, so the real port is read back. The additional sockets bind to
    // it and therefore have to come later.
    m_port = ntohs(a.sin_port);
    for (const WxnpListen& listen : also)
        m_alsoOk = listenAlso(listen) && m_alsoOk;
    m_thread = std::thread([this] { run(); });
}

bool WxnpSim::listenAlso(const WxnpListen& listen)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_port);
    inet_pton(AF_INET, listen.address.c_str(), &a.sin_addr);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    // A group socket is bound to the group address itself and joins on the interface that owns
    // m_address.
    if (ok && listen.group) {
        ip_mreq membership {};
        membership.imr_multiaddr = a.sin_addr;
        inet_pton(AF_INET, m_address.toLatin1().constData(), &membership.imr_interface);
        ok = ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0;
    }
    if (!ok) {
        ::close(fd);
        return false;
    }
    m_also.emplace_back(fd, QString::fromStdString(listen.address));
    return true;
}

WxnpSim::~WxnpSim()
{
    // Stop, join, then close: run() may still be polling these descriptors until the join returns.
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    for (const auto& also : m_also)
        ::close(also.first);
}

void WxnpSim::setQueryAnswerer(WxnpQueryAnswerer answerer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_queryAnswerer = std::move(answerer);
}

QByteArray WxnpSim::queryReply(const WxnpRequest& request, const QByteArray& payload, uint16_t error)
{
    QByteArray b(16, '\0');
    b.replace(0, 4, "WXNP");
    b[4] = char(0x82);
    b[5] = char(request.code & 0xFF);
    putBE16(b, 6, error);
    putBE16(b, 8, request.sequence);
    putBE16(b, 10, request.session);
    // The length covers the payload alone: 23 bytes of payload make a datagram of 39 with 23 in
    // this field.
    putBE32(b, 12, uint32_t(payload.size()));
    return b + payload;
}

void WxnpSim::script(uint16_t subCommand, std::vector<WxnpAnswer> answers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Appends to what is already queued. Each answer serves one request, after which the default
    // behaviour returns.
    for (auto& a : answers)
        m_script[subCommand].push_back(std::move(a));
}

void WxnpSim::pressButton(const QByteArray& eventData)
{
    script(2, {WxnpAnswer::event(eventData)});
}

std::vector<WxnpRequest> WxnpSim::requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::vector<WxnpRequest> WxnpSim::requestsOf(uint16_t subCommand) const
{
    std::vector<WxnpRequest> out;
    for (const auto& r : requests())
        if (r.subCommand == subCommand)
            out.push_back(r);
    return out;
}

size_t WxnpSim::count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests.size();
}

bool WxnpSim::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The condition is tested before sleeping too, so requests logged earlier count. clear()
    // lowers the number again.
    return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

bool WxnpSim::waitForSubCommand(uint16_t subCommand, size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_arrived.wait_for(lock, timeout, [&] {
        size_t n = 0;
        for (const auto& r : m_requests)
            n += r.subCommand == subCommand;
        return n >= count;
    });
}

void WxnpSim::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Empties the log only; queued answers and the remembered event stay.
    m_requests.clear();
}

QByteArray WxnpSim::notifyReply(const WxnpRequest& request, uint16_t status, uint32_t stamp,
                                const QByteArray& interruptData, std::optional<uint32_t> n, uint16_t error)
{
    // A fixed part of 28 bytes, the data, then four zero bytes: 10 bytes of data make 42, and the
    // length field below holds 42 - 16 = 26.
    QByteArray b(28 + interruptData.size() + 4, '\0');
    b.replace(0, 4, "WXNP");
    b[4] = char(0x82);
    b[5] = char(0x32);
    putBE16(b, 6, error);
    putBE16(b, 8, request.sequence);
    putBE16(b, 10, request.session);
    putBE32(b, 12, uint32_t(b.size() - 16));
    putBE16(b, 16, request.subCommand);
    putBE16(b, 18, status);
    putBE32(b, 20, stamp);
    // Passing n lets a test announce a data size that differs from the bytes really sent.
    putBE32(b, 24, n.value_or(uint32_t(interruptData.size())));
    b.replace(28, interruptData.size(), interruptData);
    return b;
}

void WxnpSim::sendTo(const WxnpRequest& request, const QByteArray& bytes) const
{
    ::sendto(m_fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&request.from),
             sizeof(request.from));
}

std::vector<QByteArray> WxnpSim::answerFor(const WxnpRequest& request)
{
    // Notify requests are keyed by sub-command, other codes by 0x100 plus the low byte: 0x0230
    // looks up 0x130, clear of small sub-command numbers.
    const uint16_t key = request.code == 0x0232 ? request.subCommand : uint16_t(0x100 + (request.code & 0xFF));
    WxnpAnswer answer = WxnpAnswer::ok();
    bool scripted = false;
    WxnpQueryAnswerer queryAnswerer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_script.find(key);
        if (it != m_script.end() && !it->second.empty()) {
            answer = it->second.front();
            it->second.pop_front();
            scripted = true;
        }
        // Remembered even if the answer is then withheld, so a later sub-command 5 can still fetch
        // the event.
        if (request.subCommand == 2 && answer.status == 0x8000)
            m_lastEvent = answer.interruptData;
        // Copied so that it runs without the lock; an answerer that calls requests() or count()
        // would otherwise deadlock.
        queryAnswerer = m_queryAnswerer;
    }
    // Checked after the queue was popped, so a scripted answer is used up even when silence
    // suppresses it.
    if (m_silent.load() || answer.kind == WxnpAnswer::Silent)
        return {};
    if (answer.kind == WxnpAnswer::Raw)
        return {answer.raw};
    if (request.code != 0x0232) {
        // Queries are answered by script or by the query answerer only.
        if (!scripted && queryAnswerer)
            return queryAnswerer(request);
        return {};
    }
    uint32_t stamp = 0;
    QByteArray data = answer.interruptData;
    if (request.subCommand == 1)
        stamp = kStamp;
    // Without a script, sub-command 5 repeats the last event's data; a scripted answer keeps its
    // own.
    if (request.subCommand == 5 && !scripted) {
        std::lock_guard<std::mutex> guard(m_lock);
        data = m_lastEvent;
    }
    return {notifyReply(request, answer.status, stamp, data, answer.n, answer.error)};
}

void WxnpSim::run()
{
    std::vector<pollfd> fds {{m_fd, POLLIN, 0}};
    for (const auto& also : m_also)
        fds.push_back({also.first, POLLIN, 0});
    size_t next = 0;   // the socket read first, in turn, so that none starves the others
    while (!m_stop.load()) {
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        size_t ready = fds.size();
        // Searches from `next` and wraps round, stopping at the first readable socket. With three
        // sockets and next = 2 the order is 2, 0, 1. One datagram is read per pass.
        for (size_t i = 0; i < fds.size() && ready == fds.size(); ++i)
            if (fds[(next + i) % fds.size()].revents & POLLIN)
                ready = (next + i) % fds.size();
        next = (next + 1) % fds.size();
        // poll() can also return for an error flag alone, which leaves nothing to read.
        if (ready == fds.size())
            continue;
        char buffer[2048];
        WxnpRequest r;
        socklen_t len = sizeof(r.from);
        const ssize_t n =
            ::recvfrom(fds[ready].fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&r.from), &len);
        if (n < 0)
            continue;
        // Index 0 is the main socket, so additional socket k sits at k + 1 in fds.
        r.receivedOn = ready == 0 ? m_address : m_also[ready - 1].second;
        r.at = std::chrono::steady_clock::now();
        r.clockSeconds = m_clock ? m_clock() : 0;
        r.wire = QByteArray(buffer, int(n));
        r.code = getBE16(r.wire, 4);
        r.sequence = getBE16(r.wire, 8);
        r.session = getBE16(r.wire, 10);
        r.payloadLength = getBE32(r.wire, 12);
        // Application data starts at byte 116, so a shorter notify request keeps the defaults in
        // these fields.
        if (r.code == 0x0232 && n >= 116) {
            r.subCommand = getBE16(r.wire, 16);
            r.stamp = getBE32(r.wire, 20);
            r.label = r.wire.mid(24, 64);
            r.at92 = r.wire.mid(92, 20);
            r.appLength = getBE32(r.wire, 112);
            r.appData = r.wire.mid(116);
        }
        const std::vector<QByteArray> replies = answerFor(r);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Logged before any reply leaves, so a peer that has received its answer can count on
            // finding the request in the log.
            m_requests.push_back(r);
        }
        // Replies go out from the main socket even when the request came in on another, so the
        // sender address is the device's own, not a group or broadcast one.
        for (const QByteArray& reply : replies)
            ::sendto(m_fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr*>(&r.from), len);
        m_arrived.notify_all();
    }
}
