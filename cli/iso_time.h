#pragma once
// Instants and spans as `velmora status` writes them: ISO 8601 in the
// system time zone with its offset from UTC and the microseconds
// ("2038-01-19T04:14:07.250000+01:00"), and a signed span in days and
// clock time ("+90d 00:00:00.000000"). It reads no clock.

#include "core/local_time.h"

#include <cstdint>
#include <string>

namespace velmora {

std::string IsoLocal(UtcMicros instant);

std::string SpanText(std::int64_t us);

}  // namespace velmora
