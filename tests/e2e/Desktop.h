#pragma once
// What an end-to-end test needs to act as a player at a desktop: an X server
// of its own (so tests that move the mouse can run side by side), programs
// started and watched from outside, windows found and photographed through
// Xlib, and the mouse and keys driven by xdotool through the XTEST extension,
// as a real device would.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Shell.h"

struct _XDisplay;


// Polls `done` every `stepMs` until it holds or `timeoutMs` have passed.
bool WaitFor(const std::function<bool()>& done, int timeoutMs, int stepMs = 50);

// A program started by the test, watched from outside.
class Program {
public:
    Program() = default;
    ~Program();  // kills it when it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts `path` with no arguments in `folder`, its output to `logPath`.
    bool Start(const std::string& path, const std::string& folder, const std::string& logPath);
    // Starts the command (its program looked up on PATH) the same way.
    bool Start(const std::vector<std::string>& command, const std::string& folder, const std::string& logPath);
    bool Running();
    // Exit code once it ended within `timeoutMs`; -1 while it still runs,
    // 128 + the signal when one ended it.
    int WaitExit(int timeoutMs);
    // When it was seen to end (valid once WaitExit gave an exit code).
    std::chrono::steady_clock::time_point EndedAt() const { return endedAt_; }
    void Kill();
    // Its process id while it runs (-1 before it was started).
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::chrono::steady_clock::time_point endedAt_{};
};

// A picture of a window: 0x00RRGGBB pixels, rows top-down.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool Empty() const { return pixels.empty(); }
    // The pixel, or 0xFFFFFFFF outside the picture.
    uint32_t At(int x, int y) const;
    // Pixels in [left, right) x [top, bottom) that are not `colour`.
    int CountOther(int left, int top, int right, int bottom, uint32_t colour) const;
    bool SavePng(const std::string& path) const;
};

struct Geometry {
    int x = -1;
    int y = -1;
    int width = -1;
    int height = -1;
};

using WindowId = unsigned long;

// A private Xvfb with one screen, and a connection to it. Every program the
// test starts afterwards uses it (DISPLAY is set in the environment).
class Desktop {
public:
    Desktop() = default;
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // False with `error` set when the server did not come up. `options` go
    // to the server as they are ("-extension", "MIT-SHM": without that one).
    bool Start(int width, int height, std::string& error, const std::vector<std::string>& options = {});
    // The server goes away at once (killed), as a session that ends under
    // its programs; Start makes a new one.
    void KillServer();
    const std::string& DisplayName() const { return displayName_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Top-level windows on screen (mapped) whose name matches the regular
    // expression, in stacking order from the bottom.
    std::vector<WindowId> VisibleWindows(const std::string& nameRegex = ".*");
    // The first such window to appear within `timeoutMs`, or 0.
    WindowId WaitWindow(const std::string& nameRegex, int timeoutMs);
    bool IsVisible(WindowId id);
    std::string Name(WindowId id);
    // WM_CLASS as "name/class".
    std::string Class(WindowId id);
    // True when the window has the property (by its atom's name).
    bool HasProperty(WindowId id, const std::string& name);
    Geometry GeometryOf(WindowId id);
    Shot Grab(WindowId id);
    // Waits until a picture of the window passes `test`; the last one in `shot`.
    bool WaitShot(WindowId id, const std::function<bool(const Shot&)>& test, int timeoutMs, Shot* shot = nullptr);

    // Mouse and keys. Positions are relative to the window.
    bool MoveTo(WindowId id, int x, int y);
    bool ButtonDown();
    bool ButtonUp();
    bool Click(WindowId id, int x, int y);
    // Gives the window the keyboard focus, then types the key (a keysym name).
    bool Key(WindowId id, const std::string& key);

private:
    pid_t server_ = -1;
    _XDisplay* display_ = nullptr;
    std::string displayName_;
    int width_ = 0;
    int height_ = 0;
};
