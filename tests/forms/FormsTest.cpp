// The application object, forms, input, timers and message boxes, headless:
// the same code as on screen (on Linux with SDL's dummy video driver; on
// Windows with windows that are made but never shown).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/Testing.h"
#include "platform/internal/Backend.h"
#include "platform/internal/CanvasTarget.h"
#include "platform/internal/PlatformInternal.h"
#include "platform/internal/Window.h"

using namespace tarnis;

namespace {

// One message box as the handler of SetUp received it; nothing is put on screen, so tests read the
// boxes here in the order they came.
struct Shown {
    std::string text;
    std::string caption;
};

// One mouse event as a form's handler saw it. The defaulted comparison lets a test compare whole
// lists, so a missing, extra or misplaced event fails as surely as a wrong coordinate.
struct MouseCall {
    std::string what;  // "down", "up", "move"
    TMouseButton button;
    TShiftState shift;
    int32_t x, y;
    bool operator==(const MouseCall&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MouseCall; a failed comparison then prints readable events.
void PrintTo(const MouseCall& c, std::ostream* os)
{
    *os << c.what << " button " << c.button << " shift " << c.shift << " at " << c.x << "," << c.y;
}

// Gives each test an application object of its own and collects what reaches the message boxes and
// the mouse handlers. Input is only sent by the tests; it reaches a form's handlers when they run
// the message loop, through ProcessMessages, Run or RunUntil.
class Forms : public ::testing::Test {
protected:
    // Runs before the first TApplication of the suite exists. Keys derives from this class and is
    // a suite of its own, so this is called again there and must bear repetition.
    static void SetUpTestSuite() { PlatformTesting::UseHeadless(); }

    void SetUp() override
    {
        app = std::make_unique<TApplication>();
        app->Initialize();
        PlatformTesting::SetMessageBoxHandler(
            [this](const std::string& text, const std::string& caption) { shown.push_back({text, caption}); });
    }

    void TearDown() override
    {
        // The handler holds the address of this fixture, so it has to be gone before the fixture
        // is.
        PlatformTesting::SetMessageBoxHandler(nullptr);
        app.reset();
    }

    TForm* NewForm(int32_t width = 200, int32_t height = 100)
    {
        // CreateForm takes the pointer by reference and fills it in; the pointer's type decides
        // which class is made.
        TForm* form = nullptr;
        app->CreateForm(form);
        form->SetWidth(width);
        form->SetHeight(height);
        return form;
    }

    // A form that records its mouse events, shown and with nothing pending.
    TForm* MouseForm()
    {
        TForm* form = NewForm();
        form->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
            mouse.push_back({"down", b, s, x, y});
        };
        form->OnMouseUp = [this](TObject*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
            mouse.push_back({"up", b, s, x, y});
        };
        form->OnMouseMove = [this](TObject*, TShiftState s, int32_t x, int32_t y) {
            // A move has no button of its own. mbLeft is a fixed filler, so expected moves are
            // written with mbLeft whatever is held; the held buttons are in the shift state.
            mouse.push_back({"move", mbLeft, s, x, y});
        };
        form->Show();
        // Takes the messages caused by showing the form out of the way, so that a test starts with
        // its own input.
        app->ProcessMessages();
        return form;
    }

    struct SScreen {
        int32_t x, y, w, h;
    };
    // The screen the form is on, where it is centred.
    static SScreen Screen(TForm* form)
    {
        // Turns edges into origin and size. The origin is kept because a screen need not begin at
        // 0,0, and the centring tests add it to their results.
        const TRect bounds = PlatformTesting::ScreenBounds(form);
        return {bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top};
    }

    std::unique_ptr<TApplication> app;
    std::vector<Shown> shown;
    std::vector<MouseCall> mouse;
};

// Throws after its TForm base is complete, so the base destructor runs during unwinding and has to
// undo whatever the base constructor registered.
struct Throws : TForm {
    explicit Throws(TComponent* owner) : TForm(owner) { throw Exception("no skin"); }
};

TEST_F(Forms, FirstCreatedFormIsTheMainForm)
{
    TForm* first = NewForm();
    TForm* second = NewForm();
    EXPECT_EQ(app->MainForm(), first);
    EXPECT_NE(app->MainForm(), second);
    EXPECT_EQ(Application, app.get());
}

TEST_F(Forms, ThrowingConstructorLeavesTheReferenceEmptyAndPassesTheException)
{
    // The pointer is never followed. Starting from a value other than null proves that CreateForm
    // itself cleared it.
    Throws* form = reinterpret_cast<Throws*>(this);  // anything but null
    bool caught = false;
    try {
        app->CreateForm(form);
    } catch (const Exception& e) {
        caught = e.Message == "no skin";
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(form, nullptr);
    // Neither the main form nor the component list may keep the address of the form that was never
    // finished.
    EXPECT_EQ(app->MainForm(), nullptr);
    EXPECT_TRUE(app->Components().empty());
}

TEST_F(Forms, TerminateTakesEffectInThePendingMessagePassAndRunIsNotEntered)
{
    TForm* form = NewForm();
    // The request travels as a message: the flag is still false right after the call and turns
    // true in the next pass.
    app->Terminate();
    EXPECT_FALSE(app->Terminated()) << "Terminate only posts the request";
    app->ProcessMessages();
    EXPECT_TRUE(app->Terminated());
    app->Run();  // returns at once
    EXPECT_FALSE(form->Visible()) << "the main form is never shown";
}

TEST_F(Forms, ClosingTheMainFormEndsRunButClosingAnotherFormDoesNot)
{
    // Created first, so this is the main form; the order of these two lines decides which close
    // ends the application.
    TForm* main = NewForm();
    TForm* other = NewForm();
    int shows = 0, hides = 0;
    other->OnHide = [&](TObject*) { ++hides; };
    main->OnShow = [&](TObject*) { ++shows; };
    other->Show();
    other->Close();
    // Runs the messages after the close, so that a wrongly posted request to terminate would show
    // up in the check below.
    app->ProcessMessages();
    EXPECT_FALSE(other->Visible());
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(app->Terminated());

    // Run shows the main form; a timer closes it, which ends the loop.
    auto* timer = new TTimer(main);
    timer->SetInterval(10);
    // Nothing handles messages between here and Run, so the timer can only fire inside Run, after
    // the main form was shown.
    timer->OnTimer = [&](TObject*) { main->Close(); };
    // Blocks until the timer closes the form. If that close did not end the loop, the test would
    // hang here instead of failing.
    app->Run();
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(app->Terminated());
    EXPECT_FALSE(main->Visible());
}

TEST_F(Forms, ScreenCenterCentresAtTheFirstShowAtTheSizeOfThatMoment)
{
    TForm* form = NewForm(100, 50);
    // The screen is read before the first show, and all expected positions below are worked out
    // from it.
    const SScreen screen = Screen(form);
    ASSERT_GT(screen.w, 0);
    form->SetPosition(poScreenCenter);
    form->SetWidth(300);  // the size when shown counts
    form->SetHeight(200);
    form->SetPosition(poScreenCenter);  // unspent: changes nothing
    form->Show();
    // On a screen 1920 wide that starts at 0, the left edge is (1920 - 300) / 2 = 810; the width
    // of 100 from creation would give 910.
    EXPECT_EQ(form->Left(), screen.x + (screen.w - 300) / 2);
    EXPECT_EQ(form->Top(), screen.y + (screen.h - 200) / 2);

    // Spent: a new size while shown does not move the window...
    form->SetWidth(500);
    // An odd height pins down the rounding: on a screen 1080 high, (1080 - 101) / 2 gives 489,
    // with the half dropped.
    form->SetHeight(101);
    app->ProcessMessages();
    EXPECT_EQ(form->Left(), screen.x + (screen.w - 300) / 2);
    // ...setting the rule anew centres it once more, at once when visible.
    form->SetPosition(poScreenCenter);
    EXPECT_EQ(form->Left(), screen.x + (screen.w - 500) / 2);
    EXPECT_EQ(form->Top(), screen.y + (screen.h - 101) / 2);

    // Set anew while hidden, it waits for the next show.
    form->Hide();
    form->SetPosition(poScreenCenter);
    form->SetWidth(40);
    form->SetHeight(30);
    // Still the place worked out for a width of 500: neither the rule nor the new size moves a
    // hidden form.
    EXPECT_EQ(form->Left(), screen.x + (screen.w - 500) / 2);
    form->Show();
    app->ProcessMessages();
    EXPECT_EQ(form->Left(), screen.x + (screen.w - 40) / 2);
    EXPECT_EQ(form->Top(), screen.y + (screen.h - 30) / 2);
}

TEST_F(Forms, PaintIsClippedToTheExactUnionOfTheInvalidatedRectangles)
{
    TForm* form = NewForm(100, 80);
    TBitmap red;
    // One value per pixel, written as 0xRRGGBB, in an image exactly as large as the form, so each
    // pixel of the window shows whether a paint reached it.
    red.SetHandle(new TBitmapImage{100, 80, std::vector<uint32_t>(100 * 80, 0xFF0000)});
    std::vector<TRect> clip;
    int paints = 0;
    form->OnPaint = [&](TObject*) {
        ++paints;
        // The clip has to be copied while the handler runs, because it is empty again once the
        // paint is over.
        clip = form->Canvas()->Target()->clip;
        form->Canvas()->Draw(0, 0, &red);
    };
    form->Show();
    app->ProcessMessages();
    ASSERT_EQ(paints, 1) << "showing paints the whole window";
    EXPECT_EQ(clip, (std::vector<TRect>{{0, 0, 100, 80}}));

    // Fresh background, then two overlapping rectangles and one partly outside.
    TBitmap blue;
    blue.SetHandle(new TBitmapImage{100, 80, std::vector<uint32_t>(100 * 80, 0x0000FF)});
    form->OnPaint = [&](TObject*) {
        ++paints;
        clip = form->Canvas()->Target()->clip;
        form->Canvas()->Draw(0, 0, &blue);
    };
    form->InvalidateRect({10, 10, 30, 20});
    // This rectangle covers the one before it, so the pending list shrinks to a single entry
    // instead of holding both.
    InvalidateRect(form->Handle(), nullptr, false);
    EXPECT_EQ(PlatformTesting::PendingUpdate(form), (std::vector<TRect>{{0, 0, 100, 80}}))
        << "a null rectangle stands for the whole window";
    app->ProcessMessages();

    // Rectangles a and b overlap between 20,15 and 30,20, c reaches past the right and bottom
    // edges, and inner lies wholly within a. Right and bottom are exclusive, as the probes below
    // show.
    const TRect a{10, 10, 30, 20}, b{20, 15, 40, 40}, c{90, 70, 120, 95}, inner{12, 12, 14, 14};
    form->OnPaint = [&](TObject*) {
        ++paints;
        clip = form->Canvas()->Target()->clip;
        form->Canvas()->Draw(0, 0, &red);
    };
    form->InvalidateRect(a);
    InvalidateRect(form->Handle(), &b, false);
    form->InvalidateRect(c);
    form->InvalidateRect(inner);  // already inside a
    // Overlapping rectangles stay separate entries in the order they were asked for. c is cut to
    // the 100 by 80 window, and inner adds nothing.
    const std::vector<TRect> expected{a, b, {90, 70, 100, 80}};
    EXPECT_EQ(PlatformTesting::PendingUpdate(form), expected);
    app->ProcessMessages();
    EXPECT_EQ(clip, expected);
    EXPECT_TRUE(PlatformTesting::PendingUpdate(form).empty());
    EXPECT_TRUE(form->Canvas()->Target()->clip.empty()) << "no drawing outside a paint";

    struct Probe {
        int32_t x, y;
        uint32_t colour;
    };
    // Red marks what the last paint reached, blue what it had to leave alone. 29,19 and 39,39 are
    // the last pixels of a and b, while 40,40 and 89,79 lie just outside. 35,12 and 15,30 are
    // inside the box around a and b but in neither, so clipping to that box would fail here.
    for (const Probe& p : {Probe{10, 10, 0xFF0000}, Probe{29, 19, 0xFF0000}, Probe{39, 39, 0xFF0000},
                           Probe{95, 75, 0xFF0000}, Probe{35, 12, 0x0000FF}, Probe{15, 30, 0x0000FF},
                           Probe{40, 40, 0x0000FF}, Probe{9, 10, 0x0000FF}, Probe{89, 79, 0x0000FF}})
        EXPECT_EQ(PlatformTesting::Pixel(form, p.x, p.y), p.colour) << p.x << "," << p.y;
    // The column 100 is the first one past the window. The answer there has its top byte set, so
    // it cannot be mistaken for one of the 0xRRGGBB colours.
    EXPECT_EQ(PlatformTesting::Pixel(form, 100, 0), 0xFFFFFFFFu);
}

TEST_F(Forms, HiddenFormsAreNotPaintedAndResizingInvalidatesTheWholeWindow)
{
    TForm* form = NewForm(50, 40);
    int paints = 0;
    form->OnPaint = [&](TObject*) { ++paints; };
    form->Invalidate();
    app->ProcessMessages();
    EXPECT_EQ(paints, 0);
    EXPECT_FALSE(PlatformTesting::PendingUpdate(form).empty()) << "kept for when the form is shown";
    form->Show();
    app->ProcessMessages();
    EXPECT_EQ(paints, 1);

    form->SetWidth(70);
    // The whole 70 by 40 window is pending, not just the strip of 20 columns that was added.
    EXPECT_EQ(PlatformTesting::PendingUpdate(form), (std::vector<TRect>{{0, 0, 70, 40}}));
    // Read before any further message pass, so the colour comes from the resize itself and not
    // from OnPaint. 69,39 is the last pixel of the new size.
    EXPECT_EQ(PlatformTesting::Pixel(form, 69, 39), 0x00F0F0F0u) << "new area in the form's colour";
}

TEST_F(Forms, LeftButtonCapturesTheMouseUntilItsRelease)
{
    TForm* form = MouseForm();
    // Without a held button, a move outside is not the window's.
    PlatformTesting::MouseMove(form, 5, 6);
    PlatformTesting::MouseMove(form, -5, 6);
    PlatformTesting::MouseDown(form, mbLeft, 10, 12);
    PlatformTesting::MouseMove(form, -5, -7);
    PlatformTesting::MouseMove(form, 250, 300);
    PlatformTesting::MouseUp(form, mbLeft, -20, 300);
    PlatformTesting::MouseMove(form, -30, 3);  // capture over
    app->ProcessMessages();
    // Seven events are sent and five arrive: the move to -5,6 comes before the capture and the one
    // to -30,3 after it. The shift state already holds the button at its press and no longer holds
    // it at its release, which still arrives from outside the window.
    const std::vector<MouseCall> expected{
        {"move", mbLeft, 0, 5, 6},
        {"down", mbLeft, ssLeft, 10, 12},
        {"move", mbLeft, ssLeft, -5, -7},
        {"move", mbLeft, ssLeft, 250, 300},
        {"up", mbLeft, 0, -20, 300},
    };
    EXPECT_EQ(mouse, expected);
}

TEST_F(Forms, OtherButtonsDoNotCaptureTheMouse)
{
    TForm* form = MouseForm();
    PlatformTesting::MouseDown(form, mbRight, 10, 12);
    PlatformTesting::MouseMove(form, -5, -7);
    PlatformTesting::MouseUp(form, mbRight, -5, -7);
    PlatformTesting::MouseDown(form, mbMiddle, 3, 4);
    PlatformTesting::MouseUp(form, mbMiddle, 3, 4);
    app->ProcessMessages();
    // The right button's move and release outside are lost, yet the middle press carries ssMiddle
    // alone: the window must not go on believing that the right button is held.
    const std::vector<MouseCall> expected{
        {"down", mbRight, ssRight, 10, 12},
        {"down", mbMiddle, ssMiddle, 3, 4},
        {"up", mbMiddle, 0, 3, 4},
    };
    EXPECT_EQ(mouse, expected);
}

TEST_F(Forms, SecondPressOfADoubleClickCarriesTheDoubleMark)
{
    TForm* form = MouseForm();
    PlatformTesting::MouseDown(form, mbLeft, 10, 10);
    PlatformTesting::MouseUp(form, mbLeft, 10, 10);
    // The last argument marks the press as the second of a double click. It arrives as an ordinary
    // "down", at index 2 of the list, with ssDouble added to the button.
    PlatformTesting::MouseDown(form, mbLeft, 10, 10, true);
    PlatformTesting::MouseUp(form, mbLeft, 10, 10);
    app->ProcessMessages();
    ASSERT_EQ(mouse.size(), 4u);
    EXPECT_EQ(mouse[0].shift & ssDouble, 0u);
    EXPECT_EQ(mouse[2].what, "down");
    EXPECT_EQ(mouse[2].button, mbLeft);
    EXPECT_EQ(mouse[2].shift, ssLeft | ssDouble);
}

// Counts the leave messages and then hands them to TForm, so the form's own treatment of them
// stays in play.
class LeaveForm : public TForm {
public:
    using TForm::TForm;
    int leaves = 0;
    void WndProc(TMessage& message) override
    {
        if (message.Msg == WM_MOUSELEAVE) ++leaves;
        TForm::WndProc(message);
    }
    // Asks for one leave message. The request is used up when that message is delivered, so it has
    // to be made again for the next one.
    void Track()
    {
        tarnis::TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = Handle();
        _TrackMouseEvent(&track);
    }
};

TEST_F(Forms, LeaveIsDeliveredOncePerRequest)
{
    LeaveForm* form = nullptr;
    app->CreateForm(form);
    form->Show();
    // Each move that reaches the form renews the request, the usual way of following a pointer.
    form->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { form->Track(); };

    PlatformTesting::MouseMove(form, 5, 5);  // inside: armed, nothing yet
    app->ProcessMessages();
    EXPECT_TRUE(PlatformTesting::LeaveTracked(form));
    EXPECT_EQ(form->leaves, 0);

    PlatformTesting::MouseLeave(form);
    // The request was spent on the first of these two, so the second finds nothing to answer.
    PlatformTesting::MouseLeave(form);
    app->ProcessMessages();
    EXPECT_EQ(form->leaves, 1);
    EXPECT_FALSE(PlatformTesting::LeaveTracked(form));

    // Asked for while the pointer is outside: it comes at once.
    form->Track();
    app->ProcessMessages();
    EXPECT_EQ(form->leaves, 2);
    // A leave that came at once uses up its request too, so another pass brings nothing.
    app->ProcessMessages();
    EXPECT_EQ(form->leaves, 2);
}

TEST_F(Forms, LeaveWhileCapturedWaitsForTheReleaseOutside)
{
    LeaveForm* form = nullptr;
    app->CreateForm(form);
    form->Show();
    form->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { form->Track(); };
    PlatformTesting::MouseMove(form, 5, 5);
    PlatformTesting::MouseDown(form, mbLeft, 5, 5);
    // The pointer is outside, but the held left button captures the mouse, so the window still
    // gets this move and the leave is held back with its request still armed.
    PlatformTesting::MouseMove(form, -10, 5);
    PlatformTesting::MouseLeave(form);
    app->ProcessMessages();
    EXPECT_EQ(form->leaves, 0);
    EXPECT_TRUE(PlatformTesting::LeaveTracked(form));

    // Ends the capture with the pointer outside, which makes the delayed leave due now.
    PlatformTesting::MouseUp(form, mbLeft, -10, 5);
    app->ProcessMessages();
    EXPECT_EQ(form->leaves, 1);

    // A release inside keeps the pointer in: no leave.
    PlatformTesting::MouseMove(form, 5, 5);
    PlatformTesting::MouseDown(form, mbLeft, 5, 5);
    PlatformTesting::MouseMove(form, -10, 5);
    // Brings the pointer back in before the button is let go, so the stay outside during the
    // capture leaves no trace.
    PlatformTesting::MouseMove(form, 6, 6);
    PlatformTesting::MouseUp(form, mbLeft, 6, 6);
    app->ProcessMessages();
    EXPECT_EQ(form->leaves, 1);
    EXPECT_TRUE(PlatformTesting::LeaveTracked(form));
}

// One key press and what it should lead to. The field actions counts only in the runs that have an
// action, and closes only in those without one.
struct KeyCase {
    uint16_t key;
    TShiftState shift;
    uint16_t seen;  // key reaching OnKeyDown, 0 for none
    int actions;    // runs of the Alt+F4 action
    bool closes;    // the form ends up hidden
};

// Runs the tests of this suite in the Forms fixture, with one row of the table and a flag that
// says whether the form has an Alt+F4 action.
class Keys : public Forms, public ::testing::WithParamInterface<std::tuple<KeyCase, bool>> {};

TEST_P(Keys, ShortCutsAreTakenBeforeOnKeyDown)
{
    const auto& [c, withAction] = GetParam();
    TForm* form = NewForm();
    int actions = 0;
    if (withAction) {
        auto* list = new TActionList(form);
        // The handler counts but does not close the form, so with an action the form has to stay
        // visible even for Alt+F4.
        list->Add("CloseWindow", scAlt | VK_F4, [&](TObject*) { ++actions; });  // refuses to close
    }
    std::vector<std::pair<uint16_t, TShiftState>> seen;
    form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState shift) { seen.emplace_back(key, shift); };
    form->Show();
    PlatformTesting::KeyDown(form, c.key, c.shift);
    app->ProcessMessages();

    // A key that ran an action is used up, so OnKeyDown must not see it as well.
    const bool taken = withAction && c.actions > 0;
    EXPECT_EQ(actions, withAction ? c.actions : 0);
    if (c.seen && !taken) {
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, c.seen);
        EXPECT_EQ(seen[0].second, c.shift);
    } else {
        EXPECT_TRUE(seen.empty());
    }
    // Without an action, Alt+F4 closes as the system does.
    EXPECT_EQ(form->Visible(), !(c.closes && !withAction));
}

// Seven keys, each with and without the action, make 14 tests. F4 alone and Ctrl+F4 are there
// because they differ from the shortcut only in the modifier. Alt+F4 without the action reaches
// OnKeyDown once and then hides the form; with it, the action runs once, OnKeyDown sees nothing
// and the form stays.
INSTANTIATE_TEST_SUITE_P(Table, Keys,
                         ::testing::Combine(::testing::Values(KeyCase{VK_ESCAPE, 0, 27, 0, false},
                                                              KeyCase{VK_F4, ssAlt, VK_F4, 1, true},
                                                              KeyCase{VK_F4, 0, VK_F4, 0, false},
                                                              KeyCase{VK_F4, ssCtrl, VK_F4, 0, false},
                                                              KeyCase{'A', ssCtrl, 'A', 0, false},
                                                              KeyCase{'7', ssShift, '7', 0, false},
                                                              KeyCase{VK_RETURN, 0, VK_RETURN, 0, false}),
                                            ::testing::Bool()));

TEST_F(Forms, OnlyAKeyPressedInTheWindowRepeatsAndIsReleasedThere)
{
    TForm* form = NewForm();
    std::vector<std::string> keys;
    form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { keys.push_back("down " + std::to_string(key)); };
    form->OnKeyUp = [&](TObject*, uint16_t& key, TShiftState) { keys.push_back("up " + std::to_string(key)); };
    form->Show();
    app->ProcessMessages();
    // The keys go straight to the window here, because the test has to choose the message's
    // lParam, which tells whether the key was down already.
    TFormWindow& w = *form->Window();
    const intptr_t repeat = 1 | KF_REPEAT_LPARAM;  // what the system sends for a key that was down already
    // Bits 30 and 31 together say that the key was down before and is now being let go, as Windows
    // sends with WM_KEYUP.
    const intptr_t release = 1 | (intptr_t(3) << 30);
    // Held since before the window had the keyboard: neither its repeats nor its release.
    WindowKey(w, WM_KEYDOWN, VK_ESCAPE, repeat, 0);
    WindowKey(w, WM_KEYDOWN, VK_ESCAPE, repeat, 0);
    WindowKey(w, WM_KEYUP, VK_ESCAPE, release, 0);
    // A press of its own: the press, its repeat, its release.
    WindowKey(w, WM_KEYDOWN, VK_RETURN, 1, 0);
    WindowKey(w, WM_KEYDOWN, VK_RETURN, repeat, 0);
    WindowKey(w, WM_KEYUP, VK_RETURN, release, 0);
    // Pressed here, then the window lost the keyboard and got it back with
    // the key still down: it is another window's key now.
    WindowKey(w, WM_KEYDOWN, VK_SPACE, 1, 0);
    // Losing the keyboard makes the window forget its held keys; getting it back does not restore
    // them.
    WindowActivated(w, false);
    WindowActivated(w, true);
    WindowKey(w, WM_KEYDOWN, VK_SPACE, repeat, 0);
    WindowKey(w, WM_KEYUP, VK_SPACE, release, 0);
    // Pressed again, it is the window's again.
    WindowKey(w, WM_KEYDOWN, VK_ESCAPE, 1, 0);
    WindowKey(w, WM_KEYUP, VK_ESCAPE, release, 0);
    // Pressed while a wait of the framework runs: dropped, and not the
    // window's own press once the wait is over.
    RunMessagesUntil(
        [&] {
            // Sent from inside the wait, whose condition is met at once, so the wait itself is
            // over after this press.
            WindowKey(w, WM_KEYDOWN, VK_ESCAPE, 1, 0);
            return true;
        },
        1000);
    WindowKey(w, WM_KEYDOWN, VK_ESCAPE, repeat, 0);
    WindowKey(w, WM_KEYUP, VK_ESCAPE, release, 0);
    // Return is 13, Space 32 and Escape 27. Space has no "up" because its release came after the
    // loss of the keyboard, and of the Escapes only the one freshly pressed in the window shows.
    EXPECT_EQ(keys, (std::vector<std::string>{"down 13", "down 13", "up 13", "down 32", "down 27", "up 27"}));
}

TEST_F(Forms, CloseRequestGoesToTheAltF4ActionWhenThereIsOne)
{
    TForm* form = NewForm();
    bool allow = false;
    int asked = 0;
    auto* list = new TActionList(form);
    list->Add("CloseWindow", scAlt | VK_F4, [&](TObject*) {
        ++asked;
        // While this is not allowed, the action has run but the form stays open: with an action
        // present, closing is left to its handler.
        if (allow) form->Close();
    });
    form->Show();
    PlatformTesting::CloseRequest(form);
    app->ProcessMessages();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(form->Visible());
    EXPECT_FALSE(app->Terminated());

    allow = true;
    PlatformTesting::CloseRequest(form);
    app->ProcessMessages();
    // Closing the main form ends the application, and Terminate only posts its request; a second
    // pass takes a message posted during the first.
    app->ProcessMessages();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(app->Terminated());
}

TEST_F(Forms, CloseRequestWithoutAnActionClosesTheForm)
{
    TForm* form = NewForm();
    form->Show();
    PlatformTesting::CloseRequest(form);
    app->ProcessMessages();
    app->ProcessMessages();
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(app->Terminated());
}

TEST_F(Forms, TimersRepeatUntilDisabled)
{
    TForm* form = NewForm();
    auto* timer = new TTimer(form);
    timer->SetInterval(5);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) {
        // Switches the timer off from within its own handler, at the third tick.
        if (++ticks == 3) timer->SetEnabled(false);
    };
    // A second timer of the same interval serves as the measure of time: four more ticks of it are
    // enough for a timer that was not really stopped to give itself away, without a fixed sleep.
    auto* clock = new TTimer(form);
    clock->SetInterval(5);
    int clockTicks = 0;
    clock->OnTimer = [&](TObject*) { ++clockTicks; };

