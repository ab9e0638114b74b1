// The device browser as the device-list operations see it, and what they read of a device.
#pragma once

#include <VORDAK/VORDAKExport.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel::icl {
class Device;
}

// What the device-list operations read of one image-capture device.
struct VORDAK_CLASS CZQPV_ICDeviceInfo {
    static CZQPV_ICDeviceInfo fromDevice(const ostrel::icl::Device& device);

    QString name;             // the device name (a USB scanner's model name)
    bool isTCPIP = false;     // on the TCP/IP transport (a network scanner)
    QString modulePath;       // the driver bundle folder
    int32_t usbLocationID = 0;
    QString uuidString;
    QString locationDescription;
    QString bonjourServiceName;   // the device's "bonjourServiceName" property; empty without one
};

// A network device's Bonjour record as the device matching finds it.
struct VORDAK_CLASS CZQPV_BonjourMatch {
    QString modelName;        // "Ostrel " + the TXT "mdl"
    QString serviceName;
};

// The device browser as the device-list operations see it: its current list of supported
// scanners, the Bonjour matching of a network device, the launch clock, the USB location of the
// scanner whose panel button started a push scan, and the wait that lets callbacks arrive.
class VORDAK_CLASS CZQPV_ICABrowseAccess {
public:
    virtual ~CZQPV_ICABrowseAccess();
    virtual std::vector<CZQPV_ICDeviceInfo> devices() const = 0;
    virtual std::optional<CZQPV_BonjourMatch> bonjourDeviceMatching(const CZQPV_ICDeviceInfo& device) const = 0;
    virtual double timeSinceAppLaunch() const = 0;
    virtual int32_t targetUsbLocationID() const = 0;
    virtual void setAlreadyGetDSNames() = 0;
    // 0.05 s steps: on the main thread the Qt event loop runs meanwhile, elsewhere the thread sleeps.
    virtual void waitMainThread(double seconds);

    // The browser in use; a stand-in with no devices until one is set. Null restores the stand-in.
    static std::shared_ptr<CZQPV_ICABrowseAccess> current();
    static void setCurrent(std::shared_ptr<CZQPV_ICABrowseAccess> access);
};
