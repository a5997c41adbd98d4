#pragma once
// The four sound cues and the one procedure that plays them. The cue files
// lie in the program's own directory; PlaySnd is silent while Quiet is
// checked and otherwise plays synchronously through the sound player. A cue
// holds the thread until it ends, so PlaySnd first has the LED rows put on
// screen what was drawn before it: a keyed digit is seen as its cue sounds.
// It does not decide when a cue is due: the entry and the time slip do.

#include "core/sound_player.h"
#include "core/window_controls.h"
#include "display/led_rows.h"

#include <array>
#include <string>
#include <string_view>

namespace velmora {

enum class Cue { FieldAccepted = 0, EntryError = 1, TimeSlip = 2, Return = 3 };

// "PIPO.WAV", "PIRORIRO.WAV", "THUNDER.WAV", "CHM.WAV" for cues 0 to 3.
std::string_view CueFileName(Cue cue);

// A directory path with exactly one trailing '/'.
std::string WithTrailingSlash(std::string dir);

class SoundCues {
public:
    SoundCues(SoundPlayer& player, const WindowControls& controls, const LedRows& rows,
        const std::string& appDir);

    const std::string& SndFile(Cue cue) const { return sndFile_[static_cast<int>(cue)]; }
    void PlaySnd(const std::string& path);
    void play(Cue cue) { PlaySnd(SndFile(cue)); }

private:
    SoundPlayer& player_;
    const WindowControls& controls_;
    const LedRows& rows_;
    std::array<std::string, 4> sndFile_;
};

}  // namespace velmora
