#pragma once
// The logic of the program wired together as the window wires it, on a fake
// clock (FakeClock, or a test's own kind of it) and a recording sound
// player: a small world for tests of the time slip and of the display
// refresh, without any widget.

#include "core/sound_cues.h"
#include "core/ten_key_entry.h"
#include "core/time_travel.h"
#include "core/window_controls.h"
#include "core/display_refresh.h"
#include "display/glyphs/glyph_sheets.h"
#include "display/led_rows.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/recording_sound_player.h"

#include <string_view>

namespace velmora {

template <class ClockType>
struct BasicWorld {
    explicit BasicWorld(DateValue trueNow = JoinDateTime(2026, 12, 16, 12))
        : clock(trueNow)
    {
        travel.setRefreshDestRow([this] { refresh.Paint(); });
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
    WindowControls controls;
    GlyphSheets sheets = MakeGlyphSheets();
    LedRows rows{sheets};
    SoundCues cues{player, controls, rows, "/opt/velmora"};
    TenKeyEntry entry{rows, cues, controls};
    TimeTravel travel{clock, cues, entry, controls};
    DisplayRefresh refresh{rows, travel, entry, controls};
};

using World = BasicWorld<FakeClock>;

}  // namespace velmora
