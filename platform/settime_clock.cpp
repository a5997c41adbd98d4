#include "platform/settime_clock.h"

#include "platform/local_time.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace velmora {

int SettimeClock::SetRealtimeForReal(const std::timespec& when)
{
    return clock_settime(CLOCK_REALTIME, &when) == 0 ? 0 : errno;
}

SettimeClock::SettimeClock(SetRealtime setRealtime)
    : setRealtime_(std::move(setRealtime))
{
}

ClockResult SettimeClock::acquire(bool& syncWasOn)
{
    syncWasOn = false;
    return ClockResult::success();
}

ClockResult SettimeClock::setLocal(DateValue local)
{
    if (!canTake(local))
        return ClockResult::failure(kUnsettableDateMessage);
    const UtcMicros instant = *UtcFromLocal(local);
    std::timespec when{};
    when.tv_sec = static_cast<std::time_t>(instant / 1'000'000);
    when.tv_nsec = static_cast<long>(instant % 1'000'000) * 1000;
    const int error = setRealtime_(when);
    if (error == 0)
        return ClockResult::success();
    if (error == EPERM)
        return ClockResult::failure("Not allowed to set the clock: turn on Demo mode.");
    return ClockResult::failure(
        std::string("The clock could not be set: ") + std::strerror(error) + ".");
}

ClockResult SettimeClock::restoreSync(bool)
{
    return ClockResult::success();
}

}  // namespace velmora
