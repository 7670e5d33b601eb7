#include "talktable/TalkTable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Files.h"
#include "platform/StreamIO.h"
#include "platform/formats/ByteReader.h"

namespace tarnis {

namespace {

constexpr size_t kHeaderSize = sizeof(STalkTableHeader);
// Entries are read in slices of this many, so that the whole table is never
// held twice and a slice stays in the processor's cache while it is picked apart.
constexpr size_t kEntriesPerSlice = 8192;

int32_t LoadI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

CTalkTable::CTalkTable() = default;

CTalkTable::~CTalkTable()
{
    Close();
}

void CTalkTable::Close()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    entries.reset();
    header = STalkTableHeader{};
    fileSize = 0;
    entrySize = 0;
}

bool CTalkTable::Open(const std::string& path)
{
    Close();
    FILE* stream = OpenFile(path, "rb");
    if (!stream) return false;
    auto fail = [&] {
        std::fclose(stream);
        return false;
    };

    const int64_t size = StreamSize(stream);
    if (size < 0) return fail();

    uint8_t head[kHeaderSize];
    if (ReadStreamAt(stream, 0, head, kHeaderSize) != kHeaderSize) return fail();
    TByteReader reader(head, kHeaderSize);
    STalkTableHeader h{};
    if (!reader.BytesEqual("TLK ")) return fail();
    std::memcpy(h.fileType, head, 4);
    std::memcpy(h.fileVersion, reader.Take(4), 4);
    h.languageId = reader.U32();
    h.stringCount = reader.I32();
    h.stringDataOffset = reader.I32();
    if (!reader.Ok()) return fail();

    const size_t stride =
        std::memcmp(h.fileVersion, "V3.0", 4) == 0 ? sizeof(STalkTableEntryV3) : sizeof(STalkTableEntry);
    // A count the file can't hold is refused before anything is allocated.
    if (h.stringCount < 0) return fail();
    const auto count = static_cast<uint64_t>(h.stringCount);
    if (kHeaderSize + count * stride > static_cast<uint64_t>(size)) return fail();

    if (count > static_cast<uint64_t>(kMaxHeldEntries)) {
        // Read on demand: the cost no longer grows with what the header declares.
        file = stream;
        header = h;
        fileSize = size;
        entrySize = stride;
        return true;
    }
    std::unique_ptr<SEntryRef[]> table(new (std::nothrow) SEntryRef[count == 0 ? 1 : count]);
    if (!table) return fail();
    const size_t sliceBytes = static_cast<size_t>(std::min<uint64_t>(count, kEntriesPerSlice) * stride);
    std::unique_ptr<uint8_t[]> slice(new (std::nothrow) uint8_t[sliceBytes == 0 ? 1 : sliceBytes]);
    if (!slice) return fail();
    for (uint64_t first = 0; first < count; first += kEntriesPerSlice) {
        const uint64_t n = std::min<uint64_t>(kEntriesPerSlice, count - first);
        const size_t bytes = static_cast<size_t>(n * stride);
        // A file that shrank since its size was taken ends the read short.
        if (ReadStreamAt(stream, kHeaderSize + first * stride, slice.get(), bytes) != bytes) return fail();
        // The slice is checked once; the entries inside it are then at fixed places.
        TByteReader entryReader(slice.get(), bytes);
        const uint8_t* p = entryReader.Take(bytes);
        if (!p) return fail();
        SEntryRef* out = table.get() + first;
        for (uint64_t i = 0; i < n; ++i, p += stride) {
            out[i].stringOffset = LoadI32(p + 28);
            out[i].stringLength = LoadI32(p + 32);
        }
    }

    file = stream;
    header = h;
    entries = std::move(table);
    fileSize = size;
    entrySize = stride;
    return true;
}

bool CTalkTable::Entry(int32_t reference, SEntryRef& entry) const
{
    if (entries) {
        entry = entries[reference];
        return true;
    }
    uint8_t p[8];
    const uint64_t at = kHeaderSize + static_cast<uint64_t>(reference) * entrySize + 28;
    if (ReadStreamAt(file, at, p, sizeof p) != sizeof p) return false;
    entry.stringOffset = LoadI32(p);
    entry.stringLength = LoadI32(p + 4);
    return true;
}

std::string CTalkTable::GetString(int32_t reference)
{
    if (!file) return std::string();
    if (reference < 0 || reference >= header.stringCount) return std::string();
    SEntryRef e{};
    if (!Entry(reference, e)) return std::string();
    // Negative fields and sums past 32 bits point outside any text the format can address.
    if (header.stringDataOffset < 0 || e.stringOffset < 0 || e.stringLength <= 0) return std::string();
    const int64_t position = static_cast<int64_t>(header.stringDataOffset) + e.stringOffset;
    const int64_t end = position + e.stringLength;
    if (end > INT32_MAX || end > fileSize) return std::string();

    std::string text(static_cast<size_t>(e.stringLength), '\0');
    if (ReadStreamAt(file, static_cast<uint64_t>(position), text.data(), text.size()) != text.size())
        return std::string();
    return text;
}

}  // namespace tarnis
