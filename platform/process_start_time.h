#pragma once
// The kernel's start time of this process, which together with the pid
// names it to polkit: a process that takes the pid over later has another
// start time, so an answer or an agent meant for this one never goes to it.

#include <cstdint>

namespace velmora {

// Clock ticks since the boot (field 22 of /proc/self/stat); 0 when it
// cannot be read.
std::uint64_t ProcessStartTime();

}  // namespace velmora
