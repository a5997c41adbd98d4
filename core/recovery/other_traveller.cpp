/*
 * Words another traveller's time slip for the user, and keeps the marker last found so that
 * frequent calls do not look for it each time. realTime() goes through other(), so both answer
 * from the same kept marker.
 */
#include "core/recovery/other_traveller.h"

namespace velmora {

std::string DescribeTraveller(const TravellerMarker& traveller)
{
    const std::string user
        = traveller.uid == 0 ? std::string("root") : "user " + std::to_string(traveller.uid);
    return user + "'s " + traveller.holder + " (pid " + std::to_string(traveller.pid) + ")";
}

// The kept real time's anchor is read just before the slip is decided:
// the real time it began.
std::string AnotherTravellersSlip(const TravellerMarker& traveller)
{
    return DescribeTraveller(traveller) + " holds a time slip on this computer since "
        + LocalDateTimeText(traveller.anchor.utc) + ": only it can go Back.";
}

std::string OtherTravellerStatus(const TravellerMarker& traveller)
{
    return DescribeTraveller(traveller) + " keeps the clock slipped since "
        + LocalDateTimeText(traveller.anchor.utc)
        + ": REAL TIME shows the real time.\r\nA time slip here waits until it is Back.";
}

const std::optional<TravellerMarker>& OtherTravellerWatch::other()
{
    const std::int64_t now = boot_.bootTimeNs();
    // Looks on the first call, after a second, or when boot time reads less than at the last look.
    // Finding nobody is kept just as long.
    if (!lookedAtNs_ || now - *lookedAtNs_ >= kLookAgainNs || now < *lookedAtNs_) {
        lookedAtNs_ = now;
        other_ = travellers_.other();
    }
    return other_;
}

std::optional<UtcMicros> OtherTravellerWatch::realTime()
{
    if (!other())
        return std::nullopt;
    // Boot time is read anew here, so the result moves on even while the marker is a kept one.
    return other_->anchor.at(boot_.bootTimeNs());
}

}  // namespace velmora
