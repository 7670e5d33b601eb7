#pragma once
// Writes talk-table files: a header, one entry per text, then the texts back
// to back, so that the last text ends at the end of the file. The fields a
// test wants broken can be overridden.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TalkTableEntryPatch {
    int32_t index = 0;  // which entry
    std::optional<int32_t> stringOffset;
    std::optional<int32_t> stringLength;
};

struct TalkTableContents {
    std::string fileType = "TLK ";  // first 4 bytes (padded with zeros, cut to 4)
    std::string version = "V3.0";   // "V3.0": 40-byte entries; anything else: 36
    uint32_t languageId = 0;
    std::vector<std::string> texts;
    std::optional<int32_t> stringCount;       // header count instead of texts.size()
    std::optional<int32_t> stringDataOffset;  // instead of the end of the entry table
    std::vector<TalkTableEntryPatch> patches;

    // Setters for building a table description in one expression.
    TalkTableContents& Type(std::string v) { fileType = std::move(v); return *this; }
    TalkTableContents& Version(std::string v) { version = std::move(v); return *this; }
    TalkTableContents& Language(uint32_t v) { languageId = v; return *this; }
    TalkTableContents& Texts(std::vector<std::string> v) { texts = std::move(v); return *this; }
    TalkTableContents& Count(int32_t v) { stringCount = v; return *this; }
    TalkTableContents& DataOffset(int32_t v) { stringDataOffset = v; return *this; }
    TalkTableContents& EntryOffset(int32_t index, int32_t v) { patches.push_back({index, v, std::nullopt}); return *this; }
    TalkTableContents& EntryLength(int32_t index, int32_t v) { patches.push_back({index, std::nullopt, v}); return *this; }
};

// Entry size for a version: 40 for "V3.0", 36 otherwise.
size_t TalkTableEntrySize(const std::string& version);

// The file's bytes.
std::string WriteTalkTable(const TalkTableContents& tableContents);

// Writes the bytes to `path`; false when the file can't be written.
bool WriteTalkTableFile(const std::string& path, const TalkTableContents& tableContents);
