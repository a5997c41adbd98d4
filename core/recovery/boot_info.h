#pragma once
// What the program needs to know about the current boot: the time since it
// began, suspend included, and the boot's random id. Together
// they let a later run tell whether the machine was restarted and how much
// real time has passed, without trusting the wall clock. This is the
// interface only; the running kernel's answers are in platform/.

#include <cstdint>
#include <string>

namespace velmora {

class BootInfo {
public:
    virtual ~BootInfo() = default;

    // Nanoseconds since the boot, suspended time included.
    virtual std::int64_t bootTimeNs() const = 0;

    // The boot's id, as the kernel prints it; empty when it cannot be read.
    virtual std::string bootId() const = 0;
};

}  // namespace velmora
