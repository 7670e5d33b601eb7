// Loading a skin: the button list, texts from the talk table, the label font,
// the search for skin files and the three ways out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "tests/skin/SkinTestWindow.h"

using namespace tarnis;

namespace {

// Exercises skin loading from end to end: the tests write pictures, sounds or a talk table into a
// test folder, load a skin description into a window and compare the window's fields with a table
// of expected values. Describe and RectsOf turn rectangles into text, so that whole button lists
// compare in one step, and TableWithTexts supplies the strings that numbered texts refer to. Most
// tables of cases share one test folder, so files that differ between cases are removed or
// rewritten in the loop. The window is deleted, or its application replaced, before the next load,
// and references obtained from Load or Button are dead after that.
std::string Describe(const TRect& r)
{
    return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom) + ")";
}

// A window with no button list and one with an empty list both give an empty result, so callers
// cannot tell the two apart.
std::vector<std::string> RectsOf(const TfrmHighlight& window)
{
    std::vector<std::string> out;
    if (window.buttons)
        for (const SButtonInfo* b : *window.buttons) out.push_back(Describe(b->rect));
    return out;
}

// The index is the number a skin text refers to. Thirteen entries make 12 the last valid one, and
// those not set here are empty strings. Entry 12 holds the single byte F6, so a conversion of the
// text on its way to the label would show up as a difference.
TalkTableContents TableWithTexts(uint32_t language = 0)
{
    TalkTableContents tableContents;
    tableContents.languageId = language;
    tableContents.texts.resize(13);
    tableContents.texts[3] = "Bitte neu installieren.";
    tableContents.texts[5] = "Vendra";
    tableContents.texts[7] = "Spielen";
    tableContents.texts[8] = "";
    tableContents.texts[12] = "Zw\xF6lf";
    return tableContents;
}

}  // namespace

// The default button pictures are 30x10, so a button at 1,2 is expected as (1,2,31,12).
TEST_F(SkinTest, ButtonListEndsAtFirstSectionWithoutUsableX)
{
    struct Case {
        const char* name;
        std::string ini;
        std::vector<std::string> rects;
    };
    // An x of -1 counts as no x and ends the list, yet -20 is an ordinary position. A missing y
    // does not end it and stays -1, giving the bottom edge 9. In the last case 2147483640 + 30 and
    // 2147483647 + 10 both exceed the 32-bit range, so the right and bottom edges stop at
    // 2147483647.
    const Case cases[] = {
        {"Button1 without x", "[Button1]\ny=5\n[Button2]\nx=1\ny=1\n", {}},
        {"gap after Button2", "[Button1]\nx=1\ny=2\n[Button2]\nx=3\ny=4\n[Button4]\nx=5\ny=6\n",
         {"(1,2,31,12)", "(3,4,33,14)"}},
        {"x=-1 in Button3", "[Button1]\nx=1\ny=2\n[Button2]\nx=3\ny=4\n[Button3]\nx=-1\ny=0\n[Button4]\nx=5\ny=6\n",
         {"(1,2,31,12)", "(3,4,33,14)"}},
        {"unreadable x", "[Button1]\nx=ten\ny=2\n", {}},
        {"missing y", "[Button1]\nx=7\n", {"(7,-1,37,9)"}},
        {"section names without regard to case", "[button1]\nX=4\nY=5\n", {"(4,5,34,15)"}},
        {"negative coordinates", "[Button1]\nx=-20\ny=-30\n", {"(-20,-30,10,-20)"}},
        {"far edge saturates", "[Button1]\nx=2147483640\ny=2147483647\n", {"(2147483640,2147483647,2147483647,2147483647)"}},
    };
    WriteDefaultImages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestWindow& w = Load(c.ini);
        EXPECT_EQ(RectsOf(w), c.rects);
        EXPECT_TRUE(messages.empty());
        ASSERT_NE(w.background, nullptr);
        EXPECT_EQ(w.Width(), 120);
        EXPECT_EQ(w.Height(), 80);
        // `w` refers to this same window and must not be used past this point.
        delete window;
        window = nullptr;
    }
    // Lets any pending request to quit take effect first: a skin with no usable button is not a
    // load failure and must not end the program.
    app->ProcessMessages();
    EXPECT_FALSE(app->Terminated());
}

