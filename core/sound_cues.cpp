#include "core/sound_cues.h"

#include <utility>

namespace velmora {

namespace {

constexpr std::array<std::string_view, 4> kCueFiles{
    "PIPO.WAV", "PIRORIRO.WAV", "THUNDER.WAV", "CHM.WAV"};

}  // namespace

std::string_view CueFileName(Cue cue)
{
    return kCueFiles[static_cast<std::size_t>(cue)];
}

// An empty directory becomes "./", so that the cue paths stay relative to
// the working directory rather than turning into paths from the root.
std::string WithTrailingSlash(std::string dir)
{
    if (dir.empty())
        return "./";
    const auto last = dir.find_last_not_of('/');
    if (last == std::string::npos)
        return "/";
    dir.erase(last + 1);
    dir += '/';
    return dir;
}

SoundCues::SoundCues(SoundPlayer& player, const WindowControls& controls, const LedRows& rows,
    const std::string& appDir)
    : player_(player)
    , controls_(controls)
    , rows_(rows)
{
    const std::string dir = WithTrailingSlash(appDir);
    for (std::size_t i = 0; i < sndFile_.size(); ++i)
        sndFile_[i] = dir + std::string(kCueFiles[i]);
}

// Quiet is read afresh for every cue, so flipping it counts from the next one.
void SoundCues::PlaySnd(const std::string& path)
{
    if (controls_.checked(CheckMark::mnuF_Quiet))
        return;
    rows_.showNow();
    player_.playSync(path);
}

}  // namespace velmora
