/*
 * Computes the demo's music and its click sound as 16-bit samples, with no recorded material.
 * Notes are added into a buffer of doubles, where they may overlap and exceed 1; ToSamples then
 * scales the finished mix to a chosen peak. Gains therefore set only the balance between notes,
 * not the final loudness. The noise has a fixed seed, so it is the same on every call.
 */
#include "tools/demogame/Music.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Note 69 is 440 Hz and twelve steps double the frequency, so 57 gives 220 Hz.
double NoteFrequency(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A plucked note: a few harmonics that die away, the higher ones faster.
void AddPluck(std::vector<double>& out, double start, double length, int midi, double gain)
{
    const double f = NoteFrequency(midi);
    const size_t first = static_cast<size_t>(start * kSoundRate);
    const size_t count = static_cast<size_t>(length * kSoundRate);
    // A note that runs past the end of the buffer is cut there; the buffer never grows.
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSoundRate;
        // A ramp of 4 ms avoids a click at the start. There is none at the end, so `length` must
        // let the note die away: after 1.2 seconds the fundamental is down to exp(-3.6), about
        // 0.03.
        const double attack = std::min(1.0, t / 0.004);
        const double v = std::sin(2 * kPi * f * t) * std::exp(-t * 3.0) +
                         0.35 * std::sin(4 * kPi * f * t) * std::exp(-t * 6.0) +
                         0.12 * std::sin(6 * kPi * f * t) * std::exp(-t * 10.0);
        out[first + i] += gain * attack * v;
    }
}

// A soft pad under each chord: slightly detuned sines that swell and fade.
void AddPad(std::vector<double>& out, double start, double length, const int* notes, int count, double gain)
{
    const size_t first = static_cast<size_t>(start * kSoundRate);
    const size_t n = static_cast<size_t>(length * kSoundRate);
    for (size_t i = 0; i < n && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSoundRate;
        const double env = std::sin(kPi * std::min(1.0, t / length));
        double v = 0;
        for (int k = 0; k < count; ++k) {
            const double f = NoteFrequency(notes[k]);
            // The pair lies 0.2% below and above the note, so it beats slowly: 219.56 and 220.44
            // Hz for 220, or 0.88 times a second. Adding k gives the notes different starting
            // phases.
            v += std::sin(2 * kPi * f * 0.998 * t) + std::sin(2 * kPi * f * 1.002 * t + k);
        }
        out[first + i] += gain * env * env * v / (2.0 * count);
    }
}

std::vector<int16_t> ToSamples(const std::vector<double>& in, double peak)
{
    // Starting above zero avoids a division by zero: a silent mix stays silent.
    double loudest = 1e-9;
    for (double v : in) loudest = std::max(loudest, std::fabs(v));
    std::vector<int16_t> out(in.size());
    // `peak` must not exceed 1, or the loudest sample may not fit 16 bits; 0.7 puts it at 22937.
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(in[i] / loudest * peak * 32767.0));
    return out;
}

}  // namespace

std::vector<int16_t> SynthesizeBackground()
{
    // Am - F - C - G, two seconds each, eighth notes rising and falling.
    static const int kChords[4][4] = {{57, 60, 64, 69}, {53, 57, 60, 65}, {48, 52, 55, 60}, {55, 59, 62, 67}};
    static const int kPattern[8] = {0, 1, 2, 3, 2, 1, 2, 3};
    const double chordLength = 2.0, step = chordLength / 8, tail = 2.0;
    std::vector<double> mix(static_cast<size_t>((4 * chordLength + tail) * kSoundRate), 0.0);
    for (int c = 0; c < 4; ++c) {
        const double start = c * chordLength;
        // Each pad lasts 0.6 seconds into the next chord, so the changes blend.
        AddPad(mix, start, chordLength + 0.6, kChords[c], 4, 0.55);
        AddPluck(mix, start, 1.6, kChords[c][0] - 12, 0.45);  // bass
        for (int s = 0; s < 8; ++s) AddPluck(mix, start + s * step, 1.2, kChords[c][kPattern[s]] + 12, 0.32);
    }
    AddPluck(mix, 4 * chordLength, tail, 69 + 12, 0.3);  // home again
    AddPluck(mix, 4 * chordLength, tail, 57, 0.3);

    // A little echo, then a fade at the very end.
    const size_t delay = static_cast<size_t>(0.375 * kSoundRate);
    // Going forwards in place feeds the echo back into itself: repeats follow every 0.375 seconds
    // at 0.28, then about 0.08 of the original.
    for (size_t i = delay; i < mix.size(); ++i) mix[i] += 0.28 * mix[i - delay];
    const size_t fade = static_cast<size_t>(0.8 * kSoundRate);
    // Runs backwards from the last sample, which becomes exactly 0. It has to follow the echo,
    // which would otherwise add sound that has not been faded.
    for (size_t i = 0; i < fade; ++i) mix[mix.size() - 1 - i] *= static_cast<double>(i) / fade;
    return ToSamples(mix, 0.7);
}

std::vector<int16_t> SynthesizeClick()
{
    // A falling tick with a breath of noise at its start.
    const size_t n = static_cast<size_t>(0.06 * kSoundRate);
    std::vector<double> mix(n);
    uint32_t noise = 12345;
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kSoundRate;
        const double f = 900 + 900 * std::exp(-t * 90);
        // The pitch falls from 1800 Hz towards 900, so the phase is summed step by step; sin(2 *
        // pi * f * t) with a changing f would give the wrong pitch.
        phase += 2 * kPi * f / kSoundRate;
        noise = noise * 1103515245u + 12345u;
        // Fifteen bits of the state become a value from -1 up to just below 1.
        const double white = ((noise >> 16) & 0x7FFF) / 16384.0 - 1.0;
        mix[i] = std::sin(phase) * std::exp(-t * 70) + 0.4 * white * std::exp(-t * 900);
    }
    return ToSamples(mix, 0.6);
}
