// The settings-controller binding: entry points, handle choice and pass-through of results.
#include "bindings/UIControllInterface.h"

#include "base/AppCodes.h"
#include "messages/ErrorMessageBox.h"

#include <mutex>

// Forwards the application's calls to the settings controller through replaceable function
// pointers. LoadModule fills the pointers, Initialize creates an instance's handle, the other
// operations use it, and Terminate gives it back. An operation takes the one process-wide lock,
// tests its pointer, picks the handle by the instance identifier and passes the controller's
// answer on. The lock covers a single call, so a sequence of calls from one thread can be
// interleaved with those of another.
UIController_InitializeFn UIController_InitializeL = nullptr;
UIController_TerminateFn UIController_TerminateL = nullptr;
UIController_UpdateFn UIController_UpdateL = nullptr;
UIController_SetUIActionFn UIController_SetUIActionL = nullptr;
UIController_GetValueFn UIController_GetValueL = nullptr;
UIController_SetValueFn UIController_SetValueL = nullptr;
UIController_GetStringFn UIController_GetStringL = nullptr;
UIController_SetStringFn UIController_SetStringL = nullptr;
UIController_GetScanningParamFn UIController_GetScanningParamL = nullptr;
UIController_SetScanningParamFn UIController_SetScanningParamL = nullptr;
UIController_GetRequireNextParamFn UIController_GetRequireNextParamL = nullptr;
UIController_GetSaveParamFn UIController_GetSaveParamL = nullptr;
UIController_SetPushScanFn UIController_SetPushScanL = nullptr;
UIController_GetXFormInfoFn UIController_GetXFormInfoL = nullptr;
UIController_DeletePreferenceFn UIController_DeletePreferenceL = nullptr;
UIController_GetLastErrorFn UIController_GetLastErrorL = nullptr;
UIController_SaveSettingFn UIController_SaveSettingL = nullptr;

// The one shared object: the read-back code takes its transform settings from it, so its handles
// are used from several threads.
UIControllInterface m_UIControll;

namespace {

// The settings controller is one model without locks of its own, and workers read it too (the save
// dialog's and the stitch window's thumbnails read their transform settings while the user edits):
// one call at a time. Only the calls are held, never a message box.
std::recursive_mutex& controllerMutex()
{
    // Created on first use, which the language makes thread-safe. Both instances share it. It is
    // recursive so that a thread already inside a controller call can enter again without blocking
    // itself.
    static std::recursive_mutex m;
    return m;
}
using Serialised = std::lock_guard<std::recursive_mutex>;

}  // namespace

// The result is always a valid index into m_handle. An unknown identifier is not refused: it falls
// to slot 0 and so acts on the Launch instance.
int UIControllInterface::slot(int rbnid)
{
    return rbnid == AppInstance::Reopen ? 1 : 0;
}

void UIControllInterface::LoadModule()
{
    // Only what is still unbound is bound, so that a replaced entry point (a test's) stays.
    auto bind = [](auto& pointer, auto function) {
        if (!pointer)
            pointer = function;
    };
    bind(UIController_InitializeL, &UIController_Initialize);
    bind(UIController_TerminateL, &UIController_Terminate);
    bind(UIController_UpdateL, &UIController_Update);
    bind(UIController_SetUIActionL, &UIController_SetUIAction);
    bind(UIController_GetValueL, &UIController_GetValue);
    bind(UIController_SetValueL, &UIController_SetValue);
    bind(UIController_GetStringL, &UIController_GetString);
    bind(UIController_SetStringL, &UIController_SetString);
    bind(UIController_GetScanningParamL, &UIController_GetScanningParam);
    bind(UIController_SetScanningParamL, &UIController_SetScanningParam);
    bind(UIController_GetRequireNextParamL, &UIController_GetRequireNextParam);
    bind(UIController_GetSaveParamL, &UIController_GetSaveParam);
    bind(UIController_SetPushScanL, &UIController_SetPushScan);
    bind(UIController_GetXFormInfoL, &UIController_GetXFormInfo);
    bind(UIController_DeletePreferenceL, &UIController_DeletePreference);
    bind(UIController_GetLastErrorL, &UIController_GetLastError);
    bind(UIController_SaveSettingL, &UIController_SaveSetting);
}

bool UIControllInterface::Initialize(int rbnid)
{
    if (!UIController_InitializeL)
        return false;
    // A reference into m_handle, so the controller writes the new handle straight into the slot
    // that handle() later reads.
    UIControllerHandle& h = m_handle[slot(rbnid)];
    // Starts at 0, so the box gets a defined number even if the call below writes none.
    uint32_t code = 0;
    {
        const Serialised lock(controllerMutex());
        if (UIController_InitializeL(&h))
            return true;
        // With no way to ask for a code, the failure is reported by the return value alone and no
        // box appears.
        if (!UIController_GetLastErrorL)
            return false;
        // The handle stays valid after a failed start, so that its code can be read.
        UIController_GetLastErrorL(h, &code);
    }
    // The inner block has released the lock by now. Held across the box, it would keep the
    // thumbnail workers waiting for their settings.
    ErrorMessageBox(nullptr, code);
    return false;
}

// Passes the address of the slot, where most operations pass the handle itself, so the controller
// can change the stored handle.
void UIControllInterface::Terminate(int rbnid)
{
    const Serialised lock(controllerMutex());
    if (UIController_TerminateL)
        UIController_TerminateL(&m_handle[slot(rbnid)]);
}

