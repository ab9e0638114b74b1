// A printing system for tests: one installed printer whose jobs go into a PDF file (or fail when
// the file cannot be made).
#pragma once

#include "printing/PrintingSystem.h"

#include <QPrinter>
#include <QStringList>

namespace apptest {

class PdfPrintingSystem final : public PrintingSystem {
public:
    QStringList printerNames() const override { return names; }
    void route(QPrinter& printer) const override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
    }
    QStringList names{QStringLiteral("Test Printer")};
    QString output;
};

}  // namespace apptest
