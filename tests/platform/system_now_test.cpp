// Reading the system clock: the instant, and the local date value in the
// system time zone, lie between two readings of time() around them.

#include "platform/system_now.h"
#include "tests/support/env_guard.h"

#include <gtest/gtest.h>

#include <ctime>

namespace velmora {
namespace {

using test::TzGuard;

constexpr std::int64_t kMicrosPerSecondHere = 1'000'000;
constexpr double kMicroDay = 1.0 / 86'400'000'000.0;

UtcMicros Utc(std::time_t seconds)
{
    return static_cast<UtcMicros>(seconds) * kMicrosPerSecondHere;
}

TEST(SystemNow, ReadsTheClockAsAnInstantAndAsLocalTime)
{
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        TzGuard guard(zone);
        const UtcMicros before = Utc(std::time(nullptr));
        const UtcMicros instant = ReadUtcNow();
        const DateValue local = ReadLocalNow();
        const UtcMicros after = Utc(std::time(nullptr) + 1);
        EXPECT_GE(instant, before) << zone;
        EXPECT_LE(instant, after) << zone;
        EXPECT_GE(local, LocalFromUtc(before) - 60 * kMicroDay) << zone;
        EXPECT_LE(local, LocalFromUtc(after)) << zone;
    }
}

}  // namespace
}  // namespace velmora
