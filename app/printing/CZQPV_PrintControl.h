// The print controller: the page setup and printer panels with the device's stored print
// settings, and the copy's print job (one image per page, no print dialog).
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QPageSetupDialog;
class QPrintDialog;
class QPrinter;
class QWidget;

class CZQPV_PrintControl : public QObject {
public:
    // The one controller (made when there is none). Each operation lets it go when it ends.
    static CZQPV_PrintControl* dlgMain();
    ~CZQPV_PrintControl() override;

    // Shows the page setup panel window-modal on `parent` with the device's stored settings (or
    // the shared ones); when it closes, by whichever button, its settings are stored for the
    // device of the instance.
    void OpenPrintLayout(QWidget* parent, int rbnid);
    // The same with the printer settings panel.
    void OpenPrintPanel(QWidget* parent, int rbnid);
    // Prints the images, one per page, with the device's settings (zero margins, job title
    // "ScanToCopy"); returns once the job has been handed to the printing system. False when
    // nothing was handed over: no file, an image that cannot be read, or a printer that fails.
    bool PrintFile(const QStringList& files, int option, int scale, int rbnid);

    // The panel while it is shown (null otherwise).
    QPageSetupDialog* pageLayoutPanel() const;
    QPrintDialog* printPanel() const;

private:
    CZQPV_PrintControl() = default;
    // Lets the controller go unless a panel still needs it.
    void release();
    // The printer a panel edits, set up with the device's settings.
    QPrinter* panelPrinter(int rbnid);
    void panelClosed(int rbnid);

    QPointer<QPageSetupDialog> m_pageLayout;
    QPointer<QPrintDialog> m_printPanel;
    std::unique_ptr<QPrinter> m_panelPrinter;
    double m_panelScaling = 1.0;
};
