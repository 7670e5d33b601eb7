// tarnis-skin: the skin author's kit. Checks a skin as the launcher reads it,
// renders it in every language, shows it while it is being made, and reads
// and writes talk tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Embedding.h"
#include "platform/Forms.h"
#include "tools/tarnis-skin/NewSkin.h"
#include "tools/tarnis-skin/Preview.h"
#include "tools/tarnis-skin/SkinCheck.h"
#include "tools/tarnis-skin/TlkCommands.h"
#include "tools/tarnis-skin/Watch.h"

using namespace tarnis;

namespace {

// Help prints this to stdout. The exit codes it promises come from elsewhere and have to stay in
// step: 2 from UsageError, and for check whatever ExitCodeOf makes of the findings.
const char* const kHelp =
    "usage: tarnis-skin COMMAND [ARGUMENTS]\n"
    "       tarnis-skin --help | --version\n"
    "\n"
    "commands:\n"
    "  check [GAMEFOLDER] [--tlk FILE ...] [--json] [--verbose]\n"
    "      goes through the skin as the launcher would and reports every problem;\n"
    "      exit code 0: nothing wrong, 1: warnings only, 2: errors; --verbose also\n"
    "      tells where each file was found and the skin's memory at each scale\n"
    "  preview [GAMEFOLDER] --out DIR [--tlk FILE ...]\n"
    "      PNG renders of the menu, each button hovered, pressed and focused, the\n"
    "      loader screen and the menu at the scales 1, 1.25, 1.5 and 2, for every\n"
    "      talk table, and contact-sheet.png with all of them\n"
    "  watch [GAMEFOLDER] [--tlk FILE]\n"
    "      shows the skinned window and reloads it whenever one of its files changes\n"
    "  new FOLDER\n"
    "      writes a skin to start from into the game folder FOLDER: launcher/ with\n"
    "      launcher.ini (every section explained), its pictures and strings.txt\n"
    "  tlk dump FILE\n"
    "      every string of a talk table, as a list that tlk build reads back\n"
    "  tlk build LIST OUT [--language N] [--version V3.0] [--encoding CP]\n"
    "      a talk table from a UTF-8 list of strings, its texts stored in the code\n"
    "      page of the language (CP1250 for 5, ...) unless --encoding names another\n"
    "\n"
    "GAMEFOLDER is the folder of the launcher and the game (default: the current one);\n"
    "without --tlk every vendra*.tlk there is used.\n"
    "exit codes: 0 done, 1 failed (check: warnings), 2 usage error (check: errors).\n";

int Help()
{
    std::fputs(kHelp, stdout);
    return 0;
}

// A command line the tool does not take: what is wrong, and where to look.
int UsageError(const std::string& what)
{
    // Goes to stderr, so redirected output stays free of it. Callers return the result straight
    // from main, which makes 2 the exit code.
    std::fprintf(stderr, "tarnis-skin: %s\nusage: tarnis-skin COMMAND [ARGUMENTS]; tarnis-skin --help tells more\n",
                 what.c_str());
    return 2;
}

// Looks at the arguments before any command parses them, so "check --tlk --help" prints the help
// instead of complaining about a missing table.
bool WantsHelp(int argc, char** argv, int first)
{
    for (int i = first; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

// What check, preview and watch share. An empty `folder`, `tables` or `out` means the argument was
// not given; the commands test for that after Parse.
struct SArguments {
    std::string folder;
    std::vector<std::string> tables;
    std::string out;
    bool json = false;
    bool verbose = false;
};

// Paths given on the command line are taken from where the command runs,
// before the tool moves into the game folder.
std::string Absolute(const std::string& path)
{
    // The error_code overload reports failure without throwing; the path is then used as it was
    // typed.
    std::error_code error;
    const std::filesystem::path p = std::filesystem::absolute(path, error);
    return error ? path : p.string();
}

// False with `error` set when the arguments are not the command's.
bool Parse(int argc, char** argv, int first, SArguments& args, bool allowOut, bool allowJson, std::string& error)
{
    // Options and the folder may come in any order, but --tlk takes every name after it up to the
    // next argument beginning with "--". "check game --tlk a.tlk b.tlk --json" has two tables,
    // while "check --tlk a.tlk game" takes "game" as a second table.
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tlk") {
            bool any = false;
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                args.tables.push_back(Absolute(argv[++i]));
                any = true;
            }
            // The comma operator sets `error` first and then returns false; the other failures
            // here work the same way.
            if (!any) return error = "--tlk needs the name of a talk table", false;
        } else if (arg == "--out" && allowOut) {
            // The next argument is taken whatever it looks like, even if it begins with "--".
            // Given twice, the last folder counts.
            if (i + 1 >= argc) return error = "--out needs a folder", false;
            args.out = Absolute(argv[++i]);
        } else if (arg == "--json" && allowJson) {
            args.json = true;
        } else if (arg == "--verbose" && allowJson) {
            // One flag admits both --json and --verbose, as check alone takes either.
            args.verbose = true;
        } else if (!arg.empty() && arg[0] != '-' && args.folder.empty()) {
            args.folder = arg;
        } else if (!arg.empty() && arg[0] != '-') {
            return error = "one game folder only (" + args.folder + " and " + arg + ")", false;
        } else {
            // Also reached by --out, --json or --verbose where the command does not allow them,
            // and by an empty argument.
            return error = "unknown option " + arg, false;
        }
    }
    return true;
}

