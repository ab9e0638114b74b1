// The one resolution of the system's fixed paths under the home and system roots.
#pragma once

#include <QString>

namespace ostrel::platform {

// Every fixed path of the system is written in its original form ("~/Library/...",
// "/Library/...", "/Users/Shared/...") and passed through here before use:
//   "~" and "~/..."                      -> $HOME + the rest
//   "/Library", "/Applications",
//   "/Users/Shared", "/System" and below -> $OSTREL_ROOT (default "/") + the path
//   anything else                        -> unchanged
// Both roots are read from the environment at each call, so tests can point them at
// temporary folders.
QString resolveFixedPath(const QString& macPath);

// The two roots as currently set ($HOME; $OSTREL_ROOT or "/"), without a trailing slash
// except for "/" itself.
QString homeRoot();
QString systemRoot();

}  // namespace ostrel::platform
