// The name and icon under which an after-scan target or a folder key is shown.
#pragma once

#include <QIcon>
#include <QString>

// Sets `name` (and `*icon` when `icon` is not null) for a built-in target ("@Mailer", ...), a
// folder key, a folder or a program; leaves them as they are for the keys that have no
// description. Nothing happens for a null key.
void GetPathDescription(const QString& keyOrPath, QString& name, QIcon* icon, int rbnid = 0);
