// Bonjour over the Avahi daemon: one client for the process that follows the daemon's state, and
// the browses and resolves made through it.
#include "avahibackend.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstring>
#include <sys/socket.h>

#include "avahipoll.h"

namespace ostrel::icl::avahi {
namespace {

// How long to wait before trying again to reach the message bus when there is none.
constexpr int kRetryMs = 5000;

QByteArray withoutFinalDot(const QString& text) {
  QString t = text;
  while (t.endsWith(QLatin1Char('.'))) t.chop(1);
  return t.toUtf8();
}

// Later on the main thread, never inside an Avahi callback that the work would free.
void later(int ms, std::function<void()> fn) {
  if (QCoreApplication* app = QCoreApplication::instance()) QTimer::singleShot(ms, app, std::move(fn));
}

struct Browse;
struct Resolve;

// The process's Avahi client. It is made without failing when the daemon is not there, so that
// it connects when the daemon starts; when the daemon goes away (or restarts), every browse drops
// the records it found and the client is made anew, and once it runs again every browse starts
// again. Main thread only.
class Client {
 public:
  static Client& instance() {
    static Client* c = new Client;  // lives as long as the process
    return *c;
  }
  // The client while it is connected to a running daemon, else null.
  AvahiClient* running() {
    ensure();
    return client_ && avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING ? client_ : nullptr;
  }
  void add(const std::shared_ptr<Browse>& b);
  void add(const std::shared_ptr<Resolve>& r);

 private:
  void ensure() {
    if (client_ || retrying_) return;
    int error = 0;
    client_ = avahi_client_new(qtAvahiPoll(), AVAHI_CLIENT_NO_FAIL, &Client::callback, this, &error);
    if (client_) return;
    // No message bus at all: the daemon cannot be reached yet. Try again while anything browses.
    if (!warned_) qInfo("Bonjour: Avahi is not available (%s); only built-in records are browsed", avahi_strerror(error));
    warned_ = true;
    retrying_ = true;
    later(kRetryMs, [this] {
      retrying_ = false;
      if (anyBrowse()) startBrowses();
    });
  }
  static void callback(AvahiClient* c, AvahiClientState state, void* self) {
    static_cast<Client*>(self)->onState(c, state);
  }
  void onState(AvahiClient* c, AvahiClientState state);
  bool anyBrowse();
  void startBrowses();
  // The daemon is gone: every browser and resolver goes, and the browses drop their records.
  void dropAll();

  AvahiClient* client_ = nullptr;
  bool retrying_ = false;
  bool warned_ = false;
  std::vector<std::weak_ptr<Browse>> browses_;
  std::vector<std::weak_ptr<Resolve>> resolves_;
};

// One browse for a service type; its browser exists while the client runs.
struct Browse {
  QByteArray type, domain;
  BrowseCallbacks callbacks;
  AvahiServiceBrowser* browser = nullptr;
  std::map<QString, int> instances;  // name -> interface/protocol results
  std::weak_ptr<Browse> self;

