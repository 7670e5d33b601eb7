// tarnis-skin check on the demo game: nothing (its @2x pictures are each
// exactly twice their 1x picture, for every look of the buttons, and are the
// ones counted from the scale 1.5 on); and on a copy with four faults
// an author makes (a typo in a key, a gap in the buttons, a missing bitmap, a
// Polish label too long for its button), exactly those four, with their lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/Forms.h"
#include "platform/Testing.h"
#include "tools/tarnis-skin/SkinCheck.h"
#include "tests/skinkit/KitFiles.h"
#include "tools/tarnis-skin/TlkCommands.h"

using namespace tarnis;
namespace fs = std::filesystem;

namespace {

// The first `from` after `after` becomes `to`.
void Edit(std::string& text, const std::string& after, const std::string& from, const std::string& to)
{
    // The search for `from` starts where `after` begins, not past its end, so both may be the same
    // text, as when a section header itself is renamed. ASSERT_NE returns from Edit alone; the
    // calling test goes on.
    const size_t start = text.find(after);
    ASSERT_NE(start, std::string::npos) << after;
    const size_t at = text.find(from, start);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

int LineOf(const std::string& text, const std::string& what)
{
    const size_t at = text.find(what);
    // Lines count from 1: a match on the third line has two newlines before it and gives 3. Text
    // that is not found gives -1.
    return at == std::string::npos ? -1 : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

class DemoCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        // The process id keeps test processes running at once apart; remove_all then clears what
        // an earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("tarnis-skin-demo-" + std::to_string(::getpid()));
        fs::remove_all(root);
        // The demo game is made afresh for each test by running the generator, so a test may
        // damage its copy. The quotes keep a folder name with spaces in one argument.
        const std::string command = std::string(TARNIS_DEMOGAME) + " '" + (root / "game").string() + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        PlatformTesting::UseHeadless();
        app = std::make_unique<TApplication>();
        app->Initialize();
    }
    void TearDown() override
    {
        app.reset();
        // The old working directory comes back before root is deleted, so the process is not left
        // standing in a removed folder.
        fs::current_path(previous);
        fs::remove_all(root);
    }
    fs::path previous, root;
    std::unique_ptr<TApplication> app;
};

TEST_F(DemoCheckTest, DemoIsCleanAndFourFaultsGiveFourFindings)
{
    SCheckOptions options;
    options.gameFolder = (root / "game").string();
    const SCheckResult clean = CheckSkin(options);
    EXPECT_EQ(clean.talkTables.size(), 3u);
    EXPECT_TRUE(clean.findings.empty()) << clean.findings.front().message;

    // Verbose: notes only, and the memory of the pictures held with the menu
    // (background and three looks) is the @2x pictures' at 1.5 and 2.
    SCheckOptions verbose = options;
    verbose.verbose = true;
    const SCheckResult told = CheckSkin(verbose);
    EXPECT_EQ(ExitCodeOf(told.findings), 0);
    for (const SFinding& f : told.findings) EXPECT_EQ(f.severity, ESeverity::Note) << f.code << ": " << f.message;
    ASSERT_EQ(told.memory.size(), std::size(kMemoryFactors));
    const uint64_t menu1x = (640 * 400 + 3 * 180 * 36) * 4;
    for (const SMemoryRow& row : told.memory) {
        SCOPED_TRACE(row.factor);
        EXPECT_STREQ(row.moment, "menu");
        EXPECT_EQ(row.pictures, row.factor >= 1.5 ? menu1x * 4 : menu1x);
    }

    const fs::path ini = root / "game" / "launcher" / "launcher.ini";
    std::string text = ReadText(ini);
    Edit(text, "[General]", "background=", "Backround=");
    Edit(text, "[Button2]", "over=button_over.bmp", "over=button_hover.bmp");
    Edit(text, "[Button4]", "[Button4]", "[Button5]");
    WriteText(ini, text);
    // Configure (string 3) gets a Polish text too long for the button.
    const fs::path list = root / "pl.txt";
    std::string strings = ReadText(fs::path(TARNIS_SOURCE) / "demo" / "strings-pl.txt");
    Edit(strings, "\n3\t", "Ustawienia", "Ustawienia gry i programu startowego");
    WriteText(list, strings);
    ASSERT_EQ(TlkBuild({list.string(), (root / "game" / "vendra-pl.tlk").string(), "--language", "5", "--encoding",
                        "CP1250"}),
              0);

    const SCheckResult broken = CheckSkin(options);
    ASSERT_EQ(broken.findings.size(), 4u);
    const struct {
        int line;
        ESeverity severity;
        const char* code;
    } expected[] = {
        {LineOf(text, "Backround="), ESeverity::Warning, "unknown-key"},
        {LineOf(text, "over=button_hover.bmp"), ESeverity::Warning, "file-missing"},
        {LineOf(text, "[Button2]") + 6, ESeverity::Warning, "label-too-wide"},
        {LineOf(text, "[Button5]"), ESeverity::Error, "button-gap"},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(broken.findings[i].message);
        EXPECT_EQ(broken.findings[i].file, "launcher/launcher.ini");
        EXPECT_EQ(broken.findings[i].line, expected[i].line);
        EXPECT_EQ(broken.findings[i].severity, expected[i].severity);
        EXPECT_EQ(broken.findings[i].code, expected[i].code);
    }
    EXPECT_NE(broken.findings[2].message.find("vendra-pl.tlk"), std::string::npos);
    EXPECT_EQ(ExitCodeOf(broken.findings), 2);
}

}  // namespace

namespace {

TEST(TlkCommandsTest, DumpGivesTheListThatBuildsTheSameTable)
{
    const fs::path root = fs::temp_directory_path() / ("tarnis-skin-tlk-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // A real tab parts number from text, while \\t, \\n and the doubled backslash reach the file
    // as escapes for TlkBuild to read. Number 1 is left out on purpose, to show that a hole
    // survives the round trip.
    WriteText(root / "list.txt", "0\tGraj\n2\tZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \\t g\xC4\x99\\\\l\\n\n");
    ASSERT_EQ(TlkBuild({(root / "list.txt").string(), (root / "a.tlk").string(), "--language", "5", "--encoding",
                        "CP1250"}),
              0);
    EXPECT_EQ(TlkBuild({"only-a-list.txt"}), -1);

    char* text = nullptr;
    size_t size = 0;
    // The buffer and its size are final only after fclose, and the buffer then belongs to the
    // caller, hence the copy into a string before free.
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(TlkDump((root / "a.tlk").string(), out), 0);
    std::fclose(out);
    const std::string dump(text, size);
    std::free(text);
    EXPECT_NE(dump.find("--language 5 --version V3.0 --encoding CP1250"), std::string::npos) << dump;
    // The leading newline makes the list start on a line of its own, and 2 must follow 0 directly,
    // with no row for the unused 1.
    EXPECT_NE(dump.find("\n0\tGraj\n2\tZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \\t g\xC4\x99\\\\l\\n\n"), std::string::npos)
        << dump;

    // Built again from the dump: the same bytes.
    WriteText(root / "dump.txt", dump);
    ASSERT_EQ(TlkBuild({(root / "dump.txt").string(), (root / "b.tlk").string(), "--language", "5", "--encoding",
                        "CP1250"}),
              0);
    EXPECT_EQ(ReadText(root / "a.tlk"), ReadText(root / "b.tlk"));
    EXPECT_EQ(TlkDump((root / "missing.tlk").string(), stdout), 1);
    fs::remove_all(root);
}

}  // namespace
