// Small helpers shared by the settings controller.
#pragma once

#include <QString>

#include <cstdint>

#include "RBNStatus.h"

namespace rbn {

class UC_Utility {
 public:
  // Throws `code` when it is not 0.
  static void IsError(StatusCode code) {
    if (code != 0) throw code;
  }

  // The launching application's name as it may go into settings file names and
  // delete patterns: a name holding "/", "*", "?", ".." or a control character is
  // treated as no name (null result), so that it can never reach outside the
  // settings folder or widen a delete pattern.
  static const QString* SafeApplicationName(const QString* app);

  // The file-name suffix of an application: "_" + name for a name that matches
  // "FHW*" or is "QJ", else empty.
  static QString ApplicationSuffix(const QString* app);

  // folder + name + (suffix of app) + ext; `max` bounds nothing.
  static void CreatePath(QString& out, uint32_t max, const QString& folder, const QString& name,
                         const QString* app, const QString& ext);
  static bool CreatePathAndExist(QString& out, uint32_t max, const QString& folder,
                                 const QString& name, const QString* app, const QString& ext);
};

}  // namespace rbn
