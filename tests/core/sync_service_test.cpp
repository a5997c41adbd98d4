// What follows from which sync service runs: the name it is known by, the
// one that matters to a slip, and the line that refuses the slip.

#include "core/sync_service.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace velmora {
namespace {

TEST(SyncService, IsCalledWhatPeopleCallIt)
{
    for (const auto& [unit, name] : std::initializer_list<std::pair<const char*, const char*>>{
             {"systemd-timesyncd.service", "systemd-timesyncd"},
             {"chrony.service", "chrony"},
             {"chronyd.service", "chrony"},
             {"ntp.service", "ntpd"},
             {"ntpsec.service", "ntpd"},
             {"ntpd.service", "ntpd"},
             {"openntpd.service", "openntpd"},
             {"ptp-sync.service", "ptp-sync"},
             {"odd.socket", "odd.socket"},
         })
        EXPECT_EQ(SyncServiceName(unit), name) << unit;
}

// The slip is refused for the one service that would pull the clock back,
// whatever else runs, in one line that says what to do.
TEST(SyncService, ASlipIsRefusedForTheOneThatCannotBeSwitched)
{
    SyncServicesReport report;
    report.serviceManager = true;
    report.running = {{"systemd-timesyncd", "systemd-timesyncd.service", true}};
    EXPECT_EQ(report.active(), &report.running[0]);
    EXPECT_FALSE(SlipRefusal(report));

    report.running.push_back({"chrony", "chronyd.service", false});
    EXPECT_EQ(report.active(), &report.running[1]);
    EXPECT_EQ(SlipRefusal(report),
        "chrony is running and the time service cannot switch it off: stop it first (systemctl "
        "stop chronyd.service), or name chronyd.service in a .list file in "
        "/etc/systemd/ntp-units.d/ so that it can.");

    report.running.clear();
    EXPECT_EQ(report.active(), nullptr);
    EXPECT_FALSE(SlipRefusal(report));
}

}  // namespace
}  // namespace velmora
