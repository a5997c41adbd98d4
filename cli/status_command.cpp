#include "cli/status_command.h"

#include "cli/status_report.h"
#include "cli/terminal_output.h"
#include "core/recovery/reckoning.h"
#include "platform/file_recovery_recorder.h"
#include "platform/lock_holder_file.h"
#include "platform/state_dir.h"
#include "platform/sync_services.h"
#include "platform/system_boot_info.h"
#include "platform/system_clock.h"
#include "platform/system_now.h"
#include "platform/timedate_property.h"

#include <QJsonDocument>

namespace velmora {

namespace {

// The record, and what it says about the clock now. The real time comes
// from a record of this boot, exactly; after a restart, as the reckoning
// works it out. (Another traveller's marker, where one is kept, would
// give it too.)
void ReadRecord(StatusFacts& facts, const std::filesystem::path& dir, const SystemBootInfo& boot,
    std::int64_t bootNowNs)
{
    facts.slipped = false;
    if (dir.empty())
        return;
    const FileRecoveryRecorder recorder(dir / FileRecoveryRecorder::kFileName, boot);
    facts.recordPath = recorder.file().string();
    const RecoveryRecorder::Found found = recorder.find();
    if (found.state == RecoveryRecorder::Found::State::None)
        return;
    if (found.state == RecoveryRecorder::Found::State::Damaged) {
        facts.record = StatusFacts::Record::Damaged;
        facts.recordProblem = found.problem;
        facts.slipped.reset();
        return;
    }
    const RecoveryRecord& record = found.record;
    facts.record = StatusFacts::Record::Kept;
    facts.phase = record.phase;
    facts.syncBeforeSlip = record.syncWasOn;
    facts.recordOfThisBoot = record.bootId == boot.bootId();
    Circumstances now{facts.present, bootNowNs, boot.bootId(), std::nullopt};
    if (!*facts.recordOfThisBoot)
        now.clockSynchronized = ClockSynchronized();
    const Reckoning reckoning = Reckon(record, now);
    if (reckoning.verdict == Reckoning::Verdict::Unknown) {
        facts.recordProblem = reckoning.why;
        facts.slipped.reset();
        return;
    }
    facts.realTime = reckoning.realUtc;
    facts.slipped = *facts.recordOfThisBoot ? record.phase != SlipPhase::Returned
                                            : reckoning.verdict != Reckoning::Verdict::Right;
}

}  // namespace

int RunStatus(bool json)
{
    StatusFacts facts;
    const SystemBootInfo boot;
    // One reading of both, so that the offset between the present and the
    // real time is the clock's, not the time taken in between.
    facts.present = ReadUtcNow();
    const std::int64_t bootNowNs = boot.bootTimeNs();
    facts.realTime = facts.present;
    const std::filesystem::path dir = StateDir();
    ReadRecord(facts, dir, boot, bootNowNs);
    if (!dir.empty())
        facts.holder = ReadLiveHolder(StateDirectory::Open(dir, StateDirectory::Create::No));
    const SyncServicesReport report = ReadSyncServices();
    facts.timeService = report.timeService;
    facts.polkit = report.polkit;
    facts.serviceManager = report.serviceManager;
    if (const SyncService* active = report.active())
        facts.syncService = *active;
    if (report.timeService)
        facts.syncNow = ReadTimedateFlag(QStringLiteral("NTP"));

    if (json)
        SayOut(QJsonDocument(StatusJson(facts)).toJson(QJsonDocument::Indented).toStdString());
    else
        SayOut(StatusText(facts));
    return StatusExitCode(facts);
}

}  // namespace velmora
