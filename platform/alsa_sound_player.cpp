#include "platform/alsa_sound_player.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A decoded sound: interleaved float samples in [-1, 1]. Floats hold every
// PCM depth up to 24 bits exactly; ALSA converts them to what the device takes.
struct Sound {
    std::vector<float> samples;
    int channels = 1;
    unsigned rate = 44100;

    snd_pcm_uframes_t frames() const { return samples.size() / channels; }
    std::chrono::microseconds length() const
    {
        return std::chrono::microseconds(frames() * 1'000'000ULL / rate);
    }
};

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

// How much the device may buffer ahead, and how long past a sound's own
// length we wait for a slow device before giving the sound up.
constexpr unsigned kLatencyMicroseconds = 100'000;
constexpr auto kGraceTime = 1s;

std::optional<Sound> decodeFile(const std::string& path)
{
    SF_INFO info{};
    SndFilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file || info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0)
        return std::nullopt;
    Sound sound;
    sound.channels = info.channels;
    sound.rate = static_cast<unsigned>(info.samplerate);
    sound.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t read = sf_readf_float(file.get(), sound.samples.data(), info.frames);
    if (read <= 0)
        return std::nullopt;
    sound.samples.resize(static_cast<std::size_t>(read) * info.channels);
    return sound;
}

// The last resort when not even the desktop's default sound can be read:
// a short 880 Hz beep with soft edges.
Sound builtInTone()
{
    constexpr unsigned rate = 44100;
    constexpr int length = rate / 5;
    constexpr int fade = rate / 200;
    constexpr double amplitude = 0.4;

    Sound tone;
    tone.rate = rate;
    tone.samples.resize(length);
    for (int i = 0; i < length; ++i) {
        const double edge = std::min({1.0, double(i) / fade, double(length - 1 - i) / fade});
        const double wave = std::sin(2 * std::numbers::pi * 880.0 * i / rate);
        tone.samples[i] = static_cast<float>(amplitude * edge * wave);
    }
    return tone;
}

// ALSA reports its own failures on stderr, several lines at a time; the
// player says what matters itself, once.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...)
{
}

int millisecondsUntil(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

bool waitForRoom(snd_pcm_t* pcm, SteadyClock::time_point deadline)
{
    const int timeout = millisecondsUntil(deadline);
    if (timeout == 0)
        return false;
    const int result = snd_pcm_wait(pcm, timeout);
    return result >= 0 || snd_pcm_recover(pcm, result, 1) >= 0;
}

bool writeAll(snd_pcm_t* pcm, const Sound& sound, SteadyClock::time_point deadline)
{
    const float* next = sound.samples.data();
    snd_pcm_uframes_t left = sound.frames();
    while (left > 0) {
        if (SteadyClock::now() >= deadline)
            return false;
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm, next, left);
        if (written == -EAGAIN) {
            if (!waitForRoom(pcm, deadline))
                return false;
            continue;
        }
        if (written < 0) {
            if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0)
                return false;
            continue;
        }
        next += written * sound.channels;
        left -= written;
    }
    return true;
}

// A non-blocking drain returns at once; the stream then stays in the
// draining state until the device has played the last frame.
bool drainUntil(snd_pcm_t* pcm, SteadyClock::time_point deadline)
{
    const int result = snd_pcm_drain(pcm);
    if (result < 0 && result != -EAGAIN)
        return false;
    while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING) {
        if (SteadyClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Plays one decoded sound to its end, or until the deadline a stuck device
// runs into; false when the device will not take the sound's format at all.
bool playOn(snd_pcm_t* pcm, const Sound& sound)
{
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, sound.channels,
            sound.rate, 1, kLatencyMicroseconds)
        < 0)
        return false;
    const auto deadline = SteadyClock::now() + sound.length() + kGraceTime;
    if (!writeAll(pcm, sound, deadline) || !drainUntil(pcm, deadline))
        snd_pcm_drop(pcm);
    return true;
}

Sound desktopDefaultSound(const std::string& fallbackPath)
{
    std::optional<Sound> sound = decodeFile(fallbackPath);
    return sound ? std::move(*sound) : builtInTone();
}

}  // namespace

AlsaSoundPlayer::AlsaSoundPlayer(std::string fallbackPath, std::string deviceName)
    : fallbackPath_(std::move(fallbackPath))
    , deviceName_(std::move(deviceName))
{
    snd_lib_error_set_handler(&ignoreAlsaError);
}

// The device is opened non-blocking, so neither a busy nor a stuck one can
// hold the caller longer than the sound's length plus a grace time.
void AlsaSoundPlayer::playSync(const std::string& path)
{
    snd_pcm_t* raw = nullptr;
    const int opened
        = snd_pcm_open(&raw, deviceName_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (opened < 0) {
        reportNoDevice(opened);
        return;
    }
    const PcmPtr pcm(raw);
    const std::optional<Sound> sound = decodeFile(path);
    if (sound && playOn(pcm.get(), *sound))
        return;
    playOn(pcm.get(), desktopDefaultSound(fallbackPath_));
}

void AlsaSoundPlayer::reportNoDevice(int error)
{
    if (noDeviceReported_)
        return;
    noDeviceReported_ = true;
    std::fprintf(stderr, "velmora: no sound output on ALSA device \"%s\" (%s); cues stay silent\n",
        deviceName_.c_str(), snd_strerror(error));
}

}  // namespace velmora
