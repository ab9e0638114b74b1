// The settings controller's flat interface: one settings model per handle, driven by
// item identifiers (UIIDs). Every function returns 1 for success and 0 for failure
// (GetValue: the value, -1 on failure; GetString: the text, null on failure) and keeps
// the failure's code for UIController_GetLastError.
#pragma once

#include <QString>

#include <cstdint>

#if defined(RBN_BUILDING)
#define RBN_EXPORT __attribute__((visibility("default")))
#else
#define RBN_EXPORT
#endif

class ISM_SCAN_PARAM;
class ISM_XFORM_INFO;

// Where and how to save after a scan.
struct UTLP_SaveParam {
  uint32_t size;             // the record's size in bytes (80)
  uint32_t saveMode;         // 0 no dialog, 1 save dialog, 3 one PDF per page, 4 multi-page PDF
  uint32_t applications[16]; // after-scan applications as string identifiers, the chosen first
  uint16_t count;            // number of identifiers in applications
  uint32_t fallback;         // string identifier of the fallback application, or 0
};
static_assert(sizeof(UTLP_SaveParam) == 80, "save record layout");

// What was scanned.
struct UTLP_ScannedParam {
  uint32_t size;
  uint32_t scannedPages;
  uint32_t imageType;
  uint32_t filmAutoDetect;
};
static_assert(sizeof(UTLP_ScannedParam) == 16, "scanned record layout");

// Whether another page follows.
struct UTLP_RequireNextParam {
  uint32_t size;      // 8
  uint32_t nextMode;  // 0 none, 1 next page of a multi-page PDF, 2 to 5 duplex combinations
};
static_assert(sizeof(UTLP_RequireNextParam) == 8, "next-page record layout");

// Opaque handle of one settings model.
struct UIControllerHandleBlock;
typedef UIControllerHandleBlock* UIControllerHandle;

extern "C" {

RBN_EXPORT uint8_t UIController_Initialize(UIControllerHandle* handle);
RBN_EXPORT uint8_t UIController_Terminate(UIControllerHandle* handle);
RBN_EXPORT uint8_t UIController_Update(UIControllerHandle handle, uint32_t mode);
RBN_EXPORT uint8_t UIController_SetUIAction(UIControllerHandle handle, int32_t source,
                                            int32_t ctrlID, int32_t value);
RBN_EXPORT int32_t UIController_GetValue(UIControllerHandle handle, uint32_t uiid);
RBN_EXPORT uint8_t UIController_SetValue(UIControllerHandle handle, uint32_t uiid, int32_t value);
// The text belongs to the model; it stays valid until that item changes.
RBN_EXPORT const QString* UIController_GetString(UIControllerHandle handle, uint32_t uiid);
RBN_EXPORT uint8_t UIController_SetString(UIControllerHandle handle, uint32_t uiid,
                                          const QString* text, uint32_t length);
RBN_EXPORT uint8_t UIController_GetScanningParam(UIControllerHandle handle, ISM_SCAN_PARAM* param);
RBN_EXPORT uint8_t UIController_SetScanningParam(UIControllerHandle handle,
                                                 const UTLP_ScannedParam* param);
RBN_EXPORT uint8_t UIController_GetRequireNextParam(UIControllerHandle handle,
                                                    UTLP_RequireNextParam* param,
                                                    uint32_t situation);
RBN_EXPORT uint8_t UIController_GetSaveParam(UIControllerHandle handle, UTLP_SaveParam* param);
RBN_EXPORT uint8_t UIController_SetPushScan(UIControllerHandle handle, const uint8_t* data,
                                            uint32_t length);
RBN_EXPORT uint8_t UIController_GetXFormInfo(UIControllerHandle handle, ISM_XFORM_INFO* info,
                                             uint32_t mode);
// subfolder: a folder below the settings folder, or null; an absolute path or one
// holding ".." is refused.
RBN_EXPORT uint8_t UIController_DeletePreference(UIControllerHandle handle,
                                                 const QString* subfolder, uint32_t keep);
RBN_EXPORT uint8_t UIController_GetLastError(UIControllerHandle handle, uint32_t* codeOut);
RBN_EXPORT uint8_t UIController_SaveSetting(UIControllerHandle handle);

}  // extern "C"
