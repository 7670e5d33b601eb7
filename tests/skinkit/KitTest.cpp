// The skin author's kit as a program: a new skin that the check passes and
// the launcher shows; talk tables in their language's code page; help,
// version and exit codes of both tools; compressed pictures that read back
// as the pixels they were made of.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Testing.h"
#include "skin/Highlight.h"
#include "skin/SkinDescription.h"
#include "tests/skinkit/KitFiles.h"
#include "tools/tarnis-skin/CompressedPng.h"
#include "tools/tarnis-skin/NewSkin.h"
#include "tools/tarnis-skin/SkinCheck.h"
#include "tools/tarnis-skin/SkinProbe.h"
#include "tools/tarnis-skin/TlkCommands.h"
#include "tools/tlktool/TalkList.h"

#ifdef TARNIS_HAVE_ZLIB
#include <zlib.h>
#endif

using namespace tarnis;
namespace fs = std::filesystem;

namespace {

// Each test works in a scratch folder of its own under the system's temporary directory. The
// process id in its name keeps test programs running side by side apart; tests within one process
// get the same path in turn.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The working directory belongs to the whole process and one test moves it, so it is
        // remembered here for TearDown.
        previous = fs::current_path();
        root = fs::temp_directory_path() / ("tarnis-kit-" + std::to_string(::getpid()));
        // A run that ended early can leave a folder of the same name, and WriteNewSkin refuses a
        // folder that already holds a skin.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override
    {
        // The process must leave root before root is removed: with its working directory gone,
        // current_path() in the next SetUp would throw.
        fs::current_path(previous);
        fs::remove_all(root);
    }
    fs::path previous, root;
};

TEST_F(KitTest, NewSkinPassesTheCheckAndTheLauncherShowsIt)
{
    const std::string game = (root / "game").string();
    std::string error;
    ASSERT_TRUE(WriteNewSkin(game, error)) << error;

    PlatformTesting::UseHeadless();
    TApplication app;
    app.SetTitle("Tarnis");
    app.Initialize();
    SCheckOptions options;
    options.gameFolder = game;
    options.verbose = true;  // notes only, where each file was found
    const SCheckResult result = CheckSkin(options);
    // With verbose on, the list need not be empty for a good skin, so each finding is tested for
    // its severity. The exit code must stay 0 with notes present.
    for (const SFinding& f : result.findings)
        EXPECT_EQ(f.severity, ESeverity::Note) << f.file << ":" << f.line << ": " << f.message;
    EXPECT_EQ(ExitCodeOf(result.findings), 0);
    // The folder comes from CheckSkin's result, so the probe loads what was checked. The message
    // in the next line is built only on failure, so the list of messages may be empty on success.
    const SLoadedSkin loaded = LoadSkinProbe(result.gameFolder, std::string());
    EXPECT_FALSE(loaded.Stopped()) << loaded.messages.front();
    ASSERT_NE(loaded.form->buttons, nullptr);
    EXPECT_EQ(loaded.form->buttons->size(), 4u);

    // Every key the launcher reads is there, set or as a comment.
    const std::string ini = ReadText(root / "game" / "launcher" / "launcher.ini");
    for (const SSkinKey* key : kSkinKeys) {
        const std::string line = std::string(key->key) + "=";
        // The newline in front ties the match to the start of a line, so a longer key with the
        // same ending doesn't count.
        EXPECT_TRUE(ini.find("\n" + line) != std::string::npos || ini.find("\n;" + line) != std::string::npos)
            << "[" << key->section << "] " << key->key;
    }
    // Its list of strings builds a talk table.
    EXPECT_EQ(TlkBuild({(root / "game" / "launcher" / "strings.txt").string(), (root / "game" / "vendra.tlk").string()}),
              0);

    // A second skin overwrites nothing.
    WriteText(root / "game" / "launcher" / "launcher.ini", "mine");
    // The ini now holds a text no template would produce, so reading "mine" back below proves that
    // the refusal came before any write to it.
    EXPECT_FALSE(WriteNewSkin(game, error));
    EXPECT_NE(error.find("is there already"), std::string::npos) << error;
    EXPECT_EQ(ReadText(root / "game" / "launcher" / "launcher.ini"), "mine");
}

