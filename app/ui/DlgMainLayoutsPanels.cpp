// The fixed layouts of the progress dialog, the auto-scan message and the push-scan panels.
#include "CZQPV_DlgMain.h"

// Placeholders until these layouts are built.
void CZQPV_DlgMain::UpdateUILayoutProgress() {}
void CZQPV_DlgMain::UpdateUILayoutAutoScanMessage() {}
void CZQPV_DlgMain::UpdateUILayoutSFSPushScan7Button() {}
void CZQPV_DlgMain::UpdateUILayoutSFSPushScan5Button() {}
void CZQPV_DlgMain::UpdateUILayoutSFSPushScanColor() {}
void CZQPV_DlgMain::UpdateUILayoutSFSPushScanBlack() {}
void CZQPV_DlgMain::UpdateUILayoutSFSPushScanCustom() {}
void CZQPV_DlgMain::UpdateUILayoutSFSPushScanPDF() {}
void CZQPV_DlgMain::UpdateUILayoutMFPPushScan() {}
