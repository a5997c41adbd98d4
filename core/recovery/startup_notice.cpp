#include "core/recovery/startup_notice.h"

#include "core/local_time.h"

namespace velmora {

const char* const kAnotherCopyStatus
    = "Another copy of Velmora holds the clock, so Demo mode stays on here.\r\n"
      "To set the clock, use that copy, or start this one again once it has ended.";
const char* const kSlipElsewhereStatus
    = "Another copy keeps the clock slipped: REAL TIME shows the real time.\r\n"
      "Only that copy can go Back; here Demo mode stays on.";

std::string SlipElsewhereStatus(const std::optional<LockHolder>& holder, bool slipped)
{
    if (!holder)
        return slipped ? kSlipElsewhereStatus : kAnotherCopyStatus;
    if (slipped)
        return DescribeHolder(*holder)
            + " keeps the clock slipped: REAL TIME shows the real time.\r\n"
              "Only it can go Back; here Demo mode stays on.";
    return HoldsTheClock(holder)
        + ", so Demo mode stays on here.\r\n"
          "To set the clock, use that one, or start this one again once it has ended.";
}

std::string StartupStatus(const StartupCheck& check)
{
    if (check.demoOnly)
        return "Demo mode only: there is no home directory to keep the way back in.\r\n"
               "Set HOME to an absolute path and start Velmora again.";
    if (!check.dirProblem.empty())
        return "Only Demo mode can slip: the way back cannot be kept.\r\n" + check.dirProblem;
    if (check.lock == RunLock::State::Unavailable)
        return "Only Demo mode can slip: the run lock cannot be held.\r\n" + check.lockProblem;
    if (check.lock == RunLock::State::Busy)
        return kAnotherCopyStatus;
    return {};
}

void ApplyStartupCheck(const StartupCheck& check, WindowControls& controls)
{
    // Another copy holds the clock: turning Demo mode off here could only
    // lead to a refusal at Start, after the status line had said otherwise.
    if (check.demoOnly || check.lock == RunLock::State::Busy)
        controls.keepDemoMode();
    if (std::string status = StartupStatus(check); !status.empty())
        controls.setStatus(std::move(status));
}

StartupPrompt UnlockedRecordWarning(
    const RecoveryRecorder& recorder, const std::string& lockProblem)
{
    // A directory that cannot be trusted is not read, but whether a record
    // lies in it can still be told, and must be.
    if (recorder.file().empty() || !recorder.exists())
        return {};
    const RecoveryRecorder::Found found = recorder.find();
    const std::filesystem::path& file = recorder.file();
    if (found.state == RecoveryRecorder::Found::State::None)
        return {};
    const std::string damaged = found.state == RecoveryRecorder::Found::State::Damaged
        ? " It cannot be trusted as it is (" + found.problem + ")."
        : std::string();
    return {StartupPrompt::Kind::Warning,
        "Velmora found a record of a time slip, the way back to the real time, here:\n\n"
            + file.string() + "\n\n" + "It cannot hold its run lock (" + lockProblem
            + "), so it cannot tell whether that time slip is still in force in another copy "
              "of Velmora, and offers no way back now."
            + damaged
            + "\n\nMake the directory usable and start Velmora again to be offered the way "
              "back, or put the clock right yourself (Help, \"If Velmora was killed while "
              "slipped\") and then remove the record.",
        false, {}};
}

std::optional<UtcMicros> SlipElsewhere::realTime()
{
    const BootInfo& boot = recorder_.boot();
    const std::int64_t now = boot.bootTimeNs();
    if (!readAtNs_ || now - *readAtNs_ >= kRereadNs || now < *readAtNs_) {
        readAtNs_ = now;
        const RecoveryRecorder::Found found = recorder_.find();
        record_.reset();
        // A record of an earlier boot is no time slip that a running copy holds.
        if (found.state == RecoveryRecorder::Found::State::Usable
            && found.record.bootId == boot.bootId() && found.record.phase != SlipPhase::Returned)
            record_ = found.record;
    }
    if (!record_)
        return std::nullopt;
    // Departure plus the boot time since: right whatever the clock reads.
    return record_->anchor().at(now);
}

}  // namespace velmora
