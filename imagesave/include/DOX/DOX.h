// The image conversion and save engine: save jobs by transform type on a worker thread.
// Its only caller is the scan engine; every function returns 1 for success and 0 for failure,
// and the failure's code is read with SM_GetErrorMessage.
#pragma once

#include <Brask/Brask.h>
#include <Brask/Codes.h>
#include <Brevik/PageImage.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#define DOX_API extern "C" __attribute__((visibility("default")))

// Image format codes (16 bits) shared by the scan request, the settings and the engine; the
// codes themselves and their meanings are the common library's (Brask/Codes.h).
using SM_FORMAT_TYPE = uint16_t;
// input format << 16 | output format.
using SM_XFORM_TYPE = uint32_t;

constexpr SM_FORMAT_TYPE SM_FORMAT_JPEG = CM_FORMAT_JPEG;
constexpr SM_FORMAT_TYPE SM_FORMAT_JPEG_EXIF = CM_FORMAT_JPEG_EXIF;
constexpr SM_FORMAT_TYPE SM_FORMAT_TIFF = CM_FORMAT_TIFF;
constexpr SM_FORMAT_TYPE SM_FORMAT_PNG = CM_FORMAT_PNG;
constexpr SM_FORMAT_TYPE SM_FORMAT_PICT = CM_FORMAT_PICT;                  // refused (0xAF207)
constexpr SM_FORMAT_TYPE SM_FORMAT_PDF_PAGE = CM_FORMAT_PDF_PAGE;
constexpr SM_FORMAT_TYPE SM_FORMAT_PDF_MULTI = CM_FORMAT_PDF_MULTI;
constexpr SM_FORMAT_TYPE SM_FORMAT_PICT2 = CM_FORMAT_PICT2;                // refused (0xAF207)
constexpr SM_FORMAT_TYPE SM_FORMAT_PDF_PLATFORM = CM_FORMAT_PDF_PLATFORM;  // refused (0xAF207)
constexpr SM_FORMAT_TYPE SM_FORMAT_PAGE_IMAGE = CM_FORMAT_PAGE_IMAGE;
constexpr SM_FORMAT_TYPE SM_FORMAT_LARGE_TIFF = CM_FORMAT_LARGE_TIFF;
constexpr SM_FORMAT_TYPE SM_FORMAT_AUTO = CM_FORMAT_AUTO;
constexpr SM_FORMAT_TYPE SM_FORMAT_RAW = CM_FORMAT_RAW;                    // input only
static_assert(std::is_same_v<decltype(CM_FORMAT_JPEG), const SM_FORMAT_TYPE>);

// The scan engine's progress record; the save engine writes only its first three fields.
struct SM_ProgressInfo_struct {
    uint32_t uiTotalFileNum;   // images released into the save job
    uint32_t uiSavedFileNum;   // images the job thread has finished
    int8_t bFinishSaveProcess; // 1 once everything is finished and the thread has ended
    uint32_t uiProgress;       // from here on: the scan engine's fields
    uint32_t uiStatus;
    int32_t uiScanStatusMsg;
    int32_t uiScanStatusProgressInfo;
    int32_t uiScanStatusCancelButton;
    uint32_t uiScanPage;
};
static_assert(offsetof(SM_ProgressInfo_struct, uiTotalFileNum) == 0);
static_assert(offsetof(SM_ProgressInfo_struct, uiSavedFileNum) == 4);
static_assert(offsetof(SM_ProgressInfo_struct, bFinishSaveProcess) == 8);
static_assert(offsetof(SM_ProgressInfo_struct, uiProgress) == 12);
static_assert(offsetof(SM_ProgressInfo_struct, uiScanPage) == 32);
static_assert(sizeof(SM_ProgressInfo_struct) == 36);

DOX_API uint8_t SM_InitializeSaveModule(void);
DOX_API uint8_t SM_TerminateSaveModule(void);
DOX_API uint8_t SM_SetTempFolderPath(const ICMSTR_CLASS* folder);
DOX_API uint8_t SM_SetKOBDictionaryFolderPath(const ICMSTR_CLASS* folder);
DOX_API uint8_t SM_SetXformInformation(const ISM_XFORM_INFO* settings);
DOX_API uint8_t SM_StartXform(void);
DOX_API uint8_t SM_CreateImageInstance(const ISM_IMAGE_INFO* image);
DOX_API uint8_t SM_XferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                               uint8_t* data);
DOX_API uint8_t SM_StopXferRawData(void);
DOX_API uint8_t SM_ReleaseImageInstance(const ISM_OPTION_INFO* options);
DOX_API uint8_t SM_EndXform(void);
DOX_API uint8_t SM_GetProgressInfo(SM_ProgressInfo_struct* info);
// Waits at most `milliseconds` until the job has saved more files than `savedFiles` (the
// progress record's count the caller last had) or its thread has ended, either of which wakes
// the wait at once: 1 then (once no job thread runs, SM_GetProgressInfo reports the job
// finished), 0 when the time ran out. 0xFFFFFFFF waits for the job's end alone. A caller waits
// here between its progress calls instead of sleeping.
DOX_API uint8_t SM_WaitForProgress(uint32_t savedFiles, uint32_t milliseconds);
DOX_API uint8_t SM_GetErrorMessage(uint32_t* code);
DOX_API uint8_t SM_SetCancelFlag(void);
DOX_API uint8_t SM_GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t flag, uint8_t* result);
DOX_API uint8_t SM_GetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end);
DOX_API uint8_t SM_StopGetRawData(void);
DOX_API uint8_t SM_SetOCRInfo(uint32_t inputFormat, uint32_t language);
DOX_API uint8_t SM_StartOCR(void);
DOX_API uint8_t SM_CreateImageInstanceOCR(const ISM_IMAGE_INFO* image);
DOX_API uint8_t SM_ReleaseImageInstanceOCR(void);
DOX_API uint8_t SM_EndOCR(void);
