// Small helpers shared by the settings controller.
#pragma once

#include <QString>

#include <cstdint>

#include "RBNStatus.h"
#include "UC_Codes.h"

namespace rbn {

class UC_Utility {
 public:
  // Throws `code` when it is not 0.
  static void IsError(StatusCode code) {
    if (code != 0) throw code;
  }

  // Whether `text` matches `pattern` by the common library's rule ("*" and "?").
  static bool MatchesPattern(const QString& text, const QString& pattern);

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

// Short forms for filling the scan records: a failing setter's code is thrown, a 32-bit
// code goes into a 16-bit field by its low half, and a control's uiidDefStart names a
// list unless it is -1 or CM_NO_ITEM.
inline void check(StatusCode rc) { UC_Utility::IsError(rc); }
inline uint16_t low16(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
inline bool hasList(int32_t start) { return start != -1 && start != static_cast<int32_t>(CM_NO_ITEM); }

}  // namespace rbn
