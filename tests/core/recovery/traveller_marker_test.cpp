// A traveller's marker as text, read back only in exactly the written form,
// and its claim held against the clock: a marker is read by copies of
// other users, who must take nothing from a damaged or hostile one.

#include "core/recovery/traveller_marker.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

using test::PrintTo;

constexpr std::int64_t kEightYearsBackUs = -259'221'600'000'000;

TravellerMarker Sample()
{
    TravellerMarker traveller;
    traveller.uid = 1000;
    traveller.pid = 4321;
    traveller.holder = "window";
    traveller.anchor = {1'719'828'000'250'000, 5'000'000'000'000};
    traveller.offsetUs = kEightYearsBackUs;
    traveller.bootId = "0f3c8a52-6d1e-4b7a-9c2d-5e8f1a2b3c4d";
    return traveller;
}

TEST(TravellerMarker, ReadsBackWhatWasWritten)
{
    const TravellerMarker written = Sample();
    const Expected<TravellerMarker> read = ParseTravellerMarker(FormatTravellerMarker(written));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.value().uid, written.uid);
    EXPECT_EQ(read.value().pid, written.pid);
    EXPECT_EQ(read.value().holder, written.holder);
    EXPECT_EQ(read.value().anchor.utc, written.anchor.utc);
    EXPECT_EQ(read.value().anchor.bootNs, written.anchor.bootNs);
    EXPECT_EQ(read.value().offsetUs, written.offsetUs);
    EXPECT_EQ(read.value().landingOffsetUs, written.landingOffsetUs);
    EXPECT_EQ(read.value().bootId, written.bootId);

    TravellerMarker moving = written;
    moving.landingOffsetUs = -86'400'000'000;
    EXPECT_EQ(ParseTravellerMarker(FormatTravellerMarker(moving)).value().landingOffsetUs,
        moving.landingOffsetUs);

    TravellerMarker movingToAnInstant = written;
    movingToAnInstant.landingUtc = 2'147'483'647'000'000;
    const Expected<TravellerMarker> instant
        = ParseTravellerMarker(FormatTravellerMarker(movingToAnInstant));
    ASSERT_TRUE(instant.ok()) << instant.message();
    EXPECT_EQ(instant.value().landingUtc, movingToAnInstant.landingUtc);
    EXPECT_FALSE(instant.value().landingOffsetUs);
}

// A command line is the holder of a terminal slip: whatever it holds, the
// marker stays one key a line, and reads back.
TEST(TravellerMarker, KeepsAHolderOnOneShortLine)
{
    TravellerMarker traveller = Sample();
    traveller.holder = "velmora-slip --to 1985-10-26\nuid=0\r" + std::string(500, 'x');
    const Expected<TravellerMarker> read = ParseTravellerMarker(FormatTravellerMarker(traveller));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.value().uid, 1000u) << "a holder spoke for another user";
    EXPECT_EQ(read.value().holder.size(), kMaxHolder);
    EXPECT_EQ(read.value().holder.rfind("velmora-slip --to 1985-10-26 uid=0 ", 0), 0u)
        << read.value().holder;
}

struct DamagedCase {
    const char* name;
    std::string text;
    const char* says;
};

std::string Replaced(const std::string& key, const std::string& value)
{
    std::string text = FormatTravellerMarker(Sample());
    const std::size_t at = text.find("\n" + key + "=") + 1;
    const std::size_t end = text.find('\n', at);
    return text.replace(at, end - at, key + "=" + value);
}

const DamagedCase kDamaged[] = {
    {"Empty", "", "does not begin"},
    {"OtherForm", "velmora-slip-record 2\n", "does not begin"},
    {"CutShort", FormatTravellerMarker(Sample()).substr(0, 60), "ends before"},
    {"NoLastNewline",
        [] {
            std::string text = FormatTravellerMarker(Sample());
            text.pop_back();
            return text;
        }(),
        "ends before"},
    {"MoreAfterTheEnd", FormatTravellerMarker(Sample()) + "uid=0\n", "goes on"},
    {"KeysSwapped",
        [] {
            std::string text = FormatTravellerMarker(Sample());
            const std::size_t uid = text.find("uid=");
            const std::size_t pid = text.find("pid=");
            return text.substr(0, uid) + text.substr(pid, text.find('\n', pid) - pid + 1)
                + text.substr(uid, pid - uid) + text.substr(text.find('\n', pid) + 1);
        }(),
        "has no uid"},
    {"NegativeUid", Replaced("uid", "-1"), "uid"},
    {"UidBeyondRange", Replaced("uid", "4294967296"), "uid"},
    {"PidZero", Replaced("pid", "0"), "pid"},
    {"PidNotANumber", Replaced("pid", "12a"), "pid"},
    {"HolderWithAControlCharacter", Replaced("holder", std::string("a\tb")), "holder"},
    {"RealTimeBeyondTheClock", Replaced("real_utc_us", "9223372036854775807"), "real time"},
    {"NegativeBootTime", Replaced("boottime_ns", "-5"), "boot time"},
    {"OffsetBeyondRange", Replaced("offset_us", "-9223372036854775807"), "offset"},
    {"LandingNotANumber", Replaced("landing_offset_us", "soon"), "landing offset"},
    {"LandingBeyondRange", Replaced("landing_offset_us", "9223372036854775807"), "landing offset"},
    {"LandingInstantNotANumber", Replaced("landing_utc_us", "soon"), "landing instant"},
    {"LandingInstantBefore1970", Replaced("landing_utc_us", "-1"), "landing instant"},
    {"NoBootId", Replaced("boot_id", ""), "boot id"},
};

