// The scenario file of a demo build: the virtual scanners to plug in, each with its spec and its
// scripted behaviour (maker/scanner-driver/README.md lists the keys).
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include "ostrel/standin/virtualscanner.h"

namespace ostrel::standin {

struct ScenarioFile {
  std::vector<std::pair<ScannerSpec, Scenario>> scanners;
  QStringList warnings;  // unknown keys and values of the wrong kind, each ignored
};

// Reads a JSON file, or a property list when the name ends in ".plist". False, with the reason,
// when the file cannot be read or holds no object.
bool readScenarioFile(const QString& path, ScenarioFile* out, QString* error);

}  // namespace ostrel::standin
