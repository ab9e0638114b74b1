#include "avahibackend.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <cstring>
#include <sys/socket.h>

#include "avahipoll.h"

namespace ostrel::icl::avahi {
namespace {

AvahiClient* g_client = nullptr;
bool g_tried = false;

void clientCallback(AvahiClient*, AvahiClientState, void*) {}

AvahiClient* client() {
  if (g_tried) return g_client;
  g_tried = true;
  int error = 0;
  g_client = avahi_client_new(qtAvahiPoll(), AvahiClientFlags(0), clientCallback, nullptr, &error);
  if (!g_client) qInfo("Bonjour: Avahi is not available (%s); only built-in records are browsed", avahi_strerror(error));
  return g_client;
}

QByteArray avahiType(const QString& type) {
  QString t = type;
  while (t.endsWith(QLatin1Char('.'))) t.chop(1);
  return t.toUtf8();
}
QByteArray avahiDomain(const QString& domain) {
  QString d = domain;
  while (d.endsWith(QLatin1Char('.'))) d.chop(1);
  return d.toUtf8();
}

struct Browse {
  AvahiServiceBrowser* browser = nullptr;
  BrowseCallbacks callbacks;
  std::map<QString, int> instances;  // name -> interface/protocol results
  ~Browse() {
    if (browser) avahi_service_browser_free(browser);
  }
};

void browseCallback(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char* name,
                    const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto* b = static_cast<Browse*>(userdata);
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

struct Resolve {
  AvahiServiceResolver* resolvers[2] = {nullptr, nullptr};
  int pending = 0;
  bool done = false;
  std::vector<ServiceRecord::Address> addresses;
  std::map<QString, QByteArray> txt;
  std::function<void(std::vector<ServiceRecord::Address>, std::map<QString, QByteArray>)> resolved;
  ~Resolve() {
    for (auto* r : resolvers)
      if (r) avahi_service_resolver_free(r);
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

}  // namespace

bool enabled() { return qEnvironmentVariable("OSTREL_BONJOUR") != QLatin1String("fake"); }

std::shared_ptr<void> startBrowse(const QString& type, const QString& domain, BrowseCallbacks callbacks) {
  AvahiClient* c = enabled() ? client() : nullptr;
  if (!c) return nullptr;
  auto b = std::make_shared<Browse>();
  b->callbacks = std::move(callbacks);
  const QByteArray t = avahiType(type), d = avahiDomain(domain);
  b->browser = avahi_service_browser_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, t.constData(),
                                         d.isEmpty() ? nullptr : d.constData(), AvahiLookupFlags(0), browseCallback, b.get());
  if (!b->browser) return nullptr;
  return b;
}

std::shared_ptr<void> startResolve(const QString& name, const QString& type, const QString& domain,
                                   std::function<void(std::vector<ServiceRecord::Address>, std::map<QString, QByteArray>)> resolved) {
  AvahiClient* c = enabled() ? client() : nullptr;
  if (!c) return nullptr;
  auto r = std::make_shared<Resolve>();
  r->resolved = std::move(resolved);
  const QByteArray n = name.toUtf8(), t = avahiType(type), d = avahiDomain(domain);
  const AvahiProtocol families[2] = {AVAHI_PROTO_INET, AVAHI_PROTO_INET6};
  for (int i = 0; i < 2; ++i) {
    r->resolvers[i] = avahi_service_resolver_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, n.constData(), t.constData(),
                                                 d.isEmpty() ? nullptr : d.constData(), families[i], AvahiLookupFlags(0),
                                                 resolveCallback, r.get());
    if (r->resolvers[i]) ++r->pending;
  }
  if (r->pending == 0) return nullptr;
  return r;
}

}  // namespace ostrel::icl::avahi
