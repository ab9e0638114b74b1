// Simulated devices for the discovery tests.
#include "DiscoveryDevice.h"

#include <QStringList>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Plays network devices that answer discovery queries: either one device whose replies a test can
// change while it runs, or a crowd of addresses answering one query together. The single device
// leaves its socket to WxnpSim, whose thread calls respond(), and that prefers a test's
// replacement to the built-in answer. Test threads change this state under m_lock and read back
// what arrived from the simulator's request log. The flood polls its own sockets on its own thread
// and shares the reply format with the single device.
QByteArray interfaceAnswerFor(const WxnpRequest& request, const QByteArray& mac, const QString& address)
{
    QByteArray payload(16, '\0');
    putBE16(payload, 0, 1);
    putBE16(payload, 2, 0x0800);
    payload[4] = 6;
    payload[5] = 4;
    // The MAC must have at least six bytes: a shorter one would shrink the payload here and shift
    // the address that follows. Extra bytes are cut off.
    payload.replace(6, 6, mac.left(6));
    in_addr ip {};
    inet_pton(AF_INET, address.toLatin1().constData(), &ip);
    payload.replace(12, 4, QByteArray(reinterpret_cast<const char*>(&ip), 4));
    return WxnpSim::queryReply(request, payload);
}

DiscoveryDevice::DiscoveryDevice(const char* address, uint16_t port, const QByteArray& mac,
                                 const QByteArray& deviceID, const std::vector<WxnpListen>& also)
    : m_mac(mac), m_deviceID(deviceID), m_sim(address, port, {}, also)
{
    // The handler runs on the simulator's thread and uses m_lock and m_answers. m_sim is the last
    // member, so it is destroyed first and joins that thread while both still exist.
    m_sim.setQueryAnswerer([this](const WxnpRequest& request) { return respond(request); });
}

QString DiscoveryDevice::macText() const
{
    QStringList pairs;
    // Going through uint8_t stops sign extension: a byte 0xf1 held in a signed char would
    // otherwise print as fffffff1 instead of f1.
    for (char c : m_mac)
        pairs << QString::asprintf("%02x", unsigned(uint8_t(c)));
    return pairs.join(QLatin1Char('.'));
}

void DiscoveryDevice::setDeviceID(const QByteArray& deviceID)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_deviceID = deviceID;
}

void DiscoveryDevice::setAttribute(uint32_t attribute)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_attribute = attribute;
}

void DiscoveryDevice::answer(uint8_t command, WxnpQueryAnswerer answerer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers[command] = std::move(answerer);
}

void DiscoveryDevice::silent(uint8_t command)
{
    // An empty list sends nothing, yet the entry still counts as a replacement, so respond() does
    // not fall back on the built-in answer.
    answer(command, [](const WxnpRequest&) { return std::vector<QByteArray>(); });
}

void DiscoveryDevice::refuse(uint8_t command, uint16_t error)
{
    answer(command, [error](const WxnpRequest& r) { return std::vector<QByteArray> {WxnpSim::queryReply(r, {}, error)}; });
}

void DiscoveryDevice::normal(uint8_t command)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers.erase(command);
}

QByteArray DiscoveryDevice::interfaceAnswer(const WxnpRequest& request, const QString& payloadAddress) const
{
    // Only a null string selects the device's own address, so a test can make the payload claim an
    // address other than the sender's.
    return interfaceAnswerFor(request, m_mac, payloadAddress.isNull() ? address() : payloadAddress);
}

QByteArray DiscoveryDevice::deviceIDAnswer(const WxnpRequest& request) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QByteArray payload(2, '\0');
    // The length prefix counts its own two bytes, so an ID of 20 bytes is announced as 22.
    putBE16(payload, 0, uint16_t(m_deviceID.size() + 2));
    return WxnpSim::queryReply(request, payload + m_deviceID);
}

QByteArray DiscoveryDevice::attributeAnswer(const WxnpRequest& request) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QByteArray payload(4, '\0');
    putBE32(payload, 0, m_attribute);
    return WxnpSim::queryReply(request, payload);
}

std::vector<QByteArray> DiscoveryDevice::respond(const WxnpRequest& request)
{
    const uint8_t command = uint8_t(request.code & 0xFF);
    // The replacement is copied under the lock and called after its release. It may itself call
    // deviceIDAnswer() or a setter, which take the same non-recursive mutex and would deadlock.
    WxnpQueryAnswerer replaced;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_answers.find(command);
        if (it != m_answers.end())
            replaced = it->second;
    }
    if (replaced)
        return replaced(request);
    switch (command) {
    case kInterface:
        return {interfaceAnswer(request)};
    case kDeviceID:
        return {deviceIDAnswer(request)};
    case kVersion: {
        QByteArray version(2, '\0');
        putBE16(version, 0, 0x0100);
        return {WxnpSim::queryReply(request, version)};
    }
    case kAttribute:
        return {attributeAnswer(request)};
    default:
        return {};
    }
}

