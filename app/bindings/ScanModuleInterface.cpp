// The scan-engine binding: entry points, engine runs, recorded failures and the image list.
#include "bindings/ScanModuleInterface.h"

#include "base/AppCodes.h"
#include "base/ExitStatus.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "base/TemporaryFolder.h"
#include "bindings/UIControllInterface.h"
#include "messages/ErrorMessageBox.h"
#include "startup/CZQPV_AppDelegate.h"
#include "windowing/AppWindows.h"

#include <VORDAK/PVICA_Error.h>

#include <QCoreApplication>
#include <QThread>

// Keeps the engine's entry points as function pointers and brackets an engine run between
// Initialize and Terminate, or endRunQuietly where no message may be shown. LoadModule and
// ReleaseModule count the instances using the module, and the last release unbinds what a run
// needs, so calls test their pointer first. A failing step leaves its code in m_uiError, where the
// first one stays. Ending the run moves that code to m_uiLastError, which callers read afterwards
// and the next Initialize clears.
#define OSTREL_SCM_DEFINE(name) SCM_##name##Fn SCM_##name##L = nullptr;
OSTREL_SCM_DEFINE(InitializeScanModule)
OSTREL_SCM_DEFINE(TerminateScanModule)
OSTREL_SCM_DEFINE(SetTempFolderPath)
OSTREL_SCM_DEFINE(GetDeviceList)
OSTREL_SCM_DEFINE(ReleaseDeviceList)
OSTREL_SCM_DEFINE(StartScan)
OSTREL_SCM_DEFINE(EndScan)
OSTREL_SCM_DEFINE(SetXformInfo)
OSTREL_SCM_DEFINE(StartXform)
OSTREL_SCM_DEFINE(EndXform)
OSTREL_SCM_DEFINE(CreateImageInstance)
OSTREL_SCM_DEFINE(ReleaseImageInstance)
OSTREL_SCM_DEFINE(GetProgressInfo)
OSTREL_SCM_DEFINE(WaitForScanEnd)
OSTREL_SCM_DEFINE(GetErrorMessage)
OSTREL_SCM_DEFINE(GetRawDataImageInfo)
OSTREL_SCM_DEFINE(GetRawData)
OSTREL_SCM_DEFINE(StopGetRawData)
OSTREL_SCM_DEFINE(XferRawData)
OSTREL_SCM_DEFINE(SetKOBDictionaryFolderPath)
OSTREL_SCM_DEFINE(SetCancelFlag)
OSTREL_SCM_DEFINE(ShowDeviceSettingDlg)
OSTREL_SCM_DEFINE(SetEvent)
OSTREL_SCM_DEFINE(GetICAError)
OSTREL_SCM_DEFINE(SetOCRInfo)
OSTREL_SCM_DEFINE(StartOCR)
OSTREL_SCM_DEFINE(EndOCR)
OSTREL_SCM_DEFINE(CreateImageInstanceOCR)
OSTREL_SCM_DEFINE(ReleaseImageInstanceOCR)
#undef OSTREL_SCM_DEFINE

ScanModuleInterface m_ScanModule;

namespace {

// A stored temporary folder this long leaves no room for the engine's own names inside it.
constexpr qsizetype kMaxTemporaryFolderLength = 939;
constexpr uint32_t kMaxFolderText = 1024;
const char kNetworkPushScanDescription[] = "ERROR: Network Push Scan";

// Hands a folder to an engine call that takes a string object.
bool withFolder(const QString& folder, uint8_t (*call)(const ICMSTR_CLASS*))
{
    // The string object belongs to this function: it is deleted after the call whatever the engine
    // answered, so the pointer is valid only while the call runs.
    ICMSTR_CLASS* text = nullptr;
    if (NEW_CMSTR_CLASS_WSTR_LEN(&text, &folder, kMaxFolderText) != 0)
        return false;
    const bool ok = call(text) != 0;
    DELETE_CMSTR_CLASS(&text);
    return ok;
}

}  // namespace

