// Linux backend: GetPrivateProfileIntA (formats/IniFiles.h).
//
// Our profile reader and the system's integer rule (ProfileIntFromString),
// which the table of profile cases holds to the system's own reader.
#include "platform/formats/IniFiles.h"

namespace tarnis {

int32_t GetPrivateProfileIntA(const std::string& section, const std::string& key, int32_t defaultValue,
                              const std::string& fileName)
{
    const TIniFile ini(fileName);
    return ProfileIntFromString(ini.ReadString(section, key, std::string()), defaultValue);
}

}  // namespace tarnis
