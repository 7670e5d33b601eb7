// The code pages texts are read in, on every system: the program's text
// character set (SetTextCharSet), the code page of each character set, and
// on Linux the ANSI code page a locale stands for (internal/TextRaster.h).
//
// Texts of the Western character sets are in the system's ANSI code page, as
// Windows reads them; the backend says which that is (Windows: GetACP; Linux:
// the player's locale, read as Wine reads it, so the launcher and the game
// under Wine agree).
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/internal/TextRaster.h"

namespace tarnis {

namespace {

struct TCharSetCodePage {
    UINT charSet;
    UINT codePage;
};

// The character sets with a code page of their own.
constexpr TCharSetCodePage kCharSets[] = {
    {EASTEUROPE_CHARSET, 1250},
    {HANGUL_CHARSET, 949},
    {130, 1361},  // Johab
    {CHINESEBIG5_CHARSET, 950},
    {SHIFTJIS_CHARSET, 932},
    {134, 936},   // GB2312
    {161, 1253},  // Greek
    {162, 1254},  // Turkish
    {163, 1258},  // Vietnamese
    {177, 1255},  // Hebrew
    {178, 1256},  // Arabic
    {186, 1257},  // Baltic
    {204, 1251},  // Russian
    {222, 874},   // Thai
};

UINT textCharSet = ANSI_CHARSET;

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

struct TLanguageCodePage {
    const char* language;  // ISO 639 code, as POSIX locales name them
    UINT codePage;
};

// The languages whose Windows locales have another ANSI code page than 1252.
constexpr TLanguageCodePage kLanguages[] = {
    {"ja", 932},   {"ko", 949},   {"th", 874},   {"vi", 1258},  {"el", 1253},  {"tr", 1254},
    {"az", 1254},  {"uz", 1254},  {"he", 1255},  {"iw", 1255},  {"yi", 1255},  {"ar", 1256},
    {"fa", 1256},  {"ur", 1256},  {"ug", 1256},  {"lt", 1257},  {"lv", 1257},  {"et", 1257},
    {"ru", 1251},  {"uk", 1251},  {"be", 1251},  {"bg", 1251},  {"mk", 1251},  {"sr", 1251},
    {"kk", 1251},  {"ky", 1251},  {"tt", 1251},  {"mn", 1251},  {"ba", 1251},  {"tg", 1251},
    {"cv", 1251},  {"os", 1251},  {"pl", 1250},  {"cs", 1250},  {"sk", 1250},  {"hu", 1250},
    {"sl", 1250},  {"hr", 1250},  {"bs", 1250},  {"ro", 1250},  {"sq", 1250},  {"tk", 1250},
};

}  // namespace

void SetTextCharSet(UINT charSet)
{
    if (charSet == textCharSet) return;
    textCharSet = charSet;
    RetitleWindows();
}

UINT TextCharSet() { return textCharSet; }

UINT CharSetCodePageNumber(UINT charSet)
{
    for (const TCharSetCodePage& entry : kCharSets)
        if (entry.charSet == charSet) return entry.codePage;
    return SystemAnsiCodePage();
}

std::string CharSetCodePage(UINT charSet) { return "CP" + std::to_string(CharSetCodePageNumber(charSet)); }

std::string TextToUtf8(std::string_view text, UINT charSet)
{
    // Every code page here keeps ASCII as it is.
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (ascii) return std::string(text);
    return CodePageToUtf8(text, CharSetCodePageNumber(charSet));
}

std::string CharSetTextToUtf8(const std::string& text, UINT charSet) { return TextToUtf8(text, charSet); }

std::string ProgramTextToUtf8(const std::string& text) { return TextToUtf8(text, textCharSet); }

UINT AnsiCodePageOfLocale(const char* lcAll, const char* lcCtype, const char* lang)
{
    // The first one set decides, as for setlocale: "language[_TERRITORY][.codeset][@modifier]".
    const char* chosen = "";
    for (const char* value : {lcAll, lcCtype, lang})
        if (value && *value) {
            chosen = value;
            break;
        }
    const std::string_view locale(chosen);
    const size_t languageEnd = locale.find_first_of("_.@");
    const std::string language = Lower(locale.substr(0, languageEnd));
    std::string territory;
    if (languageEnd != std::string_view::npos && locale[languageEnd] == '_') {
        const size_t end = locale.find_first_of(".@", languageEnd);
        territory = Lower(locale.substr(languageEnd + 1, end == std::string_view::npos ? end : end - languageEnd - 1));
    }
    const size_t at = locale.find('@');
    const std::string modifier = at == std::string_view::npos ? std::string() : Lower(locale.substr(at + 1));

    // Chinese: the traditional script's territories have Big5.
    if (language == "zh") return territory == "tw" || territory == "hk" || territory == "mo" ? 950 : 936;
    // Serbian and Uzbek are written in either script; the modifier says which.
    if (language == "sr" && modifier == "latin") return 1250;
    if (language == "uz" && modifier == "cyrillic") return 1251;
    for (const TLanguageCodePage& entry : kLanguages)
        if (language == entry.language) return entry.codePage;
    return 1252;
}

}  // namespace tarnis
