// The polling manager: one notify client, each on its own thread, for every device that the
// agent settings file marks for push scanning, at most three at a time.
#pragma once

#include "AgentContext.h"
#include "CZQAGENT_WXNP_Polling.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CZQAGENT_Bonjour;

using CZQAGENT_PollingList = std::vector<std::unique_ptr<CZQAGENT_WXNP_Polling>>;

class CZQAGENT_Polling {
public:
    // Clients speak with `context` and ask `bonjour` for addresses. The settings file is the one
    // `settingsFile` gives (the agent's Nimbrel.plist unless a test names another).
    explicit CZQAGENT_Polling(nimbrel::AgentContext context, CZQAGENT_Bonjour& bonjour,
                              std::function<QString()> settingsFile = {});
    // Stops every client: all stop flags first, then each thread is waited for, so a registered
    // device gets its cancel and no thread outlives the objects it uses.
    ~CZQAGENT_Polling();
    CZQAGENT_Polling(const CZQAGENT_Polling&) = delete;
    CZQAGENT_Polling& operator=(const CZQAGENT_Polling&) = delete;

    // One configured, not started client per push device of the settings file, in file order.
    void setButtonArray(CZQAGENT_PollingList& out) const;
    // Removal, then addition; returns the addition's result.
    bool refreshPollingThread();
    // Stops the clients whose device is no longer in the file.
    void deletePollingThread();
    // Starts clients for devices of the file that have none; true when the file listed one.
    bool detatchPollingThread();

    // A client's address request (on the client's thread).
    void rcvUpdateBonjourRequest(CZQAGENT_BonjourRequest& request) const;
    QString ipAddressFromBonjourName(const QString& name) const;

    // What the tests look at.
    std::vector<QString> pollingNames() const;
    uint32_t pollingThreadNum() const { return mPollingThreadNum; }
    const CZQAGENT_PollingList& pollingObjects() const { return mPollingObjects; }

private:
    nimbrel::AgentContext m_context;
    CZQAGENT_Bonjour& m_bonjour;
    std::function<QString()> m_settingsFile;
    CZQAGENT_PollingList mPollingObjects;
    uint32_t mPollingThreadNum = 0;
    uint32_t mMaxButton = 3;
};
