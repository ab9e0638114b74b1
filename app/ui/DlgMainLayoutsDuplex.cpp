// The turn-over dialogs of a manual two-sided scan: one layout per binding edge and sheet direction.
#include "CZQPV_DlgMain.h"

// Placeholders until these layouts are built.
void CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_LEFT_LONG() {}
void CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_LEFT_SHORT() {}
void CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_TOP_LONG() {}
void CZQPV_DlgMain::UpdateUILayoutADFDuplexManual_TOP_SHORT() {}