TEST_F(KitTest, TlkBuildStoresTheLanguagesCodePageAndRefusesWhatItCantHold)
{
    const std::string list = (root / "list.txt").string(), out = (root / "out.tlk").string();
    // "Wyjście": ś is 0x9C in CP1250.
    WriteText(list, "0\tWyj\xC5\x9B" "cie\n");
    ASSERT_EQ(TlkBuild({list, out, "--language", "5"}), 0);
    // The literal is split because a hex escape takes in every hex digit after it: the c of "cie"
    // would otherwise become part of the number.
    EXPECT_NE(ReadText(out).find("Wyj\x9C" "cie"), std::string::npos);
    // An explicit --encoding wins over the code page of the language: the same two bytes C5 9B
    // that were read are stored.
    ASSERT_EQ(TlkBuild({list, out, "--language", "5", "--encoding", "UTF-8"}), 0);  // as asked
    EXPECT_NE(ReadText(out).find("Wyj\xC5\x9B" "cie"), std::string::npos);

    const struct {
        const char* name;
        std::string list;
        std::vector<std::string> options;
        const char* error;  // on stderr
    } refused[] = {
        {"a letter CP1250 lacks", "0\tok\n1\t\xE4\xB8\xAD\n", {"--language", "5"}, "line 2: string 1"},
        {"a letter CP1252 lacks", "0\tWyj\xC5\x9B" "cie\n", {}, "CP1252 (the code page of language 0"},
        {"bytes that are no UTF-8", "# comment\n0\tWyj\x9C" "cie\n", {"--language", "5"}, "line 2: string 0 is not UTF-8"},
        {"an encoding that isn't", "0\tx\n", {"--encoding", "CP99999"}, "unknown encoding CP99999"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        WriteText(list, c.list);
        // The builds above and earlier rows may have left a table here; without this the last
        // check of the loop would prove nothing.
        fs::remove(out);
        std::vector<std::string> arguments{list, out};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        testing::internal::CaptureStderr();
        EXPECT_EQ(TlkBuild(arguments), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.error), std::string::npos) << said;
        // A refused list must leave no output at all, not even the strings before the bad one: the
        // first row has a good string 0.
        EXPECT_FALSE(fs::exists(out));
    }

    // The code page of each language is the one the launcher reads its texts in.
    for (uint32_t language = 0; language < 300; ++language) {
        // The two functions are compared number by number, so a language changed in one mapping
        // only fails here. ANSI_CHARSET is taken as CP1252 directly, the others go through
        // CharSetCodePage.
        const UINT charSet = CharSetOfLanguage(language);
        EXPECT_EQ(CodePageOfLanguage(language), charSet == ANSI_CHARSET ? "CP1252" : CharSetCodePage(charSet))
            << language;
    }
}

// What a tool prints and ends with.
struct SRun {
    // Exit codes run from 0 to 255, so -1 can't be mistaken for one a case expects.
    int code = -1;
    std::string out, err;
};

