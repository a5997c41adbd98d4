#pragma once
// The record that lets a later run bring the clock back to the real time
// when this one ended without Back (killed, crashed, power lost) while a
// time slip held the clock. It holds the phase the time slip was in, the
// real time and the kernel's boot time at departure, the boot's id, how far
// the clock is set from the real time, whether automatic time
// synchronisation was on, and who carries a move that may still be
// pending, and where it lands if it goes to an instant. This file formats the
// record and reads it back, taking only one whose values are plausible; where it is kept is
// core/recovery/recovery_recorder.h's, what it tells core/recovery/reckoning.h's.

#include "core/local_time.h"
#include "core/real_time.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Where the time slip stood when the record was written: written as
// Departing before the clock moves, Slipped once it has moved, Returning
// before Back moves it, Returned once Back has set it to the real time
// again, just before the record goes.
enum class SlipPhase { Departing, Slipped, Returning, Returned };

// The phase as the record writes it: "departing", "slipped", "returning", "returned".
const char* PhaseName(SlipPhase phase);

struct RecoveryRecord {
    SlipPhase phase = SlipPhase::Slipped;
    UtcMicros departureUtc = 0;  // the real time before the clock was first moved
    std::int64_t departureBootNs = 0;  // CLOCK_BOOTTIME at that same moment
    std::string bootId;  // the boot it happened in
    std::int64_t offsetUs = 0;  // the clock minus the real time, once moved (whole seconds)
    std::int64_t fromOffsetUs = 0;  // the same before this move: 0, or a time slip's in force
    bool syncWasOn = false;  // automatic time synchronisation before the slip
    // Departing or returning: who carries the move once it has been asked
    // for (the time service's process, as the clock names it); empty when
    // no move can outlive the run that asked for it.
    std::string carrier;
    // Departing to an instant: the clock is set to read this when the move
    // lands, however late, so the line it lands on is offsetUs only if it
    // lands at once and nearer the real time the later it does. None for a
    // move by an amount, which lands on offsetUs whenever it lands.
    std::optional<UtcMicros> landingUtc;

    RealTimeAnchor anchor() const { return {departureUtc, departureBootNs}; }
};

std::string FormatRecord(const RecoveryRecord& record);

// Takes only a record in exactly the written form with plausible values;
// otherwise says what is wrong with it.
Expected<RecoveryRecord> ParseRecord(std::string_view text);

// Whether the record's values are plausible, or what is wrong.
Result CheckRecord(const RecoveryRecord& record);

}  // namespace velmora
