// tlktool: writes a talk table from a plain text list of strings.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/tlktool/TalkList.h"

namespace {

// The defaults named here repeat TalkListOptions and CodePageOfLanguage, and have to change with
// them.
const char* const kHelp =
    "usage: tlktool LIST OUT [--language N] [--version V3.0] [--encoding CP]\n"
    "       tlktool --help | --version\n"
    "writes the talk table OUT from the UTF-8 list of strings LIST.\n"
    "  list: one string per line, \"number<TAB>text\" or in line order from 0;\n"
    "        empty lines and lines beginning with # are skipped;\n"
    "        \\n \\r \\t \\\\ are a line break, carriage return, tab and backslash\n"
    "  --language N   language id of the table (default 0)\n"
    "  --version V    four-character version of the table (default V3.0: 40-byte entries)\n"
    "  --encoding CP  the code page the texts are stored in (e.g. CP1250); default: the\n"
    "                 language's (CP1250 for 5, CP949 for 128, CP950 for 129 and 130,\n"
    "                 CP932 for 131, else CP1252)\n"
    "exit codes: 0 written, 1 the list or the table failed, 2 usage error.\n";

// Exit code 2 is for the command line alone; a list or table that fails gives 1 at the end of
// main.
int UsageError(const std::string& what)
{
    std::fprintf(stderr, "tlktool: %s\nusage: tlktool LIST OUT [--language N] [--version V3.0] [--encoding CP]; "
                         "tlktool --help tells more\n",
                 what.c_str());
    return 2;
}

// Accepts a decimal number that fits 32 bits and leaves `value` alone otherwise.
bool ParseNumber(const char* text, uint32_t& value)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but doesn't clear it on success.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull would take "-1" and wrap it to a huge number, and for an empty text it stops on the
    // terminator as if all had been read; both need a test of their own.
    if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A pass of its own before anything is parsed, so the help wins over errors elsewhere on the
    // command line.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    // Alone, --version asks for the tool's; with a value it is the table's.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("tlktool " TARNIS_VERSION);
        return 0;
    }
    std::string list, out;
    TalkListOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested once for the three options that take a value, which lets the branches below step
        // to the next argument unchecked.
        const bool hasValue = i + 1 < argc;
        if ((arg == "--language" || arg == "--version" || arg == "--encoding") && !hasValue)
            return UsageError(arg + " needs a value");
        if (arg == "--language") {
            // The condition has already moved `i`, so the message shows the refused value and not
            // the option.
            if (!ParseNumber(argv[++i], options.languageId))
                return UsageError("--language takes a number from 0 to 4294967295, not " + std::string(argv[i]));
        } else if (arg == "--version") {
            // Taken as it is; BuildTalkTable checks the length, so a wrong one ends with exit code
            // 1.
            options.version = argv[++i];
        } else if (arg == "--encoding") {
            options.encoding = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else if (list.empty()) {
            // The first plain argument is the list, the second the table and a third is an error;
            // options may stand between them.
            list = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return UsageError("one list and one talk table only, not also " + arg);
        }
    }
    if (list.empty() || out.empty()) return UsageError("a list and the talk table to write are needed");
    std::string error;
    if (!BuildTalkTable(list, out, options, error)) {
        std::fprintf(stderr, "tlktool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
