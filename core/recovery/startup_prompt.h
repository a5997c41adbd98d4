#pragma once
// What start-up shows about a record of the way back it finds: nothing, a
// warning about a record it cannot trust, word that a move an earlier run
// asked for may still land (then it waits), or the question whether to go
// back to the real time, worded with the clock's reading and the real time
// in the local time zone. The wording is one table, keyed by what was found.
// It words the texts only; it shows nothing and sets nothing.

#include "core/clock.h"
#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_recorder.h"

#include <filesystem>
#include <string>

namespace velmora {

// What start-up shows about the record: nothing, a warning, word to wait
// while a move may still land, or the question whether to go back to the
// real time, with its default answer.
struct StartupPrompt {
    enum class Kind { Nothing, Warning, Waiting, Question };
    Kind kind = Kind::Nothing;
    std::string text;
    bool defaultYes = false;  // for a Question
    Reckoning reckoning;  // for a Question: what Yes acts on
};

// Only the copy that holds the run lock may offer to go back: a record
// found by any other copy may belong to a time slip still in force. The
// question says whether the clock is right already (then Yes only removes
// the record and switches the sync on again) or how far it is away (then
// Yes sets it). In the boot of the departure the real time is exact and
// Yes is the default; after a restart No is the default. While a move of
// the earlier run may still land, nothing is asked: it is Waiting.
StartupPrompt StartupRecoveryPrompt(bool holdsRunLock, const RecoveryRecorder::Found& found,
    const std::filesystem::path& file, const Circumstances& now);

// What is known now about the circumstances of a record: the clock, the
// boot, and whether the carrier of its move still runs. Whether the clock is
// synchronised with network time is the caller's to add.
Circumstances Observe(Clock& clock, const RecoveryRecorder& recorder, const RecoveryRecord& record);

std::string DamagedRecordText(const std::filesystem::path& file, const std::string& problem);

}  // namespace velmora
