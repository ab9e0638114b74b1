// The device layer's browse and Bonjour delegates and the keys of a button event.
#pragma once

#include <QVariantMap>

#include <cstdint>

// What the device layer calls on its two delegates. The application implements the browse
// delegate, its dialog host the Bonjour delegate; the device layer relies on no effect of
// either call beyond that it returns at once.

// Keys of the button information dictionary handed to recieveButtonInfo.
namespace ButtonInfoKey {
constexpr const char* AppName = "AppName";
constexpr const char* Connection = "Connection";
constexpr const char* DeviceName = "DeviceName";
constexpr const char* EventData = "EventData";
constexpr const char* FileID = "FileID";
constexpr const char* PortName = "PortName";
constexpr const char* Version = "Version";
constexpr const char* EventTime = "EventTime";
}  // namespace ButtonInfoKey

class CZQPV_ICABrowseDelegate {
public:
    virtual ~CZQPV_ICABrowseDelegate() = default;

    // Sent on the main thread after a fresh, allowed panel-button event of a USB scanner.
    virtual void recieveButtonInfo(const QVariantMap& buttonInfo) = 0;

    // Optional: sent after a supported scanner joined or left the browser's list, only when
    // respondsToDeviceChanges() is true. The defaults do nothing.
    virtual bool respondsToDeviceChanges() const { return false; }
    virtual void addDevice() {}
    virtual void removeDevice() {}
};

// Kinds passed to updateBonjourDevice.
constexpr uint32_t CZQPV_BONJOUR_ADDED = 0;
constexpr uint32_t CZQPV_BONJOUR_WILL_REMOVE = 1;
constexpr uint32_t CZQPV_BONJOUR_REMOVED = 2;

class CZQPV_ICABonjourDelegate {
public:
    virtual ~CZQPV_ICABonjourDelegate() = default;

    virtual void updateBonjourDevice(uint32_t kind) = 0;
};
