// A small modeless box with the application's name.
#include "ui/widgets/AboutPanel.h"

#include "base/AppCodes.h"
#include "base/Strings.h"
#include "windowing/WindowPlacement.h"

#include <QApplication>
#include <QMessageBox>

void ShowAboutPanel()
{
    const QString name = ReadStringData(AppInstance::Launch, AppString::Name);
    auto* box = new QMessageBox(QMessageBox::NoIcon, name, name, QMessageBox::Ok);
    box->setInformativeText(QString());   // the version line stays empty
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        box->setIconPixmap(icon.pixmap(64, 64));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    WidenForTitle(*box);
    box->show();
}
