// Test harness: a root with the staged driver bundle, a browser, and a delegate that records
// every callback (and whether it arrived on the main thread).
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <ostrel/testing/privatehome.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "ostrel/imagecapture/browser.h"
#include "ostrel/standin/testbundle.h"
#include "ostrel/standin/virtualscanner.h"

namespace standin_test {

using namespace ostrel;

inline bool onMain() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A wait ends on the state it waits for; its bound only catches a hang (the suite runs at many
// jobs at once on busy machines).
inline constexpr int kHangMs = 3 * 60 * 1000;

// Spins the main loop in 50 ms slices (as the device layer's waits do) until pred holds.
inline bool waitUntil(const std::function<bool()>& pred, int boundMs = kHangMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}
// Spins the main loop for ms: only where nothing is to happen (a slow machine can make such a
// check miss a fault, never fail a sound run).
inline void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs fn inside a callback of the main loop, so that every wait in it is a nested loop.
inline void runNested(const std::function<void()>& fn) {
  QEventLoop outer;
  QTimer::singleShot(0, &outer, [&] {
    fn();
    outer.quit();
  });
  outer.exec();
}

// Makes a request from another thread, as the scan engine's scan thread does.
inline void fromWorker(const std::function<void()>& fn) { std::thread(fn).join(); }

inline QString codeText(const icl::ErrorPtr& e) { return e ? QStringLiteral(":%1").arg(e->code) : QString(); }

struct Recorder : icl::DeviceDelegate, icl::DeviceBrowserDelegate {
  mutable std::mutex m;
  QStringList events;
  bool allOnMain = true;
  std::vector<std::shared_ptr<icl::Device>> added;
  QStringList pages;
  std::vector<icl::BandData> bands;
  std::vector<icl::ErrorPtr> errors;
  bool openAtOpenCallback = false, openAtCloseCallback = true;
  std::shared_ptr<icl::FunctionalUnit> selectedAtCallback;
  bool setDeviceDelegate = true;

  void note(const QString& s) {
    std::lock_guard<std::mutex> lock(m);
    if (!onMain()) allOnMain = false;
    events << s;
  }
  QStringList snapshot() const {
    std::lock_guard<std::mutex> lock(m);
    return events;
  }
  bool has(const QString& s) const { return snapshot().contains(s); }
  int count(const QString& s) const { return int(snapshot().count(s)); }
  void clear() {
    std::lock_guard<std::mutex> lock(m);
    events.clear();
    pages.clear();
    bands.clear();
    errors.clear();
  }

  void didAddDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device> d, bool) override {
    added.push_back(d);
    if (setDeviceDelegate) d->setDelegate(this);
    note(QStringLiteral("add"));
  }
  void didRemoveDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device>, bool) override { note(QStringLiteral("browserRemove")); }
  void requestsSelectDevice(icl::DeviceBrowser&, std::shared_ptr<icl::Device>) override { note(QStringLiteral("requestsSelect")); }

  void didOpenSession(icl::Device& d, icl::ErrorPtr e) override {
    openAtOpenCallback = d.hasOpenSession();
    note(QStringLiteral("open") + codeText(e));
  }
  void didCloseSession(icl::Device& d, icl::ErrorPtr e) override {
    openAtCloseCallback = d.hasOpenSession();
    note(QStringLiteral("close") + codeText(e));
  }
  void didBecomeReady(icl::Device&) override { note(QStringLiteral("ready")); }
  void didReceiveStatusInformation(icl::Device&, const icl::StatusInfo& s) override {
    note(s.kind == icl::StatusInfo::WarmingUp ? QStringLiteral("warmingUp")
         : s.kind == icl::StatusInfo::WarmUpDone ? QStringLiteral("warmUpDone")
                                                 : QStringLiteral("status"));
  }
  void didEncounterError(icl::Device&, icl::ErrorPtr e) override {
    {
      std::lock_guard<std::mutex> lock(m);
      errors.push_back(e);
    }
    note(QStringLiteral("error:") + (e->code ? QString::number(e->code) : e->description));
  }
  void didReceiveButtonPress(icl::Device&, const QString& b) override { note(QStringLiteral("button:") + b); }
  void didRemoveDevice(icl::Device&) override { note(QStringLiteral("deviceRemove")); }
  void didSelectFunctionalUnit(icl::ScannerDevice& d, std::shared_ptr<icl::FunctionalUnit> u, icl::ErrorPtr e) override {
    selectedAtCallback = d.selectedFunctionalUnit();
    note(QStringLiteral("select") + (u ? QStringLiteral(":%1").arg(u->type()) : QString()) + codeText(e));
  }
  void didScanToURL(icl::ScannerDevice&, const QString& path) override {
    {
      std::lock_guard<std::mutex> lock(m);
      pages << path;
    }
    note(QStringLiteral("page"));
  }
  void didScanToURLWithData(icl::ScannerDevice&, const QString& path, const icl::Bytes& data) override {
    {
      std::lock_guard<std::mutex> lock(m);
      pages << path;
    }
    note(QStringLiteral("pageData:%1").arg(data.isEmpty() ? 0 : 1));
  }
  void didScanToBandData(icl::ScannerDevice&, const icl::BandData& b) override {
    {
      std::lock_guard<std::mutex> lock(m);
      bands.push_back(b);
    }
    note(QStringLiteral("band"));
  }
  void didCompleteScan(icl::ScannerDevice&, icl::ErrorPtr e) override { note(QStringLiteral("complete") + codeText(e)); }
};

// One root for the whole test program: the driver module is loaded once per process.
class RootEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("OSTREL_ROOT", dir.path().toUtf8());
    ostrel::testing::usePrivateHome(dir.path());
    bundle = standin::installBundle(dir.path());
    ASSERT_FALSE(bundle.isEmpty());
  }
  QTemporaryDir dir;
  QString bundle;
};
inline RootEnvironment* g_root = nullptr;

}  // namespace standin_test
