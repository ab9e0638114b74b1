// The supported models read from the maker's driver bundles, and the supported scanners connected now.
#pragma once

#include <VORDAK/CZQPV_ICADevice.h>
#include <VORDAK/VORDAKExport.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One supported model: its name and its driver generation year as the driver bundle states it.
struct VORDAK_CLASS CZQPV_ICASupportDevice {
    QString modelName;
    uint32_t lld_year = 0;
};

// The supported-model list, read once per process from the maker's driver bundles in
// "/Library/Image Capture/Devices/".
class VORDAK_CLASS CZQPV_ICASupport {
public:
    static CZQPV_ICASupport& sharedInstance();

    // Built on the first call; the same list afterwards.
    const std::vector<CZQPV_ICASupportDevice>& arrayPictavoSupportDevices();
    void addObjectWithModelName(const QString& modelName, uint32_t lld_year);   // a null model is ignored
    // Panel-button scans of the model may be accepted: refused only for a listed model of driver
    // year 8 or older while the platform's TWAIN framework and the older product are installed.
    bool isEnablePushScan(const QString& modelName);

    // The models of one bundle's device list that this system supports (with a driver year).
    static std::vector<CZQPV_ICASupportDevice> readBundleModels(const QString& bundlePath);
    // Whether the bundle's device list has a model marked for this system (year or not).
    static bool bundleHasSupportedModel(const QString& bundlePath);
    static QString driversFolder();   // "/Library/Image Capture/Devices" under the system root
    static const char* const kBundlePrefix;   // "Ostrel ZQScanner"

    // Forgets the list so that the next call reads the bundles again (tests).
    void resetForTesting();

    CZQPV_ICASupport(const CZQPV_ICASupport&) = delete;
    CZQPV_ICASupport& operator=(const CZQPV_ICASupport&) = delete;

private:
    CZQPV_ICASupport() = default;
    void build();

    std::mutex m_mutex;
    bool m_built = false;
    std::vector<CZQPV_ICASupportDevice> _pictavoSupportDevices;
};

// The supported scanners connected now.
class VORDAK_CLASS CZQPV_ICAConnect {
public:
    static CZQPV_ICADeviceArray GetAllDevices();
    static CZQPV_ICADeviceArray GetOstrelDevices();
};