    ASSERT_TRUE(PlatformTesting::RunUntil([&] { return ticks == 3; }, 5000));
    const int at = clockTicks;
    ASSERT_TRUE(PlatformTesting::RunUntil([&] { return clockTicks >= at + 4; }, 5000));
    EXPECT_EQ(ticks, 3);

    timer->SetEnabled(true);
    ASSERT_TRUE(PlatformTesting::RunUntil([&] { return ticks == 4; }, 5000));
    // The handler disables only when the count is exactly 3, so the fourth tick leaves the timer
    // on.
    EXPECT_TRUE(timer->Enabled());
}

TEST_F(Forms, TimerMayFreeItselfAndOthersFromItsHandler)
{
    TForm* form = NewForm();
    auto* other = new TTimer(form);
    other->SetInterval(1);
    int otherTicks = 0;
    other->OnTimer = [&](TObject*) { ++otherTicks; };
    auto* self = new TTimer(form);
    self->SetInterval(1);
    bool fired = false;
    self->OnTimer = [&](TObject* sender) {
        // Set before the deletions, since the handler's captures may be gone with the timer that
        // holds it.
        fired = true;
        delete other;
        // Frees the timer whose handler is running, so this has to stay the last statement. The
        // code that calls the handler must not touch either timer afterwards.
        delete sender;
    };
    ASSERT_TRUE(PlatformTesting::RunUntil([&] { return fired; }, 5000));
    EXPECT_EQ(form->Components().size(), 0u);
}

