#pragma once
// The keeper of the real time while a time slip is in force: the instant
// read from the clock before anything on the machine changed, and the time
// since boot at that moment. The time since boot counts suspend and nobody
// can set it, so the real time is that instant plus the boot time elapsed
// since, whatever happens meanwhile to the clock or the time zone.

#include "core/local_time.h"

#include <cstdint>

namespace velmora {

struct RealTimeAnchor {
    UtcMicros utc = 0;  // the real time, read from the clock
    std::int64_t bootNs = 0;  // CLOCK_BOOTTIME at that reading

    // The real time when the time since boot reads bootNowNs.
    UtcMicros at(std::int64_t bootNowNs) const { return utc + (bootNowNs - bootNs) / 1000; }
};

// Whether a clock reading clockNow, when the time since boot reads
// bootNowNs, can be one that a move to the instant `landingUtc` has set,
// within toleranceUs: such a move, sent after the boot time read
// sentAfterNs, read that instant when it landed and has run on since.
inline bool ShowsLandingAt(UtcMicros landingUtc, std::int64_t sentAfterNs, UtcMicros clockNow,
    std::int64_t bootNowNs, std::int64_t toleranceUs)
{
    const std::int64_t sinceSentUs = (bootNowNs - sentAfterNs) / 1000;
    return clockNow >= landingUtc - toleranceUs
        && clockNow <= landingUtc + sinceSentUs + toleranceUs;
}

}  // namespace velmora
