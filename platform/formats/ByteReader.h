#pragma once
// One bounded reader for every outside file (talk table, INI, BMP, WAV, PE,
// the kerning tables of fonts). It lives with the readers in platform/formats/;
// the talk table's reader (talktable/) and the X11 layer's icon use it too.
// Every read is checked against the buffer; a failed read sets a sticky error,
// yields zeros and leaves the position where it was. Offsets and sizes are
// taken as 64-bit values so that sums of 32-bit fields never wrap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarnis {

class TByteReader {
public:
    TByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Ok() const { return ok_; }
    void Fail() { ok_ = false; }
    size_t Size() const { return size_; }
    size_t Pos() const { return pos_; }
    size_t Remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
    const uint8_t* Data() const { return data_; }

    // True when [offset, offset + length) lies inside the buffer.
    bool Contains(uint64_t offset, uint64_t length) const
    {
        return offset <= size_ && length <= size_ - offset;
    }

    bool Seek(uint64_t offset)
    {
        if (!ok_ || offset > size_) {
            ok_ = false;
            return false;
        }
        pos_ = static_cast<size_t>(offset);
        return true;
    }

    bool Skip(uint64_t count) { return Seek(static_cast<uint64_t>(pos_) + count); }

    // The next `count` bytes, or nullptr (and the sticky error) when they are not all there.
    const uint8_t* Take(uint64_t count)
    {
        if (!ok_ || !Contains(pos_, count)) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += static_cast<size_t>(count);
        return p;
    }

    uint8_t U8() { return Le<uint8_t>(1); }
    uint16_t U16() { return Le<uint16_t>(2); }
    uint32_t U32() { return Le<uint32_t>(4); }
    uint64_t U64() { return Le<uint64_t>(8); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }

    // Little-endian value at an absolute offset; 0 and the sticky error when outside.
    uint16_t U16At(uint64_t offset) { return At<uint16_t>(offset, 2); }
    uint32_t U32At(uint64_t offset) { return At<uint32_t>(offset, 4); }
    // Big-endian (network order) value at an absolute offset, as in OpenType tables.
    uint16_t U16BeAt(uint64_t offset) { return static_cast<uint16_t>(BeAt(offset, 2)); }
    uint32_t U32BeAt(uint64_t offset) { return static_cast<uint32_t>(BeAt(offset, 4)); }

    bool BytesEqual(std::string_view expected)
    {
        const uint8_t* p = Take(expected.size());
        return p && std::memcmp(p, expected.data(), expected.size()) == 0;
    }

private:
    template <class T>
    T Le(unsigned width)
    {
        const uint8_t* p = Take(width);
        if (!p) return 0;
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
        return static_cast<T>(v);
    }
    template <class T>
    T At(uint64_t offset, unsigned width)
    {
        if (!ok_ || !Contains(offset, width)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v |= static_cast<uint64_t>(data_[offset + i]) << (8 * i);
        return static_cast<T>(v);
    }

    uint64_t BeAt(uint64_t offset, unsigned width)
    {
        if (!ok_ || !Contains(offset, width)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v = (v << 8) | data_[offset + i];
        return v;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace tarnis
