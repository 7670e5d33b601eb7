#include "tools/tlktool/TalkList.h"

#include <iconv.h>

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

bool Unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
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

bool ParseTalkList(const std::string& list, std::vector<std::string>& strings, std::string& error)
{
    std::vector<std::string> result;
    std::vector<bool> given;
    size_t pos = 0;
    if (list.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;  // a UTF-8 byte-order mark
    size_t lineNo = 0;
    int64_t previous = -1;
    while (pos < list.size()) {
        size_t end = list.find('\n', pos);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;

        int64_t number = previous + 1;
        std::string raw = line;
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        if (digits > 0 && digits < line.size() && line[digits] == '\t') {
            if (digits > 6) return error = LineError(lineNo, "string number too large"), false;
            number = std::stoll(line.substr(0, digits));
            raw = line.substr(digits + 1);
        }
        if (number > kMaxTalkListString)
            return error = LineError(lineNo, "string number too large"), false;
        std::string text;
        if (!Unescape(raw, text))
            return error = LineError(lineNo, "unknown escape (write a backslash as \\\\)"), false;

        const size_t index = static_cast<size_t>(number);
        if (index >= result.size()) {
            result.resize(index + 1);
            given.resize(index + 1, false);
        }
        if (given[index])
            return error = LineError(lineNo, "string " + std::to_string(number) + " is given twice"),
                   false;
        given[index] = true;
        result[index] = std::move(text);
        previous = number;
    }
    strings = std::move(result);
    return true;
}

bool ConvertFromUtf8(const std::string& text, const std::string& encoding, std::string& out,
                     std::string& error)
{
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
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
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

bool BuildTalkTable(const std::string& listPath, const std::string& outPath,
                    const TalkListOptions& options, std::string& error)
{
    std::ifstream in(listPath, std::ios::binary);
    if (!in) return error = "can't read " + listPath, false;
    const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return error = "can't read " + listPath, false;

    TalkTableSpec tableSpec;
    if (!ParseTalkList(list, tableSpec.texts, error)) return error = listPath + ": " + error, false;
    if (options.version.size() != 4) return error = "a version has four characters", false;
    tableSpec.version = options.version;
    tableSpec.languageId = options.languageId;

    uint64_t total = 20 + tableSpec.texts.size() * TalkTableEntrySize(tableSpec.version);
    for (std::string& text : tableSpec.texts) {
        if (!options.encoding.empty()) {
            std::string converted;
            if (!ConvertFromUtf8(text, options.encoding, converted, error))
                return error = listPath + ": " + error, false;
            text = std::move(converted);
        }
        total += text.size();
    }
    // Offsets and lengths in the file are signed 32-bit numbers.
    if (total > INT32_MAX) return error = "the texts don't fit in a talk table", false;
    if (!WriteTalkTableFile(outPath, tableSpec)) return error = "can't write " + outPath, false;
    return true;
}
