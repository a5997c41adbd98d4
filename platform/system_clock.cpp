#include "platform/system_clock.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace velmora {

bool ProcessMaySetClock()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

SelfSettingClock::SelfSettingClock(SettimeClock settime, TimedatedClock service)
    : settime_(std::move(settime))
    , service_(std::move(service))
{
}

DateValue SelfSettingClock::readPresent()
{
    return settime_.readPresent();
}

DateValue SelfSettingClock::shownAfterSetting(DateValue local) const
{
    return settime_.shownAfterSetting(local);
}

bool SelfSettingClock::canTake(DateValue local) const
{
    return settime_.canTake(local);
}

ClockResult SelfSettingClock::acquire(bool& syncWasOn)
{
    if (service_.isAvailable())
        return service_.acquire(syncWasOn);
    // Without the time service there is no sync it could switch, and no
    // authorization is needed.
    return settime_.acquire(syncWasOn);
}

ClockResult SelfSettingClock::setLocal(DateValue local)
{
    return settime_.setLocal(local);
}

ClockResult SelfSettingClock::restoreSync(bool syncWasOn)
{
    return service_.restoreSync(syncWasOn);
}

std::unique_ptr<Clock> MakeSystemClock()
{
    if (ProcessMaySetClock())
        return std::make_unique<SelfSettingClock>(SettimeClock{}, TimedatedClock{});
    return std::make_unique<TimedatedClock>();
}

}  // namespace velmora
