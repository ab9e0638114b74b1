// Event descriptors and their wire form: round trips, value coercion, damaged and oversized input.
#include "ostrel/events/codec.h"
#include "ostrel/events/descriptor.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace ostrel::events;

namespace {

// Builds an event with nested and awkward values. Parameter "prdt" is [[true, [[text, empty text,
// -7, 3 bytes]]]] and "reco" is a record of an integer and a default-constructed descriptor.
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
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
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
    // Items count from 1. From the outer list, item(1) is the inner list, its item(2) the list of
    // devices, and item(1) of that the single device.
    const auto device = back->param(fourCC("prdt"))->item(1)->item(2)->item(1);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->item(1)->stringValue(), QStringLiteral("Ostrel ZQ200 series \u00e9"));
    // An empty text stays a text: the reader must be able to tell it from a missing item.
    EXPECT_EQ(device->item(2)->stringValue(), QString());
    EXPECT_EQ(device->item(3)->int32Value(), -7);
    EXPECT_EQ(device->item(4)->dataValue(), QByteArray("\x00\x01\xff", 3));
    // The device has four items, so 5 is just past the end and 0 just before the start; both give
    // an empty result.
    EXPECT_FALSE(device->item(5));
    EXPECT_FALSE(device->item(0));
}

TEST(EventDescriptor, ValueAccessorsCoerceOnlyBetweenNumbersAndBooleans)
{
    EXPECT_TRUE(Descriptor::int32(3).booleanValue());
    EXPECT_EQ(Descriptor::boolean(true).int32Value(), 1);
    EXPECT_FALSE(Descriptor::text(QStringLiteral("1")).booleanValue());
    // Text is not parsed, even if it looks like a number: the integer accessor falls back to 0.
    // stringValue, by contrast, returns an empty optional for a number, so a wrong type differs
    // from an empty text.
    EXPECT_EQ(Descriptor::text(QStringLiteral("12")).int32Value(), 0);
    EXPECT_FALSE(Descriptor::int32(1).stringValue());
    EXPECT_FALSE(Descriptor::list().item(1));
    EXPECT_FALSE(Descriptor::list().param(fourCC("prdt")));
    Descriptor scalar = Descriptor::int32(1);
    scalar.append(Descriptor::int32(2));   // ignored on a scalar
    EXPECT_EQ(scalar.count(), 0);
    // Setting a key twice replaces the value instead of adding a second entry.
    Descriptor rec = Descriptor::record();
    rec.setParam(fourCC("abcd"), Descriptor::int32(1));
    rec.setParam(fourCC("abcd"), Descriptor::int32(2));
    EXPECT_EQ(rec.count(), 1);
    EXPECT_EQ(rec.param(fourCC("abcd"))->int32Value(), 2);
}

