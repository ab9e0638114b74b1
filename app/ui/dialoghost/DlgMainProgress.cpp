// The progress dialog (8114): its worker, the progress callback and the refresh on the main thread,
// its multi-page and cancel buttons, and the panel between pages (8124).
#include "afterscan/ProgressJob.h"
#include "base/AppCodes.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include <QMetaObject>
#include <QProgressBar>

#include <algorithm>
#include <mutex>

namespace {

// The record before the first one of a job: everything unknown, nothing to show but message 10.
SM_ProgressInfo_struct undefinedRecord()
{
    SM_ProgressInfo_struct r{};
    r.uiTotalFileNum = r.uiSavedFileNum = r.uiProgress = r.uiStatus = r.uiScanPage = 0xFFFFFFFFu;
    r.bFinishSaveProcess = 1;
    r.uiScanStatusMsg = 10;
    r.uiScanStatusProgressInfo = 0;
    r.uiScanStatusCancelButton = 0;
    return r;
}

bool sameRecord(const SM_ProgressInfo_struct& a, const SM_ProgressInfo_struct& b)
{
    return a.uiTotalFileNum == b.uiTotalFileNum && a.uiSavedFileNum == b.uiSavedFileNum &&
           a.bFinishSaveProcess == b.bFinishSaveProcess && a.uiProgress == b.uiProgress && a.uiStatus == b.uiStatus &&
           a.uiScanStatusMsg == b.uiScanStatusMsg && a.uiScanStatusProgressInfo == b.uiScanStatusProgressInfo &&
           a.uiScanStatusCancelButton == b.uiScanStatusCancelButton && a.uiScanPage == b.uiScanPage;
}

// Shared by the worker (the callback) and the main thread (the refresh): the newest record, the
// window it goes to, and whether a refresh is posted and has not yet taken the record.
std::mutex g_progressMutex;
SM_ProgressInfo_struct g_ProgressData = undefinedRecord();
CZQPV_DlgMain* g_ForProgress = nullptr;
bool g_bRefreshPending = false;

// The determinate bar's range (the control model makes it 0 to 10000).
constexpr uint32_t kBarMaximum = 10000;

}  // namespace

void ScanProgressCallBackFunc(SM_ProgressInfo_struct info)
{
    std::lock_guard<std::mutex> lock(g_progressMutex);
    if (sameRecord(info, g_ProgressData))
        return;
    // The newest differing record is kept; one refresh at a time is posted, and it takes the
    // newest record when it runs, so nothing that arrives meanwhile is lost.
    g_ProgressData = info;
    if (g_bRefreshPending || !g_ForProgress)
        return;
    g_bRefreshPending = true;
    CZQPV_DlgMain* window = g_ForProgress;
    QMetaObject::invokeMethod(window, [window] { window->SetProgress(); }, Qt::QueuedConnection);
}

// ---- The window's part ----

void CZQPV_DlgMain::startProgress()
{
    m_nRetCode = 0;
    m_oldProgressData = undefinedRecord();
    m_UseProgressAnimation = 0;
    // Invisible until a record with a message arrives.
    setWindowOpacity(0.0);
    m_OperationQueue = std::thread([this] { ExecScan(); });
}

void CZQPV_DlgMain::ExecScan()
{
    {
        std::lock_guard<std::mutex> lock(g_progressMutex);
        g_ForProgress = this;
        g_ProgressData = undefinedRecord();
        g_bRefreshPending = false;
    }
    uint32_t result = 0;
    switch (m_nScanID) {
    // The conversion (8126) and recognition (8127) jobs come from the control layer with their
    // record as the argument; the stitch merge (8125) takes the stitch window.
    case AppJob::ConvertFormats:
    case AppJob::RecognizeText:
        result = m_pArgument ? RunProgressWorker(*static_cast<ProgressJob*>(m_pArgument), ScanProgressCallBackFunc)
                             : AppStatus::InvalidInput;
        break;
    case AppJob::MergeStitch:
        result = m_ScanModule.ExecuteImageStitch(m_pArgument, m_nRBNID, ScanProgressCallBackFunc);
        break;
    default:
        result = m_ScanModule.WaitForScanning(m_pArgument, m_nScanID, m_nRBNID, ScanProgressCallBackFunc);
        break;
    }
    m_nRetCode = static_cast<int>(result);
    // The main thread sits in the dialog's loop: it ends the window, and the worker ends after it.
    QMetaObject::invokeMethod(this, [this] { Exit(kExitWorker); }, Qt::BlockingQueuedConnection);
}

