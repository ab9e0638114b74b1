// The end of a session (SIGTERM, SIGINT, SIGHUP): the application ends as Quit ends it, within a
// bound, and nothing waits for a user who will not answer.
#include "base/AppCodes.h"
#include "base/ExitStatus.h"
#include "bindings/ScanModuleInterface.h"
#include "messages/MessagePresenter.h"
#include "startup/CZQPV_AppDelegate.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcEnding, "ostrel.app.ending")

constexpr std::chrono::milliseconds kEndingStep{100};
// A device may not take a cancel at every moment of a page: it is sent again at this pace.
constexpr std::chrono::milliseconds kEndingCancelAgain{1000};

template <typename Window>
QList<Window*> openWindows()
{
    QList<Window*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(w); window && window->isVisible())
            windows << window;
    return windows;
}

}  // namespace

void CZQPV_AppDelegate::endSession(int signal)
{
    qCInfo(lcEnding) << "the session ends (signal" << signal << ")";
    if (m_endingTimer)
        return;
    setNobodyAnswers();
    // The dialogs open now take their answers; those opened later take them by themselves.
    for (CZQPV_DlgMain* dlg : openWindows<CZQPV_DlgMain>())
        dlg->AnswerWithoutUser();
    m_endingSince = std::chrono::steady_clock::now();
    m_endingTimer = new QTimer(this);
    m_endingTimer->setInterval(kEndingStep);
    connect(m_endingTimer, &QTimer::timeout, this, &CZQPV_AppDelegate::endingStep);
    m_endingTimer->start();
    endingStep();
}

void CZQPV_AppDelegate::endingStep()
{
    // A box open with a display takes its default button, as a box without one does.
    for (QMessageBox* box : openWindows<QMessageBox>())
        if (QPushButton* button = box->defaultButton())
            button->click();
    if (m_ScanModule.IsScanRunning()) {
        // As the user's Cancel: the progress dialog's button (it sends the engine's cancel once);
        // a page that offers no button yet gets the event all the same.
        bool cancelled = false;
        for (CZQPV_DlgMain* dlg : openWindows<CZQPV_DlgMain>())
            if (dlg->CtrlID() == AppDialog::Progress)
                cancelled = dlg->CancelScanAsUser() || cancelled;
        const auto now = std::chrono::steady_clock::now();
        if (!cancelled && now - m_endingCancelSent >= kEndingCancelAgain) {
            m_ScanModule.CancelScan();
            m_endingCancelSent = now;
        }
    }
    if (std::chrono::steady_clock::now() - m_endingSince > kEndingBound) {
        std::fprintf(stderr, "The application did not end in time and stops now.\n");
        std::fflush(stderr);
        releaseLocksNow();
        ::_exit(ExitStatus::Value());
    }
    // The function still runs in a window's loop: it ends first (its pages saved), then the quit.
    if (QThread::currentThread()->loopLevel() > 1) {
        // A window that waits for nothing of its own (the preferences window, say) is closed; the
        // dialogs that ask answer by themselves, and the progress dialog ends with its job.
        if (!m_ScanModule.IsScanRunning() && !m_ScanModule.IsImageSaving())
            if (QWidget* modal = QApplication::activeModalWidget()) {
                auto* dlg = qobject_cast<CZQPV_DlgMain*>(modal);
                if (!dlg || !dlg->EndsByItself())
                    modal->close();
            }
        return;
    }
    requestQuit();
}

void CZQPV_AppDelegate::releaseLocksNow()
{
    for (int s = 0; s < 2; ++s) {
        if (m_pLockByCtrlID[s] && m_fCtrlIDLocked[s])
            m_pLockByCtrlID[s]->ComUnLock();
        m_fCtrlIDLocked[s] = false;
        if (m_pLockByCategory[s])
            m_pLockByCategory[s]->ComUnLock();
    }
}
