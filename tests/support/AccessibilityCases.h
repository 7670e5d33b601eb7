#pragma once
// What a screen reader reads of the launcher's menu, as one table of cases
// that the Linux launcher test (AT-SPI, read by pyatspi) and the Windows one
// (Active Accessibility under Wine, read by tests/windows/screenreader.c)
// both run: each reads the window in its system's terms, turns what it read
// into an SReading, and checks it here against the menu as it was drawn.
// The cases follow one another on one window: no focus before a key, the
// focus keys (each heard as one focus event, in order: FocusSteps), the mouse
// over a button (which takes the focus along), then holding it down.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

struct SReadControl {
    std::string name;
    bool pushButton = false;
    bool focusable = false;
    bool focused = false;
    bool hot = false;
    bool pressed = false;
    int x = 0, y = 0, width = 0, height = 0;  // on the screen, device pixels
    bool action = false;                      // it has its click
};

struct SReading {
    std::string name;  // the window's
    std::vector<SReadControl> controls;
};

// The menu as the test laid it out: the window's caption and place on the
// screen, each button's label and rectangle in skin pixels, and the scale.
struct SMenuLayout {
    std::string caption;
    std::vector<std::string> labels;
    struct Rect {
        int left, top, width, height;
    };
    std::vector<Rect> buttons;
    int windowX = 0, windowY = 0;
    int scale = 1;
};

enum class EAccessibleInput { Nothing, FocusKeys, MouseOverSecond, MouseDown };

struct SAccessibilityCase {
    const char* name;
    EAccessibleInput input;  // what the player does before the reading
    int focused;             // the button (from 1) with the focus, 0: none
    int hot;
    int pressed;
};

inline void PrintTo(const SAccessibilityCase& c, std::ostream* os) { *os << c.name; }

inline std::vector<SAccessibilityCase> AccessibilityCases()
{
    using I = EAccessibleInput;
    return {
        {"before any key, no button has the focus", I::Nothing, 0, 0, 0},
        {"after the focus keys one button has it: the last they gave it to", I::FocusKeys, 4, 0, 0},
        {"the mouse over the second makes it hot and takes the focus along", I::MouseOverSecond, 2, 2, 0},
        {"held down by the mouse it is pressed", I::MouseDown, 2, 2, 2},
    };
}

// The focus keys and the buttons they give the focus to, one focus event
// each, in order: round past the last, and back.
struct SFocusStep {
    const char* key;  // as xdotool names it
    int button;
};
inline std::vector<SFocusStep> FocusSteps()
{
    return {{"Tab", 1}, {"Tab", 2}, {"Tab", 3}, {"Tab", 4}, {"Tab", 1}, {"shift+Tab", 4}};
}

inline void ExpectReading(const SReading& read, const SMenuLayout& menu, const SAccessibilityCase& c)
{
    SCOPED_TRACE(c.name);
    // The window's accessible name is its caption; one child for each button.
    EXPECT_EQ(read.name, menu.caption);
    ASSERT_EQ(read.controls.size(), menu.labels.size());
    int focused = 0;
    for (size_t i = 0; i < read.controls.size(); ++i) {
        const SReadControl& control = read.controls[i];
        const int number = static_cast<int>(i) + 1;
        SCOPED_TRACE("button " + std::to_string(number));
        EXPECT_EQ(control.name, menu.labels[i]);
        EXPECT_TRUE(control.pushButton);
        EXPECT_TRUE(control.focusable);
        EXPECT_TRUE(control.action);
        EXPECT_EQ(control.focused, c.focused == number);
        EXPECT_EQ(control.hot, c.hot == number);
        EXPECT_EQ(control.pressed, c.pressed == number);
        focused += control.focused ? 1 : 0;
        // Where it is drawn, at the window's scale.
        const SMenuLayout::Rect& r = menu.buttons[i];
        EXPECT_EQ(control.x, menu.windowX + menu.scale * r.left);
        EXPECT_EQ(control.y, menu.windowY + menu.scale * r.top);
        EXPECT_EQ(control.width, menu.scale * r.width);
        EXPECT_EQ(control.height, menu.scale * r.height);
    }
    EXPECT_EQ(focused, c.focused ? 1 : 0) << "exactly one focus after a focus key, none before";
}