ScanModuleInterface::ScanModuleInterface()
{
    NEW_SM_SCAN_PARAM(&m_pScanParam);
}

ScanModuleInterface::~ScanModuleInterface()
{
    if (m_pScanParam)
        DELETE_SM_SCAN_PARAM(&m_pScanParam);
}

// Further calls find the pointers set and only raise the count, so each call needs its own
// ReleaseModule.
void ScanModuleInterface::LoadModule()
{
    // Only what is unbound is bound, so that an entry point a test replaced stays.
#define OSTREL_SCM_BIND(name) \
    if (!SCM_##name##L)       \
        SCM_##name##L = &SCM_##name;
    OSTREL_SCM_BIND(InitializeScanModule)
    OSTREL_SCM_BIND(TerminateScanModule)
    OSTREL_SCM_BIND(SetTempFolderPath)
    OSTREL_SCM_BIND(GetDeviceList)
    OSTREL_SCM_BIND(ReleaseDeviceList)
    OSTREL_SCM_BIND(StartScan)
    OSTREL_SCM_BIND(EndScan)
    OSTREL_SCM_BIND(SetXformInfo)
    OSTREL_SCM_BIND(StartXform)
    OSTREL_SCM_BIND(EndXform)
    OSTREL_SCM_BIND(CreateImageInstance)
    OSTREL_SCM_BIND(ReleaseImageInstance)
    OSTREL_SCM_BIND(GetProgressInfo)
    OSTREL_SCM_BIND(WaitForScanEnd)
    OSTREL_SCM_BIND(GetErrorMessage)
    OSTREL_SCM_BIND(GetRawDataImageInfo)
    OSTREL_SCM_BIND(GetRawData)
    OSTREL_SCM_BIND(StopGetRawData)
    OSTREL_SCM_BIND(XferRawData)
    OSTREL_SCM_BIND(SetKOBDictionaryFolderPath)
    OSTREL_SCM_BIND(SetCancelFlag)
    OSTREL_SCM_BIND(ShowDeviceSettingDlg)
    OSTREL_SCM_BIND(SetEvent)
    OSTREL_SCM_BIND(GetICAError)
    OSTREL_SCM_BIND(SetOCRInfo)
    OSTREL_SCM_BIND(StartOCR)
    OSTREL_SCM_BIND(EndOCR)
    OSTREL_SCM_BIND(CreateImageInstanceOCR)
    OSTREL_SCM_BIND(ReleaseImageInstanceOCR)
#undef OSTREL_SCM_BIND
    ++m_nModuleRef;
}

void ScanModuleInterface::ReleaseModule()
{
    // At a count of 0 the first test returns before the decrement, which would wrap the unsigned
    // counter. With two holders the first release goes from 2 to 1 and leaves everything bound.
    if (m_nModuleRef == 0 || --m_nModuleRef > 0)
        return;
    // The pages of the last runs belong to the instances that made them: once none holds the
    // module, a joined stitch, kept fronts or listed pages would be taken for the next start's.
    ClearScanedImage();
    m_arrCollectedPages.clear();
    m_arrFrontPages.clear();
    m_bBackPending = 0;
    // The save-job calls stay bound: a save may still be finishing.
    SCM_InitializeScanModuleL = nullptr;
    // An entry point missing from this list survives the last release; those are SetXformInfo,
    // StartXform, EndXform, CreateImageInstance, ReleaseImageInstance and SetOCRInfo.
    SCM_TerminateScanModuleL = nullptr;
    SCM_SetTempFolderPathL = nullptr;
    SCM_GetDeviceListL = nullptr;
    SCM_ReleaseDeviceListL = nullptr;
    SCM_StartScanL = nullptr;
    SCM_EndScanL = nullptr;
    SCM_GetProgressInfoL = nullptr;
    SCM_WaitForScanEndL = nullptr;
    SCM_GetErrorMessageL = nullptr;
    SCM_GetRawDataImageInfoL = nullptr;
    SCM_GetRawDataL = nullptr;
    SCM_StopGetRawDataL = nullptr;
    SCM_XferRawDataL = nullptr;
    SCM_SetKOBDictionaryFolderPathL = nullptr;
    SCM_SetCancelFlagL = nullptr;
    SCM_ShowDeviceSettingDlgL = nullptr;
    SCM_SetEventL = nullptr;
    SCM_GetICAErrorL = nullptr;
    SCM_StartOCRL = nullptr;
    SCM_EndOCRL = nullptr;
    SCM_CreateImageInstanceOCRL = nullptr;
    SCM_ReleaseImageInstanceOCRL = nullptr;
}

void ScanModuleInterface::recordEngineError()
{
    // The first failure wins, so a later step that fails as a consequence cannot hide the cause.
    if (m_uiError != 0)
        return;
    uint32_t code = 0;
    if (SCM_GetErrorMessageL)
        SCM_GetErrorMessageL(&code);
    // A failed step is a failure even when the engine kept no code for it.
    m_uiError = code != 0 ? code : CMMakeStatus(CM_MODULE_SCAN_ENGINE, CM_KIND_FAILURE);
}

QString ScanModuleInterface::temporaryFolder(int rbnid)
{
    const QString stored = ReadStringData(rbnid, static_cast<int>(UIID::TemporaryFolder));
    // The length test is strict: 938 UTF-16 units still pass, 939 fall back to the user's own
    // folder.
    if (IsDirectory(stored) && IsEnableAccess(stored) && stored.size() < kMaxTemporaryFolderLength)
        return stored;
    const QString own = SystemTemporaryFolder();
    // Storing the replacement lets the next run read it back instead of meeting the rejected
    // folder again.
    WriteStringData(rbnid, UIID::TemporaryFolder, own);
    return own;
}

bool ScanModuleInterface::Initialize(bool scanning, QWidget*, int withFolders, int rbnid)
{
    m_uiLastError = 0;
    m_ucEngineStatus = 0;
    // An unbound entry point counts as a failed start, as it does for the temporary folder below;
    // the dictionary folder is merely skipped when its call is unbound.
    bool ok = SCM_InitializeScanModuleL && SCM_InitializeScanModuleL();
    if (ok && withFolders) {
        ok = SCM_SetTempFolderPathL && withFolder(temporaryFolder(rbnid), SCM_SetTempFolderPathL);
        if (ok && SCM_SetKOBDictionaryFolderPathL)
            ok = withFolder(ReadStringData(rbnid, static_cast<int>(UIID::ResourcesFolder)),
                            SCM_SetKOBDictionaryFolderPathL);
    }
    if (!ok) {
        recordEngineError();
        // The run counts as open, so that Terminate ends it all the same.
        m_bInitialized = 1;
        return false;
    }
    m_bInitialized = 1;
    if (scanning)
        m_bScanning = 1;
    // m_uiError is not reset on entry, so a code left from before makes this false although the
    // engine has started. The run is open either way and must still be ended.
    return m_uiError == 0;
}

void ScanModuleInterface::showDriverError(QWidget* parent)
{
    PVICA_ErrorPtr error;
    if (SCM_GetICAErrorL)
        SCM_GetICAErrorL(&error);
    // Nothing is shown when the driver kept no error or when its text is exactly the push scan
    // one.
    if (!error || error->localizedDescription == QLatin1String(kNetworkPushScanDescription))
        return;
    MessageBoxContent alert;
    // Without a description the box shows domain and code, for example "abc (5)" for domain "abc"
    // and code 5.
    alert.text = error->localizedDescription.isEmpty()
                     ? QStringLiteral("%1 (%2)").arg(error->domain).arg(error->code)
                     : error->localizedDescription;
    alert.defaultButton = ReadStringData(AppInstance::Launch, AppString::OK);
    PresentMessage(alert, parent);
}

void ScanModuleInterface::Terminate(QWidget* parent, int, int rbnid)
{
    // Sampled before any message is presented, because the quit decision at the end compares the
    // state before and after it.
    const bool hadWindow = ApplicationHasWindow();
    if (m_uiError != 0 && m_uiError != AppStatus::QuietStop) {
        // For these two engine statuses the text comes from the driver instead of the status code,
        // and the failure is passed to ExitStatus here even when showDriverError stays silent.
        if (m_ucEngineStatus == 12 || m_ucEngineStatus == 13) {
            showDriverError(parent);
            ExitStatus::NoteFailure(m_uiError);
        } else
            ErrorMessageBox(parent, m_uiError);
    }
    // Moved only after the message has used it. Clearing it keeps this failure from making the
    // next Initialize answer false; a quiet stop is moved as well.
    if (m_uiError != 0) {
        m_uiLastError = m_uiError;
        m_uiError = 0;
    }
    // The flag is also set after a failed Initialize, so the engine is ended then too, while a
    // second Terminate does not end it twice.
    if (m_bInitialized && SCM_TerminateScanModuleL)
        SCM_TerminateScanModuleL();
    m_bInitialized = 0;
    m_bScanning = 0;
    // A function started without a window that failed before its first page closes the application.
    if (m_uiLastError != 0 && m_nPagesTaken == 0) {
        CZQPV_AppDelegate* app = CZQPV_AppDelegate::shared();
        // This step does not depend on windows: a failed reopen instance is ended even when the
        // application stays open.
        if (rbnid == AppInstance::Reopen && app)
            app->EndPictavo(AppInstance::Reopen);
        // The application stays only if it had a window before the message and still has one now.
        if ((!hadWindow || !ApplicationHasWindow()) && app)
            app->requestQuit();
    }
}

void ScanModuleInterface::terminateRun(QWidget* parent, int rbnid)
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Terminate may open a message box, which Qt allows on the application's thread only. Without
    // an application object there is no thread to compare, and Terminate is taken as well.
    if (!app || QThread::currentThread() == app->thread()) {
        Terminate(parent, 0, rbnid);
        return;
    }
    endRunQuietly();
}

