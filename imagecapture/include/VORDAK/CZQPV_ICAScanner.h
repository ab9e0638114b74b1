#pragma once

#include <VORDAK/CZQPV_ICADevice.h>
#include <VORDAK/CZQPV_ICANWSelect.h>
#include <VORDAK/PVICA_Constants.h>
#include <VORDAK/PVICA_Error.h>
#include <VORDAK/VORDAKExport.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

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
};
