// The process arguments and the current event (main thread only).
#include "startup/LaunchContext.h"

namespace LaunchContext {
namespace {
QStringList g_arguments;
std::optional<ostrel::events::Event> g_launch;
// Only CurrentEvent's constructor and destructor write this, so it is empty outside every such
// scope.
std::optional<ostrel::events::Event> g_current;
}  // namespace

std::optional<ostrel::events::Event> launchEvent()
{
    return g_launch;
}

void setLaunchEvent(std::optional<ostrel::events::Event> event)
{
    g_launch = std::move(event);
}

QStringList arguments()
{
    return g_arguments;
}

void setArguments(const QStringList& arguments)
{
    g_arguments = arguments;
}

std::optional<ostrel::events::Event> currentEvent()
{
    return g_current;
}

// The outer event is copied before the body overwrites g_current; that copy is what makes nesting
// work.
CurrentEvent::CurrentEvent(std::optional<ostrel::events::Event> event) : m_previous(g_current)
{
    g_current = std::move(event);
}

// Scopes must end in the reverse order of their start, because each one puts back the value it
// found.
CurrentEvent::~CurrentEvent()
{
    g_current = std::move(m_previous);
}

}  // namespace LaunchContext
