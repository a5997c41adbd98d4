#pragma once
// The check that ends every test against the real time service, whatever
// its fixture: the service stayed confined, a failing test gets the rig's
// logs, the rig stops, and this machine's clock kept its distance from the
// boot clock since the test began. It judges nothing of the test's results.

#include "tests/platform/real_service/real_time_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace velmora::test {

// Someone set this machine's clock if its distance from the boot clock
// moved more than this (network time slews by at most 0.5 ms a second).
inline constexpr std::int64_t kMachineClockNs = 100'000'000;

// gapBefore: RealTimeService::machineClockGapNs() as the test began.
inline void StopAndCheckTheMachine(RealTimeService& rig, std::int64_t gapBefore, bool failed)
{
    EXPECT_EQ(rig.checkServiceConfined(), "");
    if (failed)
        std::cerr << rig.logs().toStdString();
    rig.stop();
    const std::int64_t moved = RealTimeService::machineClockGapNs() - gapBefore;
    EXPECT_LT(std::llabs(moved), kMachineClockNs)
        << "THIS MACHINE'S CLOCK MOVED by " << moved << " ns during the test";
}

}  // namespace velmora::test
