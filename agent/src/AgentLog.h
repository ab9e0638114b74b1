// The agent's log: one line per event worth knowing, on the standard error stream.
#pragma once

#include <QDebug>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(nimbrelCategory)

#define nimbrelLog() qCWarning(nimbrelCategory).noquote()
