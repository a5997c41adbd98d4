/*
 * Recognises a carrier by pid and start time together, since a pid alone may be reused by a later
 * process.
 */
#include "platform/system_time_clock.h"

#include "platform/process_start_time.h"

#include <charconv>

namespace velmora {

bool SystemTimeClock::carrierRuns(const std::string& carrier) const
{
    const std::size_t colon = carrier.find(':');
    if (colon == std::string::npos)
        return false;
    pid_t pid = 0;
    std::uint64_t start = 0;
    const char* text = carrier.data();
    if (std::from_chars(text, text + colon, pid).ec != std::errc()
        || std::from_chars(text + colon + 1, text + carrier.size(), start).ec != std::errc())
        return false;
    // A start of 0 is refused before the comparison, so it can never count as a match.
    return pid > 0 && start != 0 && ProcessStartTime(pid) == start;
}

}  // namespace velmora
