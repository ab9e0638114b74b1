// Bonjour services and browsers over the fake records, their records file and Avahi.
#include <algorithm>
#include <cmath>

#include <QFile>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <arpa/inet.h>
#include <sys/socket.h>

#include "avahibackend.h"
#include "internal.h"
#include "ostrel/imagecapture/netservice.h"
#include "ostrel/platform/plist.h"

namespace ostrel::icl {

// Reports services to browsers and resolves them to addresses, taking both from an in-memory list
// of fake records and from Avahi. A browser or service object is a thin shell over a shared core,
// and queued callbacks hold the core, so they can outlive a browser. Records reach the list from
// direct calls or the watched file, then go to each live browser through postFound and
// postRemoved, which do their work on the main thread. A found service carries no addresses until
// resolve() fills them in. Each core's mutex guards its fields and is released before a delegate
// is called, so a delegate may call back into these objects.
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

// State of one browser that queued callbacks can keep alive after the browser itself is destroyed.
// The owner pointer is cleared at that moment and doubles as the sign that nothing may be
// delivered any more.
struct NetServiceBrowserCore : std::enable_shared_from_this<NetServiceBrowserCore> {
  std::mutex m;
  NetServiceBrowser* owner = nullptr;
  NetServiceBrowserDelegate* delegate = nullptr;
  bool searching = false;
  QString type;
  std::map<QString, std::shared_ptr<NetService>> found;  // by service name
  std::shared_ptr<void> avahiBrowse;                     // main thread only

  // The addresses and txt of the record are left out on purpose of the new core: they appear only
  // after a successful resolve. The service owns its core, so the core points back weakly; a
  // strong pointer would keep both alive forever.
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

// Process-wide list of fake records and of the browsers to tell about changes. Lock order:
// resolve() takes a service core's mutex while holding this one, so this mutex must not be taken
// while a service core's is held.
struct FakeBonjour {
  std::mutex m;
  std::vector<ServiceRecord> records;
  std::map<QString, int> resolveAttempts;  // by name + type
  std::vector<std::weak_ptr<NetServiceBrowserCore>> browsers;
  // Upper limit in seconds for the wait before a fake resolve times out; a negative value means no
  // limit.
  double timeoutCap = -1;

