// A small modeless box with the application's name.
#include "AboutPanel.h"

#include "../control/AppCodes.h"
#include "../control/Strings.h"

#include <QMessageBox>

void ShowAboutPanel()
{
    const QString name = ReadStringData(AppInstance::Launch, AppString::Name);
    auto* box = new QMessageBox(QMessageBox::NoIcon, name, name, QMessageBox::Ok);
    box->setInformativeText(QString());   // the version line stays empty
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
