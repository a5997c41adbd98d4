/*
 * Asks the kernel afresh on each call and keeps nothing.
 */
#include "platform/system_boot_info.h"

#include <ctime>
#include <fstream>

namespace velmora {

std::int64_t SystemBootInfo::bootTimeNs() const
{
    timespec now{};
    // No time since boot is negative, so -1 can only mean failure.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string SystemBootInfo::bootId() const
{
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    // If the file cannot be read, id stays empty.
    std::getline(file, id);
    return id;
}

}  // namespace velmora
