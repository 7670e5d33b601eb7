/*
 * Keeps a test's files in one temporary folder that lives as long as its SkinFolder. Bitmaps and
 * talk tables are turned into bytes first and then share WriteFile, which makes missing parent
 * folders.
 */
#include "tests/support/SkinWriter.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tests/support/TempFolder.h"
#include "writers/BmpWriter.h"

TBitmapImage SolidImage(int32_t width, int32_t height, uint32_t rgb)
{
    TBitmapImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), rgb);
    return image;
}

SkinFolder::SkinFolder()
{
    root_ = MakeTempFolder("tarnis-skin");
}

SkinFolder::~SkinFolder()
{
    if (root_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

bool SkinFolder::WriteFile(const std::string& relative, const std::string& bytes) const
{
    // Without a root the relative path would land in the current folder.
    if (root_.empty()) return false;
    const std::filesystem::path path = root_ + relative;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file) return false;
    // fwrite of one item gives 1 only when all bytes went out; an empty text would give 0, so it
    // is let through first.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
    // Closing comes first in the condition, so the file is closed even after a failed write.
    return std::fclose(file) == 0 && written;
}

bool SkinFolder::WriteBitmap(const std::string& relative, const TBitmapImage& image) const
{
    const std::string bytes = WriteBmp24(image);
    return !bytes.empty() && WriteFile(relative, bytes);
}

bool SkinFolder::WriteTalkTable(const TalkTableContents& tableContents) const
{
    return WriteFile("vendra.tlk", ::WriteTalkTable(tableContents));
}

bool SkinFolder::Remove(const std::string& relative) const
{
    std::error_code error;
    return !root_.empty() && std::filesystem::remove(root_ + relative, error);
}
