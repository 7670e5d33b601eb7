// tlktool: writes a talk table from a plain text list of strings.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/tlktool/TalkList.h"

namespace {

// 2 stands for a wrong command line, against 1 for a table that couldn't be built.
int Usage()
{
    std::fputs(
        "usage: tlktool <list.txt> <out.tlk> [--language N] [--version V3.0] [--encoding CP]\n"
        "  list: one string per line, \"number<TAB>text\" or in line order from 0;\n"
        "        empty lines and lines beginning with # are skipped;\n"
        "        \\n \\r \\t \\\\ are a line break, carriage return, tab and backslash\n"
        "  --language N   language id of the table (default 0)\n"
        "  --version V    four-character version (default V3.0: 40-byte entries)\n"
        "  --encoding CP  the list is UTF-8; store its texts in code page CP (e.g. CP1250)\n",
        stderr);
    return 2;
}

// Takes a decimal number from 0 to 4294967295 and leaves `value` alone on failure.
bool ParseNumber(const char* text, uint32_t& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the value round, so a leading one is refused here.
    // `*end` catches trailing text as in "12x", and errno, cleared beforehand, a number too big
    // even for 64 bits.
    if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string list, out;
    TalkListOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that ends the line without its value fails the tests below, reaches the dash
        // test and brings up the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--language" && hasValue) {
            if (!ParseNumber(argv[++i], options.languageId)) return Usage();
        } else if (arg == "--version" && hasValue) {
            options.version = argv[++i];
        } else if (arg == "--encoding" && hasValue) {
            options.encoding = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (list.empty()) {
            // Names without a dash fill the list first and the output second; a third is an error.
            // Options may stand before, between or after them.
            list = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return Usage();
        }
    }
    if (list.empty() || out.empty()) return Usage();
    std::string error;
    // Version length and encoding name aren't checked above; BuildTalkTable does that and words
    // the message.
    if (!BuildTalkTable(list, out, options, error)) {
        std::fprintf(stderr, "tlktool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