// The first picture that loads, in the order down, over, up, decides the size; the other looks do
// not have to match it.
TEST_F(SkinTest, ReferenceImageGivesTheButtonItsSize)
{
    struct Case {
        const char* name;
        std::string keys;  // down, over and up of [Button1]
        bool down, over, up;
        const char* rect;
    };
    // The button stands at 10,20, so the 20x8 down picture gives (10,20,30,28), the 30x10 over
    // picture (10,20,40,30) and the 40x12 up picture (10,20,50,32). No file none.bmp is written,
    // so a look naming it stays null.
    const Case cases[] = {
        {"down decides when present", "down=d.bmp\nover=o.bmp\nup=u.bmp\n", true, true, true, "(10,20,30,28)"},
        {"over without down", "down=none.bmp\nover=o.bmp\nup=u.bmp\n", false, true, true, "(10,20,40,30)"},
        {"up alone", "down=none.bmp\nover=none.bmp\nup=u.bmp\n", false, false, true, "(10,20,50,32)"},
        {"empty down key is no image", "down=\nover=o.bmp\nup=u.bmp\n", false, true, true, "(10,20,40,30)"},
        {"default names", "", true, true, true, "(10,20,17,27)"},
    };
    EXPECT_TRUE(folder.WriteBitmap("launcher/background.bmp", 120, 80, 0));
    EXPECT_TRUE(folder.WriteBitmap("launcher/d.bmp", 20, 8, 0xFF0000));
    EXPECT_TRUE(folder.WriteBitmap("launcher/o.bmp", 30, 10, 0x00FF00));
    EXPECT_TRUE(folder.WriteBitmap("launcher/u.bmp", 40, 12, 0x0000FF));
    // The pictures with default names have sizes of their own. With no keys given, the 7x7 down
    // picture must decide, hence (10,20,17,27).
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_down.bmp", 7, 7, 0xFF0000));
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_over.bmp", 8, 8, 0xFF0000));
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_up.bmp", 9, 9, 0xFF0000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load("[Button1]\nx=10\ny=20\n" + c.keys);
        ASSERT_EQ(ButtonCount(), 1u);
        const SButtonInfo& b = Button(0);
        EXPECT_EQ(Describe(b.rect), c.rect);
        EXPECT_EQ(b.imageDown != nullptr, c.down);
        EXPECT_EQ(b.imageOver != nullptr, c.over);
        EXPECT_EQ(b.imageUp != nullptr, c.up);
        delete window;
        window = nullptr;
    }
}

// A label that reads as a positive whole number is a reference into the talk table; other labels
// are shown as written.
TEST_F(SkinTest, LabelsAreLiteralOrTalkTableStrings)
{
    enum Table { Closed, Open, Broken };
    struct Case {
        const char* label;
        Table table;
        std::string expected;
    };
    // A reference that cannot be resolved gives an empty label, not its number, whether the table
    // is closed, broken or too short. Zero and negative numbers are no references and stay
    // literal, as does "12a", which is not a number throughout.
    const Case cases[] = {
        {"7", Open, "Spielen"},
        {" 7", Open, "Spielen"},
        {"7", Closed, ""},
        {"7", Broken, ""},
        {"8", Open, ""},    // an empty string falls back to the empty default
        {"99", Open, ""},   // beyond the table
        {"12", Open, "Zw\xF6lf"},
        {"0", Open, "0"},
        {"-2", Open, "-2"},
        {"Play", Open, "Play"},
        {"12a", Open, "12a"},
        {"0x7", Open, "Spielen"},  // hexadecimal reads as a number too
    };
    WriteDefaultImages();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("label=") + c.label + " table " + std::to_string(c.table));
        // The folder is shared by all cases, so a table left from the case before would turn a
        // Closed case into an open one.
        folder.Remove("vendra.tlk");
        if (c.table == Open) {
            EXPECT_TRUE(folder.WriteTalkTable(TableWithTexts()));
        }
        if (c.table == Broken) {
            // Here the file exists but is no talk table, and the label must come out as if there
            // were none.
            EXPECT_TRUE(folder.WriteFile("vendra.tlk", "not a talk table at all"));
        }
        Load(std::string("[Button1]\nx=1\ny=1\nlabel=") + c.label + "\n");
        ASSERT_EQ(ButtonCount(), 1u);
        EXPECT_EQ(Button(0).label, c.expected);
        delete window;
        window = nullptr;
    }
}

