/*
 * Reads the fixed version information out of an image through two calls into the core, and lists
 * single changes that ruin such an image. FixedInfoOf gives no value as soon as one of the two
 * calls fails, so a refused image shows up as nullopt. A change is a function applied to a
 * PeImage, which carries the offsets of its own headers, directories and version block; most edits
 * use these offsets instead of searching the bytes.
 */
#pragma once
// Program images for the version-resource readers: the fixed file
// information read from an image in memory, and images spoilt in one place
// each, from the standard image of WritePe, that every reader must refuse,
// whether it reads the image from memory or from a file.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats/Version.h"
#include "writers/PeWriter.h"

// The fixed file information of the image's version resource, through the
// core's reader and the root query.
inline std::optional<tarnis::VS_FIXEDFILEINFO> FixedInfoOf(const std::string& image)
{
    std::string block;
    if (!tarnis::ExtractVersionResource(reinterpret_cast<const uint8_t*>(image.data()), image.size(), block))
        return std::nullopt;
    void* info = nullptr;
    tarnis::UINT length = 0;
    // The length must match exactly, because the copy below reads a whole VS_FIXEDFILEINFO from
    // info whatever the query reported.
    if (!tarnis::VerQueryValueA(block.data(), "\\", &info, &length) || length != sizeof(tarnis::VS_FIXEDFILEINFO))
        return std::nullopt;
    tarnis::VS_FIXEDFILEINFO fixed;
    // info points into block, which is gone once the function returns, so the structure is copied
    // out.
    std::memcpy(&fixed, info, sizeof fixed);
    return fixed;
}

struct SHostilePe {
    const char* what;
    // Changes the image in place and keeps no copy of the old bytes, so each case needs a fresh
    // standard image.
    std::function<void(PeImage&)> corrupt;
};

// The cases follow a reader's path: headers, section table, resource directory, the type, name and
// language levels, the data entry, then the version block; files cut short come last.
inline std::vector<SHostilePe> HostilePeCases()
{
    // field is a byte offset in the section header: 8 is the virtual size, 16 the size of the
    // bytes in the file, 20 their position there.
    const auto sectionField = [](PeImage& pe, size_t field, uint32_t value) { pe.Put32(pe.resourceSection + field, value); };
    // A resource entry's second word (+ 4) is an offset from the root whose top bit marks a
    // directory. Directories have a 16-byte head and 8-byte entries, so + 20 is the first entry's
    // offset word; 0x80000018 leads to the directory at 0x18. The version block has a 6-byte head,
    // a 32-byte key, 2 bytes of padding and 52 of fixed information, 92 in all: wLength 93 is one
    // too many, 80 ends inside the fixed information.
    return {
        {"no MZ", [](PeImage& pe) { pe.bytes[0] = 'Z'; }},
        {"PE header past the end", [](PeImage& pe) { pe.Put32(0x3C, 0xFFFFFFF0u); }},
        {"PE header in the last bytes", [](PeImage& pe) { pe.Put32(0x3C, static_cast<uint32_t>(pe.bytes.size() - 10)); }},
        {"no PE signature", [](PeImage& pe) { pe.bytes[pe.peHeader + 2] = 'X'; }},
        {"unknown optional header magic", [](PeImage& pe) { pe.Put16(pe.optionalHeader, 0x107); }},
        {"no sections", [](PeImage& pe) { pe.Put16(pe.peHeader + 6, 0); }},
        {"section table past the end", [](PeImage& pe) { pe.Put16(pe.peHeader + 6, 0xFFFF); }},
        {"optional header too small for the resource entry", [](PeImage& pe) { pe.Put16(pe.peHeader + 20, 96); }},
        {"resource directory not declared", [](PeImage& pe) { pe.Put32(pe.rvaCount, 2); }},
        {"no resource directory", [](PeImage& pe) { pe.Put32(pe.resourceDirectory, 0); }},
        {"resource RVA in no section", [](PeImage& pe) { pe.Put32(pe.resourceDirectory, 0x9000); }},
        {"resource RVA wraps", [](PeImage& pe) { pe.Put32(pe.resourceDirectory, 0xFFFFFFFFu); }},
        {"resource section past the end", [=](PeImage& pe) { sectionField(pe, 20, 0xFFFFFE00u); }},
        {"resource section longer than the file",
         [=](PeImage& pe) {
             // Both sizes are raised, so a reader that goes by the smaller of the two still meets
             // a section longer than the file.
             sectionField(pe, 8, 0x7FFFFFFFu);
             sectionField(pe, 16, 0x7FFFFFFFu);
         }},
        {"resource section without file bytes", [=](PeImage& pe) { sectionField(pe, 16, 0); }},
        {"root entry count past the section", [](PeImage& pe) { pe.Put16(pe.resourceRoot + 12, 0xFFFF); }},
        {"root with no entries", [](PeImage& pe) { pe.Put16(pe.resourceRoot + 14, 0); }},
        {"version type leads to data", [](PeImage& pe) { pe.Put32(pe.typeEntry + 4, 0x18); }},
        {"name directory past the section", [](PeImage& pe) { pe.Put32(pe.typeEntry + 4, 0x80000000u | 0x7FFFFFF0u); }},
        {"cycle: name directory is the root", [](PeImage& pe) { pe.Put32(pe.nameDirectory + 20, 0x80000000u); }},
        {"cycle: language leads back to the name directory",
         [](PeImage& pe) { pe.Put32(pe.languageDirectory + 20, 0x80000018u); }},
        {"cycle: language directory is itself",
         [](PeImage& pe) { pe.Put32(pe.languageDirectory + 20, 0x80000030u); }},
        {"data entry past the section", [](PeImage& pe) { pe.Put32(pe.languageDirectory + 20, 0x7FFFFFF0u); }},
        {"data RVA in no section", [](PeImage& pe) { pe.Put32(pe.dataEntry, 0x50000); }},
        {"data size past the section", [](PeImage& pe) { pe.Put32(pe.dataEntry + 4, 0x10000); }},
        {"data size wraps", [](PeImage& pe) { pe.Put32(pe.dataEntry + 4, 0xFFFFFFFFu); }},
        {"data smaller than a node header", [](PeImage& pe) { pe.Put32(pe.dataEntry + 4, 4); }},
        {"wLength zero", [](PeImage& pe) { pe.Put16(pe.versionBlock, 0); }},
        {"wLength past the resource", [](PeImage& pe) { pe.Put16(pe.versionBlock, 93); }},
        {"wLength cuts the fixed info", [](PeImage& pe) { pe.Put16(pe.versionBlock, 80); }},
        {"wValueLength too small", [](PeImage& pe) { pe.Put16(pe.versionBlock + 2, 51); }},
        {"wValueLength past the block", [](PeImage& pe) { pe.Put16(pe.versionBlock + 2, 60); }},
        {"wrong key", [](PeImage& pe) { pe.bytes[pe.versionBlock + 6 + 2 * 14] = 'X'; }},
        {"key without its terminating zero", [](PeImage& pe) { pe.bytes[pe.versionBlock + 6 + 2 * 15] = 'X'; }},
        {"wrong signature", [](PeImage& pe) { pe.Put32(pe.fixedInfo, 0xFEEF04BCu); }},
        {"cut after the headers", [](PeImage& pe) { pe.bytes.resize(0x200); }},
        {"cut inside the version block", [](PeImage& pe) { pe.bytes.resize(pe.versionBlock + 50); }},
    };
}
