/*
 * Assembles a small program image in a string and records where its parts landed. WritePe first
 * builds the resource section in a separate buffer, using offsets from that section's start, then
 * fills a fixed 0x200-byte header block, and finally appends the code and the resources. The
 * address of the resource section is worked out before anything else, because the data entries
 * inside it store image addresses. The PeImage accessors read and write little-endian fields at
 * file offsets, and WritePe uses the same Put methods that callers can later use to alter a
 * finished image.
 */
#include "writers/PeWriter.h"

#include <cstdio>

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kTextRva = 0x1000;

// Rounds up to a multiple of alignment, which must not be zero: 0x201 with 0x200 gives 0x400,
// while 0 and exact multiples stay as they are.
size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// Reads from the highest byte down, so the first byte ends up lowest. The cast to uint8_t keeps a
// char of 0x80 or more from sign-extending into the other bits. An offset past the end throws
// std::out_of_range.
uint32_t PeImage::Get32(size_t offset) const
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes.at(offset + static_cast<size_t>(i)));
    return value;
}

// Overwrites in place and does not grow the image; at() throws when the offset lies outside it.
void PeImage::Put16(size_t offset, uint16_t value)
{
    bytes.at(offset) = static_cast<char>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<char>(value >> 8);
}

void PeImage::Put32(size_t offset, uint32_t value)
{
    Put16(offset, static_cast<uint16_t>(value & 0xFFFF));
    Put16(offset + 2, static_cast<uint16_t>(value >> 16));
}

bool PeImage::SaveTo(const std::string& path) const
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered bytes may only reach the disk then.
    return std::fclose(file) == 0 && written;
}