TEST_F(SkinTest, ErrorSummaryAndCaptionComeFromTheSkin)
{
    struct Case {
        const char* name;
        std::string messages;
        bool tableOpen;
        std::string summary;
        std::string caption;
    };
    // Unlike a button label, a reference that cannot be resolved here falls back to a default
    // text: kDefaultSummary for the summary, "Tarnis" for the caption. Entry 8 exists but is
    // empty, and it falls back in the same way.
    const Case cases[] = {
        {"defaults", "", false, kDefaultSummary, "Tarnis"},
        {"reference with closed table", "ErrorSummary=123\n", false, kDefaultSummary, "Tarnis"},
        {"reference with open table", "ErrorSummary=3\nCaption=5\n", true, "Bitte neu installieren.", "Vendra"},
        {"literal texts", "ErrorSummary=Reinstall.\nCaption=Tarnis Launcher\n", false, "Reinstall.",
         "Tarnis Launcher"},
        {"reference to an empty string", "Caption=8\n", true, kDefaultSummary, "Tarnis"},
    };
    WriteDefaultImages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Remove("vendra.tlk");
        if (c.tableOpen) {
            EXPECT_TRUE(folder.WriteTalkTable(TableWithTexts()));
        }
        // Loading changes the application's title as well, so it is set back for each case;
        // otherwise "Tarnis Launcher" from the literal case could carry over into the next.
        app->SetTitle("Tarnis");
        TTestWindow& w = Load("[Messages]\n" + c.messages);
        EXPECT_EQ(w.errorSummary, c.summary);
        EXPECT_EQ(w.Caption(), c.caption);
        EXPECT_EQ(app->Title(), c.caption);
        EXPECT_EQ(w.talkTable.IsOpen(), c.tableOpen);
        delete window;
        window = nullptr;
    }
}

