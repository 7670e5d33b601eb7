// The reader of version resources: the RT_VERSION resource of a PE32 or PE32+
// image, and the VS_FIXEDFILEINFO at the head of its version block.
//
// Every field comes from the file, so every offset, size and count is checked
// before it is used; the resource tree is walked exactly three levels deep
// (type, name, language) and may not point anywhere else, so no cycle or depth
// can make the walk run away. Only the directories on the way and the version
// block itself are read, so a large resource section costs nothing more.
// Fuzzed by fuzz/fuzz_pe.cpp. The backends (posix/Version.cpp,
// win32/Version.cpp) read the file; the language table for the POSIX
// locale names, which picks among a resource's languages, is here too.
#include "platform/formats/Version.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/formats/ByteReader.h"
#include "platform/formats/internal/VersionReader.h"

namespace tarnis {

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVersionId = 1;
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

// One resource directory: its header and entries, read from the file.
struct TDirectory {
    std::string bytes;
    uint64_t count = 0;
    uint32_t Name(uint64_t i) const { return ReaderOf(bytes).U32At(16 + i * 8); }
    uint32_t Target(uint64_t i) const { return ReaderOf(bytes).U32At(16 + i * 8 + 4); }
};

// Reads the directory `dirOffset` bytes into the tree, which lies at
// `treeOffset` in the file and reaches `treeSize` bytes; all of the directory
// must lie inside the tree.
template <class Read>
bool ReadDirectory(const Read& read, uint64_t treeOffset, uint64_t treeSize, uint64_t dirOffset, TDirectory& dir)
{
    std::string header;
    if (dirOffset > treeSize || treeSize - dirOffset < 16 || !read(treeOffset + dirOffset, 16, header)) return false;
    TByteReader h = ReaderOf(header);
    dir.count = static_cast<uint64_t>(h.U16At(12)) + h.U16At(14);
    if (dir.count == 0 || treeSize - dirOffset - 16 < dir.count * 8) return false;
    return read(treeOffset + dirOffset, 16 + dir.count * 8, dir.bytes);
}

// The first entry with the identifier `id` (never a named one); -1 when there is none.
int64_t FindId(const TDirectory& dir, uint32_t id)
{
    for (uint64_t i = 0; i < dir.count; ++i)
        if (dir.Name(i) == id) return static_cast<int64_t>(i);
    return -1;
}

// The language the system takes among those of a resource: language-neutral
// first, then the user's language (exactly, then another of its
// sublanguages), then English (United States), then the first.
int64_t PickLanguage(const TDirectory& dir, uint16_t userLanguage)
{
    constexpr uint32_t kNeutral = 0x0000;
    constexpr uint32_t kEnglishUs = 0x0409;
    int64_t found = FindId(dir, kNeutral);
    if (found < 0 && userLanguage != 0) {
        found = FindId(dir, userLanguage);
        for (uint64_t i = 0; found < 0 && i < dir.count; ++i) {
            const uint32_t name = dir.Name(i);
            if (!(name & kHighBit) && (name & 0x3FF) == (userLanguage & 0x3FFu)) found = static_cast<int64_t>(i);
        }
    }
    if (found < 0) found = FindId(dir, kEnglishUs);
    return found < 0 ? 0 : found;
}

}  // namespace