uint32_t ScanModuleInterface::endRunQuietly()
{
    // Copied before the reset below, since the caller gets the code as the result. Unlike
    // Terminate, this leaves m_bScanning as it is and neither shows anything nor quits.
    const uint32_t code = m_uiError;
    if (m_uiError != 0) {
        m_uiLastError = m_uiError;
        m_uiError = 0;
    }
    if (m_bInitialized && SCM_TerminateScanModuleL)
        SCM_TerminateScanModuleL();
    m_bInitialized = 0;
    return code;
}

void ScanModuleInterface::ClearScanedImage()
{
    m_vecScanedImage.clear();
    // clear() keeps the capacity, so this allocates only at first use or after SetScanedImage
    // moved in a smaller vector. Up to 128 pages can then be added without reallocation.
    m_vecScanedImage.reserve(128);
}

void ScanModuleInterface::CancelScan()
{
    // Only signals the engine; the flag that IsCancel reads is set separately by SetCancel. After
    // the last release the pointer is null and the request is dropped.
    if (SCM_SetEventL)
        SCM_SetEventL(TAV_EVENT_CANCEL);
}

void ScanModuleInterface::SFSMultiPageExit()
{
    if (SCM_SetEventL)
        SCM_SetEventL(TAV_EVENT_MPDF_END);
}

void ScanModuleInterface::SFSMultiPageScan()
{
    // The counterpart of SFSMultiPageExit: the two differ only in the event sent, and neither
    // changes the state of this object.
    if (SCM_SetEventL)
        SCM_SetEventL(TAV_EVENT_MPDF_NEXT);
}
