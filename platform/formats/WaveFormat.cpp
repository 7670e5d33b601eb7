// The RIFF WAVE reader (internal/WaveFormat.h): the chunks of a sound file
// from outside, every size checked against the image. Fuzzed by
// fuzz/fuzz_wave.cpp.
#include "platform/formats/internal/WaveFormat.h"

#include <algorithm>

#include "platform/formats/ByteReader.h"

namespace tarnis {

namespace {

bool Id(const uint8_t* id, const char* name)
{
    return id[0] == name[0] && id[1] == name[1] && id[2] == name[2] && id[3] == name[3];
}

// Frames of ADPCM in a block of `bytes` (the last one may be cut short).
uint64_t AdpcmFrames(const TWaveInfo& w, uint64_t bytes)
{
    const uint64_t ch = w.channels;
    if (w.formatTag == WAVE_FORMAT_IMA_ADPCM) {
        // A header of 4 bytes per channel holds the first frame; then groups
        // of 4 bytes per channel, 8 frames each.
        if (bytes < 4 * ch) return 0;
        return 1 + (bytes - 4 * ch) / (4 * ch) * 8;
    }
    if (w.formatTag == WAVE_FORMAT_ADPCM) {
        // A header of 7 bytes per channel holds the first two frames; then a
        // nibble per sample, channels interleaved.
        if (bytes < 7 * ch) return 0;
        return 2 + (bytes - 7 * ch) * 2 / ch;
    }
    return 0;
}

}  // namespace

bool ParseWave(const uint8_t* data, size_t size, TWaveInfo& out, const char** reason)
{
    auto refuse = [reason](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    if (reason) *reason = nullptr;
    if (!data) return refuse("no data");
    TByteReader r(data, size);
    if (!r.BytesEqual("RIFF")) return refuse("not a RIFF file");
    const uint64_t claimed = static_cast<uint64_t>(r.U32()) + 8;
    if (!r.BytesEqual("WAVE")) return refuse("a RIFF file, but not a wave");
    // The image ends where the RIFF header says, but never beyond the buffer.
    const size_t end = claimed < size ? static_cast<size_t>(claimed) : size;
    TByteReader chunks(data, end);
    chunks.Seek(12);

    TWaveInfo w;
    w.imageSize = end;
    bool haveFormat = false;
    while (chunks.Ok() && chunks.Remaining() >= 8) {
        const uint8_t* id = chunks.Take(4);
        const uint64_t length = chunks.U32();
        const size_t body = chunks.Pos();
        if (Id(id, "fmt ")) {
            if (length < 16 || !chunks.Contains(body, length)) return refuse("its format chunk is cut short");
            w.formatTag = chunks.U16();
            w.channels = chunks.U16();
            w.sampleRate = chunks.U32();
            w.bytesPerSecond = chunks.U32();
            w.blockAlign = chunks.U16();
            w.bitsPerSample = chunks.U16();
            w.format = data + body;
            w.formatSize = static_cast<size_t>(length);
            if (w.formatTag == WAVE_FORMAT_EXTENSIBLE) {
                // cbSize, valid bits, channel mask, then the sub-format GUID whose
                // first two bytes are the format tag.
                if (length < 40) return refuse("its format chunk is cut short");
                chunks.Skip(8);
                w.formatTag = chunks.U16();
            }
            haveFormat = chunks.Ok();
        } else if (Id(id, "fact")) {
            if (length >= 4 && chunks.Contains(body, 4)) {
                w.hasFact = true;
                w.factFrames = chunks.U32();
            }
        } else if (Id(id, "data")) {
            if (!haveFormat) return refuse("the samples come before the format chunk");
            // A data chunk claiming more than remains plays what the image holds.
            const uint64_t available = chunks.Remaining();
            uint64_t count = length < available ? length : available;
            const uint32_t frame = WaveFrameBytes(w);
            if (frame != 0) count -= count % frame;
            w.data = data + body;
            w.dataSize = static_cast<size_t>(count);
            break;
        }
        // Chunks are padded to an even length.
        if (!chunks.Seek(static_cast<uint64_t>(body) + length + (length & 1))) break;
    }
    if (!haveFormat) return refuse("no format chunk");
    if (!w.data) return refuse("no data chunk");
    if (w.channels == 0) return refuse("no channels");
    if (w.sampleRate == 0) return refuse("a sample rate of 0");
    out = w;
    return true;
}

uint32_t WaveFrameBytes(const TWaveInfo& w)
{
    switch (w.formatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        return static_cast<uint32_t>(w.channels) * ((w.bitsPerSample + 7u) / 8u);
    default:
        return 0;
    }
}

uint32_t AdpcmFramesPerBlock(const TWaveInfo& w)
{
    if (w.channels == 0) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(AdpcmFrames(w, w.blockAlign), UINT32_MAX));
}

uint64_t WaveFrames(const TWaveInfo& w)
{
    // Frames of one size: the samples say it all ("fact" chunks of such
    // files are not read by the system either).
    if (const uint32_t frame = WaveFrameBytes(w)) return w.dataSize / frame;
    uint64_t frames = 0;
    bool known = true;
    if (w.formatTag == WAVE_FORMAT_ADPCM || w.formatTag == WAVE_FORMAT_IMA_ADPCM) {
        // Whole blocks, then what the last one holds.
        if (w.blockAlign != 0 && AdpcmFramesPerBlock(w) != 0)
            frames = w.dataSize / w.blockAlign * AdpcmFramesPerBlock(w) + AdpcmFrames(w, w.dataSize % w.blockAlign);
    } else {
        known = false;
    }
    if (!w.hasFact) return frames;
    // The last block is padded: the "fact" chunk tells where the sound ends.
    return known ? std::min<uint64_t>(frames, w.factFrames) : w.factFrames;
}

uint64_t WaveDurationMs(const TWaveInfo& w)
{
    if (w.sampleRate == 0) return 0;
    const bool layoutKnown = WaveFrameBytes(w) != 0 || w.formatTag == WAVE_FORMAT_ADPCM ||
                             w.formatTag == WAVE_FORMAT_IMA_ADPCM;
    if (layoutKnown || w.hasFact) return WaveFrames(w) * 1000 / w.sampleRate;
    if (w.bytesPerSecond == 0) return 0;
    return static_cast<uint64_t>(w.dataSize) * 1000 / w.bytesPerSecond;
}

}  // namespace tarnis
