/*
 * Both readers let a non-empty section replace the key's own, and fall back to the table's default
 * text.
 */
#include "skin/SkinDescription.h"

#include "platform/SysUtils.h"

namespace tarnis {

std::string ReadSkinString(const TIniFile* ini, const SSkinKey& key, const std::string& section)
{
    if (!ini) return key.defaultValue;
    return ini->ReadString(section.empty() ? key.section : section, key.key, key.defaultValue);
}

int32_t ReadSkinInteger(const TIniFile* ini, const SSkinKey& key, const std::string& section)
{
    // Defaults are stored as text: "-1" becomes -1, and one that isn't a number becomes 0.
    const int32_t defaultValue = StrToIntDef(key.defaultValue, 0);
    if (!ini) return defaultValue;
    return ini->ReadInteger(section.empty() ? key.section : section, key.key, defaultValue);
}

}  // namespace tarnis
