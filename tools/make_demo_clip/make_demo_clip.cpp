// make_demo_clip: writes the demonstration clip shipped as data/demo_44100.wav.
//
//   make_demo_clip OUTPUT.wav
//   make_demo_clip --help
//
// Four seconds of 44100 Hz stereo 16-bit music-like test signal: a four-chord
// progression (C, A minor, F, G, one second each) of plucked notes with decaying
// harmonics spread across the stereo field, a bass an octave below each root, and a
// noise hi-hat on every eighth note that puts energy up to the top of the band, where
// a rate converter's filters are tested hardest. Everything is computed from the
// sample index alone (the noise is a fixed linear congruential sequence), so the same
// build always writes the same file; the peak is scaled to -1 dBFS.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 4;
constexpr int kFrames = kRate * kSeconds;
constexpr double kPi = 3.14159265358979323846;

double midi_hz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A plucked note from `start` (seconds) with fundamental f: six harmonics, the higher
// ones decaying faster, with a 5 ms attack.
void add_note(std::vector<double> &left, std::vector<double> &right, double start, double length, double f,
              double level, double pan)
{
    const int first = static_cast<int>(start * kRate);
    const int count = static_cast<int>(length * kRate);
    const double gl = level * std::cos(pan * kPi / 2);
    const double gr = level * std::sin(pan * kPi / 2);
    for (int i = 0; i < count && first + i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) {
            if (h * f > 0.45 * kRate) break;
            v += std::sin(2 * kPi * h * f * t) * std::exp(-t * (1.5 + 1.2 * h)) / h;
        }
        const double attack = std::min(1.0, t / 0.005);
        const double release = std::min(1.0, (length - t) / 0.02);
        v *= attack * release;
        left[first + i] += gl * v;
        right[first + i] += gr * v;
    }
}

}  // namespace

constexpr const char *kUsage =
    "usage: make_demo_clip OUTPUT.wav\n"
    "Writes the four-second 44100 Hz stereo 16-bit demonstration clip to OUTPUT.wav.\n";

bool is_help(const char *arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && is_help(argv[1])) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Anything else that looks like an option is one this program does not know; "-" alone
    // stays a name (standard output, to libsndfile).
    const bool unknown_option = argc >= 2 && argv[1][0] == '-' && argv[1][1] != '\0' && !is_help(argv[1]);
    if (argc != 2 || unknown_option) {
        if (unknown_option) std::fprintf(stderr, "make_demo_clip: unknown option %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<double> left(kFrames, 0.0);
    std::vector<double> right(kFrames, 0.0);

    // Chords as MIDI notes: C major, A minor, F major, G major.
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (int c = 0; c < 4; ++c) {
        for (int beat = 0; beat < 4; ++beat) {
            const double start = c + 0.25 * beat;
            // An arpeggio across the field, then the chord tone an octave up on beat 3.
            const int note = chords[c][beat % 3] + (beat == 3 ? 12 : 0);
            add_note(left, right, start, 0.5, midi_hz(note), 0.30, 0.2 + 0.2 * beat);
        }
        add_note(left, right, c, 1.0, midi_hz(chords[c][0] - 24), 0.45, 0.5);
    }

    // Hi-hat: a 30 ms burst of first-differenced noise on every eighth note.
    uint32_t seed = 12345;
    for (int e = 0; e < kSeconds * 8; ++e) {
        const int first = e * kRate / 8;
        double prev = 0.0;
        for (int i = 0; i < kRate * 3 / 100 && first + i < kFrames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / (1u << 23) - 1.0;
            const double v = (noise - prev) * std::exp(-static_cast<double>(i) / (kRate * 0.006)) * 0.06;
            prev = noise;
            left[first + i] += (e % 2 ? 0.6 : 1.0) * v;
            right[first + i] += (e % 2 ? 1.0 : 0.6) * v;
        }
    }

    double peak = 0.0;
    for (int i = 0; i < kFrames; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    const double gain = std::pow(10.0, -1.0 / 20.0) * 32767.0 / peak;
    std::vector<short> pcm(2 * static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        // 10 ms fades at both ends.
        const double fade = std::min({1.0, i / (0.01 * kRate), (kFrames - 1 - i) / (0.01 * kRate)});
        pcm[2 * i] = static_cast<short>(std::lround(left[i] * gain * fade));
        pcm[2 * i + 1] = static_cast<short>(std::lround(right[i] * gain * fade));
    }

    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *sf = sf_open(argv[1], SFM_WRITE, &info);
    if (sf == nullptr) {
        std::fprintf(stderr, "make_demo_clip: cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    if (sf_writef_short(sf, pcm.data(), kFrames) != kFrames || sf_close(sf) != 0) {
        std::fprintf(stderr, "make_demo_clip: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
