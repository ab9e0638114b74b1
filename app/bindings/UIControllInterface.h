// The application's one door into the settings controller: the handles of its two instances and
// the seventeen UIController_* operations called through entry points bound here.
#pragma once

#include <RBN/RBN.h>

#include <QByteArray>
#include <QString>

#include <cstdint>

// The entry points, null until LoadModule binds them (tests may replace one after binding).
using UIController_InitializeFn = decltype(&UIController_Initialize);
using UIController_TerminateFn = decltype(&UIController_Terminate);
using UIController_UpdateFn = decltype(&UIController_Update);
using UIController_SetUIActionFn = decltype(&UIController_SetUIAction);
using UIController_GetValueFn = decltype(&UIController_GetValue);
using UIController_SetValueFn = decltype(&UIController_SetValue);
using UIController_GetStringFn = decltype(&UIController_GetString);
using UIController_SetStringFn = decltype(&UIController_SetString);
using UIController_GetScanningParamFn = decltype(&UIController_GetScanningParam);
using UIController_SetScanningParamFn = decltype(&UIController_SetScanningParam);
using UIController_GetRequireNextParamFn = decltype(&UIController_GetRequireNextParam);
using UIController_GetSaveParamFn = decltype(&UIController_GetSaveParam);
using UIController_SetPushScanFn = decltype(&UIController_SetPushScan);
using UIController_GetXFormInfoFn = decltype(&UIController_GetXFormInfo);
using UIController_DeletePreferenceFn = decltype(&UIController_DeletePreference);
using UIController_GetLastErrorFn = decltype(&UIController_GetLastError);
using UIController_SaveSettingFn = decltype(&UIController_SaveSetting);

extern UIController_InitializeFn UIController_InitializeL;
extern UIController_TerminateFn UIController_TerminateL;
extern UIController_UpdateFn UIController_UpdateL;
extern UIController_SetUIActionFn UIController_SetUIActionL;
extern UIController_GetValueFn UIController_GetValueL;
extern UIController_SetValueFn UIController_SetValueL;
extern UIController_GetStringFn UIController_GetStringL;
extern UIController_SetStringFn UIController_SetStringL;
extern UIController_GetScanningParamFn UIController_GetScanningParamL;
extern UIController_SetScanningParamFn UIController_SetScanningParamL;
extern UIController_GetRequireNextParamFn UIController_GetRequireNextParamL;
extern UIController_GetSaveParamFn UIController_GetSaveParamL;
extern UIController_SetPushScanFn UIController_SetPushScanL;
extern UIController_GetXFormInfoFn UIController_GetXFormInfoL;
extern UIController_DeletePreferenceFn UIController_DeletePreferenceL;
extern UIController_GetLastErrorFn UIController_GetLastErrorL;
extern UIController_SaveSettingFn UIController_SaveSettingL;

// Every operation takes the instance identifier first: 654321 chooses the second handle, any other
// identifier the first. An operation whose entry point is not bound answers as it says.
class UIControllInterface {
public:
    UIControllInterface() = default;
    // The handles are given back by Terminate, not here.
    ~UIControllInterface() {}

    // Binds the seventeen entry points (the settings controller is linked with the application);
    // binding again changes nothing.
    void LoadModule();
    // The entry points stay bound for the life of the process.
    void ReleaseModule(int) {}

    // Creates the instance's handle; on failure shows the controller's code in the message box.
    bool Initialize(int rbnid);
    void Terminate(int rbnid);
    bool SetUIAction(int rbnid, int32_t kind, int32_t controlID, int32_t value);
    // 0 when not bound; the controller answers -1 ("no value") for a failure or a missing handle.
    int32_t GetValue(int rbnid, uint32_t uiid);
    bool SetValue(int rbnid, uint32_t uiid, int32_t value);
    // A copy of the controller's text: "" when not bound, a null string when the controller has none.
    QString GetString(int rbnid, uint32_t uiid);
    void SetString(int rbnid, uint32_t uiid, const QString& text);
    bool GetScanningParam(int rbnid, ISM_SCAN_PARAM* param);
    bool SetScanningParam(int rbnid, UTLP_ScannedParam* param);
    // Not bound: the record's next-scan mode becomes 0.
    void GetRequireNextParam(int rbnid, UTLP_RequireNextParam* param, uint32_t situation);
    bool GetSaveParam(int rbnid, UTLP_SaveParam* param);
    bool SetPushScan(int rbnid, const QByteArray& eventData);
    void GetXFromInfo(int rbnid, ISM_XFORM_INFO* info, uint32_t mode);
    // A null subfolder names none.
    bool DeletePreference(int rbnid, const QString& subfolder, uint32_t keep);
    // Not bound: *code is left as it is.
    void GetLastError(int rbnid, uint32_t* code);
    bool SaveSettings(int rbnid);
    void Update(int rbnid, uint32_t mode);

    // The handle an identifier chooses (null outside the instance's life).
    UIControllerHandle handle(int rbnid) const { return m_handle[slot(rbnid)]; }
    static int slot(int rbnid);

private:
    UIControllerHandle m_handle[2] = {nullptr, nullptr};
};

extern UIControllInterface m_UIControll;
