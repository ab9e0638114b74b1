// The function dispatcher: the one entry by which the start routine and the controls run a
// function, and its small jobs (the device's own settings, the device name for another program).
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "scan/ScanWindows.h"
#include "ui/panel/CUIItemCore.h"
#include "windowing/WindowFunctions.h"

#include <ostrel/platform/atomicfile.h>

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcFunctions, "ostrel.app.functions")

}  // namespace

int ScanModuleInterface::ExecFunction(QWidget* parent, int function, int rbnid)
{
    // An earlier failure still recorded: nothing more runs until it has been shown.
    if (m_uiError != 0)
        return 2;
    switch (function) {
    case CM_FUNCTION_MAIN:
    case CM_FUNCTION_MAIN_2:
        scanWindows().openDialog(parent, rbnid, {CM_FUNCTION_MAIN, AppString::Name, 2});
        return 1;
    case CM_FUNCTION_STITCH:
        // The stitch window stays open and scans its pieces itself.
        return StitchScanProcess(parent, function, rbnid) == 0 ? 1 : 2;
    case CM_FUNCTION_PREFERENCES:
    case CM_FUNCTION_PREFERENCES_2:
        EnableWindow(parent, 0);
        return scanWindows().openPreferences(parent, rbnid, this);
    case CM_FUNCTION_DEVICE_SETTINGS:
    case CM_FUNCTION_DEVICE_SETTINGS_2:
        return deviceSettings(parent, function, rbnid);
    case CM_FUNCTION_NOTHING:
        return 1;
    case CM_FUNCTION_WRITE_DEVICE_NAME:
        writeDeviceName(rbnid);
        return 2;
    case CM_FUNCTION_PULL_SELECTOR:
    case CM_FUNCTION_PUSH_SELECTOR:
        scanWindows().openDialog(parent, rbnid, {function, AppString::Name, 2});
        return 1;
    default:
        break;
    }
    // Every other id is a scan function.
    EnableWindow(parent, 0);
    const int r = ScanProcess(parent, function, rbnid);
    if (r == 1 || !m_vecScanedImage.empty())
        AfterScanningProcess(parent, function, rbnid);
    // The stitch window takes its new pieces from the list itself.
    if (function != CM_FUNCTION_STITCH_PIECE)
        ClearScanedImage();
    EnableWindow(parent, 1);
    return r;
}

int ScanModuleInterface::deviceSettings(QWidget* parent, int function, int rbnid)
{
    bool ok = Initialize(false, parent, 1, rbnid);
    if (ok) {
        ISM_SCAN_PARAM* request = nullptr;
        NEW_SM_SCAN_PARAM(&request);
        if (request) {
            const QByteArray device = ReadStringData(rbnid, m_UIControll.GetValue(rbnid, UIID::CurrentDevice)).toUtf8();
            request->SetWndHandle(nullptr);
            request->SetProductName(device.constData());
            request->SetPullPushButtonType(static_cast<uint16_t>(function));
            request->SetUIMode(CM_ON);
        }
        // The engine's device settings take no request: it is built for what the call would need.
        ok = request && SCM_ShowDeviceSettingDlgL && SCM_ShowDeviceSettingDlgL() != 0;
        if (request)
            DELETE_SM_SCAN_PARAM(&request);
    }
    if (!ok) {
        recordEngineError();
        Terminate(parent, function, rbnid);
        m_strFilePrefix.clear();
        return 2;
    }
    Terminate(parent, function, rbnid);
    return 2;
}

void ScanModuleInterface::writeDeviceName(int rbnid)
{
    const QString file = ReadStringData(rbnid, static_cast<int>(UIID::DeviceNameFile));
    if (file.isEmpty())
        return;
    const QString device = ReadStringData(rbnid, m_UIControll.GetValue(rbnid, UIID::CurrentDevice));
    // Atomically, so that the program waiting for it never reads half a name; a link at the path
    // is replaced, never followed.
    QString error;
    if (!ostrel::platform::writeFileAtomically(file, device.toUtf8(), &error))
        qCWarning(lcFunctions) << "the device name could not be written to" << file << ":" << error;
}

void ScanModuleInterface::EndPreferences(void* owner, QWidget* parent)
{
    EnableWindow(parent, 1);
    auto* module = static_cast<ScanModuleInterface*>(owner);
    if (!module || !module->m_pCallbackItem)
        return;
    CUIItemCore* item = module->m_pCallbackItem;
    module->m_pCallbackItem = nullptr;
    item->InvoleCallbackFunction();
}
