// Path helpers and whole-file reading, the same on every system; the
// system's own separator (PathDelim) and the reading of regular files come
// from the backend's Files.cpp.
#include "platform/Files.h"

#include <new>
#include <stdexcept>

namespace tarnis {

bool IsPathDelimiter(char c)
{
    return c == '\\' || c == '/';
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    if (!path.empty() && IsPathDelimiter(path.back())) return path;
    return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path)
{
    std::string result = path;
    if (!result.empty() && IsPathDelimiter(result.back())) result.pop_back();
    return result;
}

std::string DoubleSizeName(const std::string& path)
{
    size_t name = 0;
    for (size_t i = path.size(); i > 0; --i) {
        if (IsPathDelimiter(path[i - 1])) {
            name = i;
            break;
        }
    }
    const size_t dot = path.rfind('.');
    const size_t at = dot != std::string::npos && dot > name ? dot : path.size();
    return path.substr(0, at) + "@2x" + path.substr(at);
}

TFoundFile& TFoundFile::operator=(TFoundFile&& other) noexcept
{
    if (this == &other) return *this;
    Close();
    fd = other.fd;
    size = other.size;
    identity = other.identity;
    identified = other.identified;
    other.fd = -1;
    other.identified = false;
    return *this;
}

void TFoundFile::Close()
{
    CloseRegularFile(fd);
    fd = -1;
}

bool ReadOpenFile(int fd, uint64_t size, std::string& contents)
{
    std::string data;
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // Only what the file held at open is read: a file that grows meanwhile, or
    // one that claims no size and yields without end, stops there.
    data.resize(ReadOpenFileAt(fd, 0, data.data(), data.size()));
    contents = std::move(data);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents, uint64_t maxSize)
{
    uint64_t size = 0;
    const int fd = OpenRegularFile(ResolvePath(path), maxSize, size);
    if (fd < 0) return false;
    const bool ok = ReadOpenFile(fd, size, contents);
    CloseRegularFile(fd);
    return ok;
}

}  // namespace tarnis
