#pragma once
// Plays a sound file to its end through an ALSA device ("default" unless told
// otherwise), decoding it with libsndfile; ALSA converts format, channels and
// rate to what the device takes. A file that cannot be decoded gives the
// desktop's default sound, or a short built-in tone when that is missing too.
// It does not mix, queue or play in the background; a stuck device is given
// up after the sound's length plus a grace time, and a missing one makes each
// call return at once (said once on stderr).

#include "core/sound_player.h"

#include <string>

namespace velmora {

class AlsaSoundPlayer : public SoundPlayer {
public:
    static constexpr const char* kDesktopDefaultSound
        = "/usr/share/sounds/freedesktop/stereo/bell.oga";
    static constexpr const char* kDefaultDevice = "default";

    explicit AlsaSoundPlayer(
        std::string fallbackPath = kDesktopDefaultSound, std::string deviceName = kDefaultDevice);

    void playSync(const std::string& path) override;

private:
    void reportNoDevice(int error);

    std::string fallbackPath_;
    std::string deviceName_;
    bool noDeviceReported_ = false;
};

}  // namespace velmora
