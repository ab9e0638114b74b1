#pragma once

#include <QString>

namespace ostrel::platform {

// The application bundle folder that paths relative to the bundle start from:
// $OSTREL_MAIN_BUNDLE when set, else the bundle around the running program
// (".../X.app/Contents/MacOS/program" gives ".../X.app"); an empty string when there is none.
// The application, its libraries and the agent use this one rule.
QString mainBundlePath();

}  // namespace ostrel::platform
