#pragma once
// Where a time slip is to go, as it was asked for: an instant (a date and
// time with its zone already applied), an amount to add to the present, or
// the ten-key fields with the unkeyed ones to come from the present. It is
// resolved against the present only once the right to set the clock has
// been obtained, so a password prompt changes nothing of where it lands.
// This holds the request only; the time slip resolves it.

#include "core/date_fields.h"
#include "core/local_time.h"

#include <cstdint>

namespace velmora {

struct Aim {
    enum class Kind {
        Fields,  // the pad's fields: the unset ones (-1) are taken from the present
        Instant,  // this very instant: the clock reads it when the move lands
        Amount,  // the present plus an amount (negative: into the past)
    };
    Kind kind = Kind::Fields;
    DateFields fields = NoTime;  // Fields
    // Fields: a local time that daylight saving skips or repeats is refused
    // instead of landing after the skip or at the earlier of the two.
    bool strictLocal = false;
    UtcMicros instant = 0;  // Instant
    std::int64_t amountUs = 0;  // Amount

    static Aim ofFields(const DateFields& keyed, bool strict = false)
    {
        Aim aim;
        aim.fields = keyed;
        aim.strictLocal = strict;
        return aim;
    }
    static Aim ofInstant(UtcMicros when)
    {
        Aim aim;
        aim.kind = Kind::Instant;
        aim.instant = when;
        return aim;
    }
    static Aim ofAmount(std::int64_t us)
    {
        Aim aim;
        aim.kind = Kind::Amount;
        aim.amountUs = us;
        return aim;
    }
};

}  // namespace velmora
