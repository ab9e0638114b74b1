#pragma once

#include <VORDAK/CZQPV_ConnectDevice.h>
#include <VORDAK/CZQPV_ICABrowseAccess.h>
#include <VORDAK/CZQPV_ICADevice.h>
#include <VORDAK/CZQPV_ICANWSelect.h>
#include <VORDAK/PVICA_Error.h>
#include <VORDAK/VORDAKExport.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <vector>

class ISM_SCAN_PARAM;

// Shared class operations of the device layer.
class VORDAK_CLASS CZQPV_ICAUtility {
public:
    // Errors.
    static PVICA_ErrorPtr errorWithPVICAError(uint32_t code);
    // 0xF9D00 when the request's interface is not USB, else (and without a request) 0xF9C00;
    // plus 1 for a callback time-out.
    static PVICA_ErrorPtr errorWithNotConnectErrorWithScanParam(const ISM_SCAN_PARAM* scanParam, bool isDelegateTimeout);
    // 0xF9D00 for a network device, else 0xF9C00; plus 1 for a callback time-out.
    static PVICA_ErrorPtr errorWithNotConnectErrorWithPVDevice(const CZQPV_ICADevice* device, bool isDelegateTimeout);
    // By the exception's name; a nameless one gives 0xFCA10, so a failure never reads as success.
    static PVICA_ErrorPtr errorWithException(const PVICA_Exception& exception);
    // A failure of the C++ runtime inside a worker, treated like a named exception.
    static PVICA_ErrorPtr errorWithStdException(const std::exception& exception);
    // An error the driver reported, in the form callers see: the layer's own errors as they are,
    // driver code -9922 as 0xF9200, every other code in the driver domain; user info kept.
    static PVICA_ErrorPtr errorWithDriverError(const PVICA_Error& driverError);

    // The application bundle folder: $OSTREL_MAIN_BUNDLE when set, else the bundle around the
    // running program (".../X.app/Contents/MacOS/program"); null when there is none.
    static QString mainBundlePath();
    // The agent's bundle inside the application bundle; null without an application bundle.
    static QString agentURL();

    // The two user files, after creating their folder; null when the home folder is unknown or
    // the folder cannot be made.
    static QString nwSelectorPlistURL();
    static QString connectDevicePlistURL();

    // Bookkeeping of a save of the network settings.
    static void updateNWPushLatest(CZQPV_ICANWSelect& settings);
    static bool updateNWPush(CZQPV_ICANWSelect& settings);   // at most three push devices, newest first
    static bool updateNWPull(CZQPV_ICANWSelect& settings);

    // Connect history. Reading gives the entries that are records, in file order; a missing or
    // damaged file gives none and an error text.
    static std::vector<CZQPV_ConnectDevice> readConnectDevicePlist(QString* error = nullptr);
    static bool updateConnectDevicePlist(const QString& modelName, int32_t interface);
    static bool addConnectDevicePlistWithDSName(const QString& deviceName);
    static bool hasBeforeConnectDevice();
    static QStringList mergeConnectDevicePlistWithDSNames(const QStringList& names);

    // Devices.
    static bool isSuppotDevice(const CZQPV_ICDeviceInfo& device);
    static CZQPV_ICADevicePtr createPVDevice(const CZQPV_ICDeviceInfo& device);
    static bool isConnectDevice(const CZQPV_ICADevice& device);
    static QString RemoveNetworkSuffix(const QString& name);

    // The scan request's road (pull/push over USB/network); false without a request.
    static bool isUSBPull(const ISM_SCAN_PARAM* scanParam);
    static bool isUSBPush(const ISM_SCAN_PARAM* scanParam);
    static bool isLANPull(const ISM_SCAN_PARAM* scanParam);
    static bool isLANPush(const ISM_SCAN_PARAM* scanParam);
};
