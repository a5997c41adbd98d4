#pragma once
// Another traveller's time slip as this copy speaks of it and follows it:
// who holds it and since when, the refusal of a time slip on top of it,
// the status line of a window at the real time while it is in force, and
// the real time it keeps, looked for afresh at most once a second. It
// reads the markers through Travellers and decides nothing about them.

#include "core/local_time.h"
#include "core/recovery/boot_info.h"
#include "core/recovery/travellers.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// "user 1000's window (pid 4242)", "root's velmora slip +90d -- ./suite (pid 4242)".
std::string DescribeTraveller(const TravellerMarker& traveller);

// Why a time slip here does not happen while that one is in force.
std::string AnotherTravellersSlip(const TravellerMarker& traveller);

// The status line of a copy at the real time while that one is in force.
std::string OtherTravellerStatus(const TravellerMarker& traveller);

// Another traveller's slip in force, looked for at most once a second of
// boot time, so that a window may ask at every tick.
class OtherTravellerWatch {
public:
    OtherTravellerWatch(const Travellers& travellers, const BootInfo& boot)
        : travellers_(travellers)
        , boot_(boot)
    {
    }

    // The other traveller, as last looked for.
    const std::optional<TravellerMarker>& other();
    // The real time that traveller keeps, now; nothing without one.
    std::optional<UtcMicros> realTime();

private:
    static constexpr std::int64_t kLookAgainNs = 1'000'000'000;

    const Travellers& travellers_;
    const BootInfo& boot_;
    std::optional<std::int64_t> lookedAtNs_;
    std::optional<TravellerMarker> other_;
};

}  // namespace velmora
