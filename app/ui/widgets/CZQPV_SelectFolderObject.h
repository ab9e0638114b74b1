// The folder or application chooser: a window-modal file dialog over a window that reports its end
// to a plain function (1 OK with the chosen path, 2 cancel), then lets itself go.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QFileDialog>
class QWidget;

using SelectFolderEndFunc = void (*)(int result, const QString& path, void* pThis);

class CZQPV_SelectFolderObject final : public QObject {
    Q_OBJECT
public:
    static constexpr int kOK = 1;
    static constexpr int kCancel = 2;

    // A new chooser, kept alive until its dialog ends.
    static CZQPV_SelectFolderObject* selectFolderObject();

    void setFunction(SelectFolderEndFunc function) { m_function = function; }
    SelectFolderEndFunc function() const { return m_function; }
    void setThis(void* pThis) { m_This = pThis; }
    void* This() const { return m_This; }

    // Opens the dialog window-modal over `window`: a folder (which may be created there) starting
    // at `startPath`, or an application (an executable file or a desktop entry) starting in the
    // first applications folder of the desktop, else the home folder. A link chosen is resolved to
    // its target.
    void SelectFolder(QWidget* window, bool isSelectFolder, const QString& startPath);
    // Makes `dialog` the desktop's chooser of a folder or of an application, starting at
    // `startPath`: the platform's own file dialog (the desktop portal's where one runs), filtered
    // to desktop entries and programs. Qt's own dialog stands in where the platform has none, and
    // then lists only folders, programs and desktop entries.
    static void PrepareDialog(QFileDialog* dialog, bool isSelectFolder, const QString& startPath);
    // The name filters of the application chooser.
    static QStringList ApplicationFilters();
    // The dialog while it is open (tests answer it).
    QFileDialog* dialog() const { return m_dialog; }

private:
    CZQPV_SelectFolderObject() = default;
    void finished(int accepted);

    SelectFolderEndFunc m_function = nullptr;
    void* m_This = nullptr;
    QPointer<QFileDialog> m_dialog;
};
