// An Avahi main-loop adapter on the Qt event loop of the thread that uses it (the main thread):
// watches are socket notifiers, time-outs single-shot timers.
#pragma once

#include <avahi-common/watch.h>

namespace ostrel::icl {

const AvahiPoll* qtAvahiPoll();

}  // namespace ostrel::icl
