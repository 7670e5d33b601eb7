#include "platform/posix/CommandLine.h"

namespace tarnis {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return words;

    // The program name: no escapes, no grouping beyond the one quoted run.
    std::string program;
    if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') program += line[i++];
        if (i < n) ++i;  // the closing quote
    } else {
        while (i < n && !IsBlank(line[i])) program += line[i++];
    }
    words.push_back(program);

    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return words;

    // The arguments. `quotes` counts the quotes of a run modulo 3, as Windows
    // does: 1 inside a quoted run; a third quote in a row is a literal one.
    std::string word;
    size_t backslashes = 0;
    int quotes = 0;
    while (i < n) {
        const char c = line[i];
        if (IsBlank(c) && quotes == 0) {
            words.push_back(word);
            word.clear();
            backslashes = 0;
            while (i < n && IsBlank(line[i])) ++i;
            if (i == n) return words;  // trailing blanks open no word
        } else if (c == '\\') {
            word += c;
            ++backslashes;
            ++i;
        } else if (c == '"') {
            // The backslashes just copied become half as many.
            word.resize(word.size() - (backslashes + 1) / 2);
            if (backslashes % 2 == 0)
                ++quotes;
            else
                word += '"';
            backslashes = 0;
            ++i;
            while (i < n && line[i] == '"') {
                if (++quotes == 3) {
                    word += '"';
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2) quotes = 0;
        } else {
            word += c;
            backslashes = 0;
            ++i;
        }
    }
    words.push_back(word);
    return words;
}

}  // namespace tarnis
