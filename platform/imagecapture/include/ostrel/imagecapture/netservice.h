// Bonjour browsing and resolving as the device layer uses it, through the Qt event loop on the main
// thread. Two sources are browsed together: the fake records that drivers publish
// (DriverProviderHost::servicePublished) or tests publish (publishFakeService), and the Avahi
// daemon when one runs (the per-interface and per-protocol results folded into one service per
// name). Setting $OSTREL_BONJOUR to "fake" leaves Avahi out (tests do this).
// $OSTREL_BONJOUR_FAKE_RECORDS may name a property-list file of fake records that another process
// writes (an array of dictionaries: "name", "type" (default "_scanner._tcp."), "port" and
// "addresses", an array of IPv4 or IPv6 texts); it is read when browsing starts and again whenever
// it changes, so records can be added, changed and removed from outside (tests only).
#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

#include "ostrel/imagecapture/driver.h"

namespace ostrel::icl {

class NetService;
class NetServiceBrowser;
struct NetServiceCore;
struct NetServiceBrowserCore;

inline constexpr long kNetServiceTimeoutError = -72007;

using SocketAddress = ServiceRecord::Address;

struct NetServiceDelegate {
  virtual ~NetServiceDelegate() = default;
  virtual void didResolveAddress(NetService&) {}
  virtual void didNotResolve(NetService&, long /*errorCode*/) {}
};

class ICL_EXPORT NetService : public std::enable_shared_from_this<NetService> {
 public:
  ~NetService();
  QString name() const;
  QString type() const;
  QString domain() const;
  // didResolveAddress, or didNotResolve(kNetServiceTimeoutError) after the time-out.
  void resolve(double timeoutSeconds);
  std::vector<SocketAddress> addresses() const;  // empty until resolved
  std::map<QString, QByteArray> txtRecord() const;  // empty until resolved
  void setDelegate(NetServiceDelegate* delegate);
  NetServiceDelegate* delegate() const;

 private:
  explicit NetService(std::shared_ptr<NetServiceCore> core);
  void resolveWithAvahi(double timeoutSeconds);
  std::shared_ptr<NetServiceCore> core_;
  friend struct NetServiceBrowserCore;
};

struct NetServiceBrowserDelegate {
  virtual ~NetServiceBrowserDelegate() = default;
  virtual void didFindService(NetServiceBrowser&, std::shared_ptr<NetService>, bool /*moreComing*/) {}
  virtual void didRemoveService(NetServiceBrowser&, std::shared_ptr<NetService>, bool /*moreComing*/) {}
};

class ICL_EXPORT NetServiceBrowser {
 public:
  NetServiceBrowser();
  ~NetServiceBrowser();
  NetServiceBrowser(const NetServiceBrowser&) = delete;
  NetServiceBrowser& operator=(const NetServiceBrowser&) = delete;
  void setDelegate(NetServiceBrowserDelegate* delegate);
  void searchForServices(const QString& type, const QString& domain);  // domain "" = default
  void stop();

 private:
  std::shared_ptr<NetServiceBrowserCore> core_;
};

// The fake backend's services (also reachable for drivers through DriverProviderHost).
ICL_EXPORT void publishFakeService(const ServiceRecord& record);
ICL_EXPORT void withdrawFakeService(const QString& name, const QString& type);
// Resolve time-outs happen after this many seconds at most (tests shorten the 5 s of the layer).
ICL_EXPORT void setFakeResolveTimeoutCap(double seconds);

}  // namespace ostrel::icl
