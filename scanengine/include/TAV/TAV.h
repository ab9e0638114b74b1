// The scan engine: one scan request turned into saved files (the pages are taken from the
// device layer on a scan thread and saved by the save engine on an exchange thread), and the
// pass-throughs of conversions, OCR jobs and image read-back to the save engine.
//
// Every function returns 1 for success and 0 for failure. The first failure of an operation is
// kept until the next SCM_InitializeScanModule and read with SCM_GetErrorMessage; while it is
// kept, the functions that would start further work do nothing and return 0.
#pragma once

#include <Brask/Brask.h>
#include <VORDAK/PVICA_Error.h>

#include <cstdint>

#define TAV_API extern "C" __attribute__((visibility("default")))

// The progress record of a long operation (SM_ProgressInfo_struct) is the save engine's: one
// definition, so that a file may include both headers. The save engine fills its first three
// fields, the device layer's status snapshot the rest.
#include <DOX/DOX.h>

// The progress callback of the application's long operations.
using SM_ProgressCallback = void (*)(SM_ProgressInfo_struct info);

// Events of SCM_SetEvent (the device layer's event codes; only a cancel has an effect).
constexpr int32_t TAV_EVENT_CANCEL = 0;
constexpr int32_t TAV_EVENT_MPDF_END = 1;
constexpr int32_t TAV_EVENT_MPDF_NEXT = 2;

// The engine's own status codes (module byte 0x0B).
constexpr StatusCode TAV_ERR_PATH_TOO_LONG = 0xB7900;
constexpr StatusCode TAV_ERR_NOT_WRITABLE = 0xBF400;
constexpr StatusCode TAV_ERR_NO_REQUEST = 0xBCA04;
constexpr StatusCode TAV_ERR_UNSUPPORTED_CODE = 0xBCA0F;
constexpr StatusCode TAV_ERR_DEVICE_REFUSED = 0xBCA00;
constexpr StatusCode TAV_ERR_SAVE_OR_WAIT = 0xBCA01;
constexpr StatusCode TAV_ERR_DRIVER = 0xB0C00;
constexpr StatusCode TAV_ERR_DRIVER_9924 = 0xB0D00;

// Operation bracket.
TAV_API uint8_t SCM_InitializeScanModule(void);
TAV_API uint8_t SCM_TerminateScanModule(void);
// The base temporary folder: it must belong to the user and be writable by nobody else (it is
// created 0700 when missing). The operation's own working folder is made inside it; it goes with
// SCM_TerminateScanModule, and also when the process ends by quick_exit (a run cut short).
TAV_API uint8_t SCM_SetTempFolderPath(const ICMSTR_CLASS* baseFolder);
TAV_API uint8_t SCM_SetKOBDictionaryFolderPath(const ICMSTR_CLASS* folder);

// Devices: an array of `count` zero-filled 34-byte buffers, each holding one UTF-8 name cut to
// at most 33 bytes at a character boundary; freed with SCM_ReleaseDeviceList.
TAV_API uint8_t SCM_GetDeviceList(char*** names, uint32_t* count);
TAV_API uint8_t SCM_ReleaseDeviceList(char** names, uint32_t count);

// One scan.
TAV_API uint8_t SCM_StartScan(const ISM_SCAN_PARAM* request);
TAV_API uint8_t SCM_EndScan(uint32_t* nextIndex, uint32_t* outFormat, uint32_t* documentFlag, uint32_t* reserved);
TAV_API uint8_t SCM_GetProgressInfo(SM_ProgressInfo_struct* info, int8_t failOnError);
// Waits at most `milliseconds` for the scan's end (its pages saved and its save job ended, or a
// failure), which wakes the wait at once: 1 when SCM_GetProgressInfo now reports the scan
// finished, 0 when the time ran out. A caller waits here between its progress calls instead of
// sleeping.
TAV_API uint8_t SCM_WaitForScanEnd(uint32_t milliseconds);
TAV_API uint8_t SCM_GetErrorMessage(uint32_t* code);
// The last error of the scanner driver's domain (null when none); always 1.
TAV_API uint8_t SCM_GetICAError(PVICA_ErrorPtr* error);
// Accepted also after a failure, so that a cancel still reaches the device.
TAV_API uint8_t SCM_SetEvent(int32_t event);
TAV_API uint8_t SCM_ShowDeviceSettingDlg(void);
TAV_API uint8_t SCM_SetCancelFlag(void);

// Pass-throughs to the save engine.
TAV_API uint8_t SCM_SetXformInfo(const ISM_XFORM_INFO* info);
TAV_API uint8_t SCM_StartXform(void);
TAV_API uint8_t SCM_EndXform(void);
TAV_API uint8_t SCM_CreateImageInstance(const ISM_IMAGE_INFO* image);
TAV_API uint8_t SCM_ReleaseImageInstance(const ISM_OPTION_INFO* option);
TAV_API uint8_t SCM_SetImageInstance(const ISM_IMAGE_INFO* image, const ISM_OPTION_INFO* option);
TAV_API uint8_t SCM_XferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                                uint8_t* data);
TAV_API uint8_t SCM_GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t informationOnly, uint8_t* flag);
TAV_API uint8_t SCM_GetRawData(uint8_t* buffer, uint32_t bufferSize, uint32_t* bytesRead, int8_t* end);
TAV_API uint8_t SCM_StopGetRawData(void);
TAV_API uint8_t SCM_SetOCRInfo(uint32_t inputFormat, uint32_t language);
TAV_API uint8_t SCM_StartOCR(void);
TAV_API uint8_t SCM_EndOCR(void);
TAV_API uint8_t SCM_CreateImageInstanceOCR(const ISM_IMAGE_INFO* image);
TAV_API uint8_t SCM_ReleaseImageInstanceOCR(void);
