// Two copies of Velmora for the same user: only the one that holds the run
// lock may move the clock, even when both press Start at once; the other
// says why, and while the first is slipped it shows on REAL TIME the real
// time from the first one's record. Two worlds share one state directory,
// each with its own run lock, on fake clocks that read alike.

#include "core/recovery/recovery_record.h"
#include "core/recovery/startup_notice.h"
#include "platform/file_recovery_recorder.h"
#include "platform/flock_run_lock.h"
#include "tests/support/recovery_fakes.h"
#include "tests/support/world.h"
#include "ui/recovery_prompt.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

using test::FakeBoot;
using test::StateDirGuard;

constexpr DateValue kNoonJuly2026 = 46204.5;

// One running copy: its logic, its run lock and its recorder. Every copy's
// fake clock counts the same boot.
struct Copy {
    Copy()
        : recorder(StateDir() / FileRecoveryRecorder::kFileName, world.clock)
    {
        recorder.setRunLock(lock.get());
        world.errands.setRecorder(&recorder);
        world.setDemo(false);
    }
    // The copies share one machine: this one's clock reads what the other's does.
    void sameClockAs(const Copy& other)
    {
        world.clock.stepByOthers((other.world.clock.clockUtc() - world.clock.clockUtc()) / 1e6);
    }
    void pressStart(const char* digits)
    {
        world.keys(digits);
        world.travel.TimeSlip();
    }

    World world{kNoonJuly2026};
    std::unique_ptr<FlockRunLock> lock = std::make_unique<FlockRunLock>(StateDir());
    FileRecoveryRecorder recorder;
};

class SecondCopy : public testing::Test {
protected:
    StateDirGuard state;
};

TEST_F(SecondCopy, OfTwoPressingStartTogetherOnlyOneSlips)
{
    Copy first;
    Copy second;  // neither has asked for the lock yet
    first.pressStart("0315198507");
    second.pressStart("0704199008");
    EXPECT_TRUE(first.world.travel.Slipped()) << first.world.controls.status();
    EXPECT_FALSE(second.world.travel.Slipped());
    EXPECT_TRUE(second.world.clock.settings.empty()) << "the second copy moved the clock";
    EXPECT_EQ(second.world.controls.status(),
        "The time slip did not happen.\r\nAnother copy of Velmora is running: only that one may "
        "set the clock.");
    EXPECT_EQ(second.world.clock.authorizations, 0) << "asked for a password it could not use";
}

TEST_F(SecondCopy, ShowsTheRealTimeFromTheFirstOnesRecordAndSaysASlipIsInForce)
{
    Copy first;
    ASSERT_EQ(first.lock->hold(), RunLock::State::Held);
    Copy second;
    ASSERT_EQ(second.lock->hold(), RunLock::State::Busy);
    FollowSlipElsewhere(second.world.line, second.world.controls, second.recorder, *second.lock);
    EXPECT_EQ(second.world.controls.status(), WindowControls::kInitialStatus) << "no time slip yet";

    first.pressStart("0315198507");
    ASSERT_TRUE(first.world.travel.Slipped());
    // The second copy's clock is the same clock: it now reads the destination.
    second.sameClockAs(first);
    const double hours = 3 * 3600.0;  // suspended or not
    for (Copy* copy : {&first, &second})
        copy->world.clock.advanceSeconds(hours);

    second.world.refresh.Tick();
    DateFields real;
    SplitDate(first.world.clock.trueNow(), real);
    DateFields shown = second.world.travel.RealTime();
    EXPECT_EQ(shown, real) << "REAL TIME shows the slipped clock as real";
    EXPECT_EQ(second.world.travel.PresentTime().Year, 1985);

    // Started now, a second copy says so from the start.
    Copy third;
    ASSERT_EQ(third.lock->hold(), RunLock::State::Busy);
    third.sameClockAs(second);
    FollowSlipElsewhere(third.world.line, third.world.controls, third.recorder, *third.lock);
    EXPECT_EQ(third.world.controls.status(), kSlipElsewhereStatus);

    // Back in the first copy: the record goes, and a second later so does
    // the second copy's borrowed real time.
    first.world.travel.GoBack();
    second.sameClockAs(first);
    second.world.clock.advanceSeconds(1.5);
    second.world.refresh.Tick();
    EXPECT_EQ(second.world.travel.RealTime(), second.world.travel.PresentTime());

    // Once the first copy has gone, the second may slip.
    first.lock.reset();
    second.pressStart("0704199008");
    EXPECT_TRUE(second.world.travel.Slipped()) << second.world.controls.status();
}

TEST(SlipElsewhereRecord, OfAnEarlierBootIsNoTimeSlipInForce)
{
    StateDirGuard state;
    FakeBoot boot;
    const FileRecoveryRecorder recorder(state.recordFile(), boot);
    const RecoveryRecord ofAnEarlierBoot{SlipPhase::Slipped, *UtcFromLocal(kNoonJuly2026), boot.ns,
        test::kBootB, -86'400'000'000'000, 0, false, {}, {}};
    const Result written = recorder.write(ofAnEarlierBoot);
    ASSERT_TRUE(written.ok) << written.message;
    SlipElsewhere elsewhere(recorder);
    EXPECT_FALSE(elsewhere.realTime());
}

}  // namespace
}  // namespace velmora
