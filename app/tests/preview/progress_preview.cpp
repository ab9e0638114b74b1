// Shows the progress dialog over a scripted scan engine, to look at it under a virtual display:
//   app_progress_preview [--message m] [--bar k] [--cancel c] [--page p] [--progress n] [--seconds s]
// The engine answers that one record until the time is up, then reports the job finished.
#include "ui/dialoghost/CZQPV_DlgMain.h"

#include "tests/support/PanelFixtures.h"

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>

namespace {

SM_ProgressInfo_struct g_record{};
QElapsedTimer g_clock;
std::atomic<qint64> g_endMs{10000};

uint8_t scriptedProgress(SM_ProgressInfo_struct* info, int8_t)
{
    *info = g_record;
    info->bFinishSaveProcess = g_clock.elapsed() >= g_endMs ? 1 : 0;
    return 1;
}
uint8_t noEvent(int32_t)
{
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    g_record.uiScanStatusMsg = 3;
    g_record.uiScanStatusProgressInfo = 2;
    g_record.uiScanStatusCancelButton = 1;
    g_record.uiScanPage = 1;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString key = args.at(i);
        const int value = args.at(i + 1).toInt();
        if (key == QLatin1String("--message"))
            g_record.uiScanStatusMsg = value;
        else if (key == QLatin1String("--bar"))
            g_record.uiScanStatusProgressInfo = value;
        else if (key == QLatin1String("--cancel"))
            g_record.uiScanStatusCancelButton = value;
        else if (key == QLatin1String("--page"))
            g_record.uiScanPage = static_cast<uint32_t>(value);
        else if (key == QLatin1String("--progress"))
            g_record.uiProgress = static_cast<uint32_t>(value);
        else if (key == QLatin1String("--seconds"))
            g_endMs = value * 1000;
    }

    apptest::AppTestEnv env;
    paneltest::installFake();
    SCM_GetProgressInfoL = scriptedProgress;
    SCM_SetEventL = noEvent;
    g_clock.start();
    CZQPV_DlgMain* dialog = CZQPV_DlgMain::dlgMain();
    dialog->SetRBNID(paneltest::kId);
    dialog->setScanID(CM_FUNCTION_DOCUMENT);
    dialog->setCtrlID(AppDialog::Progress);
    dialog->setWindowTitle(AppString::Name);
    const int result = dialog->DoModal(nullptr, CZQPV_DlgMain::kApplicationModal);
    m_UIControll.Terminate(paneltest::kId);
    return result == CZQPV_DlgMain::kExitWorker ? 0 : 1;
}