// The message box text is the specific message, a blank line and the error summary; its caption is
// already the one from the skin.
TEST_F(SkinTest, LoadFailureShowsComposedMessageUnderSkinCaptionAndTerminates)
{
    struct Case {
        const char* name;
        std::string ini;
        std::string text;
        size_t buttonsLeft;
    };
    const std::string noBackground = "The background image could not be located.\n\n" + kDefaultSummary;
    const std::string noButtonImage = "No images specified for button.\n\n" + kDefaultSummary;
    // These texts are appended to an open [Messages] section, which is why NoBackground and
    // ErrorSummary need no heading of their own. In the last case the first button uses the
    // default pictures and is kept, the second names three files that do not exist, and the third
    // is never added, so one button is left.
    const Case cases[] = {
        {"empty background key", "[General]\nbackground=\n", noBackground, 0},
        {"background not found", "[General]\nbackground=missing.bmp\n", noBackground, 0},
        {"background not a bitmap", "[General]\nbackground=text.bmp\n", noBackground, 0},
        {"message and summary from the skin",
         "NoBackground=Kein Hintergrund.\nErrorSummary=Neu installieren.\n[General]\nbackground=missing.bmp\n",
         "Kein Hintergrund.\n\nNeu installieren.", 0},
        {"second button without images",
         "[Button1]\nx=1\ny=1\n[Button2]\nx=5\ny=5\ndown=a.bmp\nover=b.bmp\nup=c.bmp\n[Button3]\nx=9\ny=9\n",
         noButtonImage, 1},
    };
    WriteDefaultImages();
    EXPECT_TRUE(folder.WriteFile("launcher/text.bmp", "this is not a bitmap"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // A terminated application stays so, hence a new one for each case. The old one is reset
        // first, because assigning the result of make_unique directly would construct the second
        // while the first still lives.
        app.reset();
        app = std::make_unique<TApplication>();
        app->SetTitle("Tarnis");
        app->Initialize();
        TTestWindow& w = Load("[Messages]\nCaption=Tarnis Launcher\n" + c.ini);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(messages[0].caption, "Tarnis Launcher");
        EXPECT_EQ(ButtonCount(), c.buttonsLeft);
        // The startup check has run once even though the load failed afterwards.
        EXPECT_EQ(w.startupChecks, 1);
        app->ProcessMessages();
        EXPECT_TRUE(app->Terminated());
        EXPECT_FALSE(w.Visible());
    }
}

// The second argument of Load makes the startup check refuse.
TEST_F(SkinTest, RefusedStartupEndsWithoutMessageBeforeLoadingImages)
{
    WriteDefaultImages();
    TTestWindow& w = Load("[Messages]\nCaption=Tarnis Launcher\n[Button1]\nx=1\ny=1\n", false);
    EXPECT_EQ(w.startupChecks, 1);
    EXPECT_TRUE(messages.empty());
    // The caption is set although startup was refused, so the texts are read before the check;
    // font, background and button list come after it and stay null.
    EXPECT_EQ(w.Caption(), "Tarnis Launcher");
    EXPECT_EQ(w.labelFont, nullptr);
    EXPECT_EQ(w.background, nullptr);
    EXPECT_EQ(w.buttons, nullptr);
    app->ProcessMessages();
    EXPECT_TRUE(app->Terminated());
}

TEST_F(SkinTest, SkinFileCandidatesAreTriedInOrder)
{
    // The program lies two levels below the game folder's root here, so that
    // the candidates one and two levels up stay inside the test folder.
    const std::string programFolder = folder.Path("a/b/");
    // The strings are compared as they stand: the mixed separators and the ".." parts must come
    // back unchanged, not tidied into a shorter path.
    const std::string candidates[] = {
        programFolder + "launcher\\x.bmp",
        "x.bmp",  // relative to the current folder, the root
        programFolder + "..\\launcher\\x.bmp",
        programFolder + "..\\..\\launcher\\x.bmp",
    };
    // Entry i is the place on disk that candidates[i] leads to, so both arrays must keep the same
    // order.
    const std::string files[] = {"a/b/launcher/x.bmp", "x.bmp", "a/launcher/x.bmp", "launcher/x.bmp"};
    struct Case {
        const char* name;
        bool present[4];
        int expected;  // candidate index, -1 for none
    };
    const Case cases[] = {
        {"all present", {true, true, true, true}, 0},
        {"skin folder wins over one up", {true, false, true, false}, 0},
        {"name itself wins over one and two up", {false, true, true, true}, 1},
        {"one up", {false, false, true, true}, 2},
        {"two up", {false, false, false, true}, 3},
        {"nowhere", {false, false, false, false}, -1},
    };
    // Keeps the folder a/b in existence when a case has no file in it, since the paths one and two
    // levels up lead through a/b.
    EXPECT_TRUE(folder.WriteFile("a/b/tarnis-launcher", ""));
    TTestWindow w(nullptr);
    // No skin is loaded in this test, so the two folders the search starts from are set by hand.
    w.appFolder = programFolder;
    w.skinFolder = "launcher";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the four files is removed before it is perhaps written again, so that a case
        // sees only the files it lists.
        for (int i = 0; i < 4; ++i) {
            folder.Remove(files[i]);
            if (c.present[i]) {
                EXPECT_TRUE(folder.WriteFile(files[i], "x"));
            }
        }
        EXPECT_EQ(w.FindSkinFile("x.bmp"), c.expected < 0 ? std::string() : candidates[c.expected]);
    }

    // A folder is not a file; an empty name finds nothing; an absolute name
    // is taken as it stands.
    EXPECT_TRUE(folder.WriteFile("a/b/launcher/dir.bmp/inside", "x"));
    // Writing a file inside launcher/dir.bmp made that name a folder at the first candidate. The
    // search must pass over it and go on to the real file two levels up.
    EXPECT_TRUE(folder.WriteFile("launcher/dir.bmp", "x"));
    EXPECT_EQ(w.FindSkinFile("dir.bmp"), programFolder + "..\\..\\launcher\\dir.bmp");
    EXPECT_EQ(w.FindSkinFile(""), "");
    EXPECT_TRUE(folder.WriteFile("elsewhere/abs.bmp", "x"));
    // A decoy: the absolute path repeated below the launcher folder. If the search glued an
    // absolute name onto a skin folder it would find this file and return a different string.
    EXPECT_TRUE(folder.WriteFile("launcher/" + folder.Path("elsewhere/abs.bmp").substr(1), "x"));
    EXPECT_EQ(w.FindSkinFile(folder.Path("elsewhere/abs.bmp")), folder.Path("elsewhere/abs.bmp"));
}

