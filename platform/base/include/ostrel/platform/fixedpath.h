// The one resolution of the system's fixed paths under the home and system roots.
#pragma once

#include <QString>

namespace ostrel::platform {

// Every fixed path of the system is written in its original form ("~/Library/...",
// "/Library/...", "/Users/Shared/...") and passed through here before use:
//   "~/Library/Preferences" and below        -> configHome() + the rest
//   "~/Library/Caches" and below             -> cacheHome() + the rest
//   "~/Library/Application Support" and below -> dataHome() + the rest
//   "~/Pictures", "~/Documents" and below    -> picturesFolder(), documentsFolder() + the rest
//   any other "~" and "~/..."                -> $HOME + the rest
//   "/Library", "/Applications",
//   "/Users/Shared", "/System" and below     -> $OSTREL_ROOT (default "/") + the path
//   anything else                            -> unchanged
// Every root is read from the environment at each call, so tests can point them at
// temporary folders.
QString resolveFixedPath(const QString& macPath);

// The two roots as currently set ($HOME; $OSTREL_ROOT or "/"), without a trailing slash
// except for "/" itself.
QString homeRoot();
QString systemRoot();

// The desktop's base folders: $XDG_CONFIG_HOME, $XDG_CACHE_HOME, $XDG_DATA_HOME when set to an
// absolute path, else ~/.config, ~/.cache, ~/.local/share.
QString configHome();
QString cacheHome();
QString dataHome();

// The user's pictures and documents folders as the desktop names them (XDG_PICTURES_DIR and
// XDG_DOCUMENTS_DIR of configHome()/user-dirs.dirs, which a localised desktop sets to "Bilder",
// "Images", ...), ~/Pictures and ~/Documents where the file sets none. They need not exist.
QString picturesFolder();
QString documentsFolder();

}  // namespace ostrel::platform
