// The Windows runner and the game's Wine prefix, on folders laid out as
// Wine's installations and prefixes are: which prefix a game folder lives
// in, how the runner is found on PATH, and what tells before a start that a
// program's machine cannot run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/WindowsRunner.h"
#include "tests/posix/PosixTestFolder.h"
#include "writers/PeWriter.h"

using namespace tarnis;

namespace {

// Sets (or, with nullopt, unsets) an environment variable for a test's scope.
class ScopedVariable {
public:
    // Only the pointer to the name is kept, so the name must outlive the object, as string
    // literals do. An empty string and nullopt differ: the first leaves the variable set but
    // empty, which the tests below treat as a case of its own.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        const char* old = std::getenv(name);
        // Copied into a string before the change below, which may make the pointer from getenv
        // invalid.
        if (old) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        // Objects in one scope are destroyed in reverse order, so nested settings of the same
        // variable unwind to the first value.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The start of an ELF program of `bits` (all the runner's check reads).
std::string Elf(int bits)
{
    std::string header(64, '\0');
    // The literal is split because E is a hex digit: written as one, "\x7fELF" would read the E as
    // part of the escape.
    header.replace(0, 4, "\x7f" "ELF");
    // Byte 4 of an ELF header is its class, 2 for 64-bit and 1 for 32-bit. Any `bits` other than
    // 64 gives the 32-bit class.
    header[4] = bits == 64 ? 2 : 1;
    return header;
}

// Makes every folder on the way to `path` (relative to `root`), then the file.
bool Plant(const TestFolder& root, const std::string& path, const std::string& contents, mode_t mode = 0755)
{
    std::error_code ec;
    // Folders that already exist are no error here, so several files can be planted in one tree.
    // The error code form reports failure through the result and does not throw.
    std::filesystem::create_directories(std::filesystem::path(root / path).parent_path(), ec);
    return !ec && WriteFile(root / path, contents, mode);
}

// A Wine prefix as Wine leaves it: "system.reg" with its header, the
// Windows folder with the prefix's own part ("system32") and, when `with32`,
// the 32-bit part of a 64-bit prefix ("syswow64").
bool MakePrefix(const TestFolder& root, const std::string& prefix, const std::string& arch, bool with32)
{
    // The "#arch=" line is what marks a prefix as win32 or win64; WhyCannotRun quotes it in its
    // message for a 32-bit prefix.
    const std::string header = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=" + arch +
                               "\n\n[Software\\\\Wine] 1700000000\n";
    return Plant(root, prefix + "/system.reg", header, 0644) &&
           Plant(root, prefix + "/drive_c/windows/system32/kernel32.dll", "MZ", 0644) &&
           (!with32 || Plant(root, prefix + "/drive_c/windows/syswow64/kernel32.dll", "MZ", 0644));
}

}  // namespace

// Checks two separate answers: what the file is (pe, machine, bits) and, through MachineBits,
// which kind of code its machine needs. They part for ARM64, a 64-bit image for which MachineBits
// gives 0.
TEST(WindowsImageTest, TheMachineFieldSaysWhichCodeTheProgramNeeds)
{
    TestFolder dir;
    PeOptions wide;
    wide.pe32Plus = true;
    PeImage arm = WritePe(wide);
    // The machine field directly follows the 4-byte "PE" signature, hence offset 4. Only this
    // field changes, so the image stays PE32+ in all else.
    arm.Put16(arm.peHeader + 4, 0xAA64);
    PeImage farAway = WritePe();
    // Offset 60 of the DOS header holds the position of the PE header. The value is near the top
    // of the signed 32-bit range, so adding to it carelessly could also overflow.
    farAway.Put32(60, 0x7FFFFFF0);  // the PE header past the end of the file
    struct Case {
        const char* what;
        std::string bytes;
        bool pe;
        uint16_t machine;
        int bits;
        int needs;
    };
    // The DOS program has zeros inside, so its first 6 bytes are given with a length. With 58 more
    // it is a full 64-byte header whose PE offset is 0, which points back at "MZ" and not at a PE
    // signature.
    for (const Case& c : {
             Case{"PE32 for i386", WritePe().bytes, true, kMachineI386, 32, 32},
             Case{"PE32+ for AMD64", WritePe(wide).bytes, true, kMachineAmd64, 64, 64},
             Case{"PE32+ for ARM64", arm.bytes, true, 0xAA64, 64, 0},
             Case{"a DOS program", std::string("MZ\x90\0\3\0", 6) + std::string(58, '\0'), false, 0, 0, 0},
             Case{"a header past the end", farAway.bytes, false, 0, 0, 0},
             Case{"cut short", WritePe().bytes.substr(0, 70), false, 0, 0, 0},
             Case{"a script", "#!/bin/sh\nexit 0\n", false, 0, 0, 0},
         }) {
        ASSERT_TRUE(WriteFile(dir / "program.exe", c.bytes));
        const TWindowsImage image = ReadWindowsImage(dir / "program.exe");
        EXPECT_EQ(image.pe, c.pe) << c.what;
        EXPECT_EQ(image.machine, c.machine) << c.what;
        EXPECT_EQ(image.bits, c.bits) << c.what;
        EXPECT_EQ(MachineBits(image.machine), c.needs) << c.what;
    }
    // A missing file and a folder are answered like any file that is no image; the caller gets no
    // separate error.
    EXPECT_FALSE(ReadWindowsImage(dir / "missing.exe").pe);
    EXPECT_FALSE(ReadWindowsImage(dir.Path()).pe);
}

// A folder belongs to a prefix when it is, or lies below, a "drive_c" whose parent holds
// "system.reg" as a regular file. The trees below each break one part of that rule or nest two
// prefixes.
TEST(WinePrefixTest, TheGameFolderLivesInTheNearestPrefixAboveIt)
{
    TestFolder dir;
    const std::string root = dir.Path();
    ASSERT_TRUE(MakePrefix(dir, "Games/tarnis", "win64", true));
    ASSERT_TRUE(MakeFolder(root + "/Games/tarnis/drive_c/Games") && MakeFolder(root + "/Games/tarnis/drive_c/Games/Tarnis"));
    // A prefix inside another's drive.
    ASSERT_TRUE(MakePrefix(dir, "outer", "win64", true));
    // This inner prefix lies in the drive of "outer", so the search has to stop at the nearer one
    // for a game inside it.
    ASSERT_TRUE(MakePrefix(dir, "outer/drive_c/inner", "win32", false));
    ASSERT_TRUE(Plant(dir, "outer/drive_c/inner/drive_c/Game/tarnis.exe", "MZ", 0644));
    // "drive_c" below a folder that is no prefix, and a prefix without its registry.
    ASSERT_TRUE(MakePrefix(dir, "p", "win64", true));
    // "p" is a prefix, but this path goes through "p/other/drive_c" and not through "p/drive_c",
    // so it must not be credited to "p".
    ASSERT_TRUE(Plant(dir, "p/other/drive_c/Game/tarnis.exe", "MZ", 0644));
    ASSERT_TRUE(Plant(dir, "noreg/drive_c/Game/tarnis.exe", "MZ", 0644));
    ASSERT_TRUE(Plant(dir, "dirreg/drive_c/Game/tarnis.exe", "MZ", 0644));
    // Here "system.reg" exists but is a folder, so a plain test for existence would wrongly accept
    // it.
    ASSERT_TRUE(MakeFolder(root + "/dirreg/system.reg"));
    ASSERT_TRUE(Plant(dir, "cased/system.reg", "WINE REGISTRY Version 2\n", 0644));
    // Has a valid registry but spells the drive folder "Drive_C"; the name is matched with its
    // case.
    ASSERT_TRUE(Plant(dir, "cased/Drive_C/Game/tarnis.exe", "MZ", 0644));
    // The game reached through a link from outside the prefix.
    ASSERT_EQ(symlink((root + "/Games/tarnis/drive_c/Games/Tarnis").c_str(), (root + "/linked").c_str()), 0);

    struct Case {
        const char* folder;
        std::string prefix;
    };
    // "outer/drive_c/inner" is itself a prefix but lies in the drive of "outer", so it belongs to
    // "outer". "Games/tarnis" has its drive below it, not above, and so gives nothing. The linked
    // folder shows that links are followed before looking upwards.
    for (const Case& c : {
             Case{"Games/tarnis/drive_c/Games/Tarnis", root + "/Games/tarnis"},
             Case{"Games/tarnis/drive_c/Games/Tarnis/", root + "/Games/tarnis"},
             Case{"Games/tarnis/drive_c", root + "/Games/tarnis"},
             Case{"linked", root + "/Games/tarnis"},
             Case{"outer/drive_c/inner/drive_c/Game", root + "/outer/drive_c/inner"},
             Case{"outer/drive_c/inner", root + "/outer"},
             Case{"p/other/drive_c/Game", ""},
             Case{"noreg/drive_c/Game", ""},
             Case{"dirreg/drive_c/Game", ""},
             Case{"cased/Drive_C/Game", ""},
             Case{"Games/tarnis", ""},
             Case{"missing/drive_c/Game", ""},
         }) {
        EXPECT_EQ(PrefixOfFolder(root + "/" + c.folder), c.prefix) << c.folder;
    }
}

// Tells where a program's prefix comes from and whether the runner has to be told. `set` is true
// for a prefix from WINEPREFIX or from the game folder, and false for the default below HOME.
TEST(WinePrefixTest, WinePrefixWinsThenTheGamesOwnThenWinesDefault)
{
    TestFolder dir;
    const std::string root = dir.Path();
    ASSERT_TRUE(MakePrefix(dir, "lutris/tarnis", "win64", true));
    ASSERT_TRUE(Plant(dir, "lutris/tarnis/drive_c/Tarnis/tarnis.exe", "MZ", 0644));
    const std::string game = root + "/lutris/tarnis/drive_c/Tarnis";
    ASSERT_TRUE(MakeFolder(root + "/home"));
    ScopedVariable home("HOME", root + "/home");
    char started[4096];
    ASSERT_NE(getcwd(started, sizeof started), nullptr);
    // Makes the root the current folder, so that the relative "steam/pfx" has a known full path.
    ASSERT_EQ(chdir(root.c_str()), 0);

    struct Case {
        std::optional<std::string> winePrefix;
        std::string folder;
        std::string path;
        bool set;
    };
    // An empty WINEPREFIX counts as unset. The "heroic" and "steam" prefixes are not created, so a
    // prefix named by the variable is accepted without having to exist.
    for (const Case& c : {
             Case{std::nullopt, game, root + "/lutris/tarnis", true},
             Case{std::string(), game, root + "/lutris/tarnis", true},
             Case{root + "/heroic/pfx", game, root + "/heroic/pfx", true},
             Case{std::string("steam/pfx"), game, root + "/steam/pfx", true},  // from where the launcher started
             Case{std::nullopt, root + "/home", root + "/home/.wine", false},
         }) {
        ScopedVariable prefix("WINEPREFIX", c.winePrefix);
        const TPrefix p = ProgramPrefix(c.folder);
        EXPECT_EQ(p.path, c.path) << c.winePrefix.value_or("(unset)") << " " << c.folder;
        EXPECT_EQ(p.set, c.set) << c.winePrefix.value_or("(unset)") << " " << c.folder;

        // What the runner is given.
        int given = 0;
        std::string value;
        // Counts the entries and does not stop at the first, because a second WINEPREFIX left over
        // from the inherited environment would leave it open which one the runner obeys.
        for (const std::string& e : RunnerEnvironment(p)) {
            if (e.rfind("WINEPREFIX=", 0) != 0) continue;
            ++given;
            // 11 is the length of "WINEPREFIX=".
            value = e.substr(11);
        }
        if (c.set) {
            EXPECT_EQ(given, 1);
            EXPECT_EQ(value, c.path);
        } else {
            EXPECT_EQ(given, c.winePrefix ? 1 : 0) << "the player's own is passed on as it is";
        }
    }
    // Goes back so that later tests in this process start in the folder they expect.
    ASSERT_EQ(chdir(started), 0);
}

// Covers the PATH search itself first and then the choice of runner built on it, where the WINE
// variable can name another program.
TEST(WindowsRunnerTest, TheRunnerIsFoundOnPathAsTheShellFindsItButNeverInTheCurrentFolder)
{
    TestFolder dir;
    const std::string root = dir.Path();
    ASSERT_TRUE(Plant(dir, "bin/wine", "#!/bin/sh\n"));
    // Without the execute bit, so the search must pass over it and go on; the folder named "wine"
    // planted next is the other thing that looks like a hit and cannot be run.
    ASSERT_TRUE(Plant(dir, "noexec/wine", "#!/bin/sh\n", 0644));
    ASSERT_TRUE(MakeFolder(root + "/folder") && MakeFolder(root + "/folder/wine"));
    // The folder the launcher runs in, and one below it, hold a "wine" too.
    ASSERT_TRUE(Plant(dir, "cwd/wine", "#!/bin/sh\n"));
    ASSERT_TRUE(Plant(dir, "cwd/rel/wine", "#!/bin/sh\n"));
    char started[4096];
    ASSERT_NE(getcwd(started, sizeof started), nullptr);
    ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);

