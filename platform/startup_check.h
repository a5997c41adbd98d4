#pragma once
// The first thing a starting Velmora does with the place where it keeps the
// way back: opens (and makes) the state directory and takes the run lock,
// and says what it found. What the user is told about it is
// core/recovery/startup_notice.h's; this shows nothing.

#include "core/recovery/run_lock.h"
#include "core/recovery/startup_notice.h"
#include "platform/state_dir.h"

#include <optional>

namespace velmora {

// Opens (and makes) the state directory at place, each level below its base
// without following a link, then takes the run lock.
StartupCheck CheckAtStartup(const std::optional<StatePlace>& place, RunLock& lock);

}  // namespace velmora
