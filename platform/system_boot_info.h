#pragma once
// The boot information of the running kernel: CLOCK_BOOTTIME, which counts
// suspend and which nobody can set, and the boot's random id from /proc.
// It only reads them.

#include "core/recovery/boot_info.h"

namespace velmora {

// The running kernel's: CLOCK_BOOTTIME and /proc/sys/kernel/random/boot_id.
class SystemBootInfo : public BootInfo {
public:
    std::int64_t bootTimeNs() const override;
    std::string bootId() const override;
};

}  // namespace velmora
