#include "ostrel/events/codec.h"
#include "ostrel/events/descriptor.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace ostrel::events;

namespace {

Event sampleEvent()
{
    Event e(fourCC("CAgt"), fourCC("CAgt"), bundleTarget(QStringLiteral("ostrelhq.zq.pictavo2.Nimbrel")));
    Descriptor inner = Descriptor::list();
    inner.append(Descriptor::boolean(true));
    Descriptor devices = Descriptor::list();
    Descriptor device = Descriptor::list();
    device.append(Descriptor::text(QStringLiteral("Ostrel ZQ200 series \u00e9")));
    device.append(Descriptor::text(QString()));
    device.append(Descriptor::int32(-7));
    device.append(Descriptor::data(QByteArray("\x00\x01\xff", 3)));
    devices.append(device);
    inner.append(devices);
    Descriptor outer = Descriptor::list();
    outer.append(inner);
    e.setParam(fourCC("prdt"), outer);
    Descriptor rec = Descriptor::record();
    rec.setParam(fourCC("keyA"), Descriptor::int32(5));
    rec.setParam(fourCC("keyB"), Descriptor());
    e.setParam(fourCC("reco"), rec);
    return e;
}

}  // namespace

TEST(EventDescriptor, EventRoundTripsThroughItsWireForm)
{
    const Event e = sampleEvent();
    const auto back = decodeEvent(encodeEvent(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
    EXPECT_EQ(back->targetBundleIdentifier(), QStringLiteral("ostrelhq.zq.pictavo2.Nimbrel"));
    const auto device = back->param(fourCC("prdt"))->item(1)->item(2)->item(1);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->item(1)->stringValue(), QStringLiteral("Ostrel ZQ200 series \u00e9"));
    // An empty text stays a text: the reader must be able to tell it from a missing item.
    EXPECT_EQ(device->item(2)->stringValue(), QString());
    EXPECT_EQ(device->item(3)->int32Value(), -7);
    EXPECT_EQ(device->item(4)->dataValue(), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(device->item(5));
    EXPECT_FALSE(device->item(0));
}

TEST(EventDescriptor, ValueAccessorsCoerceOnlyBetweenNumbersAndBooleans)
{
    EXPECT_TRUE(Descriptor::int32(3).booleanValue());
    EXPECT_EQ(Descriptor::boolean(true).int32Value(), 1);
    EXPECT_FALSE(Descriptor::text(QStringLiteral("1")).booleanValue());
    EXPECT_EQ(Descriptor::text(QStringLiteral("12")).int32Value(), 0);
    EXPECT_FALSE(Descriptor::int32(1).stringValue());
    EXPECT_FALSE(Descriptor::list().item(1));
    EXPECT_FALSE(Descriptor::list().param(fourCC("prdt")));
    Descriptor scalar = Descriptor::int32(1);
    scalar.append(Descriptor::int32(2));   // ignored on a scalar
    EXPECT_EQ(scalar.count(), 0);
    Descriptor rec = Descriptor::record();
    rec.setParam(fourCC("abcd"), Descriptor::int32(1));
    rec.setParam(fourCC("abcd"), Descriptor::int32(2));
    EXPECT_EQ(rec.count(), 1);
    EXPECT_EQ(rec.param(fourCC("abcd"))->int32Value(), 2);
}

TEST(EventDescriptor, DamagedWireFormsAreRefused)
{
    const QByteArray good = encodeEvent(sampleEvent());
    QByteArray hugeList;
    hugeList.resize(8);
    qToBigEndian<uint32_t>(type::List, hugeList.data());
    qToBigEndian<uint32_t>(0x7FFFFFFF, hugeList.data() + 4);
    QByteArray deep;
    for (int i = 0; i <= kMaxNesting + 1; ++i) {
        char b[8];
        qToBigEndian<uint32_t>(type::List, b);
        qToBigEndian<uint32_t>(1, b + 4);
        deep.append(b, 8);
    }
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated", good.left(good.size() - 1)},
        {"trailing", good + QByteArray(1, 'x')},
        {"cut in the header", good.left(10)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decodeEvent(c.bytes)) << c.name;
    QString error;
    EXPECT_FALSE(decodeDescriptor(hugeList, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(decodeDescriptor(deep, &error));
    EXPECT_EQ(error, QStringLiteral("nested too deeply"));
}

TEST(EventDescriptor, FrameHeadersAndAcksAreChecked)
{
    const QByteArray frame = encodeRequestFrame(sampleEvent());
    const auto length = decodeRequestHeader(frame.left(kRequestHeaderSize));
    ASSERT_TRUE(length);
    EXPECT_EQ(qsizetype(*length), frame.size() - kRequestHeaderSize);

    QByteArray wrongMagic = frame.left(kRequestHeaderSize);
    wrongMagic[0] = 'X';
    QByteArray tooBig = frame.left(kRequestHeaderSize);
    qToBigEndian<uint32_t>(kMaxEventSize + 1, tooBig.data() + 8);
    QByteArray wrongVersion = frame.left(kRequestHeaderSize);
    wrongVersion[5] = 9;
    EXPECT_FALSE(decodeRequestHeader(wrongMagic));
    EXPECT_FALSE(decodeRequestHeader(tooBig));
    EXPECT_FALSE(decodeRequestHeader(wrongVersion));

    const auto ack = decodeAck(encodeAck(42, AckStatus::NotHandled));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->returnID, 42);
    EXPECT_EQ(ack->status, AckStatus::NotHandled);
    QByteArray badStatus = encodeAck(1, AckStatus::Handled);
    badStatus[15] = 9;
    EXPECT_FALSE(decodeAck(badStatus));
    EXPECT_FALSE(decodeAck(encodeAck(1, AckStatus::Handled).left(15)));
}
