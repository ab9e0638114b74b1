// The device layer's public operations and the workers behind them.
#pragma once

#include <VORDAK/CZQPV_ICADevice.h>
#include <VORDAK/CZQPV_ICADeviceCommon.h>
#include <VORDAK/CZQPV_ICANWSelect.h>
#include <VORDAK/PVICA_Constants.h>
#include <VORDAK/PVICA_Error.h>
#include <VORDAK/VORDAKExport.h>

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class ISM_SCAN_PARAM;

// What PVICA_SetEvent asks of the running scan: only a cancel has an effect.
enum PVICA_SETEVENT_TYPE : int32_t {
    PVICA_SETEVENT_CANCEL = 0,
    PVICA_SETEVENT_MPDF_END = 1,
    PVICA_SETEVENT_MPDF_NEXT = 2,
};

// The public operations of the device layer. Each runs on the caller's thread and reports a
// failure through `error` (which may be null when the caller does not want it); a network push
// scan noted by the driver is never reported as an error.
class VORDAK_CLASS CZQPV_ICAScanner {
public:
    CZQPV_ICAScanner() = delete;

    // Sorted names of the supported scanners connected now or before; nothing without error when
    // there are none; 0xFE600 when no supported model is installed.
    static std::optional<QStringList> PVICA_GetDSNames(PVICA_ErrorPtr* error);
    static bool PVICA_AddDSName(const QString& name, PVICA_ErrorPtr* error);
    static CZQPV_ICADevicePtr PVICA_GetScanDevice(const QString& name, PVICA_ErrorPtr* error);
    static CZQPV_ICADevicePtr PVICA_GetScanDevice(const QString& name, const ISM_SCAN_PARAM* scanParam,
                                                  PVICA_ErrorPtr* error);
    static CZQPV_ICANWSelectPtr PVICA_GetNWDevices(PVICA_ErrorPtr* error);
    static bool PVICA_SetNWDevices(const CZQPV_ICANWSelectPtr& settings, PVICA_ErrorPtr* error);
    static bool PVICA_AddNWDevice(const QString& name, const QString& bonjourName, bool nwPushSupport,
                                  PVICA_ErrorPtr* error);

    // ---- scan operations (called on the scan engine's scan thread) ----
    //
    // Runs one scan request on `device` (from PVICA_GetScanDevice) with the request's settings.
    // `scanSize` is the wanted image size in pixels (0 x 0, or null, leaves the area to the
    // device); `savePath` is the page file path without extension: the pages are written into
    // its folder under its last component (".tiff", ".jpg"; "<name> 1.tiff" ... when taken).
    // Returns once the device has warmed up, with the session open; the pages then come one by
    // one from PVICA_GetImageProperty. NO with the error when the request failed (a network push
    // scan started from the device panel ends quietly: YES, no error).
    static bool PVICA_RequestScan(const CZQPV_ICADevicePtr& device, const ISM_SCAN_PARAM* scanParam,
                                  const QSizeF* scanSize, const QString& savePath, PVICA_ErrorPtr* error);
    // The same request run to its end, the session closed: the page records, or nothing.
    static std::optional<std::vector<CZQPV_ICAIMAGEPROPERTYPtr>> PVICA_RequestScanUntilDone(
        const CZQPV_ICADevicePtr& device, const ISM_SCAN_PARAM* scanParam, const QSizeF* scanSize,
        const QString& savePath, PVICA_ErrorPtr* error);
    // The next finished page in the order of arrival, waiting for it: its file (imageURL), its
    // SM_ImageProperty_Struct and the automatic-scan results. Null without error at the end of
    // the scan; null with the error when the scan failed or was cancelled. The session is closed
    // when it returns null.
    static CZQPV_ICAIMAGEPROPERTYPtr PVICA_GetImageProperty(const CZQPV_ICADevicePtr& device,
                                                           const ISM_SCAN_PARAM* scanParam, PVICA_ErrorPtr* error);
    // PVICA_SETEVENT_CANCEL cancels the running scan (no further pages are taken); the other
    // types do nothing. YES unless an error is set.
    static bool PVICA_SetEvent(const CZQPV_ICADevicePtr& device, PVICA_SETEVENT_TYPE eventType, PVICA_ErrorPtr* error);
    // A snapshot of the running scan for the progress display (the device is not used).
    static CZQPV_ICAStatusPtr PVICA_GetStatus(const CZQPV_ICADevicePtr& device, PVICA_ErrorPtr* error);
};

// The workers behind the operations; `error` is never null here.
class VORDAK_CLASS CZQPV_ICAScannerMain {
public:
    CZQPV_ICAScannerMain() = delete;

    static std::optional<QStringList> GetDSNamesMain(PVICA_ErrorPtr* error);
    static bool AddDSNameMain(const QString& name, PVICA_ErrorPtr* error);
    static CZQPV_ICADevicePtr GetScanDeviceMain(const QString& name, const ISM_SCAN_PARAM* scanParam,
                                                PVICA_ErrorPtr* error);
    static CZQPV_ICANWSelectPtr GetNWDevicesMain(PVICA_ErrorPtr* error);
    static bool SetNWDevicesMain(const CZQPV_ICANWSelectPtr& settings, PVICA_ErrorPtr* error);
    static bool AddNWDeviceMain(const QString& name, const QString& bonjourName, bool nwPushSupport,
                                PVICA_ErrorPtr* error);

    static std::optional<std::vector<CZQPV_ICAIMAGEPROPERTYPtr>> RequestScanMain(
        const CZQPV_ICADevicePtr& device, const ISM_SCAN_PARAM* scanParam, const QSizeF* scanSize,
        const QString& savePath, bool isAllPage, PVICA_ErrorPtr* error);
    static CZQPV_ICAIMAGEPROPERTYPtr GetImageProperty(const CZQPV_ICADevicePtr& device, const ISM_SCAN_PARAM* scanParam,
                                                     PVICA_ErrorPtr* error);
    static bool SetEventMain(const CZQPV_ICADevicePtr& device, PVICA_SETEVENT_TYPE eventType, PVICA_ErrorPtr* error);
    static CZQPV_ICAStatusPtr GetStatusMain(const CZQPV_ICADevicePtr& device, PVICA_ErrorPtr* error);
};
