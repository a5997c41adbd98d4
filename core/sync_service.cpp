/*
 * Decides from a report of running sync services whether a slip must be refused, and gives units
 * their familiar names. SlipRefusal rests on the order in which active() picks, and words its
 * advice from the chosen service.
 */
#include "core/sync_service.h"

#include <algorithm>

namespace velmora {

const SyncService* SyncServicesReport::active() const
{
    const auto blocking = std::find_if(running.begin(), running.end(),
        [](const SyncService& service) { return !service.switchable; });
    // Points into `running`, so the pointer lasts only while that vector is unchanged.
    if (blocking != running.end())
        return &*blocking;
    return running.empty() ? nullptr : &running.front();
}

const std::vector<std::string>& KnownSyncUnits()
{
    static const std::vector<std::string> units{"systemd-timesyncd.service", "chrony.service",
        "chronyd.service", "ntp.service", "ntpsec.service", "ntpd.service", "openntpd.service"};
    return units;
}

std::string SyncServiceName(std::string_view unit)
{
    struct Known {
        std::string_view unit;
        std::string_view name;
    };
    static constexpr Known kNames[] = {
        {"systemd-timesyncd.service", "systemd-timesyncd"},
        {"chrony.service", "chrony"},
        {"chronyd.service", "chrony"},
        {"ntp.service", "ntpd"},
        {"ntpsec.service", "ntpd"},
        {"ntpd.service", "ntpd"},
        {"openntpd.service", "openntpd"},
    };
    for (const Known& known : kNames)
        if (known.unit == unit)
            return std::string(known.name);
    constexpr std::string_view kSuffix = ".service";
    // Strictly longer, so that a bare ".service" keeps its text rather than becoming an empty
    // name.
    if (unit.size() > kSuffix.size() && unit.substr(unit.size() - kSuffix.size()) == kSuffix)
        unit.remove_suffix(kSuffix.size());
    return std::string(unit);
}

std::optional<std::string> SlipRefusal(const SyncServicesReport& report)
{
    const SyncService* service = report.active();
    // A switchable answer means that none blocks: with a switchable chrony listed before an
    // unswitchable ntpd, active() gives ntpd and the slip is refused.
    if (!service || service->switchable)
        return std::nullopt;
    return service->name + " is running and the time service cannot switch it off: stop it first"
        + " (systemctl stop " + service->unit + "), or name " + service->unit
        + " in a .list file in /etc/systemd/ntp-units.d/ so that it can.";
}

}  // namespace velmora
