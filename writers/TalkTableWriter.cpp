#include "writers/TalkTableWriter.h"

#include <cstdio>

namespace {

// Little-endian; the four bytes must already exist in `out`.
void PutU32(std::string& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutTag(std::string& out, size_t at, const std::string& tag)
{
    for (size_t i = 0; i < 4; ++i) out[at + i] = i < tag.size() ? tag[i] : '\0';
}

}  // namespace

size_t TalkTableEntrySize(const std::string& version)
{
    return version == "V3.0" ? 40 : 36;
}

std::string WriteTalkTable(const TalkTableContents& tableContents)
{
    const size_t entrySize = TalkTableEntrySize(tableContents.version);
    const size_t count = tableContents.texts.size();
    const size_t dataOffset = 20 + count * entrySize;
    size_t textBytes = 0;
    for (const std::string& t : tableContents.texts) textBytes += t.size();

    std::string out(dataOffset, '\0');
    out.reserve(dataOffset + textBytes);
    PutTag(out, 0, tableContents.fileType);
    PutTag(out, 4, tableContents.version);
    PutU32(out, 8, tableContents.languageId);
    PutU32(out, 12, static_cast<uint32_t>(tableContents.stringCount.value_or(static_cast<int32_t>(count))));
    PutU32(out, 16, static_cast<uint32_t>(tableContents.stringDataOffset.value_or(static_cast<int32_t>(dataOffset))));

    size_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 20 + i * entrySize;
        PutU32(out, entry + 28, static_cast<uint32_t>(offset));
        PutU32(out, entry + 32, static_cast<uint32_t>(tableContents.texts[i].size()));
        offset += tableContents.texts[i].size();
    }
    for (const TalkTableEntryPatch& p : tableContents.patches) {
        if (p.index < 0 || static_cast<size_t>(p.index) >= count) continue;
        const size_t entry = 20 + static_cast<size_t>(p.index) * entrySize;
        if (p.stringOffset) PutU32(out, entry + 28, static_cast<uint32_t>(*p.stringOffset));
        if (p.stringLength) PutU32(out, entry + 32, static_cast<uint32_t>(*p.stringLength));
    }
    for (const std::string& t : tableContents.texts) out += t;
    return out;
}

bool WriteTalkTableFile(const std::string& path, const TalkTableContents& tableContents)
{
    const std::string bytes = WriteTalkTable(tableContents);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}