    const std::string bin = root + "/bin";
    struct Case {
        std::string path;
        std::string found;
    };
    // A shell reads an empty PATH entry, at the start, at the end or between two colons, as the
    // current folder. Here such entries are skipped, and so are "." and "rel", although "cwd/wine"
    // and "cwd/rel/wine" exist and would be found.
    for (const Case& c : {
             Case{bin, bin + "/wine"},
             Case{bin + "/", bin + "/wine"},
             Case{root + "/noexec:" + root + "/folder:" + bin, bin + "/wine"},
             Case{":" + bin, bin + "/wine"},
             Case{"::" + bin + ":", bin + "/wine"},
             Case{".:" + bin, bin + "/wine"},
             Case{"rel:" + bin, bin + "/wine"},
             Case{"", ""},
             Case{":", ""},
             Case{".", ""},
             Case{"rel", ""},
             Case{root + "/noexec", ""},
         }) {
        EXPECT_EQ(FindOnSearchPath("wine", c.path.c_str()), c.found) << "PATH=" << c.path;
    }
    // This file exists below the current folder, but a name with a slash is not looked up on PATH,
    // so the search itself gives nothing.
    EXPECT_EQ(FindOnSearchPath("rel/wine", bin.c_str()), "");
    EXPECT_EQ(FindOnSearchPath("", bin.c_str()), "");
    // PATH unset: the system's default path, as in the shell.
    EXPECT_FALSE(FindOnSearchPath("sh", nullptr).empty());

