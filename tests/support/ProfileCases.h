#pragma once
// Cases of the profile reader as one table of (file text, section, key,
// default, expected value). They hold for the system's own profile reader
// too, so a Windows build can run the same table through
// GetPrivateProfileStringA.
#include <string>
#include <vector>

struct ProfileCase {
    const char* name;
    std::string text;
    std::string section;
    std::string key;
    std::string defaultValue;
    std::string expected;
};

inline std::vector<ProfileCase> ProfileCases()
{
    const std::string longValue(3000, 'a');
    return {
        {"plain value", "[General]\nbackground=bg.bmp\n", "General", "background", "d", "bg.bmp"},
        {"names match without regard to case", "[GENERAL]\nBackGround=bg.bmp\n", "general", "BACKGROUND", "d", "bg.bmp"},
        {"blanks around the value go", "[S]\n  key  =  \t value with  inner blanks \t \n", "S", "key", "d",
         "value with  inner blanks"},
        {"missing section gives the default", "[S]\nk=v\n", "T", "k", "dflt", "dflt"},
        {"missing key gives the default", "[S]\nk=v\n", "S", "j", "dflt", "dflt"},
        {"empty value is the empty text", "[S]\nk=\n", "S", "k", "dflt", ""},
        {"value of blanks is the empty text", "[S]\nk=   \n", "S", "k", "dflt", ""},
        {"key without equals sign has no value", "[S]\nk\n", "S", "k", "dflt", "dflt"},
        {"value may hold equals signs", "[S]\nk=a=b\n", "S", "k", "d", "a=b"},
        {"comment line is skipped", "[S]\n;k=1\nk=2\n", "S", "k", "d", "2"},
        {"commented key is missing", "[S]\n;k=1\n", "S", "k", "d", "d"},
        {"first matching key wins", "[S]\nk=1\nK=2\n", "S", "k", "d", "1"},
        {"first matching section wins", "[S]\na=1\n[T]\nb=2\n[s]\na=3\nc=4\n", "S", "a", "d", "1"},
        {"keys of a repeated section are not seen", "[S]\na=1\n[T]\nb=2\n[s]\na=3\nc=4\n", "S", "c", "d", "d"},
        {"keys belong to their own section", "[S]\na=1\n[T]\nb=2\n", "S", "b", "d", "d"},
        {"keys before any section are not seen", "k=1\n[S]\nj=2\n", "S", "k", "d", "d"},
        {"double quotes around the value go", "[S]\nk=\"quoted value\"\n", "S", "k", "d", "quoted value"},
        {"single quotes around the value go", "[S]\nk='quoted value'\n", "S", "k", "d", "quoted value"},
        {"blanks inside the quotes stay", "[S]\nk=\"  x  \"\n", "S", "k", "d", "  x  "},
        {"empty quotes give the empty text", "[S]\nk=\"\"\n", "S", "k", "d", ""},
        {"unmatched quotes stay", "[S]\nk=\"abc'\n", "S", "k", "d", "\"abc'"},
        {"opening quote alone stays", "[S]\nk=\"abc\n", "S", "k", "d", "\"abc"},
        {"lone quote stays", "[S]\nk=\"\n", "S", "k", "d", "\""},
        {"quotes inside the value stay", "[S]\nk=a \"b\"\n", "S", "k", "d", "a \"b\""},
        {"CR LF line ends", "[S]\r\nk=v\r\nj=w\r\n", "S", "j", "d", "w"},
        {"UTF-8 byte-order mark is ignored", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "d", "v"},
        {"file without final line end", "[S]\nk=last", "S", "k", "d", "last"},
        {"blank and indented lines", "\n  \n  [S]  \n\n   k=v\n", "S", "k", "d", "v"},
        {"value is cut to 2047 bytes", "[S]\nk=" + longValue + "\n", "S", "k", "d", std::string(2047, 'a')},
        {"empty file gives the default", "", "S", "k", "d", "d"},
    };
}
