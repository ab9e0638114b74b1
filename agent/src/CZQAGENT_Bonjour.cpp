// Bonjour browsing and the name-to-address table.
#include "CZQAGENT_Bonjour.h"

#include "CZQAGENT_Utility.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>

using ostrel::icl::NetService;
using ostrel::icl::NetServiceBrowser;

// Keeps a table from Bonjour service names to IPv4 addresses, fed by a network browser. A found
// service is retained and resolved, its address then creates or updates a device, and its removal
// drops that device. The list of services has no lock and belongs to the callbacks' thread,
// whereas the device table has a mutex. Each device has a mutex of its own as well, so its address
// can change while another thread holds the shared pointer.
CZQAGENT_BonjourDevice::CZQAGENT_BonjourDevice(const QString& bonjourName, const QString& ipAddress)
    : m_bonjourName(bonjourName), m_ipAddress(ipAddress)
{
}

QString CZQAGENT_BonjourDevice::bonjourName() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bonjourName;
}

void CZQAGENT_BonjourDevice::setBonjourName(const QString& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bonjourName = name;
}

QString CZQAGENT_BonjourDevice::ipAddress() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ipAddress;
}

void CZQAGENT_BonjourDevice::setIpAddress(const QString& address)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_ipAddress = address;
}

QString CZQAGENT_BonjourDevice::description() const
{
    // Both getters take m_lock themselves, so holding it here would deadlock: std::mutex is not
    // recursive. The name and the address may therefore come from different moments.
    return QStringLiteral("<%1: %2, %3>")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), bonjourName(), ipAddress());
}

CZQAGENT_Bonjour& CZQAGENT_Bonjour::sharedInstance()
{
    static CZQAGENT_Bonjour* shared = new CZQAGENT_Bonjour;   // lives as long as the process
    return *shared;
}

CZQAGENT_Bonjour::CZQAGENT_Bonjour() : _serviceBrowser(std::make_unique<NetServiceBrowser>()) {}

CZQAGENT_Bonjour::~CZQAGENT_Bonjour()
{
    _serviceBrowser->setDelegate(nullptr);
    // Services are shared and may outlive this object, so they must not keep a pointer to it.
    for (const auto& service : _services)
        service->setDelegate(nullptr);
}

void CZQAGENT_Bonjour::startBrowse()
{
    // The delegate comes first, so that the first results of the search have a receiver.
    _serviceBrowser->setDelegate(this);
    _serviceBrowser->searchForServices(QStringLiteral("_scanner._tcp."), QString());
}

void CZQAGENT_Bonjour::stopBrowse()
{
    // Neither list is cleared here, so addresses already resolved can still be looked up.
    _serviceBrowser->stop();
}

CZQAGENT_BonjourDevicePtr CZQAGENT_Bonjour::bonjourDeviceFromBonjourName(const QString& name) const
{
    // The lock order is table first, then device, since bonjourName() locks inside the loop. Code
    // that holds a device's lock must not call into the table.
    std::lock_guard<std::mutex> guard(_devicesLock);
    for (const auto& device : _devices)
        if (device->bonjourName() == name)
            return device;
    return nullptr;
}

QString CZQAGENT_Bonjour::ipAddressForBonjourName(const QString& name) const
{
    const CZQAGENT_BonjourDevicePtr device = bonjourDeviceFromBonjourName(name);
    return device ? device->ipAddress() : QString();
}

void CZQAGENT_Bonjour::addBonjourDevice(const CZQAGENT_BonjourDevicePtr& device)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> guard(_devicesLock);
    _devices.push_back(device);
}

void CZQAGENT_Bonjour::removeBonjourDevice(const CZQAGENT_BonjourDevicePtr& device)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> guard(_devicesLock);
    // Compares pointers, not names: another device object with the same name would stay.
    _devices.erase(std::remove(_devices.begin(), _devices.end(), device), _devices.end());
}

void CZQAGENT_Bonjour::didFindService(NetServiceBrowser&, std::shared_ptr<NetService> service, bool)
{
    nimbrel::guardMainThreadEntry("Bonjour: service found", [&] {
        _services.push_back(service);
        service->setDelegate(this);
        service->resolve(kResolveTimeout);
    });
}

void CZQAGENT_Bonjour::didRemoveService(NetServiceBrowser&, std::shared_ptr<NetService> service, bool)
{
    nimbrel::guardMainThreadEntry("Bonjour: service removed", [&] { serviceRemoved(service); });
}

void CZQAGENT_Bonjour::didResolveAddress(NetService& service)
{
    nimbrel::guardMainThreadEntry("Bonjour: service resolved", [&] { serviceResolved(service); });
}

void CZQAGENT_Bonjour::didNotResolve(NetService&, long)
{
    // Not retried: the service is resolved again only when it is found again.
}

void CZQAGENT_Bonjour::serviceResolved(NetService& service)
{
    const QString name = service.name();
    for (const ostrel::icl::SocketAddress& address : service.addresses()) {
        // inet_ntop reads four bytes for AF_INET, so the size is checked as well as the family.
        if (address.family != AF_INET || address.bytes.size() != 4)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, address.bytes.constData(), text, sizeof(text)))
            continue;
        const QString ip = QString::fromLatin1(text);
        // The look-up and the insertion lock separately, so names stay unique only while resolving
        // is kept to one thread.
        if (const CZQAGENT_BonjourDevicePtr known = bonjourDeviceFromBonjourName(name))
            known->setIpAddress(ip);   // the last IPv4 address of the service wins
        else
            addBonjourDevice(std::make_shared<CZQAGENT_BonjourDevice>(name, ip));
    }
}

void CZQAGENT_Bonjour::serviceRemoved(const std::shared_ptr<NetService>& service)
{
    service->setDelegate(nullptr);
    _services.erase(std::remove(_services.begin(), _services.end(), service), _services.end());
    // A service that was never resolved may have no device; the look-up then gives null, which
    // removeBonjourDevice() ignores.
    removeBonjourDevice(bonjourDeviceFromBonjourName(service->name()));
}
