// Calls queued for the main thread, at once or after a delay.
#include <QThread>
#include <QTimer>

#include "internal.h"

namespace ostrel::icl {
namespace {

const QEvent::Type kCallEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
 public:
  explicit CallEvent(std::function<void()> fn) : QEvent(kCallEventType), fn_(std::move(fn)) {}
  std::function<void()> fn_;
};

class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kCallEventType) {
      auto fn = std::move(static_cast<CallEvent*>(e)->fn_);
      if (fn) fn();
      return true;
    }
    return QObject::event(e);
  }
};

std::mutex g_dispatcherMutex;
Dispatcher* g_dispatcher = nullptr;
QCoreApplication* g_dispatcherApp = nullptr;

Dispatcher* dispatcher() {
  std::lock_guard<std::mutex> lock(g_dispatcherMutex);
  QCoreApplication* app = QCoreApplication::instance();
  if (g_dispatcher && g_dispatcherApp == app) return g_dispatcher;
  // A new application object (or the first): the dispatcher lives on its thread. The previous
  // one, if any, died with its application's thread data and is deliberately not touched.
  g_dispatcher = new Dispatcher;
  g_dispatcherApp = app;
  if (app && g_dispatcher->thread() != app->thread()) g_dispatcher->moveToThread(app->thread());
  return g_dispatcher;
}

}  // namespace

bool onMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void postToMain(std::function<void()> fn) {
  QCoreApplication::postEvent(dispatcher(), new CallEvent(std::move(fn)));
}

void postToMainDelayed(int delayMs, std::function<void()> fn) {
  Dispatcher* d = dispatcher();
  postToMain([d, delayMs, fn = std::move(fn)]() mutable { QTimer::singleShot(delayMs, d, std::move(fn)); });
}

}  // namespace ostrel::icl
