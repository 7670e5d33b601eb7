// Game controllers: the D-pad and the left stick move the focus as the arrows
// do (the stick past its dead zone; a held direction repeats after 400 ms,
// then every 150 ms), A presses as Enter does, B is Escape; when the
// controllers are read; plugged in and out while the window runs. Through
// SDL's virtual joystick on Linux and a stand-in for XInputGetState on
// Windows, on the core's clock held still by the test.
#ifdef _WIN32
#include <windows.h>
#else
#include "platform/sdl/SdlForms.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Sound.h"
#include "tests/skin/SkinTestWindow.h"
#include "tests/support/PadDriver.h"
#include "writers/WaveWriter.h"

using namespace tarnis;

namespace {

constexpr uint32_t kUp = 0x808080, kOver = 0xFFFF00, kDown = 0xFF0000;

// Three buttons of 30x10; a point inside each.
const char* const kSkin =
    "[Button1]\nx=10\ny=10\n"
    "[Button2]\nx=50\ny=10\n"
    "[Button3]\nx=10\ny=40\n";
constexpr int32_t kX[] = {12, 52, 12}, kY[] = {12, 12, 42};

using PadDriver::kLookMs;
using PadDriver::kReadMs;
using PadDriver::ReadAfter;

enum class EStep { Hold, Wait, Unplug, Plug };

struct SStep {
    EStep kind;
    uint32_t buttons = 0;
    int16_t x = 0;
    int16_t y = 0;
    uint32_t ms = 0;
};

// The controller holds these from the next read on.
SStep Hold(uint32_t buttons, int16_t x = 0, int16_t y = 0) { return {EStep::Hold, buttons, x, y}; }
// Held as it is for `reads` more reads, one every 17 ms.
SStep Wait(uint32_t reads) { return {EStep::Wait, 0, 0, 0, reads * kReadMs}; }
SStep Unplug() { return {EStep::Unplug}; }
SStep Plug() { return {EStep::Plug}; }
// Pressed, then let go.
std::vector<SStep> Tap(uint32_t buttons) { return {Hold(buttons), Hold(0)}; }

std::vector<SStep> operator+(std::vector<SStep> a, const std::vector<SStep>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PadTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        WriteDefaultImages();
        EXPECT_TRUE(folder.WriteFile("launcher/click.wav", WriteWave(SineSamples(1100, 1, 22050, 880.0))));
    }

    void TearDown() override
    {
        PlatformTesting::ThawClock();
        SkinTest::TearDown();
    }

    // The window shown; its first frame opens the controllers' support, and
    // from then on the test holds the clock.
    void Open()
    {
        Load(kSkin);
        ASSERT_TRUE(messages.empty());
        window->Show();
        PadDriver::HoldTheClock();
        PlatformTesting::ClearPlayedSounds();
    }

    void Apply(const SStep& step)
    {
        switch (step.kind) {
        case EStep::Plug: PadDriver::Plug(pad); break;
        case EStep::Unplug:
            PlatformTesting::DetachPad(pad);
            ASSERT_TRUE(ReadAfter(kReadMs));
            break;
        case EStep::Hold: PadDriver::Hold(pad, step.buttons, step.x, step.y); break;
        case EStep::Wait:
            for (uint32_t waited = 0; waited < step.ms; waited += kReadMs) ASSERT_TRUE(ReadAfter(kReadMs));
            break;
        }
    }

    std::vector<uint32_t> Looks()
    {
        window->Update();
        std::vector<uint32_t> looks;
        for (size_t i = 0; i < ButtonCount(); ++i) looks.push_back(PlatformTesting::Pixel(window, kX[i], kY[i]));
        return looks;
    }

    int32_t pad = -1;
};

}  // namespace

