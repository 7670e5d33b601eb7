#pragma once
// Turns a plain text list of strings into a talk table.
//
// The list has one string per line. A line "number<TAB>text" gives string
// `number`; any other line gives the string after the previous one (the first
// is string 0). Empty lines and lines beginning with "#" are skipped; numbers
// left out become empty strings. In a text, "\n", "\r", "\t" and "\\" stand
// for a line break, a carriage return, a tab and a backslash.
#include <cstdint>
#include <string>
#include <vector>

// Highest string number a list may give: a bound on what one typo can make
// the tool allocate.
constexpr uint32_t kMaxTalkListString = 999999;

// The strings of `list`, indexed by number. False with `error` set (naming
// the line) when a line is malformed or a number is given twice.
// `lines`, when given, gets the line of each string (0 for those left out).
bool ParseTalkList(const std::string& list, std::vector<std::string>& strings, std::string& error,
                   std::vector<size_t>* lines = nullptr);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& text);

// The code page the launcher reads the texts of a table of language
// `languageId` in ("CP1250" for 5, ...); the Western languages' is CP1252.
std::string CodePageOfLanguage(uint32_t languageId);

// Converts UTF-8 `text` into the code page `encoding` (an iconv name such as
// "CP1250"; on Windows "CP1250", "windows-1250", "1250", "ISO-8859-2" or
// "UTF-8"). False with `error` set when the encoding is unknown or the text
// has a character that the code page lacks or is not valid UTF-8.
bool ConvertFromUtf8(const std::string& text, const std::string& encoding, std::string& out,
                     std::string& error);

struct TalkListOptions {
    uint32_t languageId = 0;
    std::string version = "V3.0";
    std::string encoding;  // empty: the code page of the language (CodePageOfLanguage)
};

// Reads the list at `listPath` (UTF-8) and writes the talk table to
// `outPath`, its texts in the encoding of `options`. A text that is not
// UTF-8, or that has a letter the encoding lacks, fails with its line named.
bool BuildTalkTable(const std::string& listPath, const std::string& outPath,
                    const TalkListOptions& options, std::string& error);
