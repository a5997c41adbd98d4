#include "core/recovery/reckoning.h"

#include <cstdlib>

namespace velmora {

namespace {

// A move was asked for, or about to be, when the record was written: it
// has landed once the clock runs on the line it leads to (the slip's line,
// or the real time's). A move to an instant lands on no line known before:
// it has landed once the clock reads that instant plus no more than the
// time since the departure (in the same boot; after a restart, any time
// since). A move whose carrier has gone can land no more.
bool MoveInFlight(const RecoveryRecord& record, const Circumstances& now,
    std::int64_t clockMinusRealUs, bool sameBoot)
{
    if (!now.carrierRuns || record.carrier.empty())
        return false;
    if (record.phase != SlipPhase::Departing && record.phase != SlipPhase::Returning)
        return false;
    if (record.phase == SlipPhase::Departing && record.landingUtc) {
        if (!sameBoot)
            return now.clockUtc < *record.landingUtc - kRightWithinUs;
        return !ShowsLandingAt(*record.landingUtc, record.departureBootNs, now.clockUtc,
            now.bootNowNs, kRightWithinUs);
    }
    const std::int64_t landedOn = record.phase == SlipPhase::Departing ? record.offsetUs : 0;
    return std::llabs(clockMinusRealUs - landedOn) > kRightWithinUs;
}

}  // namespace

Reckoning Reckon(const RecoveryRecord& record, const Circumstances& now)
{
    using Verdict = Reckoning::Verdict;
    using Because = Reckoning::Because;
    Reckoning r;
    r.sameBoot = !now.bootIdNow.empty() && now.bootIdNow == record.bootId;
    auto unknown = [&r](std::string why) {
        r.verdict = Verdict::Unknown;
        r.why = std::move(why);
        return r;
    };

    if (r.sameBoot) {
        if (now.bootNowNs < record.departureBootNs)
            return unknown("the time since start-up is less than at departure");
        r.because = Because::BootTime;
        r.realUtc = record.anchor().at(now.bootNowNs);
        r.inFlight = MoveInFlight(record, now, now.clockUtc - r.realUtc, true);
        if (r.inFlight)
            r.landingUs = record.phase == SlipPhase::Departing
                ? record.offsetUs - record.fromOffsetUs
                : -record.offsetUs;
    } else if (now.clockSynchronized.value_or(false)) {
        r.because = Because::NetworkTime;
        r.realUtc = now.clockUtc;
    } else {
        // Restarted since (or the boot cannot be told): the real time is no
        // earlier than the departure, plus the time since this boot began
        // when this is another boot. The clock runs on one of the lines the
        // phase allows, or on the real time's own (offset 0) if anyone put
        // it right; the lines it can be on are those that give a real time
        // no earlier than that.
        const UtcMicros earliest = record.departureUtc
            + (now.bootIdNow.empty() ? 0 : now.bootNowNs / 1000) - kRightWithinUs;
        std::int64_t lines[3] = {0, record.offsetUs, record.fromOffsetUs};
        // Departing: the line before the move, or after it; slipped or on
        // the way back: the time slip's line; returned: only the real time's.
        const int count = record.phase == SlipPhase::Returned ? 1
            : record.phase == SlipPhase::Departing            ? 3
                                                              : 2;
        std::optional<std::int64_t> taken;
        for (int i = 0; i < count; ++i) {
            if (now.clockUtc - lines[i] >= earliest && (!taken || lines[i] > *taken))
                taken = lines[i];  // the greater offset, the earlier the real time
        }
        if (!taken)
            return unknown("the clock reads earlier than the real time can be");
        const bool zeroFits = now.clockUtc >= earliest;
        r.realUtc = now.clockUtc - *taken;
        r.because = *taken == 0
            ? (record.phase == SlipPhase::Returned ? Because::BackHadSetIt : Because::FitsRealTime)
            : !zeroFits                                              ? Because::ReadsTooEarly
            : now.clockUtc - record.departureUtc > kLongestAbsenceUs ? Because::ReadsTooLate
                                                                     : Because::FitsBoth;
    }
    if (!IsSettableUtc(r.realUtc))
        return unknown(
            "the real time worked out from it lies outside the years the clock can take");
    r.offsetUs = now.clockUtc - r.realUtc;
    // A carrier's start time is counted from this boot's start, so one that
    // still runs took its move in this boot, even after a restart since
    // the departure (a return's move).
    r.inFlight = MoveInFlight(record, now, r.offsetUs, r.sameBoot);
    if (r.inFlight)
        r.landingUs = record.phase == SlipPhase::Departing ? record.offsetUs - record.fromOffsetUs
                                                           : -record.offsetUs;
    r.verdict = std::llabs(r.offsetUs) <= kRightWithinUs ? Verdict::Right
        : r.because == Because::FitsBoth                 ? Verdict::Unsure
                                                         : Verdict::Away;
    return r;
}
}  // namespace velmora
