// demogame: lays out the folder of the demo game "Tarnis" -- the launcher's
// skin, its sounds, the talk tables and the game's own files -- all made here.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "writers/BmpWriter.h"
#include "writers/WaveWriter.h"
#include "tools/demogame/Artwork.h"
#include "tools/demogame/Music.h"
#include "tools/tlktool/TalkList.h"

namespace fs = std::filesystem;

namespace {

const char* const kHelp =
    "usage: demogame <game-folder> [--arch auto|i686|x86_64] [--programs DIR] [--texts DIR]\n"
    "                [--language en|pl]\n"
    "  Lays out the demo game in <game-folder>: launcher/ (skin, sounds),\n"
    "  vendra.tlk (and vendra-en.tlk, vendra-pl.tlk), vessik.key, data/,\n"
    "  tarnis.exe, tnconfig.exe, tnupdate.exe. A tarnis.ini left there is\n"
    "  removed, so the first Play runs the configuration program.\n"
    "  --arch A        which build of the three .exe files: i686 (32-bit, as the\n"
    "                  real game's), x86_64, or auto (the default): i686 where\n"
    "                  this machine runs 32-bit Windows programs, else x86_64\n"
    "  --programs DIR  where the three .exe files are (default: the build's)\n"
    "  --texts DIR     where strings-en.txt and strings-pl.txt are\n"
    "  --language L    which talk table becomes vendra.tlk (default en)\n";

// Help on standard output; a command line it does not take on standard error.
int Usage(bool asked = false)
{
    std::fputs(kHelp, asked ? stdout : stderr);
    return asked ? 0 : 2;
}

// Closing before the test matters: buffered bytes may only reach the disk then, and a failed flush
// shows in the stream's state. A file that could not be opened also ends as false.
bool WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// The skin description, with Windows line ends as a skin author's editor
// would leave them. Texts refer to the talk table by number.
std::string SkinDescription()
{
    std::string ini;
    auto line = [&ini](const std::string& text) { ini += text + "\r\n"; };
    line("; Skin of the Tarnis demo launcher. Numbers are strings of vendra.tlk.");
    line("[General]");
    line("Language=0");
    line("background=background.bmp");
    line("BackgroundSound=background.wav");
    line("ClickSound=click.wav");
    line("");
    line("[Messages]");
    line("Caption=1");
    line("ErrorSummary=6");
    line("NotInstalled=7");
    line("ErrorRunConfig=8");
    line("ErrorRunGame=9");
    line("ErrorRunUpdate=10");
    line("NoConfiguration=11");
    line("NoBackground=12");
    line("NoButtonImage=13");
    for (int n = 1; n <= 4; ++n) {
        line("");
        line("[Button" + std::to_string(n) + "]");
        line("x=" + std::to_string(kButtonX));
        // Buttons stack downwards from kButtonTop: the first is at 176, the fourth at 176 + 3 * 44
        // = 308. DrawBackground sizes its panel from the same constants.
        line("y=" + std::to_string(kButtonTop + (n - 1) * kButtonStep));
        line("up=button_up.bmp");
        line("over=button_over.bmp");
        line("down=button_down.bmp");
        // Labels are strings 2 to 5, which fit between the caption's 1 and the error summary's 6.
        line("label=" + std::to_string(n + 1));  // Play, Configure, Update, Exit
        // This is kTransparentColour (0xFF00FF) written as decimal parts. DrawButton leaves the
        // corners in that colour, so the two must change together.
        line("transparency=255,0,255");
    }
    line("");
    line("[Version]");
    line("x=" + std::to_string(kBackgroundWidth - 62));
    line("y=" + std::to_string(kBackgroundHeight - 31));
    line("");
    line("[Loader]");
    line("background=loader.bmp");
    line("Delay=5");
    return ini;
}

// Filled by main from the command line. LayOut does not read `arch`: main has already turned it
// into a `programs` folder by then.
struct Layout {
    fs::path game;
    std::string arch = "auto";
    fs::path programs;  // empty: the build's, of the architecture chosen
    fs::path texts = TARNIS_DEMO_TEXTS;
    std::string language = "en";
};

// Returns false so that a caller can report and give up in one statement.
bool Fail(const std::string& what)
{
    std::fprintf(stderr, "demogame: %s\n", what.c_str());
    return false;
}

// Runs the steps in order and stops at the first that fails, with a message from Fail. Nothing is
// rolled back, so a failed run leaves the files written so far in the game folder.
bool LayOut(const Layout& layout)
{
    std::error_code ec;
    const fs::path skin = layout.game / "launcher";
    // This makes the game folder too, as the parent of launcher/. A folder that already exists is
    // no error, so the tool can run again over an earlier layout.
    fs::create_directories(skin, ec);
    if (ec) return Fail("can't make " + skin.string() + ": " + ec.message());
    fs::create_directories(layout.game / "data", ec);
    if (ec) return Fail("can't make the data folder: " + ec.message());

    // Each picture, and beside it its @2x picture (the same design drawn at
    // twice the size) that the launcher shows at scales of 1.5 and above.
    struct Picture {
        const char* name;  // without ".bmp"
        // A plain function pointer: the lambdas below convert to it because they capture nothing.
        // Default arguments are not part of a function's type, so `scale` must be passed on each
        // call.
        TBitmapImage (*draw)(int scale);
    };
    const Picture pictures[] = {
        {"background", DrawBackground},
        {"loader", DrawLoader},
        {"button_up", [](int scale) { return DrawButton(ButtonLook::Normal, scale); }},
        {"button_over", [](int scale) { return DrawButton(ButtonLook::Hovered, scale); }},
        {"button_down", [](int scale) { return DrawButton(ButtonLook::Pressed, scale); }},
    };
    for (const Picture& p : pictures) {
        for (const int scale : {1, 2}) {
            const std::string name = std::string(p.name) + (scale == 1 ? "" : "@2x") + ".bmp";
            if (!SaveBmpFile((skin / name).string(), WriteBmp24(p.draw(scale)))) return Fail("can't write " + name);
        }
    }

    SWaveOptions wave;
    // The header has to carry the rate the samples were made for, or they would play at another
    // speed and pitch.
    wave.rate = kSoundRate;
    if (!SaveWaveFile((skin / "background.wav").string(), WriteWave(SynthesizeBackground(), wave)) ||
        !SaveWaveFile((skin / "click.wav").string(), WriteWave(SynthesizeClick(), wave)))
        return Fail("can't write the sounds");
    if (!WriteFile(skin / "launcher.ini", SkinDescription())) return Fail("can't write launcher.ini");

    // Both talk tables, and the chosen one as the game's own.
    struct Table {
        const char* language;
        TalkListOptions options;
    };
    const Table tables[] = {{"en", {0, "V3.0", ""}}, {"pl", {5, "V3.0", "CP1250"}}};
    bool chosen = false;
    // Both tables are built whatever the language; the choice only decides which is also copied to
    // vendra.tlk.
    for (const Table& t : tables) {
        const fs::path list = layout.texts / ("strings-" + std::string(t.language) + ".txt");
        const fs::path out = layout.game / ("vendra-" + std::string(t.language) + ".tlk");
        std::string error;
        if (!BuildTalkTable(list.string(), out.string(), t.options, error)) return Fail(error);
        if (layout.language == t.language) {
            fs::copy_file(out, layout.game / "vendra.tlk", fs::copy_options::overwrite_existing, ec);
            if (ec) return Fail("can't write vendra.tlk: " + ec.message());
            chosen = true;
        }
    }
    // The language is checked here and not in main, so a new one needs only a row in `tables` and
    // its strings file.
    if (!chosen) return Fail("no talk table for language " + layout.language);

    if (!WriteFile(layout.game / "vessik.key", "TARNIS-DEMO-0000-0000\r\n") ||
        !WriteFile(layout.game / "data" / "world.dat", "Tarnis demo world\r\n"))
        return Fail("can't write the game's files");

    for (const char* program : {"tarnis.exe", "tnconfig.exe", "tnupdate.exe"}) {
        fs::copy_file(layout.programs / program, layout.game / program, fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail(std::string("can't copy ") + program + ": " + ec.message());
    }
    // The game starts out never configured.
    fs::remove(layout.game / "tarnis.ini", ec);
    // Removing a file that is not there sets no error, so a first run into a new folder passes
    // this test.
    if (ec) return Fail("can't remove tarnis.ini: " + ec.message());
    return true;
}

// "auto": 32-bit programs where this machine runs 32-bit code natively and
// Wine has its 32-bit loader (the probe's answer), 64-bit ones otherwise;
// says which in one line.
std::string ChooseArch()
{
    std::string answer;
    int status = -1;
    // The literals join into one shell command. The single quotes keep a probe path with spaces in
    // one piece, and 2>&1 puts the probe's error text into the answer as well.
    if (FILE* probe = popen("'" TARNIS_PROBE_32BIT "' --wine 2>&1", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, probe)) answer += line;
        // The status is 0 only when the probe ended normally with exit code 0. If popen failed,
        // the initial -1 remains and the 64-bit programs are chosen.
        status = pclose(probe);
    }
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    // The text is only for the printed line; the choice below rests on the status alone.
    if (answer.empty()) answer = "the 32-bit probe gave no answer";
    const bool i686 = status == 0;
    std::printf("demogame: %s; the game's programs are %s\n", answer.c_str(),
                i686 ? "32-bit (i686)" : "64-bit (x86_64)");
    return i686 ? "i686" : "x86_64";
}

}  // namespace

