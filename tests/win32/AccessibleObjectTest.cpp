// The skinned window's IAccessible on the Windows backend, asked for as a
// screen reader asks (WM_GETOBJECT, then ObjectFromLresult) in the program
// itself: what it says of the window and its buttons, "Press" done from the
// window's queue, and an object kept after its window is gone.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include "platform/win32/Win32Forms.h"
#include "tests/skin/SkinTestWindow.h"

namespace {

// Two buttons on the 120x80 background; the third lies off the window.
const char* const kSkin =
    "[Button1]\nx=10\ny=10\nlabel=&Play\n"
    "[Button2]\nx=50\ny=40\nlabel=Sa\xE9ve\n"  // "é" of the system's Western code page
    "[Button3]\nx=500\ny=10\nlabel=Gone\n";

// Names an element the way IAccessible expects it: CHILDID_SELF (0) is the window, and the buttons
// count from 1.
VARIANT Child(LONG id)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// Takes over the string and frees it; a null one gives an empty text. The caller's pointer is
// stale afterwards and must be set again before its next use.
std::wstring Take(BSTR text)
{
    std::wstring taken = text ? std::wstring(text) : std::wstring();
    ::SysFreeString(text);
    return taken;
}

class AccessibleObjectTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        WriteDefaultImages();
        Load(kSkin);
        ASSERT_TRUE(messages.empty());
        window->Show();
        app->ProcessMessages();
        hwnd_ = window->Window()->native->hwnd;
        ASSERT_NE(hwnd_, nullptr);
        // OBJID_CLIENT is a negative number, and the cast keeps its sign in the wider LPARAM.
        const LRESULT answer = ::SendMessageW(hwnd_, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
        // Only a positive answer stands for an object; 0 means no answer and a negative value an
        // error.
        ASSERT_GT(answer, 0) << "WM_GETOBJECT was not answered";
        // An answer can be turned into an object only once. The reference it gives belongs to the
        // fixture.
        ASSERT_EQ(::ObjectFromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&acc_)), S_OK);
        ASSERT_NE(acc_, nullptr);
    }

    void TearDown() override
    {
        // Null when SetUp stopped at an earlier assertion.
        if (acc_) acc_->Release();
        SkinTest::TearDown();
    }

    ::HWND hwnd_ = nullptr;
    IAccessible* acc_ = nullptr;
};

}  // namespace

