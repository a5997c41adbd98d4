#pragma once
// The kernel's start time of a process, which together with the pid names
// it: to polkit, and to a copy of Velmora that reads who holds the run
// lock. A process that takes the pid over later has another start time, so
// an answer, an agent or a description meant for one never goes to it. It
// also reads a process's parent, to walk from a process up to its ancestors.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace velmora {

// Clock ticks since the boot (field 22 of /proc/self/stat); 0 when it
// cannot be read.
std::uint64_t ProcessStartTime();

// The same for any process; nothing when there is no such process (or it
// has been reaped).
std::optional<std::uint64_t> ProcessStartTime(pid_t pid);

// The parent of a process (field 4 of /proc/PID/stat); nothing when there
// is no such process.
std::optional<pid_t> ParentProcess(pid_t pid);

// Whether `ancestor` is this process's parent, or its parent's, and so on.
bool IsAncestorOfThisProcess(pid_t ancestor);

}  // namespace velmora
