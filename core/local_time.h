#pragma once
// Converts between a local date value and an instant on the system clock
// (microseconds since 1970-01-01 00:00:00 UTC), in the system time zone
// (TZ, else /etc/localtime), and says which local values the clock can be
// set to. It neither reads nor sets the clock.
//
// Daylight saving makes some local readings ambiguous: a reading that
// occurs twice (the hour repeated when the clocks go back) is taken at its
// earlier instant, still in summer time; a reading that never occurs (the
// hour skipped when the clocks go forward) is taken as standard time, so it
// lands the length of the gap later, after the skip (02:30 becomes 03:30).

#include "core/date_fields.h"

#include <cstdint>
#include <optional>
#include <string>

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

inline constexpr std::int64_t kMicrosPerSecond = 1'000'000;

// The instant at the start of the second that holds `instant`: the fraction cut off.
inline constexpr UtcMicros WholeSecondOf(UtcMicros instant)
{
    const UtcMicros fraction = instant % kMicrosPerSecond;
    return instant - (fraction < 0 ? fraction + kMicrosPerSecond : fraction);
}

// The local date value of an instant, to the microsecond, in the system
// time zone as it is now (a change of zone while the program runs counts).
DateValue LocalFromUtc(UtcMicros instant);

// An instant as the LED rows show it and as a date value. The fields hold
// the whole second that has begun, the fraction cut off, so that a shown
// second changes when the true second starts. Unlike LocalFromUtc it does
// not look for a changed system zone: call FollowSystemZone() first.
struct LocalReading {
    DateValue value = 0;
    DateFields shown;
};
LocalReading LocalOf(UtcMicros instant);

// Takes up a change of the system time zone (TZ or /etc/localtime).
void FollowSystemZone();

// An instant as the user reads it in the system time zone, to the second
// that has begun: "2026-12-17 14:02:05".
std::string LocalDateTimeText(UtcMicros instant);

// The instant of a local date value, rounded to the microsecond, with the
// daylight-saving rule above. Empty when the value lies outside the years
// 0 to 10000 that a destination can be keyed in (or is not a number): Demo
// mode travels to any of them, the clock only to the settable range.
std::optional<UtcMicros> UtcFromLocal(DateValue local);

// Whether a local date value names one instant, none (daylight saving
// skips it) or two (daylight saving repeats it); outside the convertible
// years, Unique.
enum class LocalKind { Unique, Skipped, Repeated };
LocalKind KindOfLocal(DateValue local);

// The local date value that a clock set to `local` reads: `local` itself,
// but a reading that never occurs lands the length of the gap later.
DateValue ShownAfterSetting(DateValue local);

// Whether the clock can be set to this local date value.
bool IsSettableLocal(DateValue local);

// Whether the clock can be set to this instant.
inline constexpr bool IsSettableUtc(UtcMicros instant)
{
    return instant >= kEarliestSettable && instant < kSettableLimit;
}

}  // namespace velmora
