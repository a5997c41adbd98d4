// How the program ends, as a table: how the end is asked (the window, a
// signal, the session's end) against where things stand (at the real time,
// slipped, a Back refused, an errand that has changed nothing, one that can
// still be undone, one that is moving the clock, a Back under way), on the
// logic as the window builds it with a fake clock that holds its answers
// until the test gives them. Out of Demo mode, with time synchronisation on.

#include "core/errand_texts.h"
#include "tests/support/case_name.h"
#include "tests/support/memory_recorder.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace velmora {
namespace {

using test::PrintTo;
using Way = Ending::Way;
using Stand = Ending::Stand;

struct Watcher : EndingObserver {
    void endProgram() override { ++ends; }
    void warn(const std::string& text) override { warned += text; }
    int ends = 0;
    std::string warned;
};

struct Scene : World {
    Scene()
    {
        errands.setRecorder(&recorder);
        logic.ending().setObserver(&watcher);
        setDemo(false);
        clock.syncOn = true;
    }

    void slip()
    {
        keys("07041990");
        travel.TimeSlip();
    }

    // Runs the errand under way up to `step`, holding the answers from then on.
    void until(ErrandStep step)
    {
        while (travel.Step() != step && clock.pendingAnswers() > 0)
            clock.answerNext();
    }

