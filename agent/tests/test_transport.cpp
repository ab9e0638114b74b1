// The WXNP transport against a simulated device: wire form, the filters of the wait, time-outs,
// the queries and the byte-order rules.
#include "AgentTestSupport.h"
#include "CZQAGENT_WXNP_Transfer.h"
#include "WXNP_Wire.h"
#include "WxnpSim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>

using namespace nimbrel;
using namespace std::chrono_literals;

namespace {

// Runs the transport over real UDP sockets on the loopback network against a simulator that
// records requests and gives scripted answers, and runs the byte-order functions directly on
// buffers. Tests that need a special reply silence the simulator, start the exchange on a second
// thread, wait until the request has arrived and then send their own datagram to the address it
// came from. The fixture gives each test its own simulator, client socket and shortened clock.
// Wire bytes are read and written with the getBE and putBE helpers, the client's own buffers with
// the wxnp ones in host order.
constexpr auto kSecond = 100ms;

class UdpSocket {
public:
    // Without an address the socket stays unbound and the system picks its port on the first send.
    // With an address and port 0 it sends from that address and a free port.
    explicit UdpSocket(const char* bindAddress = nullptr, uint16_t port = 0)
        : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        if (bindAddress) {
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            inet_pton(AF_INET, bindAddress, &a.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        }
    }
    ~UdpSocket() { ::close(fd); }
    void sendTo(const sockaddr_in& to, const QByteArray& bytes) const
    {
        ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    int fd;
};

// A notify poll request in host order, as the client builds it.
std::vector<uint8_t> pollRequest(uint16_t sequence)
{
    std::vector<uint8_t> r(132, 0);
    wxnp::putRequestHeader(r.data(), wxnp::kCmdNotify, sequence, 116);
    wxnp::put16(r.data(), 16, 2);
    wxnp::put32(r.data(), 20, 0x01020304);
    r[24] = 0;
    r[25] = 'u';
    wxnp::put32(r.data(), 88, 20);
    // 16 is what remains from offset 116 to the end at 132; the 14 characters copied there leave
    // two zero bytes.
    wxnp::put32(r.data(), 112, 16);
    std::memcpy(r.data() + 116, "20240501100000", 14);
    return r;
}

class Transport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.ok()); }

    CZQAGENT_WXNP_Transfer transfer() const { return CZQAGENT_WXNP_Transfer(sim.port(), clock); }
    // Runs one notify exchange on a thread of its own.
    std::future<int> exchangeAsync(std::vector<uint8_t>& request, std::vector<uint8_t>& reply, int* length)
    {
        // The buffers are captured by reference and must outlive the future. Tests declare them
        // before it, so when an assertion leaves a test early, the future's destructor first waits
        // for the exchange to end and the buffers go afterwards.
        return std::async(std::launch::async, [&request, &reply, length, this, t = transfer()] {
            return t.WXNP_TRANSFER_SA(client.fd, "127.0.0.2", request.data(), int(request.size()), reply.data(),
                                      int(reply.size()), 1, length);
        });
    }

    // One second of the transport lasts 100 ms here, so a wait of three seconds takes 300 ms.
    std::shared_ptr<ScaledClock> clock = std::make_shared<ScaledClock>(kSecond);
    WxnpSim sim {"127.0.0.2", 0};
    UdpSocket client;
};

}  // namespace

TEST_F(Transport, NotifyRequestGoesOutBigEndianAndTheCallersBufferIsUnchanged)
{
    std::vector<uint8_t> request = pollRequest(7);
    const std::vector<uint8_t> before = request;
    std::vector<uint8_t> reply(292, 0);
    int length = 0;
    EXPECT_EQ(transfer().GetNotify_SA(client.fd, "127.0.0.2", request.data(), int(request.size()), reply.data(),
                                      int(reply.size()), 1, &length),
              0);
    EXPECT_EQ(request, before);
    ASSERT_EQ(sim.count(), 1u);
    const QByteArray wire = sim.requests()[0].wire;
    EXPECT_EQ(wire.left(6), QByteArray("WXNP\x02\x32", 6));
    EXPECT_EQ(getBE16(wire, 8), 7);
    EXPECT_EQ(getBE32(wire, 12), 116u);
    EXPECT_EQ(getBE16(wire, 16), 2);
    EXPECT_EQ(getBE32(wire, 20), 0x01020304u);
    EXPECT_EQ(wire.mid(24, 2), QByteArray("\0u", 2));   // the label is bytes, never swapped
    EXPECT_EQ(getBE32(wire, 88), 20u);
    EXPECT_EQ(getBE32(wire, 112), 16u);
    // The reply is read back in host order.
    EXPECT_EQ(length, 32);
    // The reply code is the request code with the top bit set: 0x0232 becomes 0x8232.
    EXPECT_EQ(wxnp::get16(reply.data(), 4), 0x8232);
    EXPECT_EQ(wxnp::get16(reply.data(), 8), 7);
}