  // Allocated once and not destroyed, so it stays usable while other static objects are torn down
  // at exit.
  static FakeBonjour& instance() {
    static FakeBonjour* f = new FakeBonjour;
    return *f;
  }
  // Turns the weak entries into strong ones under the lock and returns them, so callers can notify
  // the browsers after the lock is released and no browser core vanishes midway.
  std::vector<std::shared_ptr<NetServiceBrowserCore>> live() {
    std::vector<std::shared_ptr<NetServiceBrowserCore>> out;
    std::lock_guard<std::mutex> lock(m);
    for (auto& w : browsers)
      if (auto b = w.lock()) out.push_back(b);
    return out;
  }
};

// Compares service types without regard to case or trailing dots: "_Scanner._tcp." and
// "_scanner._tcp" are the same type.
bool sameType(const QString& a, const QString& b) {
  auto norm = [](QString s) {
    while (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s.toLower();
  };
  return norm(a) == norm(b);
}

// Decides whether a reload of the records file may leave a record alone. Addresses are compared
// position by position, so the same addresses in another order count as a change. Only what
// parseRecords fills in is compared; domain and txt are not.
bool sameRecord(const ServiceRecord& a, const ServiceRecord& b) {
  if (a.name != b.name || !sameType(a.type, b.type) || a.addresses.size() != b.addresses.size()) return false;
  for (size_t i = 0; i < a.addresses.size(); ++i)
    if (a.addresses[i].family != b.addresses[i].family || a.addresses[i].bytes != b.addresses[i].bytes ||
        a.addresses[i].port != b.addresses[i].port)
      return false;
  return true;
}

// The records file of $OSTREL_BONJOUR_FAKE_RECORDS, so that another process (a test) can tell
// this one which services exist: an array of {"name", "type" (default "_scanner._tcp."),
// "port", "addresses": [IPv4 or IPv6 texts]}. Read when browsing starts and again whenever its
// bytes change; a file that cannot be parsed leaves the records as they were, a missing one
// withdraws them all.
struct RecordsFile {
  std::mutex m;
  bool watching = false;
  QByteArray lastBytes;
  // Starts as true with empty bytes, so a file that is absent at the first load counts as
  // unchanged and nothing is published or withdrawn.
  bool lastMissing = true;
  std::vector<ServiceRecord> published;

  static RecordsFile& instance() {
    static RecordsFile* r = new RecordsFile;
    return *r;
  }
};

// Returns nullopt when the bytes do not parse or the top level is not an array, which differs from
// an empty array: that is a valid file with no services.
std::optional<std::vector<ServiceRecord>> parseRecords(const QByteArray& bytes) {
  QVariant value;
  if (!platform::fromPlistData(bytes, &value) || value.typeId() != QMetaType::QVariantList) return std::nullopt;
  std::vector<ServiceRecord> records;
  for (const QVariant& item : value.toList()) {
    const QVariantMap m = item.toMap();
    ServiceRecord r;
    r.name = m.value(QStringLiteral("name")).toString();
    // An item that is not a dictionary converts to an empty map, so it has no name and is skipped
    // here too.
    if (r.name.isEmpty()) continue;
    if (m.contains(QStringLiteral("type"))) r.type = m.value(QStringLiteral("type")).toString();
    const uint16_t port = uint16_t(m.value(QStringLiteral("port")).toUInt());
    for (const QVariant& a : m.value(QStringLiteral("addresses")).toList()) {
      const QByteArray text = a.toString().toLatin1();
      unsigned char buf[16];
      if (inet_pton(AF_INET, text.constData(), buf) == 1)
        r.addresses.push_back({AF_INET, QByteArray(reinterpret_cast<char*>(buf), 4), port});
      else if (inet_pton(AF_INET6, text.constData(), buf) == 1)
        r.addresses.push_back({AF_INET6, QByteArray(reinterpret_cast<char*>(buf), 16), port});
    }
    records.push_back(r);
  }
  return records;
}

// Brings the published records in line with the file: gone ones are withdrawn, changed ones
// withdrawn and published again (so that browsers find and resolve them anew), new ones published.
void reloadRecordsFile() {
  const QString path = qEnvironmentVariable("OSTREL_BONJOUR_FAKE_RECORDS");
  QFile file(path);
  const bool missing = path.isEmpty() || !file.open(QIODevice::ReadOnly);
  // Reads at most 1 MiB (1048576 bytes).
  const QByteArray bytes = missing ? QByteArray() : file.read(1 << 20);
  auto& rf = RecordsFile::instance();
  std::vector<ServiceRecord> old, fresh;
  {
    std::lock_guard<std::mutex> lock(rf.m);
    // Both values are needed: a missing file and an existing empty one have the same empty bytes
    // and differ only in the flag.
    if (missing == rf.lastMissing && bytes == rf.lastBytes) return;
    std::optional<std::vector<ServiceRecord>> parsed;
    if (!missing) {
      parsed = parseRecords(bytes);
      // Returns before the new bytes are remembered, so the next tick tries again until the file
      // parses.
      if (!parsed) return;  // half-written or damaged: keep what was there
    }
    rf.lastMissing = missing;
    rf.lastBytes = bytes;
    // The two lists are copied so that the lock can be dropped before browsers are told.
    old = rf.published;
    fresh = parsed ? *parsed : std::vector<ServiceRecord>{};
    rf.published = fresh;
  }
  // Withdrawals must come before publications. A record whose port changes from 80 to 8080 matches
  // nothing in the other list, so it is withdrawn here and published below. In the reverse order
  // the withdrawal would delete the new record, since it goes by name and type, and browsers would
  // ignore the new one as already found.
  for (const ServiceRecord& o : old) {
    const bool kept = std::any_of(fresh.begin(), fresh.end(), [&](const ServiceRecord& f) { return sameRecord(o, f); });
    if (!kept) fakeServiceWithdrawn(o.name, o.type);
  }
  for (const ServiceRecord& f : fresh) {
    const bool known = std::any_of(old.begin(), old.end(), [&](const ServiceRecord& o) { return sameRecord(o, f); });
    if (!known) fakeServicePublished(f);
  }
}

// Loads the file now and checks it for changes every 200 ms on the main thread from then on.
void watchRecordsFile() {
  if (qEnvironmentVariableIsEmpty("OSTREL_BONJOUR_FAKE_RECORDS")) return;
  auto& rf = RecordsFile::instance();
  {
    std::lock_guard<std::mutex> lock(rf.m);
    // Only the first search in the process loads the file here and starts the timer; later ones
    // rely on that timer.
    if (rf.watching) return;
    rf.watching = true;
  }
  // Runs directly in the caller, so the records are in the list before searchForServices() copies
  // the matching ones.
  reloadRecordsFile();
  // A QTimer works through the event loop of its thread, so it is created on the main thread
  // whichever thread starts the search. The application object owns it.
  postToMain([] {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] { reloadRecordsFile(); });
    timer->start(200);
  });
}

}  // namespace

