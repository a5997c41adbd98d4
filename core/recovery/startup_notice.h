#pragma once
// What a starting Velmora finds of the place where it keeps the way back to
// the real time, and what it tells the user about it: no home to keep it in
// (then Demo mode only, for the whole run), a state directory it cannot
// trust, a run lock held by another copy or not to be had here, and a
// record found there. platform/startup_check.h opens the directory and
// takes the run lock; this shows nothing and never sets the clock.

#include "core/local_time.h"
#include "core/recovery/lock_holder.h"
#include "core/recovery/recovery_record.h"
#include "core/recovery/recovery_recorder.h"
#include "core/recovery/run_lock.h"
#include "core/recovery/startup_prompt.h"
#include "core/window_controls.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct StartupCheck {
    bool demoOnly = false;  // no home: the clock must never move
    std::string dirProblem;  // why the state directory cannot be used; empty when it can
    RunLock::State lock = RunLock::State::Unavailable;
    std::string lockProblem;  // when the lock is not held
};

// The status line a run starts with; empty for the usual caption.
std::string StartupStatus(const StartupCheck& check);

// Keeps Demo mode for a run without a home and for a copy that another copy
// holds the run lock against, and sets the status line.
void ApplyStartupCheck(const StartupCheck& check, WindowControls& controls);

// What start-up shows about a record when this copy cannot hold the run
// lock here (as opposed to another copy holding it): the way back exists,
// and where it is.
StartupPrompt UnlockedRecordWarning(
    const RecoveryRecorder& recorder, const std::string& lockProblem);

// The status line of a copy that another copy holds the run lock against:
// while that one has no time slip in force, and while it has.
extern const char* const kAnotherCopyStatus;
extern const char* const kSlipElsewhereStatus;

// The same, naming the holder where it has described itself: that one's
// time slip in force (slipped) or not.
std::string SlipElsewhereStatus(const std::optional<LockHolder>& holder, bool slipped);

// For a copy that does not hold the run lock: the real time that the record
// of the copy that does gives, read afresh at most once a second of boot
// time, while it is a record of this boot of a time slip not yet undone.
// Nothing when there is none.
class SlipElsewhere {
public:
    explicit SlipElsewhere(const RecoveryRecorder& recorder)
        : recorder_(recorder)
    {
    }

    std::optional<UtcMicros> realTime();

private:
    static constexpr std::int64_t kRereadNs = 1'000'000'000;

    const RecoveryRecorder& recorder_;
    std::optional<std::int64_t> readAtNs_;
    std::optional<RecoveryRecord> record_;
};

}  // namespace velmora