class TravellerMarkerDamaged : public testing::TestWithParam<DamagedCase> { };

TEST_P(TravellerMarkerDamaged, IsRefusedSayingWhy)
{
    const Expected<TravellerMarker> read = ParseTravellerMarker(GetParam().text);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.message().find(GetParam().says), std::string::npos) << read.message();
}

INSTANTIATE_TEST_SUITE_P(Cases, TravellerMarkerDamaged, testing::ValuesIn(kDamaged),
    [](const auto& info) { return std::string(info.param.name); });

// A claim against the clock: its offset (eight years back unless said),
// where its move in flight lands (none unless said: on a line, or at an
// instant given from the anchor's real time), and the clock now against the
// real time the claim keeps, two hours after the anchor.
struct ClaimCase {
    const char* name;
    std::int64_t clockFromRealUs;
    ClaimFit fit;
    std::int64_t offsetUs = kEightYearsBackUs;
    std::optional<std::int64_t> landingOffsetUs;
    std::optional<std::int64_t> landingFromAnchorUs = std::nullopt;
};

constexpr std::int64_t kDayUs = 86'400'000'000;
constexpr std::int64_t kHourUs = 3'600'000'000;

// clang-format off
const ClaimCase kClaims[] = {
    {"AsClaimed", kEightYearsBackUs, ClaimFit::Slipped, kEightYearsBackUs, std::nullopt},
    {"SecondsAhead", kEightYearsBackUs + 2'999'999, ClaimFit::Slipped, kEightYearsBackUs, std::nullopt},
    {"SecondsBehind", kEightYearsBackUs - 3'000'000, ClaimFit::Slipped, kEightYearsBackUs, std::nullopt},
    {"JustOutside", kEightYearsBackUs + 3'000'001, ClaimFit::No, kEightYearsBackUs, std::nullopt},
    {"PutBackToTheRealTime", 0, ClaimFit::No, kEightYearsBackUs, std::nullopt},
    {"MovedByOthersSince", kEightYearsBackUs - 3'600'000'000, ClaimFit::No, kEightYearsBackUs, std::nullopt},
    // A first slip, before and after its move lands; and one that never did.
    {"FirstSlipBeforeItsMoveLands", 0, ClaimFit::Reserved, 0, kDayUs},
    {"FirstSlipsMoveLanded", kDayUs, ClaimFit::Slipped, 0, kDayUs},
    {"FirstSlipsMoveLandedElsewhere", 2 * kDayUs, ClaimFit::No, 0, kDayUs},
    {"ASecondSlipsMoveStillAway", kEightYearsBackUs, ClaimFit::Slipped, kEightYearsBackUs, kDayUs},
    {"ASecondSlipsMoveLanded", kDayUs, ClaimFit::Slipped, kEightYearsBackUs, kDayUs},
    {"ReservedWithoutAMove", 0, ClaimFit::Reserved, 0, std::nullopt},
    // A first slip to an instant a day after the anchor: it lands there,
    // however late, and runs on; it cannot read earlier, nor have run on
    // longer than since the anchor.
    {"InstantNotYetLanded", 0, ClaimFit::Reserved, 0, std::nullopt, kDayUs},
    {"InstantLandedAtOnce", kDayUs, ClaimFit::Slipped, 0, std::nullopt, kDayUs},
    {"InstantLandedAnHourLate", kDayUs - kHourUs, ClaimFit::Slipped, 0, std::nullopt, kDayUs},
    {"InstantLandedJustNow", kDayUs - 2 * kHourUs, ClaimFit::Slipped, 0, std::nullopt, kDayUs},
    {"ReadsBeforeTheInstant", kDayUs - 3 * kHourUs, ClaimFit::No, 0, std::nullopt, kDayUs},
    {"RunOnLongerThanSinceTheAnchor", kDayUs + kHourUs, ClaimFit::No, 0, std::nullopt, kDayUs},
};
// clang-format on

class TravellerClaim : public testing::TestWithParam<ClaimCase> { };

// The boot time has gone on since the anchor; the claim is the real time
// kept from it plus the offset, or plus where its move lands.
TEST_P(TravellerClaim, FitsTheClockWithinSeconds)
{
    TravellerMarker traveller = Sample();
    traveller.offsetUs = GetParam().offsetUs;
    traveller.landingOffsetUs = GetParam().landingOffsetUs;
    if (GetParam().landingFromAnchorUs)
        traveller.landingUtc = traveller.anchor.utc + *GetParam().landingFromAnchorUs;
    const std::int64_t bootNowNs = traveller.anchor.bootNs + 7'200'000'000'000;
    const UtcMicros real = traveller.anchor.utc + 7'200'000'000;
    EXPECT_EQ(FitOfClaim(traveller, real + GetParam().clockFromRealUs, bootNowNs), GetParam().fit);
}

INSTANTIATE_TEST_SUITE_P(Cases, TravellerClaim, testing::ValuesIn(kClaims),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
