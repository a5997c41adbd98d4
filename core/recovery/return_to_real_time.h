#pragma once
// Brings the clock back to the real time as a record reckons it, after the
// run that made the time slip has gone: authorization, the sync, one move,
// the sync again, each answered through a callback. It decides nothing
// about whether to go back (the start-up question does) and shows nothing.

#include "core/clock.h"
#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_record.h"
#include "core/recovery/recovery_recorder.h"

#include <functional>
#include <optional>
#include <string>

namespace velmora {

// What ReturnToRealTime did: whether the clock is back at the real time,
// and apart from that whether time synchronisation is on again as it was.
struct Returned {
    Result clock;  // the clock set to the real time, or why not
    Result sync;  // after the clock was set: the sync switched back on, or why not
};

// Sets the clock to the real time as reckoned: authorization first, then
// the sync's state; a sync found on that the record does not know of is put
// on record (when there is a recorder) before it is switched off. Then one
// relative move, worked out at the call (in the boot of the departure, the
// record's real time minus the clock's reading; after a restart, back by
// the offset reckoned), then time synchronisation is switched on again if
// it was on at departure or is now. A clock reckoned right is not moved.
// Answers through `done`, which may come later on the event loop.
void ReturnToRealTime(Clock& clock, const RecoveryRecorder* recorder, const RecoveryRecord& record,
    const Reckoning& reckoning, std::function<void(const Returned&)> done);

// Answers Yes to the question: goes back to the real time unless the clock
// is right already, and removes the record once the clock is right, even
// when the sync stays off. Tells `done` success when all went well,
// otherwise a failure with what to tell the user. Clock and recorder must
// outlive it.
using Recovered = std::function<void(const Result& trouble)>;
void RecoverFromRecord(Clock& clock, const RecoveryRecorder& recorder, const RecoveryRecord& record,
    const Reckoning& reckoning, Recovered done);

}  // namespace velmora
