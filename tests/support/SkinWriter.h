#pragma once
// A game folder for tests: a fresh temporary folder into which a test writes
// the skin description, bitmaps, wave files and the talk table by relative
// paths (parent folders are made as needed). The folder and all it holds are
// removed when the object goes.
#include <cstdint>
#include <string>

#include "platform/formats/BmpDecoder.h"
#include "writers/TalkTableWriter.h"

using namespace tarnis;

// A picture of one colour (0x00RRGGBB).
TBitmapImage SolidImage(int32_t width, int32_t height, uint32_t rgb);

class SkinFolder {
public:
    SkinFolder();
    ~SkinFolder();
    SkinFolder(const SkinFolder&) = delete;
    SkinFolder& operator=(const SkinFolder&) = delete;

    // The folder with a trailing separator; empty when it could not be made.
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + relative; }

    // Each returns false when the file could not be written.
    bool WriteFile(const std::string& relative, const std::string& bytes) const;
    // The skin description "launcher/launcher.ini".
    bool WriteIni(const std::string& text) const { return WriteFile("launcher/launcher.ini", text); }
    // 24-bit bitmaps.
    bool WriteBitmap(const std::string& relative, const TBitmapImage& image) const;
    bool WriteBitmap(const std::string& relative, int32_t width, int32_t height, uint32_t rgb) const
    {
        return WriteBitmap(relative, SolidImage(width, height, rgb));
    }
    // The talk table "vendra.tlk" in the game folder.
    bool WriteTalkTable(const TalkTableContents& tableContents) const;
    bool Remove(const std::string& relative) const;

private:
    std::string root_;
};
