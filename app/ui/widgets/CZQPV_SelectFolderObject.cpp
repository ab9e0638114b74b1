// The folder or application chooser.
#include "ui/widgets/CZQPV_SelectFolderObject.h"

#include "base/Paths.h"
#include "desktop/DesktopServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSet>
#include <QSortFilterProxyModel>

namespace {

// The choosers whose dialog is open: each is let go when its dialog ends.
QSet<CZQPV_SelectFolderObject*>& openChoosers()
{
    // Built at the first call, so it needs no start-up order. The set holds plain pointers and
    // frees nothing: finished() takes a chooser out and has it deleted.
    static QSet<CZQPV_SelectFolderObject*> set;
    return set;
}

// Shows folders, executables and desktop entries only.
class ApplicationFilter final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        // Over any other source model there are no file paths to judge, so every row passes.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        // The row counts in the source model, so the index has to be made there and not in this
        // proxy.
        const QString path = files->filePath(files->index(row, 0, parent));
        // Folders stay listed so that the user can walk through them to a program.
        return QFileInfo(path).isDir() || IsApplication(path);
    }
};

// Takes the first listed folder that exists on disk, so the order of the list decides; the home
// folder is the answer when none does.
QString applicationsFolder()
{
    for (const QString& folder : XdgDesktopServices::applicationFolders())
        if (QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

}  // namespace

// The chooser has no parent and is freed only by finished(), so each one made here should go on to
// SelectFolder. Set the function and its context before that.
CZQPV_SelectFolderObject* CZQPV_SelectFolderObject::selectFolderObject()
{
    auto* chooser = new CZQPV_SelectFolderObject();
    openChoosers().insert(chooser);
    return chooser;
}

QStringList CZQPV_SelectFolderObject::ApplicationFilters()
{
    // Programs have no extension to filter them by: the second filter shows them.
    return {QCoreApplication::translate("CZQPV_SelectFolderObject", "Applications (*.desktop)"),
            QCoreApplication::translate("CZQPV_SelectFolderObject", "Programs (*)")};
}

void CZQPV_SelectFolderObject::PrepareDialog(QFileDialog* dialog, bool isSelectFolder, const QString& startPath)
{
    dialog->setWindowModality(Qt::WindowModal);
    if (isSelectFolder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setOption(QFileDialog::ReadOnly, false);   // folders may be created here
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        // Both choices go in before the dialog opens. The proxy model is a child of the dialog and
        // goes with it.
        dialog->setNameFilters(ApplicationFilters());
        // Only Qt's own dialog takes a model; a platform dialog goes by the name filters.
        dialog->setProxyModel(new ApplicationFilter(dialog));
    }
    dialog->setDirectory(startPath);
}

// Returns at once; the answer comes later through finished(). The start path counts for folders
// only, an application chooser starts in the applications folder.
void CZQPV_SelectFolderObject::SelectFolder(QWidget* window, bool isSelectFolder, const QString& startPath)
{
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    PrepareDialog(dialog, isSelectFolder, isSelectFolder ? startPath : applicationsFolder());
    // The dialog deletes itself on close and is also a child of the window, so the guarded pointer
    // turns null when either ends it.
    m_dialog = dialog;
    connect(dialog, &QDialog::finished, this, &CZQPV_SelectFolderObject::finished);
    dialog->open();
}

// Runs for OK and cancel alike. The selected path is passed on in both cases, so the receiver must
// go by the result and not by whether the path is empty.
void CZQPV_SelectFolderObject::finished(int accepted)
{
    QString path;
    if (m_dialog && !m_dialog->selectedFiles().isEmpty())
        path = m_dialog->selectedFiles().first();
    if (!path.isEmpty()) {
        // The canonical path is empty for a file that does not exist; the path then stays as
        // chosen.
        const QString target = QFileInfo(path).canonicalFilePath();
        if (!target.isEmpty())
            path = target;
    }
    if (m_dialog)
        m_dialog->hide();
    // Copied out first, so that the call at the end reads no member of a chooser already given up.
    const SelectFolderEndFunc function = m_function;
    void* context = m_This;
    openChoosers().remove(this);
    // Deletion waits for the event loop, because this slot is still running on the chooser.
    deleteLater();
    if (function)
        function(accepted == QDialog::Accepted ? kOK : kCancel, path, context);
}
