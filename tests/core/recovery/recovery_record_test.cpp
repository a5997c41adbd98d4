// The record of the way back as text: it reads back what it wrote in every
// phase, reads what earlier versions wrote, and refuses damaged text with a
// reason that the start-up warning names beside the record's place. Where
// the record is kept, and what its keeper on disk makes of a damaged file,
// is tests/scenarios/recovery/'s.

#include "core/recovery/recovery_record.h"
#include "core/recovery/startup_prompt.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using test::SampleRecord;
using test::SampleText;

TEST(RecoveryRecordFormat, ReadsBackWhatItWrote)
{
    for (RecoveryRecord record : {SampleRecord(),
             RecoveryRecord{SlipPhase::Departing, 1, 0, test::kBootB, 3'456'000'000, -7'000'000,
                 false, "1234:567890", {}},
             RecoveryRecord{SlipPhase::Departing, 1, 0, test::kBootB, 3'456'000'000, 0, false,
                 "1234:567890", 2'147'483'647'000'000},
             RecoveryRecord{
                 SlipPhase::Returning, 3, 7, test::kBootB, -5'000'000, 0, true, "8:9", {}},
             RecoveryRecord{
                 SlipPhase::Returned, 2, 5, test::kBootA, 0, 86'400'000'000, true, {}, {}}}) {
        const Expected<RecoveryRecord> parsed = ParseRecord(FormatRecord(record));
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        EXPECT_EQ(parsed.value().phase, record.phase);
        EXPECT_EQ(parsed.value().departureUtc, record.departureUtc);
        EXPECT_EQ(parsed.value().departureBootNs, record.departureBootNs);
        EXPECT_EQ(parsed.value().bootId, record.bootId);
        EXPECT_EQ(parsed.value().offsetUs, record.offsetUs);
        EXPECT_EQ(parsed.value().fromOffsetUs, record.fromOffsetUs);
        EXPECT_EQ(parsed.value().syncWasOn, record.syncWasOn);
        EXPECT_EQ(parsed.value().carrier, record.carrier);
        EXPECT_EQ(parsed.value().landingUtc, record.landingUtc);
    }
}

// The version before the landing instant: every move in it went by an amount.
TEST(RecoveryRecordFormat, ReadsTheThirdVersionAsMovesByAnAmount)
{
    const Expected<RecoveryRecord> parsed = ParseRecord(std::string("velmora-slip-record 3\n")
        + "phase=departing\nreal_utc_us=1782907200300000\nboottime_ns=98765432123456\n"
        + "boot_id=" + test::kBootA + "\noffset_us=-10666666000000\nfrom_offset_us=0\n"
        + "sync_was_on=1\ncarrier=412:9876\n");
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed.value().phase, SlipPhase::Departing);
    EXPECT_EQ(parsed.value().offsetUs, -10'666'666'000'000);
    EXPECT_EQ(parsed.value().carrier, "412:9876");
    EXPECT_FALSE(parsed.value().landingUtc);
}

// A record outlives the program that wrote it: after an update the next
// start must still read what the version before wrote, key for key, as a
// record whose moves could not outlive the run that sent them.
TEST(RecoveryRecordFormat, ReadsTheSecondVersionWithoutACarrier)
{
    const Expected<RecoveryRecord> parsed = ParseRecord(std::string("velmora-slip-record 2\n")
        + "phase=returning\nreal_utc_us=1782907200300000\nboottime_ns=98765432123456\n"
        + "boot_id=" + test::kBootA + "\noffset_us=-10666666000000\nfrom_offset_us=-600000000\n"
        + "sync_was_on=0\n");
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed.value().phase, SlipPhase::Returning);
    EXPECT_EQ(parsed.value().departureUtc, 1'782'907'200'300'000);
    EXPECT_EQ(parsed.value().departureBootNs, 98'765'432'123'456);
    EXPECT_EQ(parsed.value().bootId, test::kBootA);
    EXPECT_EQ(parsed.value().offsetUs, -10'666'666'000'000);
    EXPECT_EQ(parsed.value().fromOffsetUs, -600'000'000);
    EXPECT_FALSE(parsed.value().syncWasOn);
    EXPECT_EQ(parsed.value().carrier, "");
}

// What the first version wrote, before the phase was kept: a time slip in
// force, its offset the real time minus the clock as a span of days.
TEST(RecoveryRecordFormat, ReadsTheFirstVersionAsATimeSlipInForce)
{
    const Expected<RecoveryRecord> parsed = ParseRecord(std::string("velmora-slip-record 1\n")
        + "real_utc_us=1782907200300000\nboottime_ns=98765432123456\nboot_id=" + test::kBootA
        + "\ntime_diff_days=-1.5\nsync_was_on=1\n");
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed.value().phase, SlipPhase::Slipped);
    EXPECT_EQ(parsed.value().departureUtc, 1'782'907'200'300'000);
    EXPECT_EQ(parsed.value().offsetUs, 129'600'000'000);  // the clock a day and a half ahead
    EXPECT_EQ(parsed.value().fromOffsetUs, 0);
    EXPECT_TRUE(parsed.value().syncWasOn);
}

class DamagedRecord : public testing::TestWithParam<test::DamagedCase> { };

TEST_P(DamagedRecord, IsRefusedWithAReasonTheWarningShowsWithItsPlace)
{
    const std::string text = GetParam().damage(SampleText());
    ASSERT_NE(text, SampleText()) << "the damage did not apply";
    const Expected<RecoveryRecord> parsed = ParseRecord(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_FALSE(parsed.message().empty());

    const std::string warning = DamagedRecordText("/state/velmora/slip.record", parsed.message());
    EXPECT_NE(warning.find("/state/velmora/slip.record"), std::string::npos) << warning;
    EXPECT_NE(warning.find("(" + parsed.message() + ")"), std::string::npos) << warning;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRecord, testing::ValuesIn(test::kDamagedRecords),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
