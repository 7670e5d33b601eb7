// The profile reader over arbitrary text: the skin's own sections and keys,
// and names taken from the input itself.
#include <cstdint>
#include <string>

#include "platform/formats/IniFiles.h"

using namespace tarnis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TIniFile ini("fuzz.ini", text);

    static const char* const kNames[][2] = {
        {"General", "background"}, {"General", "Language"}, {"Messages", "Caption"}, {"Button1", "x"},
        {"Button1", "transparency"}, {"Button2", "label"}, {"Version", "x"}, {"Loader", "Delay"},
        {"config", "firstrun"}, {"", ""},
    };
    for (const auto& n : kNames) {
        const std::string value = ini.ReadString(n[0], n[1], "default");
        if (value.size() > 2047) __builtin_trap();
        ini.ReadInteger(n[0], n[1], -1);
        ini.ValueExists(n[0], n[1]);
    }

    // A section and key named by the input: the text up to the first "]" and
    // the text between the next newline and "=".
    const size_t close = text.find(']');
    if (close != std::string::npos) {
        const size_t from = text[0] == '[' ? 1 : 0;
        const std::string section = text.substr(from, close - from);
        const size_t line = text.find('\n', close);
        const size_t eq = line == std::string::npos ? std::string::npos : text.find('=', line);
        const std::string key = eq == std::string::npos ? std::string() : text.substr(line + 1, eq - line - 1);
        const std::string value = ini.ReadString(section, key, std::string());
        if (value.size() > 2047) __builtin_trap();
        ProfileIntFromString(value, 1);
    }
    return 0;
}
