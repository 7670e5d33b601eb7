/*
 * Tries up to 100 random names below the temporary folder until create_directory makes a new one,
 * so an existing folder is never taken over.
 */
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <random>
#include <system_error>

std::string MakeTempFolder(const std::string& prefix)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::random_device seed;
    std::mt19937_64 random(seed());
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + "-";
        // sizeof counts the literal's terminating zero, hence the 1 taken off.
        for (int i = 0; i < 10; ++i) name += letters[random() % (sizeof letters - 1)];
        const fs::path folder = base / name;
        // Made here and now, or someone else's: then another name.
        if (!fs::create_directory(folder, error)) continue;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
        // Appending an empty path adds the separator, so callers can append relative names
        // directly.
        return (folder / "").string();  // with the system's separator
    }
    return std::string();
}
