// Avahi's main loop on the Qt event loop: watches as socket notifiers, time-outs as timers.
#include "avahipoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <memory>

// Lets Avahi run on Qt's event loop by supplying the AvahiPoll function table, so its sockets and
// time-outs are served by the thread that creates them. Avahi calls the functions in kPoll to
// create, change and free watches and time-outs, and Qt's signals lead back to the callback stored
// with each. Avahi only declares these two structs by name, so their content is defined here, at
// global scope.
struct AvahiWatch {
  int fd = -1;
  AvahiWatchEvent wanted = AvahiWatchEvent(0);
  AvahiWatchEvent happened = AvahiWatchEvent(0);
  AvahiWatchCallback callback = nullptr;
  void* userdata = nullptr;
  std::unique_ptr<QSocketNotifier> read, write;
};

struct AvahiTimeout {
  AvahiTimeoutCallback callback = nullptr;
  void* userdata = nullptr;
  QTimer* timer = nullptr;
};

namespace ostrel::icl {
namespace {

// happened is stored first so that watchGetEvents gives the right answer inside the callback. The
// callback may free w, so nothing may touch w after it.
void fire(AvahiWatch* w, AvahiWatchEvent e) {
  w->happened = e;
  w->callback(w, w->fd, e, w->userdata);
}

// A notifier is created when its direction is first wanted and afterwards only switched on or off.
void applyEvents(AvahiWatch* w, AvahiWatchEvent events) {
  w->wanted = events;
  if (events & AVAHI_WATCH_IN) {
    if (!w->read) {
      w->read = std::make_unique<QSocketNotifier>(w->fd, QSocketNotifier::Read);
      QObject::connect(w->read.get(), &QSocketNotifier::activated, [w] { fire(w, AVAHI_WATCH_IN); });
    }
    w->read->setEnabled(true);
  } else if (w->read) {
    w->read->setEnabled(false);
  }
  if (events & AVAHI_WATCH_OUT) {
    if (!w->write) {
      w->write = std::make_unique<QSocketNotifier>(w->fd, QSocketNotifier::Write);
      QObject::connect(w->write.get(), &QSocketNotifier::activated, [w] { fire(w, AVAHI_WATCH_OUT); });
    }
    w->write->setEnabled(true);
  } else if (w->write) {
    w->write->setEnabled(false);
  }
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata) {
  auto* w = new AvahiWatch;
  w->fd = fd;
  w->callback = callback;
  w->userdata = userdata;
  applyEvents(w, event);
  return w;
}
void watchUpdate(AvahiWatch* w, AvahiWatchEvent event) { applyEvents(w, event); }
AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }
// Avahi may free a watch or a time-out from inside its own callback: the Qt objects go later.
void retire(QObject* o) {
  if (!o) return;
  QObject::disconnect(o, nullptr, nullptr, nullptr);
  o->deleteLater();
}
void watchFree(AvahiWatch* w) {
  if (w->read) w->read->setEnabled(false);
  if (w->write) w->write->setEnabled(false);
  retire(w->read.release());
  retire(w->write.release());
  delete w;
}

// Starts (or stops, for a null time) the timer for the absolute time tv.
void arm(AvahiTimeout* t, const struct timeval* tv) {
  t->timer->stop();
  if (!tv) return;
  struct timeval now;
  gettimeofday(&now, nullptr);
  // The seconds and microseconds are subtracted separately: for 10.2 s with the clock at 9.9 s
  // this gives 1000 - 700 = 300 ms.
  const long long ms = (static_cast<long long>(tv->tv_sec) - now.tv_sec) * 1000 + (tv->tv_usec - now.tv_usec) / 1000;
  // A time already past becomes 0 and fires on the next pass of the event loop; a very distant one
  // is cut to the largest int QTimer takes.
  t->timer->start(int(ms < 0 ? 0 : ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata) {
  auto* t = new AvahiTimeout;
  t->callback = callback;
  t->userdata = userdata;
  t->timer = new QTimer;
  t->timer->setSingleShot(true);
  QObject::connect(t->timer, &QTimer::timeout, [t] { t->callback(t, t->userdata); });
  arm(t, tv);
  return t;
}
void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) { arm(t, tv); }
void timeoutFree(AvahiTimeout* t) {
  // The timer's lambda holds the raw t, so it is stopped and disconnected before t is deleted.
  t->timer->stop();
  retire(t->timer);
  delete t;
}

const AvahiPoll kPoll = {nullptr, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree};

}  // namespace

const AvahiPoll* qtAvahiPoll() { return &kPoll; }

}  // namespace ostrel::icl