// No window and no sound: the check only reads and measures.
void UseNoDevices()
{
    // Check calls this before it creates the application, so both settings are in place when the
    // platform starts.
    PlatformEmbedding::UseHeadless();
#ifndef _WIN32
    // SDL reads this variable when it opens its audio; the 1 replaces a value the user may have
    // set.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
#endif
}

// Runs CheckSkin once and reports its result either as JSON or as readable text. The exit code
// comes from the same findings in both forms.
int Check(const SArguments& args)
{
    UseNoDevices();
    TApplication application;
    application.SetTitle("Tarnis");
    application.Initialize();
    SCheckOptions options;
    options.gameFolder = args.folder;
    options.talkTables = args.tables;
    options.verbose = args.verbose;
    const SCheckResult result = CheckSkin(options);
    if (args.json) {
        // With --json nothing else is printed here, neither the memory table nor the summary, so
        // stdout can be parsed as it is.
        std::fputs(FindingsJson(result.findings, result.gameFolder, MemoryJson(result.memory)).c_str(), stdout);
    } else {
        PrintFindings(stdout, result.findings);
        std::fputs(MemoryTable(result.memory).c_str(), stdout);
        int errors = 0, warnings = 0;
        for (const SFinding& f : result.findings) {
            // Each comparison adds 0 or 1; a finding of any other severity is in neither count.
            errors += f.severity == ESeverity::Error;
            warnings += f.severity == ESeverity::Warning;
        }
        std::string tables;
        // The separator goes before every name but the first: "a.tlk" and "b.tlk" become "a.tlk,
        // b.tlk".
        for (const std::string& t : result.talkTables) tables += (tables.empty() ? "" : ", ") + t;
        // The summary goes to stderr, apart from the findings and the memory table on stdout.
        if (result.ok)
            std::fprintf(stderr, "tarnis-skin: %s with %s: %d error(s), %d warning(s)\n",
                         result.skinDescription.c_str(), tables.empty() ? "no talk table" : tables.c_str(), errors,
                         warnings);
    }
    return ExitCodeOf(result.findings);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return UsageError("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") return Help();
    if (command == "--version") {
        std::puts("tarnis-skin " TARNIS_VERSION);
        return 0;
    }
    // Starts behind the command name and comes before the commands are told apart, so even an
    // unknown command followed by --help gets the help and exit code 0.
    if (WantsHelp(argc, argv, 2)) return Help();
    SArguments args;
    std::string error;
    if (command == "check") {
        if (!Parse(argc, argv, 2, args, false, true, error)) return UsageError(error);
        return Check(args);
    }
    if (command == "preview") {
        if (!Parse(argc, argv, 2, args, true, false, error)) return UsageError(error);
        // Parse only knows that --out is allowed; that preview can't do without it is checked
        // here.
        if (args.out.empty()) return UsageError("preview needs --out DIR");
        return RunPreview(args.folder, args.tables, args.out);
    }
    if (command == "watch") {
        if (!Parse(argc, argv, 2, args, false, false, error)) return UsageError(error);
        // Parse collects any number of tables, so the limit of one is kept here. Without a table
        // RunWatch gets an empty name.
        if (args.tables.size() > 1) return UsageError("watch shows one talk table");
        return RunWatch(args.folder, args.tables.empty() ? std::string() : args.tables.front());
    }
    if (command == "new") {
        // The count is tested first, so argv[2] exists when its first character is read.
        if (argc != 3 || argv[2][0] == '-') return UsageError("new needs one folder");
        return RunNew(argv[2]);
    }
    if (command == "tlk") {
        // A bare "tlk" leaves this empty and ends in the "needs dump or build" message below.
        const std::string what = argc >= 3 ? argv[2] : "";
        if (what == "dump") {
            if (argc != 4) return UsageError("tlk dump needs one talk table");
            return TlkDump(argv[3], stdout);
        }
        if (what == "build") {
            // `what` came from argv[2], so argc is at least 3 and the range is valid; with nothing
            // after "build" it is empty.
            std::vector<std::string> rest(argv + 3, argv + argc);
            const int code = TlkBuild(rest, &error);
            // A negative code marks a wrong command line, explained in `error`; any other code is
            // the exit code itself.
            return code < 0 ? UsageError(error) : code;
        }
        return UsageError(what.empty() ? "tlk needs dump or build" : "unknown tlk command " + what);
    }
    return UsageError("unknown command " + command);
}
