// Starting the after-scan applications: an application with documents and options, and the
// maker's network-scanner selector.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Starts the application (an executable, a desktop entry or a bundle folder) detached with the
// documents, then each option as one more argument; true when it started.
bool LaunchApplicationWithFilesAndOptions(const QString& app, const QStringList& files, const QStringList& options);
// Starts the maker's network-scanner selector with "-f" "OVPV" when it is installed.
bool LaunchSelector(QWidget* parent);
