// tarnis-skin check: each broken skin gives the finding that names its fault,
// with file, line, severity and code; a clean skin gives none.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/Limits.h"
#include "platform/Testing.h"
#include "tests/support/SkinWriter.h"
#include "writers/TalkTableWriter.h"
#include "writers/WaveWriter.h"
#include "tools/tarnis-skin/SkinCheck.h"

using namespace tarnis;

namespace {

// 120x80 background, 30x10 buttons in the three default names, one button and
// a loader; literal texts, no talk table, no sounds.
const char* const kCleanSkin =
    "[General]\n"           // 1
    "background=bg.bmp\n"   // 2
    "[Button1]\n"           // 3
    "x=10\n"                // 4
    "y=10\n"                // 5
    "label=Go\n"            // 6
    "[Version]\n"           // 7
    "x=60\n"                // 8
    "y=60\n"                // 9
    "[Loader]\n"            // 10
    "background=bg.bmp\n"  // 11
    "Delay=5\n";            // 12

// Writes the pictures kCleanSkin relies on. The button images carry the default names because the
// skin gives no up, over or down key. A failed ASSERT returns from this helper only, so the
// calling test goes on.
void WriteCleanFiles(const SkinFolder& folder)
{
    ASSERT_TRUE(folder.WriteBitmap("launcher/bg.bmp", 120, 80, 0x000040));
    ASSERT_TRUE(folder.WriteBitmap("launcher/button_up.bmp", 30, 10, 0x808080));
    ASSERT_TRUE(folder.WriteBitmap("launcher/button_over.bmp", 30, 10, 0xFFFF00));
    ASSERT_TRUE(folder.WriteBitmap("launcher/button_down.bmp", 30, 10, 0xFF0000));
}

// Gives each test a headless application and puts the current folder back afterwards. Each test
// makes its own SkinFolder, since many of them check several skins in a row.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = std::filesystem::current_path();
        PlatformTesting::UseHeadless();
        app = std::make_unique<TApplication>();
        app->SetTitle("Tarnis");
        app->Initialize();
    }
    void TearDown() override
    {
        app.reset();
        std::filesystem::current_path(previous);
    }
    // Runs the check on the whole game folder. With no tables given, the check uses the talk
    // tables it finds in that folder; a given list replaces them.
    SCheckResult Check(const SkinFolder& folder, std::vector<std::string> tables = {})
    {
        SCheckOptions options;
        options.gameFolder = folder.Root();
        options.talkTables = std::move(tables);
        return CheckSkin(options);
    }

    std::filesystem::path previous;
    std::unique_ptr<TApplication> app;
};

// Puts each finding on its own line as file:line: severity [code] message, so a failed expectation
// shows what the check really said.
std::string Describe(const std::vector<SFinding>& findings)
{
    std::string text;
    for (const SFinding& f : findings)
        text += f.file + ":" + std::to_string(f.line) + ": " + SeverityName(f.severity) + " [" + f.code + "] " +
                f.message + "\n";
    return text;
}

TEST_F(CheckTest, CleanSkinGivesNothing)
{
    SkinFolder folder;
    WriteCleanFiles(folder);
    ASSERT_TRUE(folder.WriteIni(kCleanSkin));
    const SCheckResult result = Check(folder);
    EXPECT_TRUE(result.findings.empty()) << Describe(result.findings);
    EXPECT_EQ(result.skinDescription, "launcher/launcher.ini");
    EXPECT_EQ(ExitCodeOf(result.findings), 0);

    // The keyboard focus's own look is a key the launcher reads.
    ASSERT_TRUE(folder.WriteBitmap("launcher/focus.bmp", 30, 10, 0x00FF00));
    std::string withFocus = kCleanSkin;
    // Lands inside [Button1], because label=Go occurs once in the skin and in that section. The
    // picture has the size of the other looks, so no look-size warning arises.
    withFocus.insert(withFocus.find("label=Go"), "focus=focus.bmp\n");
    ASSERT_TRUE(folder.WriteIni(withFocus));
    const SCheckResult focused = Check(folder);
    EXPECT_TRUE(focused.findings.empty()) << Describe(focused.findings);
}

struct SExpected {
    std::string file;
    int line;
    ESeverity severity;
    std::string code;
};

// One change to the clean skin and the finding it must cause. An empty inMessage matches any
// message, because searching for an empty string succeeds at position 0.
struct SBrokenSkin {
    const char* name;
    std::string ini;
    std::function<void(const SkinFolder&)> files;  // beside the clean files
    SExpected expected;
    const char* inMessage = "";  // a word the message or its hint must hold
};

// Changes the first occurrence only. Where a text occurs twice, the caller includes its neighbour:
// "background=bg.bmp\n[Button1]" picks the [General] line and not the [Loader] one. A text that
// isn't found fails the test but leaves the skin unchanged, so a stale case can't pass unnoticed.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Findings name files relative to the game folder, with forward slashes.
const std::string kIni = "launcher/launcher.ini";

