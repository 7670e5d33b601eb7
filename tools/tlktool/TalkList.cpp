/*
 * Turns a UTF-8 list of strings into a talk table, holding everything in memory until the whole
 * list has proved usable. BuildTalkTable drives it: it reads the list, has ParseTalkList split it
 * into numbered strings, then checks each one with IsUtf8 and converts it with ConvertFromUtf8
 * before the table is written. The line numbers kept by the parser let later errors point back
 * into the list. ConvertFromUtf8 exists twice, over the Windows API and over iconv, and both
 * refuse a character the target lacks instead of replacing it.
 */
#include "tools/tlktool/TalkList.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "writers/TalkTableWriter.h"

namespace {

std::string LineError(size_t line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// False for a backslash at the very end or before a character other than n, r, t or a backslash;
// `out` then holds only the part before it.
bool Unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // Steps onto the character after the backslash, which the switch then consumes.
        if (++i == in.size()) return false;
        switch (in[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

}  // namespace

// Works on local vectors and moves them out only at the end, so a failed parse leaves `strings`
// and `lines` as they were.
bool ParseTalkList(const std::string& list, std::vector<std::string>& strings, std::string& error,
                   std::vector<size_t>* lines)
{
    std::vector<std::string> result;
    std::vector<size_t> lineOf;
    std::vector<bool> given;
    size_t pos = 0;
    // Left in place, the mark would hide the number of the first line: "5<TAB>text" would be read
    // as the text of string 0.
    if (list.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;  // a UTF-8 byte-order mark
    size_t lineNo = 0;
    // One below the first number, so that a first line without a number becomes string 0.
    int64_t previous = -1;
    while (pos < list.size()) {
        size_t end = list.find('\n', pos);
        // The last line may lack its line break; `pos` then passes the end and the loop stops.
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Lists with Windows line ends are read in binary, so the carriage return is still there.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Skipped lines count for the line numbers in errors but do not advance the string number.
        if (line.empty() || line[0] == '#') continue;

        int64_t number = previous + 1;
        std::string raw = line;
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        // Digits are a number only with a real tab right behind them: "12 wolves" is a text. A
        // text that itself starts with digits and a tab can write the tab as "\t".
        if (digits > 0 && digits < line.size() && line[digits] == '\t') {
            // Six digits reach exactly 999999, the highest number allowed, and keep stoll in
            // range. Leading zeros count as digits too.
            if (digits > 6) return error = LineError(lineNo, "string number too large"), false;
            number = std::stoll(line.substr(0, digits));
            raw = line.substr(digits + 1);
        }
        // Catches the line without a number that follows string 999999.
        if (number > kMaxTalkListString)
            return error = LineError(lineNo, "string number too large"), false;
        std::string text;
        if (!Unescape(raw, text))
            return error = LineError(lineNo, "unknown escape (write a backslash as \\\\)"), false;

        const size_t index = static_cast<size_t>(number);
        if (index >= result.size()) {
            result.resize(index + 1);
            given.resize(index + 1, false);
            lineOf.resize(index + 1, 0);
        }
        // A line without a number can collide too: after "5<TAB>a" and "4<TAB>b" a plain "c" would
        // be string 5 again.
        if (given[index])
            return error = LineError(lineNo, "string " + std::to_string(number) + " is given twice"),
                   false;
        given[index] = true;
        lineOf[index] = lineNo;
        result[index] = std::move(text);
        // Counting goes on from this line's number, not from the highest one so far.
        previous = number;
    }
    strings = std::move(result);
    if (lines) *lines = std::move(lineOf);
    return true;
}

bool IsUtf8(const std::string& text)
{
    // Unsigned bytes, so that values from 0x80 up don't compare as negative.
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        size_t length = 0;
        uint32_t value = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte tells the length, and `least` is the smallest value that needs that
        // length. A continuation byte in this place matches no pattern and fails.
        if ((c & 0xE0) == 0xC0) length = 2, value = c & 0x1Fu, least = 0x80;
        else if ((c & 0xF0) == 0xE0) length = 3, value = c & 0x0Fu, least = 0x800;
        else if ((c & 0xF8) == 0xF0) length = 4, value = c & 0x07u, least = 0x10000;
        else return false;
        // The text ends in the middle of a character.
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
            value = value << 6 | (p[i + k] & 0x3Fu);
        }
        // C0 80 decodes to 0, below its least value 0x80, and is refused as overlong.
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string CodePageOfLanguage(uint32_t languageId)
{
    // As the launcher chooses the character set of its texts by the language.
    switch (languageId) {
    case 5: return "CP1250";
    case 128: return "CP949";
    case 129:
    case 130: return "CP950";
    case 131: return "CP932";
    default: return "CP1252";
    }
}

#ifdef _WIN32

namespace {

// The Windows code page an encoding name stands for ("CP1250", "windows-1250",
// "1250", "UTF-8", "ISO-8859-2"), or 0.
UINT CodePageNamed(const std::string& name)
{
    // Upper case makes "cp1250" and "CP1250" the same name.
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto number = [](const std::string& digits) -> UINT {
        // Five digits at most keep stoul from overflowing.
        if (digits.empty() || digits.size() > 5) return 0;
        for (char c : digits)
            if (c < '0' || c > '9') return 0;
        return static_cast<UINT>(std::stoul(digits));
    };
    if (upper == "UTF-8" || upper == "UTF8") return CP_UTF8;
    if (upper.rfind("CP", 0) == 0) return number(upper.substr(2));
    if (upper.rfind("WINDOWS-", 0) == 0) return number(upper.substr(8));
    if (upper.rfind("ISO-8859-", 0) == 0) {
        const UINT part = number(upper.substr(9));
        // ISO-8859-2 becomes code page 28592.
        return part >= 1 && part <= 15 ? 28590 + part : 0;
    }
    return number(upper);
}

}  // namespace

bool ConvertFromUtf8(const std::string& text, const std::string& encoding, std::string& out,
                     std::string& error)
{
    const UINT codePage = CodePageNamed(encoding);
    if (codePage == 0 || !IsValidCodePage(codePage)) {
        error = "unknown encoding " + encoding;
        return false;
    }
    const auto cannot = [&] {
        error = "text \"" + text + "\" can't be written in " + encoding;
        return false;
    };
    // Comes after the encoding check, so an empty text still tests the name; MultiByteToWideChar
    // would fail on a length of 0.
    if (text.empty()) return out.clear(), true;
    if (text.size() > 0x3FFFFFFF) return cannot();
    const int length = static_cast<int>(text.size());
    // The first call only measures. The flag makes malformed UTF-8 fail instead of being replaced.
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength <= 0) return cannot();
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wideLength);
    // Has to return before WideCharToMultiByte, which rejects this flag and a used-default pointer
    // for UTF-8. The text has just been proved valid.
    if (codePage == CP_UTF8) return out = text, true;
    // No best fit: a character the code page lacks is an error, not a look-alike.
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr, 0, nullptr,
                                         &usedDefault);
    if (size <= 0 || usedDefault) return cannot();
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, result.data(), size, nullptr,
                        &usedDefault);
    if (usedDefault) return cannot();
    out = std::move(result);
    return true;
}

