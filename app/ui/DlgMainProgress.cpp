// The progress dialog (8114): its worker, the progress callback and the refresh on the main thread,
// its multi-page and cancel buttons, and the panel between pages (8124).
#include "CZQPV_DlgMain.h"

// Placeholders until the progress dialog is built: the window shows its layout and runs no job.
void CZQPV_DlgMain::ExecScan() {}
void CZQPV_DlgMain::SetProgress() {}
void CZQPV_DlgMain::startProgress() {}
void CZQPV_DlgMain::endProgress() {}
bool CZQPV_DlgMain::progressButton(int) { return false; }
void CZQPV_DlgMain::stopProgressAnimation() {}
void CZQPV_DlgMain::startProgressAnimation() {}

void ScanProgressCallBackFunc(SM_ProgressInfo_struct) {}
int ShowScanFinish(QWidget*, int) { return CZQPV_DlgMain::kExitCancel; }
SM_ProgressInfo_struct CurrentProgressData() { return {}; }
