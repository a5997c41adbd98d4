#pragma once
// The run lock's holder describes itself in velmora.holder beside the lock,
// so that a copy that finds the lock busy can say who holds it: the file
// is written once the lock is taken and removed when it is let go. A
// description is believed only while its process lives: the pid with the
// same start time. A holder that was killed leaves its file behind, and
// then nobody is named. It takes no lock and moves no clock.

#include "core/recovery/lock_holder.h"
#include "core/result.h"

#include <optional>
#include <string>

namespace velmora {

class StateDirectory;

inline constexpr const char* kHolderFileName = "velmora.holder";

// This process, as it describes itself from now on.
LockHolder ThisProcessAs(LockHolder::Kind kind, std::string commandLine = {});

// Writes the description into the opened state directory, replacing any
// there; not flushed to disk: it means nothing after a restart.
Result WriteHolder(const StateDirectory& dir, const LockHolder& holder);

// The holder described in dir while its process lives; nothing otherwise.
std::optional<LockHolder> ReadLiveHolder(const StateDirectory& dir);

// Removes the description in dir if it is this holder's.
void RemoveHolder(const StateDirectory& dir, const LockHolder& holder);

// Whether the process the description names still lives.
bool HolderLives(const LockHolder& holder);

}  // namespace velmora