TEST(EventDescriptor, DamagedWireFormsAreRefused)
{
    const QByteArray good = encodeEvent(sampleEvent());
    // Eight bytes that announce a list of 2,147,483,647 items and then end. The reader must refuse
    // this without reserving memory for the announced count.
    QByteArray hugeList;
    hugeList.resize(8);
    qToBigEndian<uint32_t>(type::List, hugeList.data());
    qToBigEndian<uint32_t>(0x7FFFFFFF, hugeList.data() + 4);
    // Each 8 bytes are a list of one item, which is the next list. The loop writes kMaxNesting + 2
    // levels, and the innermost one lacks its item; the expected message shows that the depth is
    // checked before the missing data is noticed.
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

namespace {

// The wire form of an event whose record parameter (or, with `asParams`, the event itself)
// holds `keys` null items with the keys 1, 2, 3 ...
QByteArray manyKeys(uint32_t keys, bool asParams)
{
    QByteArray items;
    // Each item takes 12 bytes: its key, its type and a data length of zero, all big-endian.
    items.reserve(qsizetype(keys) * 12);
    char b[12];
    for (uint32_t k = 1; k <= keys; ++k) {
        qToBigEndian<uint32_t>(k, b);
        qToBigEndian<uint32_t>(type::Null, b + 4);
        qToBigEndian<uint32_t>(0, b + 8);
        items.append(b, 12);
    }
    // An event without parameters ends in a parameter count of zero. Cutting off those 4 bytes
    // lets the code below write its own count and append the items directly after it.
    QByteArray out = encodeEvent(Event(fourCC("CAgt"), fourCC("CAgt"), bundleTarget(QStringLiteral("t"))));
    out.chop(4);  // the parameter count
    auto putU32 = [&](uint32_t v) {
        qToBigEndian<uint32_t>(v, b);
        out.append(b, 4);
    };
    if (asParams) {
        putU32(keys);
    } else {
        // One parameter, "reco", which is a record announcing `keys` items. In the other form the
        // items are themselves the parameters of the event.
        putU32(1);
        putU32(fourCC("reco"));
        putU32(type::Record);
        putU32(keys);
    }
    return out + items;
}

}  // namespace

TEST(EventDescriptor, RecordsOfManyKeysAreBoundedAndReadInLinearTime)
{
    // 80,000 keys are 960 KB: more items than an event may carry.
    for (const uint32_t keys : {80000u, 160000u}) {
        // Both places where keys are read need the bound: the items of a record and the parameters
        // of the event.
        for (const bool asParams : {false, true}) {
            QString error;
            EXPECT_FALSE(decodeEvent(manyKeys(keys, asParams), &error)) << keys;
            EXPECT_EQ(error, QStringLiteral("too many items"));
        }
    }
    // Up to the bound every key is read, each once.
    const auto event = decodeEvent(manyKeys(kMaxItems - 2, false));
    ASSERT_TRUE(event);
    const Descriptor rec = *event->param(fourCC("reco"));
    EXPECT_EQ(rec.count(), int(kMaxItems - 2));
    // The keys run from 1 upwards, so the last key equals the count only if none was dropped and
    // the order was kept.
    EXPECT_EQ(rec.params().back().first, kMaxItems - 2);
    // One key more than in the record form, where the record that holds the keys takes up an item
    // as well.
    const auto params = decodeEvent(manyKeys(kMaxItems - 1, true));
    ASSERT_TRUE(params);
    EXPECT_EQ(params->params().size(), size_t(kMaxItems - 1));

    // A key that comes again keeps its first place and takes the later value.
    Descriptor::KeyedItems repeated;
    // Sets keyA to 1, keyB to 2, then keyA to 3, which must give keyA = 3 followed by keyB = 2.
    // Building the record in one go, setting keys singly and Event::setParams must agree on this.
    repeated.emplace_back(fourCC("keyA"), Descriptor::int32(1));
    repeated.emplace_back(fourCC("keyB"), Descriptor::int32(2));
    repeated.emplace_back(fourCC("keyA"), Descriptor::int32(3));
    Descriptor viaSetParam = Descriptor::record();
    for (const auto& [key, value] : repeated)
        viaSetParam.setParam(key, value);
    EXPECT_EQ(Descriptor::record(repeated), viaSetParam);
    Event e(fourCC("CAgt"), fourCC("CAgt"), bundleTarget(QStringLiteral("t")));
    e.setParams(repeated);
    const auto back = decodeEvent(encodeEvent(e));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->params().size(), 2u);
    EXPECT_EQ(back->params().front().second.int32Value(), 3);
}

TEST(EventDescriptor, FrameHeadersAndAcksAreChecked)
{
    const QByteArray frame = encodeRequestFrame(sampleEvent());
    const auto length = decodeRequestHeader(frame.left(kRequestHeaderSize));
    ASSERT_TRUE(length);
    // The length in the header covers the payload alone, without the header itself.
    EXPECT_EQ(qsizetype(*length), frame.size() - kRequestHeaderSize);

    QByteArray wrongMagic = frame.left(kRequestHeaderSize);
    wrongMagic[0] = 'X';
    QByteArray tooBig = frame.left(kRequestHeaderSize);
    // One more than the largest accepted length, so the frame is refused from its header, before
    // any payload is read.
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
    // Byte 15 belongs to the status, and 9 is not a known one. The last check cuts off this same
    // byte, leaving the acknowledgement incomplete.
    badStatus[15] = 9;
    EXPECT_FALSE(decodeAck(badStatus));
    EXPECT_FALSE(decodeAck(encodeAck(1, AckStatus::Handled).left(15)));
}
