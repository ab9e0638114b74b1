// The agent's one browser of "_scanner._tcp." and its table from service name to the last IPv4
// address resolved. Browsing and its callbacks run on the main thread; look-ups come from the
// notify clients' threads.
#pragma once

#include <ostrel/imagecapture/netservice.h>

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class CZQAGENT_BonjourDevice {
public:
    CZQAGENT_BonjourDevice(const QString& bonjourName, const QString& ipAddress);
    QString bonjourName() const;
    void setBonjourName(const QString& name);
    QString ipAddress() const;
    void setIpAddress(const QString& address);
    QString description() const;

private:
    mutable std::mutex m_lock;   // the two properties are atomic
    QString m_bonjourName;
    QString m_ipAddress;
};
using CZQAGENT_BonjourDevicePtr = std::shared_ptr<CZQAGENT_BonjourDevice>;

class CZQAGENT_Bonjour final : public ostrel::icl::NetServiceBrowserDelegate, public ostrel::icl::NetServiceDelegate {
public:
    static constexpr double kResolveTimeout = 5.0;

    // The process-wide table that the program uses.
    static CZQAGENT_Bonjour& sharedInstance();

    CZQAGENT_Bonjour();   // a table of its own (tests)
    ~CZQAGENT_Bonjour() override;

    void startBrowse();
    void stopBrowse();

    CZQAGENT_BonjourDevicePtr bonjourDeviceFromBonjourName(const QString& name) const;
    QString ipAddressForBonjourName(const QString& name) const;   // null when unknown
    void addBonjourDevice(const CZQAGENT_BonjourDevicePtr& device);
    void removeBonjourDevice(const CZQAGENT_BonjourDevicePtr& device);

    // Browser and service callbacks (main thread).
    void didFindService(ostrel::icl::NetServiceBrowser& browser, std::shared_ptr<ostrel::icl::NetService> service,
                        bool moreComing) override;
    void didRemoveService(ostrel::icl::NetServiceBrowser& browser, std::shared_ptr<ostrel::icl::NetService> service,
                          bool moreComing) override;
    void didResolveAddress(ostrel::icl::NetService& service) override;
    void didNotResolve(ostrel::icl::NetService& service, long errorCode) override;

private:
    void serviceResolved(ostrel::icl::NetService& service);
    void serviceRemoved(const std::shared_ptr<ostrel::icl::NetService>& service);

    std::vector<std::shared_ptr<ostrel::icl::NetService>> _services;
    std::unique_ptr<ostrel::icl::NetServiceBrowser> _serviceBrowser;
    mutable std::mutex _devicesLock;
    std::vector<CZQAGENT_BonjourDevicePtr> _devices;
};
