// The user's network-selector settings: file, dictionary and event forms, push and pull rules.
#pragma once

#include <VORDAK/CZQPV_ICADevice.h>
#include <VORDAK/VORDAKExport.h>

#include <ostrel/events/descriptor.h>

#include <QString>
#include <QVariantMap>

#include <memory>

// The user's network-selector settings: the master push switch and the network scanners, in order.
// Copies share the device records, as the application edits the records it was handed.
class VORDAK_CLASS CZQPV_ICANWSelect {
public:
    CZQPV_ICANWSelect() = default;   // push on, no devices

    // Reads the file as a property-list dictionary. A missing, unreadable or damaged file gives
    // the defaults (push on, no devices) and an error text; a good file clears the error.
    static CZQPV_ICANWSelect initWithContentsOfURL(const QString& path, QString* error = nullptr);
    // Null gives the defaults; otherwise "nwAllPush" (missing: NO) and one record per element
    // of "nwDevices" (missing: none).
    static CZQPV_ICANWSelect initWithDictionary(const QVariantMap* dictionary);
    // From NWSelectEventList; a list without its two items gives push off and no devices.
    static CZQPV_ICANWSelect initWithAppleEventDescriptor(const ostrel::events::Descriptor& descriptor);

    // Writes the dictionary form as an XML property list, atomically.
    bool writeToURL(const QString& path, QString* error = nullptr) const;

    QVariantMap dictionaryRepresentation() const;
    ostrel::events::Descriptor appleEventDescriptorRepresentation() const;

    // Bookkeeping against the saved settings before a save.
    void updateNWPushLatest(const CZQPV_ICANWSelect& saved);
    // One pull device per model: each newly pulled device takes pull from the other devices of its
    // model. When several devices of one model are newly pulled, the first in order keeps pull.
    // YES when pull was taken from some device.
    bool updateNWPull(const CZQPV_ICANWSelect& saved);

    bool nwAllPush() const { return _nwAllPush; }
    void setNwAllPush(bool v) { _nwAllPush = v; }
    const CZQPV_ICADeviceArray& nwDevices() const { return _nwDevices; }
    void setNwDevices(const CZQPV_ICADeviceArray& v) { _nwDevices = v; }

    QString description() const;

private:
    bool _nwAllPush = true;
    CZQPV_ICADeviceArray _nwDevices;
};

using CZQPV_ICANWSelectPtr = std::shared_ptr<CZQPV_ICANWSelect>;