void CZQPV_DlgMain::SetProgress()
{
    SM_ProgressInfo_struct shown;
    {
        std::lock_guard<std::mutex> lock(g_progressMutex);
        shown = g_ProgressData;
        g_bRefreshPending = false;
    }
    if (m_bEnded)
        return;
    const SM_ProgressInfo_struct old = m_oldProgressData;
    const bool relayout = shown.uiScanStatusMsg != old.uiScanStatusMsg ||
                          shown.uiScanStatusProgressInfo != old.uiScanStatusProgressInfo ||
                          shown.uiScanStatusCancelButton != old.uiScanStatusCancelButton ||
                          shown.uiScanPage != old.uiScanPage;
    // Message 0 hides the window, any other shows it. Checked on every refresh: a job whose first
    // message is the preset one would otherwise run behind an invisible window.
    if (shown.uiScanStatusMsg == 0 && windowOpacity() > 0.5)
        setWindowOpacity(0.0);
    else if (shown.uiScanStatusMsg != 0 && windowOpacity() < 0.5)
        setWindowOpacity(1.0);
    m_oldProgressData = shown;

    if (relayout) {
        if (m_UseProgressAnimation)
            stopProgressAnimation();
        // The layout reads the record shown now (m_oldProgressData), not a newer one.
        UpdateUILayout();
        if (shown.uiScanStatusCancelButton == 1)
            if (QWidget* cancel = m_UIItems.GetInstance(AppControl::ScanCancel))
                cancel->setFocus(Qt::OtherFocusReason);
        endMultiPageWithoutUser();
    }

    switch (shown.uiScanStatusProgressInfo) {
    case 0:
        break;
    case 1:
        // The engine reports in 1/10000 on a bar of that range; anything beyond fills the bar.
        if (auto* bar = qobject_cast<QProgressBar*>(m_UIItems.GetInstance(AppControl::ProgressBar)))
            bar->setValue(static_cast<int>(std::min(shown.uiProgress, kBarMaximum)));
        break;
    default:
        if (!m_UseProgressAnimation)
            startProgressAnimation();
        break;
    }
}

void CZQPV_DlgMain::startProgressAnimation()
{
    auto* bar = qobject_cast<QProgressBar*>(m_UIItems.GetInstance(AppControl::ProgressBar));
    if (!bar)
        return;
    // A bar without a range is Qt's busy indicator: it animates while it has none.
    bar->setRange(0, 0);
    m_UseProgressAnimation = 1;
}

void CZQPV_DlgMain::stopProgressAnimation()
{
    if (auto* bar = qobject_cast<QProgressBar*>(m_UIItems.GetInstance(AppControl::ProgressBar)))
        if (bar->maximum() == 0)
            bar->setRange(0, 1);
    m_UseProgressAnimation = 0;
}

void CZQPV_DlgMain::endProgress()
{
    if (m_UseProgressAnimation)
        stopProgressAnimation();
    // Records the worker still hands over go nowhere; the worker is joined once the loop is over
    // (it waits for this end to return).
    std::lock_guard<std::mutex> lock(g_progressMutex);
    if (g_ForProgress == this)
        g_ForProgress = nullptr;
    g_bRefreshPending = false;
}

bool CZQPV_DlgMain::progressButton(int tag)
{
    const auto enabled = [this](int id) {
        const CUIItems::Iterator it = m_UIItems.GetCtrl(id);
        return it != m_UIItems.GetItem().end() && it->Enable() == CM_ENABLED;
    };
    const auto disable = [this](int id) {
        const CUIItems::Iterator it = m_UIItems.GetCtrl(id);
        if (it == m_UIItems.GetItem().end())
            return;
        it->SetEnable(CM_DISABLED);
        it->UpdateEnable();
    };
    // Each button sends its event once: it is disabled before the event goes.
    switch (tag) {
    case AppControl::MultiPageEnd:
    case AppControl::MultiPageNext:
        if (!enabled(tag))
            return true;
        disable(AppControl::MultiPageEnd);
        disable(AppControl::MultiPageNext);
        if (tag == AppControl::MultiPageEnd)
            m_ScanModule.SFSMultiPageExit();
        else
            m_ScanModule.SFSMultiPageScan();
        return true;
    case AppControl::ScanCancel:
        if (!enabled(tag))
            return true;
        disable(AppControl::ScanCancel);
        m_ScanModule.CancelScan();
        return true;
    default:
        return false;
    }
}

bool CZQPV_DlgMain::CancelScanAsUser()
{
    const CUIItems::Iterator it = m_UIItems.GetCtrl(AppControl::ScanCancel);
    if (m_nCtrlID != AppDialog::Progress || it == m_UIItems.GetItem().end() || it->Enable() != CM_ENABLED)
        return false;
    return progressButton(AppControl::ScanCancel);
}

// ---- The panel between pages ----

uint32_t RunProgressJobInDialog(QWidget* parent, ProgressJob& job)
{
    CZQPV_DlgMain* dialog = CZQPV_DlgMain::dlgMain();
    dialog->SetRBNID(job.rbnid);
    dialog->setScanID(job.scanID);
    dialog->setArgument(&job);
    dialog->setXFromType(job.xformType);
    dialog->setCtrlID(job.ctrlID);
    dialog->setWindowTitle(job.titleID);
    dialog->DoModal(parent, CZQPV_DlgMain::kApplicationModal);
    return static_cast<uint32_t>(dialog->RetCode());
}

void installProgressDialog()
{
    setProgressDialogRunner(&RunProgressJobInDialog);
}

int ShowScanFinish(QWidget* parent, int rbnid)
{
    CZQPV_DlgMain* dialog = CZQPV_DlgMain::dlgMain();
    dialog->SetRBNID(rbnid);
    dialog->setCtrlID(AppDialog::ScanFinish);
    dialog->setWindowTitle(AppString::TitleScanFinish);
    return dialog->DoModal(parent, CZQPV_DlgMain::kApplicationModal);
}