TEST_F(SkinTest, SkinLoadsFromFoldersAboveTheProgramAndWhateverTheCase)
{
    // Program in a/b/; background two levels up, button one level up, and
    // names on disk in other letter cases than in the skin description.
    EXPECT_TRUE(folder.WriteFile("a/b/tarnis-launcher", ""));
    // The window takes its appFolder from this name, and the search one and two levels up starts
    // there.
    PlatformTesting::SetExeName(folder.Path("a/b/tarnis-launcher"));
    EXPECT_TRUE(folder.WriteBitmap("Launcher/BACKGROUND.Bmp", 64, 48, 0x102030));
    EXPECT_TRUE(folder.WriteBitmap("a/launcher/Button_Up.BMP", 12, 6, 0x808080));
    // Only the file's presence matters to this test, so four bytes are enough.
    EXPECT_TRUE(folder.WriteFile("a/b/launcher/Click.WAV", "RIFF"));
    EXPECT_TRUE(folder.WriteFile("a/b/launcher/launcher.ini", "[Button1]\nx=3\ny=4\n"));
    window = new TTestWindow(app.get());
    window->LoadSkin(folder.Path("a/b/launcher/launcher.ini"), "launcher", true, kDefaultSummary);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->appFolder, folder.Path("a/b/"));
    ASSERT_NE(window->background, nullptr);
    EXPECT_EQ(window->Width(), 64);
    EXPECT_EQ(window->Height(), 48);
    ASSERT_EQ(ButtonCount(), 1u);
    // Only the up picture exists, so its 12x6 size decides: 3 + 12 = 15 and 4 + 6 = 10.
    EXPECT_EQ(Describe(Button(0).rect), "(3,4,15,10)");
    // No key names a click sound, so the default name is used and keeps its own letters in the
    // path. The file on disk is Click.WAV, and FileExists must still find it.
    EXPECT_EQ(window->clickSound, folder.Path("a/b/launcher\\click.wav"));
    EXPECT_TRUE(FileExists(window->clickSound));
    // A sound that is neither named nor present leaves an empty path and is no error.
    EXPECT_EQ(window->backgroundSound, "");
}

TEST_F(SkinTest, LabelFontCharacterSetFollowsLanguage)
{
    struct Case {
        const char* name;
        bool tableOpen;
        uint32_t tableLanguage;
        std::string general;  // [General] Language, empty for none
        UINT charSet;
    };
    // An open table decides alone: its language 0 gives the ANSI set even though [General] asks
    // for 131. Only with the table closed is the key read, where "$80" is hexadecimal for 128 and
    // so gives the same set as table 128.
    const Case cases[] = {
        {"table 5", true, 5, "", EASTEUROPE_CHARSET},
        {"table 128", true, 128, "", HANGUL_CHARSET},
        {"table 129", true, 129, "", CHINESEBIG5_CHARSET},
        {"table 130", true, 130, "", CHINESEBIG5_CHARSET},
        {"table 131", true, 131, "", SHIFTJIS_CHARSET},
        {"table 4", true, 4, "", ANSI_CHARSET},
        {"open table hides [General]", true, 0, "131", ANSI_CHARSET},
        {"closed table reads [General]", false, 0, "5", EASTEUROPE_CHARSET},
        {"closed table, hex language", false, 0, "$80", HANGUL_CHARSET},
        {"closed table, no language", false, 0, "", ANSI_CHARSET},
    };
    WriteDefaultImages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A table from an earlier case would hide the [General] language of the closed cases.
        folder.Remove("vendra.tlk");
        if (c.tableOpen) {
            EXPECT_TRUE(folder.WriteTalkTable(TableWithTexts(c.tableLanguage)));
        }
        TTestWindow& w = Load(c.general.empty() ? "[General]\n" : "[General]\nLanguage=" + c.general + "\n");
        ASSERT_NE(w.labelFont, nullptr);
        EXPECT_EQ(w.labelFont->Color, clSilver);
        const HFONT& font = w.Canvas()->Font()->Handle();
        ASSERT_TRUE(font);
        EXPECT_EQ(font->charSet, c.charSet);
        // In Windows fonts a negative height measures the characters themselves, without the
        // internal leading; 700 is the weight of bold.
        EXPECT_EQ(font->height, -13);
        EXPECT_EQ(font->weight, 700);
        EXPECT_FALSE(font->italic || font->underline || font->strikeOut);
        EXPECT_EQ(font->faceName, "Arial");
        EXPECT_EQ(w.Canvas()->Font()->Color, clSilver);
        delete window;
        window = nullptr;
    }
}