TEST_F(Transport, DatagramsThatDoNotMatchAreIgnoredAndTheWaitGoesOn)
{
    struct Case {
        const char* name;
        std::function<QByteArray(const WxnpRequest&)> make;
        bool fromOtherAddress = false;
    };
    auto good = [](const WxnpRequest& r) { return WxnpSim::notifyReply(r, 0x8000, 0, QByteArray(36, '\x11')); };
    const Case cases[] = {
        {"wrong sequence", [&](const WxnpRequest& r) { QByteArray b = good(r); putBE16(b, 8, r.sequence + 1); return b; }},
        {"wrong session", [&](const WxnpRequest& r) { QByteArray b = good(r); putBE16(b, 10, 1); return b; }},
        {"wrong code", [&](const WxnpRequest& r) { QByteArray b = good(r); b[5] = 0x30; return b; }},
        {"request code", [&](const WxnpRequest& r) { QByteArray b = good(r); b[4] = 0x02; return b; }},
        {"length field too big", [&](const WxnpRequest& r) { QByteArray b = good(r); putBE32(b, 12, 200); return b; }},
        {"length field too small", [&](const WxnpRequest& r) { QByteArray b = good(r); putBE32(b, 12, 10); return b; }},
        {"under 16 bytes", [&](const WxnpRequest& r) { return good(r).left(15); }},
        {"longer than the buffer", [&](const WxnpRequest& r) {
             QByteArray b = WxnpSim::notifyReply(r, 0, 0, QByteArray(400, '\x22'));
             return b;
         }},
        {"another address", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clear();
        // The key 2 is the sub-command at offset 16 of the request; the simulator then takes the
        // request and sends nothing.
        sim.script(2, {WxnpAnswer::silent()});
        std::vector<uint8_t> request = pollRequest(40);
        std::vector<uint8_t> reply(292, 0);
        int length = 0;
        auto result = exchangeAsync(request, reply, &length);
        ASSERT_TRUE(sim.waitForRequests(1));
        const WxnpRequest r = sim.requests()[0];
        if (c.fromOtherAddress) {
            UdpSocket stranger("127.0.0.9");
            stranger.sendTo(r.from, c.make(r));
        } else {
            sim.sendTo(r, c.make(r));
        }
        // 50 ms is ample for a datagram to arrive on loopback and well short of the 300 ms after
        // which the exchange would give up by itself.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(result.wait_for(0ms), std::future_status::timeout) << "the wait ended on a bad datagram";
        // 0x1234 marks this reply: it comes back at offset 18, where the bad datagrams carried
        // 0x8000 or 0, so the check proves which one was taken.
        sim.sendTo(r, WxnpSim::notifyReply(r, 0x1234, 0, {}));
        EXPECT_EQ(result.get(), 0);
        EXPECT_EQ(wxnp::get16(reply.data(), 18), 0x1234);
        EXPECT_EQ(length, 32);
    }
}

TEST_F(Transport, AReplyFromAnotherPortOfTheDeviceIsAccepted)
{
    sim.script(2, {WxnpAnswer::silent()});
    std::vector<uint8_t> request = pollRequest(3);
    std::vector<uint8_t> reply(292, 0);
    int length = 0;
    auto result = exchangeAsync(request, reply, &length);
    ASSERT_TRUE(sim.waitForRequests(1));
    const WxnpRequest r = sim.requests()[0];
    // The simulator still holds its own port, so binding the same address with port 0 yields a
    // different one. The address must match, the port need not.
    UdpSocket otherPort("127.0.0.2");
    otherPort.sendTo(r.from, WxnpSim::notifyReply(r, 0, 0, {}));
    EXPECT_EQ(result.get(), 0);
}

TEST_F(Transport, AnErrorFieldEndsTheExchangeBeforeCodeAndSequenceAreCompared)
{
    sim.script(2, {WxnpAnswer::silent()});
    std::vector<uint8_t> request = pollRequest(3);
    std::vector<uint8_t> reply(292, 0);
    int length = 0;
    auto result = exchangeAsync(request, reply, &length);
    ASSERT_TRUE(sim.waitForRequests(1));
    const WxnpRequest r = sim.requests()[0];
    // The last argument is the error field. Sequence 999 instead of 3 and the wrong code byte
    // would each get the datagram dropped, so receiving 0x0107 shows that the error is looked at
    // first.
    QByteArray refusal = WxnpSim::notifyReply(r, 0, 0, {}, {}, 0x0107);
    putBE16(refusal, 8, 999);
    refusal[5] = 0x01;
    sim.sendTo(r, refusal);
    EXPECT_EQ(result.get(), 0x0107);
}

TEST_F(Transport, AnEmptyDatagramEndsTheExchangeWithFailure)
{
    // UDP delivers a datagram of zero bytes and the receive then reports length 0. Unlike the
    // 15-byte reply, which is ignored, this has to end in failure.
    sim.script(2, {WxnpAnswer::rawDatagram(QByteArray())});
    std::vector<uint8_t> request = pollRequest(3);
    std::vector<uint8_t> reply(292, 0);
    EXPECT_EQ(transfer().GetNotify_SA(client.fd, "127.0.0.2", request.data(), int(request.size()), reply.data(),
                                      int(reply.size()), 1),
              -1);
}

TEST_F(Transport, WithoutAReplyANotifyGivesUpAfterOneDatagramAndAQueryAfterThree)
{
    sim.setSilent(true);
    std::vector<uint8_t> request = pollRequest(3);
    std::vector<uint8_t> reply(292, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transfer().GetNotify_SA(client.fd, "127.0.0.2", request.data(), int(request.size()), reply.data(),
                                      int(reply.size()), 1),
              -1);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // One datagram is waited on for three scaled seconds, 300 ms. The upper bound of 400 ms gets
    // two real seconds on top for a slow machine.
    EXPECT_GE(elapsed, 3 * kSecond);
    EXPECT_LT(elapsed, 4 * kSecond + 2s);
    EXPECT_EQ(sim.count(), 1u);

    sim.clear();
    // A value that is neither 0 nor a likely version: finding 0 afterwards shows that a failed
    // version query clears its output.
    uint16_t version = 77;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(transfer().GetVersionInfo_SA(client.fd, "127.0.0.2", &version), -1);
    elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(version, 0);
    EXPECT_GE(elapsed, 9 * kSecond);
    EXPECT_EQ(sim.count(), 3u);
    for (const WxnpRequest& r : sim.requests())
        EXPECT_EQ(r.wire, sim.requests()[0].wire);   // the same request each time
}

TEST_F(Transport, NothingIsSentToAMissingOrUnparsableAddress)
{
    std::vector<uint8_t> request = pollRequest(3);
    std::vector<uint8_t> reply(292, 0);
    // An empty string, a host name, an address with three parts and an IPv6 address: names are not
    // looked up, and each of these fails before anything is sent.
    for (const char* address : {"", "scanner.local", "127.0.0", "::1"})
        EXPECT_EQ(transfer().GetNotify_SA(client.fd, address, request.data(), int(request.size()), reply.data(),
                                          int(reply.size()), 1),
                  -1)
            << address;
    // Descriptor 0 counts as no socket, even though the address is good.
    EXPECT_EQ(transfer().GetNotify_SA(0, "127.0.0.2", request.data(), int(request.size()), reply.data(),
                                      int(reply.size()), 1),
              -1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sim.count(), 0u);
}

// ---- queries --------------------------------------------------------------------------------

TEST_F(Transport, DeviceIDIsBoundedByTheOutSizeAndByWhatTheReplyCarries)
{
    struct Case {
        const char* name;
        QByteArray payload;
        int outSize;
        const char* expected;   // nullptr: out untouched
    };
    // Puts a big-endian length before the text. A correct length counts its own two bytes, so the
    // 21-character ID goes with 23.
    auto idPayload = [](uint16_t length, const QByteArray& text) {
        QByteArray p(2, '\0');
        putBE16(p, 0, length);
        return p + text;
    };
    const QByteArray id = "MFG:Ostrel;MDL:ZQ500;";
    // Length 4000 with room for 8192 bytes shows that the out size alone is no limit: the payload
    // holds 10 bytes, and the text comes out empty rather than cut. In the last case payload and
    // out both have 23 bytes, which already leaves out untouched.
    const Case cases[] = {
        {"plain", idPayload(uint16_t(id.size() + 2), id), 256, "MFG:Ostrel;MDL:ZQ500;"},
        {"length 4000 in a 10-byte payload", idPayload(4000, QByteArray(8, 'x')), 8192, ""},
        {"length past the payload", idPayload(30, QByteArray(8, 'x')), 256, ""},
        {"length below 3", idPayload(2, QByteArray()), 256, ""},
        {"payload at the out size", idPayload(uint16_t(id.size() + 2), id), int(id.size()) + 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clear();
        // Query scripts are keyed by 0x100 plus the low byte of the code: 0x0230 is 0x130.
        sim.script(0x130, {WxnpAnswer::silent()});
        std::vector<char> out(size_t(c.outSize), '#');
        auto result = std::async(std::launch::async, [&, t = transfer()] {
            return t.GetDeviceID_SA(client.fd, "127.0.0.2", out.data(), c.outSize);
        });
        ASSERT_TRUE(sim.waitForRequests(1));
        const WxnpRequest r = sim.requests()[0];
        EXPECT_EQ(r.wire.size(), 20);
        EXPECT_EQ(getBE16(r.wire, 4), 0x0230);
        sim.sendTo(r, WxnpSim::queryReply(r, c.payload));
        // The call succeeds in every case, so a caller has to preset the buffer and look at it to
        // learn that no ID came.
        EXPECT_EQ(result.get(), 0);
        if (c.expected)
            EXPECT_STREQ(out.data(), c.expected);
        else
            EXPECT_EQ(out[0], '#');
    }
}

TEST_F(Transport, InterfaceVersionAndAttributeQueriesReadTheirReplies)
{
    QByteArray nic(16, '\0');
    putBE16(nic, 0, 1);
    putBE16(nic, 2, 0x0800);
    // 6 and 4 are the sizes of the two fields that follow: the hardware address at 6 and the IPv4
    // address at 12, which is the simulator's own. Together that makes 16 bytes.
    nic[4] = 6;
    nic[5] = 4;
    nic.replace(6, 6, QByteArray::fromHex("0011223344aa"));
    nic.replace(12, 4, QByteArray::fromHex("7f000002"));
    QByteArray version(2, '\0');
    putBE16(version, 0, 0x0203);
    QByteArray attribute(4, '\0');
    putBE32(attribute, 0, 0x80000001);
    sim.script(0x101, {WxnpAnswer::silent()});
    sim.script(0x150, {WxnpAnswer::silent()});
    sim.script(0x152, {WxnpAnswer::silent()});
    const std::pair<uint16_t, QByteArray> replies[] = {{0x0201, nic}, {0x0250, version}, {0x0252, attribute}};

    uint8_t mac[6] = {};
    uint16_t v = 0;
    uint32_t a = 0;
    // The bitwise or runs all three queries whatever the others return, and yields 0 when all of
    // them did.
    auto result = std::async(std::launch::async, [&, t = transfer()] {
        return t.GetNICInfo_SA(client.fd, "127.0.0.2", mac) | t.GetVersionInfo_SA(client.fd, "127.0.0.2", &v) |
               t.GetServiceAttribute_SA(client.fd, "127.0.0.2", &a);
    });
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(sim.waitForRequests(i + 1));
        const WxnpRequest r = sim.requests()[i];
        EXPECT_EQ(r.code, replies[i].first);
        EXPECT_EQ(r.wire.size(), 16);
        sim.sendTo(r, WxnpSim::queryReply(r, replies[i].second));
    }
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(mac), 6), QByteArray::fromHex("0011223344aa"));
    EXPECT_EQ(v, 0x0203);
    EXPECT_EQ(a, 0x80000001u);
}

