#pragma once

// Bonjour over the Avahi daemon, behind the NetService classes. Everything here runs on the main
// thread. Without a daemon (or with $OSTREL_BONJOUR set to "fake") only the fake records exist.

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
// A running browse (stopped when released), or null when Avahi is not available.
std::shared_ptr<void> startBrowse(const QString& type, const QString& domain, BrowseCallbacks callbacks);

// A running resolve (stopped when released), or null when Avahi is not available. resolved is
// called at most once, with the IPv4 and IPv6 addresses found and the TXT record; failures are
// silent (the caller's time-out reports them).
std::shared_ptr<void> startResolve(const QString& name, const QString& type, const QString& domain,
                                   std::function<void(std::vector<ServiceRecord::Address>, std::map<QString, QByteArray>)> resolved);

}  // namespace ostrel::icl::avahi
