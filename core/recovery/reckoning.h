#pragma once
// What a recovery record and the circumstances at start-up tell about the
// clock now: whether it is right already, how far it is away from the real
// time, or that this cannot be told. It only reckons; it reads no clock
// and sets nothing.

#include "core/local_time.h"
#include "core/recovery/recovery_record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// The clock reads within this much of the real time: it is right already,
// and nothing is set.
inline constexpr std::int64_t kRightWithinUs = 3'000'000;

// What start-up knows when it finds a record: the clock's reading, the
// boot now, and whether the time service holds the clock synchronised with
// network time (empty when it cannot tell).
struct Circumstances {
    UtcMicros clockUtc = 0;
    std::int64_t bootNowNs = 0;
    std::string bootIdNow;  // empty when it cannot be read
    std::optional<bool> clockSynchronized;
    // The carrier the record names for its move still runs: a move the run
    // that wrote it asked for may still land.
    bool carrierRuns = false;
};

// After a restart, a clock that reads more than this after the departure
// is taken to run on a slipped line that fits, rather than on the real time.
inline constexpr std::int64_t kLongestAbsenceUs = 366LL * 86'400'000'000;

// What a record and the circumstances tell about the clock now.
struct Reckoning {
    enum class Verdict {
        Right,  // the clock shows the real time already: nothing is to be set
        Away,  // the clock is offsetUs away from the real time
        Unsure,  // after a restart: the clock may be right, or offsetUs away
        Unknown,  // the record cannot tell: `why` says why
    };
    enum class Because {
        BootTime,  // the same boot: the real time is exact
        NetworkTime,  // the system reports the clock synchronised with network time
        BackHadSetIt,  // the record says Back had set the clock before the program ended
        ReadsTooEarly,  // it reads earlier than the real time can be: it is still slipped
        ReadsTooLate,  // it fits the real time only if Velmora's absence lasted more than
                       // kLongestAbsence, and a slipped line fits: it is still slipped
        FitsRealTime,  // it reads a time the real time can have reached, and no slipped
                       // line it may run on gives an earlier real time
        FitsBoth,  // it fits the real time and a slipped line that gives an earlier one
    };
    Verdict verdict = Verdict::Unknown;
    Because because = Because::BootTime;
    bool sameBoot = false;
    std::int64_t offsetUs = 0;  // the clock minus the real time (Away, Unsure)
    UtcMicros realUtc = 0;  // the real time as reckoned, when the clock was read
    std::string why;  // Unknown: what is wrong
    // In the boot of the departure, a move that the run that wrote the
    // record asked for has not landed, and its carrier still runs: it may
    // land at any moment, moving the clock by landingUs. Nothing is to be
    // set while it is so, or both moves would land.
    bool inFlight = false;
    std::int64_t landingUs = 0;
};

// In the boot of the departure the real time is exact: the departure's
// real time plus the boot time elapsed since, and the clock is right when
// it reads within kRightWithinUs of it. After a restart (or when the boot
// cannot be told) the clock may run on a time line the time slip set or may
// have been put right: the record's phase says which lines it can be on
// (departing: the one before and the one after the move; slipped or returning: the one
// after; returned: none), and the real time cannot lie before the departure
// plus the time since this boot began. A clock that fits no slipped line,
// or fits the real time with no slipped line giving an earlier real time,
// is right; one that fits only a slipped line is away, and so is one that
// fits the real time only after more than kLongestAbsenceUs. One that fits
// both the real time and a slipped line giving an earlier real time (a
// short time slip into the future, and more time gone by since) cannot be
// told and is Unsure. Network time sync means right. A record that says
// departing or returning names the carrier of a move that may not have
// landed: in the same boot the kept real time tells whether the clock is on
// the line the move leads to (a move to an instant: whether it reads that
// instant plus no more than the time since the departure); if not, and its
// carrier still runs, the move is in flight.
Reckoning Reckon(const RecoveryRecord& record, const Circumstances& now);

}  // namespace velmora
