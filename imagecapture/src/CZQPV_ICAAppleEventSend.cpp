// Sending the network settings to the agent named by the application bundle's login item.
#include <VORDAK/CZQPV_ICAAppleEvent.h>
#include <VORDAK/CZQPV_ICAUtility.h>

#include <ostrel/events/channel.h>
#include <ostrel/platform/plist.h>

#include <QVariantMap>

#include <atomic>

namespace {

std::atomic<long long> g_timeoutMs{ostrel::events::kDefaultSendTimeout.count()};

// The bundle identifier the agent bundle states; empty when the bundle or identifier is missing.
QString agentBundleIdentifier(const QString& agentBundle)
{
    QVariant info;
    if (!ostrel::platform::readPlistFile(agentBundle + QStringLiteral("/Contents/Info.plist"), &info) ||
        info.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant id = info.toMap().value(QStringLiteral("CFBundleIdentifier"));
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

}  // namespace

bool CZQPV_ICAAppleEvent::sendAppleEventWithNWSelect(const CZQPV_ICANWSelect& settings) const
{
    const QString agent = CZQPV_ICAUtility::agentURL();
    if (agent.isEmpty())
        return false;
    const QString identifier = agentBundleIdentifier(agent);
    if (identifier.toUtf8().isEmpty())
        return false;
    const ostrel::events::Event event = makeRefreshPollingEvent(identifier, settings);
    return ostrel::events::sendEvent(event, sendTimeout()).ok();
}

void CZQPV_ICAAppleEvent::setSendTimeout(std::chrono::milliseconds timeout)
{
    g_timeoutMs.store(timeout.count());
}

std::chrono::milliseconds CZQPV_ICAAppleEvent::sendTimeout()
{
    return std::chrono::milliseconds(g_timeoutMs.load());
}
