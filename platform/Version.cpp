// The reader of version resources: the RT_VERSION resource of a PE32 or PE32+
// image, and the VS_FIXEDFILEINFO at the head of its version block.
//
// Every field comes from the file, so every offset, size and count is checked
// before it is used; the resource tree is walked exactly three levels deep
// (type, name, language) and may not point anywhere else, so no cycle or depth
// can make the walk run away.
#include "platform/Version.h"

#include <cstring>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/internal/PlatformInternal.h"

namespace tarnis {

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr size_t kSectionHeaderSize = 40;

struct TSection {
    uint32_t virtualAddress;
    uint32_t fileBacked;  // bytes of the section that the file holds
    uint32_t rawPointer;
};

TByteReader ReaderOf(const std::string& bytes)
{
    return TByteReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The file offset of [rva, rva + length) and how far the section's file bytes
// reach past `rva`; false when the range is not inside one section's file bytes.
bool MapRva(const std::vector<TSection>& sections, uint64_t rva, uint64_t length, uint64_t& offset,
            uint64_t& available)
{
    for (const TSection& s : sections) {
        if (rva < s.virtualAddress || rva - s.virtualAddress >= s.fileBacked) continue;
        const uint64_t into = rva - s.virtualAddress;
        available = s.fileBacked - into;
        if (length > available) return false;
        offset = static_cast<uint64_t>(s.rawPointer) + into;
        return true;
    }
    return false;
}

// The entry that a resource directory at `dirOffset` leads on to: the first
// with id `id` (or simply the first entry when `id` is negative). `subdirectory`
// says whether the entry must lead to another directory or to data.
bool FollowEntry(TByteReader& tree, uint64_t dirOffset, int64_t id, bool subdirectory, uint64_t& next)
{
    if (!tree.Contains(dirOffset, 16)) return false;
    const uint32_t named = tree.U16At(dirOffset + 12);
    const uint32_t ids = tree.U16At(dirOffset + 14);
    const uint64_t count = static_cast<uint64_t>(named) + ids;
    if (count == 0 || !tree.Contains(dirOffset + 16, count * 8)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = dirOffset + 16 + i * 8;
        const uint32_t name = tree.U32At(entry);
        const uint32_t target = tree.U32At(entry + 4);
        if (id >= 0 && ((name & kHighBit) || name != static_cast<uint32_t>(id))) continue;
        if (((target & kHighBit) != 0) != subdirectory) return false;
        next = target & ~kHighBit;
        return tree.Ok();
    }
    return false;
}

}  // namespace

bool ExtractVersionResourceFrom(const TPeFetch& fetch, uint64_t size, std::string& block)
{
    auto read = [&](uint64_t offset, uint64_t length, std::string& out) {
        return offset <= size && length <= size - offset && fetch(offset, length, out);
    };

    // DOS header: "MZ" and the offset of the PE header.
    std::string dos;
    if (!read(0, 64, dos)) return false;
    TByteReader dosReader = ReaderOf(dos);
    if (!dosReader.BytesEqual("MZ")) return false;
    const uint64_t peOffset = dosReader.U32At(0x3C);

    // PE signature and file header.
    std::string fileHeader;
    if (!read(peOffset, 24, fileHeader)) return false;
    TByteReader fh = ReaderOf(fileHeader);
    if (!fh.BytesEqual(std::string_view("PE\0\0", 4))) return false;
    const uint32_t sectionCount = fh.U16At(6);
    const uint32_t optionalSize = fh.U16At(20);
    if (sectionCount == 0) return false;

    // Optional header and section table, read together.
    std::string headers;
    if (!read(peOffset + 24, optionalSize + static_cast<uint64_t>(sectionCount) * kSectionHeaderSize, headers))
        return false;
    TByteReader h = ReaderOf(headers);
    uint64_t countOffset = 0;
    switch (h.U16At(0)) {
    case kPe32Magic: countOffset = 92; break;
    case kPe32PlusMagic: countOffset = 108; break;
    default: return false;
    }
    const uint64_t directories = countOffset + 4;
    const uint64_t resourceEntry = directories + kResourceDirectory * 8;
    // The resource entry must be one of the directories the header declares, inside the optional header.
    if (resourceEntry + 8 > optionalSize || h.U32At(countOffset) <= kResourceDirectory) return false;
    const uint32_t resourceRva = h.U32At(resourceEntry);
    if (!h.Ok() || resourceRva == 0) return false;

    std::vector<TSection> sections;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = optionalSize + static_cast<uint64_t>(i) * kSectionHeaderSize;
        const uint32_t virtualSize = h.U32At(at + 8);
        const uint32_t rawSize = h.U32At(at + 16);
        // Past its virtual size a section holds no file bytes, whatever its raw size says.
        const uint32_t backed = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
        sections.push_back({h.U32At(at + 12), backed, h.U32At(at + 20)});
    }
    if (!h.Ok()) return false;

