#pragma once
// The kernel's start time of a process, which together with the pid names
// it for good: a process that takes the pid over later has another start
// time. polkit takes this process so named, and a move's carrier is
// recognised so at a later start.

#include <sys/types.h>

#include <cstdint>

namespace velmora {

// Clock ticks since the boot (field 22 of /proc/PID/stat); 0 when it
// cannot be read, or the process is no more.
std::uint64_t ProcessStartTime(pid_t pid);
// The same for this process.
std::uint64_t ProcessStartTime();

}  // namespace velmora