TEST_F(Transport, AFailedInterfaceQueryLeavesTheHardwareAddressAlone)
{
    // The device stays silent; a stranger's datagram that looks like an interface reply arrives.
    sim.setSilent(true);
    uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
    auto result = std::async(std::launch::async, [&, t = transfer()] { return t.GetNICInfo_SA(client.fd, "127.0.0.2", mac); });
    ASSERT_TRUE(sim.waitForRequests(1));
    const WxnpRequest r = sim.requests()[0];
    QByteArray nic(16, '\0');
    putBE16(nic, 0, 1);
    putBE16(nic, 2, 0x0800);
    nic[4] = 6;
    nic.replace(6, 6, QByteArray::fromHex("deadbeef0001"));
    UdpSocket stranger("127.0.0.9");
    stranger.sendTo(r.from, WxnpSim::queryReply(r, nic));
    EXPECT_EQ(result.get(), -1);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(mac), 6), QByteArray(6, '\x09'));
}

// ---- byte order -----------------------------------------------------------------------------

TEST(WxnpWire, NotifyReplyConvertsApplicationLengthOnlyInsideTheDatagram)
{
    // Builds a reply of the given size with n at offset 24. n counts the bytes from offset 28 on,
    // and a second number m comes after them, at 28 + n.
    auto reply = [](uint32_t n, int size) {
        std::vector<uint8_t> d(size_t(size), 0);
        const uint8_t head[] = {'W', 'X', 'N', 'P', 0x82, 0x32};
        std::memcpy(d.data(), head, sizeof(head));
        d[27] = uint8_t(n);   // n big-endian
        d[26] = uint8_t(n >> 8);
        d[25] = uint8_t(n >> 16);
        d[24] = uint8_t(n >> 24);
        return d;
    };
    std::vector<uint8_t> inside = reply(4, 40);
    inside[35] = 9;   // m = 9 at 28 + 4
    wxnp::Convert_WXNP_Response(inside.data(), inside.size());
    EXPECT_EQ(wxnp::get32(inside.data(), 24), 4u);
    EXPECT_EQ(wxnp::get32(inside.data(), 32), 9u);

    // With 9, m would take bytes 37 to 40 and miss the end by one; 8 is the largest n that fits.
    // With 0xFFFFFFFC, 28 + n wraps to 24 in 32 bits and would look as if it were inside, so the
    // bounds check has to survive overflow.
    for (uint32_t n : {9u, 0xFFFFFFFCu}) {
        std::vector<uint8_t> past = reply(n, 40);
        past[39] = 7;
        const std::vector<uint8_t> tail(past.begin() + 28, past.end());
        wxnp::Convert_WXNP_Response(past.data(), past.size());
        EXPECT_EQ(wxnp::get32(past.data(), 24), n);
        EXPECT_EQ(std::vector<uint8_t>(past.begin() + 28, past.end()), tail) << n;
    }
    // A datagram too short for its fields is converted no further than it goes.
    std::vector<uint8_t> tiny = {'W', 'X'};
    wxnp::Convert_WXNP_Response(tiny.data(), tiny.size());
    EXPECT_EQ(tiny, (std::vector<uint8_t>{'W', 'X'}));
}

