#pragma once
// The kernel's start time of a process, which together with the pid names
// it for good: a process that takes the pid over later has another start
// time. polkit takes this process so named, a move's carrier is recognised
// so at a later start, and so is the copy that holds the run lock. It also
// reads a process's parent, to walk from a process up to its ancestors.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace velmora {

// Clock ticks since the boot (field 22 of /proc/PID/stat); 0 when it
// cannot be read, or the process is no more (a zombie has ended too).
std::uint64_t ProcessStartTime(pid_t pid);
// The same for this process.
std::uint64_t ProcessStartTime();

// The parent of a process (field 4 of /proc/PID/stat); nothing when there
// is no such process.
std::optional<pid_t> ParentProcess(pid_t pid);

// Whether `ancestor` is this process's parent, or its parent's, and so on.
bool IsAncestorOfThisProcess(pid_t ancestor);

}  // namespace velmora
