#pragma once
// The computer's clock as the time slip sees it: read the local date and
// time as a date value, and set it, date and time in one step. Setting may
// need the user's authorization and automatic time synchronisation
// switched off first; both are obtained by acquire() before the present is
// read, so that reading, computing and setting follow each other at once.

#include "core/date_fields.h"

#include <cstddef>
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

    // The local date and time, with its fraction of a second; read afresh.
    virtual DateValue readPresent() = 0;

    // Whether the clock can be set to this local date value at all.
    virtual bool canTake(DateValue local) const = 0;

    // The local time the clock shows once set to `local`: the same, except
    // for a time that daylight saving skips, which the clock cannot show.
    virtual DateValue shownAfterSetting(DateValue local) const = 0;

    // Obtains the right to set the clock (this may ask for a password and
    // take long) and switches automatic time synchronisation off, telling
    // through syncWasOn whether it was on. Changes nothing on failure.
    virtual ClockResult acquire(bool& syncWasOn) = 0;

    // Sets the local date and time together.
    virtual ClockResult setLocal(DateValue local) = 0;

    // Switches automatic time synchronisation on again if it was on.
    virtual ClockResult restoreSync(bool syncWasOn) = 0;
};

}  // namespace velmora
