#pragma once
// The program's logic, built as the window builds it, on a fake clock
// (FakeClock, or a test's own kind of it) and a recording sound player: a
// small world for tests of the time slip and of the display refresh,
// without any widget. Its parts go by the names the tests use.

#include "core/logic.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"

#include <string_view>

namespace velmora {

template <class ClockType> struct BasicWorld {
    explicit BasicWorld(DateValue trueNow = JoinDateTime(2026, 12, 16, 12))
        : clock(trueNow)
    {
    }

    void keys(std::string_view digits)
    {
        for (char c : digits)
            entry.Click(static_cast<std::int16_t>(c - '0'));
    }

    void setDemo(bool on)
    {
        if (controls.checked(CheckMark::mnuF_DemoMode) != on)
            controls.toggle(CheckMark::mnuF_DemoMode);
    }

    ClockType clock;
    RecordingSoundPlayer player;
    Logic logic{clock, player, "/opt/velmora"};
    WindowControls& controls = logic.controls();
    LedRows& rows = logic.rows();
    SoundCues& cues = logic.cues();
    TenKeyEntry& entry = logic.entry();
    TimeLine& line = logic.line();
    Errands& errands = logic.errands();
    TimeTravel& travel = logic.travel();
    DisplayRefresh& refresh = logic.refresh();
};

using World = BasicWorld<FakeClock>;

}  // namespace velmora
