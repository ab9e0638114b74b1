// The installed printers through Qt's printing support.
#include "printing/PrintingSystem.h"

#include <QMutex>
#include <QPrinterInfo>

namespace {

// Guards g_system, which is built on first use and replaced by setPrintingSystem.
QMutex g_mutex;
std::shared_ptr<PrintingSystem> g_system;

}  // namespace

PrintingSystem::~PrintingSystem() = default;

QStringList PrintingSystem::printerNames() const
{
    return QPrinterInfo::availablePrinterNames();
}

void PrintingSystem::route(QPrinter&) const {}

PrintingSystem& printingSystem()
{
    QMutexLocker lock(&g_mutex);
    if (!g_system)
        g_system = std::make_shared<PrintingSystem>();
    // The lock ends here and the reference does not keep the system alive, so fetch it anew for
    // each use rather than storing it.
    return *g_system;
}

void setPrintingSystem(std::shared_ptr<PrintingSystem> system)
{
    QMutexLocker lock(&g_mutex);
    g_system = std::move(system);
}

int GetPrinters(void*, int)
{
    return static_cast<int>(printingSystem().printerNames().size());
}
