#pragma once
// The system clock, read: CLOCK_REALTIME as an instant, or as a local date
// value in the system time zone. Reading is all it does.

#include "core/local_time.h"

namespace velmora {

// The system clock (CLOCK_REALTIME) now, as an instant.
UtcMicros ReadUtcNow();

// The system clock now, as a local date value.
DateValue ReadLocalNow();

}  // namespace velmora
