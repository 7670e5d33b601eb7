#pragma once
// The application object, forms, timers and actions.
//
// Forms are windows without a frame. Every event reaches a form as a TMessage
// through its WndProc, which a subclass may override; the base WndProc turns
// messages into the form's events (OnPaint, OnMouseDown, ...).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/Types.h"

namespace tarnis {

// ---- messages -------------------------------------------------------------

#ifndef WM_PAINT  // <windows.h> defines these as macros, with the same values
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_USER = 0x0400;
#endif

// Key state flags of mouse messages' WParam.
#ifndef MK_LBUTTON  // <windows.h> defines these as macros, with the same values
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;
constexpr uintptr_t MK_SHIFT = 0x0004;
constexpr uintptr_t MK_CONTROL = 0x0008;
constexpr uintptr_t MK_MBUTTON = 0x0010;
#endif

// Mouse messages carry the client position in LParam, 16 bits signed each.
inline intptr_t MakeMouseLParam(int32_t x, int32_t y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(x))) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
inline int32_t MouseX(intptr_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
inline int32_t MouseY(intptr_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }

// Key messages: WParam is the virtual key; bit 29 of LParam is set while Alt is held.
constexpr intptr_t KF_ALTDOWN_LPARAM = intptr_t(1) << 29;

// Key releases, and the bit of a key message's LParam set when the key was
// already down (the keyboard's repeat).
#ifndef WM_KEYUP  // <windows.h> defines these as macros, with the same values
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYUP = 0x0105;
#endif
constexpr intptr_t KF_REPEAT_LPARAM = intptr_t(1) << 30;

// A press in progress is to end without its action (what held it went away).
#ifndef WM_CANCELMODE  // <windows.h> defines it as a macro, with the same value
constexpr UINT WM_CANCELMODE = 0x001F;
#endif

#ifndef VK_BACK  // <windows.h> defines these as macros, with the same values
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
constexpr uint16_t VK_MENU = 0x12;  // Alt
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_F1 = 0x70;
constexpr uint16_t VK_F4 = 0x73;
#endif

struct TMessage {
    UINT Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

// One number per name, the same for the life of the process, from 0xC000 up.
UINT RegisterWindowMessageA(const std::string& name);

// ---- input types ----------------------------------------------------------

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = uint32_t;
constexpr TShiftState ssShift = 0x01;
constexpr TShiftState ssAlt = 0x02;
constexpr TShiftState ssCtrl = 0x04;
constexpr TShiftState ssLeft = 0x08;
constexpr TShiftState ssRight = 0x10;
constexpr TShiftState ssMiddle = 0x20;
constexpr TShiftState ssDouble = 0x40;

// A short cut: key code plus scShift / scCtrl / scAlt (Alt+F4 is 32883).
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int32_t x, int32_t y)>;
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;

// ---- components -----------------------------------------------------------

// A component is freed by its owner, after the owner's own destructor body.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }

protected:
    // Frees the owned components, last first. A class whose components may
    // reach into its members calls this at the start of its destructor, while
    // those members still live.
    void DestroyComponents();

private:
    void Remove(TComponent* child);
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

// Calls OnTimer every Interval milliseconds while Enabled, on the UI thread.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t milliseconds);  // restarts a running timer
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    TNotifyEvent OnTimer;

    // Framework use: the next moment the timer is due, on the core's clock (CoreTicks, ms).
    uint64_t DueAt() const { return dueAt_; }
    void Fire(uint64_t now);

private:
    void Restart();
    uint32_t interval_ = 1000;
    bool enabled_ = true;
    uint64_t dueAt_ = 0;
};

class TAction : public TComponent {
public:
    explicit TAction(TComponent* owner);
    std::string Caption;
    TShortCut ShortCut = 0;
    TNotifyEvent OnExecute;
    // Runs OnExecute; true when there was one.
    bool Execute();
};

// Holds actions; a form asks its action lists for short cuts before OnKeyDown.
class TActionList : public TComponent {
public:
    explicit TActionList(TComponent* owner);
    // The action (owned by the list) with its short cut, caption and handler.
    TAction* Add(const std::string& caption, TShortCut shortCut, TNotifyEvent onExecute);
    // The action with this short cut, or nullptr.
    TAction* Find(TShortCut shortCut) const;
};

// ---- forms ----------------------------------------------------------------

// ---- what a screen reader is told ----------------------------------------

// A control of a form as a screen reader sees it. Texts are in the program's
// code page (TextCharSet); the rectangle is in the form's client pixels, as
// the form draws it. A window is a frame, a message box an alert
// (platform/Accessibility.h: the model the systems' bridges read).
enum TAccessibleRole { arPushButton, arLabel, arFrame, arAlert };
constexpr uint32_t asFocused = 0x1;  // holds the keyboard focus
constexpr uint32_t asHot = 0x2;      // under the mouse
constexpr uint32_t asPressed = 0x4;  // held down by the mouse or a key
struct TAccessibleItem {
    int32_t id = 0;       // the form's own number of the control (what its calls take)
    std::string name;     // as the label is written ("&" marks the next character, unless `plain`)
    TAccessibleRole role = arPushButton;
    uint32_t state = 0;   // as* flags
    TRect bounds;
    std::string defaultAction;  // its name ("Press"), empty for none
    bool plain = false;         // the name is drawn as it is ("&" marks nothing)
};