// The command goes to the shell as it stands, so callers quote paths in it. Both output files are
// overwritten by the next run in the same folder, hence they are read into the result before
// returning.
SRun RunTool(const std::string& command, const fs::path& folder)
{
    SRun run;
    const std::string out = (folder / "stdout").string(), err = (folder / "stderr").string();
    // Input comes from /dev/null, so a tool that reads standard input meets its end instead of
    // hanging the test.
    const int status = std::system((command + " >'" + out + "' 2>'" + err + "' </dev/null").c_str());
    // std::system returns a wait status, not the exit code, and WEXITSTATUS has a meaning only
    // when WIFEXITED holds.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

TEST_F(KitTest, ToolsFollowTheCommandLineConventions)
{
    const std::string skin = std::string("'") + TARNIS_SKIN_TOOL + "'", tlktool = std::string("'") + TARNIS_TLKTOOL + "'",
                      demogame = std::string("'") + TARNIS_DEMOGAME + "'";
    WriteText(root / "list.txt", "0\tx\n");
    enum EWhere { Out, Err };
    // The codes form three groups: 0 for success, 1 for input that can't be read or used, 2 for a
    // wrong command line. The text only has to occur somewhere in the chosen stream.
    const struct {
        std::string command;
        int code;
        EWhere where;
        const char* says;
    } cases[] = {
        {skin + " --help", 0, Out, "usage: tarnis-skin COMMAND"},
        {skin + " -h", 0, Out, "tlk build LIST OUT"},
        {skin + " check --help", 0, Out, "usage: tarnis-skin COMMAND"},
        {skin + " --version", 0, Out, "tarnis-skin " TARNIS_VERSION "\n"},
        {skin, 2, Err, "no command given"},
        {skin + " frobnicate", 2, Err, "unknown command frobnicate"},
        {skin + " check --frob", 2, Err, "unknown option --frob"},
        {skin + " check a b", 2, Err, "one game folder only"},
        {skin + " check --tlk", 2, Err, "--tlk needs"},
        {skin + " preview .", 2, Err, "preview needs --out DIR"},
        {skin + " watch --tlk a.tlk b.tlk", 2, Err, "one talk table"},
        {skin + " new", 2, Err, "new needs one folder"},
        {skin + " tlk", 2, Err, "tlk needs dump or build"},
        {skin + " tlk dump", 2, Err, "tlk dump needs one talk table"},
        {skin + " tlk build list.txt", 2, Err, "needs a list and the talk table"},
        {skin + " tlk build list.txt out.tlk --language x", 2, Err, "--language takes a number"},
        {skin + " tlk build list.txt out.tlk --language", 2, Err, "--language needs a value"},
        {skin + " tlk dump missing.tlk", 1, Err, "not a talk table"},
        {skin + " tlk build list.txt out.tlk", 0, Out, ""},
        {tlktool + " --help", 0, Out, "usage: tlktool LIST OUT"},
        {tlktool + " --version", 0, Out, "tlktool " TARNIS_VERSION "\n"},
        {tlktool + " list.txt out.tlk --version V1.0", 0, Out, ""},  // the table's version
        {tlktool, 2, Err, "a list and the talk table to write are needed"},
        {tlktool + " list.txt out.tlk --frob", 2, Err, "unknown option --frob"},
        {tlktool + " list.txt out.tlk extra", 2, Err, "not also extra"},
        {tlktool + " list.txt out.tlk --encoding", 2, Err, "--encoding needs a value"},
        {tlktool + " missing.txt out.tlk", 1, Err, "can't read missing.txt"},
        {demogame + " --help", 0, Out, "usage: demogame"},
        {demogame + " --version", 0, Out, "demogame " TARNIS_VERSION "\n"},
        {demogame, 2, Err, "usage: demogame"},
    };
    // The tools inherit this directory, which is how the bare names list.txt and out.tlk in the
    // cases resolve. The missing.* files are never created.
    fs::current_path(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const SRun run = RunTool(c.command, root);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        EXPECT_NE((c.where == Out ? run.out : run.err).find(c.says), std::string::npos) << run.out << run.err;
        // Help and the version go to standard output only; a usage error to
        // standard error only.
        if (c.code == 0) {
            EXPECT_EQ(run.err, "");
        }
        if (c.code == 2) {
            EXPECT_EQ(run.out, "");
        }
    }
}

#ifdef TARNIS_HAVE_ZLIB
// Joins four bytes, highest first, as PNG stores its numbers: 00 00 01 2C gives 256 + 44 = 300.
// Going through uint8_t stops a signed char of 0x80 or more from spreading its sign over the
// higher bytes. There is no bounds check, so at + 3 must lie inside the string.
uint32_t BE32(const std::string& s, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// The pixels of an 8-bit RGB PNG, its rows unfiltered; empty when it is not one.
TBitmapImage ReadPng(const std::string& file)
{
    TBitmapImage image;
    std::string data;
    int32_t width = 0, height = 0;
    // Skips the 8-byte signature, then walks the chunks. Each has 12 bytes around its data:
    // length, type and a closing checksum, which isn't verified here.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = BE32(file, at);
        const std::string type = file.substr(at + 4, 4);
        if (type == "IHDR") {
            width = static_cast<int32_t>(BE32(file, at + 8));
            height = static_cast<int32_t>(BE32(file, at + 12));
        }
        // One zlib stream may be spread over several IDAT chunks, so their data is joined before
        // it is unpacked.
        if (type == "IDAT") data += file.substr(at + 8, length);
        at += 12 + length;
    }
    // Each row starts with a byte naming its filter, followed by three bytes a pixel: 901 bytes
    // for a width of 300.
    const size_t rowBytes = 1 + static_cast<size_t>(width) * 3;
    std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(height));
    uLongf size = raw.size();
    // uncompress takes the room available in size and puts the bytes written there. Bit depth and
    // colour type aren't read from the header; a layout of another size is caught here instead, as
    // RGBA rows wouldn't fit and grey ones would fall short.
    if (width <= 0 || uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK ||
        size != raw.size())
        return image;
    // The row above the first one counts as zeros.
    std::vector<uint8_t> previous(rowBytes - 1, 0);
    image.width = width;
    image.height = height;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = raw.data() + static_cast<size_t>(y) * rowBytes;
        const uint8_t type = row[0];
        uint8_t* p = row + 1;
        // Rows are restored in place from left to right, because the prediction needs the finished
        // bytes to the left and above, not the stored differences.
        for (size_t i = 0; i < rowBytes - 1; ++i) {
            // a is the same channel of the pixel to the left, b the byte above, c the one above a.
            // Left of the first pixel, a and c are 0.
            const int a = i >= 3 ? p[i - 3] : 0, b = previous[i], c = i >= 3 ? previous[i - 3] : 0;
            const int pp = a + b - c, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - c);
            // Paeth takes the neighbour nearest to a + b - c: for a = 10, b = 20, c = 12 that is
            // 18, with distances 8, 2 and 6, so b. Ties must go to a, then b, or the pixels differ
            // from what was encoded.
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            const int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth;
            // The sum wraps at 256, undoing the wrapped difference: 250 + 10 gives 4.
            p[i] = static_cast<uint8_t>(p[i] + predicted);
        }
        previous.assign(p, p + rowBytes - 1);
        for (int32_t x = 0; x < width; ++x)
            image.pixels.push_back(static_cast<uint32_t>(p[3 * x]) << 16 | static_cast<uint32_t>(p[3 * x + 1]) << 8 | p[3 * x + 2]);
    }
    return image;
}
#endif

