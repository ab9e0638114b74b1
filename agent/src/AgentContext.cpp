// The agent's surroundings: port, clock and names.
#include "AgentContext.h"

#include <QtGlobal>

#include <climits>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace nimbrel {

// Supplies the agent's port, its second and the two names, so that waiting code can run against a
// shortened second. fromEnvironment() builds one context: a rejected variable leaves the default
// in place, and the names are stored as functions, so each call asks the system again.
AgentClock::~AgentClock() = default;

ScaledClock::ScaledClock(std::chrono::milliseconds second)
    : m_second(second.count() > 0 ? second : std::chrono::milliseconds(1000))
{
}

int64_t ScaledClock::wholeSeconds() const
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Integer division drops the part-second: with a 100 ms second, 1250 ms on the steady clock
    // gives 12. The constructor keeps the divisor above zero.
    return now.count() / m_second.count();
}

void ScaledClock::sleepOneSecond()
{
    std::this_thread::sleep_for(m_second);
}

QString hostComputerName()
{
    // The last byte is not offered to gethostname, so even a truncated name ends in a null.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return QString();
    return QString::fromUtf8(name);
}

QString effectiveUserName()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? size_t(size) : 16384, '\0');
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    // pw_name points into buffer, so the text is copied out before the buffer goes.
    return QString::fromUtf8(found->pw_name);
}

AgentContext AgentContext::fromEnvironment()
{
    AgentContext context;
    bool ok = false;
    const uint port = qEnvironmentVariable("OSTREL_WXNP_PORT").toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        context.port = uint16_t(port);
    const int secondMs = qEnvironmentVariableIntValue("OSTREL_AGENT_SECOND_MS", &ok);
    context.clock = std::make_shared<ScaledClock>(
        std::chrono::milliseconds(ok && secondMs > 0 ? secondMs : 1000));
    context.computerName = hostComputerName;
    context.userName = effectiveUserName;
    return context;
}

}  // namespace nimbrel
