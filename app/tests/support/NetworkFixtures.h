// A device browser double for the network selectors: network scanners made from the stand-in
// network scanner's spec fields, each with its Bonjour record.
#pragma once

#include <ostrel/standin/virtualscanner.h>

#include <VORDAK/CZQPV_ICABrowseAccess.h>

#include <vector>

namespace apptest {

// Network scanners as the browser would list them, each with its Bonjour record.
class NetworkBrowser final : public CZQPV_ICABrowseAccess {
public:
    void add(const QString& model, const QString& suffix)
    {
        const ostrel::standin::ScannerSpec spec = ostrel::standin::networkSpec();
        CZQPV_ICDeviceInfo info;
        info.name = model;
        info.isTCPIP = true;
        info.uuidString = spec.uuidString + suffix;
        info.locationDescription = suffix;
        info.bonjourServiceName = model + QLatin1Char(' ') + suffix;
        m_devices.push_back(info);
    }
    std::vector<CZQPV_ICDeviceInfo> devices() const override { return m_devices; }
    std::optional<CZQPV_BonjourMatch> bonjourDeviceMatching(const CZQPV_ICDeviceInfo& d) const override
    {
        return CZQPV_BonjourMatch{d.name, d.bonjourServiceName};
    }
    double timeSinceAppLaunch() const override { return 100; }
    int32_t targetUsbLocationID() const override { return 0; }
    void setAlreadyGetDSNames() override {}

private:
    std::vector<CZQPV_ICDeviceInfo> m_devices;
};

}  // namespace apptest
