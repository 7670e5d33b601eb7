#pragma once
// Writer of minimal Windows program images (PE32 and PE32+) with an optional
// version resource, for the tests of the version reader. The image keeps the
// file offsets of the fields that matter, so a test can corrupt exactly one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One version resource of an image with several.
struct PeVersionResource {
    uint32_t id = 1;       // its identifier, when it has no name
    std::string name;      // its name (ASCII), instead of an identifier
    uint16_t language = 0x409;
    uint16_t version[4] = {1, 0, 0, 0};
};

struct PeOptions {
    enum class Resource { Version, WithoutVersion, None };
    bool pe32Plus = false;
    Resource resource = Resource::Version;
    // File version a.b.c.d (the product version is the same).
    uint16_t version[4] = {1, 0, 0, 0};
    // Bytes of code before the resources (rounded up to 512), to make large programs.
    uint32_t codeSize = 0x200;
    // Instead of the one version resource (identifier 1, English (United
    // States), `version`): these, in this order. The offsets of the image
    // below are then those of the resource section and its root only.
    std::vector<PeVersionResource> versions;
    // Bytes of other resource data at the end of the resource section.
    uint32_t resourcePadding = 0;
};

struct PeImage {
    std::string bytes;

    // File offsets of the parts of the image.
    size_t peHeader = 0;           // "PE\0\0"; the file header follows
    size_t optionalHeader = 0;     // its magic, 0x10B or 0x20B
    size_t rvaCount = 0;           // NumberOfRvaAndSizes
    size_t resourceDirectory = 0;  // data directory 2: RVA, size
    size_t sectionTable = 0;       // the first of the section headers (40 bytes each)
    size_t resourceSection = 0;    // header of the resource section; 0 without one
    size_t resourceRoot = 0;       // root directory of the resource tree
    size_t typeEntry = 0;          // the root's one entry (RT_VERSION, or RT_MANIFEST without version)
    size_t nameDirectory = 0;
    size_t languageDirectory = 0;
    size_t dataEntry = 0;          // RVA, size, code page, reserved
    size_t versionBlock = 0;       // VS_VERSIONINFO: wLength, wValueLength, wType, key
    size_t fixedInfo = 0;          // VS_FIXEDFILEINFO, from dwSignature on

    uint32_t Get32(size_t offset) const;
    void Put16(size_t offset, uint16_t value);
    void Put32(size_t offset, uint32_t value);
    // Writes the image to `path`; false on failure.
    bool SaveTo(const std::string& path) const;
};

PeImage WritePe(const PeOptions& options = {});
