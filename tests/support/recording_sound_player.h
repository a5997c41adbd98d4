#pragma once
// A sound player for tests: it plays nothing and records the path of every
// cue it is asked for, in order. An optional hook runs inside the call, so a
// test can look at the program's state while a cue would still be playing.

#include "core/sound_player.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class RecordingSoundPlayer : public SoundPlayer {
public:
    void playSync(const std::string& path) override
    {
        played.push_back(path);
        if (duringPlay)
            duringPlay(path);
    }

    std::vector<std::string> played;
    std::function<void(const std::string&)> duringPlay;
};

}  // namespace velmora
