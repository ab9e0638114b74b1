// The layer's monotonic clock and its test advance.
#include "ostrel/imagecapture/clock.h"

#include <atomic>
#include <chrono>

namespace ostrel::icl {
namespace {
// Adds an offset, raised in positive steps by tests, to the steady clock; the compare-exchange
// loop reloads cur on failure, so concurrent advances add up.
std::atomic<double> g_advance{0.0};
}

double clockSeconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count() + g_advance.load();
}

void advanceClockForTesting(double seconds) {
  if (seconds <= 0) return;
  double cur = g_advance.load();
  while (!g_advance.compare_exchange_weak(cur, cur + seconds)) {
  }
}

}  // namespace ostrel::icl
