#include <algorithm>
#include <cmath>

#include "avahibackend.h"
#include "internal.h"
#include "ostrel/imagecapture/netservice.h"

namespace ostrel::icl {

struct NetServiceCore {
  std::mutex m;
  QString name, type, domain;
  std::vector<SocketAddress> addresses;
  std::map<QString, QByteArray> txt;
  NetServiceDelegate* delegate = nullptr;
  std::weak_ptr<NetService> self;
  bool viaAvahi = false;            // found by the Avahi backend (else a fake record)
  std::shared_ptr<void> resolving;  // the running Avahi resolve
  uint64_t resolveRound = 0;        // ends the time-out of an earlier resolve
};

struct NetServiceBrowserCore : std::enable_shared_from_this<NetServiceBrowserCore> {
  std::mutex m;
  NetServiceBrowser* owner = nullptr;
  NetServiceBrowserDelegate* delegate = nullptr;
  bool searching = false;
  QString type;
  std::map<QString, std::shared_ptr<NetService>> found;  // by service name
  std::shared_ptr<void> avahiBrowse;                     // main thread only

  static std::shared_ptr<NetService> makeService(const ServiceRecord& r, bool viaAvahi) {
    auto core = std::make_shared<NetServiceCore>();
    core->name = r.name;
    core->type = r.type;
    core->domain = r.domain;
    core->viaAvahi = viaAvahi;
    auto s = std::shared_ptr<NetService>(new NetService(core));
    core->self = s;
    return s;
  }
  void postFound(const ServiceRecord& r, bool moreComing, bool viaAvahi = false);
  void postRemoved(const QString& name, bool moreComing);
};

namespace {

struct FakeBonjour {
  std::mutex m;
  std::vector<ServiceRecord> records;
  std::map<QString, int> resolveAttempts;  // by name + type
  std::vector<std::weak_ptr<NetServiceBrowserCore>> browsers;
  double timeoutCap = -1;

  static FakeBonjour& instance() {
    static FakeBonjour* f = new FakeBonjour;
    return *f;
  }
  std::vector<std::shared_ptr<NetServiceBrowserCore>> live() {
    std::vector<std::shared_ptr<NetServiceBrowserCore>> out;
    std::lock_guard<std::mutex> lock(m);
    for (auto& w : browsers)
      if (auto b = w.lock()) out.push_back(b);
    return out;
  }
};

bool sameType(const QString& a, const QString& b) {
  auto norm = [](QString s) {
    while (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s.toLower();
  };
  return norm(a) == norm(b);
}

}  // namespace

void NetServiceBrowserCore::postFound(const ServiceRecord& r, bool moreComing, bool viaAvahi) {
  auto self = shared_from_this();
  postToMain([self, r, moreComing, viaAvahi] {
    NetServiceBrowser* owner;
    NetServiceBrowserDelegate* d;
    std::shared_ptr<NetService> service;
    {
      std::lock_guard<std::mutex> lock(self->m);
      if (!self->owner || !self->searching || !sameType(self->type, r.type)) return;
      if (self->found.count(r.name)) return;
      service = makeService(r, viaAvahi);
      self->found[r.name] = service;
      owner = self->owner;
      d = self->delegate;
    }
    if (d) d->didFindService(*owner, service, moreComing);
  });
}

void NetServiceBrowserCore::postRemoved(const QString& name, bool moreComing) {
  auto self = shared_from_this();
  postToMain([self, name, moreComing] {
    NetServiceBrowser* owner;
    NetServiceBrowserDelegate* d;
    std::shared_ptr<NetService> service;
    {
      std::lock_guard<std::mutex> lock(self->m);
      auto it = self->found.find(name);
      if (!self->owner || it == self->found.end()) return;
      service = it->second;
      self->found.erase(it);
      owner = self->owner;
      d = self->delegate;
    }
    if (d) d->didRemoveService(*owner, service, moreComing);
  });
}

void fakeServicePublished(const ServiceRecord& record) {
  auto& f = FakeBonjour::instance();
  {
    std::lock_guard<std::mutex> lock(f.m);
    auto it = std::find_if(f.records.begin(), f.records.end(),
                           [&](auto& r) { return r.name == record.name && sameType(r.type, record.type); });
    if (it != f.records.end())
      *it = record;
    else
      f.records.push_back(record);
    f.resolveAttempts.erase(record.name + QLatin1Char('\n') + record.type);
  }
  for (auto& b : f.live()) b->postFound(record, false);
}

void fakeServiceWithdrawn(const QString& name, const QString& type) {
  auto& f = FakeBonjour::instance();
  {
    std::lock_guard<std::mutex> lock(f.m);
    f.records.erase(std::remove_if(f.records.begin(), f.records.end(),
                                   [&](auto& r) { return r.name == name && sameType(r.type, type); }),
                    f.records.end());
  }
  for (auto& b : f.live()) b->postRemoved(name, false);
}

void publishFakeService(const ServiceRecord& record) { fakeServicePublished(record); }
void withdrawFakeService(const QString& name, const QString& type) { fakeServiceWithdrawn(name, type); }
void setFakeResolveTimeoutCap(double seconds) {
  auto& f = FakeBonjour::instance();
  std::lock_guard<std::mutex> lock(f.m);
  f.timeoutCap = seconds;
}

// ---- NetService -----------------------------------------------------------------------------

NetService::NetService(std::shared_ptr<NetServiceCore> core) : core_(std::move(core)) {}
NetService::~NetService() = default;
QString NetService::name() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->name;
}
QString NetService::type() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->type;
}
QString NetService::domain() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->domain;
}
std::vector<SocketAddress> NetService::addresses() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->addresses;
}
std::map<QString, QByteArray> NetService::txtRecord() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->txt;
}
void NetService::setDelegate(NetServiceDelegate* delegate) {
  std::lock_guard<std::mutex> lock(core_->m);
  core_->delegate = delegate;
}
NetServiceDelegate* NetService::delegate() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->delegate;
}