TEST_F(PadTest, ControllerStepsMoveTheFocusAndPressTheFocusedButton)
{
    using S = std::vector<SStep>;
    struct Case {
        const char* name;
        std::vector<SStep> steps;  // after a controller is plugged in
        int32_t focus;
        std::vector<uint32_t> looks;
        std::vector<int> clicks;
        int clickSounds;
    };
    const Case cases[] = {
        {"nothing held shows no focus", {}, -1, {kUp, kUp, kUp}, {}, 0},
        {"D-pad down focuses the first button", Tap(kPadDown), 0, {kOver, kUp, kUp}, {}, 0},
        {"D-pad up focuses the last button", Tap(kPadUp), 2, {kUp, kUp, kOver}, {}, 0},
        {"right and left go forward and back", Tap(kPadRight) + Tap(kPadRight) + Tap(kPadLeft), 0,
         {kOver, kUp, kUp}, {}, 0},
        {"the stick pushed down moves", S{Hold(0, 0, 20000), Hold(0)}, 0, {kOver, kUp, kUp}, {}, 0},
        {"the stick pushed left moves back", S{Hold(0, -30000, 9000), Hold(0)}, 2, {kUp, kUp, kOver}, {}, 0},
        {"the stick inside its dead zone does nothing",
         S{Hold(0, 12000, -15000), Wait(60), Hold(0, -16000, 0), Hold(0)}, -1, {kUp, kUp, kUp}, {}, 0},
        {"the stick about its threshold moves once", S{Hold(0, 0, 17000), Hold(0, 0, 9000), Hold(0, 0, 17000), Hold(0)},
         0, {kOver, kUp, kUp}, {}, 0},
        // The press is read at 0 ms; the reads come every 17 ms.
        {"a held direction does not repeat before 400 ms (391 ms)", S{Hold(kPadDown), Wait(23), Hold(0)}, 0,
         {kOver, kUp, kUp}, {}, 0},
        {"then repeats (408 ms)", S{Hold(kPadDown), Wait(24), Hold(0)}, 1, {kUp, kOver, kUp}, {}, 0},
        {"and every 150 ms after (not at 544 ms)", S{Hold(kPadDown), Wait(32)}, 1, {kUp, kOver, kUp}, {}, 0},
        {"and every 150 ms after (561 ms)", S{Hold(kPadDown), Wait(33), Hold(0)}, 2, {kUp, kUp, kOver}, {}, 0},
        {"the stick held repeats too", S{Hold(0, 0, -32768), Wait(24), Hold(0)}, 1, {kUp, kOver, kUp}, {}, 0},
        {"A without a focus does nothing", Tap(kPadSouth), -1, {kUp, kUp, kUp}, {}, 0},
        {"A down presses with a click sound", Tap(kPadDown) + S{Hold(kPadSouth)}, 0, {kDown, kUp, kUp}, {}, 1},
        {"A up clicks", Tap(kPadDown) + Tap(kPadSouth), 0, {kOver, kUp, kUp}, {1}, 1},
        {"A held clicks once", Tap(kPadDown) + S{Hold(kPadSouth), Wait(60), Hold(0)}, 0, {kOver, kUp, kUp}, {1}, 1},
        {"moving while A is held lets the press go",
         Tap(kPadDown) + S{Hold(kPadSouth), Hold(kPadSouth | kPadDown), Hold(0)}, 1, {kUp, kOver, kUp}, {}, 1},
        {"unplugged while A is held: no click", Tap(kPadDown) + S{Hold(kPadSouth), Unplug()}, 0, {kOver, kUp, kUp},
         {}, 1},
        {"unplugged while a direction is held: no more repeats, none when back", S{Hold(kPadDown), Unplug(), Plug(), Wait(60)}, 0,
         {kOver, kUp, kUp}, {}, 0},
        {"plugged in again, it works as before", S{Hold(kPadDown), Unplug(), Plug()} + Tap(kPadDown) + Tap(kPadSouth),
         1, {kUp, kOver, kUp}, {2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Apply(Plug());
        for (const SStep& step : c.steps) Apply(step);
        EXPECT_EQ(window->focusButton, c.focus);
        EXPECT_EQ(Looks(), c.looks);
        EXPECT_EQ(window->clicks, c.clicks);
        EXPECT_EQ(static_cast<int>(PlatformTesting::PlayedSounds().size()), c.clickSounds);
        EXPECT_TRUE(window->Visible());
        PlatformTesting::DetachPad(pad);
        PlatformTesting::ThawClock();
        tarnis::PlaySoundA(nullptr, nullptr, SND_PURGE);
        delete window;
        window = nullptr;
    }
}

TEST_F(PadTest, BClosesTheMenuAndIsRefusedOnTheLoaderScreen)
{
    // The hook turns the menu into the loader screen, as starting the game does.
    Open();
    window->onClick = [this](int) {
        window->ClearButtons();
        window->canClose = false;
    };
    Apply(Plug());
    for (const SStep& step : Tap(kPadDown) + Tap(kPadSouth)) Apply(step);
    EXPECT_EQ(window->clicks, std::vector<int>{1});
    for (const SStep& step : Tap(kPadDown) + Tap(kPadSouth) + Tap(kPadEast)) Apply(step);
    EXPECT_EQ(window->focusButton, -1);
    EXPECT_EQ(window->clicks, std::vector<int>{1});
    EXPECT_TRUE(window->Visible());
    PlatformTesting::DetachPad(pad);
    PlatformTesting::ThawClock();
    delete window;
    window = nullptr;

    Open();
    Apply(Plug());
    Apply(Hold(kPadEast));
    EXPECT_FALSE(window->Visible());
}

TEST_F(PadTest, ControllersAreReadOnlyWhileTheWindowIsActiveAndAsOftenAsTheyMayBe)
{
    Open();
#ifdef _WIN32
    // Opened from the system folder, though the tests read the stand-in.
    wchar_t path[MAX_PATH] = {};
    HMODULE xinput = ::GetModuleHandleW(L"xinput1_4.dll");
    if (!xinput) xinput = ::GetModuleHandleW(L"xinput9_1_0.dll");
    ASSERT_NE(xinput, nullptr);
    ::GetModuleFileNameW(xinput, path, MAX_PATH);
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(std::wstring(path).rfind(std::wstring(system) + L"\\", 0), 0u);
#endif
    // No controller: a look every 2 s.
    EXPECT_FALSE(ReadAfter(kLookMs - 1));
    EXPECT_TRUE(ReadAfter(1));
    // One connected: at most 60 reads a second.
    pad = PlatformTesting::AttachPad();
    ASSERT_TRUE(ReadAfter(kLookMs));
    EXPECT_FALSE(ReadAfter(kReadMs - 1));
    EXPECT_TRUE(ReadAfter(1));
    // Hidden (the configuration program runs): not read at all.
    window->Hide();
    EXPECT_FALSE(ReadAfter(10 * kLookMs));
    // Shown again with a direction held since: it acts once let go.
    PlatformTesting::SetPad(pad, kPadDown);
    window->Show();
    EXPECT_TRUE(ReadAfter(kReadMs));
    EXPECT_EQ(window->focusButton, -1);
    Apply(Hold(0));
    Apply(Hold(kPadDown));
    EXPECT_EQ(window->focusButton, 0);
}

#ifndef _WIN32
// SDL's controller support is opened once the kernel lists one of these.
TEST(PadKernelList, AJoystickOrAGamepadIsToldFromTheOtherInputDevices)
{
    // As /proc/bus/input/devices lists them (key bitmaps in 64-bit words, highest first).
    const std::string keyboard =
        "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\nN: Name=\"AT keyboard\"\n"
        "H: Handlers=sysrq kbd event0 leds\nB: EV=120013\nB: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n\n";
    const std::string gamepad =  // BTN_SOUTH, BTN_EAST, ..., through the evdev handler only
        "I: Bus=0003 Vendor=045e Product=028e Version=0114\nN: Name=\"Microsoft X-Box 360 pad\"\n"
        "H: Handlers=event5\nB: EV=20000b\nB: KEY=7cdb000000000000 0 0 0 0\nB: ABS=3003f\n\n";
    const std::string joystick =  // BTN_TRIGGER alone
        "N: Name=\"Flight stick\"\nH: Handlers=event6\nB: KEY=100000000 0 0 0 0\n\n";
    const std::string joydev = "N: Name=\"Old pad\"\nH: Handlers=event7 js0\nB: KEY=0\n\n";
    EXPECT_FALSE(SdlBackend::ListsAController(""));
    EXPECT_FALSE(SdlBackend::ListsAController(keyboard));
    EXPECT_TRUE(SdlBackend::ListsAController(keyboard + gamepad));
    EXPECT_TRUE(SdlBackend::ListsAController(joystick));
    EXPECT_TRUE(SdlBackend::ListsAController(joydev));
}
#endif