    struct RunnerCase {
        std::optional<std::string> wine;
        std::string path;
        std::string problem;
    };
    // The leading colon is an empty entry while the current folder holds a "wine", so a runner
    // taken from there would show up as a wrong path.
    ScopedVariable path("PATH", ":" + bin);
    // An unset or empty WINE means "wine" from PATH. A value with a slash is taken as a path, and
    // a relative one gets the current folder put before it without tidying, hence "/cwd/./wine".
    // Path and problem exclude each other: one of them is empty in every case.
    for (const RunnerCase& c : {
             RunnerCase{std::nullopt, bin + "/wine", ""},
             RunnerCase{std::string(), bin + "/wine", ""},
             RunnerCase{std::string("wine"), bin + "/wine", ""},
             // A relative name is read from where the launcher was started.
             RunnerCase{std::string("rel/wine"), root + "/cwd/rel/wine", ""},
             RunnerCase{std::string("./wine"), root + "/cwd/./wine", ""},
             RunnerCase{bin + "/wine", bin + "/wine", ""},
             RunnerCase{std::string("wine-of-nowhere"), "", "the Windows runner \"wine-of-nowhere\" is not on PATH"},
             RunnerCase{root + "/none/wine", "", "the Windows runner \"" + root + "/none/wine\" does not exist"},
             RunnerCase{root + "/noexec/wine", "",
                        "the Windows runner \"" + root + "/noexec/wine\" is not a program that can be run"},
         }) {
        ScopedVariable wine("WINE", c.wine);
        const TRunner runner = FindWindowsRunner();
        EXPECT_EQ(runner.path, c.path) << c.wine.value_or("(unset)");
        EXPECT_EQ(runner.problem, c.problem) << c.wine.value_or("(unset)");
    }
    ASSERT_EQ(chdir(started), 0);
}

