// PNG without compression: a zlib stream of stored blocks carries the rows,
// each led by filter type 0. Checksums are computed here. With a compressor
// the rows are filtered (None, Sub, Up, Average or Paeth, whichever gives the
// smallest bytes) and the compressor makes the zlib stream. The one writer
// among the readers of platform/formats/: it takes only the framework's own
// pixels, so it has no fuzz target.
#include "platform/formats/PngWriter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tarnis {

namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    PutBE32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, Crc32(out.data() + start, out.size() - start));
}

uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The rows of `raw` (each a filter byte 0 and its RGB bytes) each with the
// filter that gives the smallest sum of its bytes taken as signed.
std::vector<uint8_t> Filtered(const std::vector<uint8_t>& raw, size_t rowBytes, int32_t height)
{
    const size_t n = rowBytes - 1;
    std::vector<uint8_t> out;
    out.reserve(raw.size());
    std::vector<uint8_t> candidate(n), best(n);
    const std::vector<uint8_t> zero(n, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = raw.data() + static_cast<size_t>(y) * rowBytes + 1;
        const uint8_t* up = y > 0 ? raw.data() + static_cast<size_t>(y - 1) * rowBytes + 1 : zero.data();
        uint64_t bestSum = UINT64_MAX;
        uint8_t bestType = 0;
        for (uint8_t type = 0; type <= 4; ++type) {
            uint64_t sum = 0;
            for (size_t i = 0; i < n; ++i) {
                const int a = i >= 3 ? row[i - 3] : 0, b = up[i], c = i >= 3 ? up[i - 3] : 0;
                const int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : Paeth(a, b, c);
                candidate[i] = static_cast<uint8_t>(row[i] - predicted);
                sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(candidate[i])));
            }
            if (sum < bestSum) {
                bestSum = sum;
                bestType = type;
                best.swap(candidate);
            }
        }
        out.push_back(bestType);
        out.insert(out.end(), best.begin(), best.end());
    }
    return out;
}

bool WritePngWith(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                  TPngCompressor compressor)
{
    if (!pixels || width <= 0 || height <= 0 || pitch < width) return false;

    // Raw image: per row a filter byte and width RGB triplets.
    const size_t rowBytes = 1 + static_cast<size_t>(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve(rowBytes * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (int32_t x = 0; x < width; ++x) {
            raw.push_back(static_cast<uint8_t>(row[x] >> 16));
            raw.push_back(static_cast<uint8_t>(row[x] >> 8));
            raw.push_back(static_cast<uint8_t>(row[x]));
        }
    }

    std::vector<uint8_t> z;
    if (compressor && !compressor(Filtered(raw, rowBytes, height), z)) z.clear();
    if (z.empty()) {
        // zlib stream: header, stored blocks of at most 65535 bytes, Adler-32.
        z = {0x78, 0x01};
        size_t offset = 0;
        do {
            size_t n = std::min<size_t>(65535, raw.size() - offset);
            bool last = offset + n == raw.size();
            z.push_back(last ? 1 : 0);
            z.push_back(static_cast<uint8_t>(n));
            z.push_back(static_cast<uint8_t>(n >> 8));
            z.push_back(static_cast<uint8_t>(~n));
            z.push_back(static_cast<uint8_t>(~n >> 8));
            z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                     raw.begin() + static_cast<std::ptrdiff_t>(offset + n));
            offset += n;
        } while (offset < raw.size());
        uint32_t a = 1, b = 0;
        for (uint8_t byte : raw) {
            a = (a + byte) % 65521;
            b = (b + a) % 65521;
        }
        PutBE32(z, (b << 16) | a);
    }

    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBE32(header, static_cast<uint32_t>(width));
    PutBE32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", z);
    PutChunk(file, "IEND", {});

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace

bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch)
{
    return WritePngWith(path, pixels, width, height, pitch, nullptr);
}

bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
              TPngCompressor compressor)
{
    return WritePngWith(path, pixels, width, height, pitch, compressor);
}

}  // namespace tarnis
