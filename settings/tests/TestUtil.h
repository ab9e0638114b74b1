// Helpers shared by the settings-controller tests.
#pragma once

#include <cstdint>
#include <utility>

namespace rbntest {

// The StatusCode that `f` throws, or 0 when it returns normally.
template <class F>
uint32_t codeOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (uint32_t code) {
    return code;
  }
  return 0;
}

}  // namespace rbntest
