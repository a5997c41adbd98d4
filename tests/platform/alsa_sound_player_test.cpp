// AlsaSoundPlayer against a real ALSA stack whose "default" device is pointed,
// through a private HOME and its .asoundrc, at a file: what the player sends
// arrives there as 16-bit mono 44.1 kHz samples and is compared with the
// sound that was played. No sound card is ever touched.

#include "platform/alsa_sound_player.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;

namespace fs = std::filesystem;
using test::EnvGuard;

constexpr int kDeviceRate = 44100;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "velmora-sound-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::vector<double> sine(double hz, double seconds, int rate, double level = 0.5)
{
    std::vector<double> wave(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = level * std::sin(2 * std::numbers::pi * hz * double(i) / rate);
    return wave;
}

// Writes `mono` into every channel of a new sound file.
void writeSound(
    const fs::path& path, int format, int channels, int rate, const std::vector<double>& mono)
{
    std::vector<double> frames;
    for (double sample : mono)
        frames.insert(frames.end(), channels, sample);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_double(file, frames.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(file);
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

int peak(const std::vector<std::int16_t>& samples)
{
    int loudest = 0;
    for (std::int16_t s : samples)
        loudest = std::max(loudest, std::abs(int{s}));
    return loudest;
}

// Gives the process an ALSA "default" device that writes whatever it is sent
// to out.raw, converted by a plug to the fixed format the tests read back.
class AlsaToFile : public testing::Test {
protected:
    AlsaToFile()
    {
        writeText(home_.path() / ".asoundrc",
            "pcm.!default {\n"
            "  type plug\n"
            "  slave { pcm \"velmora_capture\"; format S16_LE; rate 44100; channels 1 }\n"
            "}\n"
            "pcm.velmora_capture {\n"
            "  type file\n"
            "  slave.pcm \"null\"\n"
            "  file \""
                + output().string()
                + "\"\n"
                  "  format \"raw\"\n"
                  "}\n");
        // ALSA reads its configuration once per process; make it read ours.
        snd_config_update_free_global();
    }
    ~AlsaToFile() override { snd_config_update_free_global(); }

    fs::path file(const char* name) const { return home_.path() / name; }
    fs::path output() const { return home_.path() / "out.raw"; }

    std::vector<std::int16_t> captured() const
    {
        std::ifstream in(output(), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::int16_t> samples(bytes.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(
                std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8);
        return samples;
    }

private:
    TempDir home_;
    EnvGuard homeGuard_{"HOME", home_.path().string()};
    EnvGuard xdgGuard_{"XDG_CONFIG_HOME", home_.path().string()};
};

TEST_F(AlsaToFile, SamplesInTheDevicesOwnFormatArriveUnchanged)
{
    // Every 16-bit value pattern, loud and quiet, positive and negative.
    std::vector<std::int16_t> pattern(4410);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::int16_t>(i * 7919);
    SF_INFO info{};
    info.samplerate = kDeviceRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* wav = sf_open(file("pattern.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(wav, nullptr);
    sf_writef_short(wav, pattern.data(), static_cast<sf_count_t>(pattern.size()));
    sf_close(wav);

    AlsaSoundPlayer(file("nothing.wav")).playSync(file("pattern.wav"));

    EXPECT_EQ(captured(), pattern);
}

struct WavKind {
    const char* name;
    int format;
    int channels;
    int rate;
    int tolerance;  // in 16-bit steps, for what the file's own depth loses
};

class AnyWav : public AlsaToFile, public testing::WithParamInterface<WavKind> { };

// Whatever depth, channel count or rate a user's WAV has, the same 440 Hz
// tone reaches the device, for as long as the file lasts.
TEST_P(AnyWav, PlaysAsTheSameToneAtTheDeviceRate)
{
    const WavKind& kind = GetParam();
    writeSound(file("user.wav"), SF_FORMAT_WAV | kind.format, kind.channels, kind.rate,
        sine(440, 0.2, kind.rate));

    AlsaSoundPlayer(file("nothing.wav")).playSync(file("user.wav"));

    const std::vector<std::int16_t> got = captured();
    EXPECT_NEAR(double(got.size()), 0.2 * kDeviceRate, 0.01 * kDeviceRate);
    EXPECT_NEAR(peak(got), 0.5 * 32768, 0.03 * 32768);
    if (kind.rate != kDeviceRate)
        return;  // resampled: the shape is ALSA's business
    const std::vector<double> expected = sine(440, 0.2, kDeviceRate);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i] * 32768, kind.tolerance) << "at frame " << i;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Formats, AnyWav,
    testing::Values(WavKind{"Unsigned8Bit", SF_FORMAT_PCM_U8, 1, 44100, 300},
                    WavKind{"Pcm16Stereo", SF_FORMAT_PCM_16, 2, 44100, 2},
                    WavKind{"Pcm24", SF_FORMAT_PCM_24, 1, 44100, 2},
                    WavKind{"Float", SF_FORMAT_FLOAT, 1, 44100, 2},
                    WavKind{"Pcm16At22050", SF_FORMAT_PCM_16, 1, 22050, 0},
                    WavKind{"FloatStereoAt48000", SF_FORMAT_FLOAT, 2, 48000, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct BadFile {
    const char* name;
    const char* contents;  // nullptr: the file does not exist
};

class UnplayableFile : public AlsaToFile, public testing::WithParamInterface<BadFile> {
protected:
    fs::path badFile() const
    {
        const fs::path path = file("cue.wav");
        if (GetParam().contents)
            writeText(path, GetParam().contents);
        return path;
    }
};

TEST_P(UnplayableFile, GivesTheDefaultSoundInstead)
{
    const std::vector<double> bell = sine(1000, 0.1, kDeviceRate);
    writeSound(file("bell.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kDeviceRate, bell);

    AlsaSoundPlayer(file("bell.wav")).playSync(badFile());

    const std::vector<std::int16_t> got = captured();
    ASSERT_EQ(got.size(), bell.size());
    EXPECT_NEAR(got[200], bell[200] * 32768, 2);
}

TEST_P(UnplayableFile, GivesABuiltInToneWhenTheDefaultSoundIsMissingToo)
{
    AlsaSoundPlayer(file("no-bell.oga")).playSync(badFile());

    EXPECT_GT(peak(captured()), 5000);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, UnplayableFile,
                         testing::Values(BadFile{"Missing", nullptr}, BadFile{"Empty", ""},
                                         BadFile{"NotSound", "RIFF? no, just some text\n"}),
                         [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(AlsaToFile, DesktopDefaultSoundIsAudible)
{
    if (!fs::exists(AlsaSoundPlayer::kDesktopDefaultSound))
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";

    AlsaSoundPlayer().playSync(file("missing.wav"));

    EXPECT_GT(peak(captured()), 5000);
}

TEST_F(AlsaToFile, MissingDeviceReturnsAtOnceAndSaysSoOnce)
{
    writeSound(file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kDeviceRate,
        sine(440, 10, kDeviceRate));
    AlsaSoundPlayer player(file("bell.wav"), "velmora_no_such_device");

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    player.playSync(file("long.wav"));
    player.playSync(file("long.wav"));
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_LT(took, std::chrono::seconds(5)) << "held as if a 10 s sound had played";
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(fs::exists(output()));
}

}  // namespace
}  // namespace velmora
