// What the program was started with and the event being handled: the process arguments (without
// the launch event's own argument) and the current launch or reopen event.
#pragma once

#include <ostrel/events/descriptor.h>

#include <QStringList>

#include <optional>

namespace LaunchContext {

// The process arguments, the program path first.
QStringList arguments();
void setArguments(const QStringList& arguments);

// The event the program was started with (the decoded "--event=" argument); none for a plain start.
std::optional<ostrel::events::Event> launchEvent();
void setLaunchEvent(std::optional<ostrel::events::Event> event);

// The event being handled now: the launch event while launch completion runs, a reopen event
// while its steps run; none otherwise.
std::optional<ostrel::events::Event> currentEvent();

// Makes an event current for as long as it lives (scopes nest).
class CurrentEvent {
public:
    explicit CurrentEvent(std::optional<ostrel::events::Event> event);
    ~CurrentEvent();
    CurrentEvent(const CurrentEvent&) = delete;
    CurrentEvent& operator=(const CurrentEvent&) = delete;

private:
    std::optional<ostrel::events::Event> m_previous;
};

}  // namespace LaunchContext