void NetService::resolve(double timeoutSeconds) {
  bool viaAvahi;
  {
    std::lock_guard<std::mutex> lock(core_->m);
    viaAvahi = core_->viaAvahi;
  }
  if (viaAvahi) {
    resolveWithAvahi(timeoutSeconds);
    return;
  }
  auto& f = FakeBonjour::instance();
  std::optional<ServiceRecord> record;
  bool timesOut = true;
  double wait = timeoutSeconds;
  const QString key = name() + QLatin1Char('\n') + type();
  {
    std::lock_guard<std::mutex> lock(f.m);
    for (auto& r : f.records)
      if (r.name == name() && sameType(r.type, type())) record = r;
    if (record) {
      int& attempts = f.resolveAttempts[key];
      timesOut = attempts < record->resolveTimeouts;
      ++attempts;
    }
    if (f.timeoutCap >= 0) wait = std::min(wait, f.timeoutCap);
  }
  auto core = core_;
  auto self = shared_from_this();
  if (timesOut) {
    postToMainDelayed(int(std::lround(wait * 1000)), [core, self] {
      NetServiceDelegate* d;
      {
        std::lock_guard<std::mutex> lock(core->m);
        d = core->delegate;
      }
      if (d) d->didNotResolve(*self, kNetServiceTimeoutError);
    });
    return;
  }
  postToMain([core, self, r = *record] {
    NetServiceDelegate* d;
    {
      std::lock_guard<std::mutex> lock(core->m);
      core->addresses = r.addresses;
      core->txt = r.txt;
      d = core->delegate;
    }
    if (d) d->didResolveAddress(*self);
  });
}