// Puts RIFF at exactly the given offset. A prefix of 5000 lies past the first 4096 bytes that the
// launcher searches.
std::string Riff(size_t prefix) { return std::string(prefix, 'x') + WriteWave(ConstantSamples(100, 1, 0)); }

TEST_F(CheckTest, EachBrokenSkinGivesItsFinding)
{
    // For cases where the change to the ini is the whole mistake and no extra file is needed.
    auto none = [](const SkinFolder&) {};
    const std::vector<SBrokenSkin> cases = {
        {"typo in a key", Replace(kCleanSkin, "background=bg.bmp\n[Button1]", "Backround=bg.bmp\n[Button1]"),
         [](const SkinFolder& f) { f.WriteBitmap("launcher/background.bmp", 120, 80, 0); },
         {kIni, 2, ESeverity::Warning, "unknown-key"}, "background"},
        {"typo in a section", std::string(kCleanSkin) + "[Buton2]\nx=50\n", none,
         {kIni, 13, ESeverity::Warning, "unknown-section"}, "Button"},
        {"key before any section", "Language=5\n" + std::string(kCleanSkin), none,
         {kIni, 1, ESeverity::Warning, "ignored-line"}},
        {"line without =", Replace(kCleanSkin, "y=10\n", "y=10\nlabel\n"), none,
         {kIni, 6, ESeverity::Warning, "ignored-line"}},
        {"key given twice", Replace(kCleanSkin, "y=10\n", "y=10\nx=12\n"), none,
         {kIni, 6, ESeverity::Warning, "duplicate-key"}, "line 4"},
        {"section given twice", std::string(kCleanSkin) + "[General]\nbackground=other.bmp\n", none,
         {kIni, 13, ESeverity::Warning, "duplicate-section"}, "line 1"},
        {"gap in the buttons", std::string(kCleanSkin) + "[Button3]\nx=50\ny=50\n", none,
         {kIni, 13, ESeverity::Error, "button-gap"}, "Button2"},
        {"button without x", std::string(kCleanSkin) + "[Button2]\ny=50\n[Button3]\nx=1\n", none,
         {kIni, 13, ESeverity::Error, "button-without-x"}},
        {"missing look", Replace(kCleanSkin, "y=10\n", "y=10\nover=hover.bmp\n"), none,
         {kIni, 6, ESeverity::Warning, "file-missing"}, "hover.bmp"},
        {"no look at all", Replace(kCleanSkin, "y=10\n", "y=10\nup=a.bmp\nover=b.bmp\ndown=c.bmp\n"), none,
         {kIni, 3, ESeverity::Error, "button-no-image"}},
        {"missing background", Replace(kCleanSkin, "background=bg.bmp\n[Button1]", "background=gone.bmp\n[Button1]"),
         none, {kIni, 2, ESeverity::Error, "file-missing"}, "stops"},
        {"bitmap the decoder refuses", Replace(kCleanSkin, "y=10\n", "y=10\nup=bad.bmp\n"),
         [](const SkinFolder& f) { f.WriteFile("launcher/bad.bmp", "GIF89a not a bitmap"); },
         {kIni, 6, ESeverity::Warning, "bitmap-refused"}, "BM"},
        {"name matched only case-blind", Replace(kCleanSkin, "y=10\n", "y=10\nup=Play.bmp\n"),
         [](const SkinFolder& f) { f.WriteBitmap("launcher/play.BMP", 30, 10, 0x808080); },
         {kIni, 6, ESeverity::Warning, "case-blind-match"}, "play.BMP"},
        {"looks of two sizes", Replace(kCleanSkin, "y=10\n", "y=10\nover=big.bmp\n"),
         [](const SkinFolder& f) { f.WriteBitmap("launcher/big.bmp", 40, 10, 0xFFFF00); },
         {kIni, 6, ESeverity::Warning, "look-size"}, "40x10"},
        {"missing focus look", Replace(kCleanSkin, "y=10\n", "y=10\nfocus=focus.bmp\n"), none,
         {kIni, 6, ESeverity::Warning, "file-missing"}, "focused look"},
        {"focus look of another size", Replace(kCleanSkin, "y=10\n", "y=10\nfocus=focus.bmp\n"),
         [](const SkinFolder& f) { f.WriteBitmap("launcher/focus.bmp", 30, 12, 0x00FF00); },
         {kIni, 6, ESeverity::Warning, "look-size"}, "focused look is 30x12"},
        {"focus look the decoder refuses", Replace(kCleanSkin, "y=10\n", "y=10\nfocus=focus.bmp\n"),
         [](const SkinFolder& f) { f.WriteFile("launcher/focus.bmp", "BM but no more"); },
         {kIni, 6, ESeverity::Warning, "bitmap-refused"}, "focused look"},
        {"@2x picture not twice its 1x one", kCleanSkin,
         [](const SkinFolder& f) { f.WriteBitmap("launcher/bg@2x.bmp", 240, 161, 0x000040); },
         {kIni, 2, ESeverity::Warning, "double-size-size"}, "is 240x161, not 240x160"},
        {"@2x picture that can't be read", kCleanSkin,
         [](const SkinFolder& f) { f.WriteFile("launcher/bg@2x.bmp", "GIF89a not a bitmap"); },
         {kIni, 2, ESeverity::Warning, "double-size-refused"}, "bg@2x.bmp"},
        {"@2x pictures for some looks only", kCleanSkin,
         [](const SkinFolder& f) { f.WriteBitmap("launcher/button_up@2x.bmp", 60, 20, 0x808080); },
         {kIni, 3, ESeverity::Warning, "double-size-partial"}, "normal look but not for its hovered and pressed"},
        {"@2x picture for the focus look only", Replace(kCleanSkin, "y=10\n", "y=10\nfocus=focus.bmp\n"),
         [](const SkinFolder& f) {
             // The focus look is the right size and its double is exactly twice that, so the one
             // thing to report is that the other looks have no double.
             f.WriteBitmap("launcher/focus.bmp", 30, 10, 0x00FF00);
             f.WriteBitmap("launcher/focus@2x.bmp", 60, 20, 0x00FF00);
         },
         {kIni, 3, ESeverity::Warning, "double-size-partial"}, "focused look but not"},
        {"button off the background", Replace(kCleanSkin, "x=10\ny=10", "x=200\ny=10"), none,
         {kIni, 3, ESeverity::Error, "button-outside"}},
        {"button over the edge", Replace(kCleanSkin, "x=10\ny=10", "x=100\ny=10"), none,
         {kIni, 3, ESeverity::Warning, "button-outside"}},
        {"overlapping buttons", std::string(kCleanSkin) + "[Button2]\nx=25\ny=15\n", none,
         {kIni, 13, ESeverity::Warning, "button-overlap"}, "[Button1] takes the clicks"},
        {"button under another", std::string(kCleanSkin) + "[Button2]\nx=10\ny=10\n", none,
         {kIni, 13, ESeverity::Error, "button-overlap"}, "never"},
        {"transparency in no look", Replace(kCleanSkin, "y=10\n", "y=10\ntransparency=255,0,255\n"), none,
         {kIni, 6, ESeverity::Warning, "transparency-unused"}},
        {"label wider than its button", Replace(kCleanSkin, "label=Go", "label=Start the game now"), none,
         {kIni, 6, ESeverity::Warning, "label-too-wide"}, "more than its 30-pixel button"},
        {"byte without a letter", Replace(kCleanSkin, "label=Go", "label=G\x81"), none,
         {kIni, 6, ESeverity::Warning, "missing-glyph"}, "U+FFFD"},
        {"reference without a talk table", Replace(kCleanSkin, "label=Go", "label=3"), none,
         {kIni, 6, ESeverity::Warning, "no-talk-table"}},
        {"sound that is no wave", "[General]\nClickSound=click.wav\n" + std::string(kCleanSkin).substr(10),
         [](const SkinFolder& f) { f.WriteFile("launcher/click.wav", "ID3 an mp3 file"); },
         {kIni, 2, ESeverity::Warning, "sound-not-wave"}},
        {"sound with its RIFF too late", "[General]\nClickSound=click.wav\n" + std::string(kCleanSkin).substr(10),
         [](const SkinFolder& f) { f.WriteFile("launcher/click.wav", Riff(5000)); },
         {kIni, 2, ESeverity::Warning, "sound-riff-late"}, "5000"},
        {"sound the system can't play", "[General]\nClickSound=click.wav\n" + std::string(kCleanSkin).substr(10),
         [](const SkinFolder& f) {
             // RIFF stands at offset 0 and the image is complete, so the format tag alone decides.
             // That separates this case from sound-not-wave and sound-riff-late.
             SWaveOptions options;
             options.formatTag = 0x55;  // MPEG layer 3
             f.WriteFile("launcher/click.wav", WriteWave(ConstantSamples(100, 1, 0), options));
         },
         {kIni, 2, ESeverity::Warning, "sound-format"}},
        {"missing sound", "[General]\nClickSound=klick.wav\n" + std::string(kCleanSkin).substr(10), none,
         {kIni, 2, ESeverity::Warning, "file-missing"}},
        {"missing loader picture", Replace(kCleanSkin, "[Loader]\nbackground=bg.bmp", "[Loader]\nbackground=load.bmp"),
         none, {kIni, 11, ESeverity::Warning, "file-missing"}, "closes"},
        {"no loader delay", Replace(kCleanSkin, "Delay=5", "Delay=0"), none,
         {kIni, 12, ESeverity::Warning, "loader-delay"}},
        {"version off the window", Replace(kCleanSkin, "x=60\ny=60", "x=60\ny=90"), none,
         {kIni, 8, ESeverity::Warning, "version-outside"}},
    };
    for (const SBrokenSkin& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the files of one mistake from hiding or causing
        // another.
        SkinFolder folder;
        WriteCleanFiles(folder);
        // Runs after the clean files are written, so a case can add to them or overwrite them.
        c.files(folder);
        ASSERT_TRUE(folder.WriteIni(c.ini));
        const SCheckResult result = Check(folder);
        // Other findings are allowed beside the expected one, since one mistake can have several
        // effects: a button with no look at all also has three missing files.
        bool found = false;
        for (const SFinding& f : result.findings)
            found = found || (f.file == c.expected.file && f.line == c.expected.line &&
                              f.severity == c.expected.severity && f.code == c.expected.code &&
                              (f.message + " " + f.hint).find(c.inMessage) != std::string::npos);
        EXPECT_TRUE(found) << "expected " << c.expected.file << ":" << c.expected.line << " "
                           << SeverityName(c.expected.severity) << " [" << c.expected.code << "]\ngot:\n"
                           << Describe(result.findings);
        // The worst severity sets the exit code: 2 with an error, 1 with warnings alone. A stray
        // error therefore fails a case that expects a warning, even though extra findings are
        // otherwise tolerated.
        EXPECT_EQ(ExitCodeOf(result.findings), c.expected.severity == ESeverity::Error ? 2 : 1);
    }
}

