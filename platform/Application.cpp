// The application object and its message loop, the same on every system:
// one thread runs the system's events, due timers, the core's own queued
// messages and pending paints from ProcessMessages, Run, the process
// waits and the framework's own (RunMessagesUntil, input held back, woken
// from other threads by WakeMessagesWait); the
// message box goes to the tests' handler, the system's box, or, with
// neither, to stderr. The backend pumps, waits and shows
// (internal/Backend.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/internal/Backend.h"
#include "platform/internal/PlatformInternal.h"
#include "platform/internal/TextRaster.h"
#include "platform/internal/Window.h"

namespace tarnis {

TApplication* Application = nullptr;

namespace {

void DeliverPosted()
{
    // Only what is queued now; messages posted while these run wait for the next pass.
    TWindowLayer& layer = WindowLayer();
    size_t count = layer.posted.size();
    while (count-- > 0 && !layer.posted.empty()) {
        const TPostedMessage posted = layer.posted.front();
        layer.posted.pop_front();
        if (posted.message.Msg == WM_MOUSELEAVE)
            WindowLeaveNotice(*posted.form->Window());
        else
            posted.form->Perform(posted.message.Msg, posted.message.WParam, posted.message.LParam);
    }
}

void PaintPending()
{
    const std::vector<TFormWindow*> windows = WindowLayer().windows;
    for (TFormWindow* w : windows) {
        if (!WindowAlive(w)) continue;  // freed by an earlier paint's handler
        if (w->form->Visible() && !w->update.empty()) NativePaintNow(*w);
    }
}

void ShowBox(const std::string& text, bool error)
{
    TWindowLayer& layer = WindowLayer();
    const std::string caption = Application ? Application->Title() : std::string();
    if (layer.messageBoxHandler) {
        // What the user would read, in UTF-8. The handler may replace itself; run a copy.
        const auto handler = layer.messageBoxHandler;
        handler(ProgramTextToUtf8(text), ProgramTextToUtf8(caption));
        return;
    }
    // The system's box where it can show one (on Windows even for windows
    // never shown: it is owned by the main form's window and modal to it).
    if (NativeMessageBox(text, caption, error)) return;
    // No screen to show it on: the text still reaches the user.
    std::fprintf(stderr, "%s\n", ProgramTextToUtf8(text).c_str());
}

}  // namespace

void ProcessWindowMessages()
{
    NativePumpEvents();
    RunDueTimers();
    DeliverPosted();
    PaintPending();
    NativeIdle();
}

bool WindowMessagesPending()
{
    const TWindowLayer& layer = WindowLayer();
    if (layer.terminateRequested || !layer.posted.empty()) return true;
    for (const TFormWindow* w : layer.windows)
        if (w->form->Visible() && !w->update.empty()) return true;
    if (NextTimerDelay() == 0) return true;
    return NativeEventsPending();
}

void WaitForWindowMessages(int32_t limitMs)
{
    int32_t wait = limitMs;
    const int32_t timer = NextTimerDelay();
    if (timer >= 0) wait = wait < 0 ? timer : std::min(wait, timer);
    NativeWait(wait);
}

namespace {

// The told waits running (RunMessagesUntil), for the wakes of other threads.
std::mutex toldWaitsLock;
int toldWaits = 0;

}  // namespace

void WakeMessagesWait()
{
    std::lock_guard<std::mutex> guard(toldWaitsLock);
    if (toldWaits > 0) NativeWakeWait();
}

bool RunMessagesUntil(const std::function<bool()>& ended, int64_t boundMs, TEndNotice notice)
{
    if (!Application) return false;
    TWindowLayer& layer = WindowLayer();
    struct THold {
        TWindowLayer& layer;
        explicit THold(TWindowLayer& l) : layer(l) { ++layer.inputHeld; }
        ~THold() { --layer.inputHeld; }
    } hold(layer);
    // Counted before `ended` is first looked at: a wake after that look ends the next wait.
    struct TTold {
        bool told;
        explicit TTold(bool t) : told(t)
        {
            if (!told) return;
            std::lock_guard<std::mutex> guard(toldWaitsLock);
            ++toldWaits;
        }
        ~TTold()
        {
            if (!told) return;
            std::lock_guard<std::mutex> guard(toldWaitsLock);
            --toldWaits;
        }
    } toldWait(notice == TEndNotice::told);
    const int64_t slice = notice == TEndNotice::told ? 100 : 10;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    // A request to end (the display went away) ends the running of messages.
    while (!ended() && !layer.terminateRequested) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        ProcessWindowMessages();
        if (ended()) break;
        // Looked at again when told, or every slice.
        WaitForWindowMessages(static_cast<int32_t>(std::min<int64_t>(left, slice)));
    }
    return true;
}

// ---- application ------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr)
{
    Application = this;
    WindowLayer().terminateRequested = false;
    // The process wait comes back as soon as something waits for the application.
    SetMessagesPendingHook(&WindowMessagesPending);
}

TApplication::~TApplication()
{
    DestroyComponents();
    mainForm_ = nullptr;
    // The next program's texts start out in the system's code page again.
    SetTextCharSet(ANSI_CHARSET);
    TWindowLayer& layer = WindowLayer();
    layer.posted.clear();
    PadsEnded();
    NativeApplicationEnded();
    layer.terminateRequested = false;
    if (Application == this) {
        Application = nullptr;
        SetMessagesPendingHook(nullptr);
    }
}

void TApplication::SetTitle(const std::string& title) { title_ = title; }

void TApplication::Initialize()
{
    // Without a screen the program cannot show its window; what it has to
    // say still reaches the user on stderr, and the loop is never entered.
    if (!NativeInitialize()) Terminate();
}

void TApplication::ProcessMessages()
{
    ProcessWindowMessages();
    // The request is taken out of the queue, as the quit message is.
    TWindowLayer& layer = WindowLayer();
    if (layer.terminateRequested) {
        layer.terminateRequested = false;
        terminated_ = true;
    }
}

void TApplication::Run()
{
    if (terminated_) return;
    if (mainForm_) mainForm_->Show();
    for (;;) {
        ProcessMessages();
        if (terminated_) break;
        if (PlatformMessagesPending()) continue;
        WaitForWindowMessages(-1);
    }
}

void TApplication::Terminate() { WindowLayer().terminateRequested = true; }

UINT ProcessMessageNumber(const std::string& name)
{
    // The system keeps these names in its atom table: case-blind, at most
    // 255 characters, never empty, and 0x4000 numbers in all.
    static std::vector<std::string> names;
    if (name.empty() || name.size() > 255) return 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return static_cast<UINT>(0xC000 + i);
    if (names.size() >= 0x4000) return 0;
    names.push_back(name);
    return static_cast<UINT>(0xC000 + names.size() - 1);
}

void TApplication::ShowException(const Exception& e) { ShowBox(e.Message, true); }

void ShowMessage(const std::string& text) { ShowBox(text, false); }

}  // namespace tarnis
