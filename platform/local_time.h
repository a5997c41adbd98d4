#pragma once
// Converts between a local date value and an instant on the system clock
// (microseconds since 1970-01-01 00:00:00 UTC), in the system time zone
// (TZ, else /etc/localtime), and says which local values the clock can be
// set to. It reads the clock but never sets it.
//
// Daylight saving makes some local readings ambiguous: a reading that
// occurs twice (the hour repeated when the clocks go back) is taken at its
// earlier instant, still in summer time; a reading that never occurs (the
// hour skipped when the clocks go forward) is taken as standard time, so it
// lands the length of the gap later, after the skip (02:30 becomes 03:30).

#include "core/date_fields.h"

#include <cstdint>
#include <optional>

namespace velmora {

using UtcMicros = std::int64_t;  // microseconds since 1970-01-01 00:00:00 UTC

// The settable range: from just after 1970-01-01 00:00:00 UTC up to, not
// including, 2200-01-01 00:00:00 UTC. The kernel refuses times before the
// epoch and, on 64-bit systems, beyond about 2232; 2200 stays clear of that
// and of every four-digit year the LED rows can show beyond it.
inline constexpr UtcMicros kEarliestSettable = 1;
inline constexpr UtcMicros kSettableLimit = 7'258'118'400LL * 1'000'000;

// What to tell the user when a date lies outside the settable range.
inline constexpr const char* kUnsettableDateMessage
    = "The clock cannot go there: key a year 1980-2099, or use Demo mode.";

// The date value of 1970-01-01 00:00:00.
inline constexpr DateValue kUnixEpochDay = 25569.0;

// The local date value of an instant, to the microsecond.
DateValue LocalFromUtc(UtcMicros instant);

// The instant of a local date value, rounded to the microsecond, with the
// daylight-saving rule above. Empty when the value lies far outside the
// settable range (or is not a number), where the conversion is meaningless.
std::optional<UtcMicros> UtcFromLocal(DateValue local);

// The local date value that a clock set to `local` reads: `local` itself,
// but a reading that never occurs lands the length of the gap later.
DateValue ShownAfterSetting(DateValue local);

// Whether the clock can be set to this local date value.
bool IsSettableLocal(DateValue local);

// The system clock now, as a local date value.
DateValue ReadLocalNow();

}  // namespace velmora
