#pragma once
// Which network time service keeps the computer's clock, as far as a time
// slip needs to know: whether one runs, and whether the time service's
// switch of automatic time synchronisation (the one the slip turns off and
// on again) stops and starts it. One that runs and cannot be switched
// would pull the clock back during the slip, so the slip is refused with
// what to do instead. Finding it out on this computer is
// platform/sync_services' work; this is the answer and what follows from it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct SyncService {
    std::string name;  // as people call it: "chrony", "ntpd", "systemd-timesyncd"
    std::string unit;  // the systemd unit that runs it, "chrony.service"
    bool switchable = false;  // the time service stops and starts it

    bool operator==(const SyncService&) const = default;
};

struct SyncServicesReport {
    bool timeService = false;  // systemd's time service answers
    bool polkit = false;  // polkit answers
    bool serviceManager = false;  // systemd answers; without it, `running` is not known
    std::vector<SyncService> running;

    // The one that matters to a slip: the first running one the time
    // service cannot switch, else the first running one; none if none runs.
    const SyncService* active() const;
};

// The units that run the sync services people use, looked for whether or
// not the time service lists them.
const std::vector<std::string>& KnownSyncUnits();

// The name people know a sync service's unit by: chrony for chrony.service
// and chronyd.service, ntpd for ntp.service, ntpsec.service and
// ntpd.service, and so on; another unit's name without ".service".
std::string SyncServiceName(std::string_view unit);

// The one line that refuses a slip while a sync service runs that the time
// service cannot switch off, saying what to do; none when nothing known
// stands in the way.
std::optional<std::string> SlipRefusal(const SyncServicesReport& report);

}  // namespace velmora
