// The Bonjour address table over the fake Bonjour backend.
#include "AgentTestSupport.h"
#include "CZQAGENT_Bonjour.h"

#include <ostrel/imagecapture/netservice.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace icl = ostrel::icl;
using namespace std::chrono_literals;

namespace {

// Checks CZQAGENT_Bonjour through the fake backend: services are published as records of raw
// socket addresses, the table browses for them, and the tests look names up until the expected
// address appears. Results arrive with a delay, so lookups after publishing or withdrawing spin
// first. The published services live outside the fixture, which is why it withdraws them after
// each test.
icl::ServiceRecord record(const QString& name, std::vector<icl::SocketAddress> addresses)
{
    icl::ServiceRecord r;
    r.name = name;
    r.addresses = std::move(addresses);
    return r;
}

// `hex` is the address in network order, two digits to a byte: 7f000002 is 127.0.0.2.
icl::SocketAddress v4(const char* hex)
{
    return {AF_INET, QByteArray::fromHex(hex), 80};
}

icl::SocketAddress v6()
{
    return {AF_INET6, QByteArray(15, '\0') + '\1', 80};
}

class BonjourTable : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Holds the name of every service published in these tests; a new one must be added here,
        // or a later test's browse could still find it.
        for (const char* name : {"ZQ A", "ZQ B", "ZQ six"})
            icl::withdrawFakeService(QLatin1String(name), QStringLiteral("_scanner._tcp."));
        spinFor(50ms);
    }
    CZQAGENT_Bonjour table;
};

}  // namespace

TEST_F(BonjourTable, ResolvedIPv4AddressesAreKeptByExactName)
{
    icl::publishFakeService(record(QStringLiteral("ZQ A"), {v4("7f000002"), v6(), v4("7f000003")}));
    icl::publishFakeService(record(QStringLiteral("ZQ six"), {v6()}));
    table.startBrowse();
    ASSERT_TRUE(spinUntil([&] { return !table.ipAddressForBonjourName(QStringLiteral("ZQ A")).isNull(); }));
    spinFor(200ms);
    EXPECT_EQ(table.ipAddressForBonjourName(QStringLiteral("ZQ A")), QStringLiteral("127.0.0.3"));   // the last wins
    EXPECT_TRUE(table.ipAddressForBonjourName(QStringLiteral("zq a")).isNull());
    EXPECT_TRUE(table.ipAddressForBonjourName(QStringLiteral("ZQ six")).isNull());   // IPv6 only: never listed
    const auto device = table.bonjourDeviceFromBonjourName(QStringLiteral("ZQ A"));
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->description().endsWith(QStringLiteral(": ZQ A, 127.0.0.3>")));
}

TEST_F(BonjourTable, ARemovedServiceLeavesAndComesBackWithItsNewAddress)
{
    icl::publishFakeService(record(QStringLiteral("ZQ B"), {v4("7f000004")}));
    table.startBrowse();
    ASSERT_TRUE(spinUntil([&] { return table.ipAddressForBonjourName(QStringLiteral("ZQ B")) == "127.0.0.4"; }));
    icl::withdrawFakeService(QStringLiteral("ZQ B"), QStringLiteral("_scanner._tcp."));
    ASSERT_TRUE(spinUntil([&] { return table.ipAddressForBonjourName(QStringLiteral("ZQ B")).isNull(); }));
    icl::publishFakeService(record(QStringLiteral("ZQ B"), {v4("7f000005")}));
    ASSERT_TRUE(spinUntil([&] { return table.ipAddressForBonjourName(QStringLiteral("ZQ B")) == "127.0.0.5"; }));
    table.stopBrowse();
}

TEST_F(BonjourTable, AddingAndRemovingIgnoreNothing)
{
    table.addBonjourDevice(nullptr);
    table.removeBonjourDevice(nullptr);
    auto d = std::make_shared<CZQAGENT_BonjourDevice>(QStringLiteral("X"), QStringLiteral("127.0.0.9"));
    table.addBonjourDevice(d);
    // Compares shared pointers, so the table must hand back the very object that was added.
    EXPECT_EQ(table.bonjourDeviceFromBonjourName(QStringLiteral("X")), d);
    table.removeBonjourDevice(d);
    EXPECT_FALSE(table.bonjourDeviceFromBonjourName(QStringLiteral("X")));
}
