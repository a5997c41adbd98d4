#pragma once
// Synchronous playback of one sound file. The call returns only when the
// sound has played to its end (or has certainly failed), so it paces
// whatever follows it. A file that cannot be played gives the desktop's
// default sound instead; nothing is ever reported to the caller.

#include <string>

namespace velmora {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void playSync(const std::string& path) = 0;
};

}  // namespace velmora
