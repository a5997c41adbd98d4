#pragma once
// What a starting Velmora finds after a run that ended slipped: the record
// that run left and the circumstances now (the clock's reading, the boot,
// the sync), for a handful of situations two hours after the time slip.
// Plain C++ on the fake clock: no files, no Qt.

#include "core/date_fields.h"
#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_record.h"
#include "tests/support/fake_clock.h"

#include <optional>

namespace velmora::test {

// The circumstances as start-up reads them from this clock.
inline Circumstances CircumstancesOf(
    const FakeClock& clock, std::optional<bool> synchronized = std::nullopt)
{
    return {clock.clockUtc(), clock.bootTimeNs(), clock.bootId(), synchronized};
}

// Slipped from 2026-07-01 10:00 to 1990-07-04 08:00; two hours on, a clock
// still slipped reads 10:00 of 1990 and the real time is 12:00 of 2026.
inline constexpr const char* kLeftClockText = "1990-07-04 10:00:00";
inline constexpr const char* kLeftRealText = "2026-07-01 12:00:00";
// The same two hours after a time slip two years ahead, to 2028-07-04 08:00.
inline constexpr const char* kLeftFarAheadClockText = "2028-07-04 10:00:00";

// Where the clock is, two hours after the time slip, and what the machine
// did meanwhile.
enum class Then {
    SameBootSlipped,
    SameBootRight,
    SameBootRightSyncWasOff,  // the record says the sync was off before the slip
    SameBootBootTimeBackwards,
    RestartedSlipped,
    RestartedFarAhead,  // slipped two years ahead, and still there
    RestartedPutRight,  // someone put the clock right, then the machine restarted
    RestartedAfterBack,  // Back had set the clock, the record was left, then a restart
    BootUnknownSlipped,
    RestartedSynchronised
};

struct Situation {
    RecoveryRecord record;
    Circumstances now;
};

// The record as the time slip wrote it, and the circumstances at the next
// start, in the zone in force.
inline Situation Arrange(Then then)
{
    FakeClock clock(JoinDateTime(2026, 7, 1, 10));
    const DateValue destination = then == Then::RestartedFarAhead ? JoinDateTime(2028, 7, 4, 8)
                                                                  : JoinDateTime(1990, 7, 4, 8);
    RecoveryRecord record{SlipPhase::Slipped, clock.trueUtc(), clock.bootTimeNs(), clock.bootId(),
        *UtcFromLocal(destination) - clock.trueUtc(), 0, true, {}, {}};
    const bool putRight = then == Then::SameBootRight || then == Then::SameBootRightSyncWasOff
        || then == Then::RestartedPutRight || then == Then::RestartedAfterBack;
    if (!putRight)
        clock.stepByOthers(static_cast<double>(record.offsetUs) / 1e6);
    clock.advanceSeconds(2 * 3600);
    std::optional<bool> synchronized;
    switch (then) {
    case Then::SameBootSlipped:
    case Then::SameBootRight:
        break;
    case Then::SameBootRightSyncWasOff:
        record.syncWasOn = false;
        break;
    case Then::SameBootBootTimeBackwards:
        clock.restart(1, clock.bootId());
        break;
    case Then::RestartedSlipped:
    case Then::RestartedFarAhead:
    case Then::RestartedPutRight:
        clock.restart(20 * 60);
        synchronized = false;
        break;
    case Then::RestartedAfterBack:
        record.phase = SlipPhase::Returned;
        clock.restart(20 * 60);
        synchronized = false;
        break;
    case Then::BootUnknownSlipped:
        clock.restart(20 * 60, "");
        break;
    case Then::RestartedSynchronised:
        clock.restart(20 * 60);
        clock.putRightByOthers();
        synchronized = true;
        break;
    }
    return {record, CircumstancesOf(clock, synchronized)};
}

}  // namespace velmora::test
