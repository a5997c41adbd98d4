#include "core/aim.h"

namespace velmora {

namespace {

// Fills every unset field of the keyed destination from the present, in
// the order Month, Day, Year, Hour, Minute, Second. Half-keyed fields stay.
DateFields Completed(DateFields dest, const DateFields& present)
{
    auto fill = [](std::int16_t& field, std::int16_t from) {
        if (field == kUnset)
            field = from;
    };
    fill(dest.Month, present.Month);
    fill(dest.Day, present.Day);
    fill(dest.Year, present.Year);
    fill(dest.Hour, present.Hour);
    fill(dest.Minute, present.Minute);
    fill(dest.Second, present.Second);
    return dest;
}

// The widest offset there can be: the whole settable range, and a little
// more for the years before and after it that Demo mode shows.
constexpr std::int64_t kWidestOffsetUs = 10'000LL * 366 * 86'400 * kMicrosPerSecond;

Expected<Destination> Refused(std::string why)
{
    return Expected<Destination>::failure(std::move(why));
}

Expected<Destination> FromFields(const Aim& aim, const LocalReading& present, UtcMicros realUtc)
{
    Destination d;
    d.fields = Completed(aim.fields, present.shown);
    // Whole days that a half-keyed hour carries are part of it, so the
    // clock is set to the very same moment.
    const DateValue local = JoinDateTime(d.fields);
    if (aim.strictLocal) {
        switch (KindOfLocal(local)) {
        case LocalKind::Skipped:
            return Refused("That local time does not exist here: daylight saving skips it. "
                           "Give its UTC offset.");
        case LocalKind::Repeated:
            return Refused("That local time happens twice here, as daylight saving ends. "
                           "Give its UTC offset.");
        case LocalKind::Unique:
            break;
        }
    }
    // A time that daylight saving skips lands the length of the skip later.
    const std::optional<UtcMicros> utc = UtcFromLocal(local);
    if (!utc)
        return Refused(kUnsettableDateMessage);
    d.utc = *utc;
    d.offsetUs = *utc - WholeSecondOf(realUtc);
    return d;
}

}  // namespace

Expected<Destination> Resolve(
    const Aim& aim, const LocalReading& present, UtcMicros realUtc, std::int64_t offsetNowUs)
{
    switch (aim.kind) {
    case Aim::Kind::Fields:
        return FromFields(aim, present, realUtc);
    case Aim::Kind::Amount: {
        if (aim.amountUs > kWidestOffsetUs || aim.amountUs < -kWidestOffsetUs)
            return Refused(kUnsettableDateMessage);
        Destination d;
        d.offsetUs = offsetNowUs + aim.amountUs;
        d.utc = realUtc + d.offsetUs;
        return d;
    }
    case Aim::Kind::Instant: {
        Destination d;
        d.utc = aim.instant;
        d.offsetUs = aim.instant - realUtc;
        d.exact = true;
        return d;
    }
    }
    return Refused(kUnsettableDateMessage);
}

}  // namespace velmora
