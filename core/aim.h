#pragma once
// Where a time slip is to go, as it was asked for: an instant (a date and
// time with its zone already applied), an amount to add to the present, or
// the ten-key fields with the unkeyed ones to come from the present. It is
// resolved against the present only once permission to set the clock has
// been obtained, so a password prompt changes nothing of where it lands.
// Resolve works out where it leads; whether the clock can go there is the
// clock's to say.

#include "core/date_fields.h"
#include "core/local_time.h"
#include "core/result.h"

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

// Where an aim leads from the present.
struct Destination {
    UtcMicros utc = 0;  // what the clock is to read when the move lands
    DateFields fields = NoTime;  // Fields: as keyed, the unset ones completed from the present
    std::int64_t offsetUs = 0;  // the present to be minus the real time
    // Instant: the clock is to read `utc` itself whenever the move lands;
    // otherwise it runs `offsetUs` from the real time.
    bool exact = false;
};

// Resolves an aim against the present as the rows show it (`present`, with
// its instant `presentUtc`), the real time now and the time line's offset
// now (0 at the real time). The pad's fields are completed from the present
// and keep the real time's fraction of a second, so that the seconds of the
// present and the real time change together; an amount moves the time line
// by exactly that much. Fails, with one line for the user, when the aim
// leads outside the years a destination can have, or, asked to be strict,
// to a local time that daylight saving skips or repeats.
Expected<Destination> Resolve(
    const Aim& aim, const LocalReading& present, UtcMicros realUtc, std::int64_t offsetNowUs);

}  // namespace velmora
