// Synthesises the four cue sounds and writes them as 16-bit mono WAV files
// into the directory given on the command line. Run by the build; the output
// is the same on every run (the noise comes from a fixed seed).

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * std::numbers::pi;

using Samples = std::vector<double>;

int frames(double seconds)
{
    return static_cast<int>(std::lround(seconds * kRate));
}
double timeOf(int frame)
{
    return double(frame) / kRate;
}

// Short linear ramps at both ends so no sound starts or stops with a click.
void fadeEnds(Samples& s, double fadeIn, double fadeOut)
{
    const int in = frames(fadeIn);
    const int out = frames(fadeOut);
    const int n = static_cast<int>(s.size());
    for (int i = 0; i < n; ++i) {
        double gain = 1.0;
        if (i < in)
            gain = std::min(gain, double(i) / in);
        if (i >= n - out)
            gain = std::min(gain, double(n - 1 - i) / out);
        s[i] *= gain;
    }
}

void normalise(Samples& s, double peak)
{
    double loudest = 0;
    for (double v : s)
        loudest = std::max(loudest, std::abs(v));
    if (loudest == 0)
        return;
    for (double& v : s)
        v *= peak / loudest;
}

// A tone with a touch of its octave, for a bright but not harsh beep.
void addBrightTone(Samples& s, int from, int count, double hz)
{
    Samples tone(count);
    for (int i = 0; i < count; ++i) {
        const double t = timeOf(i);
        tone[i] = std::sin(kTwoPi * hz * t) + 0.25 * std::sin(kTwoPi * 2 * hz * t);
    }
    fadeEnds(tone, 0.004, 0.008);
    std::copy(tone.begin(), tone.end(), s.begin() + from);
}

// "pi-po": a high tone and a lower one, 0.3 s in all.
Samples pipo()
{
    Samples s(frames(0.3));
    const int half = frames(0.15);
    addBrightTone(s, 0, half, 1975.5);  // B6
    addBrightTone(s, half, static_cast<int>(s.size()) - half, 1568.0);  // G6
    normalise(s, 0.6);
    return s;
}

// A falling trill of eight quick notes. The phase runs on across the note
// changes, so the pitch steps without clicks.
Samples piroriro()
{
    const double notes[] = {1760.0, 1396.9, 1568.0, 1244.5, 1396.9, 1108.7, 1244.5, 987.8};
    const int perNote = frames(0.0625);
    Samples s(perNote * std::size(notes));
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        phase += kTwoPi * notes[i / perNote] / kRate;
        s[i] = std::sin(phase) + 0.15 * std::sin(3 * phase);
    }
    fadeEnds(s, 0.004, 0.03);
    normalise(s, 0.6);
    return s;
}

// White noise in [-1, 1]. The conversion from the generator's integers is
// written out so that every library gives the same samples.
class Noise {
public:
    double next() { return double(engine_()) / 2147483647.5 - 1.0; }

private:
    std::mt19937 engine_{19551105};
};

// One-pole low-pass filter.
class LowPass {
public:
    explicit LowPass(double cutoffHz)
        : k_(1 - std::exp(-kTwoPi * cutoffHz / kRate))
    {
    }
    double operator()(double x) { return y_ += k_ * (x - y_); }

private:
    double k_;
    double y_ = 0;
};

// A sharp crack of bright noise, then a low rumble that swells, rolls and
// dies away over 2.5 s.
Samples thunder()
{
    Samples s(frames(2.5));
    Noise noise;
    LowPass crackTone(6000), rumble1(180), rumble2(180), roll(3);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = timeOf(static_cast<int>(i));
        const double white = noise.next();
        const double crack = crackTone(white) * std::exp(-t / 0.05);
        // The rumble's loudness wanders slowly, as distant echoes arrive.
        const double rolling = 0.6 + 8 * std::abs(roll(noise.next()));
        const double swell = std::min(1.0, t / 0.15) * std::exp(-t / 0.7);
        const double low = rumble2(rumble1(white)) * swell * rolling;
        s[i] = 1.2 * crack + 6 * low;
    }
    fadeEnds(s, 0.002, 0.3);
    normalise(s, 0.85);
    return s;
}

// A soft chime: a few inharmonic partials, the higher ones dying sooner.
Samples chime()
{
    struct Partial {
        double ratio, level, decay;
    };
    const Partial partials[]
        = {{1.0, 1.0, 0.45}, {2.76, 0.45, 0.25}, {5.40, 0.2, 0.14}, {8.93, 0.08, 0.08}};
    const double fundamental = 1046.5;  // C6
    Samples s(frames(1.0));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = timeOf(static_cast<int>(i));
        for (const Partial& p : partials)
            s[i] += p.level * std::exp(-t / p.decay) * std::sin(kTwoPi * fundamental * p.ratio * t);
    }
    fadeEnds(s, 0.003, 0.05);
    normalise(s, 0.5);
    return s;
}

bool writeWav(const std::string& path, const Samples& samples)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "make_sounds: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const auto count = static_cast<sf_count_t>(samples.size());
    const bool complete = sf_writef_double(file, samples.data(), count) == count;
    sf_close(file);
    return complete;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    struct Cue {
        const char* name;
        Samples (*make)();
    };
    const Cue cues[] = {{"PIPO.WAV", pipo}, {"PIRORIRO.WAV", piroriro}, {"THUNDER.WAV", thunder},
        {"CHM.WAV", chime}};
    bool ok = true;
    for (const Cue& cue : cues)
        ok = writeWav(dir + "/" + cue.name, cue.make()) && ok;
    return ok ? 0 : 1;
}
