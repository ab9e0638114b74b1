// The bundle folder around a program: a program that lives at <bundle>/Contents/MacOS/<name>.
#pragma once

#include <QString>

namespace ostrel::platform {

// The bundle folder of the program at `programPath` (symbolic links already resolved), or an
// empty string when the program does not sit in a bundle's Contents/MacOS folder.
QString bundleAroundProgram(const QString& programPath);

// The bundle around the running program (/proc/self/exe); empty when it sits in none.
QString runningProgramBundle();

// The application bundle folder that paths relative to the bundle start from: $OSTREL_MAIN_BUNDLE
// when set, else the bundle around the running program; empty when there is none. The application
// and its libraries use this one rule.
QString mainBundlePath();

}  // namespace ostrel::platform
