// Handing a second start to the running copy.
#include "startup/RunningCopy.h"

#include <ostrel/events/channel.h>
#include <ostrel/events/launch.h>

#include <QLoggingCategory>

namespace {
// Builds a reopen event for this start, sends it to the copy with the same bundle identifier and
// reports whether that copy accepted it. A false result also covers a copy that did not answer in
// time.
Q_LOGGING_CATEGORY(lcRunningCopy, "ostrel.app.start")
}

ostrel::events::Event ReopenEventForStart(const QString& bundleIdentifier, const QStringList& options,
                                          const std::optional<ostrel::events::Event>& launch)
{
    using namespace ostrel::events;
    Event reopen(kCoreEventClass, kReopenApplicationEventID, bundleTarget(bundleIdentifier));
    // A launch event without parameters is treated like none: the options are sent instead.
    if (launch && !launch->params().empty()) {
        reopen.setParams(launch->params());
        return reopen;
    }
    // One list of strings, as the launching applications pass their options.
    Descriptor strings = Descriptor::list();
    for (const QString& option : options)
        strings.append(Descriptor::text(option));
    // The strings become the single element of an outer list, so no options still give one empty
    // inner list.
    Descriptor prdt = Descriptor::list();
    prdt.append(strings);
    reopen.setParam(kLaunchParameterKeyword, prdt);
    return reopen;
}

bool HandStartToRunningCopy(const QString& bundleIdentifier, const QStringList& options,
                            const std::optional<ostrel::events::Event>& launch, std::chrono::milliseconds timeout)
{
    using namespace ostrel::events;
    const SendResult sent = sendEvent(ReopenEventForStart(bundleIdentifier, options, launch), timeout);
    if (sent.ok())
        return true;
    // No receiver is the normal case of a first start, so it is not logged.
    if (sent.status != SendStatus::NoReceiver)
        qCWarning(lcRunningCopy) << "the running copy did not take this start, it runs on its own:" << sent.message;
    return false;
}
