// Keyboard focus: Tab, Shift+Tab and the arrows move it over the buttons,
// Enter and Space press the focused button and click it on release; the looks,
// the click sounds, the clicks, and how the mouse and the keys share the buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Sound.h"
#include "tests/skin/SkinTestWindow.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

namespace {

// The looks' colours: normal, hovered, pressed, and the skin's focus look.
constexpr uint32_t kUp = 0x808080, kOver = 0xFFFF00, kDown = 0xFF0000, kFocus = 0x00FF00;

// Three buttons of 30x10 in a row; a point inside each and one on the background.
const char* const kSkin =
    "[Button1]\nx=10\ny=10\n"
    "[Button2]\nx=50\ny=10\n"
    "[Button3]\nx=10\ny=40\n";
// The same, the second and third with the focus look of their own.
const char* const kSkinWithFocusLooks =
    "[Button1]\nx=10\ny=10\n"
    "[Button2]\nx=50\ny=10\nfocus=button_focus.bmp\n"
    "[Button3]\nx=10\ny=40\nfocus=button_focus.bmp\n";
constexpr int32_t kX[] = {12, 52, 12}, kY[] = {12, 12, 42};
constexpr int32_t kBgX = 100, kBgY = 70;

enum class EInput { Key, Repeat, Release, Move, Down, Up, Escape };

struct SInput {
    EInput kind;
    uint16_t key = 0;
    TShiftState shift = 0;
    int32_t button = -1;  // for the mouse: the button's index, -1 the background
};

SInput Key(uint16_t key, TShiftState shift = 0) { return {EInput::Key, key, shift}; }
// The keyboard's repeat of a held key.
SInput Repeat(uint16_t key) { return {EInput::Repeat, key}; }
SInput Release(uint16_t key) { return {EInput::Release, key}; }
// A key pressed and released.
std::vector<SInput> Tap(uint16_t key, TShiftState shift = 0) { return {Key(key, shift), Release(key)}; }
SInput Move(int32_t button) { return {EInput::Move, 0, 0, button}; }
SInput Down(int32_t button) { return {EInput::Down, 0, 0, button}; }
SInput Up(int32_t button) { return {EInput::Up, 0, 0, button}; }

std::vector<SInput> operator+(std::vector<SInput> a, const std::vector<SInput>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class KeyboardTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        WriteDefaultImages();
        EXPECT_TRUE(folder.WriteBitmap("launcher/button_focus.bmp", 30, 10, kFocus));
        EXPECT_TRUE(folder.WriteFile("launcher/click.wav", WriteWave(SineSamples(1100, 1, 22050, 880.0))));
    }

    void Open(const std::string& skin)
    {
        Load(skin);
        ASSERT_TRUE(messages.empty());
        window->Show();
        app->ProcessMessages();
        PlatformTesting::ClearPlayedSounds();
    }

    // Keys come as the system delivers them; a repeat goes straight to the
    // form's window procedure, as a backend hands it over.
    void Apply(const SInput& input)
    {
        const int32_t x = input.button < 0 ? kBgX : kX[input.button];
        const int32_t y = input.button < 0 ? kBgY : kY[input.button];
        switch (input.kind) {
        case EInput::Key: PlatformTesting::KeyDown(window, input.key, input.shift); break;
        case EInput::Repeat: window->Perform(WM_KEYDOWN, input.key, 1 | KF_REPEAT_LPARAM); break;
        case EInput::Release: PlatformTesting::KeyUp(window, input.key); break;
        case EInput::Move: PlatformTesting::MouseMove(window, x, y); break;
        case EInput::Down: PlatformTesting::MouseDown(window, mbLeft, x, y); break;
        case EInput::Up: PlatformTesting::MouseUp(window, mbLeft, x, y); break;
        case EInput::Escape: PlatformTesting::KeyDown(window, VK_ESCAPE); break;
        }
        app->ProcessMessages();
    }

    // The colour each button shows at its point (the paint is brought up to date first).
    std::vector<uint32_t> Looks()
    {
        window->Update();
        std::vector<uint32_t> looks;
        for (size_t i = 0; i < ButtonCount(); ++i) looks.push_back(PlatformTesting::Pixel(window, kX[i], kY[i]));
        return looks;
    }
};

}  // namespace

