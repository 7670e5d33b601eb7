#pragma once
// Text and conversion helpers in the shape the launcher's code expects.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnis {

// The framework's exception; the program entry catches it and shows it.
class Exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    virtual ~Exception() = default;
    std::string Message;
};

// The integer reading rule: optional leading spaces, then an optional sign and
// decimal digits (must fit a signed 32-bit integer), or "$", "x", "X", "0x" or
// "0X" and hex digits (any 32-bit pattern, taken as signed). Nothing may
// follow. False for anything else, the empty text included.
bool TryStrToInt(const std::string& text, int32_t& value);
int32_t StrToIntDef(const std::string& text, int32_t defaultValue);

// Decimal text of a number.
std::string IntToStr(int64_t value);

// Case-blind comparison of two byte strings in the system's code page
// (ASCII letters fold; other bytes compare as they are).
bool SameText(std::string_view a, std::string_view b);

// An ASCII capital as its small letter; every other byte as it is. The one
// case folding of the framework: names in files, folders and the registry
// match by it.
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of a hexadecimal digit (either case); -1 for any other byte.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The folder part of a path, with its trailing separator ("" when there is none).
std::string ExtractFilePath(const std::string& path);

}  // namespace tarnis
