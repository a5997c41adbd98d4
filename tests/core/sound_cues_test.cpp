/*
 * Checks which files the sound cues name, when they are played and what is on screen before they
 * sound. The fixture builds a Logic on a fake clock and a recording player, and the tests work
 * through its controls, rows and cues, then read the paths that reached the player. For the order
 * of drawing and sound, one observer and a hook in the player write to a single list of events.
 */
#include "core/sound_cues.h"

#include "core/logic.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;

using Paths = std::vector<std::string>;

struct SlashCase {
    const char* name;
    const char* dir;
    const char* expected;
};

class TrailingSlash : public testing::TestWithParam<SlashCase> { };

// A run of slashes at the end shrinks to one, so "/opt/x//" gives "/opt/x/" and "//" stays the
// root. An empty directory becomes "./", since a bare "/" would turn a relative path into one from
// the root.
TEST_P(TrailingSlash, EndsInExactlyOneSlash)
{
    EXPECT_EQ(WithTrailingSlash(GetParam().dir), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SoundCues, TrailingSlash,
                         testing::Values(SlashCase{"Plain", "/opt/x", "/opt/x/"},
                                         SlashCase{"AlreadySlashed", "/opt/x/", "/opt/x/"},
                                         SlashCase{"DoubleSlash", "/opt/x//", "/opt/x/"},
                                         SlashCase{"Root", "/", "/"},
                                         SlashCase{"RootTwice", "//", "/"},
                                         SlashCase{"Relative", "bin", "bin/"},
                                         SlashCase{"Empty", "", "./"}),
                         [](const testing::TestParamInfo<SlashCase>& info) {
                             return std::string(info.param.name);
        // clang-format on
    });

// What reaches the screen and the speaker, in order.
class ScreenAndSpeaker : public LedRowsObserver {
public:
    void blitted(int, Rect) override { note("drawn"); }
    void cleared(int) override { note("drawn"); }
    void showNow() override { events.push_back("shown"); }
    // Repeats in a row count once, so the tests don't depend on how many blits a digit takes.
    // showNow() goes round this, so a second show in a row would be seen.
    void note(const std::string& event)
    {
        if (events.empty() || events.back() != event)
            events.push_back(event);
    }
    std::vector<std::string> events;
};

class SoundCuesTest : public testing::Test {
protected:
    FakeClock clock;
    RecordingSoundPlayer player;
    // Declared after the clock and the player it is built on, and before the references taken from
    // it: members are initialised in this order.
    Logic logic{clock, player, "/opt/velmora"};
    WindowControls& controls = logic.controls();
    LedRows& rows = logic.rows();
    SoundCues& cues = logic.cues();
};

TEST_F(SoundCuesTest, PathsAreTheAppDirectoryAndTheCueFileNames)
{
    EXPECT_EQ(cues.SndFile(Cue::FieldAccepted), "/opt/velmora/PIPO.WAV");
    EXPECT_EQ(cues.SndFile(Cue::EntryError), "/opt/velmora/PIRORIRO.WAV");
    EXPECT_EQ(cues.SndFile(Cue::TimeSlip), "/opt/velmora/THUNDER.WAV");
    EXPECT_EQ(cues.SndFile(Cue::Return), "/opt/velmora/CHM.WAV");
}

TEST_F(SoundCuesTest, PlaysEachCueInTurnWhileNotQuiet)
{
    cues.play(Cue::TimeSlip);
    cues.PlaySnd(cues.SndFile(Cue::FieldAccepted));
    cues.play(Cue::Return);
    EXPECT_EQ(player.played,
        (Paths{"/opt/velmora/THUNDER.WAV", "/opt/velmora/PIPO.WAV", "/opt/velmora/CHM.WAV"}));
}

TEST_F(SoundCuesTest, QuietSilencesFromTheNextCueUntilSwitchedOff)
{
    cues.play(Cue::FieldAccepted);
    controls.toggle(CheckMark::mnuF_Quiet);
    cues.play(Cue::EntryError);
    cues.play(Cue::TimeSlip);
    // The two cues in between are dropped, not held back: switching quiet off doesn't bring them
    // out.
    controls.toggle(CheckMark::mnuF_Quiet);
    cues.play(Cue::Return);
    EXPECT_EQ(player.played, (Paths{"/opt/velmora/PIPO.WAV", "/opt/velmora/CHM.WAV"}));
}

// A cue holds the thread until it ends: what was drawn before it must be on
// screen by then, or a keyed digit would appear only after its own cue.
TEST_F(SoundCuesTest, WhatWasDrawnIsShownBeforeEachCueSounds)
{
    ScreenAndSpeaker screen;
    rows.setObserver(&screen);
    player.duringPlay = [&](const std::string& path) {
        screen.events.push_back("cue " + path.substr(path.rfind('/') + 1));
    };

    rows.Disp1Digit(1, RowPos::Hour, 4);
    cues.play(Cue::FieldAccepted);
    rows.Clear(1);
    cues.play(Cue::EntryError);
    // Nothing was drawn since the last cue, yet a "shown" is still expected before this one.
    cues.play(Cue::TimeSlip);
    // The observer is a local and is destroyed before the fixture's rows, so it is detached here.
    rows.setObserver(nullptr);

    EXPECT_EQ(screen.events,
        (Paths{"drawn", "shown", "cue PIPO.WAV", "drawn", "shown", "cue PIRORIRO.WAV", "shown",
            "cue THUNDER.WAV"}));
}

TEST_F(SoundCuesTest, DemoModeDoesNotSilenceCues)
{
    // The toggle below switches demo mode off only if it starts on; the two cues then cover both
    // states.
    ASSERT_TRUE(controls.checked(CheckMark::mnuF_DemoMode));
    cues.play(Cue::TimeSlip);
    controls.toggle(CheckMark::mnuF_DemoMode);
    cues.play(Cue::Return);
    EXPECT_EQ(player.played.size(), 2u);
}

}  // namespace
}  // namespace velmora