TEST_F(AccessibleObjectTest, TheWindowAndItsButtonsAsAScreenReaderReadsThem)
{
    BSTR text = nullptr;
    EXPECT_EQ(acc_->get_accName(Child(CHILDID_SELF), &text), S_OK);
    EXPECT_EQ(Take(text), L"Tarnis");  // the caption
    LONG count = 0;
    EXPECT_EQ(acc_->get_accChildCount(&count), S_OK);
    // Button3 is not counted, so the children are 1 and 2.
    EXPECT_EQ(count, 2);

    // The "&" is gone from the first name, and the byte E9 has become U+00E9.
    const wchar_t* const names[] = {L"Play", L"Sa\u00E9ve"};
    // In client coordinates as left, top, right and bottom; accLocation and accHitTest use the
    // screen's, so origin is added below.
    const RECT rects[] = {{10, 10, 40, 20}, {50, 40, 80, 50}};
    POINT origin{0, 0};
    ::ClientToScreen(hwnd_, &origin);
    for (LONG child = 1; child <= 2; ++child) {
        SCOPED_TRACE(child);
        EXPECT_EQ(acc_->get_accName(Child(child), &text), S_OK);
        EXPECT_EQ(Take(text), names[child - 1]);
        VARIANT role;
        EXPECT_EQ(acc_->get_accRole(Child(child), &role), S_OK);
        EXPECT_EQ(role.lVal, ROLE_SYSTEM_PUSHBUTTON);
        EXPECT_EQ(acc_->get_accDefaultAction(Child(child), &text), S_OK);
        EXPECT_EQ(Take(text), L"Press");
        // The key a label's "&" marks; none for a label without.
        EXPECT_EQ(acc_->get_accKeyboardShortcut(Child(child), &text), child == 1 ? S_OK : S_FALSE);
        // Take also runs after S_FALSE, so the call must have set text to null; otherwise the
        // string freed by the Take before would be freed again.
        EXPECT_EQ(Take(text), child == 1 ? L"Alt+P" : L"");
        LONG x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(acc_->accLocation(&x, &y, &w, &h, Child(child)), S_OK);
        const RECT& r = rects[child - 1];
        EXPECT_EQ(x, origin.x + r.left);
        EXPECT_EQ(y, origin.y + r.top);
        EXPECT_EQ(w, r.right - r.left);
        EXPECT_EQ(h, r.bottom - r.top);
        VARIANT hit;
        // One pixel inside the button's corner; for child 2 that is (51, 41) in the window.
        EXPECT_EQ(acc_->accHitTest(origin.x + r.left + 1, origin.y + r.top + 1, &hit), S_OK);
        EXPECT_EQ(hit.vt, VT_I4);
        EXPECT_EQ(hit.lVal, child);
    }
    VARIANT at;
    // (100, 70) lies on the 120x80 background but on no button, so the window itself is hit; 5
    // pixels left of the window nothing is.
    EXPECT_EQ(acc_->accHitTest(origin.x + 100, origin.y + 70, &at), S_OK);
    EXPECT_EQ(at.lVal, CHILDID_SELF);
    EXPECT_EQ(acc_->accHitTest(origin.x - 5, origin.y, &at), S_FALSE);
    EXPECT_EQ(acc_->accNavigate(NAVDIR_FIRSTCHILD, Child(CHILDID_SELF), &at), S_OK);
    EXPECT_EQ(at.lVal, 1);
    EXPECT_EQ(acc_->accNavigate(NAVDIR_NEXT, Child(1), &at), S_OK);
    EXPECT_EQ(at.lVal, 2);
    // Moving on from the last child does not wrap round to the first.
    EXPECT_EQ(acc_->accNavigate(NAVDIR_NEXT, Child(2), &at), S_FALSE);
    // Children that are not there.
    for (LONG bad : {3L, -1L, 1000L}) EXPECT_EQ(acc_->get_accName(Child(bad), &text), E_INVALIDARG) << bad;

    // The keyboard focus, as the states and accFocus tell it.
    PlatformTesting::KeyDown(window, VK_TAB);
    app->ProcessMessages();
    VARIANT state, focus;
    EXPECT_EQ(acc_->get_accState(Child(1), &state), S_OK);
    // Compared as a whole, so a further state, such as pressed or unavailable, would fail the
    // test.
    EXPECT_EQ(state.lVal, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
    EXPECT_EQ(acc_->get_accFocus(&focus), S_OK);
    EXPECT_EQ(focus.lVal, 1);
}

TEST_F(AccessibleObjectTest, PressClicksFromTheQueueAndAnObjectOutlivingItsWindowIsDisconnected)
{
    // The action only queues the click: the call returns before the window has seen it, and the
    // click is recorded once the messages are processed.
    EXPECT_EQ(acc_->accDoDefaultAction(Child(2)), S_OK);
    EXPECT_TRUE(window->clicks.empty()) << "the client waits for the click";
    app->ProcessMessages();
    EXPECT_EQ(window->clicks, std::vector<int>{2});
    // The window itself has no default action, only its buttons do.
    EXPECT_EQ(acc_->accDoDefaultAction(Child(CHILDID_SELF)), DISP_E_MEMBERNOTFOUND);

    // acc_ still holds its reference, so the object outlives the window and has to answer without
    // it.
    delete window;
    window = nullptr;
    // Starts at -1, so the 0 checked below shows that the failing call still set its result.
    LONG count = -1;
    EXPECT_EQ(acc_->get_accChildCount(&count), RPC_E_DISCONNECTED);
    EXPECT_EQ(count, 0);
    BSTR text = nullptr;
    EXPECT_EQ(acc_->get_accName(Child(CHILDID_SELF), &text), RPC_E_DISCONNECTED);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(acc_->accDoDefaultAction(Child(1)), RPC_E_DISCONNECTED);
}
