// The agent program's frame: its launch and termination sequences and what it does with the
// network settings it receives.
#pragma once

#include "AgentContext.h"
#include "CZQAGENT_AppEvent.h"
#include "CZQAGENT_Polling.h"

#include <memory>

class CZQAGENT_Bonjour;

class CZQAGENT_AppDelegate final : public CZQAGENT_AppEventDelegate {
public:
    enum class Launch {
        Running,        // listening, browsing and polling
        AlreadyRunning, // another agent of this user listens: this one ends at once
        Failed,         // the channel could not be opened
    };

    CZQAGENT_AppDelegate(nimbrel::AgentContext context, CZQAGENT_Bonjour& bonjour);
    ~CZQAGENT_AppDelegate() override;

    // Listens under the agent's identifier (or `identifier`), starts browsing and resumes
    // polling the devices of the settings file.
    Launch applicationDidFinishLaunching(const QString& identifier);
    // Stops listening, browsing and every polling thread.
    void applicationWillTerminate();

    // Writes the settings to Nimbrel.plist and, when that worked, refreshes the polling threads.
    void agentAppEvent(CZQAGENT_AppEvent& sender, const std::optional<CZQPV_ICANWSelect>& settings) override;

    CZQAGENT_AppEvent* appEvent() const { return m_appEvent.get(); }
    CZQAGENT_Polling* polling() const { return m_polling.get(); }

private:
    nimbrel::AgentContext m_context;
    CZQAGENT_Bonjour& m_bonjour;
    std::unique_ptr<CZQAGENT_AppEvent> m_appEvent;
    std::unique_ptr<CZQAGENT_Polling> m_polling;
};
