// The print controller over Qt's printing support.
#include "printing/CZQPV_PrintControl.h"

#include "printing/CZQPV_PrintView.h"
#include "printing/PrintSettingsStore.h"
#include "printing/PrintingSystem.h"

#include <ostrel/imageio/source.h>

#include <QFile>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <functional>

namespace {

CZQPV_PrintControl* g_dlg = nullptr;
const char kJobTitle[] = "ScanToCopy";
constexpr double kPointsPerInch = 72.0;

// Every page can be read before anything goes to the printer.
bool allReadable(const QStringList& files)
{
    for (const QString& file : files)
        if (!ostrel::imageio::ImageSource::open(QFile::encodeName(file).toStdString()))
            return false;
    return true;
}

// Shows a panel over its window (or over the application without one) and reports its end.
void showPanel(QDialog* panel, QWidget* parent, CZQPV_PrintControl* control, std::function<void()> closed)
{
    panel->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(panel, &QDialog::finished, control, [panel, closed = std::move(closed)] {
        // The panel goes first: the controller's deletion, posted by `closed`, takes its printer.
        panel->deleteLater();
        closed();
    });
    panel->open();
}

}  // namespace

CZQPV_PrintControl* CZQPV_PrintControl::dlgMain()
{
    if (!g_dlg)
        g_dlg = new CZQPV_PrintControl;
    return g_dlg;
}

CZQPV_PrintControl::~CZQPV_PrintControl()
{
    if (g_dlg == this)
        g_dlg = nullptr;
    delete m_pageLayout.data();
    delete m_printPanel.data();
}

QPageSetupDialog* CZQPV_PrintControl::pageLayoutPanel() const
{
    return m_pageLayout;
}

QPrintDialog* CZQPV_PrintControl::printPanel() const
{
    return m_printPanel;
}

void CZQPV_PrintControl::release()
{
    if (m_pageLayout || m_printPanel)
        return;
    if (g_dlg == this)
        g_dlg = nullptr;
    deleteLater();
}

QPrinter* CZQPV_PrintControl::panelPrinter(int rbnid)
{
    const PrintSettings settings = LoadPrintInfo(rbnid).value_or(PrintSettings::shared());
    m_panelPrinter = std::make_unique<QPrinter>();
    settings.applyTo(*m_panelPrinter);
    m_panelScaling = settings.scaling;
    return m_panelPrinter.get();
}

void CZQPV_PrintControl::panelClosed(int rbnid)
{
    // Whichever button closed the panel, what it holds now is the device's.
    SavePrintInfo(rbnid, PrintSettings::of(*m_panelPrinter, m_panelScaling));
    m_pageLayout = nullptr;
    m_printPanel = nullptr;
    release();
}

void CZQPV_PrintControl::OpenPrintLayout(QWidget* parent, int rbnid)
{
    if (QDialog* open = m_pageLayout ? static_cast<QDialog*>(m_pageLayout) : m_printPanel) {
        open->raise();
        return;
    }
    auto* panel = new QPageSetupDialog(panelPrinter(rbnid), parent);
    m_pageLayout = panel;
    showPanel(panel, parent, this, [this, rbnid] { panelClosed(rbnid); });
}

void CZQPV_PrintControl::OpenPrintPanel(QWidget* parent, int rbnid)
{
    if (QDialog* open = m_pageLayout ? static_cast<QDialog*>(m_pageLayout) : m_printPanel) {
        open->raise();
        return;
    }
    auto* panel = new QPrintDialog(panelPrinter(rbnid), parent);
    m_printPanel = panel;
    showPanel(panel, parent, this, [this, rbnid] { panelClosed(rbnid); });
}

bool CZQPV_PrintControl::PrintFile(const QStringList& files, int option, int scale, int rbnid)
{
    bool handedOver = false;
    if (!files.isEmpty() && allReadable(files)) {
        const PrintSettings settings = LoadPrintInfo(rbnid).value_or(PrintSettings::shared());
        QPrinter printer(QPrinter::HighResolution);
        settings.applyTo(printer);
        printingSystem().route(printer);
        printer.setFullPage(true);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        printer.setDocName(QLatin1String(kJobTitle));

        CZQPV_PrintView view(printer.pageLayout().fullRect(QPageLayout::Point).size(), settings.scaling);
        view.setFiles(files);
        view.setOption(option);
        view.setScale(scale);
        QPainter painter;
        // Without a printer there is no job to begin (Qt would make the printer a PDF file that
        // has no name).
        const bool noPrinter = printingSystem().printerNames().isEmpty();
        if (!noPrinter && painter.begin(&printer)) {
            // The view lays out in points from the paper's corner.
            painter.scale(printer.resolution() / kPointsPerInch, printer.resolution() / kPointsPerInch);
            bool pagesDrawn = true;
            for (int page = 1; page <= view.pageCount() && pagesDrawn; ++page)
                pagesDrawn = (page == 1 || printer.newPage()) && view.drawPage(painter, page);
            if (!pagesDrawn)
                printer.abort();
            handedOver = painter.end() && pagesDrawn && printer.printerState() != QPrinter::Error &&
                         printer.printerState() != QPrinter::Aborted;
        }
    }
    release();
    return handedOver;
}
