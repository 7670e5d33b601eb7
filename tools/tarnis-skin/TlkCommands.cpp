/*
 * Turns a talk table into an editable text list and such a list back into a table. Dumping reads
 * the strings by number, converts each to UTF-8 and escapes it, below two "#" lines that carry the
 * language, version and code page. Those values go back in as options when building, where the
 * arguments are sorted out before BuildTalkTable is called. Bad arguments are handed to the caller
 * as text, while failures on files go to stderr.
 */
#include "tools/tarnis-skin/TlkCommands.h"

#include <cerrno>
#include <cstdlib>

#include "platform/Graphics.h"
#include "skin/Highlight.h"
#include "talktable/TalkTable.h"
#include "tools/tlktool/TalkList.h"

namespace tarnis {

namespace {

// The list's escapes, so that a dump reads back as the same strings.
std::string Escape(const std::string& text)
{
    // The backslash is escaped too, so a line break (written as \n) stays distinct from a
    // backslash followed by an n (written as \\n).
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// Leaves `value` alone when it returns false. strtoull takes a minus sign and wraps, so
// "-18446744073709551615" would come out as 1 without the test for '-'; "12x" fails because `end`
// stops at the x.
bool ParseNumber(const std::string& text, uint32_t& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int TlkDump(const std::string& path, std::FILE* out)
{
    CTalkTable table;
    if (!table.Open(path)) {
        std::fprintf(stderr, "tarnis-skin: %s is not a talk table that can be read\n", path.c_str());
        return 1;
    }
    const STalkTableHeader& header = table.Header();
    const UINT charSet = CharSetOfLanguage(header.languageId);
    const std::string codePage = CharSetCodePage(charSet);
    // Takes exactly four bytes, so the field needs no terminating null.
    const std::string version(header.fileVersion, 4);
    std::fprintf(out, "# %s: language %u, %d strings, version \"%s\", texts in %s\n", path.c_str(), header.languageId,
                 header.stringCount, version.c_str(), codePage.c_str());
    std::fprintf(out, "# build again: tarnis-skin tlk build LIST OUT --language %u --version %s --encoding %s\n",
                 header.languageId, version.c_str(), codePage.c_str());
    for (int32_t n = 0; n < header.stringCount; ++n) {
        const std::string text = table.GetString(n);
        if (text.empty()) continue;  // left out: the list gives an empty string to every number it skips
        // Conversion comes before escaping: in some double-byte code pages the second byte of a
        // character can be 0x5C, the backslash, which can't happen inside a UTF-8 character.
        std::fprintf(out, "%d\t%s\n", n, Escape(CharSetTextToUtf8(text, charSet)).c_str());
    }
    return 0;
}

int TlkBuild(const std::vector<std::string>& arguments, std::string* usage)
{
    std::string list, out;
    TalkListOptions options;
    const auto wrong = [&](const std::string& what) {
        if (usage) *usage = what;
        return -1;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        // Tested before the ++i of the branches below, which would otherwise read past the last
        // argument.
        if ((arg == "--language" || arg == "--version" || arg == "--encoding") && !hasValue)
            return wrong(arg + " needs a value");
        if (arg == "--language") {
            if (!ParseNumber(arguments[++i], options.languageId))
                return wrong("--language takes a number from 0 to 4294967295, not " + arguments[i]);
        } else if (arg == "--version") {
            options.version = arguments[++i];
        } else if (arg == "--encoding") {
            options.encoding = arguments[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return wrong("unknown option " + arg);
        } else if (list.empty()) {
            list = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return wrong("tlk build takes one list and one talk table, not also " + arg);
        }
    }
    if (list.empty() || out.empty()) return wrong("tlk build needs a list and the talk table to write");
    std::string error;
    if (!BuildTalkTable(list, out, options, error)) {
        std::fprintf(stderr, "tarnis-skin: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tarnis
