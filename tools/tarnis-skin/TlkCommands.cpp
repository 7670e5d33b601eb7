/*
 * Turns a talk table into a text list and a list back into a table. TlkDump reads strings by
 * number, converts them to UTF-8 and escapes them so that each fits on one line; its second
 * heading line carries the language, version and encoding that TlkBuild takes as options. TlkBuild
 * only sorts out its arguments and leaves the reading and writing to BuildTalkTable.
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
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Doubling the backslash keeps a backslash followed by the letter n apart from an escaped
        // line break.
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

bool ParseNumber(const std::string& text, uint32_t& value)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old error would otherwise refuse
    // a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // The end pointer catches trailing characters, as in "12x". 4294967295 is the largest number
    // taken; 4294967296 is refused, and value is then left alone.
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
    // Exactly four characters are copied, so the field needs no terminating zero.
    const std::string version(header.fileVersion, 4);
    std::fprintf(out, "# %s: language %u, %d strings, version \"%s\", texts in %s\n", path.c_str(), header.languageId,
                 header.stringCount, version.c_str(), codePage.c_str());
    std::fprintf(out, "# build again: tarnis-skin tlk build LIST OUT --language %u --version %s --encoding %s\n",
                 header.languageId, version.c_str(), codePage.c_str());
    for (int32_t n = 0; n < header.stringCount; ++n) {
        const std::string text = table.GetString(n);
        if (text.empty()) continue;  // left out: the list gives an empty string to every number it skips
        // Conversion comes before escaping: in UTF-8 a backslash byte is always a real backslash,
        // while in some double-byte code pages it can be the second half of a character.
        std::fprintf(out, "%d\t%s\n", n, Escape(CharSetTextToUtf8(text, charSet)).c_str());
    }
    return 0;
}

int TlkBuild(const std::vector<std::string>& arguments)
{
    std::string list, out;
    TalkListOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // An option given last has no value; it then falls through to the branch for a leading "-"
        // and is refused like an unknown one.
        const bool hasValue = i + 1 < arguments.size();
        if (arg == "--language" && hasValue) {
            if (!ParseNumber(arguments[++i], options.languageId)) return -1;
        } else if (arg == "--version" && hasValue) {
            options.version = arguments[++i];
        } else if (arg == "--encoding" && hasValue) {
            options.encoding = arguments[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return -1;
        } else if (list.empty()) {
            list = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return -1;
        }
    }
    // Both names are required, and bad arguments end here or earlier, before BuildTalkTable is
    // called.
    if (list.empty() || out.empty()) return -1;
    std::string error;
    if (!BuildTalkTable(list, out, options, error)) {
        std::fprintf(stderr, "tarnis-skin: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tarnis
