#pragma once
// What the kernel says about the current boot: the time since it began,
// counted right across suspend (CLOCK_BOOTTIME), and the boot's random id.
// Together they let a later run of the program tell whether the machine was
// restarted and how much real time has passed, without trusting the
// wall clock. It reads both and sets neither.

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

// The running kernel's: CLOCK_BOOTTIME and /proc/sys/kernel/random/boot_id.
class SystemBootInfo : public BootInfo {
public:
    std::int64_t bootTimeNs() const override;
    std::string bootId() const override;
};

}  // namespace velmora
