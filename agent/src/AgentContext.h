// What the agent takes from its surroundings: the device port, the length of a second, the
// computer and user names. The program reads them from the system (and two test-only variables);
// tests hand in their own.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace nimbrel {

inline constexpr uint16_t kWxnpPort = 8612;

// The agent's notion of time for every wait it makes. Whole seconds come from a monotonic clock,
// so a step of the wall clock neither ends nor stretches a wait.
class AgentClock {
public:
    virtual ~AgentClock();
    virtual int64_t wholeSeconds() const = 0;   // whole seconds since some fixed point
    virtual void sleepOneSecond() = 0;
    virtual std::chrono::milliseconds second() const = 0;   // the real length of one second
};

// A real clock whose second lasts `second` (1000 ms unless shortened for tests).
class ScaledClock final : public AgentClock {
public:
    explicit ScaledClock(std::chrono::milliseconds second = std::chrono::milliseconds(1000));
    int64_t wholeSeconds() const override;
    void sleepOneSecond() override;
    std::chrono::milliseconds second() const override { return m_second; }

private:
    std::chrono::milliseconds m_second;
};

struct AgentContext {
    uint16_t port = kWxnpPort;
    std::shared_ptr<AgentClock> clock = std::make_shared<ScaledClock>();
    std::function<QString()> computerName;   // the host name
    std::function<QString()> userName;       // login name of the effective user

    // The program's context: $OSTREL_WXNP_PORT and $OSTREL_AGENT_SECOND_MS (test-only) or the
    // defaults, the host name and the effective user's login name.
    static AgentContext fromEnvironment();
};

QString hostComputerName();   // gethostname, empty when there is none
QString effectiveUserName();  // getpwuid(geteuid()), empty when there is none

}  // namespace nimbrel