  ~Browse() { freeBrowser(); }
  void start(AvahiClient* c);
  void freeBrowser() {
    if (browser) avahi_service_browser_free(browser);
    browser = nullptr;
  }
  // Every record found is reported removed: after a failure nothing of it is known any more.
  void dropRecords() {
    std::map<QString, int> gone;
    gone.swap(instances);
    for (const auto& entry : gone)
      if (callbacks.removed) callbacks.removed(entry.first);
  }
};

void browseCallback(AvahiServiceBrowser* browser, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                    const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto* b = static_cast<Browse*>(userdata);
  if (event == AVAHI_BROWSER_FAILURE) {
    b->dropRecords();
    // The browser is freed outside its own callback, and made again while the client runs.
    b->browser = nullptr;
    later(0, [browser] { avahi_service_browser_free(browser); });
    later(kRetryMs, [weak = b->self] {
      if (auto again = weak.lock())
        if (AvahiClient* c = Client::instance().running()) again->start(c);
    });
    return;
  }
  if (!name) return;
  const QString n = QString::fromUtf8(name);
  if (event == AVAHI_BROWSER_NEW) {
    if (b->instances[n]++ == 0 && b->callbacks.found)
      b->callbacks.found(n, QString::fromUtf8(type) + QLatin1Char('.'), QString::fromUtf8(domain) + QLatin1Char('.'));
  } else if (event == AVAHI_BROWSER_REMOVE) {
    auto it = b->instances.find(n);
    if (it == b->instances.end()) return;
    if (--it->second <= 0) {
      b->instances.erase(it);
      if (b->callbacks.removed) b->callbacks.removed(n);
    }
  }
}

void Browse::start(AvahiClient* c) {
  if (browser || !c) return;
  browser = avahi_service_browser_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.constData(),
                                      domain.isEmpty() ? nullptr : domain.constData(), AvahiLookupFlags(0),
                                      browseCallback, this);
}

struct Resolve {
  AvahiServiceResolver* resolvers[2] = {nullptr, nullptr};
  int pending = 0;
  bool done = false;
  std::vector<ServiceRecord::Address> addresses;
  std::map<QString, QByteArray> txt;
  std::function<void(std::vector<ServiceRecord::Address>, std::map<QString, QByteArray>)> resolved;
  ~Resolve() { freeResolvers(); }
  void freeResolvers() {
    for (auto*& r : resolvers) {
      if (r) avahi_service_resolver_free(r);
      r = nullptr;
    }
  }
  void finishOne() {
    if (--pending > 0 || done) return;
    done = true;
    if (!addresses.empty() && resolved) resolved(addresses, txt);
  }
};

void resolveCallback(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                     const char*, const char*, const char*, const AvahiAddress* a, uint16_t port, AvahiStringList* txt,
                     AvahiLookupResultFlags, void* userdata) {
  auto* r = static_cast<Resolve*>(userdata);
  if (event == AVAHI_RESOLVER_FOUND && a) {
    ServiceRecord::Address addr;
    addr.port = port;
    if (a->proto == AVAHI_PROTO_INET) {
      addr.family = AF_INET;
      addr.bytes = QByteArray(reinterpret_cast<const char*>(&a->data.ipv4.address), 4);
    } else {
      addr.family = AF_INET6;
      addr.bytes = QByteArray(reinterpret_cast<const char*>(a->data.ipv6.address), 16);
    }
    r->addresses.push_back(addr);
    for (AvahiStringList* l = txt; l; l = avahi_string_list_get_next(l)) {
      char* key = nullptr;
      char* value = nullptr;
      size_t size = 0;
      if (avahi_string_list_get_pair(l, &key, &value, &size) == 0) {
        r->txt[QString::fromUtf8(key)] = value ? QByteArray(value, qsizetype(size)) : QByteArray();
        avahi_free(key);
        avahi_free(value);
      }
    }
  }
  r->finishOne();
}

void Client::add(const std::shared_ptr<Browse>& b) {
  browses_.push_back(b);
  if (AvahiClient* c = running()) b->start(c);
}

void Client::add(const std::shared_ptr<Resolve>& r) {
  std::erase_if(resolves_, [](const auto& w) { return w.expired(); });
  resolves_.push_back(r);
}

bool Client::anyBrowse() {
  std::erase_if(browses_, [](const auto& w) { return w.expired(); });
  return !browses_.empty();
}

void Client::startBrowses() {
  AvahiClient* c = running();
  if (!c) return;
  for (const auto& w : browses_)
    if (auto b = w.lock()) b->start(c);
}

void Client::dropAll() {
  for (const auto& w : browses_)
    if (auto b = w.lock()) {
      b->freeBrowser();
      b->dropRecords();
    }
  // Resolves in flight end without an answer; their callers' time-outs report it.
  for (const auto& w : resolves_)
    if (auto r = w.lock()) {
      r->freeResolvers();
      r->done = true;
    }
  resolves_.clear();
  std::erase_if(browses_, [](const auto& w) { return w.expired(); });
}

void Client::onState(AvahiClient* c, AvahiClientState state) {
  if (client_ && c != client_) return;  // a client already given up
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      // The first callback can come from inside avahi_client_new, before client_ is set.
      if (!client_) client_ = c;
      later(0, [this] { startBrowses(); });
      break;
    case AVAHI_CLIENT_CONNECTING:
      // The daemon is not there (yet, or no more): nothing found through it holds.
      dropAll();
      break;
    case AVAHI_CLIENT_FAILURE: {
      dropAll();
      // A new client waits for the daemon to come back; the old one goes outside its callback.
      AvahiClient* failed = client_ ? client_ : c;
      client_ = nullptr;
      later(0, [this, failed] {
        avahi_client_free(failed);
        ensure();
      });
      break;
    }
    default:  // registering or a host name collision: browsing goes on
      break;
  }
}

}  // namespace

bool enabled() { return qEnvironmentVariable("OSTREL_BONJOUR") != QLatin1String("fake"); }

std::shared_ptr<void> startBrowse(const QString& type, const QString& domain, BrowseCallbacks callbacks) {
  if (!enabled()) return nullptr;
  auto b = std::make_shared<Browse>();
  b->self = b;
  b->callbacks = std::move(callbacks);
  b->type = withoutFinalDot(type);
  b->domain = withoutFinalDot(domain);
  Client::instance().add(b);
  return b;
}

std::shared_ptr<void> startResolve(const QString& name, const QString& type, const QString& domain,
                                   std::function<void(std::vector<ServiceRecord::Address>, std::map<QString, QByteArray>)> resolved) {
  AvahiClient* c = enabled() ? Client::instance().running() : nullptr;
  if (!c) return nullptr;
  auto r = std::make_shared<Resolve>();
  r->resolved = std::move(resolved);
  const QByteArray n = name.toUtf8(), t = withoutFinalDot(type), d = withoutFinalDot(domain);
  const AvahiProtocol families[2] = {AVAHI_PROTO_INET, AVAHI_PROTO_INET6};
  for (int i = 0; i < 2; ++i) {
    r->resolvers[i] = avahi_service_resolver_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, n.constData(), t.constData(),
                                                 d.isEmpty() ? nullptr : d.constData(), families[i], AvahiLookupFlags(0),
                                                 resolveCallback, r.get());
    if (r->resolvers[i]) ++r->pending;
  }
  if (r->pending == 0) return nullptr;
  Client::instance().add(r);
  return r;
}

}  // namespace ostrel::icl::avahi