TEST(WxnpWire, RequestRulesSwapTheirFields)
{
    struct Case {
        uint16_t code;
        uint16_t sub;
        // Offsets of the fields that change; the loop below expects the rest of the body to stay
        // as it was.
        std::vector<int> swapped32;
        std::vector<int> swapped16;
        // Picks Convert_WXNP_Request_2. The bytes alone cannot decide it: code 0x0232 with
        // sub-command 2 swaps offset 112 under one rule and 96 under the other.
        bool notifyRule;
    };
    const Case cases[] = {
        {0x0210, 0, {16, 20}, {}, false},
        {0x0230, 0, {16}, {}, false},
        {0x0232, 2, {20, 88, 112}, {16}, true},
        {0x0232, 2, {20, 88, 96}, {16}, false},
        {0x0232, 4, {20, 88, 92}, {16}, false},
        {0x0232, 6, {}, {}, true},   // sub-command above 5: header only
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> d(132, 0);
        // Each body byte holds its own offset, so a swap is visible: at 20 the host bytes 20 21 22
        // 23 become 23 22 21 20.
        for (size_t i = 16; i < d.size(); ++i)
            d[i] = uint8_t(i);
        wxnp::put32(d.data(), 0, wxnp::kMagic);
        wxnp::put16(d.data(), 4, c.code);
        wxnp::put16(d.data(), 16, c.sub);
        const std::vector<uint8_t> host = d;
        auto convert = c.notifyRule ? wxnp::Convert_WXNP_Request_2 : wxnp::Convert_WXNP_Request;
        convert(d.data(), d.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(d.data()), 6), QByteArray("WXNP\x02", 5) + char(c.code & 0xFF));
        for (size_t off = 16; off + 4 <= d.size(); off += 4) {
            const bool is32 = std::find(c.swapped32.begin(), c.swapped32.end(), int(off)) != c.swapped32.end();
            const bool is16 = std::find(c.swapped16.begin(), c.swapped16.end(), int(off)) != c.swapped16.end();
            std::vector<uint8_t> expect(host.begin() + qsizetype(off), host.begin() + qsizetype(off) + 4);
            if (is32)
                std::reverse(expect.begin(), expect.end());
            if (is16)
                std::swap(expect[0], expect[1]);
            EXPECT_EQ(std::vector<uint8_t>(d.begin() + qsizetype(off), d.begin() + qsizetype(off) + 4), expect)
                << "code " << c.code << " sub " << c.sub << " offset " << off;
        }
    }
}