enum TPosition { poDesigned, poScreenCenter };

class TForm;
using HWND = TForm*;

struct TFormWindow;  // the window behind a form (framework-private, internal/Window.h)

class TForm : public TComponent {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    // Client size, which is the window's size: forms have no frame.
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    // Screen position of the window's top-left corner.
    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    // poScreenCenter centres the window once, at its size of that moment, when
    // it is next shown (or at once when it is visible); the rule is then spent.
    // Setting it while still unspent changes nothing.
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position);
    TColor Color = clBtnFace;

    bool Visible() const { return visible_; }
    void Show();  // visible and brought to the front
    void Hide();
    // Closes the form: it is hidden; closing the application's main form
    // terminates the application.
    void Close();

    // The whole window, or one rectangle, is added to the update area; a paint
    // follows when the messages are next processed. The background is never
    // erased first.
    void Invalidate();
    void InvalidateRect(const TRect& rect);
    // Paints the pending update area now (framework and tests).
    void Update();

    TCanvas* Canvas() { return &canvas_; }
    HWND Handle() { return this; }

    // Sends a message through WndProc and returns its result.
    intptr_t Perform(UINT msg, uintptr_t wParam, intptr_t lParam);
    virtual void WndProc(TMessage& message);

    TNotifyEvent OnPaint;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;  // a key released (WM_KEYUP, WM_SYSKEYUP); no short cuts

    // What a screen reader is told: the controls a player can see, in their
    // order (none for a plain form).
    virtual std::vector<TAccessibleItem> AccessibleItems();
    // What the window itself is to a screen reader: a frame, or an alert.
    virtual TAccessibleRole AccessibleWindowRole() const { return arFrame; }
    // Does the default action of the control `id` as the player would;
    // false when it has none or cannot now.
    virtual bool AccessibleDefaultAction(int32_t id);
    // Whether AccessibleDefaultAction(id) would do it now.
    virtual bool AccessibleActionAllowed(int32_t id);
    // Tells the system the keyboard focus moved to the control `id` (-1:
    // to none), so a screen reader says where it is.
    void AccessibleFocusMoved(int32_t id);

    // Framework use.
    TFormWindow* Window() const { return window_.get(); }

private:
    friend struct TFormWindow;
    // Centres the window if the position rule asks for it (and spends the rule).
    void ApplyPendingCentre();
    // Centres the window on its screen at its present size.
    void CentreOnScreen();
    std::string caption_;
    int32_t width_ = 190;
    int32_t height_ = 141;
    int32_t left_ = 0;
    int32_t top_ = 0;
    TPosition position_ = poDesigned;
    bool centrePending_ = false;
    bool visible_ = false;
    TCanvas canvas_;
    std::unique_ptr<TFormWindow> window_;
};

// _TrackMouseEvent: the window gets one WM_MOUSELEAVE when the mouse next leaves it.
#ifndef TME_LEAVE  // <windows.h> defines these as macros, with the same values
constexpr DWORD TME_LEAVE = 0x00000002;
#endif
struct TRACKMOUSEEVENT {
    DWORD cbSize = 16;
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = 0;
};
bool _TrackMouseEvent(TRACKMOUSEEVENT* track);
// Adds the rectangle (or the whole window for nullptr) to the update area.
bool InvalidateRect(HWND window, const TRect* rect, bool erase);

// ---- application ----------------------------------------------------------

class TApplication : public TComponent {
    friend struct TFormWindow;

public:
    TApplication();
    ~TApplication() override;

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);
    void Initialize();

    // Creates a form owned by the application; the first becomes the main
    // form. A constructor that throws leaves `reference` empty and passes the
    // exception on.
    template <class T>
    void CreateForm(T*& reference)
    {
        reference = nullptr;
        try {
            reference = new T(this);
        } catch (...) {
            reference = nullptr;
            throw;
        }
        if (!mainForm_) mainForm_ = reference;
    }
    TForm* MainForm() const { return mainForm_; }

    // Runs every pending message once; a pending terminate request puts the
    // application into its terminated state.
    void ProcessMessages();
    // Shows the main form and dispatches messages until terminated.
    void Run();
    // Posts the request to end; Terminated() becomes true when it is processed.
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ShowException(const Exception& e);
    // Full path of the program.
    std::string ExeName() const;

private:
    std::string title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

// The one application object (set by TApplication's constructor).
extern TApplication* Application;

// A modal message box: the text, one OK button, the application title as caption.
void ShowMessage(const std::string& text);

// The character set the program's own texts are written in: window captions,
// the application title and message texts are read in its code page (the
// system's ANSI code page until the program chooses another). Captions shown
// already are shown again in the new code page.
void SetTextCharSet(UINT charSet);
UINT TextCharSet();

}  // namespace tarnis
