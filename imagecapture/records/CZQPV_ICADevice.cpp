// The scanner record: dictionary and event forms, push dates, date texts, ordering.
#include <VORDAK/CZQPV_ICADevice.h>

#include "RecordValues.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

using ostrel::events::Descriptor;
using namespace vordak_records;

namespace {

// Holds one scanner's settings and carries them between two outside forms: a keyed dictionary, and
// a nested event list in which position alone gives a value its meaning. Readers start from a
// default record and fill it, so missing or ill-formed input gives a record rather than a failure.
// Push dates travel as text in both forms through one pair of converters. updateNWPushLatest
// stamps the date when a choice is newly made, and compareByDate uses that date to put the latest
// choice first.
const QString kModelName = QStringLiteral("modelName");
const QString kBonjourName = QStringLiteral("bonjourName");
const QString kNwConnect = QStringLiteral("nwConnect");
const QString kNwPull = QStringLiteral("nwPull");
const QString kNwPush = QStringLiteral("nwPush");
const QString kNwPushLatest = QStringLiteral("nwPushLatest");
const QString kInterface = QStringLiteral("interface");
const QString kUuid = QStringLiteral("uuid");
const QString kUsbLocationID = QStringLiteral("usbLocationID");

// Must equal the number of values that appleEventDescriptorRepresentation appends. The reader
// takes them by position, so a value added or moved there has to be added or moved in the reader
// too.
constexpr int kEventItems = 9;

// Stamps keep whole seconds, as the date text does, so a stamped record reads back equal.
QDateTime nowToTheSecond()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.addMSecs(-now.time().msec());
}

// Two unset dates count as equal and a set date never equals an unset one, so operator== does not
// depend on how Qt compares invalid dates.
bool sameDate(const QDateTime& a, const QDateTime& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a == b;
}

}  // namespace

CZQPV_ICADevice::CZQPV_ICADevice() = default;

// A null pointer leaves the default record. With a dictionary every field is assigned: a missing
// key yields an invalid QVariant, which the value readers turn into null, false or 0.
CZQPV_ICADevice CZQPV_ICADevice::initWithDictionary(const QVariantMap* dictionary)
{
    CZQPV_ICADevice d;
    if (!dictionary)
        return d;
    const QVariantMap& m = *dictionary;
    d._modelName = stringValue(m.value(kModelName));
    d._bonjourName = stringValue(m.value(kBonjourName));
    d._nwConnect = boolValue(m.value(kNwConnect));
    d._nwPull = boolValue(m.value(kNwPull));
    d._nwPush = boolValue(m.value(kNwPush));
    d._nwPushLatest = convertDateFromString(stringValue(m.value(kNwPushLatest)));
    d._interface = int32Value(m.value(kInterface));
    d._uuid = stringValue(m.value(kUuid));
    d._usbLocationID = int32Value(m.value(kUsbLocationID));
    return d;
}

CZQPV_ICADevice CZQPV_ICADevice::initWithAppleEventDescriptor(const Descriptor& descriptor)
{
    CZQPV_ICADevice d;
    d._interface = 0;
    const std::optional<Descriptor> inner = descriptor.item(1);
    if (!inner)
        return d;
    // All the items are gathered before any field is set, so a list that is too short gives the
    // plain record with interface 0, never a half-filled one. Items count from 1: items[6], the
    // interface, is item 7 of the list.
    std::optional<Descriptor> items[kEventItems];
    for (int i = 0; i < kEventItems; ++i) {
        items[i] = inner->item(i + 1);
        if (!items[i])
            return d;
    }
    auto text = [](const Descriptor& item) { return item.stringValue().value_or(QString()); };
    d._modelName = text(*items[0]);
    d._bonjourName = text(*items[1]);
    d._nwConnect = items[2]->booleanValue();
    d._nwPull = items[3]->booleanValue();
    d._nwPush = items[4]->booleanValue();
    d._nwPushLatest = convertDateFromString(text(*items[5]));
    d._interface = items[6]->int32Value();
    d._uuid = text(*items[7]);
    d._usbLocationID = items[8]->int32Value();
    return d;
}

// Null texts and an unset date leave their keys out, so they read back as null. An empty text is
// written and stays distinct from a missing one, which matters to sameName.
QVariantMap CZQPV_ICADevice::dictionaryRepresentation() const
{
    QVariantMap m;
    if (!_modelName.isNull())
        m.insert(kModelName, _modelName);
    if (!_bonjourName.isNull())
        m.insert(kBonjourName, _bonjourName);
    m.insert(kNwConnect, _nwConnect);
    m.insert(kNwPull, _nwPull);
    m.insert(kNwPush, _nwPush);
    const QString latest = convertStringFromDate(_nwPushLatest);
    if (!latest.isNull())
        m.insert(kNwPushLatest, latest);
    // The file holds network scanners only.
    m.insert(kInterface, 1);
    if (!_uuid.isNull())
        m.insert(kUuid, _uuid);
    m.insert(kUsbLocationID, _usbLocationID);
    return m;
}