PeImage WritePe(const PeOptions& options)
{
    PeImage pe;
    const bool withResource = options.resource != PeOptions::Resource::None;
    const uint16_t sectionCount = withResource ? 2 : 1;
    // The fixed fields take 112 or 96 bytes, followed by 16 data directories of 8 bytes each.
    const uint16_t optionalSize = options.pe32Plus ? 240 : 224;
    // A size of 0 is treated as 1, so there is at least one 0x200 block to hold the instruction at
    // the entry point.
    const uint32_t codeSize = static_cast<uint32_t>(AlignUp(options.codeSize ? options.codeSize : 1, kFileAlignment));
    // The next 0x1000 boundary after the code: 0x200 bytes of code end at 0x1200, which gives
    // 0x2000.
    const uint32_t resourceRva = static_cast<uint32_t>(AlignUp(kTextRva + codeSize, 0x1000));

    // Resource section contents, offsets from its start.
    std::string rsrc;
    // Grows the buffer with zeros as needed, so fields can be written in any order and skipped
    // ones read as zero.
    auto put16 = [&rsrc](size_t at, uint16_t v) {
        if (rsrc.size() < at + 2) rsrc.resize(at + 2);
        rsrc[at] = static_cast<char>(v & 0xFF);
        rsrc[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v & 0xFFFF));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    // One directory with one id entry at `at`, leading to `target`.
    auto directory = [&](size_t at, uint32_t id, uint32_t target) {
        put16(at + 14, 1);
        put32(at + 16, id);
        put32(at + 20, target);
    };
    // Positions for the single-resource tree: three 24-byte directories from 0, then a 16-byte
    // data entry, then the data.
    constexpr size_t kNameDir = 0x18, kLanguageDir = 0x30, kDataEntry = 0x48, kData = 0x58;
    const bool withVersion = options.resource == PeOptions::Resource::Version;
    // VS_VERSIONINFO at `at`: header, UTF-16 key, padding to 32 bits, VS_FIXEDFILEINFO.
    auto versionBlock = [&](size_t at, const uint16_t (&version)[4]) {
        const char key[] = "VS_VERSION_INFO";
        // The 6-byte header and the 16 UTF-16 units of the key, terminator included, end at 38;
        // two bytes of padding bring the fixed part to 40.
        const size_t fixed = at + 40;
        put16(at, 40 + 52);
        put16(at + 2, 52);
        put16(at + 4, 0);
        for (size_t i = 0; i < sizeof key; ++i) put16(at + 6 + 2 * i, static_cast<uint8_t>(key[i]));
        const uint32_t ms = static_cast<uint32_t>(version[0]) << 16 | version[1];
        const uint32_t ls = static_cast<uint32_t>(version[2]) << 16 | version[3];
        const uint32_t fields[13] = {0xFEEF04BDu, 0x00010000u, ms, ls, ms, ls, 0x3F, 0, 0x00040004u, 1, 0, 0, 0};
        for (size_t i = 0; i < 13; ++i) put32(fixed + 4 * i, fields[i]);
    };
    const bool several = withVersion && !options.versions.empty();
    if (several) {
        // Root, then a name directory with one entry per distinct name, a
        // language directory per name, the data entries, the names, the blocks.
        std::vector<const PeVersionResource*> names;  // first of each name
        // A name takes precedence over the identifier: ids are compared only when both names are
        // empty.
        const auto sameName = [](const PeVersionResource& a, const PeVersionResource& b) {
            return a.name.empty() ? b.name.empty() && a.id == b.id : a.name == b.name;
        };
        for (const PeVersionResource& v : options.versions) {
            bool seen = false;
            for (const PeVersionResource* n : names) seen = seen || sameName(*n, v);
            if (!seen) names.push_back(&v);
        }
        directory(0, 16, 0x80000000u | kNameDir);
        // From here `at` is the next free offset. Each part's size must be known before the next
        // can be placed, so positions are fixed first and the entries pointing to them are written
        // later.
        size_t at = kNameDir + 16 + 8 * names.size();
        std::vector<size_t> languageDirs;
        for (const PeVersionResource* n : names) {
            size_t count = 0;
            for (const PeVersionResource& v : options.versions) count += sameName(*n, v);
            languageDirs.push_back(at);
            put16(at + 14, static_cast<uint16_t>(count));
            at += 16 + 8 * count;
        }
        const size_t dataEntries = at;
        at += 16 * options.versions.size();
        std::vector<size_t> nameStrings;
        for (const PeVersionResource* n : names) {
            // Recorded for unnamed resources too, so that the index matches `names`; their value
            // is not used.
            nameStrings.push_back(at);
            if (n->name.empty()) continue;
            put16(at, static_cast<uint16_t>(n->name.size()));
            for (size_t i = 0; i < n->name.size(); ++i) put16(at + 2 + 2 * i, static_cast<uint8_t>(n->name[i]));
            // A name is a 16-bit length and its characters without a terminator, rounded up to 4
            // bytes: two characters take 6 bytes and advance by 8.
            at = (at + 2 + 2 * n->name.size() + 3) & ~size_t{3};
        }
        size_t named = 0;
        for (const PeVersionResource* n : names) named += !n->name.empty();
        put16(kNameDir + 12, static_cast<uint16_t>(named));
        put16(kNameDir + 14, static_cast<uint16_t>(names.size() - named));
        // Next free slot in each language directory. Two versions with the same name take slots 0
        // and 1 of one directory, in input order.
        std::vector<size_t> filled(names.size(), 0);
        for (size_t i = 0; i < names.size(); ++i) {
            const size_t entry = kNameDir + 16 + 8 * i;
            put32(entry, names[i]->name.empty() ? names[i]->id : 0x80000000u | static_cast<uint32_t>(nameStrings[i]));
            put32(entry + 4, 0x80000000u | static_cast<uint32_t>(languageDirs[i]));
        }
        for (size_t k = 0; k < options.versions.size(); ++k) {
            const PeVersionResource& v = options.versions[k];
            size_t i = 0;
            while (!sameName(*names[i], v)) ++i;
            const size_t entry = languageDirs[i] + 16 + 8 * filled[i]++;
            put32(entry, v.language);
            put32(entry + 4, static_cast<uint32_t>(dataEntries + 16 * k));
            // Blocks are 92 bytes long and spaced 96 apart, which keeps them aligned to 4 bytes.
            const size_t block = at + 96 * k;
            versionBlock(block, v.version);
            // Unlike the directory entries, a data entry holds an image address, hence the added
            // resourceRva.
            put32(dataEntries + 16 * k, resourceRva + static_cast<uint32_t>(block));
            put32(dataEntries + 16 * k + 4, 92);
        }
    } else if (withResource) {
        directory(0, withVersion ? 16 : 24, 0x80000000u | kNameDir);  // RT_VERSION or RT_MANIFEST
        directory(kNameDir, 1, 0x80000000u | kLanguageDir);
        directory(kLanguageDir, 0x409, kDataEntry);
        std::string data;
        if (withVersion) {
            versionBlock(kData, options.version);
        } else {
            const std::string manifest = "<assembly/>";
            // Leaves a zeroed gap for the data entry, which is filled in once the size of the data
            // is known.
            rsrc.resize(kData);
            rsrc += manifest;
        }
        put32(kDataEntry, resourceRva + kData);
        // Must be computed before the padding is added below, so that the padding counts towards
        // the section but not the resource.
        put32(kDataEntry + 4, static_cast<uint32_t>(rsrc.size() - kData));
    }
    if (withResource) rsrc.resize(rsrc.size() + options.resourcePadding, '\0');

    // Headers.
    pe.bytes.assign(kFileAlignment, '\0');
    pe.bytes[0] = 'M';
    pe.bytes[1] = 'Z';
    pe.peHeader = 0x40;
    pe.Put32(0x3C, static_cast<uint32_t>(pe.peHeader));
    // The explicit length is needed because the signature contains zero bytes, where a plain C
    // string would end.
    pe.bytes.replace(pe.peHeader, 4, std::string("PE\0\0", 4));
    const size_t coff = pe.peHeader + 4;
    pe.Put16(coff, options.pe32Plus ? 0x8664 : 0x014C);
    pe.Put16(coff + 2, sectionCount);
    pe.Put16(coff + 16, optionalSize);
    pe.Put16(coff + 18, options.pe32Plus ? 0x0022 : 0x0102);

    const size_t opt = pe.optionalHeader = coff + 20;
    pe.Put16(opt, options.pe32Plus ? 0x20B : 0x10B);
    pe.Put32(opt + 16, kTextRva);  // entry point
    // The 64-bit base starts at 24, so this sets its upper half; the 32-bit base is a single field
    // at 28.
    if (options.pe32Plus)
        pe.Put32(opt + 28, 0x1);  // image base 0x1'00000000
    else
        pe.Put32(opt + 28, 0x00400000);
    pe.Put32(opt + 32, 0x1000);  // section alignment
    pe.Put32(opt + 36, kFileAlignment);
    pe.Put16(opt + 48, 4);  // subsystem version
    pe.Put32(opt + 56, resourceRva + (withResource ? 0x1000 : 0));  // size of image
    pe.Put32(opt + 60, kFileAlignment);  // size of headers
    pe.Put16(opt + 68, 2);  // GUI
    pe.rvaCount = opt + (options.pe32Plus ? 108 : 92);
    pe.Put32(pe.rvaCount, 16);
    // Skips the 4-byte count and directories 0 and 1.
    pe.resourceDirectory = pe.rvaCount + 4 + 2 * 8;

    pe.sectionTable = opt + optionalSize;
    // Fills one 40-byte header and returns its file offset. The name replaces as many bytes as it
    // has, so the image keeps its length; it must fit in 8 bytes.
    auto section = [&](size_t index, const char* name, uint32_t virtualSize, uint32_t rva, uint32_t rawSize,
                       uint32_t rawPointer, uint32_t characteristics) {
        const size_t at = pe.sectionTable + index * 40;
        pe.bytes.replace(at, std::string(name).size(), name);
        pe.Put32(at + 8, virtualSize);
        pe.Put32(at + 12, rva);
        pe.Put32(at + 16, rawSize);
        pe.Put32(at + 20, rawPointer);
        pe.Put32(at + 36, characteristics);
        return at;
    };
    // .text: one "ret", then padding.
    section(0, ".text", codeSize, kTextRva, codeSize, kFileAlignment, 0x60000020u);
    std::string text(codeSize, '\0');
    text[0] = static_cast<char>(0xC3);
    pe.bytes += text;

    if (withResource) {
        const size_t rawPointer = pe.bytes.size();
        // The file holds whole 0x200 blocks while the header's virtual size stays exact: a lone
        // version resource without padding is 180 bytes, stored as 512.
        const uint32_t rawSize = static_cast<uint32_t>(AlignUp(rsrc.size(), kFileAlignment));
        pe.resourceSection = section(1, ".rsrc", static_cast<uint32_t>(rsrc.size()), resourceRva, rawSize,
                                     static_cast<uint32_t>(rawPointer), 0x40000040u);
        pe.Put32(pe.resourceDirectory, resourceRva);
        pe.Put32(pe.resourceDirectory + 4, static_cast<uint32_t>(rsrc.size()));
        rsrc.resize(rawSize, '\0');
        pe.bytes += rsrc;
        pe.resourceRoot = rawPointer;
        pe.typeEntry = rawPointer + 16;
        pe.nameDirectory = rawPointer + kNameDir;
        // With several versions there is no single language directory, data entry or block to
        // report, so those offsets stay 0.
        if (several) return pe;
        pe.languageDirectory = rawPointer + kLanguageDir;
        pe.dataEntry = rawPointer + kDataEntry;
        if (withVersion) {
            pe.versionBlock = rawPointer + kData;
            pe.fixedInfo = pe.versionBlock + 40;
        }
    }
    return pe;
}
