// Waits of the image-capture layer's tests: each ends on the state it waits for; the bound only
// catches a hang (the suite runs at many jobs at once on busy machines).
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace icl_test {

inline constexpr int kHangMs = 3 * 60 * 1000;

// Turns the event loop for about ms (callbacks arrive meanwhile).
inline void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Turns the event loop until pred holds; false when the bound passed first.
inline bool waitUntil(const std::function<bool()>& pred, int boundMs = kHangMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    spin(10);
  }
  return true;
}

}  // namespace icl_test
