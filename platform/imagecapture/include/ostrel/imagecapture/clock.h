// The clock of the image-capture layer and its users' time limits ("seconds since the browser
// was created" and the like): monotonic seconds, which tests can move forward so that rules about
// long spans can be checked without waiting.
#pragma once

#include "ostrel/imagecapture/export.h"

namespace ostrel::icl {

// Monotonic seconds (steady clock) plus every advance made so far.
ICL_EXPORT double clockSeconds();
// Moves the clock forward (tests only); negative values are ignored.
ICL_EXPORT void advanceClockForTesting(double seconds);

}  // namespace ostrel::icl
