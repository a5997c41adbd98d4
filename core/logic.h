#pragma once
// The program's logic, built once and wired once: the controls record, the
// glyph sheets and LED rows, the sound cues, the ten-key entry, the time
// line and the errands that change it, the time slip, the display refresh
// and the ending, made in the order they need each other. The window and the tests build it alike,
// so that none runs other wiring than the program. It shows and plays nothing itself: it is given a
// clock and a sound player, and the view sets the observers of its parts.

#include "core/clock.h"
#include "core/display_refresh.h"
#include "core/ending.h"
#include "core/errands.h"
#include "core/recovery/recovery_record.h"
#include "core/sound_cues.h"
#include "core/sound_player.h"
#include "core/ten_key_entry.h"
#include "core/time_line.h"
#include "core/time_travel.h"
#include "core/window_controls.h"
#include "display/glyphs/glyph_sheets.h"
#include "display/led_rows.h"

#include <string>

namespace velmora {

class Logic : private TimeTravelObserver {
public:
    // The cue files lie in `appDir`. With a recorder, the way back to the
    // real time is kept on disk while a time slip is in force. The clock,
    // the player and the recorder must outlive the logic.
    Logic(Clock& clock, SoundPlayer& player, const std::string& appDir,
        const RecoveryRecorder* recorder = nullptr);
    Logic(const Logic&) = delete;
    Logic& operator=(const Logic&) = delete;

    WindowControls& controls() { return controls_; }
    LedRows& rows() { return rows_; }
    SoundCues& cues() { return cues_; }
    TenKeyEntry& entry() { return entry_; }
    TimeLine& line() { return line_; }
    Errands& errands() { return errands_; }
    TimeTravel& travel() { return travel_; }
    DisplayRefresh& refresh() { return refresh_; }
    Ending& ending() { return ending_; }

    // Hears how each time slip and Back goes, after the logic's own
    // wiring has; none by default. The time slip's observer is the logic.
    void setTravelObserver(TimeTravelObserver* observer) { travelObserver_ = observer; }

private:
    void stepped(ErrandStep step) override;
    void slipped() override;
    void settled() override;

    WindowControls controls_;
    GlyphSheets sheets_;
    LedRows rows_;
    SoundCues cues_;
    TenKeyEntry entry_;
    TimeLine line_;
    Errands errands_;
    TimeTravel travel_;
    DisplayRefresh refresh_;
    Ending ending_;
    TimeTravelObserver* travelObserver_ = nullptr;
};

}  // namespace velmora