TEST_F(Forms, TimerWithoutHandlerOrIntervalDoesNotWakeTheLoop)
{
    TForm* form = NewForm();
    auto* timer = new TTimer(form);
    // The delay is asked for without naming a timer, so a timer left alive by another test would
    // spoil this check. -1 stands for no timer to wait for.
    EXPECT_EQ(NextTimerDelay(), -1) << "no handler";
    timer->OnTimer = [](TObject*) {};
    timer->SetInterval(0);
    EXPECT_EQ(NextTimerDelay(), -1) << "no interval";
    timer->SetInterval(1000);
    EXPECT_GT(NextTimerDelay(), 0);
}

TEST(RegisterWindowMessage, OneNumberPerNameFromC000UpIgnoringCase)
{
    UINT autoPlay = RegisterWindowMessageA("QueryCancelAutoPlay");
    EXPECT_GE(autoPlay, 0xC000u);
    EXPECT_LE(autoPlay, 0xFFFFu);
    // Registering the name again in another case must find the first number, not hand out a new
    // one.
    EXPECT_EQ(RegisterWindowMessageA("querycancelautoplay"), autoPlay);
    UINT other = RegisterWindowMessageA("TarnisOther");
    EXPECT_GE(other, 0xC000u);
    EXPECT_NE(other, autoPlay);
    EXPECT_EQ(RegisterWindowMessageA("TARNISOTHER"), other);
    // Zero means that no number was given. It is the answer for an empty name and for one of 256
    // characters, one more than a Windows atom name may have.
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(std::string(256, 'x')), 0u);
}

