#include "platform/internal/WaveFormat.h"

#include "platform/ByteReader.h"
#include "platform/Sound.h"

namespace tarnis {

namespace {

bool PlayablePcm(const TWaveInfo& w)
{
    if (w.formatTag == WAVE_FORMAT_PCM)
        return w.bitsPerSample == 8 || w.bitsPerSample == 16 || w.bitsPerSample == 24 || w.bitsPerSample == 32;
    if (w.formatTag == WAVE_FORMAT_IEEE_FLOAT) return w.bitsPerSample == 32;
    return false;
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
        if (id[0] == 'f' && id[1] == 'm' && id[2] == 't' && id[3] == ' ') {
            if (length < 16 || !chunks.Contains(body, length)) return refuse("its format chunk is cut short");
            w.formatTag = chunks.U16();
            w.channels = chunks.U16();
            w.sampleRate = chunks.U32();
            chunks.U32();  // average bytes per second: derived, not trusted
            w.blockAlign = chunks.U16();
            w.bitsPerSample = chunks.U16();
            if (w.formatTag == WAVE_FORMAT_EXTENSIBLE) {
                // cbSize, valid bits, channel mask, then the sub-format GUID whose
                // first two bytes are the format tag.
                if (length < 40) return refuse("its format chunk is cut short");
                chunks.Skip(8);
                w.formatTag = chunks.U16();
            }
            haveFormat = chunks.Ok();
        } else if (id[0] == 'd' && id[1] == 'a' && id[2] == 't' && id[3] == 'a') {
            if (!haveFormat) return refuse("the samples come before the format chunk");
            // A data chunk claiming more than remains plays what the image holds.
            const uint64_t available = chunks.Remaining();
            uint64_t count = length < available ? length : available;
            if (PlayablePcm(w)) {
                const uint64_t frame = static_cast<uint64_t>(w.channels) * (w.bitsPerSample / 8);
                if (frame != 0) count -= count % frame;
            }
            w.data = data + body;
            w.dataSize = static_cast<size_t>(count);
            break;
        }
        // Chunks are padded to an even length.
        if (!chunks.Seek(static_cast<uint64_t>(body) + length + (length & 1))) break;
    }
    if (!haveFormat) return refuse("no format chunk");
    if (!w.data) return refuse("no data chunk");
    if (w.channels < 1 || w.channels > 8) return refuse("not 1 to 8 channels");
    if (w.sampleRate < 100 || w.sampleRate > 1000000) return refuse("a sample rate outside 100 to 1000000 Hz");
    const bool adpcm = w.formatTag == WAVE_FORMAT_ADPCM || w.formatTag == WAVE_FORMAT_IMA_ADPCM;
    if (!PlayablePcm(w) && !adpcm)
        return refuse("a sample format other than PCM of 8, 16, 24 or 32 bits, 32-bit float or ADPCM");
    if (adpcm && w.blockAlign == 0) return refuse("ADPCM without a block size");
    out = w;
    return true;
}

bool SoundPlayable(const void* sound, size_t size, const char** reason)
{
    TWaveInfo wave;
    return ParseWave(static_cast<const uint8_t*>(sound), size, wave, reason);
}

}  // namespace tarnis
