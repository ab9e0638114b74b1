// What the device layer reads of an image-capture device.
#include <VORDAK/CZQPV_ICABrowseAccess.h>
#include <VORDAK/CZQPV_ICADevice.h>

#include <ostrel/imagecapture/device.h>

// Copies what the layer needs from a live device into a plain record that can be examined without
// the device; a device without a bonjourServiceName property gets a null string there.
CZQPV_ICDeviceInfo CZQPV_ICDeviceInfo::fromDevice(const ostrel::icl::Device& device)
{
    CZQPV_ICDeviceInfo info;
    info.name = device.name();
    info.isTCPIP = device.transport() == ostrel::icl::Transport::TCPIP;
    info.modulePath = device.modulePath();
    info.usbLocationID = device.usbLocationID();
    info.uuidString = device.uuidString();
    info.locationDescription = device.locationDescription();
    info.bonjourServiceName = device.property(QStringLiteral("bonjourServiceName")).value_or(QString());
    return info;
}

void CZQPV_ICADevice::setInterfaceWithICDevice(const ostrel::icl::Device& device)
{
    // TCP/IP gives 1 and any other transport 0.
    _interface = device.transport() == ostrel::icl::Transport::TCPIP ? 1 : 0;
}