TEST_F(Forms, MessageBoxesCarryTheApplicationTitle)
{
    app->SetTitle("Tarnis");
    ShowMessage("The game does not seem to be properly installed.\n\nPlease restore.");
    // The title is a single-byte text, with 0xE9 for the accented letter, and it is changed
    // between the two boxes to show that each uses the title of its moment.
    app->SetTitle("Launcher \xE9");
    app->ShowException(Exception("boom"));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "The game does not seem to be properly installed.\n\nPlease restore.");
    EXPECT_EQ(shown[0].caption, "Tarnis");
    EXPECT_EQ(shown[1].text, "boom");
    // As the user reads it: in UTF-8.
    EXPECT_EQ(shown[1].caption, "Launcher \u00E9");
}

TEST_F(Forms, CaptionReachesTheWindowInUtf8)
{
#ifdef _WIN32
    // The system's conversion keeps a byte the code page leaves undefined as
    // the control character of that number, as it does for every program.
    const std::string undefined = "\u0081";
#else
    // A byte the code page leaves undefined shows as the replacement character.
    const std::string undefined = "\uFFFD";
#endif
    TForm* form = NewForm();
    form->SetCaption("Caf\xE9 \x80 \x81!");
    // The property gives back the program's own bytes; only the window's title is converted. The
    // byte 0x80 is the euro sign, three bytes in UTF-8.
    EXPECT_EQ(form->Caption(), "Caf\xE9 \x80 \x81!");
    EXPECT_EQ(PlatformTesting::WindowTitle(form), "Caf\xC3\xA9 \xE2\x82\xAC " + undefined + "!");
    // Another code page for the program's texts: the caption shown changes with it.
    SetTextCharSet(EASTEUROPE_CHARSET);
    // Equal to the title before, because these bytes mean the same in the Western and the Central
    // European code page. The next caption uses bytes that differ.
    EXPECT_EQ(PlatformTesting::WindowTitle(form), "Caf\xC3\xA9 \xE2\x82\xAC " + undefined + "!");
    form->SetCaption("\xBF\xF3\xB3\xE6");
    EXPECT_EQ(PlatformTesting::WindowTitle(form), "\u017C\u00F3\u0142\u0107");
    // The title is converted anew from the same caption bytes, with no further SetCaption. This
    // also puts the character set back for the tests that follow, as the fixture does not.
    SetTextCharSet(ANSI_CHARSET);
    EXPECT_EQ(PlatformTesting::WindowTitle(form), "\u00BF\u00F3\u00B3\u00E6");
}