// Works up in three steps: what a runner offers, judged by the files around it; what a prefix
// holds; and WhyCannotRun, which sets both against a program's machine and gives the reason as
// text, or nothing.
TEST(WindowsRunnerTest, WhatTheRunnerAndThePrefixCanRunIsToldByTheirFiles)
{
    TestFolder dir;
    const std::string root = dir.Path();
    const std::string script = "#!/bin/sh\nexec wine64 \"$@\"\n";
    // Wine's loaders as the installations lay them out.
    ASSERT_TRUE(Plant(dir, "only64/wine64", Elf(64)) && Plant(dir, "only64/wineserver", Elf(64)));
    // The older layout: a loader for each size side by side. Either of them, given as the runner,
    // must report both sizes.
    ASSERT_TRUE(Plant(dir, "old-wow64/wine64", Elf(64)) && Plant(dir, "old-wow64/wine", Elf(32)) &&
                Plant(dir, "old-wow64/wineserver", Elf(64)));
    // The newer layout: a single 64-bit loader that also runs 32-bit programs, shown by the 32-bit
    // "ntdll.dll" below the library folder beside "bin".
    ASSERT_TRUE(Plant(dir, "new-wow64/bin/wine", Elf(64)) && Plant(dir, "new-wow64/bin/wineserver", Elf(64)) &&
                Plant(dir, "new-wow64/lib/wine/i386-windows/ntdll.dll", "MZ", 0644));
    // An "i386-windows" folder is there but without "ntdll.dll", so its presence alone must not
    // count as 32-bit support.
    ASSERT_TRUE(Plant(dir, "debian/lib/wine/wine64", Elf(64)) && Plant(dir, "debian/lib/wine/wineserver", Elf(64)) &&
                Plant(dir, "debian/lib/x86_64-linux-gnu/wine/i386-windows/zlib1.dll", "MZ", 0644));
    ASSERT_TRUE(Plant(dir, "only32/wine", Elf(32)) && Plant(dir, "only32/wineserver", Elf(32)));
    // Differs from "old-wow64" in its 32-bit server; the 64-bit loader beside it still counts, and
    // both sizes are expected.
    ASSERT_TRUE(Plant(dir, "both32/wine", Elf(32)) && Plant(dir, "both32/wine64", Elf(64)) &&
                Plant(dir, "both32/wineserver", Elf(32)));
    ASSERT_TRUE(Plant(dir, "named32/wine32", Elf(32)) && Plant(dir, "named32/wine64", Elf(64)) &&
                Plant(dir, "named32/wineserver", Elf(64)));
    // A relative link to the 64-bit loader. The 32-bit one is named "wine32" here, so it has to be
    // looked for under that name as well.
    ASSERT_EQ(symlink("wine64", (root + "/named32/wine").c_str()), 0);
    ASSERT_TRUE(Plant(dir, "noserver/wine64", Elf(64)));
    // A script can start anything, so nothing is known of it even with a real server beside it.
    // That makes it useful below for testing the prefix checks alone.
    ASSERT_TRUE(Plant(dir, "script/wine", script) && Plant(dir, "script/wineserver", Elf(64)));
    // No server lies beside the link, so the runner is known only if the link is followed to the
    // folder of its target.
    ASSERT_EQ(symlink((root + "/only64/wine64").c_str(), (root + "/wine-link").c_str()), 0);

    struct OfferCase {
        const char* runner;
        bool known, runs32, runs64;
    };
    // When `known` is false both sizes are false too, which means that nothing can be said and not
    // that nothing runs; WhyCannotRun raises no objection to such a runner.
    for (const OfferCase& c : {
             OfferCase{"only64/wine64", true, false, true},
             OfferCase{"wine-link", true, false, true},
             OfferCase{"old-wow64/wine64", true, true, true},
             OfferCase{"old-wow64/wine", true, true, true},
             OfferCase{"new-wow64/bin/wine", true, true, true},
             OfferCase{"debian/lib/wine/wine64", true, false, true},
             OfferCase{"only32/wine", true, true, false},
             OfferCase{"both32/wine", true, true, true},
             OfferCase{"named32/wine", true, true, true},
             OfferCase{"named32/wine32", true, true, true},
             OfferCase{"noserver/wine64", false, false, false},
             OfferCase{"script/wine", false, false, false},
             OfferCase{"missing/wine", false, false, false},
         }) {
        const TRunnerOffer offer = RunnerOffer(root + "/" + c.runner);
        EXPECT_EQ(offer.known, c.known) << c.runner;
        EXPECT_EQ(offer.runs32, c.runs32) << c.runner;
        EXPECT_EQ(offer.runs64, c.runs64) << c.runner;
    }

    ASSERT_TRUE(MakePrefix(dir, "pfx/wow64", "win64", true));
    ASSERT_TRUE(MakePrefix(dir, "pfx/no32", "win64", false));
    ASSERT_TRUE(MakePrefix(dir, "pfx/win32", "win32", false));
    // Has neither "system.reg" nor a "syswow64" folder, so it counts as not made yet and is not
    // held against a 32-bit program.
    ASSERT_TRUE(Plant(dir, "pfx/unmade/drive_c/windows/system32/kernel32.dll", "MZ", 0644));
    // Just made by a Wine without 32-bit support; its server has not written "system.reg" yet.
    ASSERT_TRUE(Plant(dir, "pfx/unsaved/drive_c/windows/system32/kernel32.dll", "MZ", 0644));
    // The empty "syswow64" folder is the sole difference from "unmade", and it is enough for the
    // prefix to be reported as having no 32-bit part.
    ASSERT_TRUE(MakeFolder(root + "/pfx/unsaved/drive_c/windows/syswow64"));
    TWindowsImage i386{true, kMachineI386, 32};
    TWindowsImage amd64{true, kMachineAmd64, 64};
    TWindowsImage arm64{true, 0xAA64, 64};
    // Marked as no PE image, with machine and bits 0, as ReadWindowsImage returns it for a DOS
    // program.
    TWindowsImage dos{false, 0, 0};
    const std::string no32 = "this Wine has no 32-bit support (" + root + "/only64/wine64)";
    const std::string no64 = "this Wine has no 64-bit support (" + root + "/only32/wine)";
    const std::string prefix32 =
        "the Wine prefix \"" + root + "/pfx/win32\" is a 32-bit one (#arch=win32) and cannot run a 64-bit program";
    const std::string prefixNo32 =
        "the Wine prefix \"" + root + "/pfx/no32\" has no 32-bit part (it was made by a Wine without 32-bit support)";
    struct Case {
        TWindowsImage image;
        const char* runner;
        const char* prefix;
        std::string why;
    };
    // The runner is judged before the prefix: a 64-bit program with "only32/wine" and the win32
    // prefix fails on both, and the text names the runner. With the script, of which nothing is
    // known, the same prefix gives the prefix's reason.
    for (const Case& c : {
             Case{i386, "only64/wine64", "pfx/wow64", no32},
             Case{i386, "old-wow64/wine64", "pfx/wow64", ""},
             Case{i386, "script/wine", "pfx/wow64", ""},
             Case{amd64, "only64/wine64", "pfx/wow64", ""},
             Case{amd64, "only32/wine", "pfx/win32", no64},
             Case{amd64, "script/wine", "pfx/win32", prefix32},
             Case{i386, "script/wine", "pfx/win32", ""},
             Case{i386, "script/wine", "pfx/no32", prefixNo32},
             Case{i386, "old-wow64/wine64", "pfx/no32", prefixNo32},
             Case{amd64, "script/wine", "pfx/no32", ""},
             // A prefix not made yet is made by the runner for what it runs.
             Case{i386, "script/wine", "pfx/unmade", ""},
             Case{i386, "script/wine", "pfx/none", ""},
             Case{i386, "script/wine", "pfx/unsaved",
                  "the Wine prefix \"" + root +
                      "/pfx/unsaved\" has no 32-bit part (it was made by a Wine without 32-bit support)"},
             Case{amd64, "script/wine", "pfx/unsaved", ""},
             // Of other machines, and of what is no PE image, nothing is said.
             Case{arm64, "only32/wine", "pfx/win32", ""},
             Case{dos, "only64/wine64", "pfx/no32", ""},
         }) {
        EXPECT_EQ(WhyCannotRun(c.image, root + "/" + c.runner, root + "/" + c.prefix), c.why)
            << c.runner << " " << c.prefix << " machine " << c.image.machine;
    }
    // With no prefix path there is nothing to check, and the script tells nothing either, so no
    // reason is given.
    EXPECT_EQ(WhyCannotRun(i386, root + "/script/wine", ""), "");
}
