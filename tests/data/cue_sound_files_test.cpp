// The four cue sounds the build synthesises beside the program: readable
// 16-bit mono WAV files of about the intended length, audible, and starting
// and ending at silence so they do not click.

#include "tests/support/case_name.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using velmora::test::PrintTo;

// Each entry pairs a file name with its intended length, and the one parameterised test runs once
// per entry, decoding the whole file into memory before it checks format, length and sample
// values.
struct CueFile {
    const char* name;
    double seconds;
};

class CueSoundFile : public testing::TestWithParam<CueFile> { };

TEST_P(CueSoundFile, IsShortQuietEdgedMonoPcm16Wav)
{
    const std::string path = std::string(VELMORA_SOUND_DIR) + "/" + GetParam().name;

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A failed open gives no handle to ask, so the null argument fetches the library's own last
    // error.
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
    const sf_count_t read = sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);

    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 44100);
    // The buffer starts zeroed, so a short read would leave a silent tail that passes the end
    // check below.
    ASSERT_EQ(read, info.frames);
    const double seconds = double(info.frames) / info.samplerate;
    // The tolerance is a tenth either way: a 0.5 s cue may last 0.45 to 0.55 s.
    EXPECT_NEAR(seconds, GetParam().seconds, 0.1 * GetParam().seconds);

    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    // The peak may have either sign; as int, a low of -32768 negates to 32768, beyond 16 bits.
    EXPECT_GT(std::max(-int{*low}, int{*high}), 8000) << "too quiet to hear";
    EXPECT_LT(std::abs(samples.front()), 300) << "clicks at the start";
    EXPECT_LT(std::abs(samples.back()), 300) << "clicks at the end";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cues, CueSoundFile,
                         testing::Values(CueFile{"PIPO.WAV", 0.3}, CueFile{"PIRORIRO.WAV", 0.5},
                                         CueFile{"THUNDER.WAV", 2.5}, CueFile{"CHM.WAV", 1.0}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest names cannot hold a dot, so PIPO.WAV becomes PIPO.
                             return name.substr(0, name.find('.'));
        // clang-format on
    });

}  // namespace