Descriptor CZQPV_ICADevice::appleEventDescriptorRepresentation() const
{
    // A missing text goes as an empty text, so that a device without a Bonjour name, uuid or
    // date still reaches the agent with its other values.
    Descriptor inner = Descriptor::list();
    inner.append(Descriptor::text(_modelName));
    inner.append(Descriptor::text(_bonjourName));
    inner.append(Descriptor::boolean(_nwConnect));
    inner.append(Descriptor::boolean(_nwPull));
    inner.append(Descriptor::boolean(_nwPush));
    inner.append(Descriptor::text(convertStringFromDate(_nwPushLatest)));
    inner.append(Descriptor::int32(_interface));
    inner.append(Descriptor::text(_uuid));
    inner.append(Descriptor::int32(_usbLocationID));
    // The values sit in a list inside a list; the reader opens the outer one with item(1), so both
    // levels are needed.
    Descriptor outer = Descriptor::list();
    outer.append(inner);
    return outer;
}

// Returns whether the date was stamped. Without a previous record, push being on is enough. With
// one, either push was just switched on, or pull was just switched on while push is on; an
// unchanged record keeps its old date.
bool CZQPV_ICADevice::updateNWPushLatest(const CZQPV_ICADevice* previous)
{
    if (previous) {
        if (!previous->_nwPush && _nwPush) {
            _nwPushLatest = nowToTheSecond();
            return true;
        }
        // Push was not newly switched on here, so only a newly switched on pull goes further. Push
        // 1, pull 0 before and push 1, pull 1 now reaches the stamp below; pull 1 both times stops
        // here.
        if (previous->_nwPull || !_nwPull)
            return false;
    }
    if (_nwPush) {
        _nwPushLatest = nowToTheSecond();
        return true;
    }
    return false;
}

QDateTime CZQPV_ICADevice::convertDateFromString(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Anchored, so text before or after the date makes it fail. The zone is required, as Z or as
    // an offset with or without a colon, and the expression is compiled once for all calls.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        "([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(Z|([+-])([0-9]{2}):?([0-9]{2}))")));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    int offset = 0;
    if (m.captured(7) != QStringLiteral("Z")) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 18 || minutes > 59)
            return {};
        // The sign applies to hours and minutes together: "-03:30" gives -(3 * 3600 + 30 * 60) =
        // -12600 seconds.
        offset = (hours * 3600 + minutes * 60) * (m.captured(8) == QStringLiteral("-") ? -1 : 1);
    }
    const QDateTime dt(date, time, QTimeZone(offset));
    return dt.isValid() ? dt.toLocalTime() : QDateTime();
}

QString CZQPV_ICADevice::convertStringFromDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    // Fixed POSIX-style locale and the Gregorian calendar, so that the text does not depend on
    // the user's regional settings; the time zone is the current one.
    const QDateTime local = date.toLocalTime();
    const QLocale c = QLocale::c();
    // The offset is the one in force on that date, so summer time is respected. The sign is split
    // off first because division would otherwise give negative parts: -12600 becomes 12600, then 3
    // hours and 210 % 60 = 30 minutes, written "-0330".
    const int offset = local.offsetFromUtc();
    const int absOffset = offset < 0 ? -offset : offset;
    return c.toString(local, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', absOffset / 3600, (absOffset / 60) % 60);
}

// Sorts the latest date first: -1 puts this record before the other. A record without a date comes
// after any dated one, and two without dates are equal.
int CZQPV_ICADevice::compareByDate(const CZQPV_ICADevice& other) const
{
    const bool mine = _nwPushLatest.isValid();
    const bool theirs = other._nwPushLatest.isValid();
    if (mine && theirs) {
        if (other._nwPushLatest < _nwPushLatest)
            return -1;
        if (other._nwPushLatest > _nwPushLatest)
            return 1;
        return 0;
    }
    if (theirs)
        return 1;
    if (mine)
        return -1;
    return 0;
}

QString CZQPV_ICADevice::description() const
{
    // Each arg() call works on its own literal before the names are joined on, so a "%1" inside a
    // scanner name is printed as it stands and not replaced.
    return QString::asprintf("<CZQPV_ICADevice: %p modelName: ", static_cast<const void*>(this)) +
           describe(_modelName) + QStringLiteral(" bonjourName: ") + describe(_bonjourName) +
           QStringLiteral(" nwConnect: %1 nwPull: %2 nwPush: %3 nwPushLatest: ")
               .arg(int(_nwConnect))
               .arg(int(_nwPull))
               .arg(int(_nwPush)) +
           describe(convertStringFromDate(_nwPushLatest)) +
           QStringLiteral(" interface: %1 uuid: ").arg(_interface) + describe(_uuid) + QStringLiteral(">");
}

bool CZQPV_ICADevice::operator==(const CZQPV_ICADevice& o) const
{
    return _modelName == o._modelName && _bonjourName == o._bonjourName && _nwConnect == o._nwConnect &&
           _nwPull == o._nwPull && _nwPush == o._nwPush && sameDate(_nwPushLatest, o._nwPushLatest) &&
           _interface == o._interface && _uuid == o._uuid && _usbLocationID == o._usbLocationID;
}