TEST_F(Forms, ExeNameIsTheProgramUnlessReplaced)
{
    std::string own = app->ExeName();
#ifdef _WIN32
    EXPECT_NE(own.find("tarnis-tests-forms.exe"), std::string::npos) << own;
#else
    // Tied to the name of the test program, so renaming its build target means changing this too.
    EXPECT_NE(own.find("test_forms"), std::string::npos) << own;
#endif
    PlatformTesting::SetExeName("/games/tarnis/launcher.exe");
    EXPECT_EQ(app->ExeName(), "/games/tarnis/launcher.exe");
    PlatformTesting::SetExeName("");
}

TEST_F(Forms, ComponentsAreFreedBeforeTheFormTheyPointAt)
{
    struct Watcher : TComponent {
        Watcher(TForm* form, bool& sawWholeForm) : TComponent(form), form_(form), saw_(sawWholeForm) {}
        // Reads the form while it is being destroyed. If the components were freed only after the
        // form's own members, the canvas or the caption would be gone by now.
        ~Watcher() override { saw_ = form_->Canvas() != nullptr && form_->Caption() == "whole"; }
        TForm* form_;
        // A reference to the test's variable, because the watcher itself no longer exists when the
        // result is read.
        bool& saw_;
    };
    bool sawWholeForm = false;
    TForm* form = NewForm();
    form->SetCaption("whole");
    // The form is the owner and frees the watcher, so no pointer to it is kept here.
    new Watcher(form, sawWholeForm);
    delete form;
    EXPECT_TRUE(sawWholeForm);
    EXPECT_EQ(app->MainForm(), nullptr);
    EXPECT_TRUE(app->Components().empty());
}

