#pragma once
// The other travellers on this machine, as the logic sees them: one time
// slip may be in force at a time on the whole machine, whoever made it
// (another user's window, root's terminal slip, this user with another
// state directory), so a copy learns of another's before it plans and puts
// its own marker in place before the clock moves. This is the interface
// only; platform/'s FileTravellers keeps the markers in a per-boot system
// directory, and core/recovery/traveller_marker.h gives their form and
// what a claim must agree with. It does not decide what a copy does about
// another traveller.

#include "core/real_time.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// A traveller's time slip on this machine, as its marker says: in force,
// or about to be (the offset 0 of a first slip whose move has not landed).
struct TravellerMarker {
    std::uint32_t uid = 0;
    std::int64_t pid = 0;  // the process that holds the slip
    std::string holder;  // "window", or the command line of a terminal slip
    RealTimeAnchor anchor;  // core/real_time.h: the kept real time
    std::int64_t offsetUs = 0;  // the clock minus the real time while slipped
    // While a time slip's move is in flight: the offset where it lands, so
    // that a move landing after its traveller died still shows as that
    // traveller's slip. None otherwise.
    std::optional<std::int64_t> landingOffsetUs;
    // The same for a move to an instant: the clock reads this when it
    // lands, however late.
    std::optional<UtcMicros> landingUtc;
    std::string bootId;
};

class Travellers {  // what this copy knows of the others
public:
    virtual ~Travellers() = default;
    // A trusted marker of another traveller whose slip is in force now, if any.
    virtual std::optional<TravellerMarker> other() const = 0;
    // Puts this traveller's marker in place (or updates it) before the clock moves,
    // and holds it for as long as this process lives or until withdraw().
    virtual Result announce(const TravellerMarker& me) = 0;
    virtual void withdraw() = 0;
};

}  // namespace velmora
