// The device layer's shared operations: errors, user files, connect history, requests, notices, pages.
#pragma once

#include <VORDAK/CZQPV_ConnectDevice.h>
#include <VORDAK/CZQPV_ICABrowseAccess.h>
#include <VORDAK/CZQPV_ICADevice.h>
#include <VORDAK/CZQPV_ICANWSelect.h>
#include <VORDAK/PVICA_Error.h>
#include <VORDAK/VORDAKExport.h>

#include <QString>
#include <QStringList>

#include <QVariantMap>

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

class ISM_SCAN_PARAM;
namespace ostrel::icl {
class Device;
}
class CZQPV_ICAScanParam;
class CZQPV_ICAIMAGEPROPERTY;
struct CZQPV_ICASourceResult;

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
    // driver code -9922 as 0xF9200, every other code in the driver domain; the user info and the
    // driver's own text kept.
    static PVICA_ErrorPtr errorWithDriverError(const PVICA_Error& driverError);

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

    // More of the request's road and kind; false without a request.
    static bool isUSBScan(const ISM_SCAN_PARAM* scanParam);
    static bool isLANScan(const ISM_SCAN_PARAM* scanParam);
    static bool isPushMultiPagePDF(const ISM_SCAN_PARAM* scanParam);
    static bool isBothADFPossibility(const ISM_SCAN_PARAM* scanParam);
    static bool isADFSupport(const std::vector<int>& unitTypes);
    // The feeder's document type for the request's paper size (0 when there is none).
    static int GetICScannerDocumentTypeWithScanParam(const ISM_SCAN_PARAM* scanParam);

    // Driver notices. A source-type notice gives NO and its results (the three source results
    // only when isAuto); everything else is an error (YES) with all results 0.
    static bool isErrorWithAnalyzeErrorMessage(const QString& description, CZQPV_ICASourceResult* result, bool isAuto);
    static bool getNWPushScanWithError(const QString& description);
    // 1 for the multi-page start notice, 2 for its end notice (with its value), else 0.
    static int getMultiPDFNotification(const QString& description, int* pushButton);
    // NO for no error and for the driver's notices (with what they say); YES for a real error.
    static bool isRealError(const PVICA_Error* error, CZQPV_ICASourceResult* result, bool* isSourceType,
                            bool* nwPush, int* mPDF, int* mPDF_PushButton, bool isAuto);
    static bool isRealError(const PVICA_Error* error);
    // The driver will send a source-type notice for each page (automatic scan, or an automatic
    // feeder scan with correction).
    static bool isCommingSourceType(const CZQPV_ICAScanParam* scanParam);
    static bool isAlreadyComeSourceType(const CZQPV_ICAIMAGEPROPERTY& record);

    // Panel-button events. The 'mged' request: "AppName" and empty values for the other keys.
    static QVariantMap dictionaryQNRTInfo();
    // Sends 'mged' and waits 10 s for the reply: nothing or the time-out error (0xF9C01); the
    // reply when it names the connection "USB" or "LAN".
    static PVICA_ErrorPtr dictionaryOfButtonInfo(ostrel::icl::Device& device, std::optional<QVariantMap>* buttonInfo);
    static std::optional<QVariantMap> dictionaryRealButtonInfo(const std::optional<QVariantMap>& reply);
    // An event pressed more than 60 s ago, or the idle event, is old; no dictionary is not.
    static bool isOldEvnetData(const std::optional<QVariantMap>& buttonInfo);
    // Whether the model named in the event may start a push scan.
    static bool hasPushSettingForButtonInfo(const std::optional<QVariantMap>& buttonInfo);
    static QByteArray idleEventData();

    // Pages. The size errors for a page against the request's largest width and length.
    static PVICA_ErrorPtr sizeErrorWithICAParameter(const CZQPV_ICAScanParam* scanParam, uint64_t scanWidth,
                                                    uint64_t scanLength);
    // The path itself when free, else "<path without extension> <n>.<extension>" for the first
    // free n = 1, 2, ...
    static QString fileNameWithNumber(const QString& path);
    // Removes the file when it exists and lies inside the folder (never outside it).
    static bool deleteFileWithURL(const QString& path, const QString& insideFolder);
    static bool GetImageSizeWithURL(const QString& path, uint32_t* width, uint32_t* height);
    // The page file to hand over for what the driver delivered: its TIFF or JPEG file as it is,
    // a large-size scan's JPEG re-encoded as an LZW TIFF (the JPEG removed), or data written as
    // a TIFF. Null without error for the driver's own ".ica" pages and when there is nothing.
    static QString convertImageToTiff(const QString& path, const QByteArray* data, const CZQPV_ICAScanParam* scanParam,
                                      PVICA_ErrorPtr* error);
};
