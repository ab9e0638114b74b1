// The settings controller library. Its exported entry points are added with the
// settings model; until then it carries the controller's classes only.
#include "UC_UIIDInfo.h"

namespace rbn {
// Keeps the classes' code in the library.
[[maybe_unused]] static auto* const kKeepStore = &UC_UIIDInfo::GetTypeInUIID;
}  // namespace rbn
