// The printing system as the application sees it: the printers installed, and where a print job
// goes. The real one is Qt's (CUPS); tests install one that prints into a PDF file.
#pragma once

#include <QStringList>

#include <memory>

class QPrinter;

class PrintingSystem {
public:
    virtual ~PrintingSystem();
    // The names of the installed printers.
    virtual QStringList printerNames() const;
    // Last word on a job's printer after the stored settings were applied (the real system
    // leaves it as it is).
    virtual void route(QPrinter& printer) const;
};

// The system in use; tests may install their own (null restores the real one).
PrintingSystem& printingSystem();
void setPrintingSystem(std::shared_ptr<PrintingSystem> system);

// The number of printers installed (the arguments are not read).
int GetPrinters(void* context = nullptr, int unused = 0);
