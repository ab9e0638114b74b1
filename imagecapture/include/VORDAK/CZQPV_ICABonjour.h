// The maker's network scanners found by Bonjour, and their pairing with image-capture devices.
#pragma once

#include <VORDAK/CZQPV_ICABrowseAccess.h>
#include <VORDAK/VORDAKExport.h>

#include <Brask/DelegateProtocols.h>

#include <ostrel/imagecapture/netservice.h>

#include <QMap>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One of the maker's scanners found by Bonjour browsing.
struct VORDAK_CLASS CZQPV_ICABonjourDevice {
    QString model;         // "Ostrel " + the TXT value "mdl"
    QString bonjourName;   // the service name
    QString uuid;          // the TXT value "uuid"; null when absent
    QString description() const;
    bool operator==(const CZQPV_ICABonjourDevice&) const = default;
};

// The process-wide list of the maker's scanners on the network, browsed for "_scanner._tcp."
// from the first network scanner the device browser adds until the process ends. Every browser
// and service notice, record change and delegate call happens on the main thread.
class VORDAK_CLASS CZQPV_ICABonjour final : public ostrel::icl::NetServiceBrowserDelegate,
                                           public ostrel::icl::NetServiceDelegate {
public:
    static constexpr double kResolveSeconds = 5.0;
    static constexpr int kResolveRetries = 12;

    static CZQPV_ICABonjour& sharedInstance();

    void startBonjour();
    void stopBonjour();
    bool isSearching() const;
    std::vector<CZQPV_ICABonjourDevice> getBonjourDevices() const;
    // Tells the delegate: 0 a record was added, 1 records are about to be removed, 2 removed.
    void updateBonjour(uint32_t kind);
    CZQPV_ICABonjourDelegate* delegate() const;
    void setDelegate(CZQPV_ICABonjourDelegate* delegate);   // not owned

    // ostrel::icl::NetServiceBrowserDelegate / NetServiceDelegate
    void didFindService(ostrel::icl::NetServiceBrowser&, std::shared_ptr<ostrel::icl::NetService>, bool) override;
    void didRemoveService(ostrel::icl::NetServiceBrowser&, std::shared_ptr<ostrel::icl::NetService>, bool) override;
    void didResolveAddress(ostrel::icl::NetService&) override;
    void didNotResolve(ostrel::icl::NetService&, long errorCode) override;

    CZQPV_ICABonjour(const CZQPV_ICABonjour&) = delete;
    CZQPV_ICABonjour& operator=(const CZQPV_ICABonjour&) = delete;

private:
    CZQPV_ICABonjour() = default;
    ~CZQPV_ICABonjour() override;

    mutable std::recursive_mutex _lock;
    CZQPV_ICABonjourDelegate* _delegate = nullptr;
    std::vector<std::shared_ptr<ostrel::icl::NetService>> _services;
    std::unique_ptr<ostrel::icl::NetServiceBrowser> _serviceBrowser;
    std::vector<CZQPV_ICABonjourDevice> _bonjourDevices;
    bool _isSearching = false;
    QMap<QString, int> _timeoutDic;
};

// Pairs an image-capture network device with its Bonjour record.
class VORDAK_CLASS CZQPV_ICAMatching {
public:
    using Records = std::vector<CZQPV_ICABonjourDevice>;
    // Over the records of the Bonjour list, or the ones given.
    static std::optional<CZQPV_ICABonjourDevice> bonjourDeviceMatching(const CZQPV_ICDeviceInfo& device);
    static std::optional<CZQPV_ICABonjourDevice> bonjourDeviceMatching(const CZQPV_ICDeviceInfo& device,
                                                                       const Records& records);
    // Type 0: the Bonjour uuid padded with zeros at its end; 1: at its start; 2: a prefix or suffix.
    static std::optional<CZQPV_ICABonjourDevice> bonjourDeviceMatchingByUUID(const CZQPV_ICDeviceInfo& device, int type,
                                                                             const Records& records);
    static std::optional<CZQPV_ICABonjourDevice> bonjourDeviceMatchingByName(const CZQPV_ICDeviceInfo& device,
                                                                             const Records& records);
    static bool isBojourMatchPattern(const QString& location, const CZQPV_ICABonjourDevice& record);

    static QString getUUIDStringFromUUIDFormat(const QString& text);
    static QString getUUIDStringFromBonjourUUID_AddZeroFromStart(const QString& text);   // null beyond 32
    static QString getUUIDStringFromBonjourUUID_AddZeroFromEnd(const QString& text);     // null beyond 32
};
