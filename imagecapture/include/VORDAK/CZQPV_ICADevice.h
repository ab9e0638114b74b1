// The scanner record that the device layer hands out, in its dictionary and event forms.
#pragma once

#include <VORDAK/PVICA_RecordConstants.h>
#include <VORDAK/VORDAKExport.h>

#include <ostrel/events/descriptor.h>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel::icl {
class Device;
}

// One scanner as the device layer hands it to its callers: the target of a scan and one entry of
// the network-selector settings. A null string or an invalid date is "no value".
class VORDAK_CLASS CZQPV_ICADevice {
public:
    // A fresh record: no texts, no date, the flags off, interface -1, USB location 0.
    CZQPV_ICADevice();

    // From the dictionary form; null gives a fresh record. A missing key gives no value, NO or 0
    // (so a dictionary without "interface" gives 0, USB).
    static CZQPV_ICADevice initWithDictionary(const QVariantMap* dictionary);
    // From the event form: the first item of the list, itself a list of nine items. When any of
    // them is missing the record stays empty (interface 0).
    static CZQPV_ICADevice initWithAppleEventDescriptor(const ostrel::events::Descriptor& descriptor);

    QVariantMap dictionaryRepresentation() const;
    ostrel::events::Descriptor appleEventDescriptorRepresentation() const;

    const QString& modelName() const { return _modelName; }
    void setModelName(const QString& v) { _modelName = v; }
    const QString& bonjourName() const { return _bonjourName; }
    void setBonjourName(const QString& v) { _bonjourName = v; }
    bool nwConnect() const { return _nwConnect; }
    void setNwConnect(bool v) { _nwConnect = v; }
    bool nwPull() const { return _nwPull; }
    void setNwPull(bool v) { _nwPull = v; }
    bool nwPush() const { return _nwPush; }
    void setNwPush(bool v) { _nwPush = v; }
    const QDateTime& nwPushLatest() const { return _nwPushLatest; }
    void setNwPushLatest(const QDateTime& v) { _nwPushLatest = v; }
    int32_t interface() const { return _interface; }
    void setInterface(int32_t v) { _interface = v; }
    const QString& uuid() const { return _uuid; }
    void setUuid(const QString& v) { _uuid = v; }
    int32_t usbLocationID() const { return _usbLocationID; }
    void setUsbLocationID(int32_t v) { _usbLocationID = v; }

    bool isUSB() const { return _interface == 0; }
    bool isLAN() const { return _interface == 1; }

    // 1 when the image-capture device is on the TCP/IP transport, else 0. (Defined with the
    // device layer, not with the records.)
    void setInterfaceWithICDevice(const ostrel::icl::Device& device);

    // Stamps nwPushLatest with now when push was newly switched on, when pull was newly switched
    // on while it pushes, or when the device is new (previous null) and pushes. YES when stamped.
    bool updateNWPushLatest(const CZQPV_ICADevice* previous);

    // The record date text: PVICA_DATE_FORMAT in the fixed POSIX locale and the Gregorian
    // calendar, in the current time zone. Null in gives null out; unparsable text gives null.
    static QDateTime convertDateFromString(const QString& text);
    static QString convertStringFromDate(const QDateTime& date);

    // Ordering for "newest push first, undated last": -1 ascending (self first), 0, 1 descending.
    int compareByDate(const CZQPV_ICADevice& other) const;

    QString description() const;

    bool operator==(const CZQPV_ICADevice& other) const;

private:
    QString _modelName;
    QString _bonjourName;
    bool _nwConnect = false;
    bool _nwPull = false;
    bool _nwPush = false;
    QDateTime _nwPushLatest;
    int32_t _interface = -1;
    QString _uuid;
    int32_t _usbLocationID = 0;
};

using CZQPV_ICADevicePtr = std::shared_ptr<CZQPV_ICADevice>;
using CZQPV_ICADeviceArray = std::vector<CZQPV_ICADevicePtr>;
