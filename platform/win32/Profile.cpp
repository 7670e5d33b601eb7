// Windows backend: GetPrivateProfileIntA (formats/IniFiles.h).
//
// The system's own call, so "tarnis.ini" reads as the game and its
// configuration program, which write it, read it back. The launcher always
// names the file by its full path (a bare name would be looked for in the
// Windows folder).
#include <windows.h>

#include "platform/formats/IniFiles.h"

namespace tarnis {

int32_t GetPrivateProfileIntA(const std::string& section, const std::string& key, int32_t defaultValue,
                              const std::string& fileName)
{
    return static_cast<int32_t>(::GetPrivateProfileIntA(section.c_str(), key.c_str(), defaultValue, fileName.c_str()));
}

}  // namespace tarnis
