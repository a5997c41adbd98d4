/*
 * Stamps records with the running boot's id and gives the asynchronous calls a blocking default.
 */
#include "core/recovery/recovery_recorder.h"

namespace velmora {

RecoveryRecord RecoveryRecorder::record(SlipPhase phase, const RealTimeAnchor& anchor,
    std::int64_t offsetUs, std::int64_t fromOffsetUs, bool syncWasOn) const
{
    RecoveryRecord record;
    record.phase = phase;
    record.departureUtc = anchor.utc;
    record.departureBootNs = anchor.bootNs;
    record.bootId = boot().bootId();
    record.offsetUs = offsetUs;
    record.fromOffsetUs = fromOffsetUs;
    record.syncWasOn = syncWasOn;
    return record;
}

void RecoveryRecorder::writeAsync(const RecoveryRecord& record, Done done) const
{
    // The write has finished and `done` runs before this returns; a recorder that must free the
    // caller's thread overrides it.
    done(write(record));
}

void RecoveryRecorder::removeAsync(Done done) const
{
    done(remove());
}

}  // namespace velmora
