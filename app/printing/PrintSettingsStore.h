// The print settings of a device: kept in "printer.dat" in the device's folder of the settings
// folder, else the shared ones (those of a default printer).
#pragma once

#include <QPageLayout>
#include <QPageSize>
#include <QString>

#include <optional>

class QPrinter;

struct PrintSettings {
    QString printerName;   // "" for the default printer
    QPageSize pageSize;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double scaling = 1.0;  // the factor every page's image is drawn at

    // The settings of a default printer.
    static PrintSettings shared();
    // What a printer holds now; the scaling is not the printer's and is taken as given.
    static PrintSettings of(const QPrinter& printer, double scaling);
    // Sets printer, paper and orientation; a stored printer that is no longer installed leaves
    // the printer as it was.
    void applyTo(QPrinter& printer) const;
};

// "<settings folder>/<current device>/printer.dat"; empty when the device's name cannot name a
// folder there (empty, ".", "..", or holding "/"), so that only the shared settings apply.
QString PrintSettingsFile(int rbnid);
// The device's stored settings; nothing when there are none or they cannot be read.
std::optional<PrintSettings> LoadPrintInfo(int rbnid);
// Stores the settings for the device (atomically); false when they cannot be stored.
bool SavePrintInfo(int rbnid, const PrintSettings& settings);