// Mistakes that once went without a word: each now gives its message, with
// what the launcher makes of the value and how to write what was meant.
TEST_F(CheckTest, EachSkinAuthorMistakeGivesItsMessage)
{
    // A 30x10 look with a transparent frame; `edge` is the pixel just inside
    // it at 5,1 (anti-aliased when close to the frame's colour).
    auto framed = [](uint32_t edge) {
        // Pixels are stored row after row, 30 to a row, so x,y is at y * 30 + x.
        TBitmapImage image = SolidImage(30, 10, 0x808080);
        // Colours the top row, indexes 0 to 29, and the bottom row, 270 to 299.
        for (int32_t x = 0; x < 30; ++x) image.pixels[x] = image.pixels[9 * 30 + x] = 0xFF00FF;
        // Colours the first and last column, which closes the frame.
        for (int32_t y = 0; y < 10; ++y) image.pixels[y * 30] = image.pixels[y * 30 + 29] = 0xFF00FF;
        // Index 35 is the pixel at 5,1, directly below the frame pixel at 5,0 and so beside the
        // transparent colour.
        image.pixels[1 * 30 + 5] = edge;
        return image;
    };
    auto colour = [](const char* value) {
        return Replace(kCleanSkin, "y=10\n", "y=10\nup=framed.bmp\ntransparency=" + std::string(value) + "\n");
    };
    // Returns a writer for the case table. It captures by copy because it runs later, in the loop,
    // after this call has ended.
    auto lookWith = [framed](uint32_t edge) {
        return [framed, edge](const SkinFolder& f) { f.WriteBitmap("launcher/framed.bmp", framed(edge)); };
    };
    // The edge pixel has the grey of the body, so the frame has a hard edge and gives no fringe
    // warning.
    const auto clean = lookWith(0x808080);
    // The contents are copied into the writer, since the temporary built in the table row is gone
    // by the time the writer runs.
    auto table = [](const TalkTableContents& contents) {
        return [contents](const SkinFolder& f) { f.WriteTalkTable(contents); };
    };
    // A part outside 0 to 255 keeps its low eight bits: 300 - 256 = 44, -1 becomes 255, and
    // 10000000000044 also leaves 44, because ten to the thirteenth is a multiple of 256. In the
    // UTF-8 case the two bytes C5 9B are one letter, but read as CP1250 they are two separate
    // characters, and the message must show both readings.
    const struct {
        const char* name;
        std::string ini;
        std::function<void(const SkinFolder&)> files;
        SExpected expected;
        std::vector<std::string> inMessage;  // each in the message or its hint
    } cases[] = {
        {"#RRGGBB", colour("#FF00FF"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 0,0,0", "hexadecimal", "write 255,0,255"}},
        {"0x...", colour("0xFF00FF"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 0,0,0", "write 255,0,255"}},
        {"a name", colour("red"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 0,0,0", "colour name", "write 255,0,0 for red"}},
        {"a Delphi name", colour("clFuchsia"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"write 255,0,255 for clFuchsia"}},
        {"out of range", colour("300,0,0"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 44,0,0", "red 300 is above 255 and is read as 44"}},
        {"below 0", colour("-1,0,255"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 255,0,255", "red -1 is below 0"}},
        {"far out of range: read as the launcher reads it", colour("10000000000044,0,0"), clean,
         {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 44,0,0", "red 10000000000044 is above 255 and is read as 44"}},
        {"out of range and a part missing", colour("300,0"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 44,0,0", "blue is missing and read as 0"}},
        {"one part only", colour("255"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 255,0,0", "green and blue are missing"}},
        {"blanks for commas", colour("255 0 255"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 255,0,0", "stops reading at \"0 255\"", "write 255,0,255"}},
        {"a blank before a comma", colour("255 ,0,255"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 255,0,0", "write 255,0,255"}},
        {"a fourth part", colour("255,0,255,0"), clean, {kIni, 7, ESeverity::Warning, "colour-misread"},
         {"read as 255,0,255", "\",0\", is not read"}},
        {"anti-aliased edge", colour("255,0,255"), lookWith(0xE020E0), {kIni, 6, ESeverity::Warning, "transparency-fringe"},
         {"1 pixel(s) beside its transparent colour 255,0,255", "224,32,224 at 5,1", "hard edges"}},
        {"UTF-8 in a CP1250 table", Replace(kCleanSkin, "label=Go", "label=2"),
         table(TalkTableContents().Language(5).Texts({"", "", "Wyj\xC5\x9B" "cie", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"})),
         {"vendra.tlk", 0, ESeverity::Warning, "tlk-encoding"},
         {"2 string(s) are in UTF-8, not in CP1250", "string 2 reads \"Wyj\xC4\xB9\xE2\x80\xBA" "cie\", not \"Wyj\xC5\x9B" "cie\"",
          "so does string 3", "tlk build LIST OUT --language 5"}},
        {"a byte CP1250 has no letter for", kCleanSkin, table(TalkTableContents().Language(5).Texts({"", "G\x98o"})),
         {"vendra.tlk", 0, ESeverity::Warning, "tlk-encoding"}, {"no letter in CP1250", "the byte 0x98"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkinFolder folder;
        WriteCleanFiles(folder);
        c.files(folder);
        ASSERT_TRUE(folder.WriteIni(c.ini));
        const SCheckResult result = Check(folder);
        // Points into result.findings, so it is valid only while result lives, that is within this
        // round of the loop.
        const SFinding* found = nullptr;
        for (const SFinding& f : result.findings)
            if (f.file == c.expected.file && f.line == c.expected.line && f.severity == c.expected.severity &&
                f.code == c.expected.code)
                found = &f;
        // Has to stop the test here, because the checks below dereference the pointer.
        ASSERT_NE(found, nullptr) << "expected " << c.expected.file << ":" << c.expected.line << " ["
                                  << c.expected.code << "]\ngot:\n"
                                  << Describe(result.findings);
        // Message and hint are searched as one text, so a case does not depend on which of the two
        // carries the words.
        for (const std::string& words : c.inMessage)
            EXPECT_NE((found->message + " " + found->hint).find(words), std::string::npos)
                << words << "\nin: " << found->message << "\nhint: " << found->hint;
        // Exactly 1 means that the mistake gave a warning and that nothing in the skin counted as
        // an error.
        EXPECT_EQ(ExitCodeOf(result.findings), 1);
    }

    // What the launcher reads as written gives nothing: blanks before a part,
    // a hard edge, texts in the table's own code page.
    for (const char* value : {"255,0,255", " 255, 0,255", "255,0,\t255"}) {
        // A blank or tab in front of a number is skipped, unlike the blank in front of a comma in
        // the table above, which ends the reading.
        SCOPED_TRACE(value);
        SkinFolder folder;
        WriteCleanFiles(folder);
        // Calls the writer defined above; it supplies framed.bmp, which the colour skin names as
        // its up look.
        clean(folder);
        ASSERT_TRUE(folder.WriteIni(colour(value)));
        // 0x9C is a letter of CP1250, the code page of language 5. The literal is split because a
        // hex escape takes in all hex digits that follow, and the c of "cie" is one.
        ASSERT_TRUE(folder.WriteTalkTable(TalkTableContents().Language(5).Texts({"", "Wyj\x9C" "cie"})));
        const SCheckResult result = Check(folder);
        EXPECT_TRUE(result.findings.empty()) << Describe(result.findings);
    }
}

// Buttons are compared with those near them only: overlaps are found for
// buttons of any size, at negative places too, and far ones are not compared.
TEST_F(CheckTest, OverlapsAreFoundWhateverTheButtonsSizeAndPlace)
{
    // Buttons are 30x10 unless a look is larger, and the right and bottom edges lie outside. A
    // button at -20,5 reaches to 10,15 and one at -15,8 to 15,18, so they share -15,8 to 10,15. A
    // single look of 1100x1100 makes the whole button that large. The earlier button takes the
    // clicks, so a small later button inside a large one is wholly covered, while a large later
    // one is covered in part.
    const struct {
        const char* name;
        const char* buttons;  // [Button1], [Button2], ... below [General]
        std::vector<std::string> expected;  // the overlap findings, in order
    } cases[] = {
        {"a small button under a large one", "[Button1]\nx=0\ny=0\ndown=big.bmp\n[Button2]\nx=500\ny=500\n",
         {"[Button2] lies wholly under [Button1]"}},
        {"a large button over a small one", "[Button1]\nx=500\ny=500\n[Button2]\nx=0\ny=0\ndown=big.bmp\n",
         {"[Button2] overlaps [Button1] from 500,500 to 530,510"}},
        {"across the left edge", "[Button1]\nx=-20\ny=5\n[Button2]\nx=-15\ny=8\n[Button3]\nx=900\ny=900\n",
         {"[Button2] overlaps [Button1] from -15,8 to 10,15"}},
        {"in cells side by side", "[Button1]\nx=50\ny=60\n[Button2]\nx=70\ny=62\n[Button3]\nx=200\ny=60\n",
         {"[Button2] overlaps [Button1] from 70,62 to 80,70"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkinFolder folder;
        WriteCleanFiles(folder);
        // Replaces the 120x80 background, so that places such as 500,500 and 900,900 lie on it.
        ASSERT_TRUE(folder.WriteBitmap("launcher/bg.bmp", 1200, 1200, 0x000040));
        ASSERT_TRUE(folder.WriteBitmap("launcher/big.bmp", 1100, 1100, 0x808080));
        ASSERT_TRUE(folder.WriteIni(std::string("[General]\nbackground=bg.bmp\n") + c.buttons));
        std::vector<std::string> overlaps;
        // The skins also give other findings, such as looks of unequal size, which don't matter
        // here. The loop binds to a member of the returned temporary, and that keeps the whole
        // result alive until the loop ends.
        for (const SFinding& f : Check(folder).findings)
            if (f.code == "button-overlap") overlaps.push_back(f.message);
        // The count must match before the lists are compared by index. It also proves that the
        // distant third buttons are in no overlap.
        ASSERT_EQ(overlaps.size(), c.expected.size()) << ::testing::PrintToString(overlaps);
        for (size_t i = 0; i < overlaps.size(); ++i)
            EXPECT_NE(overlaps[i].find(c.expected[i]), std::string::npos) << overlaps[i];
    }
}

TEST_F(CheckTest, RightDoubleSizePicturesGiveNothingAndAWrongOneIsToldOnce)
{
    SkinFolder folder;
    WriteCleanFiles(folder);
    // Two buttons share the three looks; every picture has its @2x beside it.
    ASSERT_TRUE(folder.WriteIni(std::string(kCleanSkin) + "[Button2]\nx=50\ny=10\n"));
    // Each double is exactly twice its picture: 240x160 for 120x80, and 60x20 for 30x10. Button2
    // begins at x 50, clear of Button1, which ends at 40.
    ASSERT_TRUE(folder.WriteBitmap("launcher/bg@2x.bmp", 240, 160, 0x000040));
    ASSERT_TRUE(folder.WriteBitmap("launcher/button_up@2x.bmp", 60, 20, 0x808080));
    ASSERT_TRUE(folder.WriteBitmap("launcher/button_over@2x.bmp", 60, 20, 0xFFFF00));
    ASSERT_TRUE(folder.WriteBitmap("launcher/button_down@2x.bmp", 60, 20, 0xFF0000));
    const SCheckResult clean = Check(folder);
    EXPECT_TRUE(clean.findings.empty()) << Describe(clean.findings);

    ASSERT_TRUE(folder.WriteBitmap("launcher/button_over@2x.bmp", 30, 10, 0xFFFF00));
    const SCheckResult wrong = Check(folder);
    // Requires the count to be exactly one, so a second report for [Button2] would fail here.
    ASSERT_EQ(wrong.findings.size(), 1u) << Describe(wrong.findings);
    EXPECT_EQ(wrong.findings[0].code, "double-size-size");
    EXPECT_EQ(wrong.findings[0].line, 3);
    EXPECT_NE(wrong.findings[0].message.find("[Button1] hovered look is 30x10, not 60x20"), std::string::npos)
        << wrong.findings[0].message;
}

TEST_F(CheckTest, VerboseTellsTheMemoryAtEachScale)
{
    SkinFolder folder;
    WriteCleanFiles(folder);
    // The loader picture is larger than the background and has no @2x picture:
    // it holds the most at the small scales, the menu at the large ones.
    ASSERT_TRUE(folder.WriteIni(Replace(kCleanSkin, "[Loader]\nbackground=bg.bmp", "[Loader]\nbackground=load.bmp") +
                                "[Button2]\nx=50\ny=10\n"));
    // At scale 1 it takes 160 x 80 x 4 = 51,200 bytes against 38,400 for the background.
    ASSERT_TRUE(folder.WriteBitmap("launcher/load.bmp", 160, 80, 0x202020));
    ASSERT_TRUE(folder.WriteBitmap("launcher/bg@2x.bmp", 240, 160, 0x000040));
    ASSERT_TRUE(folder.WriteBitmap("launcher/button_up@2x.bmp", 60, 20, 0x808080));
    ASSERT_TRUE(folder.WriteBitmap("launcher/button_over@2x.bmp", 60, 20, 0xFFFF00));
    ASSERT_TRUE(folder.WriteBitmap("launcher/button_down@2x.bmp", 60, 20, 0xFF0000));
    // 1000 bytes of PCM, played from the cached file itself, and 600 of
    // mu-law (behind 10 bytes of something else), decoded to 1200.
    SWaveOptions eightBits, behind;
    // At 8 bits, the 1000 mono samples below take 1000 bytes.
    eightBits.bits = 8;
    behind.bits = 8;
    // Format tag 7 is mu-law, which stores a sample in one byte and decodes to two. The 300 stereo
    // samples are 600 bytes in the file and 1200 once decoded.
    behind.formatTag = 7;
    behind.prefix = std::string(10, 'x');
    const std::string background = WriteWave(ConstantSamples(1000, 1, 0), eightBits);
    const std::string click = WriteWave(ConstantSamples(300, 2, 0), behind);
    ASSERT_TRUE(folder.WriteFile("launcher/background.wav", background));
    ASSERT_TRUE(folder.WriteFile("launcher/click.wav", click));

    SCheckOptions options;
    options.gameFolder = folder.Root();
    // The memory table is worked out only in verbose mode and is empty otherwise.
    EXPECT_TRUE(CheckSkin(options).memory.empty());
    options.verbose = true;
    const SCheckResult result = CheckSkin(options);
    // A loader picture without a double gives no finding, even though the other pictures have
    // theirs.
    EXPECT_EQ(ExitCodeOf(result.findings), 0) << Describe(result.findings);

    // Cached files, and the click's samples decoded while the sound it replaces
    // (an earlier click; the background sound's need no copy) still is.
    const uint64_t sounds = background.size() + click.size() + 1200 + 1200;
    // Looks: 3 x 30x10 x 4 bytes, shared by both buttons; @2x 3 x 60x20 x 4.
    const struct {
        double factor;
        const char* moment;
        int32_t width, height;
        uint64_t pictures, canvas;
    } expected[] = {
        {1, "loader", 160, 80, 3600 + 51200, 51200},
        {1.25, "loader", 200, 100, 3600 + 51200, 80000},
        {1.5, "menu", 180, 120, 14400 + 153600, 86400},
        {2, "menu", 240, 160, 14400 + 153600, 153600},
    };
    // Four rows, one for each scale; the count is asserted because the loop indexes both lists.
    ASSERT_EQ(result.memory.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].factor);
        const SMemoryRow& row = result.memory[i];
        // Exact comparison works, since 1, 1.25, 1.5 and 2 have exact binary forms.
        EXPECT_EQ(row.factor, expected[i].factor);
        // The moment is a C string, so its characters are compared and not its address.
        EXPECT_STREQ(row.moment, expected[i].moment);
        EXPECT_EQ(row.width, expected[i].width);
        EXPECT_EQ(row.height, expected[i].height);
        EXPECT_EQ(row.pictures, expected[i].pictures);
        EXPECT_EQ(row.canvas, expected[i].canvas);
        // Sounds don't depend on the scale, so the figure is the same in each row.
        EXPECT_EQ(row.sounds, sounds);
    }
    const std::string table = MemoryTable(result.memory);
    EXPECT_NE(table.find("load budget of 268435456 bytes"), std::string::npos) << table;
    EXPECT_NE(table.find("2      menu    240x160"), std::string::npos) << table;
    EXPECT_EQ(table.find("over the budget"), std::string::npos) << table;
    // Pictures that fill the budget plus a single byte of sound go just over it, which shows that
    // sounds count towards the total.
    SMemoryRow over;
    over.pictures = kLoadBudget;
    over.sounds = 1;
    EXPECT_NE(MemoryTable({over}).find("over the budget"), std::string::npos);
    // The row for scale 1.25 serves as the sample; its 54,800 bytes of pictures are the 3600 +
    // 51,200 expected above.
    const std::string json = FindingsJson(result.findings, result.gameFolder, MemoryJson(result.memory));
    EXPECT_NE(json.find("{\"scale\": 1.25, \"moment\": \"loader\", \"width\": 200, \"height\": 100, \"pictures\": 54800, "
                        "\"canvas\": 80000, \"sounds\": " + std::to_string(sounds)),
              std::string::npos)
        << json;
}

TEST_F(CheckTest, LongSoundsAreReadAsTheLauncherReadsThem)
{
    // Larger than a skin description may be, as a long background sound is:
    // the launcher plays it, so the check reads it too.
    SkinFolder folder;
    WriteCleanFiles(folder);
    ASSERT_TRUE(folder.WriteIni("[General]\nBackgroundSound=long.wav\n" + std::string(kCleanSkin).substr(10)));
    // 9 x 1,048,576 samples of two bytes each.
    const std::string wave = WriteWave(ConstantSamples(9u << 20, 1, 0));  // 18 MiB of samples
    // Guards the premise: if the text limit were raised above this size, the test would no longer
    // prove that sounds have a different one.
    ASSERT_GT(wave.size(), kMaxTextFileSize);
    ASSERT_TRUE(folder.WriteFile("launcher/long.wav", wave));
    SCheckOptions options;
    options.gameFolder = folder.Root();
    options.verbose = true;
    const SCheckResult result = CheckSkin(options);
    EXPECT_EQ(ExitCodeOf(result.findings), 0) << Describe(result.findings);
    // The row is read by index below, so an empty table has to stop the test first.
    ASSERT_FALSE(result.memory.empty());
    EXPECT_EQ(result.memory[0].sounds, wave.size()) << "PCM plays from the cached file, with no copy";
}

TEST_F(CheckTest, TextsAreCheckedInEveryTalkTable)
{
    SkinFolder folder;
    WriteCleanFiles(folder);
    ASSERT_TRUE(folder.WriteIni(Replace(kCleanSkin, "label=Go", "label=2") + "[Messages]\nCaption=5\n"));
    // English fits; the other table's label is long, and it has no string 5 at all.
    ASSERT_TRUE(folder.WriteFile("vendra.tlk", WriteTalkTable(TalkTableContents().Texts({"", "", "Go", "", "", "Tarnis"}))));
    // This table holds strings 0 to 2 only, so reference 5 lies outside it, while string 2 is too
    // wide for the 30-pixel button.
    ASSERT_TRUE(folder.WriteFile("vendra-pl.tlk",
                                 WriteTalkTable(TalkTableContents().Language(5).Texts({"", "", "Uruchom gr\xEA teraz"}))));
    const SCheckResult result = Check(folder);
    // The tables come in name order, where the hyphen sorts before the full stop.
    ASSERT_EQ(result.talkTables, (std::vector<std::string>{"vendra-pl.tlk", "vendra.tlk"}));
    // Two findings in all, both caused by the second table. The English texts fit and exist, so
    // that table adds none.
    ASSERT_EQ(result.findings.size(), 2u) << Describe(result.findings);
    EXPECT_EQ(result.findings[0].line, 6);
    EXPECT_EQ(result.findings[0].code, "label-too-wide");
    // Shown in UTF-8, converted from the table's code page.
    EXPECT_NE(result.findings[0].message.find("Uruchom gr\xC4\x99 teraz"), std::string::npos);
    // The message has to name the table, because the ini line alone doesn't tell which language
    // needs a shorter text.
    EXPECT_NE(result.findings[0].message.find("vendra-pl.tlk (language 5)"), std::string::npos);
    EXPECT_EQ(result.findings[1].line, 14);
    EXPECT_EQ(result.findings[1].code, "text-reference-range");

    // A table named on the command line replaces the folder's.
    const SCheckResult one = Check(folder, {folder.Path("vendra.tlk")});
    EXPECT_EQ(one.talkTables, (std::vector<std::string>{"vendra.tlk"}));
    EXPECT_TRUE(one.findings.empty()) << Describe(one.findings);
}

TEST_F(CheckTest, JsonHoldsEveryField)
{
    // Built by hand, so the JSON is tested without a check. The message holds quotes and a tab,
    // which have to come out as \" and \t for the JSON to stay valid.
    const std::vector<SFinding> findings = {
        {"launcher/launcher.ini", 4, ESeverity::Warning, "unknown-key", "key \"Backround\"\tread", "did you mean"}};
    const std::string json = FindingsJson(findings, "/games/tarnis/");
    // The summary counts warnings by severity, so the single finding gives 1.
    EXPECT_NE(json.find("\"warnings\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"file\": \"launcher/launcher.ini\", \"line\": 4, \"severity\": \"warning\", \"code\": "
                        "\"unknown-key\", \"message\": \"key \\\"Backround\\\"\\tread\", \"hint\": \"did you mean\"}"),
              std::string::npos)
        << json;
}

}  // namespace