int main(int argc, char** argv)
{
    Layout layout;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Arguments are taken from left to right, so help or the version ends the run at once,
        // before later arguments are looked at.
        if (arg == "--help" || arg == "-h") return Usage(true);
        if (arg == "--version") {
            std::puts("demogame " TARNIS_VERSION);
            return 0;
        }
        // An option that comes last without its value fails its `hasValue` test, is no folder name
        // because of its dash, and so ends in Usage. A second folder name ends there too, since
        // `game` is already set.
        if (arg == "--programs" && hasValue)
            layout.programs = argv[++i];
        else if (arg == "--arch" && hasValue)
            layout.arch = argv[++i];
        else if (arg == "--texts" && hasValue)
            layout.texts = argv[++i];
        else if (arg == "--language" && hasValue)
            layout.language = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && layout.game.empty())
            layout.game = arg;
        else
            return Usage();
    }
    if (layout.game.empty()) return Usage();
    if (layout.arch != "auto" && layout.arch != "i686" && layout.arch != "x86_64") return Usage();
    // An explicit --programs folder wins: the probe is not run and --arch, though still checked
    // above, has no effect.
    if (layout.programs.empty()) {
        const std::string arch = layout.arch == "auto" ? ChooseArch() : layout.arch;
        layout.programs = arch == "i686" ? TARNIS_DEMO_PROGRAMS32 : TARNIS_DEMO_PROGRAMS;
    }
    // Exit code 1 means the layout failed; a command line that was not understood gives 2 through
    // Usage.
    return LayOut(layout) ? 0 : 1;
}