bool ExtractVersionResourceFrom(const TPeFetch& fetch, uint64_t size, std::string& block, uint16_t userLanguage)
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

    // The resource tree: everything it names lies after its root, in the same
    // section. Only the directories on the way and the version block are read.
    uint64_t treeOffset = 0;
    uint64_t treeSize = 0;
    if (!MapRva(sections, resourceRva, 0, treeOffset, treeSize)) return false;
    // A section that says it holds more than the file has is no sound image.
    if (treeOffset > size || treeSize > size - treeOffset) return false;
    TDirectory types;
    TDirectory names;
    TDirectory languages;
    if (!ReadDirectory(read, treeOffset, treeSize, 0, types)) return false;
    const int64_t type = FindId(types, kRtVersion);
    if (type < 0 || !(types.Target(type) & kHighBit)) return false;
    if (!ReadDirectory(read, treeOffset, treeSize, types.Target(type) & ~kHighBit, names)) return false;
    // Only the version resource with the identifier 1 counts.
    const int64_t name = FindId(names, kVersionId);
    if (name < 0 || !(names.Target(name) & kHighBit)) return false;
    if (!ReadDirectory(read, treeOffset, treeSize, names.Target(name) & ~kHighBit, languages)) return false;
    const uint32_t dataEntry = languages.Target(PickLanguage(languages, userLanguage));
    std::string entry;
    if ((dataEntry & kHighBit) || treeSize < 16 || dataEntry > treeSize - 16 ||
        !read(treeOffset + dataEntry, 16, entry))
        return false;
    const uint32_t dataRva = ReaderOf(entry).U32At(0);
    const uint32_t dataSize = ReaderOf(entry).U32At(4);

    uint64_t dataOffset = 0;
    uint64_t available = 0;
    if (dataSize < 6 || !MapRva(sections, dataRva, dataSize, dataOffset, available)) return false;
    // A version block gives its length in 16 bits: nothing past that is read.
    std::string data;
    if (!read(dataOffset, std::min<uint64_t>(dataSize, 0xFFFF), data)) return false;

    // The block is as long as its root node says, which must fit the resource.
    const uint16_t length = ReaderOf(data).U16At(0);
    if (length < 6 || length > dataSize) return false;
    data.resize(length);
    block = std::move(data);
    return true;
}

bool ExtractVersionResource(const uint8_t* image, size_t size, std::string& block, uint16_t userLanguage)
{
    if (!image) return false;
    return ExtractVersionResourceFrom(
        [image](uint64_t offset, uint64_t length, std::string& out) {
            out.assign(reinterpret_cast<const char*>(image) + offset, static_cast<size_t>(length));
            return true;
        },
        size, block, userLanguage);
}

namespace {

struct TLocaleLanguage {
    const char* name;  // language, or language_TERRITORY
    uint16_t id;
};

// Languages by their ISO 639 code with their primary sublanguage, and the
// territories whose sublanguage differs from it.
constexpr TLocaleLanguage kLocaleLanguages[] = {
    {"ar", 0x0401}, {"bg", 0x0402}, {"ca", 0x0403}, {"zh", 0x0804}, {"zh_TW", 0x0404}, {"zh_CN", 0x0804},
    {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404}, {"cs", 0x0405}, {"da", 0x0406}, {"de", 0x0407},
    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"el", 0x0408}, {"en", 0x0409},
    {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809},
    {"en_ZA", 0x1C09}, {"es", 0x0C0A}, {"es_MX", 0x080A}, {"fi", 0x040B}, {"fr", 0x040C}, {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"he", 0x040D}, {"hu", 0x040E}, {"is", 0x040F},
    {"it", 0x0410}, {"it_CH", 0x0810}, {"ja", 0x0411}, {"ko", 0x0412}, {"nl", 0x0413}, {"nl_BE", 0x0813},
    {"nb", 0x0414}, {"no", 0x0414}, {"nn", 0x0814}, {"pl", 0x0415}, {"pt", 0x0816}, {"pt_BR", 0x0416},
    {"ro", 0x0418}, {"ru", 0x0419}, {"hr", 0x041A}, {"sr", 0x081A}, {"sk", 0x041B}, {"sq", 0x041C},
    {"sv", 0x041D}, {"sv_FI", 0x081D}, {"th", 0x041E}, {"tr", 0x041F}, {"id", 0x0421}, {"uk", 0x0422},
    {"be", 0x0423}, {"sl", 0x0424}, {"et", 0x0425}, {"lv", 0x0426}, {"lt", 0x0427}, {"vi", 0x042A},
    {"eu", 0x042D}, {"mk", 0x042F}, {"af", 0x0436}, {"ka", 0x0437}, {"hi", 0x0439}, {"ms", 0x043E},
    {"kk", 0x043F}, {"gl", 0x0456},
};

}  // namespace

uint16_t LanguageIdOfLocale(const std::string& locale)
{
    // language[_TERRITORY][.codeset][@modifier]
    const std::string base = locale.substr(0, locale.find_first_of(".@"));
    const std::string language = base.substr(0, base.find('_'));
    uint16_t found = 0;
    for (const TLocaleLanguage& entry : kLocaleLanguages) {
        if (base == entry.name) return entry.id;
        if (found == 0 && language == entry.name) found = entry.id;
    }
    return found;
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