// Queues the report and makes its checks only on delivery, so a search that was stopped or
// switched to another type in the meantime gets nothing.
void NetServiceBrowserCore::postFound(const ServiceRecord& r, bool moreComing, bool viaAvahi) {
  auto self = shared_from_this();
  postToMain([self, r, moreComing, viaAvahi] {
    NetServiceBrowser* owner;
    NetServiceBrowserDelegate* d;
    std::shared_ptr<NetService> service;
    {
      std::lock_guard<std::mutex> lock(self->m);
      if (!self->owner || !self->searching || !sameType(self->type, r.type)) return;
      // One service per name: a record reported twice, by a publication and by the start of a
      // search, reaches the delegate once.
      if (self->found.count(r.name)) return;
      service = makeService(r, viaAvahi);
      self->found[r.name] = service;
      owner = self->owner;
      d = self->delegate;
    }
    if (d) d->didFindService(*owner, service, moreComing);
  });
}

// Hands the delegate the same service object that didFindService received. Names that were not
// reported as found are ignored, and once erased a name can be found again.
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

// Replaces a record of the same name and type or adds a new one, then tells the browsers after the
// lock is released, because live() takes the same mutex.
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
    // A record published again starts counting its simulated time-outs from zero.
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
// The pointer is not owned. Callbacks read it when they are delivered, so setting null also
// silences those already queued.
void NetService::setDelegate(NetServiceDelegate* delegate) {
  std::lock_guard<std::mutex> lock(core_->m);
  core_->delegate = delegate;
}
NetServiceDelegate* NetService::delegate() const {
  std::lock_guard<std::mutex> lock(core_->m);
  return core_->delegate;
}

// Answers through the delegate on the main thread, not before returning. For a fake record the
// outcome is fixed at the call: the record is copied, so withdrawing it afterwards does not change
// the answer. The queued callbacks hold the service alive until they have run.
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
  // Stays true if no record matches, so resolving a withdrawn service ends in a time-out.
  bool timesOut = true;
  double wait = timeoutSeconds;
  const QString key = name() + QLatin1Char('\n') + type();
  {
    std::lock_guard<std::mutex> lock(f.m);
    for (auto& r : f.records)
      if (r.name == name() && sameType(r.type, type())) record = r;
    if (record) {
      int& attempts = f.resolveAttempts[key];
      // With resolveTimeouts of 2, the attempts counted 0 and 1 time out and the third one,
      // counted 2, succeeds.
      timesOut = attempts < record->resolveTimeouts;
      ++attempts;
    }
    // A requested 5 seconds with a cap of 0.1 waits 100 ms; the cap only ever shortens the wait.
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

// Each resolve takes a round number, and its answer and its time-out both act only while that
// number is current. Whichever comes first raises it, so one round reports once. If a second
// resolve starts during round 1, the round becomes 2 and both endings of round 1 return without a
// report.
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
    // Called without holding the mutex, because the callback locks it.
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
      // Releases the handle in a later event instead of inside the callback that the running
      // resolve is making.
      postToMain([core] {
        std::lock_guard<std::mutex> lock(core->m);
        core->resolving.reset();
      });
      if (d) d->didResolveAddress(*self);
    });
    {
      std::lock_guard<std::mutex> lock(core->m);
      // Storing the new handle also lets go of the one from an earlier round.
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
  // Drops entries of destroyed browsers, so the list does not grow with each browser ever created.
  f.browsers.erase(std::remove_if(f.browsers.begin(), f.browsers.end(), [](auto& w) { return w.expired(); }),
                   f.browsers.end());
  f.browsers.push_back(core_);
}

// Queued callbacks may still hold the core; with the owner cleared they return at their first
// check instead of using this object.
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
  watchRecordsFile();
  {
    std::lock_guard<std::mutex> lock(core_->m);
    core_->searching = true;
    core_->type = type;
    // Forgetting earlier finds makes a new search report services again, even those the delegate
    // already knows.
    core_->found.clear();
  }
  // Read only after the search is marked as running, so a record published in between is not
  // missed; if it arrives by both ways, postFound drops the second.
  std::vector<ServiceRecord> matching;
  {
    auto& f = FakeBonjour::instance();
    std::lock_guard<std::mutex> lock(f.m);
    for (auto& r : f.records)
      if (sameType(r.type, type)) matching.push_back(r);
  }
  // moreComing is true for all but the last: three matches give true, true, false.
  for (size_t i = 0; i < matching.size(); ++i) core_->postFound(matching[i], i + 1 < matching.size());
  if (!avahi::enabled()) return;
  // Weak here and in the callbacks below, so that the browse stored in the core does not keep the
  // core itself alive.
  std::weak_ptr<NetServiceBrowserCore> weak = core_;
  postToMain([weak, type, domain] {
    auto core = weak.lock();
    if (!core) return;
    {
      std::lock_guard<std::mutex> lock(core->m);
      // A stop() or a search for another type may have come between the call and this event.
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

// Reports still queued are dropped as soon as the flag is cleared. The Avahi browse is ended by a
// queued event because it belongs to the main thread. Events run in posting order, so a search
// started right after stop() begins its browse after this reset and keeps it.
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
