#pragma once
// The computer's clock as the time slip sees it: read it as an instant,
// read the time since boot that nobody can set, and move the clock by an
// amount worked out at the last moment. Moving may need the user's
// authorization and automatic time synchronisation switched off first;
// both are obtained by acquire().

#include "core/date_fields.h"
#include "core/local_time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

struct ClockResult {
    // A failure's message is one short line, so that it fits the status line
    // below the line that says what did not happen.
    static constexpr std::size_t kMessageLength = 70;

    bool ok = true;
    std::string message;  // on failure: what went wrong and what the user can do

    static ClockResult success() { return {}; }
    static ClockResult failure(std::string why) { return {false, std::move(why)}; }
};

class Clock {
public:
    virtual ~Clock() = default;

    // The system clock (CLOCK_REALTIME) as an instant, to the microsecond;
    // read afresh on every call.
    virtual UtcMicros readUtc() = 0;

    // Nanoseconds since the boot, suspended time included (CLOCK_BOOTTIME).
    // Nobody can set it, so it measures the real time that passes while
    // the clock is away from it, or is moved by anyone else.
    virtual std::int64_t bootTimeNs() const = 0;

    // The local date and time, with its fraction: readUtc() in the system
    // time zone as it is now.
    DateValue readPresent() { return LocalFromUtc(readUtc()); }

    // Whether the clock can be set to this local date value at all.
    virtual bool canTake(DateValue local) const = 0;

    // Obtains the right to set the clock (this may ask for a password and
    // take long) and switches automatic time synchronisation off, telling
    // through syncWasOn whether it was on. Changes nothing on failure.
    virtual ClockResult acquire(bool& syncWasOn) = 0;

    // Moves the clock by amountUs() microseconds. The amount is worked out
    // at the last moment, just before the clock is asked to move, and is
    // added to whatever the clock reads when the move takes effect (after
    // any authorization the system asks for), so that no time is lost
    // between working it out and moving. A caller that wants the clock at
    // some instant T passes "T minus the clock's reading", both read in
    // amountUs(). The amount is refused when it would take the clock out
    // of the settable range.
    using Amount = std::function<std::int64_t()>;
    virtual ClockResult stepBy(const Amount& amountUs) = 0;

    // Switches automatic time synchronisation on again if it was on.
    virtual ClockResult restoreSync(bool syncWasOn) = 0;
};

}  // namespace velmora
