#pragma once
// The first thing a starting Velmora does with the place where it keeps the
// way back: opens (and makes) the state directory once for the whole run,
// takes the run lock, and says what it found. What the user is told about
// it is core/recovery/startup_notice.h's; this shows nothing.

#include "core/recovery/run_lock.h"
#include "core/recovery/startup_notice.h"
#include "platform/shared_state_dir.h"
#include "platform/state_dir.h"

#include <optional>

namespace velmora {

// Opens (and makes) the state directory at place, each level below its base
// without following a link: the one opening that the run lock and the
// record share until the program ends. Nowhere without a place.
SharedStateDir OpenStateDirAtStartup(const std::optional<StatePlace>& place);

// What start-up found in the state directory opened above, with the run
// lock (which works in that same opening) taken.
StartupCheck CheckAtStartup(
    const std::optional<StatePlace>& place, const SharedStateDir& dir, RunLock& lock);

}  // namespace velmora