TEST_F(Forms, SavedPngHoldsTheFramebuffer)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
    // Large enough for the image data to span several stored blocks.
    const int32_t w = 200, h = 120;
    // At three bytes a pixel this makes 200 * 120 * 3 = 72000 bytes, more than the 65535 that one
    // stored deflate block can hold.
    TForm* form = NewForm(w, h);
    // Filled with x in red, twice y in green and x ^ y in blue, so swapped channels, shifted rows
    // or a lost block change the decoded colours. The largest green is 238, so no channel spills
    // into the next.
    TBitmapImage* image = new TBitmapImage{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image->pixels[static_cast<size_t>(y) * w + x] = (uint32_t(x) << 16) | (uint32_t(y * 2) << 8) | uint32_t(x ^ y);
    TBitmap picture;
    picture.SetHandle(image);
    form->OnPaint = [&](TObject*) { form->Canvas()->Draw(0, 0, &picture); };
    form->Show();
    app->ProcessMessages();
    const std::string path = ::testing::TempDir() + "forms_shot.png";
    ASSERT_TRUE(PlatformTesting::SavePng(form, path));
    // A separate program decodes the file to bare RGB bytes, so the PNG is not merely read back by
    // the code that wrote it.
    std::FILE* pipe = popen(("convert '" + path + "' rgb:- 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // One byte more than the picture needs, so that output that is too long is noticed: the read
    // would then return 72001 instead of 72000.
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3 + 1);
    size_t got = std::fread(rgb.data(), 1, rgb.size(), pipe);
    pclose(pipe);
    // Removed before the checks on the result, so that a failed one does not leave the file
    // behind.
    std::remove(path.c_str());
    ASSERT_EQ(got, static_cast<size_t>(w) * h * 3);
    int wrong = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            uint32_t decoded = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            // Differences are counted and checked once after the loop; a check for each pixel
            // could print 24000 failures.
            wrong += decoded != PlatformTesting::Pixel(form, x, y);
        }
    EXPECT_EQ(wrong, 0);
    // The loop only compares the file with the framebuffer, and two blank pictures would agree.
    // This ties the last pixel to the pattern itself: red 199, green 2 * 119 = 238, blue 199 ^ 119
    // = 176.
    EXPECT_EQ(PlatformTesting::Pixel(form, 199, 119), (199u << 16) | (238u << 8) | (199u ^ 119u));
}

}  // namespace
