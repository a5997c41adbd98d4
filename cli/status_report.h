#pragma once
// What `velmora status` reports, and how: the facts gathered once, written
// as lines for a person or as one JSON object for a script, and the exit
// status (0 at the real time, 3 slipped, 1 when it cannot be told). The
// JSON's members are fixed and documented in velmora(1); a member that is
// not known is null, never missing. It gathers nothing itself.

#include "core/local_time.h"
#include "core/recovery/lock_holder.h"
#include "core/recovery/recovery_record.h"
#include "core/sync_service.h"

#include <QJsonObject>

#include <optional>
#include <string>

namespace velmora {

struct StatusFacts {
    enum class Record { None, Kept, Damaged };

    std::optional<bool> slipped;  // empty: it cannot be told
    UtcMicros present = 0;
    UtcMicros realTime = 0;
    std::optional<LockHolder> holder;

    std::optional<bool> syncBeforeSlip;  // as the record says
    std::optional<bool> syncNow;  // as the time service says
    std::optional<SyncService> syncService;

    std::string recordPath;  // empty: there is no state directory
    Record record = Record::None;
    std::optional<SlipPhase> phase;  // Kept
    std::optional<bool> recordOfThisBoot;  // Kept
    std::string recordProblem;  // Damaged, or a record whose real time cannot be told

    bool timeService = false;
    bool polkit = false;
    bool serviceManager = false;
};

QJsonObject StatusJson(const StatusFacts& facts);

std::string StatusText(const StatusFacts& facts);

int StatusExitCode(const StatusFacts& facts);

}  // namespace velmora
