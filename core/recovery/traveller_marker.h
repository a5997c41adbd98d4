#pragma once
// A traveller's marker as text, and the one check on its claim that needs
// no file system: that the clock reads what the claim says it should. The
// marker holds the traveller's user and process, who holds the slip, the
// kept real time's anchor, the offset and the boot. Where markers lie and
// whose are trusted is platform/file_travellers.h's.

#include "core/local_time.h"
#include "core/recovery/travellers.h"
#include "core/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// How far the clock may read from a claim that still holds: reading the
// clock and the boot time apart, and a marker written a moment before a
// move landed, cost far less.
inline constexpr std::int64_t kClaimToleranceUs = 3'000'000;

// The longest holder kept; a longer command line is cut.
inline constexpr std::size_t kMaxHolder = 200;

std::string FormatTravellerMarker(const TravellerMarker& traveller);

// Takes only a marker in exactly the written form; otherwise says what is
// wrong with it.
Expected<TravellerMarker> ParseTravellerMarker(std::string_view text);

// How the clock, reading clockNow when the boot time reads bootNowNs, fits
// a claim, within kClaimToleranceUs: Slipped where it shows the claimed
// real time plus a claimed offset other than 0, or plus where the claim's
// move in flight lands (or the instant it goes to, run on since); Reserved where it shows the
// claimed real time itself, as before a first slip's move has landed (which only a live traveller
// can vouch for); No otherwise: no slip in force.
enum class ClaimFit { No, Reserved, Slipped };
ClaimFit FitOfClaim(const TravellerMarker& traveller, UtcMicros clockNow, std::int64_t bootNowNs);

// Whether the clock fits the claim at all.
inline bool ClaimFitsClock(
    const TravellerMarker& traveller, UtcMicros clockNow, std::int64_t bootNowNs)
{
    return FitOfClaim(traveller, clockNow, bootNowNs) != ClaimFit::No;
}

}  // namespace velmora