TEST_F(SkinTest, TransparencyAppliesToEveryImageOfTheButton)
{
    struct Case {
        const char* value;  // nullptr: no key
        bool transparent;
        TColor colour;
    };
    // A TColor holds red in its lowest byte, so " 1, 2,3" becomes 0x00030201. Parts are cut to one
    // byte: 300 leaves 44 and -1 leaves 255. Missing or unreadable parts count as 0, so "none"
    // still turns transparency on, with black. Only an absent or empty value leaves it off.
    const Case cases[] = {
        {nullptr, false, clNone}, {"", false, clNone},      {"255,0,255", true, 0x00FF00FF},
        {"255", true, 0x000000FF}, {"none", true, 0x00000000}, {"300,0,0", true, 44},
        {"-1,0,0", true, 255},     {" 1, 2,3", true, 0x00030201},
    };
    WriteDefaultImages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(no key)");
        Load(std::string("[Button1]\nx=1\ny=1\n") + (c.value ? std::string("transparency=") + c.value + "\n" : ""));
        ASSERT_EQ(ButtonCount(), 1u);
        for (const TBitmap* image : {Button(0).imageDown, Button(0).imageOver, Button(0).imageUp}) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->Transparent, c.transparent);
            EXPECT_EQ(image->TransparentColor, c.colour);
        }
        delete window;
        window = nullptr;
    }
}

// Looks that name the same file are separate TBitmap objects with one shared handle, so the pixels
// are read once while each look keeps its own transparency.
TEST_F(SkinTest, LooksThatNameOneFileReadItOnceAndKeepTheirOwnTransparency)
{
    WriteDefaultImages();
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_up@2x.bmp", 60, 20, 0x404040));
    // The third button reaches the up picture under two spellings and through three looks: up by
    // its default name, over in capitals and focus by an explicit key. Its down picture does not
    // exist.
    const std::string ini =
        "[Button1]\nx=1\ny=1\ntransparency=255,0,255\n"
        "[Button2]\nx=40\ny=1\n"
        "[Button3]\nx=1\ny=20\nover=BUTTON_UP.bmp\ndown=missing.bmp\nfocus=button_up.bmp\n";
    // The counter runs on across loads, so the checks below compare differences from this starting
    // value.
    const uint64_t opened = PlatformTesting::BitmapFilesOpened();
    Load(ini);
    ASSERT_EQ(ButtonCount(), 3u);
    EXPECT_TRUE(messages.empty());
    // The background and the three pictures; the name in other letters is
    // looked for on its own, and found as the same picture.
    EXPECT_EQ(PlatformTesting::BitmapFilesOpened() - opened, 5u);

    const TBitmap* up = Button(0).imageUp;
    // Different objects, same handle: changing one look's transparency cannot touch another's, yet
    // no pixels are held twice.
    for (const TBitmap* look : {Button(1).imageUp, Button(2).imageUp, Button(2).imageOver, Button(2).imageFocus}) {
        ASSERT_NE(look, nullptr);
        EXPECT_NE(look, up);
        EXPECT_EQ(look->Handle(), up->Handle());
    }
    EXPECT_EQ(Button(2).imageDown, nullptr);
    EXPECT_EQ(Button(0).imageDown->Handle(), Button(1).imageDown->Handle());
    EXPECT_TRUE(up->Transparent);
    EXPECT_EQ(up->TransparentColor, 0x00FF00FF);
    EXPECT_FALSE(Button(1).imageUp->Transparent);
    EXPECT_EQ(Button(1).imageUp->TransparentColor, clNone);

    // The sharper picture is looked for once for every look of the file.
    EXPECT_FALSE(Button(2).imageFocus->DoubleSizeLooked());
    ASSERT_NE(up->DoubleSize(), nullptr);
    EXPECT_TRUE(Button(2).imageFocus->DoubleSizeLooked());
    EXPECT_EQ(Button(1).imageUp->DoubleSize(), up->DoubleSize());
    EXPECT_EQ(PlatformTesting::BitmapFilesOpened() - opened, 6u);

    // A look outlives the others of its file.
    delete Button(0).imageUp;
    // The window still owns the list, so the entry must be cleared or the deleted picture would be
    // freed a second time with the window.
    window->buttons->at(0)->imageUp = nullptr;
    // The shared pixels and the sharper picture must survive the deletion of the look through
    // which they were first reached.
    EXPECT_EQ(Button(1).imageUp->Handle()->pixels.at(0), 0x808080u);
    EXPECT_EQ(Button(1).imageUp->DoubleSize()->width, 60);

    // The next load reads the files again, as they are then.
    delete window;
    window = nullptr;
    // Both width and colour differ from the old picture, so a copy kept from the first load would
    // fail the checks below.
    EXPECT_TRUE(folder.WriteBitmap("launcher/button_up.bmp", 32, 10, 0x00FF00));
    Load(ini);
    ASSERT_EQ(ButtonCount(), 3u);
    // Five more files on top of the earlier six; nobody asks for the sharper picture after this
    // load.
    EXPECT_EQ(PlatformTesting::BitmapFilesOpened() - opened, 11u);
    EXPECT_EQ(Button(2).imageOver->Handle()->pixels.at(0), 0x00FF00u);
    EXPECT_EQ(Button(2).imageUp->Width(), 32);
}