void NetService::resolveWithAvahi(double timeoutSeconds) {
  auto core = core_;
  auto self = shared_from_this();
  postToMain([core, self, timeoutSeconds] {
    uint64_t round;
    QString name, type, domain;
    {
      std::lock_guard<std::mutex> lock(core->m);
      round = ++core->resolveRound;
      name = core->name;
      type = core->type;
      domain = core->domain;
    }
    auto handle = avahi::startResolve(name, type, domain, [core, self, round](auto addresses, auto txt) {
      NetServiceDelegate* d;
      {
        std::lock_guard<std::mutex> lock(core->m);
        if (core->resolveRound != round) return;
        ++core->resolveRound;  // the time-out of this round has nothing more to do
        core->addresses = std::move(addresses);
        core->txt = std::move(txt);
        d = core->delegate;
      }
      postToMain([core] {
        std::lock_guard<std::mutex> lock(core->m);
        core->resolving.reset();
      });
      if (d) d->didResolveAddress(*self);
    });
    {
      std::lock_guard<std::mutex> lock(core->m);
      core->resolving = handle;
    }
    postToMainDelayed(int(std::lround(timeoutSeconds * 1000)), [core, self, round] {
      NetServiceDelegate* d;
      {
        std::lock_guard<std::mutex> lock(core->m);
        if (core->resolveRound != round) return;
        ++core->resolveRound;
        core->resolving.reset();
        d = core->delegate;
      }
      if (d) d->didNotResolve(*self, kNetServiceTimeoutError);
    });
  });
}

// ---- NetServiceBrowser ----------------------------------------------------------------------

NetServiceBrowser::NetServiceBrowser() : core_(std::make_shared<NetServiceBrowserCore>()) {
  core_->owner = this;
  auto& f = FakeBonjour::instance();
  std::lock_guard<std::mutex> lock(f.m);
  f.browsers.erase(std::remove_if(f.browsers.begin(), f.browsers.end(), [](auto& w) { return w.expired(); }),
                   f.browsers.end());
  f.browsers.push_back(core_);
}

NetServiceBrowser::~NetServiceBrowser() {
  std::lock_guard<std::mutex> lock(core_->m);
  core_->owner = nullptr;
  core_->delegate = nullptr;
  core_->searching = false;
}

void NetServiceBrowser::setDelegate(NetServiceBrowserDelegate* delegate) {
  std::lock_guard<std::mutex> lock(core_->m);
  core_->delegate = delegate;
}

void NetServiceBrowser::searchForServices(const QString& type, const QString& domain) {
  {
    std::lock_guard<std::mutex> lock(core_->m);
    core_->searching = true;
    core_->type = type;
    core_->found.clear();
  }
  std::vector<ServiceRecord> matching;
  {
    auto& f = FakeBonjour::instance();
    std::lock_guard<std::mutex> lock(f.m);
    for (auto& r : f.records)
      if (sameType(r.type, type)) matching.push_back(r);
  }
  for (size_t i = 0; i < matching.size(); ++i) core_->postFound(matching[i], i + 1 < matching.size());
  if (!avahi::enabled()) return;
  std::weak_ptr<NetServiceBrowserCore> weak = core_;
  postToMain([weak, type, domain] {
    auto core = weak.lock();
    if (!core) return;
    {
      std::lock_guard<std::mutex> lock(core->m);
      if (!core->searching || core->type != type) return;
    }
    avahi::BrowseCallbacks cb;
    cb.found = [weak](const QString& name, const QString& t, const QString& d) {
      if (auto c = weak.lock()) {
        ServiceRecord r;
        r.name = name;
        r.type = t;
        r.domain = d;
        c->postFound(r, false, true);
      }
    };
    cb.removed = [weak](const QString& name) {
      if (auto c = weak.lock()) c->postRemoved(name, false);
    };
    core->avahiBrowse = avahi::startBrowse(type, domain, std::move(cb));
  });
}

void NetServiceBrowser::stop() {
  {
    std::lock_guard<std::mutex> lock(core_->m);
    core_->searching = false;
  }
  std::weak_ptr<NetServiceBrowserCore> weak = core_;
  postToMain([weak] {
    if (auto core = weak.lock()) core->avahiBrowse.reset();
  });
}

}  // namespace ostrel::icl