TEST_F(KitTest, PicturesAreCompressedAndReadBackAsTheirPixels)
{
#ifndef TARNIS_HAVE_ZLIB
    GTEST_SKIP() << "built without zlib: the pictures are stored uncompressed";
#else
    // A gradient with a sharp-edged block and noise: every filter gets its turn.
    TBitmapImage image;
    image.width = 300;
    image.height = 200;
    uint32_t noise = 12345;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            // A fixed seed and unsigned wrapping give the same noise on every run. The pixels use
            // the upper 24 bits, since the low bits of such a generator repeat quickly.
            noise = noise * 1103515245u + 12345u;
            const bool block = x > 100 && x < 180 && y > 50 && y < 120;
            image.pixels.push_back(block ? 0xFF00FF
                                   : y > 160 ? (noise >> 8) & 0xFFFFFF
                                             : static_cast<uint32_t>(x * 255 / 300) << 16 | static_cast<uint32_t>(y) << 8 | 0x40);
        }
    const std::string path = (root / "picture.png").string();
    ASSERT_TRUE(WriteCompressedPng(path, image.pixels.data(), image.width, image.height, image.width));
    const std::string file = ReadText(path);
    // The limit is half the raw size: 60000 pixels of 3 bytes are 180000, so 90000. The 39 noise
    // rows take about 35100 of that, as they hardly shrink.
    EXPECT_LT(file.size(), image.pixels.size() * 3 / 2) << "hardly compressed";
    const TBitmapImage back = ReadPng(file);
    // An image ReadPng couldn't unpack fails here by its size, before the pixels are compared.
    ASSERT_EQ(back.width, image.width);
    ASSERT_EQ(back.height, image.height);
    EXPECT_TRUE(back.pixels == image.pixels);
#endif
}

}  // namespace
