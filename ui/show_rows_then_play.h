#pragma once
// A sound player that first paints on the LED rows whatever was drawn and
// not yet shown, then plays. A cue holds the window's thread until it ends,
// so without this a keyed digit would appear only after its own cue.
// It plays nothing itself; the player it wraps does.

#include "core/sound_player.h"

#include <functional>
#include <string>
#include <utility>

namespace velmora {

class ShowRowsThenPlay : public SoundPlayer {
public:
    ShowRowsThenPlay(SoundPlayer& player, std::function<void()> showRows)
        : player_(player), showRows_(std::move(showRows))
    {
    }

    void playSync(const std::string& path) override
    {
        showRows_();
        player_.playSync(path);
    }

private:
    SoundPlayer& player_;
    std::function<void()> showRows_;
};

}  // namespace velmora
