// Making and reading the network-settings event; without the sender, so that the agent compiles it in.
#include <VORDAK/CZQPV_ICAAppleEvent.h>
#include <VORDAK/PVICA_RecordConstants.h>

using ostrel::events::Descriptor;
using ostrel::events::Event;

// Packs settings into the refresh event and unpacks them again: the settings' descriptor travels
// as a single list parameter under one keyword that both directions share. Reading gives nullopt
// when that parameter is missing or is not a list, before the settings class looks inside it.
std::optional<CZQPV_ICANWSelect> CZQPV_ICAAppleEvent::analyzeAppleEventDescriptor(const Event& event)
{
    const std::optional<Descriptor> param = event.param(kPVICA_RefreshPollingParamKeyword);
    if (!param || !param->isList())
        return std::nullopt;
    return CZQPV_ICANWSelect::initWithAppleEventDescriptor(*param);
}

Event CZQPV_ICAAppleEvent::makeRefreshPollingEvent(const QString& agentBundleIdentifier,
                                                   const CZQPV_ICANWSelect& settings)
{
    Event event(kPVICA_RefreshPollingEventClass, kPVICA_RefreshPollingEventID,
                ostrel::events::bundleTarget(agentBundleIdentifier));
    event.setParam(kPVICA_RefreshPollingParamKeyword, settings.appleEventDescriptorRepresentation());
    return event;
}