#else

bool ConvertFromUtf8(const std::string& text, const std::string& encoding, std::string& out,
                     std::string& error)
{
    // iconv_open takes the target first, then the source.
    iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = "unknown encoding " + encoding;
        return false;
    }
    std::string result;
    std::string in = text;
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char buffer[256];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // Moves inPtr and inLeft past what it converted. A full buffer gives E2BIG, and the next
        // round continues with the rest.
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Appended before the result is judged, because a call that ends with E2BIG has filled the
        // buffer with good bytes.
        result.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
        if (r != static_cast<size_t>(-1) && r > 0) {
            // glibc counts characters it replaced instead of failing on them.
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) {
        error = "text \"" + text + "\" can't be written in " + encoding;
        return false;
    }
    out = std::move(result);
    return true;
}

#endif

bool BuildTalkTable(const std::string& listPath, const std::string& outPath,
                    const TalkListOptions& options, std::string& error)
{
    std::ifstream in(listPath, std::ios::binary);
    if (!in) return error = "can't read " + listPath, false;
    // The extra parentheses keep this from being read as a function declaration.
    const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return error = "can't read " + listPath, false;

    TalkTableContents tableContents;
    std::vector<size_t> lines;
    if (!ParseTalkList(list, tableContents.texts, error, &lines)) return error = listPath + ": " + error, false;
    // Checked before TalkTableEntrySize is asked about the version.
    if (options.version.size() != 4) return error = "a version has four characters", false;
    tableContents.version = options.version;
    tableContents.languageId = options.languageId;

    // Without an encoding of its own the table's texts are in its language's code page.
    const std::string encoding =
        options.encoding.empty() ? CodePageOfLanguage(options.languageId) : options.encoding;
    // Added to errors only when the language chose the encoding, since the user never named it.
    const std::string whose = options.encoding.empty()
                                  ? " (the code page of language " + std::to_string(options.languageId) +
                                        "; --encoding names another)"
                                  : std::string();
    std::string none;
    // Converting nothing tests the encoding name alone, so an unknown one is reported without
    // blaming a line, even for an empty list.
    if (!ConvertFromUtf8(std::string(), encoding, none, error)) return false;
    // Everything but the texts: three strings with the 40-byte entries of V3.0 make 20 + 120 =
    // 140. 64 bits keep the sum from wrapping before it is compared with the limit.
    uint64_t total = 20 + tableContents.texts.size() * TalkTableEntrySize(tableContents.version);
    for (size_t n = 0; n < tableContents.texts.size(); ++n) {
        std::string& text = tableContents.texts[n];
        const std::string where = listPath + ": " + LineError(lines[n], "string " + std::to_string(n));
        if (!IsUtf8(text))
            return error = where + " is not UTF-8: save the list as UTF-8, its texts are stored in " + encoding + whose,
                   false;
        std::string converted;
        if (!ConvertFromUtf8(text, encoding, converted, error)) return error = where + ": " + error + whose, false;
        text = std::move(converted);
        // Counts the converted bytes: an "é" takes two in UTF-8 but one in CP1252.
        total += text.size();
    }
    // Offsets and lengths in the file are signed 32-bit numbers.
    if (total > INT32_MAX) return error = "the texts don't fit in a talk table", false;
    if (!WriteTalkTableFile(outPath, tableContents)) return error = "can't write " + outPath, false;
    return true;
}
