/*
 * Lists profile lookups with their expected results and builds the UTF-16 file texts some of them
 * need. A row stands alone: its text is the whole file, and one lookup is made in it. Utf16LeFile
 * turns UTF-8 into marked little-endian bytes, and Utf16BeFile swaps the bytes of that result, so
 * both byte orders share one conversion. The expected values are bytes too, with the letters
 * beyond ASCII written as Windows-1252 has them.
 */
#pragma once
// Cases of the profile reader as one table of (file text, section, key,
// default, expected value). They hold for the system's own profile reader
// too, so a Windows build can run the same table through
// GetPrivateProfileStringA.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The text and the strings of the lookup are std::string, so a UTF-16 text keeps its zero bytes;
// as a plain C string it would end at the first one.
struct ProfileCase {
    const char* name;
    // The exact bytes of the file, to be written in binary mode: the rows tell CR, LF and CR LF
    // apart.
    std::string text;
    std::string section;
    std::string key;
    std::string defaultValue;
    std::string expected;
};

// The text in UTF-16 little-endian with its byte-order mark; `text` is UTF-8.
inline std::string Utf16LeFile(const std::string& text)
{
    // The mark U+FEFF, low byte first.
    std::string out = "\xFF\xFE";
    // The step is left out here because i moves on by a whole UTF-8 sequence in the body.
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow: 0xC4 has one, 0xE2 two, 0xF0 three. The text
        // must be well-formed UTF-8, as the following bytes are not checked for their form.
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three
        // following bytes. For E2 82 AC the start is 2, the next byte makes it 0x82, and the last
        // one 0x20AC, the euro sign.
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        // The bound on i + k keeps a sequence cut off by the end of the text from being read past
        // it.
        for (int k = 1; k <= extra && i + k < text.size(); ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        const auto unit = [&out](uint32_t u) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        };
        // A character above U+FFFF takes two units, a surrogate pair. U+1F600 less 0x10000 is
        // 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00. This
        // is why the rows expect two question marks for that one character.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// The same in UTF-16 big-endian with its byte-order mark.
inline std::string Utf16BeFile(const std::string& text)
{
    std::string out = Utf16LeFile(text);
    // The swap starts at the mark, so FF FE becomes FE FF with the rest.
    for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

inline std::vector<ProfileCase> ProfileCases()
{
    // Longer than the 2047 bytes a lookup gives back at most, which is a buffer of 2048 less its
    // terminating zero.
    const std::string longValue(3000, 'a');
    // Makes length + 2 bytes, so a value of 2047 is 2049 bytes long in the file and still comes
    // back whole: the quotes go before the cut is made.
    const auto quoted = [](size_t length, char c) { return '"' + std::string(length, c) + '"'; };
    // Some rows depend on details that are easy to lose. The unmatched quote at the limit is 1 +
    // 2046 + 1 = 2048 bytes, so the cut takes just the closing apostrophe and the opening quote
    // stays. substr(2) removes the two bytes of the mark. The "x" added to a big-endian text is
    // half a unit and must not show in the value. The rows named for a missing file have an empty
    // text, like the empty file, so the table itself does not tell the two apart.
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
        // Blanks inside the brackets of a section name.
        {"blanks inside the brackets go", "[ Buttons ]\nx=1\n", "Buttons", "x", "d", "1"},
        {"tabs inside the brackets go", "[\tButtons \t]\nx=2\n", "buttons", "x", "d", "2"},
        {"blanks after the brackets go", "[Buttons] \t\nx=3\n", "Buttons", "x", "d", "3"},
        {"inner blanks of a section name stay", "[My  Buttons]\nx=4\n", "My  Buttons", "x", "d", "4"},
        // A carriage return alone ends a line, wherever it stands.
        {"CR line ends throughout, first key", "[S]\rk=v\rj=w\r", "S", "k", "d", "v"},
        {"CR line ends throughout, last key", "[S]\rk=v\rj=w\r", "S", "j", "d", "w"},
        {"CR after the section line", "[S]\rk=v\nj=w\n", "S", "k", "d", "v"},
        {"CR in the middle of LF lines", "[S]\nk=v\rj=w\n", "S", "j", "d", "w"},
        {"CR in the middle of CR LF lines", "[S]\r\nk=v\rj=w\r\n", "S", "k", "d", "v"},
        {"CR ends the last line", "[S]\nk=v\r", "S", "k", "d", "v"},
        {"CR after the last line", "[S]\nk=v\n\r", "S", "k", "d", "v"},
        {"empty CR lines", "\r\r[S]\r\rk=v\r\r", "S", "k", "d", "v"},
        {"CR ends a comment", "[S]\r;k=1\rk=2\r", "S", "k", "d", "2"},
        {"CR ends a section line", "[S]\r[T]\rk=v\r", "T", "k", "d", "v"},
        // UTF-16 little-endian with its byte-order mark, read in the system's
        // code page: what it lacks takes the system's best fit or "?".
        {"UTF-16 file", Utf16LeFile("[S]\r\nk=v\r\nj=w\r\n"), "S", "j", "d", "w"},
        {"UTF-16 letters of the code page", Utf16LeFile("[S]\r\nk=\u00C4rger \u0153uvre \u20AC 5\u2013\u201C\u201D\r\n"),
         "S", "k", "d", "\xC4rger \x9Cuvre \x80 5\x96\x93\x94"},
        {"UTF-16 letters outside the code page", Utf16LeFile("[S]\r\nk=Za\u017C\u00F3\u0142\u0107 \u0141\u00F3d\u017A \uD55C \U0001F600.\r\n"),
         "S", "k", "d", "Zaz\xF3lc L\xF3" "dz ? ??."},
        {"UTF-16 full-width letters", Utf16LeFile("[S]\r\nk=\uFF21\uFF42\uFF43\r\n"), "S", "k", "d", "Abc"},
        {"UTF-16 section and key names", Utf16LeFile("[Se\u00E7\u00E3o]\r\nCl\u00E9=v\r\n"), "Se\xE7\xE3o", "cl\xE9", "d", "v"},
        {"UTF-16 with CR line ends", Utf16LeFile("[S]\rk=v\rj=w\r"), "S", "j", "d", "w"},
        {"UTF-16 without a mark is not read as such", Utf16LeFile("[S]\r\nk=v\r\n").substr(2), "S", "k", "d", "d"},
        // The default loses its trailing spaces, and only those.
        {"trailing spaces of the default go", "[S]\nk=v\n", "S", "missing", "dflt  ", "dflt"},
        {"leading spaces of the default stay", "[S]\nk=v\n", "S", "missing", "  dflt", "  dflt"},
        {"trailing spaces of the default go for a missing file", "", "S", "k", "d d ", "d d"},
        {"default of a key without a value loses them too", "[S]\nk\n", "S", "k", "dflt ", "dflt"},
        // (Wine keeps one space here; every trailing space goes, as documented.)
        {"default of spaces only", "[S]\nk=v\n", "S", "missing", "   ", ""},
        {"trailing tab of the default stays", "[S]\nk=v\n", "S", "missing", "d\t", "d\t"},
        // The default loses its quotes as a value does, after its trailing spaces.
        {"double quotes around the default go", "[S]\nk=v\n", "S", "missing", "\"dflt\"", "dflt"},
        {"single quotes around the default go", "[S]\nk=v\n", "S", "missing", "'dflt'", "dflt"},
        {"quotes of a default with trailing spaces go", "[S]\nk=v\n", "S", "missing", "\"dflt\"  ", "dflt"},
        {"blanks inside the default's quotes stay", "[S]\nk=v\n", "S", "missing", "\"  d  \"", "  d  "},
        {"empty quotes of the default", "[S]\nk=v\n", "S", "missing", "\"\"", ""},
        {"lone quote of the default stays", "[S]\nk=v\n", "S", "missing", "\"", "\""},
        {"unmatched quotes of the default stay", "[S]\nk=v\n", "S", "missing", "\"d'", "\"d'"},
        {"quoted default of a key without a value", "[S]\nk\n", "S", "k", "'d'", "d"},
        {"quoted default for a missing file", "", "S", "k", "\"d\"", "d"},
        // Quoted values at the buffer's length: the quotes take none of it.
        {"quoted value of 2046 bytes", "[S]\nk=" + quoted(2046, 'a') + "\n", "S", "k", "d", std::string(2046, 'a')},
        {"quoted value of 2047 bytes", "[S]\nk=" + quoted(2047, 'a') + "\n", "S", "k", "d", std::string(2047, 'a')},
        {"quoted value of 2048 bytes is cut", "[S]\nk=" + quoted(2048, 'a') + "\n", "S", "k", "d", std::string(2047, 'a')},
        {"unmatched quote at the length limit stays", "[S]\nk=\"" + std::string(2046, 'a') + "'\n", "S", "k", "d",
         "\"" + std::string(2046, 'a')},
        {"quoted default of 2047 bytes", "[S]\n", "S", "k", quoted(2047, 'b'), std::string(2047, 'b')},
        // UTF-16 big-endian with its byte-order mark, read as little-endian is.
        {"UTF-16 big-endian file", Utf16BeFile("[S]\r\nk=v\r\nj=w\r\n"), "S", "j", "d", "w"},
        {"UTF-16 big-endian letters", Utf16BeFile("[S]\r\nk=\u00E9\u20AC \u0141 \U0001F600.\r\n"), "S", "k", "d",
         "\xE9\x80 L ??."},
        {"UTF-16 big-endian quoted value", Utf16BeFile("[S]\r\nk=\"q\"\r\n"), "S", "k", "d", "q"},
        {"UTF-16 big-endian odd last byte", Utf16BeFile("[S]\r\nk=vw") + "x", "S", "k", "d", "vw"},
        {"UTF-16 big-endian without a mark is not read as such", Utf16BeFile("[S]\r\nk=v\r\n").substr(2), "S", "k", "d",
         "d"},
    };
}
