// Bonjour over the Avahi daemon, behind the NetService classes. Everything here runs on the main
// thread. Without a daemon (or with $OSTREL_BONJOUR set to "fake") only the fake records exist.
// The client follows the daemon: a daemon that starts later is used from then on, and when it
// stops (or restarts) every browse reports its records removed and starts again once the daemon
// runs.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ostrel/imagecapture/driver.h"

namespace ostrel::icl::avahi {

bool enabled();

struct BrowseCallbacks {
  // One call per service name: the per-interface and per-protocol results are folded.
  std::function<void(const QString& name, const QString& type, const QString& domain)> found;
  std::function<void(const QString& name)> removed;
};
// A browse (stopped when released); it browses whenever the daemon runs, also when it starts
// later. Null only when Avahi is left out ($OSTREL_BONJOUR "fake"). When browsing fails, the
// records it found are reported removed.
std::shared_ptr<void> startBrowse(const QString& type, const QString& domain, BrowseCallbacks callbacks);

// A running resolve (stopped when released), or null while no daemon runs. resolved is called at
// most once, with the IPv4 and IPv6 addresses found and the TXT record; failures, and a daemon
// that goes away meanwhile, are silent (the caller's time-out reports them).
std::shared_ptr<void> startResolve(const QString& name, const QString& type, const QString& domain,
                                   std::function<void(std::vector<ServiceRecord::Address>, std::map<QString, QByteArray>)> resolved);

}  // namespace ostrel::icl::avahi
