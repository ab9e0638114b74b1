// The application's temporary folder: a folder of the user's own, never a shared one such as
// /tmp, which the scan engine refuses.
#pragma once

#include <QString>

// "$XDG_CACHE_HOME/Ostrel ZQ Pictavo2/tmp" ("~/.cache" when unset), made 0700 when missing;
// a null string when it cannot be made or does not belong to the user alone.
QString SystemTemporaryFolder();