TEST_F(SkinTest, SetBackgroundReplacesOrDropsThePicture)
{
    WriteDefaultImages();
    EXPECT_TRUE(folder.WriteBitmap("launcher/loader.bmp", 50, 40, 0x00FF00));
    TTestWindow& w = Load("[General]\n");
    ASSERT_NE(w.background, nullptr);

    // A name that is not found reports failure and still drops the old picture, while the window
    // keeps its last size.
    EXPECT_FALSE(w.SetBackground("missing.bmp"));
    EXPECT_EQ(w.background, nullptr);
    EXPECT_EQ(w.Width(), 120);
    EXPECT_EQ(w.Height(), 80);

    EXPECT_TRUE(w.SetBackground("loader.bmp"));
    ASSERT_NE(w.background, nullptr);
    EXPECT_EQ(w.Width(), 50);
    EXPECT_EQ(w.Height(), 40);

    // An empty name is a request for no picture, so it succeeds where a missing file fails; the
    // size again stays as it was.
    EXPECT_TRUE(w.SetBackground(""));
    EXPECT_EQ(w.background, nullptr);
    EXPECT_EQ(w.Width(), 50);
}

TEST_F(SkinTest, SoundPathsAndVersionPositionAreRead)
{
    WriteDefaultImages();
    EXPECT_TRUE(folder.WriteFile("launcher/theme.wav", "RIFF"));
    struct Case {
        std::string ini;
        std::string background, click;
        int32_t x, y;
    };
    // A missing version coordinate reads as -1, each one on its own. A missing ClickSound key
    // gives an empty path here because no file of the default name exists, and an empty
    // BackgroundSound key gives one too.
    const Case cases[] = {
        {"[General]\nBackgroundSound=theme.wav\n[Version]\nx=5\n", folder.Root() + "launcher\\theme.wav", "", 5,
         -1},
        {"[General]\nClickSound=theme.wav\nBackgroundSound=\n[Version]\nx=300\ny=280\n", "",
         folder.Root() + "launcher\\theme.wav", 300, 280},
        {"", "", "", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        TTestWindow& w = Load(c.ini.empty() ? "[General]\n" : c.ini);
        EXPECT_EQ(w.backgroundSound, c.background);
        EXPECT_EQ(w.clickSound, c.click);
        EXPECT_EQ(w.versionX, c.x);
        EXPECT_EQ(w.versionY, c.y);
        delete window;
        window = nullptr;
    }
}

TEST_F(SkinTest, AFreshWindowStartsIdleAndClosable)
{
    // Before any skin: painting draws nothing (no background, no buttons, no
    // version text even when one is set) and the window frees cleanly.
    {
        TTestWindow fresh(nullptr);
        EXPECT_FALSE(fresh.talkTable.IsOpen());
        // It already refuses AutoPlay.
        EXPECT_EQ(fresh.Perform(RegisterWindowMessageA("QueryCancelAutoPlay"), 0, 0), 1);
        fresh.Show();
        fresh.Update();
        // Pixels are captured after a first full paint, so that the comparison shows only what
        // setting the version text changed.
        std::vector<uint32_t> before;
        for (int32_t y = 0; y < fresh.Height(); ++y)
            for (int32_t x = 0; x < fresh.Width(); ++x) before.push_back(PlatformTesting::Pixel(&fresh, x, y));
        fresh.versionText = "1.0.0.0";
        // Without this Update would have nothing to repaint, and the two pictures would match
        // whatever the paint code did.
        fresh.Invalidate();
        fresh.Update();
        std::vector<uint32_t> after;
        for (int32_t y = 0; y < fresh.Height(); ++y)
            for (int32_t x = 0; x < fresh.Width(); ++x) after.push_back(PlatformTesting::Pixel(&fresh, x, y));
        EXPECT_TRUE(before == after);
        fresh.Hide();
        // The form's components as the form lists them: the delay timer, then
        // the action list with the close action on Alt+F4.
        ASSERT_EQ(fresh.Components().size(), 2u);
        EXPECT_EQ(fresh.Components()[0], fresh.timerDelayExit);
        EXPECT_EQ(fresh.Components()[1], fresh.actionList);
        EXPECT_EQ(fresh.actCloseWindow->Caption, "CloseWindow");
        // The shortcut is one number, the key code joined with the Alt flag, and it must lead to
        // this very action object.
        EXPECT_EQ(fresh.actionList->Find(scAlt | VK_F4), fresh.actCloseWindow);
    }

    // A skin that sets nothing beyond one button.
    WriteDefaultImages();
    TTestWindow& w = Load("[Button1]\nx=10\ny=10\n");
    ASSERT_EQ(ButtonCount(), 1u);
    // Comparing with a second centred form avoids assuming a screen size or repeating the centring
    // arithmetic here.
    TForm reference(nullptr);  // a plain form of the same size, centred
    reference.SetWidth(w.Width());
    reference.SetHeight(w.Height());
    reference.SetPosition(poScreenCenter);
    reference.Show();
    w.Show();
    app->ProcessMessages();
    ASSERT_TRUE(w.Visible());

    // Shown centred on the screen.
    EXPECT_EQ(w.Left(), reference.Left());
    EXPECT_EQ(w.Top(), reference.Top());
    // If both forms had simply stayed at 0,0 the two checks above would pass without any centring.
    EXPECT_NE(std::make_pair(w.Left(), w.Top()), std::make_pair(0, 0));

    // No button hovered or pressed: the button shows its normal look, and a
    // release over it without a press is no click.
    EXPECT_EQ(PlatformTesting::Pixel(window, 15, 15), 0x808080u);
    // The point 15,15 lies inside the button, which covers 10,10 to 40,20, so only the missing
    // press keeps this from being a click.
    PlatformTesting::MouseUp(window, mbLeft, 15, 15);
    app->ProcessMessages();
    EXPECT_TRUE(w.clicks.empty());
    EXPECT_EQ(PlatformTesting::Pixel(window, 15, 15), 0x808080u);

    // Nothing counts down towards closing; the AutoPlay query is answered.
    EXPECT_FALSE(w.timerDelayExit->Enabled());
    const UINT query = RegisterWindowMessageA("QueryCancelAutoPlay");
    // Registered messages are numbered from 0xC000 up, and a failed registration returns 0, so
    // this also shows that the registration worked.
    EXPECT_GE(query, 0xC000u);
    EXPECT_EQ(w.Perform(query, 0, 0), 1);
    // Answering the query must have no side effect on the window.
    EXPECT_TRUE(w.Visible());

    // Closing is allowed from the start: Alt+F4 closes through the action.
    PlatformTesting::KeyDown(window, VK_F4, ssAlt);
    app->ProcessMessages();
    EXPECT_FALSE(w.Visible());
    EXPECT_TRUE(app->Terminated());
}
