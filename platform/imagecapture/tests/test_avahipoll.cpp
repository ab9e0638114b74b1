// The Avahi main-loop adapter on the Qt loop, and browsing with Avahi switched on.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include "../src/avahipoll.h"
#include "ostrel/imagecapture/netservice.h"
#include "waits.h"

using namespace ostrel;

namespace {

using icl_test::waitUntil;
// Only where nothing is to happen.
void spinFor(int ms) { icl_test::spin(ms); }

// Gives the wall-clock time ms milliseconds from now, since the adapter's timeouts take absolute
// times. Microseconds past a full second are carried over: 990000 plus 20 ms is 1010000, which
// becomes one second more and 10000.
struct timeval inMs(int ms) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  tv.tv_usec += ms * 1000;
  tv.tv_sec += tv.tv_usec / 1000000;
  tv.tv_usec %= 1000000;
  return tv;
}

TEST(AvahiPoll, WatchesReportReadinessAndMayBeFreedInTheirCallback) {
  const AvahiPoll* poll = icl::qtAvahiPoll();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Ctx {
    int calls = 0;
    AvahiWatchEvent last = AvahiWatchEvent(0);
    const AvahiPoll* poll;
    bool freeInCallback = false;
  } ctx{0, AvahiWatchEvent(0), poll, false};
  auto cb = [](AvahiWatch* w, int fd, AvahiWatchEvent e, void* user) {
    auto* c = static_cast<Ctx*>(user);
    ++c->calls;
    c->last = e;
    // Taking the byte out leaves the pipe empty; otherwise it would stay readable and the watch
    // would report it again.
    char buf[16];
    (void)!read(fd, buf, sizeof buf);
    if (c->freeInCallback) c->poll->watch_free(w);
  };
  AvahiWatch* w = poll->watch_new(poll, fds[0], AVAHI_WATCH_IN, cb, &ctx);
  spinFor(20);
  EXPECT_EQ(ctx.calls, 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_TRUE(waitUntil([&] { return ctx.calls == 1; }));
  EXPECT_EQ(ctx.last, AVAHI_WATCH_IN);
  EXPECT_EQ(poll->watch_get_events(w), AVAHI_WATCH_IN);
  // Switched off: no call; on again and freed from inside the callback.
  poll->watch_update(w, AvahiWatchEvent(0));
  // This byte stays in the pipe while the watch is off, so switching it on below brings the second
  // call without another write.
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  spinFor(30);
  EXPECT_EQ(ctx.calls, 1);
  ctx.freeInCallback = true;
  poll->watch_update(w, AVAHI_WATCH_IN);
  ASSERT_TRUE(waitUntil([&] { return ctx.calls == 2; }));
  // The watch was freed during the second call, so this byte must not cause a third.
  ASSERT_EQ(write(fds[1], "z", 1), 1);
  spinFor(30);
  EXPECT_EQ(ctx.calls, 2);
  close(fds[0]);
  close(fds[1]);
}

TEST(AvahiPoll, TimeoutsFireAtTheirTimeAndCanBeMovedOrStopped) {
  const AvahiPoll* poll = icl::qtAvahiPoll();
  int fired = 0;
  auto cb = [](AvahiTimeout*, void* user) { ++*static_cast<int*>(user); };
  struct timeval soon = inMs(20);
  AvahiTimeout* t = poll->timeout_new(poll, &soon, cb, &fired);
  // With no time given the timeout exists but is not armed.
  AvahiTimeout* never = poll->timeout_new(poll, nullptr, cb, &fired);
  ASSERT_TRUE(waitUntil([&] { return fired == 1; }));
  struct timeval later = inMs(200);
  poll->timeout_update(t, &later);
  poll->timeout_update(t, nullptr);  // stopped again
  struct timeval past = inMs(-50);  // a time gone by fires at once
  poll->timeout_update(never, &past);
  ASSERT_TRUE(waitUntil([&] { return fired == 2; }));
  spinFor(250);   // past the moved time: the stopped one stays quiet
  // One firing came from the first time of t and one from the past time; a third would mean that
  // the stopped timeout still ran.
  EXPECT_EQ(fired, 2);
  poll->timeout_free(t);
  poll->timeout_free(never);
}

TEST(AvahiBrowsing, FakeRecordsAreFoundWithAvahiSwitchedOn) {
  qunsetenv("OSTREL_BONJOUR");  // with no daemon, Avahi gives nothing and nothing breaks
  icl::ServiceRecord r;
  r.name = QStringLiteral("Ostrel ZQ200 series AVAHI1");
  icl::publishFakeService(r);
  struct Rec : icl::NetServiceBrowserDelegate {
    QStringList found;
    void didFindService(icl::NetServiceBrowser&, std::shared_ptr<icl::NetService> s, bool) override { found << s->name(); }
  } rec;
  {
    // The block ends the browser before the record is withdrawn, so the withdrawal finds no
    // browser of this test.
    icl::NetServiceBrowser browser;
    browser.setDelegate(&rec);
    browser.searchForServices(QStringLiteral("_scanner._tcp."), QString());
    EXPECT_TRUE(waitUntil([&] { return rec.found.contains(r.name); }));
    browser.stop();
    // Lets events still queued after stop() run while the browser and its delegate exist.
    spinFor(10);
  }
  EXPECT_TRUE(rec.found.contains(r.name));
  icl::withdrawFakeService(r.name, r.type);
  // The variable belongs to the whole process, so later code would otherwise browse with Avahi on.
  qputenv("OSTREL_BONJOUR", "fake");
}

}  // namespace