// False means either that the entry point is not bound or that the controller refused; the caller
// cannot tell which. The other bool operations answer the same way.
bool UIControllInterface::SetUIAction(int rbnid, int32_t kind, int32_t controlID, int32_t value)
{
    const Serialised lock(controllerMutex());
    return UIController_SetUIActionL && UIController_SetUIActionL(handle(rbnid), kind, controlID, value);
}

// An unbound 0 looks the same as a stored 0, so a caller cannot use it to detect a missing
// binding.
int32_t UIControllInterface::GetValue(int rbnid, uint32_t uiid)
{
    const Serialised lock(controllerMutex());
    return UIController_GetValueL ? UIController_GetValueL(handle(rbnid), uiid) : 0;
}

bool UIControllInterface::SetValue(int rbnid, uint32_t uiid, int32_t value)
{
    const Serialised lock(controllerMutex());
    return UIController_SetValueL && UIController_SetValueL(handle(rbnid), uiid, value);
}

QString UIControllInterface::GetString(int rbnid, uint32_t uiid)
{
    const Serialised lock(controllerMutex());
    if (!UIController_GetStringL)
        return QStringLiteral("");
    // The controller's text lives only until that item changes: copy it now.
    const QString* text = UIController_GetStringL(handle(rbnid), uiid);
    // The returned copy is built before the lock is released, so another thread cannot change the
    // item halfway through. Returning the pointer instead would lose that protection.
    return text ? QString(*text) : QString();
}

// The length counts QString's UTF-16 units, not bytes or visible characters: a character outside
// the basic plane counts as 2.
void UIControllInterface::SetString(int rbnid, uint32_t uiid, const QString& text)
{
    const Serialised lock(controllerMutex());
    if (UIController_SetStringL)
        UIController_SetStringL(handle(rbnid), uiid, &text, static_cast<uint32_t>(text.size()));
}

// The record is passed on without a null check. It is of another type than the one
// SetScanningParam takes, so the two do not form a read and write-back pair.
bool UIControllInterface::GetScanningParam(int rbnid, ISM_SCAN_PARAM* param)
{
    const Serialised lock(controllerMutex());
    return UIController_GetScanningParamL && UIController_GetScanningParamL(handle(rbnid), param);
}

bool UIControllInterface::SetScanningParam(int rbnid, UTLP_ScannedParam* param)
{
    const Serialised lock(controllerMutex());
    return UIController_SetScanningParamL && UIController_SetScanningParamL(handle(rbnid), param);
}

// There is no return value. The null check on param covers only the unbound branch; a bound
// controller gets the pointer as it is.
void UIControllInterface::GetRequireNextParam(int rbnid, UTLP_RequireNextParam* param, uint32_t situation)
{
    const Serialised lock(controllerMutex());
    if (UIController_GetRequireNextParamL)
        UIController_GetRequireNextParamL(handle(rbnid), param, situation);
    else if (param)
        param->nextMode = 0;
}

// The caller owns the record and keeps it alive for the call; nothing here retains the pointer.
bool UIControllInterface::GetSaveParam(int rbnid, UTLP_SaveParam* param)
{
    const Serialised lock(controllerMutex());
    return UIController_GetSaveParamL && UIController_GetSaveParamL(handle(rbnid), param);
}

// Hands over the array's own bytes without a copy, with their length in bytes. The bytes may
// include zeros, so the length, not a terminator, marks the end.
bool UIControllInterface::SetPushScan(int rbnid, const QByteArray& eventData)
{
    const Serialised lock(controllerMutex());
    return UIController_SetPushScanL &&
           UIController_SetPushScanL(handle(rbnid), reinterpret_cast<const uint8_t*>(eventData.constData()),
                                     static_cast<uint32_t>(eventData.size()));
}

// Nothing tells the caller whether info was filled; when unbound it stays as the caller created
// it. LoadRawImageData therefore learns of a problem only from its later engine calls.
void UIControllInterface::GetXFromInfo(int rbnid, ISM_XFORM_INFO* info, uint32_t mode)
{
    const Serialised lock(controllerMutex());
    if (UIController_GetXFormInfoL)
        UIController_GetXFormInfoL(handle(rbnid), info, mode);
}

bool UIControllInterface::DeletePreference(int rbnid, const QString& subfolder, uint32_t keep)
{
    const Serialised lock(controllerMutex());
    // Null and empty differ here: QString() is passed as a null pointer, while "" is passed as the
    // address of an empty text.
    return UIController_DeletePreferenceL &&
           UIController_DeletePreferenceL(handle(rbnid), subfolder.isNull() ? nullptr : &subfolder, keep);
}

// The lock is free between a failed operation and this call, so another thread's call may run
// first. Initialize avoids that by reading its code under the same lock.
void UIControllInterface::GetLastError(int rbnid, uint32_t* code)
{
    const Serialised lock(controllerMutex());
    if (UIController_GetLastErrorL)
        UIController_GetLastErrorL(handle(rbnid), code);
}

// Saves through the handle of the chosen instance only; the other instance needs its own call.
bool UIControllInterface::SaveSettings(int rbnid)
{
    const Serialised lock(controllerMutex());
    return UIController_SaveSettingL && UIController_SaveSettingL(handle(rbnid));
}

// Reports nothing back: unbound, it returns silently. The mode goes to the controller unchecked.
void UIControllInterface::Update(int rbnid, uint32_t mode)
{
    const Serialised lock(controllerMutex());
    if (UIController_UpdateL)
        UIController_UpdateL(handle(rbnid), mode);
}
