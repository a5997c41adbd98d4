/*
 * Reads the wall clock in whole microseconds, and derives the local date from that reading.
 */
#include "platform/system_now.h"

#include <ctime>

namespace velmora {

UtcMicros ReadUtcNow()
{
    std::timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The division drops the remainder: 1999 ns count as 1.
    return static_cast<UtcMicros>(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
}

DateValue ReadLocalNow()
{
    return LocalFromUtc(ReadUtcNow());
}

}  // namespace velmora