TEST_F(KeyboardTest, KeySequencesMoveTheFocusAndPressTheFocusedButton)
{
    struct Case {
        const char* name;
        std::vector<SInput> inputs;
        int32_t focus;
        std::vector<uint32_t> looks;
        std::vector<int> clicks;
        int clickSounds;
        bool focusLook = false;  // the skin gives the focus its own look
    };
    const Case cases[] = {
        {"no focus before a navigation key", {}, -1, {kUp, kUp, kUp}, {}, 0},
        {"Enter without a focus does nothing", Tap(VK_RETURN) + Tap(VK_SPACE), -1, {kUp, kUp, kUp}, {}, 0},
        {"other keys show no focus", Tap('A') + Tap(VK_F1) + Tap(VK_BACK), -1, {kUp, kUp, kUp}, {}, 0},
        {"first Tab focuses the first button", Tap(VK_TAB), 0, {kOver, kUp, kUp}, {}, 0},
        {"first Shift+Tab focuses the last button", Tap(VK_TAB, ssShift), 2, {kUp, kUp, kOver}, {}, 0},
        {"Tab goes in order and wraps", Tap(VK_TAB) + Tap(VK_TAB) + Tap(VK_TAB) + Tap(VK_TAB), 0,
         {kOver, kUp, kUp}, {}, 0},
        {"Shift+Tab goes back and wraps", Tap(VK_TAB) + Tap(VK_TAB, ssShift), 2, {kUp, kUp, kOver}, {}, 0},
        {"Right and Down go forward", Tap(VK_RIGHT) + Tap(VK_DOWN), 1, {kUp, kOver, kUp}, {}, 0},
        {"Left and Up go back", Tap(VK_LEFT) + Tap(VK_UP), 1, {kUp, kOver, kUp}, {}, 0},
        {"a held arrow keeps moving", {Key(VK_DOWN), Repeat(VK_DOWN), Repeat(VK_DOWN), Release(VK_DOWN)}, 2,
         {kUp, kUp, kOver}, {}, 0},
        {"Ctrl+Tab and Alt+arrows are not navigation", Tap(VK_TAB, ssCtrl) + Tap(VK_DOWN, ssAlt), -1,
         {kUp, kUp, kUp}, {}, 0},
        {"the focus look of the skin", Tap(VK_TAB) + Tap(VK_TAB), 1, {kUp, kFocus, kUp}, {}, 0, true},
        {"Enter down presses with a click sound", Tap(VK_TAB) + Tap(VK_TAB) + std::vector{Key(VK_RETURN)}, 1,
         {kUp, kDown, kUp}, {}, 1},
        {"Enter up clicks and the focus look comes back", Tap(VK_TAB) + Tap(VK_TAB) + Tap(VK_RETURN), 1,
         {kUp, kOver, kUp}, {2}, 1},
        {"Space clicks the same", Tap(VK_TAB, ssShift) + Tap(VK_SPACE), 2, {kUp, kUp, kFocus}, {3}, 1, true},
        {"a held Enter clicks once", Tap(VK_TAB) + std::vector{Key(VK_RETURN), Repeat(VK_RETURN), Repeat(VK_RETURN),
                                                               Release(VK_RETURN)},
         0, {kOver, kUp, kUp}, {1}, 1},
        {"a repeat alone presses nothing", Tap(VK_TAB) + std::vector{Repeat(VK_RETURN), Release(VK_RETURN)}, 0,
         {kOver, kUp, kUp}, {}, 0},
        {"the release of another key clicks nothing", Tap(VK_TAB) + std::vector{Key(VK_RETURN), Release(VK_SPACE)},
         0, {kDown, kUp, kUp}, {}, 1},
        {"moving the focus while pressed lets the press go",
         Tap(VK_TAB) + std::vector{Key(VK_SPACE)} + Tap(VK_TAB) + std::vector{Release(VK_SPACE)}, 1,
         {kUp, kOver, kUp}, {}, 1},
        {"a new press after a lost release starts over",
         Tap(VK_TAB) + std::vector{Key(VK_SPACE), Key(VK_RETURN), Release(VK_RETURN)}, 0, {kOver, kUp, kUp}, {1},
         2},
        {"the mouse takes the focus along", Tap(VK_TAB) + std::vector{Move(1)}, 1, {kUp, kOver, kUp}, {}, 0, true},
        {"the focus stays where the mouse left it", Tap(VK_TAB) + std::vector{Move(2), Move(-1)}, 2,
         {kUp, kUp, kFocus}, {}, 0, true},
        {"the keys go on from the mouse's button", Tap(VK_TAB) + std::vector{Move(1), Move(-1)} + Tap(VK_TAB), 2,
         {kUp, kUp, kOver}, {}, 0},
        {"a mouse-only player never gets a focus", {Move(1), Move(-1), Down(2), Up(2)}, -1, {kUp, kUp, kDown}, {3},
         1},
        {"a mouse press holds the keys off", Tap(VK_TAB) + std::vector{Down(-1)} + Tap(VK_TAB) + Tap(VK_RETURN), 0,
         {kOver, kUp, kUp}, {}, 0},
        {"a mouse press takes over from a held key",
         Tap(VK_TAB) + std::vector{Key(VK_RETURN), Down(-1), Release(VK_RETURN), Up(-1)}, 0, {kOver, kUp, kUp}, {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.focusLook ? kSkinWithFocusLooks : kSkin);
        for (const SInput& input : c.inputs) Apply(input);
        EXPECT_EQ(window->focusButton, c.focus);
        EXPECT_EQ(Looks(), c.looks);
        EXPECT_EQ(window->clicks, c.clicks);
        EXPECT_EQ(static_cast<int>(PlatformTesting::PlayedSounds().size()), c.clickSounds);
        EXPECT_TRUE(window->Visible());
        PlaySoundA(nullptr, nullptr, SND_PURGE);
        delete window;
        window = nullptr;
    }
}

TEST_F(KeyboardTest, PressedLabelMovesAndTheFocusLookIsTransparentLikeTheOthers)
{
    // A magenta border on the focus look is the transparent colour of the
    // button's section: the background shows through it.
    TBitmapImage edged;
    edged.width = 30;
    edged.height = 10;
    edged.pixels.assign(30 * 10, kFocus);
    for (int32_t x = 0; x < 30; ++x) edged.pixels[static_cast<size_t>(x)] = 0xFF00FF;  // the top row
    EXPECT_TRUE(folder.WriteBitmap("launcher/focus_edge.bmp", edged));
    Open("[Button1]\nx=10\ny=10\nfocus=focus_edge.bmp\ntransparency=255,0,255\n");
    Apply(Key(VK_TAB));
    window->Update();
    EXPECT_EQ(PlatformTesting::Pixel(window, 12, 12), kFocus);
    EXPECT_EQ(PlatformTesting::Pixel(window, 12, 10), 0x000040u);  // the background
}

TEST_F(KeyboardTest, EscapeAndTheLoaderScreenKeepTheirRules)
{
    // The hook turns the menu into the loader screen, as starting the game does.
    Open(kSkin);
    window->onClick = [this](int) {
        window->ClearButtons();
        window->canClose = false;
    };
    for (const SInput& input : Tap(VK_TAB) + Tap(VK_RETURN)) Apply(input);
    EXPECT_EQ(window->clicks, std::vector<int>{1});
    EXPECT_EQ(window->focusButton, -1);
    EXPECT_EQ(window->keyDown, 0);
    // No buttons: navigation and Enter change nothing, Escape is refused.
    for (const SInput& input : Tap(VK_TAB) + Tap(VK_DOWN) + Tap(VK_RETURN) + std::vector{SInput{EInput::Escape}})
        Apply(input);
    EXPECT_EQ(window->focusButton, -1);
    EXPECT_EQ(window->clicks, std::vector<int>{1});
    EXPECT_TRUE(window->Visible());

    // On the menu Escape still closes, focus or not.
    delete window;
    window = nullptr;
    Open(kSkin);
    Apply(Key(VK_TAB));
    Apply(SInput{EInput::Escape});
    EXPECT_FALSE(window->Visible());
}

TEST_F(KeyboardTest, TheFocusStaysWhereItWasWhileTheWindowIsHiddenAndShownAgain)
{
    // As while the configuration program runs: the hook hides the window and
    // shows it again.
    Open(kSkin);
    window->onClick = [this](int) {
        window->Hide();
        app->ProcessMessages();
        window->Show();
        app->ProcessMessages();
    };
    for (const SInput& input : Tap(VK_TAB) + Tap(VK_TAB) + Tap(VK_SPACE)) Apply(input);
    EXPECT_EQ(window->clicks, std::vector<int>{2});
    EXPECT_EQ(window->focusButton, 1);
    EXPECT_EQ(Looks(), (std::vector<uint32_t>{kUp, kOver, kUp}));
}
