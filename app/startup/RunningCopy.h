// A second start of the program while a copy of it runs for the same user: the start is handed to
// the running copy as its reopen event, as a start through the launch services would be, and this
// copy ends. The running copy reads the options from the event and brings its windows forward.
#pragma once

#include <ostrel/events/descriptor.h>

#include <QStringList>

#include <chrono>
#include <optional>

// The reopen event that carries this start: the launch event's parameters when the start has one,
// else the options as texts (an empty list when there are none, so that the running copy does not
// take its own options for them).
ostrel::events::Event ReopenEventForStart(const QString& bundleIdentifier, const QStringList& options,
                                          const std::optional<ostrel::events::Event>& launch);

// True when a running copy took the start. False when none runs (or it did not answer): this copy
// starts as usual.
bool HandStartToRunningCopy(const QString& bundleIdentifier, const QStringList& options,
                            const std::optional<ostrel::events::Event>& launch,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));