    std::vector<std::string> log;
    test::MemoryRecorder recorder{clock, log};
    Watcher watcher;
};

// The scene for each stand, set up before the end is asked.
const std::function<void(Scene&)> kArrange[] = {
    /* AtRealTime */ [](Scene&) {},
    /* Slipped */ [](Scene& s) { s.slip(); },
    /* BackRefused */
    [](Scene& s) {
        s.slip();
        s.clock.refuseAuthorize = "Not authorized to set the clock.";
    },
    /* Untouched */
    [](Scene& s) {
        s.clock.holdAnswers = true;
        s.slip();
    },
    /* Undoable */
    [](Scene& s) {
        s.clock.holdAnswers = true;
        s.slip();
        s.until(ErrandStep::SwitchingSyncOff);
    },
    /* Changing */
    [](Scene& s) {
        s.clock.holdAnswers = true;
        s.slip();
        s.until(ErrandStep::Moving);
    },
};

struct EndCase {
    const char* name;
    Way way;
    Stand stand;
    bool ended;
    bool slippedAfter;
    bool warned;
    const char* status;  // the status line begins so; empty: not checked
};

// clang-format off
const EndCase kEnds[] = {
    {"WindowAtTheRealTimeEnds",          Way::Window,  Stand::AtRealTime,  true,  false, false, ""},
    {"SignalAtTheRealTimeEnds",          Way::Signal,  Stand::AtRealTime,  true,  false, false, ""},
    {"SessionAtTheRealTimeStays",        Way::Session, Stand::AtRealTime,  false, false, false, ""},
    {"WindowSlippedGoesBackThenEnds",    Way::Window,  Stand::Slipped,     true,  false, false, ""},
    {"SignalSlippedGoesBackThenEnds",    Way::Signal,  Stand::Slipped,     true,  false, false, ""},
    {"SessionSlippedGoesBack",           Way::Session, Stand::Slipped,     false, false, false, ""},
    {"WindowBackRefusedStaysAndSays",    Way::Window,  Stand::BackRefused, false, true,  false, texts::kNotEnded},
    {"SignalBackRefusedWarnsAndEnds",    Way::Signal,  Stand::BackRefused, true,  true,  true,  ""},
    {"SessionBackRefusedWarns",          Way::Session, Stand::BackRefused, false, true,  true,  ""},
    {"WindowUntouchedEndsAtOnce",        Way::Window,  Stand::Untouched,   true,  false, false, ""},
    {"SignalUntouchedEndsAtOnce",        Way::Signal,  Stand::Untouched,   true,  false, false, ""},
    {"SessionUntouchedGivesTheSlipUp",   Way::Session, Stand::Untouched,   false, false, false, ""},
    {"WindowUndoableUndoesThenEnds",     Way::Window,  Stand::Undoable,    true,  false, false, ""},
    {"SignalUndoableUndoesThenEnds",     Way::Signal,  Stand::Undoable,    true,  false, false, ""},
    {"WindowMovingWaitsGoesBackEnds",    Way::Window,  Stand::Changing,    true,  false, false, texts::kEnding},
    {"SignalMovingWaitsGoesBackEnds",    Way::Signal,  Stand::Changing,    true,  false, false, texts::kEnding},
    {"SessionMovingWaitsGoesBack",       Way::Session, Stand::Changing,    false, false, false, texts::kEnding},
};
// clang-format on

class EndingTable : public testing::TestWithParam<EndCase> { };

TEST_P(EndingTable, DoesWhatTheTableSays)
{
    const EndCase& c = GetParam();
    Scene s;
    kArrange[static_cast<int>(c.stand)](s);
    ASSERT_EQ(s.logic.ending().stand(), c.stand == Stand::BackRefused ? Stand::Slipped : c.stand);
    const std::size_t settingsBefore = s.clock.settings.size();
    const UtcMicros trueBefore = s.clock.trueUtc();

    const bool endedAtOnce = s.logic.ending().request(c.way);
    const bool endsAtOnce = c.ended
        && (c.stand == Stand::AtRealTime || c.stand == Stand::Untouched || !s.clock.holdAnswers);
    EXPECT_EQ(endedAtOnce, endsAtOnce);
    if (*c.status && c.stand == Stand::Changing) {
        EXPECT_EQ(s.controls.status(), c.status) << "said at once";
    }
    s.clock.holdAnswers = false;
    s.clock.answerAll();

    EXPECT_EQ(s.watcher.ends, c.ended ? 1 : 0);
    EXPECT_EQ(s.travel.Slipped(), c.slippedAfter);
    EXPECT_EQ(std::llabs(s.clock.clockUtc() - s.clock.trueUtc()) > 1000, c.slippedAfter);
    EXPECT_EQ(!s.watcher.warned.empty(), c.warned) << s.watcher.warned;
    if (*c.status && c.stand != Stand::Changing) {
        EXPECT_EQ(s.controls.status().rfind(c.status, 0), 0u) << s.controls.status();
    }
    EXPECT_EQ(s.recorder.kept.has_value(), c.slippedAfter);
    if (!c.slippedAfter) {
        EXPECT_TRUE(s.clock.syncOn);
        // A slip given up before its move makes no jump; one that moved is
        // undone by exactly one more.
        const std::size_t jumps = s.clock.settings.size() - settingsBefore;
        const bool moved = c.stand == Stand::Slipped || c.stand == Stand::Changing;
        EXPECT_EQ(jumps, moved ? (c.stand == Stand::Changing ? 2u : 1u) : 0u);
    }
    EXPECT_GE(s.clock.trueUtc(), trueBefore);
}

INSTANTIATE_TEST_SUITE_P(Ending, EndingTable, testing::ValuesIn(kEnds),
    [](const auto& info) { return std::string(info.param.name); });

// A Back under way is the Back the ending takes: no second one is asked for.
TEST(Ending, ABackUnderWayIsTheOneTheEndingWaitsFor)
{
    Scene s;
    s.slip();
    s.clock.holdAnswers = true;
    s.travel.GoBack();
    ASSERT_EQ(s.travel.Step(), ErrandStep::Authorizing);
    EXPECT_EQ(s.logic.ending().stand(), Stand::Changing);
    EXPECT_FALSE(s.logic.ending().request(Way::Window));
    s.clock.holdAnswers = false;
    s.clock.answerAll();
    EXPECT_EQ(s.watcher.ends, 1);
    EXPECT_EQ(s.clock.authorizations, 2) << "one for the slip, one for its Back";
    EXPECT_FALSE(s.travel.Slipped());
}

// A signal outranks the window: asked to close while Back is refused, the
// window stays; a signal after that still ends the program.
TEST(Ending, ASignalAfterTheWindowStayedOpenEnds)
{
    Scene s;
    s.slip();
    s.clock.refuseAuthorize = "no";
    EXPECT_FALSE(s.logic.ending().request(Way::Window));
    EXPECT_EQ(s.watcher.ends, 0);
    EXPECT_TRUE(s.logic.ending().request(Way::Signal));
    EXPECT_EQ(s.watcher.ends, 1);
    EXPECT_TRUE(s.recorder.kept.has_value()) << "the record is left for the next start";
}

}  // namespace
}  // namespace velmora
