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
#include "tools/tarnis-skin/Preview.h"
#include "tools/tarnis-skin/SkinCheck.h"
#include "tools/tarnis-skin/TlkCommands.h"
#include "tools/tarnis-skin/Watch.h"

using namespace tarnis;

namespace {

int Usage()
{
    std::fputs(
        "usage:\n"
        "  tarnis-skin check [GAMEFOLDER] [--tlk FILE ...] [--json] [--verbose]\n"
        "      goes through the skin as the launcher would and reports every problem;\n"
        "      exit code 0: nothing wrong, 1: warnings only, 2: errors; --verbose also\n"
        "      tells where each file was found and the skin's memory at each scale\n"
        "  tarnis-skin preview [GAMEFOLDER] --out DIR [--tlk FILE ...]\n"
        "      PNG renders of the menu, each button hovered, pressed and focused, the\n"
        "      loader screen and the menu at the scales 1, 1.25, 1.5 and 2, for every\n"
        "      talk table, and contact-sheet.png with all of them\n"
        "  tarnis-skin watch [GAMEFOLDER] [--tlk FILE]\n"
        "      shows the skinned window and reloads it whenever one of its files changes\n"
        "  tarnis-skin tlk dump FILE\n"
        "      every string of a talk table, as a list that tlk build reads back\n"
        "  tarnis-skin tlk build LIST OUT [--language N] [--version V3.0] [--encoding CP]\n"
        "      a talk table from a list of strings\n"
        "GAMEFOLDER is the folder of the launcher and the game (default: the current one);\n"
        "without --tlk every vendra*.tlk there is used.\n",
        stderr);
    return 64;
}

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
    std::error_code error;
    const std::filesystem::path p = std::filesystem::absolute(path, error);
    return error ? path : p.string();
}

bool Parse(int argc, char** argv, int first, SArguments& args, bool allowOut, bool allowJson)
{
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tlk") {
            bool any = false;
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                args.tables.push_back(Absolute(argv[++i]));
                any = true;
            }
            if (!any) return false;
        } else if (arg == "--out" && allowOut && i + 1 < argc) {
            args.out = Absolute(argv[++i]);
        } else if (arg == "--json" && allowJson) {
            args.json = true;
        } else if (arg == "--verbose" && allowJson) {
            args.verbose = true;
        } else if (!arg.empty() && arg[0] != '-' && args.folder.empty()) {
            args.folder = arg;
        } else {
            return false;
        }
    }
    return true;
}

// No window and no sound: the check only reads and measures.
void UseNoDevices()
{
    PlatformEmbedding::UseHeadless();
#ifndef _WIN32
    setenv("SDL_AUDIODRIVER", "dummy", 1);
#endif
}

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
        std::fputs(FindingsJson(result.findings, result.gameFolder, MemoryJson(result.memory)).c_str(), stdout);
    } else {
        PrintFindings(stdout, result.findings);
        std::fputs(MemoryTable(result.memory).c_str(), stdout);
        int errors = 0, warnings = 0;
        for (const SFinding& f : result.findings) {
            errors += f.severity == ESeverity::Error;
            warnings += f.severity == ESeverity::Warning;
        }
        std::string tables;
        for (const std::string& t : result.talkTables) tables += (tables.empty() ? "" : ", ") + t;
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
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    SArguments args;
    if (command == "check") {
        if (!Parse(argc, argv, 2, args, false, true)) return Usage();
        return Check(args);
    }
    if (command == "preview") {
        if (!Parse(argc, argv, 2, args, true, false) || args.out.empty()) return Usage();
        return RunPreview(args.folder, args.tables, args.out);
    }
    if (command == "watch") {
        if (!Parse(argc, argv, 2, args, false, false) || args.tables.size() > 1) return Usage();
        return RunWatch(args.folder, args.tables.empty() ? std::string() : args.tables.front());
    }
    if (command == "tlk" && argc >= 3) {
        const std::string what = argv[2];
        if (what == "dump" && argc == 4) return TlkDump(argv[3], stdout);
        if (what == "build") {
            std::vector<std::string> rest(argv + 3, argv + argc);
            const int code = TlkBuild(rest);
            return code < 0 ? Usage() : code;
        }
    }
    return Usage();
}