size_t DiscoveryDevice::count(uint8_t command) const
{
    size_t n = 0;
    // Compares the whole code, so count(0x30) matches 0x0230 and nothing else with that low byte.
    // requests() returns a copy, which is walked without holding the simulator's lock.
    for (const WxnpRequest& r : m_sim.requests())
        n += r.code == (0x0200 | command);
    return n;
}

size_t DiscoveryDevice::senders(uint8_t command) const
{
    // The set merges repeats: three queries from one socket count once, while two sockets on the
    // same address differ by port.
    std::set<std::pair<in_addr_t, in_port_t>> seen;
    for (const WxnpRequest& r : m_sim.requests())
        if (r.code == (0x0200 | command))
            seen.emplace(r.from.sin_addr.s_addr, r.from.sin_port);
    return seen.size();
}

bool DiscoveryDevice::waitFor(uint8_t command, size_t wanted, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count is checked before the deadline, so requests that have already arrived succeed even
    // with a zero time-out.
    while (count(command) < wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- flood ----------------------------------------------------------------------------------

AnswerFlood::AnswerFlood(const char* trigger, const char* first, int count, uint16_t port, bool answerDeviceID)
    : m_answerDeviceID(answerDeviceID)
{
    in_addr base {};
    inet_pton(AF_INET, first, &base);
    in_addr triggerAddress {};
    inet_pton(AF_INET, trigger, &triggerAddress);
    // Starts at -1 so that the trigger takes index 0, which run() relies on. The first failure
    // ends the loop.
    for (int i = -1; i < count && m_ok; ++i) {
        const in_addr_t address = i < 0 ? triggerAddress.s_addr : htonl(ntohl(base.s_addr) + uint32_t(i));
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = address;
        m_ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        // A socket whose bind failed is kept as well, so the destructor closes it.
        if (fd >= 0)
            m_sockets.emplace_back(fd, address);
    }
    if (m_ok)
        m_thread = std::thread([this] { run(); });
}

AnswerFlood::~AnswerFlood()
{
    m_stop.store(true);
    // The thread must have ended before the sockets are closed, because run() polls and sends on
    // the same descriptors.
    if (m_thread.joinable())
        m_thread.join();
    for (const auto& socket : m_sockets)
        ::close(socket.first);
}

size_t AnswerFlood::deviceIDSenders() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_deviceIDSenders.size();
}

void AnswerFlood::run()
{
    std::vector<pollfd> fds;
    for (const auto& socket : m_sockets)
        fds.push_back({socket.first, POLLIN, 0});
    while (!m_stop.load()) {
        // The 20 ms limit bounds how long an idle thread takes to notice m_stop.
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char buffer[2048];
            sockaddr_in from {};
            socklen_t length = sizeof(from);
            const ssize_t n =
                ::recvfrom(fds[i].fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            // Anything shorter than the 16-byte header is dropped before its fields are read.
            if (n < 16)
                continue;
            const QByteArray wire(buffer, int(n));
            WxnpRequest request;
            request.code = getBE16(wire, 4);
            request.sequence = getBE16(wire, 8);
            if (request.code == 0x0230) {
                m_deviceIDQueries.fetch_add(1);
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_deviceIDSenders.emplace(from.sin_addr.s_addr, from.sin_port);
                }
                if (m_answerDeviceID) {
                    const QByteArray id = "MFG:Ostrel;MDL:Flood;";
                    QByteArray payload(2, '\0');
                    // The ID has 21 bytes, so the prefix holds 23, counting itself as
                    // deviceIDAnswer() does.
                    putBE16(payload, 0, uint16_t(id.size() + 2));
                    const QByteArray reply = WxnpSim::queryReply(request, payload + id);
                    ::sendto(fds[i].fd, reply.constData(), size_t(reply.size()), 0,
                             reinterpret_cast<const sockaddr*>(&from), sizeof(from));
                }
                continue;
            }
            // Only an interface query on the trigger socket starts the flood; the other sockets
            // ignore one sent to them.
            if (i != 0 || request.code != 0x0201)
                continue;
            // In paced bursts, three times over, so that the asker's receive buffer does not
            // drop most of them: every address must reach it.
            for (int round = 0; round < 3; ++round) {
                for (size_t s = 1; s < m_sockets.size(); ++s) {
                    char text[INET_ADDRSTRLEN] = {};
                    in_addr address {m_sockets[s].second};
                    inet_ntop(AF_INET, &address, text, sizeof(text));
                    // A MAC of its own for every address.
                    const QByteArray mac =
                        QByteArray::fromHex("02f1") + QByteArray(reinterpret_cast<const char*>(&address), 4);
                    const QByteArray answer = interfaceAnswerFor(request, mac, QString::fromLatin1(text));
                    ::sendto(m_sockets[s].first, answer.constData(), size_t(answer.size()), 0,
                             reinterpret_cast<const sockaddr*>(&from), sizeof(from));
                    // Counts datagrams, not addresses: 100 answering sockets add 300 over the
                    // three rounds.
                    m_answered.fetch_add(1);
                    if (s % 25 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
}