    // The resource tree: everything it names lies after its root, in the same section.
    uint64_t treeOffset = 0;
    uint64_t treeSize = 0;
    if (!MapRva(sections, resourceRva, 0, treeOffset, treeSize)) return false;
    std::string treeBytes;
    if (!read(treeOffset, treeSize, treeBytes)) return false;
    TByteReader tree = ReaderOf(treeBytes);
    uint64_t nameDir = 0;
    uint64_t languageDir = 0;
    uint64_t dataEntry = 0;
    if (!FollowEntry(tree, 0, kRtVersion, true, nameDir) || !FollowEntry(tree, nameDir, -1, true, languageDir) ||
        !FollowEntry(tree, languageDir, -1, false, dataEntry) || !tree.Contains(dataEntry, 16))
        return false;
    const uint32_t dataRva = tree.U32At(dataEntry);
    const uint32_t dataSize = tree.U32At(dataEntry + 4);

    uint64_t dataOffset = 0;
    uint64_t available = 0;
    if (dataSize < 6 || !MapRva(sections, dataRva, dataSize, dataOffset, available)) return false;
    std::string data;
    if (!read(dataOffset, dataSize, data)) return false;

    // The block is as long as its root node says, which must fit the resource.
    const uint16_t length = ReaderOf(data).U16At(0);
    if (length < 6 || length > dataSize) return false;
    data.resize(length);
    block = std::move(data);
    return true;
}

bool ExtractVersionResource(const uint8_t* image, size_t size, std::string& block)
{
    if (!image) return false;
    return ExtractVersionResourceFrom(
        [image](uint64_t offset, uint64_t length, std::string& out) {
            out.assign(reinterpret_cast<const char*>(image) + offset, static_cast<size_t>(length));
            return true;
        },
        size, block);
}

bool VerQueryValueA(const void* block, const std::string& subBlock, void** buffer, UINT* length)
{
    if (!block || !buffer || subBlock != "\\") return false;
    const auto* bytes = static_cast<const uint8_t*>(block);
    // The root node's own length bounds everything below; blocks made here never
    // claim more than they hold.
    const uint16_t nodeLength = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    TByteReader node(bytes, nodeLength);
    node.Skip(2);
    const uint16_t valueLength = node.U16();
    node.U16();  // wType: binary or text, the fixed info is binary either way
    static const char16_t kKey[] = u"VS_VERSION_INFO";
    for (char16_t c : kKey) {  // the key and its terminating zero
        if (node.U16() != c) return false;
    }
    node.Seek((node.Pos() + 3) & ~static_cast<size_t>(3));
    if (!node.Ok() || valueLength < sizeof(VS_FIXEDFILEINFO) || !node.Contains(node.Pos(), valueLength)) return false;
    const size_t at = node.Pos();
    if (node.U32() != kFixedFileInfoSignature) return false;
    *buffer = const_cast<uint8_t*>(bytes + at);
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return true;
}

}  // namespace tarnis
