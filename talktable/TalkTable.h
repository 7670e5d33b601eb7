#pragma once
// CTalkTable: single texts out of the game's talk table ("vendra.tlk").
//
// The file: a 20-byte header ("TLK ", version, language id, string count,
// offset of the text block), then one entry per string reference (40 bytes for
// version "V3.0", 36 for any other), then the texts. An entry gives the text's
// offset from the text block and its length; texts carry no terminator.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tarnis {

struct STalkTableHeader {
    char fileType[4];     // "TLK "
    char fileVersion[4];  // "V3.0" selects 40-byte entries
    uint32_t languageId;
    int32_t stringCount;
    int32_t stringDataOffset;
};
static_assert(sizeof(STalkTableHeader) == 20);

struct STalkTableEntry {
    uint8_t unused[28];
    int32_t stringOffset;  // from the header's stringDataOffset
    int32_t stringLength;
};
static_assert(sizeof(STalkTableEntry) == 36);

struct STalkTableEntryV3 {
    uint8_t unused[28];
    int32_t stringOffset;
    int32_t stringLength;
    uint8_t unused2[4];
};
static_assert(sizeof(STalkTableEntryV3) == 40);

// Entries held in memory at most (8 bytes each, 32 MiB).
constexpr int32_t kMaxHeldEntries = 1 << 22;

class CTalkTable {
public:
    CTalkTable();
    ~CTalkTable();
    CTalkTable(const CTalkTable&) = delete;
    CTalkTable& operator=(const CTalkTable&) = delete;

    // Opens the table at `path` (taken as given) and reads its header and its
    // entries. Whatever was open before is closed first, also when this fails.
    // False for a missing file, a short header, a file type other than "TLK ",
    // and an entry table that the file can't hold.
    bool Open(const std::string& path);
    // Closes the file and frees the entries; the header reads zero afterwards.
    void Close();
    // The text of string reference `reference`, or the empty text when no table
    // is open, the reference is out of range or the text lies outside the file.
    std::string GetString(int32_t reference);

    bool IsOpen() const { return file != nullptr; }
    const STalkTableHeader& Header() const { return header; }

private:
    // Only the two fields a lookup uses are kept of each entry, for tables of
    // up to kMaxHeldEntries; a larger table (or one that only claims to be,
    // as a sparse file can) is looked up in the file, one entry at a time.
    struct SEntryRef {
        int32_t stringOffset;
        int32_t stringLength;
    };

    FILE* file = nullptr;
    STalkTableHeader header{};
    bool Entry(int32_t reference, SEntryRef& entry) const;

    std::unique_ptr<SEntryRef[]> entries;  // header.stringCount of them while open, or none
    size_t entrySize = 0;
    int64_t fileSize = 0;
};

}  // namespace tarnis
