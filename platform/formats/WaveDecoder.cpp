// The wave decoder (internal/WaveDecoder.h): the samples of an image the wave
// reader accepted, into the formats a sound device takes. Fuzzed by
// fuzz/fuzz_wavedecode.cpp.
#include "platform/formats/internal/WaveDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/formats/ByteReader.h"

namespace tarnis {

namespace {

// Step sizes for IMA ADPCM, each roughly a tenth above the one before. The index into them must
// stay within 0 to 88, so ImaBlock limits it both when reading a header and after each nibble.
constexpr int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole nibble. Bit 8 is only the sign, so both halves match: small differences
// lower the step index by 1, large ones raise it by 2 to 8.
constexpr int8_t kImaIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Factors in 1/256 for the next delta, indexed by the raw nibble: 230 shrinks it to about 0.9, 768
// triples it. Nibble 8 stands for -8, the largest magnitude, hence the peak in the middle.
constexpr int32_t kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                       768, 614, 512, 409, 307, 230, 230, 230};
// Weights of the last two samples in 1/256. The pair {512, -256} continues a straight line: after
// 90 and 100 it predicts (100 * 512 - 90 * 256) >> 8 = 110.
constexpr int16_t kMsCoefficients[7][2] = {{256, 0},  {512, -256}, {0, 0},     {192, 64},
                                           {240, 0}, {460, -208}, {392, -232}};
// Large enough for any sound, small enough that the step arithmetic never overflows.
constexpr int64_t kMsDeltaMost = INT32_MAX / 768;

// Takes 64 bits so that callers can add a prediction and a difference first and saturate once,
// instead of wrapping around.
int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Expands one mu-law byte, which is stored inverted. 0xFF becomes 0, so t is 0x84 and the result
// 0; 0x00 becomes 0xFF, so t is 252 << 7 = 32256 and the result -32124.
int16_t MuLaw(uint8_t u)
{
    u = static_cast<uint8_t>(~u);
    int32_t t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

// Expands one A-law byte. 0xD5 ^ 0x55 is 0x80, segment 0 with the sign bit set, which gives +8;
// 0xAA gives 0xFF, so (240 + 0x108) << 6 = 32256. Here a set sign bit means positive, the opposite
// of MuLaw after its inversion.
int16_t ALaw(uint8_t a)
{
    a ^= 0x55;
    int32_t t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else if (segment == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

void Put16(uint8_t* at, int16_t v)
{
    // Writing bytes one by one needs no alignment of `at` and gives low byte first on any host.
    const auto u = static_cast<uint16_t>(v);
    at[0] = static_cast<uint8_t>(u);
    at[1] = static_cast<uint8_t>(u >> 8);
}

// Float samples a converter can take: NaN is silence, the rest within ±2.
float TameFloat(double v)
{
    // Must come before the clamp, which would pass NaN through. Clamping as a double then keeps
    // huge 64-bit values and infinities from reaching the narrowing to float.
    if (!(v == v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -2.0, 2.0));
}

// The coefficient pairs of Microsoft ADPCM: the format chunk's own, or the
// standard seven when it has none. False when it claims more than it holds.
bool MsCoefficients(const TWaveInfo& w, std::vector<std::pair<int16_t, int16_t>>* out)
{
    TByteReader r(w.format, w.formatSize);
    // The count sits at byte 20, so a chunk shorter than 22 bytes can't hold one and the standard
    // pairs apply.
    if (w.formatSize < 22) {
        if (out)
            for (const auto& c : kMsCoefficients) out->emplace_back(c[0], c[1]);
        return true;
    }
    const uint16_t count = r.U16At(20);
    // Each pair takes 4 bytes from offset 22 on; 7 pairs need a chunk of at least 50 bytes. With a
    // null `out` only these checks run, which is how WaveDecodable uses it.
    if (count == 0 || count > 256 || !r.Contains(22, uint64_t{count} * 4)) return false;
    if (out) {
        r.Seek(22);
        for (uint16_t i = 0; i < count; ++i) {
            // Read into a variable first, because the order in which function arguments are
            // evaluated is not fixed and the two numbers could swap.
            const int16_t c1 = r.I16();
            out->emplace_back(c1, r.I16());
        }
    }
    return true;
}

// Bytes per sample after decoding, not in the file: 24-bit PCM widens to 4 and 64-bit float
// narrows to 4. It must agree with the format DecodeWave sets, since the output buffer is sized by
// it.
uint32_t DecodedSampleBytes(const TWaveInfo& w)
{
    if (w.formatTag == WAVE_FORMAT_PCM) return w.bitsPerSample == 8 ? 1 : w.bitsPerSample == 16 ? 2 : 4;
    if (w.formatTag == WAVE_FORMAT_IEEE_FLOAT) return 4;
    return 2;
}

// One block of IMA ADPCM: `frames` frames (at most what it holds) to `out`.
// False for a block that can't be read.
bool ImaBlock(const uint8_t* block, size_t bytes, uint16_t ch, uint64_t frames, uint8_t* out)
{
    const size_t stride = size_t{ch} * 2;
    for (uint16_t c = 0; c < ch; ++c) {
        const uint8_t* head = block + 4 * c;
        int32_t predictor = static_cast<int16_t>(head[0] | head[1] << 8);
        // The header byte can be as high as 255, which would read beyond the step table.
        int32_t index = std::min<int32_t>(head[2], 88);
        Put16(out + c * 2, static_cast<int16_t>(predictor));
        // Groups of 4 bytes per channel, 8 frames each, low nibble first.
        uint64_t frame = 1;
        // For stereo, channel 1 starts at byte 12 and moves on by 8, skipping the other channel's
        // groups.
        for (size_t group = 4 * size_t{ch} + 4 * size_t{c}; group + 4 <= bytes && frame < frames; group += 4 * size_t{ch}) {
            for (int k = 0; k < 8 && frame < frames; ++k, ++frame) {
                const int nibble = (block[group + k / 2] >> ((k & 1) * 4)) & 0x0F;
                const int32_t step = kImaSteps[index];
                // The difference is built from shifted steps. With step 7, nibble 7 gives 0 + 1 +
                // 3 + 7 = 11 and nibble 15 gives -11; either moves the index up by 8.
                int32_t diff = step >> 3;
                if (nibble & 1) diff += step >> 2;
                if (nibble & 2) diff += step >> 1;
                if (nibble & 4) diff += step;
                if (nibble & 8) diff = -diff;
                predictor = Clamp16(int64_t{predictor} + diff);
                index = std::clamp<int32_t>(index + kImaIndexMoves[nibble], 0, 88);
                Put16(out + frame * stride + c * 2, static_cast<int16_t>(predictor));
            }
        }
    }
    return true;
}

// One block of Microsoft ADPCM, as ImaBlock.
bool MsBlock(const uint8_t* block, size_t bytes, uint16_t ch, uint64_t frames,
             const std::vector<std::pair<int16_t, int16_t>>& coefficients, uint8_t* out)
{
    // Fixed at 8 channels, the most WaveDecodable accepts; raising that limit means enlarging this
    // too.
    struct State {
        int64_t c1, c2, delta, s1, s2;
    } state[8];
    const size_t stride = size_t{ch} * 2;
    for (uint16_t c = 0; c < ch; ++c) {
        const uint8_t predictor = block[c];
        // The index comes from the file, so it is checked against the pairs loaded. Earlier
        // channels may already have written output by then, which DecodeWave cuts off.
        if (predictor >= coefficients.size()) return false;
        auto i16 = [&](size_t at) { return int64_t{static_cast<int16_t>(block[at] | block[at + 1] << 8)}; };
        // Header fields are grouped by kind, not by channel. For stereo, the deltas are at bytes 2
        // and 4, s1 at 6 and 8, s2 at 10 and 12, and the nibbles begin at 14.
        state[c] = {coefficients[predictor].first, coefficients[predictor].second, i16(ch + 2u * c),
                    i16(3u * ch + 2u * c), i16(5u * ch + 2u * c)};
        // s2 is the older sample, so it is played first and s1 follows.
        Put16(out + c * 2, static_cast<int16_t>(state[c].s2));
        if (frames > 1) Put16(out + stride + c * 2, static_cast<int16_t>(state[c].s1));
    }
    // Then a nibble per sample, channels interleaved, high nibble first.
    const uint64_t nibbles = (bytes - 7 * size_t{ch}) * 2;
    for (uint64_t n = 0; n < nibbles; ++n) {
        // In stereo, n = 5 is frame 4, channel 1, in the low nibble of byte 16.
        const uint64_t frame = 2 + n / ch;
        if (frame >= frames) break;
        const uint16_t c = static_cast<uint16_t>(n % ch);
        const uint8_t byte = block[7 * size_t{ch} + n / 2];
        const int nibble = (n & 1) ? byte & 0x0F : byte >> 4;
        State& s = state[c];
        const int64_t predicted = (s.s1 * s.c1 + s.s2 * s.c2) >> 8;
        const int16_t sample = Clamp16(predicted + (nibble >= 8 ? nibble - 16 : nibble) * s.delta);
        // Updated only after the sample has used the old delta. The floor of 16 keeps the delta
        // from shrinking to nothing: 230 * 16 >> 8 would be 14.
        s.delta = std::clamp<int64_t>((kMsAdaptation[nibble] * s.delta) >> 8, 16, kMsDeltaMost);
        s.s2 = s.s1;
        s.s1 = sample;
        Put16(out + frame * stride + c * 2, sample);
    }
    return true;
}

}  // namespace

// Gate for the functions below: they rely on the channel limit, sample widths and block layout
// checked here. `reason` may be null; otherwise it is set to null on success and to a fixed text
// on refusal.
bool WaveDecodable(const TWaveInfo& w, const char** reason)
{
    auto refuse = [reason](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    if (reason) *reason = nullptr;
    if (w.channels < 1 || w.channels > 8) return refuse("not 1 to 8 channels");
    if (w.sampleRate < 100 || w.sampleRate > 1000000) return refuse("a sample rate outside 100 to 1000000 Hz");
    const uint16_t bits = w.bitsPerSample;
    switch (w.formatTag) {
    case WAVE_FORMAT_PCM:
        if (bits == 8 || bits == 16 || bits == 24 || bits == 32) return true;
        return refuse("PCM of other than 8, 16, 24 or 32 bits");
    case WAVE_FORMAT_IEEE_FLOAT:
        if (bits == 32 || bits == 64) return true;
        return refuse("float samples of other than 32 or 64 bits");
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        if (bits == 8) return true;
        return refuse("A-law or mu-law of other than 8 bits");
    case WAVE_FORMAT_IMA_ADPCM:
        if (bits != 4) return refuse("IMA ADPCM of other than 4 bits");
        // This also refuses a block size of 0, with which the block loop in DecodeWave would never
        // advance.
        if (AdpcmFramesPerBlock(w) == 0) return refuse("ADPCM blocks too small for their header");
        return true;
    case WAVE_FORMAT_ADPCM:
        if (bits != 4) return refuse("Microsoft ADPCM of other than 4 bits");
        if (AdpcmFramesPerBlock(w) == 0) return refuse("ADPCM blocks too small for their header");
        if (!MsCoefficients(w, nullptr)) return refuse("Microsoft ADPCM whose coefficients are cut short");
        return true;
    default:
        return refuse("a compressed format not decoded here (PCM, float, A-law, mu-law and ADPCM are)");
    }
}

uint64_t DecodedWaveBytes(const TWaveInfo& w)
{
    return WaveFrames(w) * w.channels * DecodedSampleBytes(w);
}

// For PCM of 8, 16 or 32 bits the bytes at `w.data` already have the output layout, so only the
// description is filled in and `samples` stays empty. On false, `out` is left untouched.
bool WaveSamplesAsDecoded(const TWaveInfo& w, TDecodedWave& out)
{
    if (!WaveDecodable(w) || w.formatTag != WAVE_FORMAT_PCM || w.bitsPerSample == 24 || WaveFrames(w) == 0) return false;
    out.format = w.bitsPerSample == 8 ? ESampleFormat::U8 : w.bitsPerSample == 16 ? ESampleFormat::S16 : ESampleFormat::S32;
    out.channels = w.channels;
    out.rate = w.sampleRate;
    out.samples.clear();
    return true;
}

bool DecodeWave(const TWaveInfo& w, TDecodedWave& out)
{
    if (!WaveDecodable(w)) return false;
    const uint64_t frames = WaveFrames(w);
    if (frames == 0) return false;
    out.channels = w.channels;
    out.rate = w.sampleRate;
    // The zero fill matters for 24-bit samples, whose lowest output byte is never written.
    out.samples.assign(static_cast<size_t>(DecodedWaveBytes(w)), 0);
    uint8_t* to = out.samples.data();
    const uint64_t samples = frames * w.channels;
    const uint8_t* from = w.data;
    switch (w.formatTag) {
    case WAVE_FORMAT_PCM:
        if (w.bitsPerSample == 8) {
            out.format = ESampleFormat::U8;
            std::memcpy(to, from, samples);
        } else if (w.bitsPerSample == 16) {
            out.format = ESampleFormat::S16;
            std::memcpy(to, from, samples * 2);
        } else if (w.bitsPerSample == 32) {
            out.format = ESampleFormat::S32;
            std::memcpy(to, from, samples * 4);
        } else {
            // 24-bit samples widen to 32 bits.
            out.format = ESampleFormat::S32;
            // The three bytes go into the upper part of a little-endian 32-bit value, keeping full
            // scale: 0x123456 becomes 0x12345600.
            for (uint64_t i = 0; i < samples; ++i) std::memcpy(to + i * 4 + 1, from + i * 3, 3);
        }
        return true;
    case WAVE_FORMAT_IEEE_FLOAT:
        out.format = ESampleFormat::F32;
        for (uint64_t i = 0; i < samples; ++i) {
            double v;
            if (w.bitsPerSample == 64) {
                std::memcpy(&v, from + i * 8, 8);
            } else {
                float f;
                std::memcpy(&f, from + i * 4, 4);
                v = f;
            }
            const float tame = TameFloat(v);
            std::memcpy(to + i * 4, &tame, 4);
        }
        return true;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        out.format = ESampleFormat::S16;
        for (uint64_t i = 0; i < samples; ++i)
            Put16(to + i * 2, w.formatTag == WAVE_FORMAT_ALAW ? ALaw(from[i]) : MuLaw(from[i]));
        return true;
    default:
        break;
    }
    // ADPCM, a block at a time; the last may be cut short.
    out.format = ESampleFormat::S16;
    std::vector<std::pair<int16_t, int16_t>> coefficients;
    // The result can be ignored because WaveDecodable has already checked the same chunk.
    if (w.formatTag == WAVE_FORMAT_ADPCM) MsCoefficients(w, &coefficients);
    const uint64_t perBlock = AdpcmFramesPerBlock(w);
    const size_t frameBytes = size_t{w.channels} * 2;
    uint64_t done = 0;
    for (size_t at = 0; at < w.dataSize && done < frames; at += w.blockAlign) {
        const size_t bytes = std::min<size_t>(w.blockAlign, w.dataSize - at);
        // Keeps writes within the buffer when the sound ends inside a block: with 505 frames per
        // block and 1000 in all, the second block yields 495.
        const uint64_t want = std::min<uint64_t>(perBlock, frames - done);
        const size_t header = (w.formatTag == WAVE_FORMAT_ADPCM ? 7u : 4u) * w.channels;
        // The block decoders read the header unchecked, and MsBlock subtracts its size from
        // `bytes`, which would wrap around for a shorter block.
        if (bytes < header) break;
        const bool ok = w.formatTag == WAVE_FORMAT_ADPCM
                            ? MsBlock(w.data + at, bytes, w.channels, want, coefficients, to + done * frameBytes)
                            : ImaBlock(w.data + at, bytes, w.channels, want, to + done * frameBytes);
        if (!ok) break;
        done += std::min<uint64_t>(want, perBlock);
    }
    // A bad block ends the sound there.
    out.samples.resize(static_cast<size_t>(std::min(done, frames) * frameBytes));
    // False when not even the first block could be decoded; `out` has been changed by then.
    return !out.samples.empty();
}

}  // namespace tarnis
