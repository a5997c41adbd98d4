#include "platform/settime_clock.h"

#include "core/local_time.h"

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

Result SettimeClock::step(const Amount& amountUs)
{
    // The amount first, then the reading it is added to: both come at the
    // call, so the clock loses no more than the system call's own time.
    const std::int64_t amount = amountUs();
    return set(readUtc() + amount);
}

Result SettimeClock::set(UtcMicros instant)
{
    if (!IsSettableUtc(instant))
        return Result::failure(kUnsettableDateMessage);
    std::timespec when{};
    when.tv_sec = static_cast<std::time_t>(instant / kMicrosPerSecond);
    when.tv_nsec = static_cast<long>(instant % kMicrosPerSecond) * 1000;
    const int error = setRealtime_(when);
    if (error == 0)
        return Result::success();
    if (error == EPERM)
        return Result::failure("Not allowed to set the clock: turn on Demo mode.");
    return Result::failure(
        std::string("The clock could not be set: ") + std::strerror(error) + ".");
}

}  // namespace velmora
