// The dialogs that ask, where nobody can answer them (no display, or a session that is ending):
// each takes the answer a message box takes then and says so, so that a run by a script or a
// service always ends.
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "messages/MessagePresenter.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/panel/CUIItemCore.h"

#include <QTimer>

namespace {

// The engine's messages that show a multi-page panel in the progress dialog.
bool isMultiPagePanel(uint32_t scanStatusMsg)
{
    return scanStatusMsg >= 13 && scanStatusMsg <= 16;
}

}  // namespace

int CZQPV_DlgMain::answerWithoutUser() const
{
    switch (m_nCtrlID) {
    case AppDialog::AutoScanMessage:
    case AppDialog::ButtonInformation7:
    case AppDialog::ButtonInformation5:
        return kExitOK;       // the messages before a scan: the scan goes on
    case AppDialog::ScanFinish:
        return kExitCancel;   // "Finish": the pages so far are saved
    case AppDialog::TurnOverLeftLong:
    case AppDialog::TurnOverLeftShort:
    case AppDialog::TurnOverTopLong:
    case AppDialog::TurnOverTopShort:
        return kExitCancel;   // no backs: the fronts are kept
    case CM_PAGE_SAVE_DIALOG:
        return kExitOK;       // saved with its settings as they are
    default:
        return 0;
    }
}

void CZQPV_DlgMain::sayAnsweredAlone(int ctrlID)
{
    auto& items = m_UIItems;
    const CUIItems::Iterator button = items.GetCtrl(ctrlID);
    const QString answer = button == items.GetItem().end() ? QString() : ReadStringData(m_nRBNID, button->StringID());
    // The dialog's own text where it has one, else its title.
    QString question = QDialog::windowTitle();
    for (const auto& item : items.GetItem())
        if (item.CtrlType() == CtrlType::WrappedLabel && item.StringID() > 0) {
            question = ReadStringData(m_nRBNID, item.StringID());
            break;
        }
    messagePresenter().answeredAlone(question, answer);
}

void CZQPV_DlgMain::takeAnswerWithoutUser(int code)
{
    sayAnsweredAlone(code == kExitOK ? AppControl::OK : AppControl::Cancel);
    QTimer::singleShot(0, this, [this, code] {
        // A save that the dialog's checks refuse (their message has gone out) ends as a cancel.
        if (!Exit(code) && code != kExitCancel)
            Exit(kExitCancel);
    });
}

void CZQPV_DlgMain::endMultiPageWithoutUser()
{
    if (m_nCtrlID != AppDialog::Progress || !isMultiPagePanel(m_oldProgressData.uiScanStatusMsg) ||
        messagePresenter().canWaitForAnswer())
        return;
    // "Finish": the pages so far make the document.
    sayAnsweredAlone(AppControl::MultiPageEnd);
    progressButton(AppControl::MultiPageEnd);
}

bool CZQPV_DlgMain::EndsByItself() const
{
    return m_nCtrlID == AppDialog::Progress || answerWithoutUser() != 0;
}

bool CZQPV_DlgMain::AnswerWithoutUser()
{
    if (m_bEnded || !isVisible())
        return false;
    if (m_nCtrlID == AppDialog::Progress) {
        endMultiPageWithoutUser();
        return false;
    }
    const int answer = answerWithoutUser();
    if (answer == 0 || m_bIsSheetDialog != kApplicationModal)
        return false;
    takeAnswerWithoutUser(answer);
    return true;
}
