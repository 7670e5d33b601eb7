// Path helpers, the same on every system; the system's own separator
// (PathDelim) comes from the backend's Files.cpp.
#include "platform/Files.h"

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

}  // namespace tarnis
